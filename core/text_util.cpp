#include "core/text_util.h"

#include <QList>
#include <algorithm>

namespace varnok {

bool py_is_space(char32_t c) {
  if (c >= 0x1c && c <= 0x1f) return true;
  return QChar::isSpace(c);
}

// Works on the UTF-16 units: every white-space character lies in the BMP, and rebuilding the
// text from UCS-4 would drop a leading U+FEFF and replace lone surrogates.
QString py_strip(const QString& s) {
  qsizetype b = 0, e = s.size();
  while (b < e && !s.at(b).isSurrogate() && py_is_space(s.at(b).unicode())) ++b;
  while (e > b && !s.at(e - 1).isSurrogate() && py_is_space(s.at(e - 1).unicode())) --e;
  return b == 0 && e == s.size() ? s : s.mid(b, e - b);
}

namespace {

// Walks the code points of `s`; false at the first invalid sequence. `visit` sees each code point.
template <typename Visit>
bool walk_utf8(std::string_view s, Visit&& visit) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    char32_t cp = 0;
    std::size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    visit(i, cp);
    i += len;
  }
  return true;
}

}  // namespace

bool utf8_valid(std::string_view s) {
  return walk_utf8(s, [](std::size_t, char32_t) {});
}

bool is_stripped_utf8(std::string_view s) {
  char32_t first = 0, last = 0;
  const bool valid = walk_utf8(s, [&](std::size_t i, char32_t cp) {
    if (i == 0) first = cp;
    last = cp;
  });
  return valid && (s.empty() || (!py_is_space(first) && !py_is_space(last)));
}

namespace {
// UTF-16 units of the code point starting at `i`: a surrogate pair is one code point.
qsizetype units_at(const QString& s, qsizetype i) {
  return s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate() ? 2 : 1;
}
}  // namespace

qsizetype code_point_length(const QString& s) {
  qsizetype n = 0;
  for (qsizetype i = 0; i < s.size(); i += units_at(s, i)) ++n;
  return n;
}

QString code_point_left(const QString& s, qsizetype n) {
  if (n <= 0) return QString();
  qsizetype i = 0;
  for (qsizetype taken = 0; taken < n && i < s.size(); ++taken) i += units_at(s, i);
  return i >= s.size() ? s : s.left(i);
}

int code_point_compare(const QString& a, const QString& b) {
  // Equal units up to the first difference; only a surrogate against U+E000..U+FFFF orders
  // differently from the units, so the code points are read from there on.
  qsizetype i = 0;
  const qsizetype common = std::min(a.size(), b.size());
  while (i < common && a.at(i) == b.at(i)) ++i;
  // A difference in the low half of a pair: both hold the same high surrogate before it.
  if (i > 0 && i < common && a.at(i - 1).isHighSurrogate() && (a.at(i).isLowSurrogate() || b.at(i).isLowSurrogate()))
    --i;
  while (i < a.size() && i < b.size()) {
    const qsizetype na = units_at(a, i), nb = units_at(b, i);
    const char32_t ca = na == 2 ? QChar::surrogateToUcs4(a.at(i), a.at(i + 1)) : a.at(i).unicode();
    const char32_t cb = nb == 2 ? QChar::surrogateToUcs4(b.at(i), b.at(i + 1)) : b.at(i).unicode();
    if (ca != cb) return ca < cb ? -1 : 1;
    i += na;  // equal code points take equal units
  }
  if (i < a.size()) return 1;
  if (i < b.size()) return -1;
  return 0;
}

QString utf8_to_q(const char* data, qsizetype size) {
  if (size >= 3 && static_cast<unsigned char>(data[0]) == 0xEF && static_cast<unsigned char>(data[1]) == 0xBB &&
      static_cast<unsigned char>(data[2]) == 0xBF) {
    return QChar(0xFEFF) + QString::fromUtf8(data + 3, size - 3);
  }
  return QString::fromUtf8(data, size);
}

QString fill_placeholders(const QString& tpl, const QList<QPair<QString, QString>>& values) {
  QString out;
  out.reserve(tpl.size());
  qsizetype i = 0;
  while (i < tpl.size()) {
    const qsizetype open = tpl.indexOf(u'{', i);
    if (open < 0) break;
    const qsizetype close = tpl.indexOf(u'}', open + 1);
    if (close < 0) break;
    out += QStringView(tpl).mid(i, open - i);
    const QStringView name = QStringView(tpl).mid(open + 1, close - open - 1);
    const auto found = std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.first == name; });
    if (found != values.end()) {
      out += found->second;
      i = close + 1;
    } else {
      out += u'{';
      i = open + 1;
    }
  }
  out += QStringView(tpl).mid(i);
  return out;
}

bool is_blank(const QString& s) { return py_strip(s).isEmpty(); }

QString py_html_escape(const QString& s) {
  QString out;
  out.reserve(s.size() + s.size() / 8);
  // Runs without a special character are copied whole: transcripts escape every message at each redraw.
  const QChar* const data = s.constData();
  qsizetype run = 0;
  for (qsizetype i = 0; i < s.size(); ++i) {
    QLatin1String ref;
    switch (data[i].unicode()) {
      case '&': ref = QLatin1String("&amp;"); break;
      case '<': ref = QLatin1String("&lt;"); break;
      case '>': ref = QLatin1String("&gt;"); break;
      case '"': ref = QLatin1String("&quot;"); break;
      case '\'': ref = QLatin1String("&#x27;"); break;
      default: continue;
    }
    out.append(QStringView(data + run, i - run));
    out.append(ref);
    run = i + 1;
  }
  out.append(QStringView(data + run, s.size() - run));
  return out;
}

}  // namespace varnok
