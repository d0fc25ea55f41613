#include "core/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace varnok {

std::string py_float_repr(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // Shortest round-trip digits in scientific form give mantissa digits and exponent.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  bool neg = false;
  std::size_t pos = 0;
  if (sci[0] == '-') { neg = true; pos = 1; }
  const std::size_t epos = sci.find('e');
  std::string mant = sci.substr(pos, epos - pos);
  const int exp = std::stoi(sci.substr(epos + 1));
  std::string digits;
  for (char c : mant) if (c != '.') digits += c;
  // Python: scientific when exp < -4 or exp >= 16. Built by appending only: GCC 12 warns
  // falsely (-Wrestrict) about operator+ on a literal and a temporary string at -O2.
  std::string out;
  if (neg) out += '-';
  if (exp < -4 || exp >= 16) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    char eb[16];
    std::snprintf(eb, sizeof eb, "e%c%02d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
    out += eb;
    return out;
  }
  if (exp < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exp - 1), '0');
    out += digits;
    return out;
  }
  const std::size_t int_len = static_cast<std::size_t>(exp) + 1;
  if (digits.size() <= int_len) {
    out += digits;
    out.append(int_len - digits.size(), '0');
    out += ".0";
  } else {
    out.append(digits, 0, int_len);
    out += '.';
    out.append(digits, int_len);
  }
  return out;
}

std::string c_format_general(double value, int precision) {
  // to_chars with a precision is specified as printf's "%.*g" in the C locale, whatever the
  // process locale says about the decimal point.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, precision);
  return std::string(buf, res.ptr);
}

std::string group_thousands(const std::string& plain) {
  std::size_t start = (!plain.empty() && (plain[0] == '-' || plain[0] == '+')) ? 1 : 0;
  std::size_t end = plain.find('.');
  if (end == std::string::npos) end = plain.size();
  std::string intpart = plain.substr(start, end - start);
  std::string grouped;
  const int n = static_cast<int>(intpart.size());
  for (int i = 0; i < n; ++i) {
    grouped += intpart[static_cast<std::size_t>(i)];
    const int left = n - 1 - i;
    if (left > 0 && left % 3 == 0) grouped += ',';
  }
  return plain.substr(0, start) + grouped + plain.substr(end);
}

std::string py_format_fixed(double value, int places, bool grouping) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  if (places < 0) places = 0;
  // to_chars rounds the exact binary value half-even, as Python does, and never consults the
  // process locale (Qt sets it from the environment, which would turn "." into ",").
  std::vector<char> buf(static_cast<std::size_t>(places) + 400);
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, places);
  std::string s(buf.data(), res.ptr);
  return grouping ? group_thousands(s) : s;
}

}  // namespace varnok
