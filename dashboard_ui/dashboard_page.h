#pragma once
// The dashboard page of the main window: a scrolling column of the top card grid and the finance
// frame around the cost, income and debt card, with the floating "AI" button over its lower-left
// corner. It builds and wires the cards: what they report goes to the dashboard's state
// (dashboard/dashboard_state), and they render what the state's notice says has changed. The
// assistant's tool calls reach the state through assistant/dashboard_tool_apply.
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "assistant_ui/ai_popup_handle.h"
#include "common/rate_sources.h"
#include "common/translations.h"
#include "core/json_file.h"
#include "dashboard/dashboard_records.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;

namespace varnok {

class CardContainer;
class CostIncomeCard;
class DashboardState;
class FinanceDashboardTabs;
class FinanceService;
class MiniRateCard;
class ServerStatusCardV2;
class TimelineScheduleCard;
class TopMetricsCard;
struct DashboardChange;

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
  // Stores every key the dashboard holds and saves once; throws FileSystemError on a failed write.
  void save_state();
  // Runs `step` once the page's start is done (at once when it is): the cost card built, a few
  // turns of the event loop after construction.
  void after_start(std::function<void()> step);
  QMap<QString, bool> get_dashboard_visibility() const;
  QString get_settlement_currency() const;
  void set_settlement_currency(const QString& code, bool persist = false);
  void apply_dashboard_visibility(const QMap<QString, bool>& flags, bool persist = false);
  // The assistant's settings as last stored, repaired, with plain keys in memory only.
  ordered_json get_ai_chat_settings() const;
  // The same without the chat sessions (repaired: an empty list).
  ordered_json get_ai_provider_settings() const;
  // Stores the settings; false when an API key could not be protected and so was not written.
  bool _save_ai_chat_settings(const ordered_json& settings);
  // The same for the popup's save: `settings` without its sessions, and the session list.
  bool _save_ai_chat_sessions(const ordered_json& settings, const ordered_json& sessions);
  int decimal_places() const { return decimal_places_; }
  QString language_code() const { return language_; }
  FinanceService* finance_service() const;

  // ---- The dashboard's state and the parts, for the window's tests.
  DashboardState& state() const { return *state_; }
  CardContainer* container() const { return container_; }
  TopMetricsCard* top_metrics() const { return top_metrics_; }
  MiniRateCard* rate_card() const { return rate_card_; }
  ServerStatusCardV2* server_card() const { return server_card_; }
  TimelineScheduleCard* timeline_card() const { return timeline_card_; }
  CostIncomeCard* sub_card() const { return sub_card_; }
  FinanceDashboardTabs* finance_tabs() const { return finance_tabs_; }
  QPushButton* floating_ai_button() const { return floating_ai_btn_; }
  QLabel* ledger_notice() const { return ledger_notice_; }
  AiPopupHandle* ai_dialog() const { return ai_dialog_; }
  bool ai_dialog_visible() const { return ai_dialog_visible_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void build_cards(const QString& language_code);
  void next_start_step();
  void connect_cards();
  void give_saved_state();
  void create_floating_button();
  void place_floating_button();
  void set_ledger_notice(const QString& message);
  // What the state's notice asks of the cards.
  void on_state_changed(const DashboardChange& change);
  void refresh_monitor_targets();
  void show_visibility();

  void toggle_ai_assistant();
  AiPopupCallbacks popup_callbacks();
  // Every plan of the ledger, active or not, as an item; empty when the ledger cannot be read.
  QList<SubscriptionItem> ai_items();

  std::unique_ptr<DashboardState> state_;
  // The settings last saved while a key in them could not be protected (it lives only here).
  std::optional<ordered_json> unsealed_ai_settings_;
  // The stored sessions' messages need no repair (saved or read here).
  mutable bool ai_sessions_repaired_ = false;
  QPointer<AiPopupHandle> ai_dialog_;
  bool ai_dialog_visible_ = false;
  std::function<void()> open_app_settings_;
  QString language_ = QStringLiteral("zh");
  int decimal_places_ = 2;

  QTimer* start_steps_ = nullptr;
  int start_step_ = 0;
  std::vector<std::function<void()>> after_start_;

  QScrollArea* scroll_ = nullptr;
  CardContainer* container_ = nullptr;
  TopMetricsCard* top_metrics_ = nullptr;
  MiniRateCard* rate_card_ = nullptr;
  ServerStatusCardV2* server_card_ = nullptr;
  TimelineScheduleCard* timeline_card_ = nullptr;
  CostIncomeCard* sub_card_ = nullptr;
  FinanceDashboardTabs* finance_tabs_ = nullptr;
  QPushButton* floating_ai_btn_ = nullptr;
  QLabel* ledger_notice_ = nullptr;
};

}  // namespace varnok
