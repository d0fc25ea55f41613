#include "core/text_util.h"

#include <QList>

namespace varnok {

namespace {
// Python's str.isspace(): Unicode White_Space plus the ASCII separators 0x1c..0x1f.
bool py_is_space(char32_t c) {
  if (c >= 0x1c && c <= 0x1f) return true;
  return QChar::isSpace(c);
}
}  // namespace

QString py_strip(const QString& s) {
  const auto ucs = s.toUcs4();
  qsizetype b = 0, e = ucs.size();
  while (b < e && py_is_space(ucs[b])) ++b;
  while (e > b && py_is_space(ucs[e - 1])) --e;
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(ucs.constData()) + b, e - b);
}

qsizetype code_point_length(const QString& s) { return s.toUcs4().size(); }

QString code_point_left(const QString& s, qsizetype n) {
  const auto ucs = s.toUcs4();
  if (n >= ucs.size()) return s;
  if (n <= 0) return QString();
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(ucs.constData()), n);
}

bool is_blank(const QString& s) { return py_strip(s).isEmpty(); }

QString py_html_escape(const QString& s) {
  QString out;
  out.reserve(s.size() + s.size() / 8);
  for (const QChar c : s) {
    switch (c.unicode()) {
      case '&': out += QLatin1String("&amp;"); break;
      case '<': out += QLatin1String("&lt;"); break;
      case '>': out += QLatin1String("&gt;"); break;
      case '"': out += QLatin1String("&quot;"); break;
      case '\'': out += QLatin1String("&#x27;"); break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace varnok
