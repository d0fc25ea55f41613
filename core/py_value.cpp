#include "core/py_value.h"

#include <QList>
#include <cmath>
#include <limits>
#include <string>

#include "core/lenient_json.h"
#include "core/number_text.h"

namespace varnok {

bool py_truthy(const ordered_json& value) {
  switch (value.type()) {
    case ordered_json::value_t::null: return false;
    case ordered_json::value_t::boolean: return value.get<bool>();
    case ordered_json::value_t::number_integer: return value.get<std::int64_t>() != 0;
    case ordered_json::value_t::number_unsigned: return value.get<std::uint64_t>() != 0;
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

}  // namespace

std::optional<double> py_float_from_text(const QString& text) {
  // Unicode spaces and decimal digits become ASCII first, as Python does.
  std::string ascii;
  ascii.reserve(static_cast<std::size_t>(text.size()));
  // By code point: decimal digits beyond the BMP (such as U+1D7CF) count too.
  for (const char32_t cp : text.toUcs4()) {
    if (QChar::isSpace(cp)) {
      ascii += ' ';
    } else if (cp < 0x80) {
      ascii += static_cast<char>(cp);
    } else if (QChar::category(cp) == QChar::Number_DecimalDigit) {
      ascii += static_cast<char>('0' + QChar::digitValue(cp));
    } else {
      return std::nullopt;
    }
  }
  const auto first = ascii.find_first_not_of(' ');
  if (first == std::string::npos) return std::nullopt;
  const auto last = ascii.find_last_not_of(' ');
  std::string s = ascii.substr(first, last - first + 1);

  std::string lower;
  for (char c : s) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  std::string word = lower;
  bool negative = false;
  if (!word.empty() && (word[0] == '+' || word[0] == '-')) {
    negative = word[0] == '-';
    word.erase(0, 1);
  }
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
    if (i == 0 || i + 1 >= s.size() || !is_ascii_digit(s[i - 1]) || !is_ascii_digit(s[i + 1])) {
      return std::nullopt;
    }
  }
  if (!is_decimal_literal(plain)) return std::nullopt;
  return decimal_literal_to_double(plain);
}

}  // namespace varnok
