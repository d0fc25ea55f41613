#pragma once
// The dashboard page's rules without widgets: the order the loaded plans are shown in, the
// order of the page's two large cards, the merge of visibility flags, the country cache primed
// and fed from lookups, the monitor's target list and the matching of servers to records and
// cost items. Plain functions; none touches the network, the ledger or a file.
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "core/ordered_map.h"
#include "dashboard/dashboard_records.h"
#include "dashboard/server_targets.h"

namespace varnok {

// The loaded items in the saved order: with blank ids dropped from `saved_order`, an empty
// order or at most one item keeps `items` as they are; otherwise the items the order names, in
// its order, then the rest in their given order.
QList<SubscriptionItem> _apply_saved_item_order(const QList<SubscriptionItem>& items, const QStringList& saved_order);

// The page's two card ids in display order: each known id of `stored` at its first place, then
// the unnamed ones, the grid before the finance frame. Other ids are ignored.
QStringList resolve_widget_order(const QStringList& stored);

// `base` (the store's seven flags) with every known key of `overrides` laid over it; other keys
// are ignored.
QMap<QString, bool> merge_dashboard_visibility(const QMap<QString, bool>& base, const QMap<QString, bool>& overrides);

// The ledger notice while writes go on without snapshots: Chinese or English, with the reason.
QString snapshot_failure_notice(const QString& lang, const QString& reason);

// The trimmed, non-empty ids of a top card order report.
QStringList clean_top_metrics_order(const QStringList& ids);

// Fills `cache` with the codes that can be told without the network: for each record, then each
// server cost item, the trimmed target (record target or item name) gets the code inferred
// from it and its note, unless it is blank, already cached with a code, or nothing is inferred.
// True when the cache changed.
bool _prime_server_country_cache(OrderedMap<QString>& cache, const QList<ServerRecord>& servers,
                                 const QList<SubscriptionItem>& items);

// Caches a lookup's result: the target trimmed, the code normalised. False, and nothing
// changed, for a blank target, a code that is no country code or a result already cached.
bool cache_country_result(OrderedMap<QString>& cache, const QString& target, const QString& code);

// The monitor's list: the record targets then the item targets (automatic, each once), then the
// manual targets not among them.
QList<MonitorTarget> page_monitor_targets(const QList<ServerRecord>& servers, const QList<SubscriptionItem>& items,
                                          const QStringList& manual);

// The first record whose trimmed, case-folded target equals `target`; failing that, and only when
// name and provider are both given, the first whose display name and provider equal them the
// same way; else -1.
int _find_server_record_index(const QList<ServerRecord>& servers, const QString& target,
                              const QString& name = QString(), const QString& provider = QString());
// The first server cost item whose trimmed, case-folded name equals `target`; -1 for a blank
// target or none.
int _find_server_subscription_index(const QList<SubscriptionItem>& items, const QString& target);
// Removes the server cost item `_find_server_subscription_index` finds; true when one was removed.
bool _remove_server_subscription(QList<SubscriptionItem>& items, const QString& target);

}  // namespace varnok
