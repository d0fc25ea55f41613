/*
 * Reads loosely typed JSON values and texts by Python's conversion rules. Texts are stripped and
 * their digits mapped to ASCII, then checked character by character before a number is made.
 * py_float and py_int choose by JSON type and hand strings to the text parsers. The
 * underscore-prefixed helpers sit on top and turn a missing or unusable value into the caller's
 * fallback, so they take the pointer json_member returns, null included.
 */
#include "core/py_value.h"

#include <QList>
#include <cmath>
#include <limits>
#include <string>

#include "core/lenient_json.h"
#include "core/number_text.h"
#include "core/text_util.h"

namespace varnok {

bool py_truthy(const ordered_json& value) {
  switch (value.type()) {
    case ordered_json::value_t::null: return false;
    case ordered_json::value_t::boolean: return value.get<bool>();
    case ordered_json::value_t::number_integer: return value.get<std::int64_t>() != 0;
    case ordered_json::value_t::number_unsigned: return value.get<std::uint64_t>() != 0;
    // NaN differs from 0.0 and so counts as true, as in Python.
    case ordered_json::value_t::number_float: return value.get<double>() != 0.0;
    case ordered_json::value_t::string: return !value.get_ref<const std::string&>().empty();
    case ordered_json::value_t::array:
    case ordered_json::value_t::object: return !value.empty();
    default: return true;
  }
}

QString py_str(const ordered_json& value) {
  switch (value.type()) {
    case ordered_json::value_t::string: return utf8_to_q(value.get_ref<const std::string&>());
    case ordered_json::value_t::boolean: return value.get<bool>() ? QStringLiteral("True") : QStringLiteral("False");
    case ordered_json::value_t::null: return QStringLiteral("None");
    case ordered_json::value_t::number_integer: return QString::number(value.get<std::int64_t>());
    case ordered_json::value_t::number_unsigned: return QString::number(value.get<std::uint64_t>());
    case ordered_json::value_t::number_float: return py_float_repr_q(value.get<double>());
    default:
      return QString::fromStdString(value.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
  }
}

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// [sign] (digits [. [digits]] | . digits) [(e|E) [sign] digits], nothing else.
bool is_decimal_literal(const std::string& s) {
  // Walks one index through sign, digits, point and exponent, and accepts only if it ends at the
  // end of the text. "5." and ".5" pass; "." and "1e" fail for lack of digits.
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t int_digits = 0;
  while (i < s.size() && is_ascii_digit(s[i])) ++i, ++int_digits;
  std::size_t frac_digits = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_ascii_digit(s[i])) ++i, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && is_ascii_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

// The text with every Unicode decimal digit as its ASCII digit (by code point, so digits beyond
// the BMP such as U+1D7CF count too); false when it holds any other character outside ASCII.
bool ascii_digits(const QString& text, std::string& out) {
  out.clear();
  out.reserve(static_cast<std::size_t>(text.size()));
  // Going by code points keeps a digit outside the BMP whole, where UTF-16 units would split it
  // into two surrogates.
  for (const char32_t cp : text.toUcs4()) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (QChar::category(cp) == QChar::Number_DecimalDigit) {
      out += static_cast<char>('0' + QChar::digitValue(cp));
    } else {
      return false;
    }
  }
  return true;
}

// Exactly representable as a double, unlike the largest qint64, which would round up to this same
// value. Range checks therefore compare with a strict less-than.
constexpr double kTwoTo63 = 9223372036854775808.0;

}  // namespace

std::optional<double> py_float_from_text(const QString& text) {
  // Unicode decimal digits become ASCII first, as Python does; the blanks around go first.
  std::string ascii;
  if (!ascii_digits(py_strip(text), ascii)) return std::nullopt;
  if (ascii.empty()) return std::nullopt;
  const std::string& s = ascii;
  std::string lower;
  // Only A to Z are lowered, by adding 32, so the result does not depend on the locale.
  for (char c : s) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  std::string word = lower;
  bool negative = false;
  // One sign at most is removed, so "-inf" matches below but "+-inf" does not.
  if (!word.empty() && (word[0] == '+' || word[0] == '-')) {
    negative = word[0] == '-';
    word.erase(0, 1);
  }
  // The words are matched before the literal check, which knows only digits, signs, point and
  // exponent.
  if (word == "inf" || word == "infinity") {
    const double inf = std::numeric_limits<double>::infinity();
    return negative ? -inf : inf;
  }
  if (word == "nan") return std::numeric_limits<double>::quiet_NaN();

  // Underscores only between two digits.
  std::string plain;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '_') {
      plain += s[i];
      continue;
    }
    // Both neighbours must be digits: "1_000" becomes "1000", while "1__0", "_1" and "1_.5" are
    // refused. The test reads s rather than plain, because plain has already lost its underscores.
    if (i == 0 || i + 1 >= s.size() || !is_ascii_digit(s[i - 1]) || !is_ascii_digit(s[i + 1])) {
      return std::nullopt;
    }
  }
  if (!is_decimal_literal(plain)) return std::nullopt;
  return decimal_literal_to_double(plain);
}

std::optional<qint64> py_int_from_text(const QString& text, IntOverflow overflow) {
  std::string s;
  if (!ascii_digits(py_strip(text), s)) return std::nullopt;
  std::size_t i = 0;
  bool negative = false;
  // The index moves past the sign whether it is plus or minus; only a minus sets the flag.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const std::size_t first_digit = i;
  // Catches an empty text and a lone sign, which would otherwise come out as 0.
  if (i >= s.size()) return std::nullopt;
  // Accumulated as a negative number: the 64-bit range has one more value below zero.
  constexpr qint64 kMin = std::numeric_limits<qint64>::min();
  qint64 value = 0;
  bool outside = false;
  for (; i < s.size(); ++i) {
    if (s[i] == '_') {
      // Single underscores between two digits only.
      if (i == first_digit || i + 1 >= s.size() || !is_ascii_digit(s[i - 1]) || !is_ascii_digit(s[i + 1])) return std::nullopt;
      continue;
    }
    if (!is_ascii_digit(s[i])) return std::nullopt;
    const int digit = s[i] - '0';
    // The scan goes on after an overflow so that the rest is still checked: a long run of digits
    // ending in "x" gives nothing, not a saturated value.
    if (outside) continue;
    // Tests before multiplying, since signed overflow is undefined. With value at
    // -922337203685477580, digit 8 gives a limit of -922337203685477580 and is taken, reaching
    // kMin exactly. Digit 9 gives -922337203685477579, which value lies below, so the number is
    // outside.
    if (value < (kMin + digit) / 10) {
      outside = true;
    } else {
      value = value * 10 - digit;
    }
  }
  // kMin without a minus sign stands for 9223372036854775808, one more than qint64 can hold, and
  // negating it below would overflow.
  if (!negative && value == kMin) outside = true;
  if (outside) {
    if (overflow == IntOverflow::Refuse) return std::nullopt;
    return negative ? kMin : std::numeric_limits<qint64>::max();
  }
  return negative ? value : -value;
}

std::optional<double> py_float(const ordered_json& value) {
  switch (value.type()) {
    case ordered_json::value_t::boolean: return value.get<bool>() ? 1.0 : 0.0;
    case ordered_json::value_t::number_integer: return static_cast<double>(value.get<std::int64_t>());
    case ordered_json::value_t::number_unsigned: return static_cast<double>(value.get<std::uint64_t>());
    case ordered_json::value_t::number_float: return value.get<double>();
    case ordered_json::value_t::string:
      return py_float_from_text(utf8_to_q(value.get_ref<const std::string&>()));
    default: return std::nullopt;
  }
}

std::optional<qint64> py_int(const ordered_json& value, IntOverflow overflow) {
  constexpr qint64 kMax = std::numeric_limits<qint64>::max();
  constexpr qint64 kMin = std::numeric_limits<qint64>::min();
  switch (value.type()) {
    case ordered_json::value_t::boolean: return value.get<bool>() ? 1 : 0;
    case ordered_json::value_t::number_integer: return value.get<std::int64_t>();
    case ordered_json::value_t::number_unsigned: {
      const auto u = value.get<std::uint64_t>();
      // Compared as unsigned, because casting a larger value to qint64 first could turn it
      // negative.
      if (u <= static_cast<std::uint64_t>(kMax)) return static_cast<qint64>(u);
      if (overflow == IntOverflow::Refuse) return std::nullopt;
      return kMax;
    }
    case ordered_json::value_t::number_float: {
      // Cuts toward zero, so -2.7 becomes -2; NaN and infinities pass through and are sorted out
      // next.
      const double t = std::trunc(value.get<double>());
      if (std::isnan(t)) return std::nullopt;
      // The lower bound is inclusive because -2^63 itself fits. The check must precede the cast,
      // which is undefined for a value out of range.
      if (t >= -kTwoTo63 && t < kTwoTo63) return static_cast<qint64>(t);
      // int() of an infinity fails in Python whatever the policy.
      if (std::isinf(t) || overflow == IntOverflow::Refuse) return std::nullopt;
      return t < 0 ? kMin : kMax;
    }
    case ordered_json::value_t::string:
      return py_int_from_text(utf8_to_q(value.get_ref<const std::string&>()), overflow);
    default: return std::nullopt;
  }
}

const ordered_json* json_member(const ordered_json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  const auto it = obj.find(key);
  // Points into obj, so it is valid only while obj lives and the member is not removed or moved.
  return it == obj.end() ? nullptr : &*it;
}

QString _str(const ordered_json* value, const QString& fallback) {
  if (value == nullptr || value->is_null()) return fallback;
  // Non-strings are converted too: the number 5 gives "5" and true gives "True". An empty or blank
  // string gives an empty text, not the fallback.
  return py_strip(py_str(*value));
}

double _float(const ordered_json* value, double fallback) {
  if (value == nullptr) return fallback;
  const std::optional<double> d = py_float(*value);
  // The finite check also turns away texts such as "nan" and "inf", which py_float accepts.
  return d && std::isfinite(*d) ? *d : fallback;
}

qint64 _int(const ordered_json* value, qint64 fallback) {
  if (value == nullptr) return fallback;
  // Refuse makes a number beyond 64 bits yield the fallback instead of a clamped end of the range.
  return py_int(*value, IntOverflow::Refuse).value_or(fallback);
}

bool _bool(const ordered_json* value, bool fallback) {
  if (value == nullptr) return fallback;
  if (value->is_boolean()) return value->get<bool>();
  // Numbers are compared by their text, so 1 is true and 0 is false, but 1.0 reads "1.0" and gives
  // the fallback, as do 2 and null.
  const QString text = py_strip(py_str(*value)).toLower();
  if (text == QLatin1String("1") || text == QLatin1String("on") || text == QLatin1String("yes") ||
      text == QLatin1String("true"))
    return true;
  if (text == QLatin1String("0") || text == QLatin1String("no") || text == QLatin1String("off") ||
      text == QLatin1String("false"))
    return false;
  return fallback;
}

}  // namespace varnok
