#pragma once
// The item dialog's rules without its widgets: how its texts read back as numbers, the derived
// End line, the Name placeholder, and the item that Save builds from the fields.
#include <QDate>
#include <QString>
#include <optional>

#include "dashboard/dashboard_records.h"

namespace varnok {

// The Amount field: commas removed, trimmed, read as a float; empty, unreadable or non-finite
// text gives 0. Negative amounts stay.
double parse_item_amount(const QString& text);
// The Amount field as Save takes it: empty (after the commas and blanks go) reads as 0; text that
// is no finite number reads as nothing, and the dialog refuses to save it.
std::optional<double> read_item_amount(const QString& text);
// Why Save refused the Amount field, shown beside it ("zh" or English).
QString item_amount_error_text(const QString& lang);
// A percentage field (tax, interest): every "%" removed, trimmed, read as a float; empty,
// unreadable or non-finite text gives 0. Not clamped.
double parse_item_rate(const QString& text);
// The Instalments field as Python's int() reads the trimmed text (empty counts as "1"), at least 1;
// text that is no whole number gives 1; counts beyond the int range are capped at 2147483647.
int parse_item_installments(const QString& text);

// The Amount field's text of a stored amount: Python's repr (15 shows "15.0").
QString item_amount_field_text(double amount);
// A rate field's text: the shortest decimal text with trailing zeros and a trailing point
// removed ("10", "12.5", "0"); exponent forms stay whole ("1e+20").
QString item_rate_field_text(double rate);

// The last day of an instalment schedule: start plus `installments` months, minus one day, as
// an ISO date; empty when that end falls outside the years 1..9999.
QString schedule_end_text(const QDate& start, int installments);

// What the End line shows after a change of category, cycle, start or instalments.
struct EndLine {
  bool visible = true;
  QString text;
};
EndLine recompute_end_line(const QString& category, const QString& billing, const QDate& start,
                           const QString& installments_text, const QString& current_text);

// The Name field's placeholder for the current category and tag ("zh" or English texts).
QString item_name_placeholder(const QString& category, const QString& tag, const QString& lang);
// The example host shown for the Domain tag.
inline constexpr char kExampleDomain[] = "example.com";

// The dialog's fields as Save reads them.
struct ItemForm {
  QString name;
  QString category;  // the current category key
  QString tag;       // the current tag key
  QString billing;   // the selected cycle key
  QString amount_text;
  QString currency;  // the picker's code; empty for none
  QString start_iso;
  QString end_text;
  QString notes;
  QString tax_text;
  QString installments_text;
  QString interest_text;
};

// The item Save stores; nothing when the trimmed name is empty. Editing keeps the edited item's
// id (and an income's settled time, and the end of a cancelled cost or income); adding draws a
// fresh id.
std::optional<SubscriptionItem> item_from_form(const ItemForm& form, const std::optional<SubscriptionItem>& edited);

}  // namespace varnok
