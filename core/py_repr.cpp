/*
 * Builds the quoted text in one pass over the UTF-16 units. The quote is chosen first, because it
 * decides which quote character needs a backslash. Each code point then takes the first branch
 * that fits: backslash escapes, named controls, other ASCII, printable characters, and last a hex
 * form sized by its value.
 */
#include "core/py_repr.h"

#include <QChar>

namespace varnok {

namespace {

// Python's str.isprintable(): everything but control, format, surrogate, private-use,
// unassigned and separator characters, the plain space excepted.
bool printable(char32_t cp) {
  // The space has to be let through before the switch, since its category is Separator_Space.
  if (cp == U' ') return true;
  switch (QChar::category(cp)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
      return false;
    default:
      return true;
  }
}

void append_hex(QString& out, const char* prefix, char32_t cp, int width) {
  out += QLatin1String(prefix);
  // Pads with zeros to the fixed width, so U+0007 becomes \x07.
  out += QStringLiteral("%1").arg(static_cast<uint>(cp), width, 16, QLatin1Char('0'));
}

}  // namespace

QString py_repr(const QString& text) {
  const bool has_single = text.contains(QLatin1Char('\''));
  const bool has_double = text.contains(QLatin1Char('"'));
  // A text with both kinds of quote keeps single quotes outside and escapes those inside.
  const QChar quote = (has_single && !has_double) ? QLatin1Char('"') : QLatin1Char('\'');
  QString out;
  out.reserve(text.size() + 2);
  out += quote;
  for (qsizetype i = 0; i < text.size(); ++i) {
    char32_t cp = text[i].unicode();
    // Pairs become one code point; a lone surrogate stays itself (and prints as \udxxx).
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      cp = QChar::surrogateToUcs4(text[i], text[i + 1]);
      // Skips the low half, which is already part of cp.
      ++i;
    }
    if (cp == quote.unicode() || cp == U'\\') {
      out += QLatin1Char('\\');
      out += QChar(cp);
    } else if (cp == U'\t') {
      out += QLatin1String("\\t");
    } else if (cp == U'\n') {
      out += QLatin1String("\\n");
    } else if (cp == U'\r') {
      out += QLatin1String("\\r");
    } else if (cp < 0x20 || cp == 0x7f) {
      append_hex(out, "\\x", cp, 2);
    } else if (cp < 0x7f) {
      out += QChar(cp);
    } else if (printable(cp)) {
      // fromUcs4 writes a code point above U+FFFF back as a surrogate pair, which a single QChar
      // could not hold.
      out += QString::fromUcs4(&cp, 1);
    } else if (cp <= 0xff) {
      // Unprintable Latin-1 characters land here, for example the no-break space U+00A0 as \xa0.
      append_hex(out, "\\x", cp, 2);
    } else if (cp <= 0xffff) {
      append_hex(out, "\\u", cp, 4);
    } else {
      append_hex(out, "\\U", cp, 8);
    }
  }
  out += quote;
  return out;
}

}  // namespace varnok
