#pragma once
// The finance-item rules of the assistant's apply step, without widgets: the item an add tool
// builds, an update merged into an item, the duplicate test, the item a tool names, and the
// server cost item that stands for a server record.
#include <QList>
#include <QString>

#include "assistant/ai_tools.h"
#include "dashboard/dashboard_records.h"

namespace varnok {

// The name an add without a usable name stands for; such an add is no financial item.
bool is_placeholder_item_name(const QString& trimmed_name);

// A new item (fresh id) from an add tool's fields: category, tag and billing type fall back to
// known keys, the start date to today, the day to the start date's (1..31), the currency to
// "CNY"; tax clamped to 0..100, instalments at least 1, interest at least 0.
SubscriptionItem _build_ai_subscription(const AddSubscriptionTool& fields);

// `current` with the update's given fields laid over it; the id stays. Empty texts and absent
// numbers keep the item's value; unknown keys fall back to the item's category and billing type
// and to the resulting category's last tag.
SubscriptionItem _merge_ai_subscription(const SubscriptionItem& current, const UpdateSubscriptionTool& fields);

// A running item with the candidate's name (any case), category, billing type, currency, amount
// to 6 places, start date and tag.
bool _has_equivalent_ai_subscription(const QList<SubscriptionItem>& items, const SubscriptionItem& candidate);

// The item a tool names: by exact id, else by exact trimmed name (a running item first); -1 for
// none. An update without a match name is matched by its new name.
int _find_ai_target_index(const QList<SubscriptionItem>& items, const UpdateSubscriptionTool& tool);
int _find_ai_target_index(const QList<SubscriptionItem>& items, const MatchOnlyTool& tool);

// The notes of a server's cost item: its name (or provider) where it says more than the target,
// then its own note, joined by " · ".
QString _server_subscription_notes(const ServerRecord& server);

// Adds or refreshes the server cost item of the record's target from the record (cycle, amount,
// currency, notes; running again, tag "服务器", no tax, interest or settled time); true when the
// list changed. A blank target changes nothing.
bool _upsert_server_subscription(QList<SubscriptionItem>& items, const ServerRecord& server);

}  // namespace varnok
