// The dashboard page's item changes, plan loading, caches and server bookkeeping.
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QSet>

#include "core/paths.h"
#include "dashboard/dashboard_page_rules.h"
#include "dashboard/dashboard_store.h"
#include "dashboard/finance_plan_bridge.h"
#include "dashboard/server_targets.h"
#include "dashboard_ui/cost_income_card.h"
#include "dashboard_ui/dashboard_page.h"
#include "dashboard_ui/server_monitor_card.h"
#include "finance_core/db.h"
#include "finance_core/errors.h"
#include "finance_core/service.h"

namespace varnok {

namespace {

// Hands a loaded list to the card with write-back off, cleared again whatever happens.
class SuppressPlanSync {
 public:
  // The destructor writes false rather than the earlier value, so two of these must not be nested
  // on one flag: the inner one would switch write-back on again while the outer is still alive.
  explicit SuppressPlanSync(bool& flag) : flag_(flag) { flag_ = true; }
  ~SuppressPlanSync() { flag_ = false; }
  SuppressPlanSync(const SuppressPlanSync&) = delete;
  SuppressPlanSync& operator=(const SuppressPlanSync&) = delete;

 private:
  bool& flag_;
};

}  // namespace

// Returns the service already set, or on first use opens one in the app data folder.
// _finance_service is assigned after both constructors, so if either throws it stays null and the
// next call tries again.
FinanceService* DashboardPage::ensure_service() {
  if (_finance_service) return _finance_service;
  const QDir folder(app_data_dir());
  auto db = std::make_unique<FinanceDB>(folder.filePath(QStringLiteral("finance.db")));
  own_service_ = std::make_unique<FinanceService>(*db, folder.filePath(QStringLiteral("finance_backups")));
  // Moving the unique_ptr passes on ownership without moving the FinanceDB itself, so the
  // reference the service was built from stays valid.
  own_db_ = std::move(db);
  _finance_service = own_service_.get();
  watch_snapshots();
  return _finance_service;
}

void DashboardPage::watch_snapshots() {
  if (!_finance_service) return;
  // The QPointer turns null when the page is destroyed, so a late call does nothing. Passing
  // load_error_ again keeps a read error on show, since set_ledger_notice prefers it to the
  // snapshot text.
  _finance_service->set_snapshot_failure_listener([page = QPointer<DashboardPage>(this)] {
    if (page) page->set_ledger_notice(page->load_error_);
  });
}

QList<SubscriptionItem> DashboardPage::_read_plan_items() {
  QList<SubscriptionItem> items;
  for (const Plan& plan : ensure_service()->list_plans(false)) items.append(subscription_item_from_plan(plan));
  return items;
}

// One label serves two failures. A load message wins over a snapshot failure, and the label is
// hidden only when neither exists, so an empty message can still leave a notice standing.
void DashboardPage::set_ledger_notice(const QString& message) {
  const std::optional<QString> snapshot = _finance_service ? _finance_service->snapshot_failure() : std::nullopt;
  if (message.isEmpty() && !snapshot) {
    ledger_notice_->clear();
    ledger_notice_->hide();
    return;
  }
  const QString prefix = _language == u"zh" ? QStringLiteral("无法读取账本：") : QStringLiteral("Could not read the ledger: ");
  // With an empty message the early return above has already ruled out an empty snapshot, so
  // dereferencing it is valid here.
  ledger_notice_->setText(message.isEmpty() ? snapshot_failure_notice(_language, *snapshot) : prefix + message);
  ledger_notice_->show();
}

// Reading and ordering finish before the card is touched, so a throw leaves the items it already
// shows in place.
bool DashboardPage::_reload_plans_from_db() {
  QList<SubscriptionItem> items;
  try {
    items = _apply_saved_item_order(_read_plan_items(), _item_order);
  } catch (const std::exception& e) {
    // Write-back stays off until a load succeeds, so an unreadable ledger never loses a plan.
    plans_loaded_ = false;
    load_error_ = QString::fromUtf8(e.what());
    set_ledger_notice(load_error_);
    return false;
  }
  {
    SuppressPlanSync suppress(_suppress_plan_sync);
    _sub_card->set_items(items);
  }
  plans_loaded_ = true;
  load_error_.clear();
  set_ledger_notice(QString());
  return true;
}

// Merges instead of replacing: ledger plans come first in the saved order, then the card's items
// whose ids the ledger lacks. Ledger A, B and card B, C give A, B, C, with B in the ledger's
// version. A failed read throws before anything changes.
void DashboardPage::recover_plan_load() {
  QList<SubscriptionItem> items = _apply_saved_item_order(_read_plan_items(), _item_order);
  QSet<QString> ids;
  for (const SubscriptionItem& item : items) ids.insert(item.id);
  for (const SubscriptionItem& item : _sub_card->get_items())
    if (!ids.contains(item.id)) items.append(item);
  {
    SuppressPlanSync suppress(_suppress_plan_sync);
    _sub_card->set_items(items);
  }
  plans_loaded_ = true;
  load_error_.clear();
  set_ledger_notice(QString());
}

// Returns true when nothing waits or the write succeeds. On failure plans_pending_ stays set, so a
// later call tries again.
bool DashboardPage::retry_pending_plans() {
  if (!plans_pending_) return true;
  try {
    // The ledger is merged in first, so that the list given to the sync also holds plans the card
    // never got to show.
    if (!plans_loaded_) recover_plan_load();
    sync_plans_to_service(*ensure_service(), _sub_card->get_items(), &plan_cache_);
    plans_pending_ = false;
    return true;
  } catch (const std::exception& e) {
    qWarning("dashboard: the items are still not written to the ledger: %s", e.what());
    return false;
  }
}

// The ledger is written before the store, so a throw leaves the saved order, group orders and
// caches as they were. With the suppress flag set, only the ledger write is skipped and the rest
// still runs.
void DashboardPage::_on_subs_changed() {
  if (!_suppress_plan_sync) {
    try {
      if (!plans_loaded_) recover_plan_load();
      sync_plans_to_service(*ensure_service(), _sub_card->get_items(), &plan_cache_);
    } catch (...) {
      // Written at the next change or save; nothing of this change is stored.
      plans_pending_ = true;
      throw;
    }
    plans_pending_ = false;
  }
  // Read after the sync, because recover_plan_load may have merged ledger plans into the card.
  const QList<SubscriptionItem> items = _sub_card->get_items();
  _item_order.clear();
  for (const SubscriptionItem& item : items) _item_order.append(item.id);
  _data->set_item_order(_item_order);
  _group_orders = _sub_card->get_group_orders();
  _data->set_group_orders(_group_orders);
  // Primed before it is handed out, so both cards and the store receive the same contents.
  _prime_server_country_cache(items);
  _sub_card->set_server_country_cache(_server_country_cache);
  _server_card->set_country_cache(_server_country_cache);
  _sub_card->set_server_ping_cache(_server_ping_cache);
  _data->set_server_country_cache(_server_country_cache);
  save_store();
  _refresh_server_targets(items);
}

void DashboardPage::_prime_server_country_cache(const QList<SubscriptionItem>& items) {
  // The qualifier is needed: inside the class the bare name finds this member function, which
  // takes only the items.
  varnok::_prime_server_country_cache(_server_country_cache, _server_records, items);
}

void DashboardPage::_refresh_server_targets(const std::optional<QList<SubscriptionItem>>& items) {
  const QList<SubscriptionItem> list = items ? *items : _sub_card->get_items();
  _server_card->set_target_metadata(_server_record_target_metadata(_server_records, _sub_card->language()));
  _server_card->set_targets(page_monitor_targets(_server_records, list, _data->get_ping_targets()));
}

// When cache_country_result returns false, the cards are not updated and the store is not saved.
void DashboardPage::_on_server_country_resolved(const QString& target, const QString& code) {
  if (!cache_country_result(_server_country_cache, target, code)) return;
  _sub_card->set_server_country_cache(_server_country_cache);
  _server_card->set_country_cache(_server_country_cache);
  _data->set_server_country_cache(_server_country_cache);
  save_store();
}

void DashboardPage::_on_server_ping_status_changed(const QString& target, bool alive, int latency_ms,
                                                   const QString& detail) {
  const QString key = target.trimmed();
  if (key.isEmpty()) return;
  // A newer result for the same trimmed target replaces the older one. It goes to the item card
  // but not to the store.
  _server_ping_cache.insert(key, ServerPingStatus{.is_alive = alive, .latency_ms = latency_ms, .detail_text = detail});
  _sub_card->set_server_ping_cache(_server_ping_cache);
}

void DashboardPage::_remove_server_everywhere(const QString& target) {
  const QString key = target.trimmed();
  if (key.isEmpty()) return;
  const int record = _find_server_record_index(_server_records, key);
  if (record >= 0) _server_records.removeAt(record);
  QList<SubscriptionItem> items = _sub_card->get_items();
  if (_remove_server_subscription(items, key)) {
    _sub_card->set_items(items);
    // A failed ledger write must not stop the removal of the server record below. _on_subs_changed
    // has then set plans_pending_, so retry_pending_plans can write the item change later.
    try {
      _on_subs_changed();
    } catch (const std::exception& e) {
      qWarning("dashboard: the removed server item was not written to the ledger: %s", e.what());
    }
  }
  if (record >= 0) {
    _data->set_servers(_server_records);
    _refresh_server_targets();
    save_store();
  }
}

}  // namespace varnok
