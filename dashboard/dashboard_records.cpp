/*
 * Builds the dashboard's records and works out the dates and amounts of costs, income and debts.
 * Records keep dates as ISO text, and parse_iso_date reads them on use, so an unreadable start
 * date leads to a fallback answer, not an exception. Billing periods advance through _add_months,
 * which throws outside years 1 to 9999; the loops that step from cycle to cycle catch that. Where
 * a method takes an optional today, it settles on one day first and works with that throughout.
 */
#include "dashboard/dashboard_records.h"

#include <QDateTime>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "common/bilingual.h"
#include "core/clock.h"
#include "core/number_text.h"
#include "core/py_value.h"
#include "core/text_util.h"

namespace varnok {

namespace {

// These are compared exactly, case included. A billing type that matches none of them falls
// through to the last return of each method, such as 0 in monthly_amount.
const QString kCost = QStringLiteral("cost");
const QString kIncome = QStringLiteral("income");
const QString kDebt = QStringLiteral("debt");
const QString kMonthly = QStringLiteral("monthly");
const QString kQuarterly = QStringLiteral("quarterly");
const QString kYearly = QStringLiteral("yearly");
const QString kOnce = QStringLiteral("once");

QDate today_or(const std::optional<QDate>& today) { return today ? *today : clock_today(); }

// Months between renewals: quarterly 3, yearly 12, everything else 1.
int cycle_step(const QString& billing_type) {
  if (billing_type == kQuarterly) return 3;
  if (billing_type == kYearly) return 12;
  return 1;
}

// Numbers months without a break so that differences work across years: 2024-11 is 24298 and
// 2025-02 is 24301, three months apart.
qint64 month_index(int year, int month) { return static_cast<qint64>(year) * 12 + (month - 1); }

// The date part of a settle mark ("YYYY-MM-DDTHH:MM:SS", or a bare date).
std::optional<QDate> mark_date(const QString& mark) {
  if (mark.size() == 10) return parse_iso_date(mark);
  // Only the separator is checked; what follows it does not affect the result.
  if (mark.size() > 10 && (mark.at(10) == u'T' || mark.at(10) == u' ')) return parse_iso_date(mark.left(10));
  return std::nullopt;
}

}  // namespace

std::optional<QDate> parse_iso_date(const QString& text) {
  if (text.size() != 10 || text.at(4) != u'-' || text.at(7) != u'-') return std::nullopt;
  int parts[3] = {0, 0, 0};
  const int starts[3] = {0, 5, 8};
  const int lengths[3] = {4, 2, 2};
  for (int p = 0; p < 3; ++p) {
    for (int i = 0; i < lengths[p]; ++i) {
      const QChar c = text.at(starts[p] + i);
      // Compares against ASCII digits on purpose of strictness: digits of other scripts are
      // refused, as the subtraction below relies on '0' to '9'.
      if (c < u'0' || c > u'9') return std::nullopt;
      parts[p] = parts[p] * 10 + (c.unicode() - '0');
    }
  }
  if (parts[0] < 1) return std::nullopt;
  const QDate d(parts[0], parts[1], parts[2]);
  // The digits may still name no real day, such as 2023-02-29.
  if (!d.isValid()) return std::nullopt;
  return d;
}

QString local_now_iso() {
  // Date and time come from one reading of the clock, so they cannot fall on different sides of
  // midnight.
  const QDateTime now = clock_now();
  return now.date().toString(Qt::ISODate) + u'T' + now.time().toString(QStringLiteral("HH:mm:ss"));
}

QString new_record_id() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// ---- SubscriptionItem ----

SubscriptionItem SubscriptionItem::create(const QString& name, const QString& category, const QString& billing_type,
                                          double amount, const QString& currency, const QString& start_date,
                                          const QString& end_date, int day_of_month, const QString& notes,
                                          const QString& tag, double tax_rate, int installment_months,
                                          double interest_rate, const QString& settled_at) {
  SubscriptionItem item;
  item.id = new_record_id();
  item.name = name;
  item.category = category;
  item.billing_type = billing_type;
  item.amount = amount;
  item.currency = currency;
  item.start_date = start_date;
  item.end_date = end_date;
  item.day_of_month = day_of_month;
  item.notes = notes;
  item.tag = tag;
  // The limits are set here: tax from 0 to 100, at least one instalment, no negative interest.
  // net_amount and debt_total_amount apply theirs again, so they do not depend on an item having
  // come through create.
  item.tax_rate = std::clamp(tax_rate, 0.0, 100.0);
  item.installment_months = std::max(1, installment_months);
  item.interest_rate = std::max(0.0, interest_rate);
  item.settled_at = settled_at;
  return item;
}

double SubscriptionItem::net_amount() const {
  // Tax touches income alone: 1000 at a rate of 20 gives 1000 * (1 - 0.2) = 800.
  if (category != kIncome) return amount;
  const double t = std::clamp(tax_rate, 0.0, 100.0);
  return amount * std::max(0.0, 1.0 - t / 100.0);
}

double SubscriptionItem::debt_total_amount() const {
  if (category != kDebt) return amount;
  // Interest is a flat share of the whole amount, with no regard to its length: 1200 at 5 gives
  // 1260.
  return amount * (1.0 + std::max(0.0, interest_rate) / 100.0);
}

double SubscriptionItem::monthly_amount() const {
  // Instalments are handled before the billing type, which has no say for them: 1260 over 12
  // months is 105 a month. Below, a quarterly 30 counts as 10 a month and a one-off payment as 0.
  if (category == kDebt && installment_months > 1) return debt_total_amount() / installment_months;
  const double net = net_amount();
  if (billing_type == kMonthly) return net;
  if (billing_type == kQuarterly) return net / 3.0;
  if (billing_type == kYearly) return net / 12.0;
  return 0.0;
}

// Shows costs as billed, not spread: a yearly cost of 120 displays 120, while monthly_amount gives
// 10.
double SubscriptionItem::display_amount() const {
  if (category == kDebt) return installment_months > 1 ? monthly_amount() : debt_total_amount();
  if (category == kIncome) return net_amount();
  return amount;
}

double SubscriptionItem::amount_for_month(int year, int month) const {
  if (!is_active_in_month(year, month)) return 0.0;
  if (category == kDebt) return installment_months > 1 ? monthly_amount() : debt_total_amount();
  // A one-off payment must be caught here, because monthly_amount returns 0 for it. It falls in
  // full into its start month, the one month in which it is active.
  if (billing_type == kOnce) return net_amount();
  return monthly_amount();
}

bool SubscriptionItem::is_active_in_month(int year, int month) const {
  const auto start = parse_iso_date(start_date);
  // A month outside 1 to 12 makes this date invalid, and the answer is then false.
  const QDate first(year, month, 1);
  if (!start || !first.isValid()) return false;
  const qint64 m = month_index(year, month);
  // Three instalments starting in 2024-11 are active while m - s is 0, 1 or 2, so from November to
  // January.
  const qint64 s = month_index(start->year(), start->month());
  // Instalments run in exactly their n months from the start month, whatever day they start on.
  if (uses_schedule_end_date()) return m >= s && m < s + installment_months;
  if (m < s) return false;
  // An item stays active in the month it ends in: with an end of 2024-05-10, May counts and June
  // does not. An end before the start means it is never active, and an unreadable end date counts
  // as none.
  if (const auto end = parse_iso_date(end_date)) {
    if (*end < first || *end < *start) return false;
  }
  if (billing_type == kOnce) return m == s;
  return true;
}

int SubscriptionItem::schedule_day() const {
  int day = day_of_month;
  // Zero stands for the day of the start date. The result can be 31 in any month, so the caller
  // has to cut it to the month's length.
  if (day == 0) {
    const auto start = parse_iso_date(start_date);
    day = start ? start->day() : 1;
  }
  return std::clamp(day, 1, 31);
}

std::optional<QDate> SubscriptionItem::current_period_due_date(std::optional<QDate> today_opt) const {
  const QDate today = today_or(today_opt);
  const auto start = parse_iso_date(start_date);
  if (!start) return std::nullopt;
  // Day 31 falls on the 30th in April and on the last day of February.
  const QDate due(today.year(), today.month(), std::min(schedule_day(), today.daysInMonth()));
  if (billing_type == kOnce) return *start;
  if (billing_type == kMonthly) return due;
  if (billing_type == kQuarterly) {
    const qint64 k = month_index(today.year(), today.month()) - month_index(start->year(), start->month());
    // A start in January makes January, April, July and October due; other months, and those
    // before the start, have no due date.
    if (k >= 0 && k % 3 == 0) return due;
    return std::nullopt;
  }
  if (billing_type == kYearly) {
    if (today.month() == start->month()) return due;
    return std::nullopt;
  }
  return std::nullopt;
}

bool SubscriptionItem::is_income_settled(std::optional<QDate> today_opt) const {
  if (category != kIncome) return true;
  const QDate today = today_or(today_opt);
  const auto due = current_period_due_date(today);
  // Income whose due date has come, or that has none in this month, counts as settled without any
  // mark.
  if (!due || *due <= today) return true;
  if (settled_at.isEmpty()) return false;
  if (billing_type == kOnce) return true;
  // A mark counts only for the period whose due date it precedes: D - step < d <= D.
  const auto d = mark_date(settled_at);
  if (!d) return false;
  // For a quarterly due date of 2024-07-15 the lower bound is 2024-04-15. A mark on that very day
  // belongs to the period before, one on 2024-04-16 counts.
  const QDate lower = _add_months(*due, -cycle_step(billing_type));
  return lower < *d && *d <= *due;
}

std::optional<QDate> SubscriptionItem::next_renewal_date(std::optional<QDate> today_opt) const {
  if (category != kCost) return std::nullopt;
  const auto start = parse_iso_date(start_date);
  if (!start) return std::nullopt;
  const QDate today = today_or(today_opt);
  if (billing_type == kOnce) {
    if (*start >= today) return *start;
    return std::nullopt;
  }
  const int step = cycle_step(billing_type);
  // A monthly start of 2024-01-15 seen on 2024-03-20 steps to 2024-04-15. A date equal to today is
  // kept, and a start still ahead is returned as it is.
  QDate d = *start;
  try {
    while (d < today) d = _add_months(d, step);
  } catch (const std::out_of_range&) {
    // The stepping has run past year 9999, so there is no date to offer.
    return std::nullopt;
  }
  return d;
}

QString SubscriptionItem::next_renewal_tooltip_html(const QString& lang, std::optional<QDate> today_opt) const {
  // Settled once and handed on, so the renewal date and the day count refer to the same day even
  // around midnight.
  const QDate today = today_or(today_opt);
  const auto renewal = next_renewal_date(today);
  if (!renewal) return QString();
  const qint64 days_left = std::max<qint64>(0, today.daysTo(*renewal));
  const bool zh = is_chinese(lang);
  const bool yearly = billing_type == kYearly;
  const QString title = yearly ? (zh ? QStringLiteral("到期日") : QStringLiteral("Expiry"))
                               : (zh ? QStringLiteral("下次续订") : QStringLiteral("Next renewal"));
  const QString n = QString::number(days_left);
  QString countdown;
  if (days_left == 0) {
    countdown = zh ? QStringLiteral("今天自动续订") : QStringLiteral("Auto renews today");
  } else if (yearly) {
    countdown = zh ? QStringLiteral("还有 %1 天到期").arg(n) : QStringLiteral("Expires in %1 days").arg(n);
  } else {
    countdown = zh ? QStringLiteral("还有 %1 天自动续订").arg(n) : QStringLiteral("Auto renews in %1 days").arg(n);
  }
  // 9 days left is red, 10 to 29 amber, and from 30 on the text has the title's colour.
  const QString colour = days_left < 10 ? QStringLiteral("#ef4444")
                         : days_left < 30 ? QStringLiteral("#f59e0b")
                                          : QStringLiteral("#e5e7eb");
  return QStringLiteral("<div style=\"color:#e5e7eb;\"><b>") + py_html_escape(title) + QStringLiteral("</b>") +
         (zh ? QStringLiteral("：") : QStringLiteral(": ")) + py_html_escape(renewal->toString(Qt::ISODate)) +
         QStringLiteral("</div><div style=\"color:") + colour + QStringLiteral(";\">") + py_html_escape(countdown) +
         QStringLiteral("</div>");
}

bool SubscriptionItem::uses_schedule_end_date() const { return category == kDebt && installment_months > 1; }

bool SubscriptionItem::is_cancelled() const {
  // An instalment plan ends through its number of months, so an end date on it is no sign of
  // cancellation.
  if (uses_schedule_end_date()) return false;
  // A future end date counts as well: after cancel the item is cancelled at once, though it can
  // stay active until the paid period is over.
  return !end_date.isEmpty();
}

void SubscriptionItem::mark_income_settled_now() { settled_at = local_now_iso(); }

void SubscriptionItem::cancel(std::optional<QDate> today_opt) {
  const QDate today = today_or(today_opt);
  const auto start = parse_iso_date(start_date);
  if (!start) {
    end_date = today.toString(Qt::ISODate);
    return;
  }
  if (billing_type == kOnce) {
    // Ending on the start date keeps the payment in its month, since is_active_in_month rejects
    // only ends before the start.
    end_date = start_date;
    return;
  }
  // Finds the first cycle start after today and ends the day before it. A monthly start of
  // 2024-01-15 cancelled on 2024-03-15 gives 2024-04-14, because a cycle that begins today counts
  // as begun. Cancelled before it starts, an item ends the day before its start and is never
  // active.
  const int step = cycle_step(billing_type);
  QDate cycle_start = *start;
  try {
    while (cycle_start <= today) cycle_start = _add_months(cycle_start, step);
  } catch (const std::out_of_range&) {
    // No later cycle start can be expressed, so the item ends today.
    end_date = today.toString(Qt::ISODate);
    return;
  }
  end_date = cycle_start.addDays(-1).toString(Qt::ISODate);
}

// ---- ServerRecord ----

ServerRecord ServerRecord::create(const QString& name, const QString& provider, const QString& target,
                                  double billing_amount, const QString& billing_cycle, const QString& currency,
                                  const QString& note, bool monitor_enabled) {
  ServerRecord r;
  r.id = new_record_id();
  r.name = py_strip(name);
  r.provider = py_strip(provider);
  r.target = py_strip(target);
  // NaN and negative amounts are both stored as 0.
  r.billing_amount = std::isnan(billing_amount) ? 0.0 : std::max(0.0, billing_amount);
  // The cycle is lower-cased but not checked against the known ones; just a blank one is replaced,
  // by yearly.
  r.billing_cycle = py_strip(billing_cycle).toLower();
  if (r.billing_cycle.isEmpty()) r.billing_cycle = kYearly;
  r.currency = py_strip(currency).toUpper();
  if (r.currency.isEmpty()) r.currency = QStringLiteral("CNY");
  r.note = py_strip(note);
  r.monitor_enabled = monitor_enabled;
  r.created_at = local_now_iso();
  return r;
}

QString ServerRecord::display_name() const {
  // create trims name and provider, so one made of spaces is empty here and is passed over.
  if (!name.isEmpty()) return name;
  if (!provider.isEmpty()) return provider;
  return target;
}

// ---- ScheduleEvent ----

ScheduleEvent ScheduleEvent::create(const QString& date_text, const QString& note, const QString& detail,
                                    const QString& color) {
  ScheduleEvent e;
  e.id = new_record_id();
  e.date = py_strip(date_text);
  // Only a blank date is replaced, by today; other text is stored without being parsed.
  if (e.date.isEmpty()) e.date = clock_today().toString(Qt::ISODate);
  e.note = py_strip(note);
  if (e.note.isEmpty()) e.note = QStringLiteral("Untitled event");
  e.created_at = local_now_iso();
  e.detail = py_strip(detail);
  e.color = py_strip(color);
  return e;
}

// ---- helpers ----

QString _fmt(double value, int dp) { return py_format_fixed_q(value, std::clamp(dp, 1, 8), true); }

std::optional<double> _parse_amt(const std::optional<QString>& text) {
  QString rest = py_strip(text.value_or(QString()));
  // Commas go wherever they stand, so "1,234.5" becomes "1234.5", and a lone "," ends as empty
  // text with no value.
  rest.remove(u',');
  if (rest.isEmpty()) return std::nullopt;
  return py_float_from_text(rest);
}

QDate _add_months(const QDate& d, int months) {
  // Raises the same exception type as a year out of range, so one handler in the callers covers
  // both.
  if (!d.isValid()) throw std::out_of_range("date out of range");
  const qint64 k = static_cast<qint64>(d.month()) - 1 + months;
  qint64 year_shift = k / 12;
  qint64 m = k % 12;
  // C++ division rounds toward zero, so going back needs a correction. One month before January
  // 2024 gives k = -1, a shift of 0 and m = -1, which becomes 11 and a shift of -1: December 2023.
  if (m < 0) {
    m += 12;
    --year_shift;
  }
  const qint64 year = d.year() + year_shift;
  if (year < 1 || year > 9999) throw std::out_of_range("year is out of range");
  const int month = static_cast<int>(m) + 1;
  const int y = static_cast<int>(year);
  // The day is cut to the target month's length: 2024-01-31 plus one month is 2024-02-29.
  const int day = std::min(d.day(), QDate(y, month, 1).daysInMonth());
  return QDate(y, month, day);
}

}  // namespace varnok
