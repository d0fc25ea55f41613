/*
 * Reads the item dialog's texts as numbers and assembles the item to be stored. The parse
 * functions replace unreadable input with a default, while read_item_amount reports it, so a
 * caller that wants to refuse a bad amount must ask it before item_from_form. item_from_form then
 * applies the rules that tie fields together: category and instalment count decide which of
 * billing, end date, tax, interest and settled time survive.
 */
#include "dashboard/item_rules.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>

#include "common/bilingual.h"
#include "core/clock.h"
#include "core/number_text.h"
#include "core/py_value.h"
#include "core/text_util.h"

namespace varnok {

namespace {

const QString kCost = QStringLiteral("cost");
const QString kIncome = QStringLiteral("income");
const QString kDebt = QStringLiteral("debt");
const QString kMonthly = QStringLiteral("monthly");
const QString kOnce = QStringLiteral("once");

// Infinity and NaN can come out of text parsing as valid doubles; they count as 0 here so that
// they never reach a stored item.
double finite_or_zero(const std::optional<double>& value) {
  return value && std::isfinite(*value) ? *value : 0.0;
}

}  // namespace

double parse_item_amount(const QString& text) { return finite_or_zero(_parse_amt(text)); }

std::optional<double> read_item_amount(const QString& text) {
  // The copy without commas only decides whether the field is empty; the original text goes to
  // _parse_amt. So "," reads as 0, while "abc" gives nothing.
  QString rest = text;
  rest.remove(u',');
  if (py_strip(rest).isEmpty()) return 0.0;
  const std::optional<double> value = _parse_amt(text);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

QString item_amount_error_text(const QString& lang) {
  return is_chinese(lang) ? QStringLiteral("金额无效：请输入数字，例如 12.50")
                          : QStringLiteral("Not a valid amount: enter a number such as 12.50");
}

double parse_item_rate(const QString& text) {
  QString rest = text;
  rest.remove(u'%');
  rest = py_strip(rest);
  if (rest.isEmpty()) return 0.0;
  return finite_or_zero(py_float_from_text(rest));
}

int parse_item_installments(const QString& text) {
  QString trimmed = py_strip(text);
  if (trimmed.isEmpty()) return 1;
  const auto value = py_int_from_text(trimmed);
  if (!value || *value < 1) return 1;
  // The minimum is taken in 64 bits before the cast; casting first could turn a huge count into a
  // negative one.
  return static_cast<int>(std::min<qint64>(*value, INT_MAX));
}

QString item_amount_field_text(double amount) { return py_float_repr_q(amount); }

QString item_rate_field_text(double rate) {
  QString text = py_float_repr_q(rate);
  // Only a plain decimal fraction loses trailing zeros: "1e+20" must not become "1e+2".
  if (!text.contains(u'.') || text.contains(u'e')) return text;
  while (text.endsWith(u'0')) text.chop(1);
  // Removing zeros can leave a bare point: "10.0" becomes "10." and then "10". Zeros before the
  // point are out of reach because the loop stops at it.
  if (text.endsWith(u'.')) text.chop(1);
  return text.isEmpty() ? QStringLiteral("0") : text;
}

QString schedule_end_text(const QDate& start, int installments) {
  // An out_of_range thrown by the date arithmetic gives the same empty text as an end outside the
  // year range. Three instalments from 2024-01-15 end on 2024-04-14, the day before the fourth
  // would begin.
  try {
    const QDate end = _add_months(start, installments).addDays(-1);
    if (!end.isValid() || end.year() < 1 || end.year() > 9999) return QString();
    return end.toString(Qt::ISODate);
  } catch (const std::out_of_range&) {
    return QString();
  }
}

EndLine recompute_end_line(const QString& category, const QString& billing, const QDate& start,
                           const QString& installments_text, const QString& current_text) {
  // A debt ignores the billing key, and its end is always recalculated from the start, replacing
  // the current text. Other categories keep the current text unless they are billed once.
  if (category == kDebt) {
    const int n = parse_item_installments(installments_text);
    if (n > 1) return {.visible = true, .text = schedule_end_text(start, n)};
    return {.visible = false, .text = QString()};
  }
  if (billing == kOnce) return {.visible = false, .text = QString()};
  return {.visible = true, .text = current_text};
}

QString item_name_placeholder(const QString& category, const QString& tag, const QString& lang) {
  const bool zh = is_chinese(lang);
  const QString generic = zh ? QStringLiteral("OpenAI / 租金 / …") : QStringLiteral("OpenAI / Rent / …");
  // The tag is looked up within the category: "信用卡" gives the card hint only for a debt, and "域名"
  // the example host only outside debts.
  if (category == kDebt) {
    if (tag == u"信用卡") return zh ? QStringLiteral("卡名 / 尾号后四位") : QStringLiteral("Card / last 4 digits");
    if (tag == u"花呗") return zh ? QStringLiteral("花呗") : QStringLiteral("Huabei");
    return generic;
  }
  if (tag == u"域名") return QString::fromLatin1(kExampleDomain);
  if (tag == u"服务器") return zh ? QStringLiteral("服务器主机名 / IP") : QStringLiteral("Hostname / IP");
  return generic;
}

std::optional<SubscriptionItem> item_from_form(const ItemForm& form, const std::optional<SubscriptionItem>& edited) {
  const QString name = py_strip(form.name);
  if (name.isEmpty()) return std::nullopt;
  const bool was_cancelled = edited && edited->is_cancelled();

  const QString category = form.category.isEmpty() ? kCost : form.category;
  QString billing = form.billing.isEmpty() ? kMonthly : form.billing;
  const double amount = parse_item_amount(form.amount_text);
  const QString currency = form.currency.isEmpty() ? QStringLiteral("USD") : form.currency;

  QDate start = parse_iso_date(form.start_iso).value_or(QDate());
  // A missing or unreadable start, or a year outside 2000..2100, becomes today. The item's day
  // number is taken from this corrected date, so the two agree.
  if (!start.isValid() || start.year() < 2000 || start.year() > 2100) start = clock_today();
  const QString notes = py_strip(form.notes);
  const QString tag = form.tag.isEmpty() ? QStringLiteral("其他") : form.tag;

  // Tax is limited on both sides, interest only from below: 150 stays 150 as interest but becomes
  // 100 as tax.
  double tax = std::clamp(parse_item_rate(form.tax_text), 0.0, 100.0);
  int installments = parse_item_installments(form.installments_text);
  double interest = std::max(0.0, parse_item_rate(form.interest_text));

  QString end_date;
  if (category == kDebt) {
    // For a debt the instalment count overrides the chosen cycle: more than one means monthly with
    // the form's end date, one means a single payment without end.
    billing = installments > 1 ? kMonthly : kOnce;
    if (installments > 1) end_date = py_strip(form.end_text);
  } else {
    installments = 1;
    interest = 0.0;
    // Editing a cancelled cost or income keeps its old end date; for one that is not cancelled the
    // end stays empty, whatever the form's end text holds.
    if (was_cancelled) end_date = edited->end_date;
  }
  if (category != kIncome) tax = 0.0;
  const QString settled_at = (category == kIncome && edited) ? edited->settled_at : QString();

  const QString start_iso = start.toString(Qt::ISODate);
  // Both branches pass the values by position in nearly the same order; only the leading id
  // differs. A new field in SubscriptionItem has to be matched in both.
  if (edited) {
    return SubscriptionItem{edited->id, name,     category,   billing,      amount,       currency,
                            start_iso,  end_date, start.day(), notes,       tag,          tax,
                            installments, interest, settled_at};
  }
  return SubscriptionItem::create(name, category, billing, amount, currency, start_iso, end_date, start.day(),
                                  notes, tag, tax, installments, interest, settled_at);
}

}  // namespace varnok
