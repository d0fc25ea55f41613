#pragma once
// The dashboard's state without widgets: the finance items with their write-through to the
// ledger's plans, the server records, the country and ping caches, the orders, the timeline's
// events and zoom, the section states, the visibility flags, the settlement currency and the
// mini rate card's stored settings, over the one long-lived "dashboard.json" store. Every
// operation writes through to the ledger and the store once and then says what changed with one
// `changed` notice; the cards render from here. Interface thread only.
#include <QFlags>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "core/json_file.h"
#include "core/ordered_map.h"
#include "dashboard/cost_income_rules.h"
#include "dashboard/dashboard_records.h"
#include "dashboard/finance_plan_bridge.h"
#include "dashboard/server_targets.h"

namespace varnok {

class DashboardDataManager;
class FinanceDB;
class FinanceService;

enum class DashboardAspect : unsigned {
  Items = 1u << 0,           // the finance items; `DashboardChange::items` says which
  Orders = 1u << 1,          // item order and group orders
  Servers = 1u << 2,         // server records
  CountryCache = 1u << 3,    // target -> country code
  PingCache = 1u << 4,       // target -> last ping (memory only)
  MonitorTargets = 1u << 5,  // what the server monitor lists (records, server items, manual targets)
  Events = 1u << 6,          // schedule events
  Zoom = 1u << 7,            // timeline zoom
  Sections = 1u << 8,        // section states
  WidgetOrder = 1u << 9,     // the page's two cards
  TopOrder = 1u << 10,       // the three cards of the top grid
  Visibility = 1u << 11,     // the seven flags
  Settlement = 1u << 12,     // settlement currency
  MiniRate = 1u << 13,       // mini rate currencies and amounts
  AiChat = 1u << 14,         // the assistant's stored object
  Ledger = 1u << 15,         // whether the ledger could be read, or a write-back waits
  Store = 1u << 16,          // "dashboard.json" could not be written, or could again
};
Q_DECLARE_FLAGS(DashboardAspects, DashboardAspect)
Q_DECLARE_OPERATORS_FOR_FLAGS(DashboardAspects)

// Which items one change touched, by id. `all` means the whole list was replaced (a load, a
// reload after an undo, a recovery): render it afresh. Otherwise the three lists (each in list
// order, removed ones in their old order) and `reordered` (the items kept now stand in another
// order) say it all; a change with none of them left every item as it was.
struct ItemChanges {
  bool all = false;
  QStringList added;
  QStringList changed;
  QStringList removed;
  bool reordered = false;
  static ItemChanges whole() {
    ItemChanges c;
    c.all = true;
    return c;
  }
  bool none() const { return !all && added.isEmpty() && changed.isEmpty() && removed.isEmpty() && !reordered; }
  bool operator==(const ItemChanges&) const = default;
};

// The differences from `before` to `after`, both lists of unique ids.
ItemChanges diff_items(const QList<SubscriptionItem>& before, const QList<SubscriptionItem>& after);

struct DashboardChange {
  explicit DashboardChange(DashboardAspects what = {}, const QObject* from = nullptr) : aspects(what), source(from) {}
  DashboardAspects aspects;
  ItemChanges items;  // meaningful when `aspects` has Items
  // The view that reported the change and already shows it (null: a change of the state's own).
  const QObject* source = nullptr;
  bool has(DashboardAspect aspect) const { return aspects.testFlag(aspect); }
};

// What the mini rate card holds now (its amounts are typed there and read only when needed).
struct MiniRateValues {
  OrderedMap<QString> amounts;  // in row order, as the state file keeps them
  int active_index = 0;
};

class DashboardState : public QObject {
  Q_OBJECT

 public:
  // Reads "dashboard.json" in the data folder (or the store given) and loads the plans. Without
  // a service the state opens its own over "finance.db" in the data folder when first needed.
  explicit DashboardState(FinanceService* service, QObject* parent = nullptr);
  DashboardState(FinanceService* service, std::unique_ptr<DashboardDataManager> store, QObject* parent = nullptr);
  ~DashboardState() override;

  // ---- What the state holds.
  const DashboardDataManager& store() const { return *store_; }
  // The ledger's service, opened here when none was given; throws when it cannot be opened.
  FinanceService& finance_service();
  FinanceService* given_or_opened_service() const { return service_; }
  const QList<SubscriptionItem>& items() const { return items_; }
  const QStringList& item_order() const { return item_order_; }
  const OrderedMap<QStringList>& group_orders() const { return group_orders_; }
  const OrderedMap<bool>& section_states() const { return section_states_; }
  const QList<ServerRecord>& server_records() const { return servers_; }
  const OrderedMap<QString>& country_cache() const { return country_cache_; }
  const OrderedMap<ServerPingStatus>& ping_cache() const { return ping_cache_; }
  // The stored manual monitor targets.
  QStringList manual_targets() const;
  // The monitor's list: record targets, server item targets, then the manual ones.
  QList<MonitorTarget> monitor_targets() const;
  OrderedMap<ServerTargetMetadata> target_metadata(const QString& lang) const;
  const QList<ScheduleEvent>& events() const { return events_; }
  int timeline_zoom() const { return zoom_; }
  const QStringList& top_metrics_order() const { return top_order_; }
  QStringList widget_order() const;
  const QMap<QString, bool>& visibility() const { return visibility_; }
  QString settlement_currency() const { return settlement_; }
  // The stored mini-rate currencies (repaired) and amounts.
  QStringList mini_rate_currencies() const;
  OrderedMap<QString> stored_mini_rate_amounts() const;
  // What the mini rate card shows after the last change made here: codes and amounts.
  const QStringList& shown_mini_rate_codes() const { return shown_codes_; }
  const OrderedMap<QString>& shown_mini_rate_amounts() const { return shown_amounts_; }
  // The card's amounts now, through the reader the page gives; the stored ones without one.
  MiniRateValues mini_rate_values() const;
  ordered_json ai_chat_settings() const;
  // The stored object without its chat sessions, for what reads only the providers.
  ordered_json ai_chat_provider_settings() const;

  // The ledger could be read at the last load; write-back runs only then.
  bool plans_loaded() const { return plans_loaded_; }
  // A write-back was refused and waits for the next item change or save.
  bool plans_pending() const { return plans_pending_; }
  // Why the ledger could not be read at the last load; empty when it could.
  QString load_error() const { return load_error_; }
  // Why the ledger's last automatic snapshot failed (its write was kept); nothing once one has
  // succeeded since. Its start and end are announced as a Ledger change.
  std::optional<QString> snapshot_failure() const;
  // The last save of "dashboard.json" that ended failed; the next save tries again. Saves end on
  // the writer's thread: their outcome arrives as a Store change, or at wait_for_saves().
  bool store_unsaved() const { return store_unsaved_; }
  // Saves that failed so far: a batch of changes compares it before and after (waiting first).
  quint64 store_failures() const { return store_failures_; }
  // Until every save so far has ended and its outcome is noted here.
  void wait_for_saves();

  // All plans as items in the ledger's order; throws the ledger's error.
  QList<SubscriptionItem> read_plan_items();
  // The plans in the saved item order; throws the ledger's error.
  QList<SubscriptionItem> read_plan_items_in_saved_order();

  void set_mini_rate_reader(std::function<MiniRateValues()> reader) { mini_reader_ = std::move(reader); }

  // ---- Operations. Each writes through once and emits one `changed`.
  // The items a view or the assistant hands over: written into the ledger's plans (one commit per
  // changed plan), then item order, group orders (given ones, else the current) and the primed
  // country cache are stored and saved. A refused write keeps the new list, marks it pending
  // (written at the next change or save), warns once and throws the ledger's error; nothing of
  // this change is stored then.
  void set_items(QList<SubscriptionItem> items,
                 const std::optional<OrderedMap<QStringList>>& group_orders = std::nullopt,
                 const QObject* source = nullptr);
  // The same, a refusal being only the warning: false then.
  bool take_items(QList<SubscriptionItem> items, const std::optional<OrderedMap<QStringList>>& group_orders,
                  const QObject* source);
  // Reads the plans again into the items, nothing written back; false (notice kept, write-back
  // off) when the ledger cannot be read.
  bool reload_plans();

  // Server records as one batch of the assistant leaves them: stored, the country cache primed
  // from them and the items and stored, saved.
  void set_server_records(const QList<ServerRecord>& servers);
  // The user deleted an automatic target from the monitor: its record and its server item go.
  void remove_server_everywhere(const QString& target);
  // A lookup's result; stored and saved only when it is new.
  void set_country(const QString& target, const QString& code);
  void set_ping_result(const QString& target, bool alive, int latency_ms, const QString& detail);
  void set_manual_targets(const QStringList& targets, const QObject* source = nullptr);

  // Sorted as the timeline shows them.
  void set_events(QList<ScheduleEvent> events, const QObject* source = nullptr);
  void add_or_update_event(const ScheduleEvent& event);
  // False, and nothing stored, when no event has the id.
  bool remove_event(const QString& id);
  // Kept within the canvas's range 1..28; the store keeps 1..12.
  void set_timeline_zoom(int zoom, const QObject* source = nullptr);

  void set_section_states(const OrderedMap<bool>& states, const QObject* source = nullptr);
  void set_widget_order(const QStringList& ids, const QObject* source = nullptr);
  void set_top_metrics_order(const QStringList& ids, const QObject* source = nullptr);
  // The first four codes, upper-cased, stored; the card shows them with its current amounts.
  void set_mini_rate_currencies(const QStringList& codes, const QObject* source = nullptr);
  // The card's amounts with these laid over them: shown with the stored currencies and stored.
  void set_mini_rate_amounts(const OrderedMap<QString>& amounts);
  // Trimmed and upper-cased ("USD" when empty); stored and saved only with `persist`.
  void set_settlement_currency(const QString& code, bool persist);
  // The store's flags with the known keys of `flags` laid over them; stored only with `persist`.
  void apply_visibility(const QMap<QString, bool>& flags, bool persist);
  void set_ai_chat_settings(const ordered_json& stored);
  // The same, taking the object over (the chat sessions can be megabytes).
  void set_ai_chat_settings(ordered_json&& stored);
  // The stored object changed in place by `edit` (taken over, not copied), then stored and saved.
  void edit_ai_chat_settings(const std::function<void(ordered_json& stored)>& edit);

  // Everything the state holds, stored and saved once (a pending write-back is tried first);
  // throws FileSystemError when the file could not be written, as far as known: the save could
  // not be queued, or the last one that ended failed.
  void save_state();

 signals:
  void changed(const DashboardChange& change);

 private:
  // Queues a save of the store; adds Store to `change` when it fails at once and the file's fate
  // flips. The outcome of a queued save is announced when it arrives.
  bool save(DashboardChange& change);
  void note_store_outcome(bool saved, DashboardChange& change);
  void announce(DashboardChange change);
  // Syncs the items when the ledger was read, after recovering a failed load; marks pending,
  // warns and rethrows on a refusal.
  void write_back(DashboardChange& change);
  // Loads again and lays the items added meanwhile after the plans; throws when the ledger
  // still cannot be read.
  void recover_plan_load(DashboardChange& change);
  void set_load_error(const QString& error, DashboardChange& change);
  // Follows the service's snapshot failures.
  void watch_snapshots();
  void store_item_keys(const std::optional<OrderedMap<QStringList>>& group_orders);

  std::unique_ptr<DashboardDataManager> store_;
  std::unique_ptr<FinanceDB> own_db_;
  std::unique_ptr<FinanceService> own_service_;
  FinanceService* service_ = nullptr;

  QList<SubscriptionItem> items_;
  bool plans_loaded_ = false;
  bool plans_pending_ = false;
  PlanSyncCache plan_cache_;
  QString load_error_;

  QList<ServerRecord> servers_;
  OrderedMap<QString> country_cache_;
  OrderedMap<ServerPingStatus> ping_cache_;
  OrderedMap<bool> section_states_;
  OrderedMap<QStringList> group_orders_;
  QStringList item_order_;
  QStringList top_order_;
  QMap<QString, bool> visibility_;
  QString settlement_;
  QList<ScheduleEvent> events_;
  // The store holds events_ as they are now.
  bool events_stored_ = false;
  int zoom_ = 5;
  QStringList shown_codes_;
  OrderedMap<QString> shown_amounts_;
  std::function<MiniRateValues()> mini_reader_;

  bool store_unsaved_ = false;
  quint64 store_failures_ = 0;
};

}  // namespace varnok
