#pragma once
// The dashboard's records: finance items with their money and date rules, monitored servers and
// timeline events; and the number and month helpers the dashboard cards share.
#include <QDate>
#include <QString>
#include <optional>

namespace varnok {

// Strict ISO calendar date "YYYY-MM-DD"; nothing for any other text.
std::optional<QDate> parse_iso_date(const QString& text);
// Local date and time now, to the second, without a zone: "YYYY-MM-DDTHH:MM:SS".
QString local_now_iso();
// A fresh random UUID version 4, lower case, without braces.
QString new_record_id();

// One cost, income or debt item; the dashboard's view of one ledger plan.
struct SubscriptionItem {
  QString id;
  QString name;
  QString category;      // "cost", "income" or "debt"
  QString billing_type;  // "monthly", "quarterly", "yearly" or "once"
  double amount = 0.0;
  QString currency;
  QString start_date;
  QString end_date;  // empty: open; else the last running day (instalment debts: schedule end)
  int day_of_month = 1;  // 0: the start date's day
  QString notes;
  QString tag;
  double tax_rate = 0.0;
  int installment_months = 1;
  double interest_rate = 0.0;
  QString settled_at;

  // A new item with a fresh id; tax clamped to 0..100, instalments >= 1, interest >= 0.
  static SubscriptionItem create(const QString& name, const QString& category, const QString& billing_type,
                                 double amount, const QString& currency, const QString& start_date,
                                 const QString& end_date, int day_of_month = 1, const QString& notes = QString(),
                                 const QString& tag = QString(), double tax_rate = 0.0,
                                 int installment_months = 1, double interest_rate = 0.0,
                                 const QString& settled_at = QString());

  double net_amount() const;         // incomes after tax
  double debt_total_amount() const;  // debts with interest
  double monthly_amount() const;     // the share counted in one month
  double display_amount() const;     // the amount an item row shows
  double amount_for_month(int year, int month) const;
  bool is_active_in_month(int year, int month) const;
  int schedule_day() const;
  // The billing date of the current period (today's month, except one-time items).
  std::optional<QDate> current_period_due_date(std::optional<QDate> today = std::nullopt) const;
  bool is_income_settled(std::optional<QDate> today = std::nullopt) const;
  // The first renewal on or after today, for costs only.
  std::optional<QDate> next_renewal_date(std::optional<QDate> today = std::nullopt) const;
  // Two `div`s: title and date, then the coloured countdown; empty without a renewal.
  QString next_renewal_tooltip_html(const QString& lang, std::optional<QDate> today = std::nullopt) const;
  bool uses_schedule_end_date() const;  // a debt in more than one instalment
  bool is_cancelled() const;
  void mark_income_settled_now();
  // Ends the item with the billing cycle that contains today (the clock's date unless given).
  void cancel(std::optional<QDate> today = std::nullopt);
  // Field by field, the amounts as doubles.
  bool operator==(const SubscriptionItem&) const = default;
};

// A monitored server.
struct ServerRecord {
  QString id;
  QString name;
  QString provider;
  QString target;  // host name or IP address that is pinged
  double billing_amount = 0.0;
  QString billing_cycle;
  QString currency;
  QString note;
  bool monitor_enabled = true;
  QString created_at;

  // A new record with a fresh id and creation time; texts trimmed, amount >= 0, cycle lower
  // case ("yearly" when empty), currency upper case ("CNY" when empty).
  static ServerRecord create(const QString& name = QString(), const QString& provider = QString(),
                             const QString& target = QString(), double billing_amount = 0.0,
                             const QString& billing_cycle = QString(), const QString& currency = QString(),
                             const QString& note = QString(), bool monitor_enabled = true);
  QString display_name() const;  // first non-empty of name, provider, target
};

// A dated event of the year timeline.
struct ScheduleEvent {
  QString id;
  QString date;
  QString note;  // the title
  QString created_at;
  QString detail;
  QString color;  // "#rrggbb", empty for the default colour

  // A new event with a fresh id; date trimmed (today when empty, not validated), title trimmed
  // ("Untitled event" when empty), detail and colour trimmed.
  static ScheduleEvent create(const QString& date_text, const QString& note, const QString& detail = QString(),
                              const QString& color = QString());
  bool operator==(const ScheduleEvent&) const = default;
};

// Display text of a double: `dp` clamped to 1..8 fixed decimals, half-even on the exact value,
// comma thousands separators; "inf", "-inf", "nan".
QString _fmt(double value, int dp = 2);
// The amount an input field holds: trimmed, commas removed, read as a float; nothing otherwise.
std::optional<double> _parse_amt(const std::optional<QString>& text);
// `d` moved by whole months, the day cut to the target month's length. Throws std::out_of_range
// outside the years 1..9999.
QDate _add_months(const QDate& d, int months);

}  // namespace varnok
