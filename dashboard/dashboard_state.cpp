/*
 * Keeps the dashboard's values in memory, reads them at construction from the JSON store and the
 * ledger, and pushes changes back to both. A typical setter updates its member, hands the value to
 * store_, calls save() and then announce(), in that order so that a save refused at once travels
 * in the same notice. Item changes take a longer path: set_items() diffs the lists, write_back()
 * syncs them to the ledger, and once that succeeds store_item_keys() passes on orders and country
 * codes. plans_loaded_, plans_pending_ and store_unsaved_ carry failures from one call to the
 * next.
 */
#include "dashboard/dashboard_state.h"

#include <QDir>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <algorithm>

#include "common/constants.h"
#include "core/paths.h"
#include "core/state_file_writer.h"
#include "dashboard/dashboard_page_rules.h"
#include "dashboard/dashboard_store.h"
#include "dashboard/schedule_event_rules.h"
#include "dashboard/timeline_geometry.h"
#include "finance_core/db.h"
#include "finance_core/service.h"

namespace varnok {

namespace {

QStringList ids_of(const QList<SubscriptionItem>& items) {
  QStringList ids;
  ids.reserve(items.size());
  for (const SubscriptionItem& item : items) ids.append(item.id);
  return ids;
}

}  // namespace

// Walks the new list against an id index of the old one, then the old list against the ids that
// were kept. From [a, b, c] to [c, a, d] with a edited it gives added [d], changed [a] and removed
// [b]; the kept ids read [a, c] before and [c, a] after, so reordered is true.
ItemChanges diff_items(const QList<SubscriptionItem>& before, const QList<SubscriptionItem>& after) {
  ItemChanges out;
  QHash<QString, qsizetype> old_at;
  old_at.reserve(before.size());
  for (qsizetype i = 0; i < before.size(); ++i) old_at.insert(before[i].id, i);
  QSet<QString> kept;
  QStringList kept_new_order;
  for (const SubscriptionItem& item : after) {
    const auto it = old_at.constFind(item.id);
    if (it == old_at.cend()) {
      out.added.append(item.id);
      continue;
    }
    kept.insert(item.id);
    kept_new_order.append(item.id);
    // The comparison covers all fields and is exact for the doubles, so a NaN amount makes an item
    // count as changed each time.
    if (before[*it] != item) out.changed.append(item.id);
  }
  QStringList kept_old_order;
  for (const SubscriptionItem& item : before) {
    if (kept.contains(item.id))
      kept_old_order.append(item.id);
    else
      out.removed.append(item.id);
  }
  // Both lists hold kept ids alone, so adding or removing an item is not a reorder by itself: [a,
  // b, c] to [a, c] compares [a, c] with [a, c].
  out.reordered = kept_old_order != kept_new_order;
  return out;
}

DashboardState::DashboardState(FinanceService* service, QObject* parent)
    : DashboardState(service, std::make_unique<DashboardDataManager>(), parent) {}

// The stored values must be in place before reload_plans(), which sorts the plans by item_order_.
// An unreadable ledger does not make construction fail: the item list stays empty and load_error_
// says why. The notice sent from here reaches nobody, as no listener can be connected yet.
DashboardState::DashboardState(FinanceService* service, std::unique_ptr<DashboardDataManager> store, QObject* parent)
    : QObject(parent), store_(std::move(store)), service_(service) {
  servers_ = store_->get_servers();
  country_cache_ = store_->get_server_country_cache();
  section_states_ = store_->get_section_states();
  group_orders_ = store_->get_group_orders();
  item_order_ = store_->get_item_order();
  top_order_ = store_->get_top_metrics_card_order();
  visibility_ = store_->get_dashboard_visibility();
  settlement_ = store_->get_settlement_currency();
  events_ = store_->get_schedule_events();
  sort_schedule_events(events_);  // as the timeline holds them
  zoom_ = store_->get_timeline_zoom();
  shown_codes_ = store_->get_mini_rate_currencies();
  shown_amounts_ = store_->get_mini_rate_amounts();
  // Does nothing while service_ is null; finance_service() calls it again once it has opened a
  // service.
  watch_snapshots();
  reload_plans();
  // Codes that can be told without the network, kept in memory until the next store.
  _prime_server_country_cache(country_cache_, servers_, items_);
}

// own_service_ is declared after own_db_ and so is destroyed before it, while the database it was
// built on still exists. Keep that order of the members.
DashboardState::~DashboardState() {
  // Its saves are on disk before it goes (a later state reads them).
  StateFileWriter::instance().wait();
}

// ---------------------------------------------------------------------------------------------
// Reading

FinanceService& DashboardState::finance_service() {
  if (service_) return *service_;
  const QDir folder(app_data_dir());
  // The database stays in a local until the service has been built on it. If either constructor
  // throws, service_ is still null and the next call tries again. Moving the pointer later does
  // not move the database object itself.
  auto db = std::make_unique<FinanceDB>(folder.filePath(QStringLiteral("finance.db")));
  own_service_ = std::make_unique<FinanceService>(*db, folder.filePath(QStringLiteral("finance_backups")));
  own_db_ = std::move(db);
  service_ = own_service_.get();
  watch_snapshots();
  return *service_;
}

void DashboardState::watch_snapshots() {
  if (!service_) return;
  // A service that was passed in can outlive this state, so the listener holds a guarded pointer
  // and does nothing once the state is gone.
  service_->set_snapshot_failure_listener([self = QPointer<DashboardState>(this)] {
    if (self) self->announce(DashboardChange(DashboardAspect::Ledger));
  });
}

std::optional<QString> DashboardState::snapshot_failure() const {
  return service_ ? service_->snapshot_failure() : std::nullopt;
}

QStringList DashboardState::manual_targets() const { return store_->get_ping_targets(); }

QList<MonitorTarget> DashboardState::monitor_targets() const {
  return page_monitor_targets(servers_, items_, store_->get_ping_targets());
}

OrderedMap<ServerTargetMetadata> DashboardState::target_metadata(const QString& lang) const {
  return _server_record_target_metadata(servers_, lang);
}

QStringList DashboardState::widget_order() const { return store_->get_widget_order(); }

QStringList DashboardState::mini_rate_currencies() const { return store_->get_mini_rate_currencies(); }

OrderedMap<QString> DashboardState::stored_mini_rate_amounts() const { return store_->get_mini_rate_amounts(); }

MiniRateValues DashboardState::mini_rate_values() const {
  // The reader wins because the user may have typed amounts that were not reported yet. Without it
  // the last shown amounts are returned with active index 0, and save_state() stores that index as
  // well.
  if (mini_reader_) return mini_reader_();
  return {.amounts = shown_amounts_, .active_index = 0};
}

ordered_json DashboardState::ai_chat_settings() const { return store_->get_ai_chat_settings(); }

// The first call may open the ledger, so an error from opening it surfaces here just like one from
// reading the plans.
QList<SubscriptionItem> DashboardState::read_plan_items() {
  QList<SubscriptionItem> items;
  for (const Plan& plan : finance_service().list_plans(false)) items.append(subscription_item_from_plan(plan));
  return items;
}

QList<SubscriptionItem> DashboardState::read_plan_items_in_saved_order() {
  return _apply_saved_item_order(read_plan_items(), item_order_);
}

// ---------------------------------------------------------------------------------------------
// The store and the notice

bool DashboardState::save(DashboardChange& change) {
  // The file is written on the writer's thread; its outcome comes back as a change of its own.
  const QPointer<DashboardState> self(this);
  // True means the save was queued, not that the file is written. The callback may arrive after
  // this object is destroyed, hence the guarded pointer, and it announces a change of its own
  // because the caller's has been sent or is about to be.
  if (store_->save_in_background(this, [self](bool saved) {
        if (!self) return;
        DashboardChange outcome;
        self->note_store_outcome(saved, outcome);
        self->announce(outcome);
      }))
    return true;
  // A save that cannot be queued counts as a failure now and is noted in the caller's change,
  // which the caller has yet to announce.
  note_store_outcome(false, change);
  return false;
}

// Store is flagged when the outcome flips, not for each save. The outcomes good, bad, bad, good
// flag the second and the fourth, and leave store_failures_ two higher.
void DashboardState::note_store_outcome(bool saved, DashboardChange& change) {
  if (saved) {
    if (store_unsaved_) {
      store_unsaved_ = false;
      change.aspects |= DashboardAspect::Store;
    }
    return;
  }
  // Counted even when the file was already known to be unsaved, so that comparing the counter
  // before and after a batch also shows repeated failures.
  ++store_failures_;
  if (!store_unsaved_) {
    store_unsaved_ = true;
    change.aspects |= DashboardAspect::Store;
    qWarning("dashboard: could not write %s; it is tried again at the next save", qPrintable(store_->path()));
  }
}

void DashboardState::wait_for_saves() { StateFileWriter::instance().flush(); }

void DashboardState::announce(DashboardChange change) {
  // A change without aspects is dropped; a successful save that follows another successful one
  // ends here.
  if (change.aspects) emit changed(change);
}

void DashboardState::set_load_error(const QString& error, DashboardChange& change) {
  // Compared before the assignment, so a repeated identical error, or clearing an empty one,
  // raises no Ledger notice.
  if (error != load_error_) change.aspects |= DashboardAspect::Ledger;
  load_error_ = error;
}

// ---------------------------------------------------------------------------------------------
// Items and plans

bool DashboardState::reload_plans() {
  DashboardChange change;
  // Read into a local first, so that a failed load leaves the current items_ untouched.
  QList<SubscriptionItem> items;
  try {
    items = read_plan_items_in_saved_order();
  } catch (const std::exception& e) {
    // Write-back stays off until a load succeeds, so an unreadable ledger never loses a plan.
    plans_loaded_ = false;
    set_load_error(QString::fromUtf8(e.what()), change);
    announce(change);
    return false;
  }
  items_ = std::move(items);
  plans_loaded_ = true;
  set_load_error(QString(), change);
  // The monitor's list is built partly from the items, so replacing them changes it too.
  change.aspects |= DashboardAspect::Items | DashboardAspect::MonitorTargets;
  change.items.all = true;
  announce(change);
  return true;
}

// Merges the ledger's plans with what the views added while it could not be read. With plans [p1,
// p2] and items_ [p2, n] the result is [p1, p2, n], and p2 is the ledger's version, not the one in
// memory. If the read throws, items_ and the flags are unchanged.
void DashboardState::recover_plan_load(DashboardChange& change) {
  QList<SubscriptionItem> items = read_plan_items_in_saved_order();
  QSet<QString> ids;
  for (const SubscriptionItem& item : items) ids.insert(item.id);
  for (const SubscriptionItem& item : items_)
    if (!ids.contains(item.id)) items.append(item);
  items_ = std::move(items);
  plans_loaded_ = true;
  set_load_error(QString(), change);
  // Every view shows the merged list, the one that reported the change too.
  change.items = ItemChanges::whole();
  change.source = nullptr;
}

void DashboardState::write_back(DashboardChange& change) {
  try {
    // Recovery has to come before the sync: until then items_ may lack plans that the ledger
    // holds. It can succeed and the sync still fail, in which case items_ is already the merged
    // list and the change says so.
    if (!plans_loaded_) recover_plan_load(change);
    sync_plans_to_service(finance_service(), items_, &plan_cache_);
  } catch (const std::exception& e) {
    // Written at the next change or save; nothing of this change is stored.
    plans_pending_ = true;
    change.aspects |= DashboardAspect::Ledger;
    qWarning("dashboard: the item change was not written to the ledger: %s", e.what());
    throw;
  }
  // A success is worth a Ledger notice when it ends a wait; the flag is therefore tested before it
  // is cleared.
  if (plans_pending_) change.aspects |= DashboardAspect::Ledger;
  plans_pending_ = false;
}

// Runs after a successful write_back(), so the ids come from items_ as recovery may have left it,
// not from the list the caller passed. The store is given the values here, and the file is written
// by the save() that follows.
void DashboardState::store_item_keys(const std::optional<OrderedMap<QStringList>>& group_orders) {
  item_order_ = ids_of(items_);
  store_->set_item_order(item_order_);
  if (group_orders) group_orders_ = *group_orders;
  store_->set_group_orders(group_orders_);
  _prime_server_country_cache(country_cache_, servers_, items_);
  store_->set_server_country_cache(country_cache_);
}

void DashboardState::set_items(QList<SubscriptionItem> items,
                               const std::optional<OrderedMap<QStringList>>& group_orders, const QObject* source) {
  DashboardChange change(DashboardAspect::Items, source);
  // Must precede the move below, which overwrites the old list and empties the new one.
  change.items = diff_items(items_, items);
  // Replaced before the ledger is written, because write_back() and recovery work on items_ and a
  // refused list has to stay there for the retry.
  items_ = std::move(items);
  try {
    write_back(change);
  } catch (...) {
    if (group_orders) group_orders_ = *group_orders;  // the view holds them already
    // Listeners are told before the exception leaves, so the views show the kept list and the
    // pending state. Orders and CountryCache are not flagged, as neither was stored.
    announce(change);
    throw;
  }
  store_item_keys(group_orders);
  change.aspects |= DashboardAspect::Orders | DashboardAspect::CountryCache | DashboardAspect::MonitorTargets;
  save(change);
  announce(change);
}

// False stands for a refusal by the ledger. A failing save of the store does not show in the
// result; it comes through the Store aspect.
bool DashboardState::take_items(QList<SubscriptionItem> items,
                                const std::optional<OrderedMap<QStringList>>& group_orders, const QObject* source) {
  try {
    set_items(std::move(items), group_orders, source);
    return true;
  } catch (const std::exception&) {
    return false;  // warned where it was refused
  }
}

// ---------------------------------------------------------------------------------------------
// Servers and caches

void DashboardState::set_server_records(const QList<ServerRecord>& servers) {
  DashboardChange change(DashboardAspect::Servers | DashboardAspect::CountryCache | DashboardAspect::MonitorTargets);
  servers_ = servers;
  store_->set_servers(servers_);
  // Needs the new servers_ in place, since the priming reads the records as well as the items.
  _prime_server_country_cache(country_cache_, servers_, items_);
  store_->set_server_country_cache(country_cache_);
  save(change);
  announce(change);
}

void DashboardState::remove_server_everywhere(const QString& target) {
  const QString key = target.trimmed();
  if (key.isEmpty()) return;
  const int record = _find_server_record_index(servers_, key);
  // The record goes before the items are handled: take_items() primes the country cache from
  // servers_ and announces MonitorTargets, and listeners must not find the old record at that
  // point.
  if (record >= 0) servers_.removeAt(record);
  // Edited as a copy, because set_items() finds the removed item by comparing with the untouched
  // items_. If the ledger refuses, that is a warning, and the record is still removed below.
  QList<SubscriptionItem> items = items_;
  if (_remove_server_subscription(items, key)) take_items(std::move(items), std::nullopt, nullptr);
  // Without a record there is nothing left to store; a removed item was already saved and
  // announced. When both existed, the record's notice follows the items' one.
  if (record < 0) return;
  DashboardChange change(DashboardAspect::Servers | DashboardAspect::MonitorTargets);
  store_->set_servers(servers_);
  save(change);
  announce(change);
}

void DashboardState::set_country(const QString& target, const QString& code) {
  // False here means that the cache is as it was, so repeated lookups cause neither a write nor a
  // redraw.
  if (!cache_country_result(country_cache_, target, code)) return;
  DashboardChange change(DashboardAspect::CountryCache);
  store_->set_server_country_cache(country_cache_);
  save(change);
  announce(change);
}

void DashboardState::set_ping_result(const QString& target, bool alive, int latency_ms, const QString& detail) {
  const QString key = target.trimmed();
  if (key.isEmpty()) return;
  // Kept under the trimmed target, so look it up by the trimmed name. It is announced even when
  // the result equals the last one.
  ping_cache_.insert(key, ServerPingStatus{.is_alive = alive, .latency_ms = latency_ms, .detail_text = detail});
  announce(DashboardChange(DashboardAspect::PingCache));
}

void DashboardState::set_manual_targets(const QStringList& targets, const QObject* source) {
  DashboardChange change(DashboardAspect::MonitorTargets, source);
  // No member mirrors these targets; monitor_targets() asks the store again at each call.
  store_->set_ping_targets(targets);
  save(change);
  announce(change);
}

// ---------------------------------------------------------------------------------------------
// Timeline

void DashboardState::set_events(QList<ScheduleEvent> events, const QObject* source) {
  DashboardChange change(DashboardAspect::Events, source);
  // Sorted before the list goes to memory and store, so both hold the same order.
  sort_schedule_events(events);
  events_ = std::move(events);
  store_->set_schedule_events(events_);
  // Spares save_state() from converting the events a second time.
  events_stored_ = true;
  save(change);
  announce(change);
}

void DashboardState::add_or_update_event(const ScheduleEvent& event) {
  // Moved to its place, not the whole list sorted again.
  QList<ScheduleEvent> events = events_;
  upsert_sorted_event(events, event);
  set_events(std::move(events));
}

bool DashboardState::remove_event(const QString& id) {
  const bool found =
      std::any_of(events_.cbegin(), events_.cend(), [&id](const ScheduleEvent& e) { return e.id == id; });
  // Checked first, so that an unknown id causes no save and no notice.
  if (!found) return false;
  set_events(without_event(events_, id));
  return true;
}

void DashboardState::set_timeline_zoom(int zoom, const QObject* source) {
  DashboardChange change(DashboardAspect::Zoom, source);
  zoom_ = std::clamp(zoom, ZOOM_MIN, ZOOM_MAX);
  store_->set_timeline_zoom(zoom_);
  save(change);
  announce(change);
}

// ---------------------------------------------------------------------------------------------
// Orders, sections, visibility, settlement, mini rates, the assistant's object

void DashboardState::set_section_states(const OrderedMap<bool>& states, const QObject* source) {
  DashboardChange change(DashboardAspect::Sections, source);
  section_states_ = states;
  store_->set_section_states(section_states_);
  save(change);
  announce(change);
}

void DashboardState::set_widget_order(const QStringList& ids, const QObject* source) {
  DashboardChange change(DashboardAspect::WidgetOrder, source);
  store_->set_widget_order(ids);
  save(change);
  announce(change);
}

void DashboardState::set_top_metrics_order(const QStringList& ids, const QObject* source) {
  DashboardChange change(DashboardAspect::TopOrder, source);
  top_order_ = clean_top_metrics_order(ids);
  store_->set_top_metrics_card_order(top_order_);
  save(change);
  announce(change);
}

void DashboardState::set_mini_rate_currencies(const QStringList& codes, const QObject* source) {
  DashboardChange change(DashboardAspect::MiniRate, source);
  QStringList upper;
  for (const QString& code : codes) {
    // Counts codes as given: blank or repeated ones are not filtered here and use up one of the
    // four places.
    if (upper.size() == 4) break;
    upper.append(code.trimmed().toUpper());
  }
  // Fetched before the notice, while the card still holds what was typed. These amounts are shown
  // but not handed to the store here; save_state() does that.
  shown_amounts_ = mini_rate_values().amounts;
  shown_codes_ = upper;
  store_->set_mini_rate_currencies(upper);
  save(change);
  announce(change);
}

void DashboardState::set_mini_rate_amounts(const OrderedMap<QString>& amounts) {
  DashboardChange change(DashboardAspect::MiniRate);
  // Read from the store again, as the codes kept by set_mini_rate_currencies() are the ones passed
  // in, while the store's getter may return a repaired list.
  shown_codes_ = store_->get_mini_rate_currencies();
  // Replaces the whole map; nothing is merged here, so an amount missing from the argument is no
  // longer shown.
  shown_amounts_ = amounts;
  store_->set_mini_rate_amounts(amounts);
  save(change);
  announce(change);
}

void DashboardState::set_settlement_currency(const QString& code, bool persist) {
  DashboardChange change(DashboardAspect::Settlement);
  settlement_ = normalize_settlement_currency(code);
  // Without persist the currency changes in memory and is still announced. save_state() stores
  // settlement_ as it stands, so a preview in effect at that moment is written then.
  if (persist) {
    store_->set_settlement_currency(settlement_);
    save(change);
  }
  announce(change);
}

// With A and B stored as true, a preview of A false followed by a call with B false gives A true
// and B false. A preview still in effect when save_state() runs is stored by it, as visibility_ is
// what gets written.
void DashboardState::apply_visibility(const QMap<QString, bool>& flags, bool persist) {
  DashboardChange change(DashboardAspect::Visibility);
  // From the stored flags, so that an unstored preview does not outlive the next call.
  visibility_ = merge_dashboard_visibility(store_->get_dashboard_visibility(), flags);
  if (persist) {
    store_->set_dashboard_visibility(visibility_);
    save(change);
  }
  announce(change);
}

// The explicit copy is a temporary and so selects the overload that takes the object over; passing
// stored itself would call this function again without end.
void DashboardState::set_ai_chat_settings(const ordered_json& stored) { set_ai_chat_settings(ordered_json(stored)); }

void DashboardState::set_ai_chat_settings(ordered_json&& stored) {
  DashboardChange change(DashboardAspect::AiChat);
  store_->set_ai_chat_settings(std::move(stored));
  save(change);
  announce(change);
}

void DashboardState::edit_ai_chat_settings(const std::function<void(ordered_json& stored)>& edit) {
  DashboardChange change(DashboardAspect::AiChat);
  store_->edit_ai_chat_settings(edit);
  save(change);
  announce(change);
}

ordered_json DashboardState::ai_chat_provider_settings() const {
  return store_->get_ai_chat_settings_without_sessions();
}

// ---------------------------------------------------------------------------------------------
// The whole state at the window's save

void DashboardState::save_state() {
  DashboardChange change;
  if (plans_pending_) {
    // The same steps as write_back(), but a refusal is not rethrown: the rest of the state must
    // still reach the store, and the items stay pending.
    try {
      if (!plans_loaded_) recover_plan_load(change);
      sync_plans_to_service(finance_service(), items_, &plan_cache_);
      plans_pending_ = false;
      change.aspects |= DashboardAspect::Ledger;
    } catch (const std::exception& e) {
      qWarning("dashboard: the items are still not written to the ledger: %s", e.what());
    }
    // Outside the try block because recovery may have replaced items_ even though the sync after
    // it failed, and the views have to render that list.
    if (change.items.all) change.aspects |= DashboardAspect::Items | DashboardAspect::MonitorTargets;
  }
  const MiniRateValues mini = mini_rate_values();
  store_->set_mini_rate_amounts(mini.amounts);
  store_->set_mini_rate_active_index(mini.active_index);
  store_->set_settlement_currency(settlement_);
  store_->set_servers(servers_);
  store_->set_server_country_cache(country_cache_);
  store_->set_section_states(section_states_);
  store_->set_group_orders(group_orders_);
  // Taken from items_ rather than item_order_, which still has the earlier order after a refused
  // set_items().
  store_->set_item_order(ids_of(items_));
  store_->set_top_metrics_card_order(top_order_);
  store_->set_dashboard_visibility(visibility_);
  // The events are converted for the store when they change; the first save stores them once
  // in their normalised form, as the file is written from then on.
  if (!events_stored_) {
    store_->set_schedule_events(events_);
    events_stored_ = true;
  }
  store_->set_timeline_zoom(zoom_);
  // A failure of this save is told by its outcome; one known now (this save could not even be
  // queued, or the last one failed) is thrown.
  const bool saved = save(change) && !store_unsaved_;
  // Sent before the throw, so that listeners learn of recovered items and store trouble even when
  // the caller gets the exception.
  announce(change);
  // The cause can be the previous save that ended: this one may be queued and still succeed, which
  // then arrives as a Store change.
  if (!saved) throw FileSystemError("could not write " + store_->path().toStdString());
}

}  // namespace varnok
