#pragma once
// Where the cost, income and debt card puts its items and what its row menu offers, without
// widgets: tag groups and Cancelled sections, the group order, the reorder of a group's items,
// the section defaults, the caches it accepts and the texts of its questions.
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/ordered_map.h"
#include "dashboard/dashboard_records.h"

namespace varnok {

// "cost", "income", "debt": the card's columns.
const QStringList& finance_columns();

// The last ping of a server target as the card's rows show it.
struct ServerPingStatus {
  bool is_alive = false;
  int latency_ms = -1;
  QString detail_text;
  bool operator==(const ServerPingStatus&) const = default;
};

// Keys trimmed and not blank, codes normalised to two lower-case letters; others dropped.
OrderedMap<QString> sanitize_country_cache(const OrderedMap<QString>& cache);
// Entries with a blank target dropped; keys trimmed.
OrderedMap<ServerPingStatus> sanitize_ping_cache(const OrderedMap<ServerPingStatus>& cache);

// The tag group of a running item within its column: its normalised tag; an item of an unknown
// category goes to its income tag, or to income's last tag.
QString finance_group_tag(const SubscriptionItem& item);

// A stored section state, else the default: collapsed exactly for keys beginning with "cost:".
bool section_expanded(const OrderedMap<bool>& states, const QString& key);

// The column's stored order without foreign tags, then its other tags in table order.
QStringList finance_group_order(const QString& column, const OrderedMap<QStringList>& stored);

// Indices into the item list, in card order.
struct FinancePlacement {
  // Column to tag to the running items of that group; income groups list settled items first.
  QMap<QString, QMap<QString, QList<int>>> groups;
  // Column to its cancelled items.
  QMap<QString, QList<int>> cancelled;
};
FinancePlacement place_finance_items(const QList<SubscriptionItem>& items, std::optional<QDate> today = std::nullopt);

// The items after the user dropped the group (column, tag) into `new_ids`; nothing when the
// group has fewer than 2 items or its order stays the same.
std::optional<QList<SubscriptionItem>> reorder_group_items(const QList<SubscriptionItem>& items,
                                                           const QString& column, const QString& tag,
                                                           const QStringList& new_ids);

// Index of the first item with the id, or -1.
int find_item_index(const QList<SubscriptionItem>& items, const QString& id);

// Which entries the row menu shows besides "Edit" and "Delete Record".
struct RowMenuEntries {
  bool copy_ip = false;
  bool mark_settled = false;
  bool resume = false;  // else "Cancel at period end"
  bool operator==(const RowMenuEntries&) const = default;
};
RowMenuEntries row_menu_entries(const SubscriptionItem* item, bool cancelled,
                                std::optional<QDate> today = std::nullopt);

// Category preset of the item dialog for a column's "+": 0 cost, 1 income, 2 debt, else 0.
int dialog_category_index(const QString& column);

// Texts of the card ("zh" Chinese, others English).
QString cancelled_section_title(const QString& lang, int count);
QString delete_question_title(const QString& lang);
QString delete_question_text(const QString& lang, const QString& name);

}  // namespace varnok
