#pragma once
// Finance items for tests, built from named fields: `make_item({.category = "debt", .amount = 5})`.
// A field left out keeps the default below: a monthly cost of 10 USD named "Item" from
// 2024-01-10, open-ended, on day 1, without tag, notes, tax or interest. An empty id gets a fresh
// one, as a newly created item does. Header-only: it needs the dashboard library.
#include <QString>

#include "dashboard/dashboard_records.h"

namespace varnok::test {

struct ItemFields {
  QString id{};
  QString name = QStringLiteral("Item");
  QString category = QStringLiteral("cost");
  QString billing_type = QStringLiteral("monthly");
  double amount = 10.0;
  QString currency = QStringLiteral("USD");
  QString start_date = QStringLiteral("2024-01-10");
  QString end_date{};
  int day_of_month = 1;
  QString notes{};
  QString tag{};
  double tax_rate = 0.0;
  int installment_months = 1;
  double interest_rate = 0.0;
  QString settled_at{};
};

inline SubscriptionItem make_item(const ItemFields& f) {
  SubscriptionItem item;
  item.id = f.id.isEmpty() ? new_record_id() : f.id;
  item.name = f.name;
  item.category = f.category;
  item.billing_type = f.billing_type;
  item.amount = f.amount;
  item.currency = f.currency;
  item.start_date = f.start_date;
  item.end_date = f.end_date;
  item.day_of_month = f.day_of_month;
  item.notes = f.notes;
  item.tag = f.tag;
  item.tax_rate = f.tax_rate;
  item.installment_months = f.installment_months;
  item.interest_rate = f.interest_rate;
  item.settled_at = f.settled_at;
  return item;
}

}  // namespace varnok::test
