/*
 * Holds the decisions behind the dashboard page as functions over plain lists and maps. The
 * ordering and merging functions return new values, while the two cache functions and
 * _remove_server_subscription change their argument and tell by their bool whether they did. Cache
 * keys are trimmed but keep their case, whereas matching against records and cost items also folds
 * case, so "Host" and "host" are one server there but two cache entries.
 */
#include "dashboard/dashboard_page_rules.h"

#include <QSet>

#include "common/bilingual.h"
#include "common/constants.h"
#include "dashboard/dashboard_vocabulary.h"

namespace varnok {

namespace {

QString folded(const QString& text) { return text.trimmed().toCaseFolded(); }

}  // namespace

QList<SubscriptionItem> _apply_saved_item_order(const QList<SubscriptionItem>& items, const QStringList& saved_order) {
  QStringList order;
  for (const QString& id : saved_order)
    if (!id.trimmed().isEmpty()) order.append(id);
  if (order.isEmpty() || items.size() <= 1) return items;
  QList<SubscriptionItem> out;
  out.reserve(items.size());
  // Marks positions, not ids, so items that share an id are each placed once and none is lost.
  // Items a, b, c with the order c, x, a come out as c, a, b: the unknown x matches nothing and b
  // is added at the end.
  QList<bool> taken(items.size(), false);
  for (const QString& id : order) {
    for (qsizetype i = 0; i < items.size(); ++i) {
      if (!taken[i] && items[i].id == id) {
        taken[i] = true;
        out.append(items[i]);
        break;
      }
    }
  }
  for (qsizetype i = 0; i < items.size(); ++i)
    if (!taken[i]) out.append(items[i]);
  return out;
}

QStringList resolve_widget_order(const QStringList& stored) {
  QStringList out;
  for (const QString& id : stored)
    if ((id == TOP_METRICS_WIDGET_ID || id == SUBSCRIPTION_WIDGET_ID) && !out.contains(id)) out.append(id);
  // Adds whatever the stored list left out, so the result holds both ids exactly once, even for an
  // empty or damaged list.
  for (const QString& id : {TOP_METRICS_WIDGET_ID, SUBSCRIPTION_WIDGET_ID})
    if (!out.contains(id)) out.append(id);
  return out;
}

QMap<QString, bool> merge_dashboard_visibility(const QMap<QString, bool>& base, const QMap<QString, bool>& overrides) {
  QMap<QString, bool> out = base;
  // Walking the known keys instead of the overrides is what keeps foreign keys from entering the
  // result.
  for (const QString& key : DASHBOARD_VISIBILITY_KEYS())
    if (overrides.contains(key)) out[key] = overrides.value(key);
  return out;
}

QString snapshot_failure_notice(const QString& lang, const QString& reason) {
  return is_chinese(lang)
             ? QStringLiteral("账本快照失败，之后的更改已保存但没有备份：") + reason
             : QStringLiteral("The ledger's snapshot failed; changes are saved, but without a backup: ") + reason;
}

// Repeated ids are kept, unlike in resolve_widget_order.
QStringList clean_top_metrics_order(const QStringList& ids) {
  QStringList out;
  for (const QString& id : ids)
    if (!id.trimmed().isEmpty()) out.append(id.trimmed());
  return out;
}

bool _prime_server_country_cache(OrderedMap<QString>& cache, const QList<ServerRecord>& servers,
                                 const QList<SubscriptionItem>& items) {
  bool changed = false;
  const auto prime = [&](const QString& raw_target, const QString& note) {
    const QString target = raw_target.trimmed();
    // An entry with an empty code counts as not cached, so it is tried again.
    if (target.isEmpty() || !cache.value(target).isEmpty()) return;
    const QString code = _infer_target_country_code(target, note);
    if (code.isEmpty()) return;
    cache.insert(target, code);
    changed = true;
  };
  // Records go before cost items: when both have the same target, a code inferred with the
  // record's note stands and the item is skipped.
  for (const ServerRecord& s : servers) prime(s.target, s.note);
  for (const SubscriptionItem& item : items)
    if (_is_server_subscription(item)) prime(item.name, item.notes);
  return changed;
}

bool cache_country_result(OrderedMap<QString>& cache, const QString& target, const QString& code) {
  const QString key = target.trimmed();
  const QString normal = _normalize_country_code(code);
  // A different code for a known target replaces the old one here, while priming leaves a cached
  // code alone. The result is true just when the cache changed.
  if (key.isEmpty() || normal.isEmpty() || (cache.contains(key) && cache.value(key) == normal)) return false;
  cache.insert(key, normal);
  return true;
}

QList<MonitorTarget> page_monitor_targets(const QList<ServerRecord>& servers, const QList<SubscriptionItem>& items,
                                          const QStringList& manual) {
  QStringList automatic;
  for (const QString& t : _server_record_targets(servers) + _subscription_server_targets(items))
    if (!automatic.contains(t)) automatic.append(t);
  return _merge_monitor_targets(automatic, manual);
}

int _find_server_record_index(const QList<ServerRecord>& servers, const QString& target, const QString& name,
                              const QString& provider) {
  const QString want = folded(target);
  for (qsizetype i = 0; i < servers.size(); ++i)
    if (folded(servers[i].target) == want) return static_cast<int>(i);
  const QString want_name = folded(name);
  const QString want_provider = folded(provider);
  // Without both values the fallback would match too loosely. display_name falls back to provider
  // and then target, so a nameless record can still be found through those.
  if (want_name.isEmpty() || want_provider.isEmpty()) return -1;
  for (qsizetype i = 0; i < servers.size(); ++i)
    if (folded(servers[i].display_name()) == want_name && folded(servers[i].provider) == want_provider)
      return static_cast<int>(i);
  return -1;
}

int _find_server_subscription_index(const QList<SubscriptionItem>& items, const QString& target) {
  const QString want = folded(target);
  // Without this check a blank target would match a server item whose name is blank.
  if (want.isEmpty()) return -1;
  for (qsizetype i = 0; i < items.size(); ++i)
    if (_is_server_subscription(items[i]) && folded(items[i].name) == want) return static_cast<int>(i);
  return -1;
}

bool _remove_server_subscription(QList<SubscriptionItem>& items, const QString& target) {
  const int index = _find_server_subscription_index(items, target);
  if (index < 0) return false;
  // One item goes per call; a second one with the same name stays in the list.
  items.removeAt(index);
  return true;
}

}  // namespace varnok
