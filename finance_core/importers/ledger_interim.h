/*
 * Defines the row that the statement importers return, a small decimal type and a Python-style
 * text quoter. The decimal keeps a sign, a string of digits and a power of ten, so no value passes
 * through binary floating point. Parsing produces that form, the size test and the division work
 * on it directly, and to_string turns it back into text.
 */
#pragma once
// INTERIM (not to land): stand-ins for the ledger's records and errors until they are on main.
#include <QList>
#include <QString>

namespace varnok {

struct ImportRow {
  QString id;
  QString batch_id;
  QString external_source;
  QString external_id;
  QString raw_hash;
  QString amount;
  QString currency;
  QString direction;
  QString date;
  QString counterparty;
  QString description;
  QString category;
  QString tag;
  QString raw_text;
  QString status = QStringLiteral("pending");
  QString duplicate_of_id;
  QString suggested_account_id;
  QString notes;
  QString ai_confidence;
  QString ai_reason;
  QString ai_question;
  int row_index = 0;
  bool operator==(const ImportRow&) const = default;
};

}  // namespace varnok

#include <optional>

namespace varnok::interim {

// Just what the importers need of an exact decimal.
struct Dec {
  // A finite value is digits times ten to the exponent, so "12.50" is held as "1250" with exponent
  // -2. For the other kinds digits and exponent keep their defaults and carry no meaning.
  enum Kind { Finite, Inf, NaN, SNaN } kind = Finite;
  bool negative = false;
  QString digits = QStringLiteral("0");  // coefficient, no leading zeros unless "0"
  int exponent = 0;

  static std::optional<Dec> parse(QString s) {
    s = s.trimmed();
    s.remove(QLatin1Char('_'));
    QString ascii;
    // Decimal digits of other scripts, such as full-width ones, become ASCII here because the scan
    // below accepts just '0' to '9'.
    for (const QChar c : s) ascii.append(c.isDigit() ? QChar(QLatin1Char('0' + c.digitValue())) : c);
    Dec d;
    qsizetype i = 0;
    if (i < ascii.size() && (ascii[i] == QLatin1Char('+') || ascii[i] == QLatin1Char('-'))) {
      d.negative = ascii[i] == QLatin1Char('-');
      ++i;
    }
    const QString rest = ascii.mid(i).toLower();
    if (rest == QLatin1String("inf") || rest == QLatin1String("infinity")) {
      d.kind = Inf;
      return d;
    }
    if (rest.startsWith(QLatin1String("nan")) || rest.startsWith(QLatin1String("snan"))) {
      d.kind = rest.startsWith(QLatin1Char('s')) ? SNaN : NaN;
      // Digits after "nan" or "snan" are accepted but dropped, so "nan12" reads as a plain NaN;
      // other trailing text is refused.
      const QString payload = rest.mid(d.kind == SNaN ? 4 : 3);
      for (const QChar c : payload)
        if (!c.isDigit()) return std::nullopt;
      return d;
    }
    QString coeff;
    int frac = 0;
    bool point = false, any = false;
    for (; i < ascii.size(); ++i) {
      const QChar c = ascii[i];
      if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
        coeff.append(c);
        any = true;
        if (point) ++frac;
      } else if (c == QLatin1Char('.') && !point)
        point = true;
      else
        break;
    }
    // Refuses empty text, a lone sign and a lone point, while ".5" and "5." both pass.
    if (!any) return std::nullopt;
    int exp = 0;
    if (i < ascii.size()) {
      if (ascii[i] != QLatin1Char('e') && ascii[i] != QLatin1Char('E')) return std::nullopt;
      bool ok = false;
      const QString e = ascii.mid(i + 1);
      // toInt tolerates surrounding spaces, so they are refused here first. An exponent too large
      // for int fails the conversion and gives no value.
      if (e.isEmpty() || e.contains(QLatin1Char(' '))) return std::nullopt;
      exp = e.toInt(&ok);
      if (!ok) return std::nullopt;
    }
    while (coeff.size() > 1 && coeff[0] == QLatin1Char('0')) coeff.remove(0, 1);
    d.digits = coeff;
    // "1.25e3" has digits "125", two of them after the point, so the exponent is 3 - 2 = 1.
    // Trailing zeros are kept: "0.00" stays "0" with exponent -2 and prints as "0.00".
    d.exponent = exp - frac;
    return d;
  }

  QString to_string() const {
    const QString sign = negative ? QStringLiteral("-") : QString();
    if (kind == Inf) return sign + QStringLiteral("Infinity");
    if (kind == NaN) return sign + QStringLiteral("NaN");
    if (kind == SNaN) return sign + QStringLiteral("sNaN");
    const int n = digits.size();
    const int adjusted = exponent + n - 1;
    // Plain notation needs a non-positive exponent and a leading digit no further than the sixth
    // decimal place. So 0.000001 prints in full, "1e-7" becomes "1E-7", and "1e3" becomes "1E+3".
    if (exponent <= 0 && adjusted >= -6) {
      if (exponent == 0) return sign + digits;
      const int point = n + exponent;
      if (point > 0) return sign + digits.left(point) + QLatin1Char('.') + digits.mid(point);
      return sign + QStringLiteral("0.") + QString(-point, QLatin1Char('0')) + digits;
    }
    QString m = digits.left(1);
    if (n > 1) m += QLatin1Char('.') + digits.mid(1);
    return sign + m + QLatin1Char('E') + (adjusted >= 0 ? QStringLiteral("+") : QString()) +
           QString::number(adjusted);
  }

  // Ignores the sign, and answers false for both NaN kinds and for zero.
  bool abs_greater_than_1e9() const {
    if (kind == Inf) return true;
    if (kind != Finite || digits == QLatin1String("0")) return false;
    // The power of ten of the leading digit settles every case except 9. There the value is at
    // least 1e9 and equals it just when the digits without trailing zeros are "1": 1000000000 is
    // not greater, 1000000000.01 is.
    const int adjusted = exponent + int(digits.size()) - 1;
    if (adjusted != 9) return adjusted > 9;
    QString c = digits;
    while (c.endsWith(QLatin1Char('0'))) c.chop(1);
    return c != QLatin1String("1");
  }

  Dec divided_by_100() const {
    Dec r = *this;
    if (kind != Finite) return r;
    const int ideal = exponent;
    r.exponent -= 2;
    // Drops the zeros the shift made redundant, but never past the original exponent: 2500 becomes
    // 25, 1250 becomes 12.5, and 25000 becomes 250 rather than 2.5E+2. A single "0" is not
    // shortened, so 0 becomes 0.00.
    while (r.exponent < ideal && r.digits.size() > 1 && r.digits.endsWith(QLatin1Char('0'))) {
      r.digits.chop(1);
      ++r.exponent;
    }
    return r;
  }
};

// Python's repr() of a text.
inline QString py_repr(const QString& s) {
  // Double quotes are chosen only when the text has a single quote and no double quote; with both
  // present, the single quotes are escaped instead.
  const QChar q =
      (s.contains(QLatin1Char('\'')) && !s.contains(QLatin1Char('"'))) ? QLatin1Char('"') : QLatin1Char('\'');
  QString out(q);
  // Works on whole code points, so a character above U+FFFF is judged once and not as two
  // surrogate halves.
  for (const char32_t cp : s.toUcs4()) {
    if (cp == U'\\')
      out += QStringLiteral("\\\\");
    else if (cp == q.unicode())
      out += QLatin1Char('\\') + q;
    else if (cp == U'\t')
      out += QStringLiteral("\\t");
    else if (cp == U'\n')
      out += QStringLiteral("\\n");
    else if (cp == U'\r')
      out += QStringLiteral("\\r");
    else {
      // The ordinary space needs its own exception because it shares a category with spaces that
      // are escaped, such as U+00A0, which becomes \xa0.
      const auto cat = QChar::category(cp);
      const bool printable =
          cp == U' ' || !(cat == QChar::Other_Control || cat == QChar::Other_Format ||
                          cat == QChar::Other_Surrogate || cat == QChar::Other_PrivateUse ||
                          cat == QChar::Other_NotAssigned || cat == QChar::Separator_Space ||
                          cat == QChar::Separator_Line || cat == QChar::Separator_Paragraph);
      if (printable)
        out += QString::fromUcs4(&cp, 1);
      else if (cp < 0x100)
        out += QStringLiteral("\\x%1").arg(uint(cp), 2, 16, QLatin1Char('0'));
      else if (cp < 0x10000)
        out += QStringLiteral("\\u%1").arg(uint(cp), 4, 16, QLatin1Char('0'));
      else
        out += QStringLiteral("\\U%1").arg(uint(cp), 8, 16, QLatin1Char('0'));
    }
  }
  return out + q;
}

}  // namespace varnok::interim
