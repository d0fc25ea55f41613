#include "dashboard/finance_plan_bridge.h"

#include <QDate>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "core/py_value.h"
#include "finance_core/service.h"

namespace varnok {

namespace {

// The plan's decimal text as the nearest double; 0 when it is no number.
double double_of(const QString& decimal_text) { return py_float_from_text(decimal_text).value_or(0.0); }

int int_of(qint64 v) {
  return static_cast<int>(std::clamp<qint64>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

std::string text(const QString& s) { return s.toStdString(); }

// All fifteen plan fields of an item, in the ledger's update order.
ordered_json plan_updates(const SubscriptionItem& item) {
  ordered_json u = ordered_json::object();
  u["name"] = text(item.name);
  u["category"] = text(item.category);
  u["billing_type"] = text(item.billing_type);
  u["amount"] = text(_item_amount_str(item));
  u["currency"] = text(item.currency);
  u["start_date"] = text(item.start_date);
  u["end_date"] = text(item.end_date);
  u["day_of_month"] = item.day_of_month;
  u["notes"] = text(item.notes);
  u["tag"] = text(item.tag);
  u["tax_rate"] = text(_item_tax_str(item));
  u["installment_months"] = item.installment_months;
  u["interest_rate"] = text(_item_interest_str(item));
  u["settled_at"] = text(item.settled_at);
  u["is_active"] = !item.is_cancelled();
  return u;
}

}  // namespace

// Decimal text of a double as the ledger stores it (see header).
QString _decimal_text_of_double(double value) {
  if (std::isnan(value)) return QStringLiteral("NaN");
  if (std::isinf(value)) return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
  const QString sign = std::signbit(value) ? QStringLiteral("-") : QString();
  if (value == 0.0) return sign + QStringLiteral("0.0");
  // Shortest round-trip digits d1..dn and the exponent a of d1.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  const std::string sci(buf, res.ptr);
  const std::size_t epos = sci.find('e');
  std::string digits;
  for (std::size_t i = 0; i < epos; ++i) {
    if (sci[i] != '.') digits += sci[i];
  }
  const int a = std::stoi(sci.substr(epos + 1));
  const int n = static_cast<int>(digits.size());
  std::string out;
  auto scientific = [&] {
    out = digits.substr(0, 1);
    if (n > 1) out += "." + digits.substr(1);
    out += a < 0 ? "E-" : "E+";
    out += std::to_string(a < 0 ? -a : a);
  };
  if (a >= 16) {
    if (a - (n - 1) <= 0) {
      out = digits;
    } else {
      scientific();
    }
  } else if (a <= -7) {
    scientific();
  } else if (a < 0) {
    out = "0." + std::string(static_cast<std::size_t>(-a - 1), '0') + digits;
  } else if (n <= a + 1) {
    out = digits + std::string(static_cast<std::size_t>(a + 1 - n), '0') + ".0";
  } else {
    out = digits.substr(0, static_cast<std::size_t>(a + 1)) + "." + digits.substr(static_cast<std::size_t>(a + 1));
  }
  return sign + QString::fromStdString(out);
}

QString _item_amount_str(const SubscriptionItem& item) { return _decimal_text_of_double(item.amount); }
QString _item_tax_str(const SubscriptionItem& item) { return _decimal_text_of_double(item.tax_rate); }
QString _item_interest_str(const SubscriptionItem& item) { return _decimal_text_of_double(item.interest_rate); }

SubscriptionItem subscription_item_from_plan(const Plan& p) {
  QString end_date = p.end_date;
  if (!p.is_active && end_date.isEmpty()) end_date = QDate::currentDate().toString(Qt::ISODate);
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
         p.amount == _item_amount_str(item) && p.tax_rate == _item_tax_str(item) &&
         p.interest_rate == _item_interest_str(item) && p.is_active == !item.is_cancelled();
}

void sync_plans_to_service(FinanceService& svc, const QList<SubscriptionItem>& items) {
  const QList<Plan> plans = svc.list_plans(false);
  QHash<QString, Plan> by_id;
  for (const Plan& p : plans) by_id.insert(p.id, p);
  QSet<QString> item_ids;
  for (const SubscriptionItem& item : items) item_ids.insert(item.id);

  for (const Plan& p : plans) {
    if (!item_ids.contains(p.id)) svc.delete_plan(p.id);
  }
  for (const SubscriptionItem& item : items) {
    const auto it = by_id.constFind(item.id);
    if (it != by_id.constEnd()) {
      // Every write costs a commit and a snapshot: unchanged items write nothing.
      if (!_plan_matches_item(*it, item)) svc.update_plan(item.id, plan_updates(item));
      continue;
    }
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
}

QString ensure_default_account(FinanceService& svc) {
  const QList<Account> accounts = svc.list_accounts(true);
  if (!accounts.isEmpty()) return accounts.first().id;
  return svc.create_account(QStringLiteral("默认 CNY"), QStringLiteral("cash"), QStringLiteral("CNY"), "0").first.id;
}

}  // namespace varnok
