/*
 * Picks decimals and digit grouping for displayed amounts by their size.
 */
#include "dashboard/amount_text.h"

#include <cmath>

#include "core/number_text.h"

namespace varnok {

QString row_amount_text(double value) {
  // The size test reads the unrounded value: 99.996 goes on to the two-decimal form, becomes
  // "100.00" and is trimmed to "100".
  if (std::fabs(value) >= 100.0) return py_format_fixed_q(value, 0, true);
  QString text = py_format_fixed_q(value, 2);
  if (!text.contains(u'.')) return text;  // "inf", "nan"
  while (text.endsWith(u'0')) text.chop(1);
  if (text.endsWith(u'.')) text.chop(1);
  return text;
}

QString table_amount_text(double value) {
  if (std::fabs(value) >= 100.0) return py_format_fixed_q(value, 0, true);
  return py_format_fixed_q(value, 1);
}

QString whole_amount_text(double value) { return py_format_fixed_q(value, 0, true); }

QString whole_rate_text(double value) { return py_format_fixed_q(value, 0); }

}  // namespace varnok
