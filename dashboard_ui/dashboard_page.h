#pragma once
// The dashboard page of the main window: a scrolling column of the top card grid and the finance
// frame around the cost, income and debt card, with the floating "AI" button over its lower-left
// corner. It owns the page's one dashboard store, feeds the cards their saved state, stores every
// change they report at once, writes the cost card's items through to the ledger's plans and
// keeps the server monitor's targets in step with server records and server cost items.
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "assistant/ai_executor.h"
#include "assistant_ui/ai_popup_handle.h"
#include "common/rate_sources.h"
#include "common/translations.h"
#include "core/json_file.h"
#include "core/ordered_map.h"
#include "dashboard/cost_income_rules.h"
#include "dashboard/dashboard_records.h"
#include "dashboard/finance_plan_bridge.h"

class QLabel;
class QPushButton;
class QScrollArea;

namespace varnok {

class CardContainer;
class CostIncomeCard;
class DashboardDataManager;
class FinanceDashboardTabs;
class FinanceDB;
class FinanceService;
class MiniRateCard;
class ServerStatusCardV2;
class TimelineScheduleCard;
class TopMetricsCard;

class DashboardPage : public QWidget {
  Q_OBJECT

 public:
  // The seven module flags in their order.
  static const QList<QString>& VISIBILITY_KEYS();

  // Without a finance service the page opens its own over "finance.db" in the data folder.
  DashboardPage(QWidget* parent, FinanceService* finance_service, const QString& language_code = QStringLiteral("zh"),
                std::function<void()> open_app_settings = {});
  ~DashboardPage() override;

  // ---- What the main window calls.
  void update_rates(const ExchangeSnapshot* snapshot);
  void set_decimal_places(int places);
  void set_translations(Translator t, const QString& language_code);
  // Stores every page-held key and saves once; throws FileSystemError on a failed write.
  void save_state();
  QMap<QString, bool> get_dashboard_visibility() const { return _dashboard_visibility; }
  QString get_settlement_currency() const { return _settlement_currency; }
  void set_settlement_currency(const QString& code, bool persist = false);
  void apply_dashboard_visibility(const QMap<QString, bool>& flags, bool persist = false);
  // The assistant's settings as last stored, repaired, with plain keys in memory only.
  ordered_json get_ai_chat_settings() const;
  // Stores the settings; false when an API key could not be protected and so was not written.
  bool _save_ai_chat_settings(const ordered_json& settings);
  int decimal_places() const { return _decimal_places; }
  QString language_code() const { return _language; }
  FinanceService* finance_service() const { return _finance_service; }

  // ---- Operations of the page that the assistant's apply step also runs.
  // Writes the card's items to the ledger and stores orders and caches; throws the ledger's
  // error, after which nothing of this change is stored.
  void _on_subs_changed();
  // All plans as items in the ledger's order; throws the ledger's error.
  QList<SubscriptionItem> _read_plan_items();
  // Loads the plans into the cost card without writing them back; false (and the notice shown,
  // write-back off) when the ledger cannot be read.
  bool _reload_plans_from_db();
  void _prime_server_country_cache(const QList<SubscriptionItem>& items);
  // With no list, the cost card's items.
  void _refresh_server_targets(const std::optional<QList<SubscriptionItem>>& items = std::nullopt);
  void _on_targets_changed(const QStringList& manual_targets);
  void _on_server_country_resolved(const QString& target, const QString& code);
  void _on_server_ping_status_changed(const QString& target, bool alive, int latency_ms, const QString& detail);
  void _remove_server_everywhere(const QString& target);
  QStringList _apply_ai_finance_actions(const ToolCalls& tools);
  std::pair<bool, QString> _verify_ai_finance_actions(const ToolCalls& tools, const QStringList& notes);

  // ---- The popup.
  void _toggle_ai_assistant();
  void _open_settings_from_ai_dialog();
  // Every plan of the ledger, active or not, as an item; empty when the ledger cannot be read.
  QList<SubscriptionItem> _ai_items();

  // ---- Parts and state, for the window's tests and the apply step.
  CardContainer* container() const { return _container; }
  TopMetricsCard* top_metrics() const { return _top_metrics; }
  MiniRateCard* rate_card() const { return _rate_card; }
  ServerStatusCardV2* server_card() const { return _server_card; }
  TimelineScheduleCard* timeline_card() const { return _timeline_card; }
  CostIncomeCard* sub_card() const { return _sub_card; }
  FinanceDashboardTabs* finance_tabs() const { return _finance_tabs; }
  QPushButton* floating_ai_button() const { return _floating_ai_btn; }
  QLabel* ledger_notice() const { return ledger_notice_; }
  AiPopupHandle* ai_dialog() const { return _ai_dialog; }
  bool ai_dialog_visible() const { return _ai_dialog_visible; }
  const DashboardDataManager& data() const { return *_data; }
  QList<ServerRecord> server_records() const { return _server_records; }
  OrderedMap<QString> server_country_cache() const { return _server_country_cache; }
  OrderedMap<ServerPingStatus> server_ping_cache() const { return _server_ping_cache; }
  int timeline_zoom() const { return _timeline_zoom; }
  // A write-back was refused and waits for the next item change or save.
  bool plans_pending() const { return plans_pending_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void build_cards(const QString& language_code);
  void connect_cards();
  void give_saved_state();
  void create_floating_button();
  void _place_floating_ai_btn();
  void set_ledger_notice(const QString& message);
  void save_store();
  // Writes the card's items when a refused write-back waits; false when it is refused again.
  bool retry_pending_plans();
  // After a failed load: loads again and lays the items added meanwhile after the plans;
  // throws when the ledger still cannot be read.
  void recover_plan_load();
  FinanceService* ensure_service();

  void _on_order_changed(const QStringList& ids);
  void _on_currencies_changed(const QStringList& codes);
  void _on_top_metrics_cards_order_changed(const QStringList& ids);
  void _on_timeline_events_changed();
  void _on_timeline_zoom_changed(int zoom);
  void _on_section_states_changed();
  void _on_ai_dialog_visibility_changed(bool visible);

  std::unique_ptr<DashboardDataManager> _data;
  // The settings last saved while a key in them could not be protected (it lives only here).
  std::optional<ordered_json> _unsealed_ai_settings;
  // The service and database the page opened itself when none was given.
  std::unique_ptr<FinanceDB> own_db_;
  std::unique_ptr<FinanceService> own_service_;
  FinanceService* _finance_service = nullptr;
  QList<ServerRecord> _server_records;
  OrderedMap<QString> _server_country_cache;
  OrderedMap<ServerPingStatus> _server_ping_cache;
  OrderedMap<bool> _section_states;
  OrderedMap<QStringList> _group_orders;
  QStringList _item_order;
  QStringList _top_metrics_order;
  QMap<QString, bool> _dashboard_visibility;
  QString _settlement_currency;
  QList<ScheduleEvent> _timeline_events;
  int _timeline_zoom = 5;
  // The timeline card's events revision that the store holds: unchanged events are not
  // converted for the store again at every save.
  int stored_events_revision_ = -1;
  bool _suppress_plan_sync = false;
  QPointer<AiPopupHandle> _ai_dialog;
  bool _ai_dialog_visible = false;
  std::function<void()> _open_app_settings;

  QString _language = QStringLiteral("zh");
  int _decimal_places = 2;
  // The ledger could be read at the last load: write-back runs only then.
  bool plans_loaded_ = false;
  bool plans_pending_ = false;
  // What the last write-back left in the ledger, so that the next one need not read every plan.
  PlanSyncCache plan_cache_;
  QString load_error_;

  QScrollArea* _scroll = nullptr;
  CardContainer* _container = nullptr;
  TopMetricsCard* _top_metrics = nullptr;
  MiniRateCard* _rate_card = nullptr;
  ServerStatusCardV2* _server_card = nullptr;
  TimelineScheduleCard* _timeline_card = nullptr;
  CostIncomeCard* _sub_card = nullptr;
  FinanceDashboardTabs* _finance_tabs = nullptr;
  QPushButton* _floating_ai_btn = nullptr;
  QLabel* ledger_notice_ = nullptr;
};

}  // namespace varnok
