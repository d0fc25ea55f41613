#include "dashboard/finance_plan_bridge.h"

#include <QDate>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/clock.h"
#include "core/py_value.h"
#include "finance_core/service.h"

namespace varnok {

namespace {

// The plan's decimal text as the nearest double; 0 when it is no number.
double double_of(const QString& decimal_text) { return py_float_from_text(decimal_text).value_or(0.0); }

int int_of(qint64 v) {
  return static_cast<int>(std::clamp<qint64>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// All fifteen plan fields of an item, in the ledger's update order.
PlanUpdate plan_update_of(const SubscriptionItem& item) {
  PlanUpdate u;
  u.name = item.name;
  u.category = item.category;
  u.billing_type = item.billing_type;
  u.amount = _item_amount_str(item);
  u.currency = item.currency;
  u.start_date = item.start_date;
  u.end_date = item.end_date;
  u.day_of_month = item.day_of_month;
  u.notes = item.notes;
  u.tag = item.tag;
  u.tax_rate = _item_tax_str(item);
  u.installment_months = item.installment_months;
  u.interest_rate = _item_interest_str(item);
  u.settled_at = item.settled_at;
  u.is_active = !item.is_cancelled();
  return u;
}

}  // namespace

namespace {

// Longest text: a sign, "0.", five zeros and seventeen digits.
constexpr int kDecimalChars = 40;

int copy_chars(char* out, const char* text) {
  int n = 0;
  while (text[n] != '\0') {
    out[n] = text[n];
    ++n;
  }
  return n;
}

// The decimal text of a double (see the header) into `out`; returns its length. Allocates
// nothing: the write-back compares three of these per item at every change.
int decimal_chars_of_double(double value, char* out) {
  if (std::isnan(value)) return copy_chars(out, "NaN");
  if (std::isinf(value)) return copy_chars(out, value > 0 ? "Infinity" : "-Infinity");
  char* o = out;
  if (std::signbit(value)) *o++ = '-';
  if (value == 0.0) return static_cast<int>(o - out) + copy_chars(o, "0.0");
  // Shortest round-trip digits d1..dn and the exponent a of d1.
  char sci[32];
  const auto res = std::to_chars(sci, sci + sizeof sci, std::fabs(value), std::chars_format::scientific);
  char digits[24];
  int n = 0;
  const char* p = sci;
  for (; p < res.ptr && *p != 'e'; ++p) {
    if (*p != '.') digits[n++] = *p;
  }
  ++p;  // the 'e'
  const bool negative_exponent = p < res.ptr && *p == '-';
  if (p < res.ptr && (*p == '-' || *p == '+')) ++p;
  int a = 0;
  for (; p < res.ptr; ++p) a = a * 10 + (*p - '0');
  if (negative_exponent) a = -a;
  auto put = [&o](char c) { *o++ = c; };
  auto put_digits = [&](int from, int to) {
    for (int i = from; i < to; ++i) put(digits[i]);
  };
  auto scientific = [&] {
    put(digits[0]);
    if (n > 1) {
      put('.');
      put_digits(1, n);
    }
    put('E');
    put(a < 0 ? '-' : '+');
    char exponent[8];
    const auto e = std::to_chars(exponent, exponent + sizeof exponent, a < 0 ? -a : a);
    for (const char* c = exponent; c < e.ptr; ++c) put(*c);
  };
  if (a >= 16) {
    if (a - (n - 1) <= 0) {
      put_digits(0, n);
    } else {
      scientific();
    }
  } else if (a <= -7) {
    scientific();
  } else if (a < 0) {
    put('0');
    put('.');
    for (int i = 0; i < -a - 1; ++i) put('0');
    put_digits(0, n);
  } else if (n <= a + 1) {
    put_digits(0, n);
    for (int i = 0; i < a + 1 - n; ++i) put('0');
    put('.');
    put('0');
  } else {
    put_digits(0, a + 1);
    put('.');
    put_digits(a + 1, n);
  }
  return static_cast<int>(o - out);
}

// True when `text` is the decimal text of `value`.
bool is_decimal_text_of(const QString& text, double value) {
  char buf[kDecimalChars];
  const int n = decimal_chars_of_double(value, buf);
  return text == QLatin1StringView(buf, n);
}

}  // namespace

// Decimal text of a double as the ledger stores it (see header).
QString _decimal_text_of_double(double value) {
  char buf[kDecimalChars];
  const int n = decimal_chars_of_double(value, buf);
  return QString::fromLatin1(buf, n);
}

QString _item_amount_str(const SubscriptionItem& item) { return _decimal_text_of_double(item.amount); }
QString _item_tax_str(const SubscriptionItem& item) { return _decimal_text_of_double(item.tax_rate); }
QString _item_interest_str(const SubscriptionItem& item) { return _decimal_text_of_double(item.interest_rate); }

SubscriptionItem subscription_item_from_plan(const Plan& p) {
  QString end_date = p.end_date;
  if (!p.is_active && end_date.isEmpty()) end_date = clock_today().toString(Qt::ISODate);
  return SubscriptionItem{p.id,
                          p.name,
                          p.category,
                          p.billing_type,
                          double_of(p.amount),
                          p.currency,
                          p.start_date,
                          end_date,
                          int_of(p.day_of_month),
                          p.notes,
                          p.tag,
                          double_of(p.tax_rate),
                          int_of(p.installment_months),
                          double_of(p.interest_rate),
                          p.settled_at};
}

bool _plan_matches_item(const Plan& p, const SubscriptionItem& item) {
  return p.name == item.name && p.category == item.category && p.billing_type == item.billing_type &&
         p.currency == item.currency && p.start_date == item.start_date && p.end_date == item.end_date &&
         p.day_of_month == item.day_of_month && p.notes == item.notes && p.tag == item.tag &&
         p.installment_months == item.installment_months && p.settled_at == item.settled_at &&
         p.is_active == !item.is_cancelled() && is_decimal_text_of(p.amount, item.amount) &&
         is_decimal_text_of(p.tax_rate, item.tax_rate) && is_decimal_text_of(p.interest_rate, item.interest_rate);
}

namespace {

void create_plan_of(FinanceService& svc, const SubscriptionItem& item) {
  PlanOptions options;
  options.end_date = item.end_date;
  options.day_of_month = item.day_of_month;
  options.notes = item.notes;
  options.tag = item.tag;
  options.tax_rate = _item_tax_str(item);
  options.installment_months = item.installment_months;
  options.interest_rate = _item_interest_str(item);
  options.settled_at = item.settled_at;
  options.plan_id = item.id;
  svc.create_plan(item.name, item.category, item.billing_type, _item_amount_str(item), item.currency,
                  item.start_date, options);
}

// The writes of a sync against `by_id`, the plans the ledger holds; `plans` in the ledger's
// order when some may need deleting. `written` hears of every plan written.
template <typename Written>
void write_differences(FinanceService& svc, const QList<SubscriptionItem>& items, const QList<Plan>& plans,
                       const QHash<QString, Plan>& by_id, Written&& written) {
  if (!plans.isEmpty()) {
    QSet<QString> item_ids;
    for (const SubscriptionItem& item : items) item_ids.insert(item.id);
    for (const Plan& p : plans) {
      if (item_ids.contains(p.id)) continue;
      svc.delete_plan(p.id);
      written(p.id);
    }
  }
  for (const SubscriptionItem& item : items) {
    const auto it = by_id.constFind(item.id);
    if (it != by_id.constEnd()) {
      // Every write costs a commit and a snapshot: unchanged items write nothing.
      if (_plan_matches_item(*it, item)) continue;
      svc.update_plan(item.id, plan_update_of(item));
    } else {
      create_plan_of(svc, item);
    }
    written(item.id);
  }
}

// True when `cache` holds a plan that no item keeps, which only a read in the ledger's order
// may delete.
bool cache_needs_deletes(const PlanSyncCache& cache, const QList<SubscriptionItem>& items) {
  if (cache.plans.size() > items.size()) return true;
  qsizetype kept = 0;
  for (const SubscriptionItem& item : items) kept += cache.plans.contains(item.id) ? 1 : 0;
  return kept != cache.plans.size();
}

}  // namespace

void sync_plans_to_service(FinanceService& svc, const QList<SubscriptionItem>& items, PlanSyncCache* cache) {
  if (!cache) {
    const QList<Plan> plans = svc.list_plans(false);
    QHash<QString, Plan> by_id;
    for (const Plan& p : plans) by_id.insert(p.id, p);
    write_differences(svc, items, plans, by_id, [](const QString&) {});
    return;
  }
  FinanceDB& db = svc.db();
  try {
    // Taken before reading: whatever another connection commits from here on changes it.
    const LedgerChangeStamp start = db.change_stamp();
    QList<Plan> plans;
    if (cache->stamp != start || cache_needs_deletes(*cache, items)) {
      cache->stamp.reset();
      cache->plans.clear();
      plans = svc.list_plans(false);
      for (const Plan& p : plans) cache->plans.insert(p.id, p);
    }
    // The ledger's own row after each write, as the next read would return it. A row that
    // cannot be read back only costs the cache: the write itself succeeded.
    bool trusted = true;
    write_differences(svc, items, plans, cache->plans, [&](const QString& id) {
      try {
        if (const std::optional<Plan> stored = svc.get_plan(id)) {
          cache->plans.insert(id, *stored);
        } else {
          cache->plans.remove(id);
        }
      } catch (const std::exception&) {
        trusted = false;
      }
    });
    std::optional<LedgerChangeStamp> end;
    try {
      end = db.change_stamp();
    } catch (const std::exception&) {
      trusted = false;
    }
    if (trusted && end->data_version == start.data_version && end->schema_version == start.schema_version) {
      cache->stamp = end;
    } else {
      cache->stamp.reset();
      cache->plans.clear();
    }
  } catch (...) {
    cache->stamp.reset();
    cache->plans.clear();
    throw;
  }
}

QString ensure_default_account(FinanceService& svc) {
  const QList<Account> accounts = svc.list_accounts(true);
  if (!accounts.isEmpty()) return accounts.first().id;
  return svc.create_account(QStringLiteral("默认 CNY"), QStringLiteral("cash"), QStringLiteral("CNY"), "0").first.id;
}

}  // namespace varnok
