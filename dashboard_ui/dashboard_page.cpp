#include "dashboard_ui/dashboard_page.h"

#include <QColor>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "assistant/ai_apply_steps.h"
#include "assistant/dashboard_ai_settings.h"
#include "assistant/dashboard_tool_apply.h"
#include "assistant_ui/ai_popup_handle.h"
#include "common/bilingual.h"
#include "common/constants.h"
#include "dashboard/dashboard_page_rules.h"
#include "dashboard/dashboard_state.h"
#include "dashboard_ui/cost_income_card.h"
#include "dashboard_ui/dashboard_dnd.h"
#include "dashboard_ui/finance_ui_tabs.h"
#include "dashboard_ui/history_view.h"
#include "dashboard_ui/mini_rate_card.h"
#include "dashboard_ui/server_monitor_card.h"
#include "dashboard_ui/timeline_schedule_card.h"
#include "dashboard_ui/top_metrics_card.h"
#include "ui/show_prep.h"

namespace varnok {

namespace {

constexpr int kButtonSize = 44;
constexpr int kButtonLeft = 16;
constexpr int kButtonBottomGap = 18;
constexpr int kButtonMinTop = 12;

const char* const kFloatingButtonStyle =
    "QPushButton#_floating_ai_btn { background: #ffffff; color: #111827;"
    " border: 1px solid rgba(15, 23, 42, 0.12); border-radius: 22px; font-size: 13px; font-weight: 700; }"
    "QPushButton#_floating_ai_btn:hover { background: #f8fafc; }"
    "QPushButton#_floating_ai_btn:pressed { background: #eef2f7; }";

}  // namespace

const QList<QString>& DashboardPage::VISIBILITY_KEYS() { return DASHBOARD_VISIBILITY_KEYS(); }

DashboardPage::DashboardPage(QWidget* parent, FinanceService* finance_service, const QString& language_code,
                             std::function<void()> open_app_settings)
    : QWidget(parent), open_app_settings_(std::move(open_app_settings)) {
  // 1. The state: the store, the plans and what the cards will show.
  state_ = std::make_unique<DashboardState>(finance_service);
  // A key an older version left in clear is sealed at the first start that reads it.
  if (const std::optional<ordered_json> sealed = sealed_stored_form(state_->ai_chat_settings()))
    state_->set_ai_chat_settings(*sealed);

  // 2. Layout: the notice of an unreadable ledger over one frameless scroll area.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  ledger_notice_ = new QLabel(this);
  ledger_notice_->setTextFormat(Qt::PlainText);
  ledger_notice_->setWordWrap(true);
  ledger_notice_->setObjectName(QStringLiteral("dashboard_ledger_notice"));
  ledger_notice_->setStyleSheet(QStringLiteral("color: #fca5a5; padding: 8px 12px;"));
  ledger_notice_->hide();
  layout->addWidget(ledger_notice_);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("DashboardScroll"));
  scroll_->setWidgetResizable(true);
  // Cards give way by eliding and shrinking first; a sideways bar only when nothing else fits.
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll_->setFrameShape(QFrame::NoFrame);
  container_ = new CardContainer(scroll_->viewport());
  container_->setObjectName(QStringLiteral("DashboardCards"));
  container_->setAttribute(Qt::WA_StyledBackground, true);
  // Room below the last card for the floating button, so it never covers a card's last line.
  container_->layout()->setContentsMargins(0, 0, 0, kButtonSize + kButtonBottomGap + 6);
  scroll_->setWidget(container_);
  layout->addWidget(scroll_, 1);
  connect(container_, &CardContainer::order_changed, this,
          [this](const QStringList& ids) { state_->set_widget_order(ids, container_); });

  // 3-5. Cards, the finance frame and their wiring.
  build_cards(language_code);
  connect_cards();

  // 6-10. What the state holds, then the stored flags.
  give_saved_state();
  show_visibility();

  // 11. The two cards in the stored order.
  for (const QString& id : resolve_widget_order(state_->widget_order()))
    container_->add_card(id == SUBSCRIPTION_WIDGET_ID ? static_cast<QWidget*>(finance_tabs_) : top_metrics_);

  // 12. The floating button.
  create_floating_button();
}

DashboardPage::~DashboardPage() = default;

FinanceService* DashboardPage::finance_service() const {
  try {
    return &state_->finance_service();
  } catch (const std::exception&) {
    return nullptr;
  }
}

void DashboardPage::build_cards(const QString& language_code) {
  // Every card is made in the container that shows it: a styled widget that changes parent is
  // polished again, with everything inside it.
  top_metrics_ = new TopMetricsCard(container_);
  rate_card_ = top_metrics_->mini_rate;
  server_card_ = top_metrics_->server_status;
  timeline_card_ = top_metrics_->timeline;
  // The chart is built afresh from the card's items whenever the detail window refreshes.
  ChartFactory chart_factory = [this]() -> QWidget* {
    return _build_history_content_widget(sub_card_->get_items(), sub_card_->language(), sub_card_->snapshot());
  };
  finance_tabs_ =
      new FinanceDashboardTabs(nullptr, std::move(chart_factory), finance_frame_is_chinese(language_code), container_);
  sub_card_ = new CostIncomeCard(finance_tabs_);
  finance_tabs_->set_body(sub_card_);
  // The setters of the start each ask for a rebuild; the card builds its rows once, when it
  // shows in view or its widgets are asked for, or in a later step of the start.
  sub_card_->hold_rebuilds();
  start_steps_ = new QTimer(this);
  start_steps_->setSingleShot(true);
  start_steps_->setInterval(0);
  connect(start_steps_, &QTimer::timeout, this, &DashboardPage::next_start_step);
  start_steps_->start();
}

void DashboardPage::next_start_step() {
  // One step a turn of the event loop, with an empty turn between them, so that the styling of
  // what one step made (posted) does not run together with the next step.
  switch (start_step_++) {
    case 1: sub_card_->release_rebuilds(); break;
    case 3: {
      const std::vector<std::function<void()>> waiting = std::exchange(after_start_, {});
      for (const std::function<void()>& step : waiting) step();
      return;
    }
    default: break;
  }
  start_steps_->start();
}

void DashboardPage::after_start(std::function<void()> step) {
  if (start_step_ > 3)
    step();
  else
    after_start_.push_back(std::move(step));
}

void DashboardPage::connect_cards() {
  // What the cards report goes to the state; the reporting card already shows it.
  connect(rate_card_, &MiniRateCard::currencies_changed, this,
          [this](const QStringList& codes) { state_->set_mini_rate_currencies(codes, rate_card_); });
  connect(top_metrics_, &TopMetricsCard::cards_order_changed, this,
          [this](const QStringList& ids) { state_->set_top_metrics_order(ids, top_metrics_); });
  connect(timeline_card_, &TimelineScheduleCard::events_changed, this,
          [this] { state_->set_events(timeline_card_->get_events(), timeline_card_); });
  connect(timeline_card_, &TimelineScheduleCard::zoom_changed, this,
          [this](int zoom) { state_->set_timeline_zoom(zoom, timeline_card_); });
  connect(server_card_, &ServerStatusCardV2::targets_changed, this,
          [this](const QStringList& manual) { state_->set_manual_targets(manual, server_card_); });
  connect(server_card_, &ServerStatusCardV2::country_code_resolved, state_.get(), &DashboardState::set_country);
  connect(server_card_, &ServerStatusCardV2::ping_status_changed, state_.get(), &DashboardState::set_ping_result);
  connect(server_card_, &ServerStatusCardV2::server_remove_requested, state_.get(),
          &DashboardState::remove_server_everywhere);
  connect(sub_card_, &CostIncomeCard::country_code_resolved, state_.get(), &DashboardState::set_country);
  connect(sub_card_, &CostIncomeCard::section_states_changed, this,
          [this] { state_->set_section_states(sub_card_->get_section_states(), sub_card_); });
  // The card's callback runs inside its own handlers: a refused change is one warning, and the
  // next change writes the card's items again.
  sub_card_->set_on_items_changed(
      [this] { state_->take_items(sub_card_->get_items(), sub_card_->get_group_orders(), sub_card_); });
  state_->set_mini_rate_reader([this] {
    return MiniRateValues{.amounts = rate_card_->amounts_in_row_order(), .active_index = rate_card_->get_active_index()};
  });
  connect(state_.get(), &DashboardState::changed, this, &DashboardPage::on_state_changed);
}

void DashboardPage::give_saved_state() {
  top_metrics_->set_cards_order(state_->top_metrics_order());
  rate_card_->set_currencies(state_->shown_mini_rate_codes(), state_->shown_mini_rate_amounts());
  timeline_card_->set_events(state_->events());
  timeline_card_->set_zoom(state_->timeline_zoom());
  sub_card_->set_items(state_->items());
  set_ledger_notice(state_->load_error());
  sub_card_->set_server_country_cache(state_->country_cache());
  sub_card_->set_server_ping_cache(state_->ping_cache());
  sub_card_->set_group_orders(state_->group_orders());
  sub_card_->set_section_states(state_->section_states());
  sub_card_->set_settlement_currency(state_->settlement_currency());
  server_card_->set_country_cache(state_->country_cache());
  refresh_monitor_targets();
}

// ---------------------------------------------------------------------------------------------
// The state's notice

void DashboardPage::on_state_changed(const DashboardChange& change) {
  using A = DashboardAspect;
  if (change.has(A::Items) && change.source != sub_card_) sub_card_->set_items(state_->items(), change.items);
  if (change.has(A::Sections) && change.source != sub_card_) sub_card_->set_section_states(state_->section_states());
  if (change.has(A::CountryCache)) {
    sub_card_->set_server_country_cache(state_->country_cache());
    server_card_->set_country_cache(state_->country_cache());
  }
  if (change.has(A::PingCache) || (change.has(A::Items) && change.has(A::CountryCache)))
    sub_card_->set_server_ping_cache(state_->ping_cache());
  if (change.has(A::MonitorTargets) && change.source != server_card_) refresh_monitor_targets();
  if (change.has(A::Events) && change.source != timeline_card_) timeline_card_->set_events(state_->events());
  if (change.has(A::Zoom) && change.source != timeline_card_) timeline_card_->set_zoom(state_->timeline_zoom());
  if (change.has(A::TopOrder) && change.source != top_metrics_)
    top_metrics_->set_cards_order(state_->top_metrics_order());
  if (change.has(A::MiniRate) && change.source != rate_card_)
    rate_card_->set_currencies(state_->shown_mini_rate_codes(), state_->shown_mini_rate_amounts());
  if (change.has(A::Settlement)) sub_card_->set_settlement_currency(state_->settlement_currency());
  if (change.has(A::Visibility)) show_visibility();
  if (change.has(A::Ledger)) set_ledger_notice(state_->load_error());
}

void DashboardPage::refresh_monitor_targets() {
  server_card_->set_target_metadata(state_->target_metadata(sub_card_->language()));
  server_card_->set_targets(state_->monitor_targets());
}

void DashboardPage::show_visibility() {
  const QMap<QString, bool>& flags = state_->visibility();
  top_metrics_->set_card_visibility(flags);
  set_shown(finance_tabs_, flags.value(QStringLiteral("finance_group"), true));
  sub_card_->set_section_visibility(flags);
}

void DashboardPage::set_ledger_notice(const QString& message) {
  const std::optional<QString> snapshot = state_->snapshot_failure();
  if (message.isEmpty() && !snapshot) {
    ledger_notice_->clear();
    ledger_notice_->hide();
    return;
  }
  const QString prefix =
      is_chinese(language_) ? QStringLiteral("无法读取账本：") : QStringLiteral("Could not read the ledger: ");
  ledger_notice_->setText(message.isEmpty() ? snapshot_failure_notice(language_, *snapshot) : prefix + message);
  ledger_notice_->show();
}

// ---------------------------------------------------------------------------------------------
// What the main window calls

void DashboardPage::update_rates(const ExchangeSnapshot* snapshot) {
  const std::optional<ExchangeSnapshot> value = snapshot ? std::optional<ExchangeSnapshot>(*snapshot) : std::nullopt;
  rate_card_->set_snapshot(value);
  sub_card_->set_snapshot(value);
}

void DashboardPage::set_decimal_places(int places) {
  decimal_places_ = places;
  rate_card_->set_decimal_places(places);
}

void DashboardPage::set_translations(Translator t, const QString& language_code) {
  language_ = language_code;
  rate_card_->set_translations(t, language_code);
  timeline_card_->set_translations(language_code);
  server_card_->set_translations(t, language_code);
  sub_card_->set_translations(t, language_code);
  finance_tabs_->set_finance_lang(language_code);
  if (!state_->load_error().isEmpty()) set_ledger_notice(state_->load_error());
  state_->apply_visibility(state_->visibility(), false);
}

void DashboardPage::save_state() { state_->save_state(); }

QMap<QString, bool> DashboardPage::get_dashboard_visibility() const { return state_->visibility(); }

QString DashboardPage::get_settlement_currency() const { return state_->settlement_currency(); }

void DashboardPage::set_settlement_currency(const QString& code, bool persist) {
  state_->set_settlement_currency(code, persist);
}

void DashboardPage::apply_dashboard_visibility(const QMap<QString, bool>& flags, bool persist) {
  state_->apply_visibility(flags, persist);
}

ordered_json DashboardPage::get_ai_chat_settings() const {
  if (unsealed_ai_settings_) return *unsealed_ai_settings_;
  // Stored messages that needed no repair need no check at the popup's next save.
  bool messages_normal = false;
  ordered_json settings = _normalize_settings(state_->ai_chat_settings(), &messages_normal);
  if (messages_normal) ai_sessions_repaired_ = true;
  return settings;
}

ordered_json DashboardPage::get_ai_provider_settings() const {
  if (!unsealed_ai_settings_) return _normalize_settings(state_->ai_chat_provider_settings());
  ordered_json out = ordered_json::object();
  for (auto it = unsealed_ai_settings_->begin(); it != unsealed_ai_settings_->end(); ++it)
    out[it.key()] = it.key() == "sessions" ? ordered_json::array() : it.value();
  return out;
}

bool DashboardPage::_save_ai_chat_settings(const ordered_json& settings) {
  // Keys reach the file only in their protected form. A key that cannot be protected is not
  // written; this run keeps using it from memory, and the caller says so.
  ordered_json plain = _normalize_settings(settings);
  // The sessions, often the bulk of the object, are set aside while the keys are sealed.
  ordered_json sessions = std::exchange(plain["sessions"], ordered_json::array());
  ordered_json stored = _ai_chat_storage_form(plain);
  const bool sealed = every_api_key_sealed(plain, stored);
  if (sealed) {
    unsealed_ai_settings_.reset();
  } else {
    plain["sessions"] = sessions;
    unsealed_ai_settings_ = std::move(plain);
  }
  stored["sessions"] = std::move(sessions);
  state_->set_ai_chat_settings(std::move(stored));
  ai_sessions_repaired_ = true;
  if (ai_dialog_) ai_dialog_->_refresh_provider();
  return sealed;
}

bool DashboardPage::_save_ai_chat_sessions(const ordered_json& settings, const ordered_json& sessions) {
  // As _save_ai_chat_settings, but the stored sessions are changed in place: what the popup did
  // not change since the last save is neither copied nor repaired again.
  ordered_json plain = _normalize_settings(settings);
  plain["sessions"] = ordered_json::array();
  ordered_json stored = _ai_chat_storage_form(plain);
  const bool sealed = every_api_key_sealed(plain, stored);
  const bool repaired = ai_sessions_repaired_;
  state_->edit_ai_chat_settings([&](ordered_json& current) {
    ordered_json earlier = ordered_json::array();
    if (const auto it = current.find("sessions"); it != current.end()) earlier = std::move(*it);
    stored["sessions"] = sync_chat_sessions(std::move(earlier), sessions, repaired);
    if (!sealed) plain["sessions"] = stored["sessions"];
    current = std::move(stored);
  });
  ai_sessions_repaired_ = true;
  if (sealed) {
    unsealed_ai_settings_.reset();
  } else {
    unsealed_ai_settings_ = std::move(plain);
  }
  if (ai_dialog_) ai_dialog_->_refresh_provider();
  return sealed;
}

// ---------------------------------------------------------------------------------------------
// Floating button and popup

void DashboardPage::create_floating_button() {
  floating_ai_btn_ = new QPushButton(QStringLiteral("AI"), this);
  floating_ai_btn_->setObjectName(QStringLiteral("_floating_ai_btn"));
  floating_ai_btn_->setFixedSize(kButtonSize, kButtonSize);
  floating_ai_btn_->setCursor(Qt::PointingHandCursor);
  floating_ai_btn_->setFocusPolicy(Qt::NoFocus);
  floating_ai_btn_->setStyleSheet(QString::fromLatin1(kFloatingButtonStyle));
  auto* shadow = new QGraphicsDropShadowEffect(floating_ai_btn_);
  shadow->setBlurRadius(28);
  shadow->setOffset(0, 10);
  shadow->setColor(QColor(0, 0, 0, 72));
  floating_ai_btn_->setGraphicsEffect(shadow);
  connect(floating_ai_btn_, &QPushButton::clicked, this, &DashboardPage::toggle_ai_assistant);
  place_floating_button();
}

void DashboardPage::place_floating_button() {
  if (!floating_ai_btn_) return;
  floating_ai_btn_->move(kButtonLeft, std::max(kButtonMinTop, height() - kButtonSize - kButtonBottomGap));
  floating_ai_btn_->raise();
}

void DashboardPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  place_floating_button();
}

void DashboardPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place_floating_button();
}

AiPopupCallbacks DashboardPage::popup_callbacks() {
  // The walk of a tool call: popup -> here -> applier (assistant/) -> state (dashboard/) -> plans.
  return AiPopupCallbacks{
      .items_getter = [this] { return ai_items(); },
      .language_getter = [this] { return language_; },
      .apply =
          [this](const ToolCalls& tools) {
            const QStringList notes = apply_dashboard_tools(*state_, tools);
            // An open detail chart shows what the batch changed.
            if (notes != QStringList{kNoChangesNote}) finance_tabs_->refresh_all();
            return notes;
          },
      .verify = [this](const ToolCalls& tools,
                       const QStringList& notes) { return verify_dashboard_tools(*state_, tools, notes); },
      .settings_getter = [this] { return get_ai_chat_settings(); },
      .provider_settings_getter = [this] { return get_ai_provider_settings(); },
      .settings_saver = [this](const ordered_json& settings) { _save_ai_chat_settings(settings); },
      .open_settings =
          [this] {
            if (open_app_settings_) open_app_settings_();
          },
      .sessions_saver = [this](const ordered_json& settings,
                               const ordered_json& sessions) { _save_ai_chat_sessions(settings, sessions); },
  };
}

void DashboardPage::toggle_ai_assistant() {
  if (ai_dialog_ && (ai_dialog_visible_ || ai_dialog_->isVisible())) {
    ai_dialog_->close_animated();
    ai_dialog_visible_ = false;
    return;
  }
  if (!ai_dialog_) {
    const AiPopupFactory& factory = ai_popup_factory();
    if (!factory) return;
    ai_dialog_ = factory(popup_callbacks(), this);
    if (!ai_dialog_) return;
    connect(ai_dialog_, &AiPopupHandle::visibility_changed, this,
            [this](bool visible) { ai_dialog_visible_ = visible; });
    AiPopupHandle* popup = ai_dialog_;
    connect(popup, &AiPopupHandle::finished, this, [this, popup] {
      if (ai_dialog_ == popup) {
        ai_dialog_ = nullptr;
        ai_dialog_visible_ = false;
      }
      popup->deleteLater();
    });
  }
  ai_dialog_->open_animated();
  ai_dialog_visible_ = true;
}

QList<SubscriptionItem> DashboardPage::ai_items() {
  try {
    return state_->read_plan_items();
  } catch (const std::exception& e) {
    qWarning("dashboard: the assistant could not read the ledger: %s", e.what());
    return {};
  }
}

}  // namespace varnok
