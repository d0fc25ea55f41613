#pragma once
// Amount texts of the finance card: the rows' and bucket lines' rule and the history table's rule.
// Both round half-even on the exact double.
#include <QString>

namespace varnok {

// |v| >= 100: grouped, no decimals ("1,234"); else two decimals with trailing zeros and then a
// trailing point dropped ("15.5", "0.12", "0").
QString row_amount_text(double value);

// |v| >= 100: grouped, no decimals ("100"); else one decimal ("100.0" for 99.96).
QString table_amount_text(double value);

// Grouped whole number ("1,235"): chart scale labels and the history's Net.
QString whole_amount_text(double value);

// A percentage rate without decimals, not grouped ("12" for 12.5).
QString whole_rate_text(double value);

}  // namespace varnok
