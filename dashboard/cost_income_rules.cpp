/*
 * Decides where each record of the finance card belongs and how groups are ordered, working on
 * plain lists and maps. place_finance_items and reorder_group_items apply the same column,
 * cancelled and tag tests, so a drop rearranges the records that were shown as that group. Both
 * work with indices into the caller's list, which hold only as long as that list keeps its order.
 */
#include "dashboard/cost_income_rules.h"

#include "common/bilingual.h"
#include "core/text_util.h"
#include "dashboard/cost_income_totals.h"
#include "dashboard/dashboard_vocabulary.h"
#include "dashboard/server_targets.h"

namespace varnok {

const QStringList& finance_columns() {
  static const QStringList v{QStringLiteral("cost"), QStringLiteral("income"), QStringLiteral("debt")};
  return v;
}

OrderedMap<QString> sanitize_country_cache(const OrderedMap<QString>& cache) {
  OrderedMap<QString> out;
  for (const auto& [key, value] : cache) {
    const QString target = py_strip(key);
    const QString code = _normalize_country_code(value);
    if (target.isEmpty() || code.isEmpty()) continue;
    out.insert(target, code);
  }
  return out;
}

OrderedMap<ServerPingStatus> sanitize_ping_cache(const OrderedMap<ServerPingStatus>& cache) {
  OrderedMap<ServerPingStatus> out;
  for (const auto& [key, value] : cache) {
    const QString target = py_strip(key);
    if (!target.isEmpty()) out.insert(target, value);
  }
  return out;
}

QString finance_group_tag(const SubscriptionItem& item) {
  if (item.category == u"cost" || item.category == u"debt" || item.category == u"income")
    return _normalize_subscription_tag(item);
  // In this branch the stored tag is compared as it stands, without normalisation. The income
  // table must not be empty, since last() is the fallback.
  const QStringList& income = TAG_KEYS_INCOME();
  return income.contains(item.tag) ? item.tag : income.last();
}

bool section_expanded(const OrderedMap<bool>& states, const QString& key) {
  // Presence is tested before the value, so a stored false stays distinct from a missing entry: a
  // "cost:" section the user opened stays open.
  if (states.contains(key)) return states.value(key);
  return !key.startsWith(QStringLiteral("cost:"));
}

QStringList finance_group_order(const QString& column, const OrderedMap<QStringList>& stored) {
  const QStringList& table = _tag_keys_for_category(column);
  QStringList out;
  // With the table a, b, c and the stored order c, x, c, this loop yields c: x is foreign and the
  // second c a duplicate. The next loop adds a and b, so a tag new to the table still gets a
  // place.
  for (const QString& tag : stored.value(column)) {
    if (table.contains(tag) && !out.contains(tag)) out << tag;
  }
  for (const QString& tag : table) {
    if (!out.contains(tag)) out << tag;
  }
  return out;
}

FinancePlacement place_finance_items(const QList<SubscriptionItem>& items, std::optional<QDate> today) {
  FinancePlacement out;
  // Holds unsettled income back until the main loop ends. Items 0 (unsettled), 1 (settled) and 2
  // (unsettled) of one tag end up as 1, 0, 2, with list order kept inside each part.
  QMap<QString, QMap<QString, QList<int>>> pending;
  for (int i = 0; i < items.size(); ++i) {
    const SubscriptionItem& item = items.at(i);
    const QString column = finance_column_of(item);
    // Cancelled items leave before a tag is worked out, so their lists are split by column only.
    if (item.is_cancelled()) {
      out.cancelled[column] << i;
      continue;
    }
    const QString tag = finance_group_tag(item);
    if (column == u"income" && !item.is_income_settled(today)) {
      pending[column][tag] << i;
    } else {
      out.groups[column][tag] << i;
    }
  }
  for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
    // The subscript creates a group that has only unsettled items, and the whole held-back list is
    // appended at once.
    for (auto tag = it.value().cbegin(); tag != it.value().cend(); ++tag) out.groups[it.key()][tag.key()] << tag.value();
  }
  return out;
}

std::optional<QList<SubscriptionItem>> reorder_group_items(const QList<SubscriptionItem>& items,
                                                           const QString& column, const QString& tag,
                                                           const QStringList& new_ids) {
  // The slots the group occupies in the full list, ascending; other records may lie between them.
  QList<int> positions;
  for (int i = 0; i < items.size(); ++i) {
    const SubscriptionItem& item = items.at(i);
    if (finance_column_of(item) == column && !item.is_cancelled() && finance_group_tag(item) == tag) positions << i;
  }
  if (positions.size() < 2) return std::nullopt;
  QList<int> ordered;
  for (const QString& id : new_ids) {
    for (int pos : positions) {
      // Skipping slots already taken lets records with equal ids use successive slots, and makes a
      // repeated or unknown id in new_ids do nothing.
      if (items.at(pos).id == id && !ordered.contains(pos)) {
        ordered << pos;
        break;
      }
    }
  }
  // Records that new_ids does not mention follow in their old order. This makes ordered a
  // permutation of positions, so the write-back neither loses nor doubles a record.
  for (int pos : positions) {
    if (!ordered.contains(pos)) ordered << pos;
  }
  if (ordered == positions) return std::nullopt;
  QList<SubscriptionItem> out = items;
  // Reads from the untouched input while writing to the copy, so a slot already overwritten cannot
  // spoil a later one. With positions 1, 4, 6 and ordered 6, 1, 4, slot 1 gets item 6, slot 4 item
  // 1 and slot 6 item 4.
  for (int k = 0; k < positions.size(); ++k) out[positions.at(k)] = items.at(ordered.at(k));
  return out;
}

int find_item_index(const QList<SubscriptionItem>& items, const QString& id) {
  for (int i = 0; i < items.size(); ++i) {
    if (items.at(i).id == id) return i;
  }
  return -1;
}

RowMenuEntries row_menu_entries(const SubscriptionItem* item, bool cancelled, std::optional<QDate> today) {
  RowMenuEntries out;
  // Taken from the caller's flag, so it is set even when there is no item.
  out.resume = cancelled;
  if (!item) return out;
  out.copy_ip = _is_server_subscription(*item);
  out.mark_settled = item->category == u"income" && !item->is_cancelled() && !item->is_income_settled(today);
  return out;
}

int dialog_category_index(const QString& column) {
  if (column == u"income") return 1;
  if (column == u"debt") return 2;
  return 0;
}

QString cancelled_section_title(const QString& lang, int count) {
  return (is_chinese(lang) ? QStringLiteral("已取消") : QStringLiteral("Cancelled")) +
         QStringLiteral(" (%1)").arg(count);
}

QString delete_question_title(const QString& lang) {
  return is_chinese(lang) ? QStringLiteral("确认删除") : QStringLiteral("Confirm delete");
}

QString delete_question_text(const QString& lang, const QString& name) {
  if (is_chinese(lang)) return QStringLiteral("确定删除记录「") + name + QStringLiteral("」吗？");
  return QStringLiteral("Delete record \"") + name + QStringLiteral("\"?");
}

}  // namespace varnok
