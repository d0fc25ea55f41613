#pragma once
// Number text exactly as the program's reference behaviour prints it.
#include <string>
#include <QString>

namespace varnok {

// Python's repr of a float: shortest round-trip digits, ".0" on whole numbers, scientific
// notation outside 1e-4 <= |x| < 1e16, "inf", "-inf", "nan".
std::string py_float_repr(double value);
inline QString py_float_repr_q(double value) { return QString::fromStdString(py_float_repr(value)); }

// Python's format(value, ".{places}f") (or ",.{places}f" with grouping): rounds half-even on the
// exact binary value. Non-finite values give "inf", "-inf", "nan".
std::string py_format_fixed(double value, int places, bool grouping = false);
inline QString py_format_fixed_q(double value, int places, bool grouping = false) {
  return QString::fromStdString(py_format_fixed(value, places, grouping));
}

// C's "%g" in the C locale: six significant digits (`precision`), trailing zeros and a trailing
// point dropped, exponent form below 1e-4 or from 10**precision on (88, 12.5, 1.23457e+06).
std::string c_format_general(double value, int precision = 6);
inline QString c_format_general_q(double value, int precision = 6) {
  return QString::fromStdString(c_format_general(value, precision));
}

// Inserts "," every three digits in the integer part of a plain decimal text ("-1234.5").
std::string group_thousands(const std::string& plain);

}  // namespace varnok
