#include "dashboard_ui/dashboard_page.h"

#include <QColor>
#include <QDir>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "assistant/dashboard_ai_settings.h"
#include "assistant_ui/ai_popup_handle.h"
#include "common/constants.h"
#include "core/paths.h"
#include "dashboard/dashboard_page_rules.h"
#include "dashboard/dashboard_store.h"
#include "dashboard/finance_plan_bridge.h"
#include "dashboard/timeline_geometry.h"
#include "dashboard_ui/cost_income_card.h"
#include "dashboard_ui/dashboard_dnd.h"
#include "dashboard_ui/finance_ui_tabs.h"
#include "dashboard_ui/history_view.h"
#include "dashboard_ui/mini_rate_card.h"
#include "dashboard_ui/server_monitor_card.h"
#include "dashboard_ui/timeline_schedule_card.h"
#include "dashboard_ui/top_metrics_card.h"
#include "finance_core/db.h"
#include "finance_core/service.h"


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

QMap<QString, QString> to_qmap(const OrderedMap<QString>& map) {
  QMap<QString, QString> out;
  for (const auto& [key, value] : map) out.insert(key, value);
  return out;
}

OrderedMap<QString> to_ordered(const QMap<QString, QString>& map) {
  OrderedMap<QString> out;
  for (auto it = map.constBegin(); it != map.constEnd(); ++it) out.insert(it.key(), it.value());
  return out;
}

}  // namespace

const QList<QString>& DashboardPage::VISIBILITY_KEYS() { return DASHBOARD_VISIBILITY_KEYS(); }

DashboardPage::DashboardPage(QWidget* parent, FinanceService* finance_service, const QString& language_code,
                             std::function<void()> open_app_settings)
    : QWidget(parent), _finance_service(finance_service), _open_app_settings(std::move(open_app_settings)) {
  // 1. The store and the page's copies of its keys.
  _suppress_plan_sync = false;
  _data = std::make_unique<DashboardDataManager>();
  // A key an older version left in clear is sealed at the first start that reads it.
  if (const std::optional<ordered_json> sealed = sealed_stored_form(_data->get_ai_chat_settings())) {
    _data->set_ai_chat_settings(*sealed);
    _data->save();
  }
  _server_records = _data->get_servers();
  _server_country_cache = _data->get_server_country_cache();
  _section_states = _data->get_section_states();
  _group_orders = _data->get_group_orders();
  _item_order = _data->get_item_order();
  _top_metrics_order = _data->get_top_metrics_card_order();
  _dashboard_visibility = _data->get_dashboard_visibility();
  _settlement_currency = _data->get_settlement_currency();
  _timeline_events = _data->get_schedule_events();
  _timeline_zoom = _data->get_timeline_zoom();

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
  _scroll = new QScrollArea(this);
  _scroll->setObjectName(QStringLiteral("DashboardScroll"));
  _scroll->setWidgetResizable(true);
  // Cards give way by eliding and shrinking first; a sideways bar only when nothing else fits.
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  _scroll->setFrameShape(QFrame::NoFrame);
  _container = new CardContainer();
  _container->setObjectName(QStringLiteral("DashboardCards"));
  _container->setAttribute(Qt::WA_StyledBackground, true);
  // Room below the last card for the floating button, so it never covers a card's last line.
  _container->layout()->setContentsMargins(0, 0, 0, kButtonSize + kButtonBottomGap + 6);
  _scroll->setWidget(_container);
  layout->addWidget(_scroll, 1);
  connect(_container, &CardContainer::order_changed, this, &DashboardPage::_on_order_changed);

  // 3-5. Cards, the finance frame and their wiring.
  build_cards(language_code);
  connect_cards();

  // 6-7. Saved state, then the plans.
  give_saved_state();
  _reload_plans_from_db();

  // 8. Country cache, then what the cost card and the monitor hold of the page's state.
  const QList<SubscriptionItem> items = _sub_card->get_items();
  varnok::_prime_server_country_cache(_server_country_cache, _server_records, items);
  _sub_card->set_server_country_cache(_server_country_cache);
  _sub_card->set_server_ping_cache(_server_ping_cache);
  _sub_card->set_group_orders(_group_orders);
  _sub_card->set_section_states(_section_states);
  _sub_card->set_settlement_currency(_settlement_currency);
  _server_card->set_country_cache(_server_country_cache);

  // 9-10. Monitor targets and the stored flags.
  _refresh_server_targets(items);
  apply_dashboard_visibility(_dashboard_visibility, false);

  // 11. The two cards in the stored order.
  for (const QString& id : resolve_widget_order(_data->get_widget_order()))
    _container->add_card(id == SUBSCRIPTION_WIDGET_ID ? static_cast<QWidget*>(_finance_tabs) : _top_metrics);

  // 12. The floating button.
  create_floating_button();
}

DashboardPage::~DashboardPage() = default;

void DashboardPage::build_cards(const QString& language_code) {
  _top_metrics = new TopMetricsCard();
  _rate_card = _top_metrics->mini_rate;
  _server_card = _top_metrics->server_status;
  _timeline_card = _top_metrics->timeline;
  _sub_card = new CostIncomeCard();
  // The chart is built afresh from the card's items whenever the detail window refreshes.
  ChartFactory chart_factory = [this]() -> QWidget* {
    return _build_history_content_widget(_sub_card->get_items(), _sub_card->language(), _sub_card->snapshot());
  };
  _finance_tabs = new FinanceDashboardTabs(_sub_card, std::move(chart_factory), language_code.startsWith(u"zh"), this);
}

void DashboardPage::connect_cards() {
  connect(_rate_card, &MiniRateCard::currencies_changed, this, &DashboardPage::_on_currencies_changed);
  connect(_top_metrics, &TopMetricsCard::cards_order_changed, this,
          &DashboardPage::_on_top_metrics_cards_order_changed);
  connect(_timeline_card, &TimelineScheduleCard::events_changed, this, &DashboardPage::_on_timeline_events_changed);
  connect(_timeline_card, &TimelineScheduleCard::zoom_changed, this, &DashboardPage::_on_timeline_zoom_changed);
  connect(_server_card, &ServerStatusCardV2::targets_changed, this, &DashboardPage::_on_targets_changed);
  connect(_server_card, &ServerStatusCardV2::country_code_resolved, this, &DashboardPage::_on_server_country_resolved);
  connect(_server_card, &ServerStatusCardV2::ping_status_changed, this,
          &DashboardPage::_on_server_ping_status_changed);
  connect(_server_card, &ServerStatusCardV2::server_remove_requested, this, &DashboardPage::_remove_server_everywhere);
  connect(_sub_card, &CostIncomeCard::country_code_resolved, this, &DashboardPage::_on_server_country_resolved);
  connect(_sub_card, &CostIncomeCard::section_states_changed, this, &DashboardPage::_on_section_states_changed);
  // The card's callback runs inside its own handlers: a refused change is one warning, and the
  // next change writes the card's items again.
  _sub_card->set_on_items_changed([this] {
    try {
      _on_subs_changed();
    } catch (const std::exception& e) {
      qWarning("dashboard: the item change was not written to the ledger: %s", e.what());
    }
  });
}

void DashboardPage::give_saved_state() {
  _top_metrics->set_cards_order(_top_metrics_order);
  _rate_card->set_currencies(_data->get_mini_rate_currencies(), to_qmap(_data->get_mini_rate_amounts()));
  _timeline_card->set_events(_timeline_events);
  _timeline_card->set_zoom(_timeline_zoom);
}

void DashboardPage::save_store() { _data->save(); }

// ---------------------------------------------------------------------------------------------
// What the main window calls

void DashboardPage::update_rates(const ExchangeSnapshot* snapshot) {
  const std::optional<ExchangeSnapshot> value = snapshot ? std::optional<ExchangeSnapshot>(*snapshot) : std::nullopt;
  _rate_card->set_snapshot(value);
  _sub_card->set_snapshot(value);
}

void DashboardPage::set_decimal_places(int places) {
  _decimal_places = places;
  _rate_card->set_decimal_places(places);
}

void DashboardPage::set_translations(Translator t, const QString& language_code) {
  _language = language_code;
  _rate_card->set_translations(t, language_code);
  _timeline_card->set_translations(language_code);
  _server_card->set_translations(t, language_code);
  _sub_card->set_translations(t, language_code);
  _finance_tabs->set_finance_lang(language_code);
  if (!load_error_.isEmpty()) set_ledger_notice(load_error_);
  apply_dashboard_visibility(_dashboard_visibility, false);
}

void DashboardPage::save_state() {
  retry_pending_plans();
  _data->set_mini_rate_amounts(to_ordered(_rate_card->get_amounts()));
  _data->set_mini_rate_active_index(_rate_card->get_active_index());
  _data->set_settlement_currency(_settlement_currency);
  _data->set_servers(_server_records);
  _data->set_server_country_cache(_server_country_cache);
  _data->set_section_states(_section_states);
  _data->set_group_orders(_sub_card->get_group_orders());
  QStringList ids;
  for (const SubscriptionItem& item : _sub_card->get_items()) ids.append(item.id);
  _data->set_item_order(ids);
  _data->set_top_metrics_card_order(_top_metrics->cards_order());
  _data->set_dashboard_visibility(_dashboard_visibility);
  _data->set_schedule_events(_timeline_card->get_events());
  _data->set_timeline_zoom(_timeline_card->get_zoom());
  if (!_data->save()) throw FileSystemError("could not write " + _data->path().toStdString());
}

void DashboardPage::set_settlement_currency(const QString& code, bool persist) {
  _settlement_currency = normalize_settlement_currency(code);
  _sub_card->set_settlement_currency(_settlement_currency);
  if (persist) {
    _data->set_settlement_currency(_settlement_currency);
    save_store();
  }
}

void DashboardPage::apply_dashboard_visibility(const QMap<QString, bool>& flags, bool persist) {
  // From the stored flags, so that an unstored preview does not outlive the next call.
  _dashboard_visibility = merge_dashboard_visibility(_data->get_dashboard_visibility(), flags);
  _top_metrics->set_card_visibility(_dashboard_visibility);
  _finance_tabs->setVisible(_dashboard_visibility.value(QStringLiteral("finance_group"), true));
  _sub_card->set_section_visibility(_dashboard_visibility);
  if (persist) {
    _data->set_dashboard_visibility(_dashboard_visibility);
    save_store();
  }
}

ordered_json DashboardPage::get_ai_chat_settings() const {
  return _unsealed_ai_settings ? *_unsealed_ai_settings : _normalize_settings(_data->get_ai_chat_settings());
}

bool DashboardPage::_save_ai_chat_settings(const ordered_json& settings) {
  // Keys reach the file only in their protected form. A key that cannot be protected is not
  // written; this run keeps using it from memory, and the caller says so.
  const ordered_json plain = _normalize_settings(settings);
  const ordered_json stored = _ai_chat_storage_form(plain);
  const bool sealed = every_api_key_sealed(plain, stored);
  _unsealed_ai_settings = sealed ? std::nullopt : std::optional<ordered_json>(plain);
  _data->set_ai_chat_settings(stored);
  save_store();
  if (_ai_dialog) _ai_dialog->_refresh_provider();
  return sealed;
}

// ---------------------------------------------------------------------------------------------
// Handlers that store one key and save

void DashboardPage::_on_order_changed(const QStringList& ids) {
  _data->set_widget_order(ids);
  save_store();
}

void DashboardPage::_on_currencies_changed(const QStringList& codes) {
  QStringList upper;
  for (const QString& code : codes) {
    if (upper.size() == 4) break;
    upper.append(code.trimmed().toUpper());
  }
  _data->set_mini_rate_currencies(upper);
  save_store();
}

void DashboardPage::_on_top_metrics_cards_order_changed(const QStringList& ids) {
  _top_metrics_order = clean_top_metrics_order(ids);
  _data->set_top_metrics_card_order(_top_metrics_order);
  save_store();
}

void DashboardPage::_on_timeline_events_changed() {
  _timeline_events = _timeline_card->get_events();
  _data->set_schedule_events(_timeline_events);
  save_store();
}

void DashboardPage::_on_timeline_zoom_changed(int zoom) {
  _timeline_zoom = std::clamp(zoom, ZOOM_MIN, ZOOM_MAX);
  _data->set_timeline_zoom(_timeline_zoom);
  save_store();
}

void DashboardPage::_on_targets_changed(const QStringList& manual_targets) {
  _data->set_ping_targets(manual_targets);
  save_store();
}

void DashboardPage::_on_section_states_changed() {
  _section_states = _sub_card->get_section_states();
  _data->set_section_states(_section_states);
  save_store();
}

// ---------------------------------------------------------------------------------------------
// Floating button and popup

void DashboardPage::create_floating_button() {
  _floating_ai_btn = new QPushButton(QStringLiteral("AI"), this);
  _floating_ai_btn->setObjectName(QStringLiteral("_floating_ai_btn"));
  _floating_ai_btn->setFixedSize(kButtonSize, kButtonSize);
  _floating_ai_btn->setCursor(Qt::PointingHandCursor);
  _floating_ai_btn->setFocusPolicy(Qt::NoFocus);
  _floating_ai_btn->setStyleSheet(QString::fromLatin1(kFloatingButtonStyle));
  auto* shadow = new QGraphicsDropShadowEffect(_floating_ai_btn);
  shadow->setBlurRadius(28);
  shadow->setOffset(0, 10);
  shadow->setColor(QColor(0, 0, 0, 72));
  _floating_ai_btn->setGraphicsEffect(shadow);
  connect(_floating_ai_btn, &QPushButton::clicked, this, &DashboardPage::_toggle_ai_assistant);
  _place_floating_ai_btn();
}

void DashboardPage::_place_floating_ai_btn() {
  if (!_floating_ai_btn) return;
  _floating_ai_btn->move(kButtonLeft, std::max(kButtonMinTop, height() - kButtonSize - kButtonBottomGap));
  _floating_ai_btn->raise();
}

void DashboardPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  _place_floating_ai_btn();
}

void DashboardPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  _place_floating_ai_btn();
}

void DashboardPage::_toggle_ai_assistant() {
  if (_ai_dialog && (_ai_dialog_visible || _ai_dialog->isVisible())) {
    _ai_dialog->close_animated();
    _ai_dialog_visible = false;
    return;
  }
  if (!_ai_dialog) {
    const AiPopupFactory& factory = ai_popup_factory();
    if (!factory) return;
    AiPopupCallbacks callbacks{
        .items_getter = [this] { return _ai_items(); },
        .language_getter = [this] { return _language; },
        .apply = [this](const ToolCalls& tools) { return _apply_ai_finance_actions(tools); },
        .verify = [this](const ToolCalls& tools, const QStringList& notes) {
          return _verify_ai_finance_actions(tools, notes);
        },
        .settings_getter = [this] { return get_ai_chat_settings(); },
        .settings_saver = [this](const ordered_json& settings) { _save_ai_chat_settings(settings); },
        .open_settings = [this] { _open_settings_from_ai_dialog(); },
    };
    _ai_dialog = factory(callbacks, this);
    if (!_ai_dialog) return;
    connect(_ai_dialog, &AiPopupHandle::visibility_changed, this, &DashboardPage::_on_ai_dialog_visibility_changed);
    AiPopupHandle* popup = _ai_dialog;
    connect(popup, &AiPopupHandle::finished, this, [this, popup] {
      if (_ai_dialog == popup) {
        _ai_dialog = nullptr;
        _ai_dialog_visible = false;
      }
      popup->deleteLater();
    });
  }
  _ai_dialog->open_animated();
  _ai_dialog_visible = true;
}

void DashboardPage::_on_ai_dialog_visibility_changed(bool visible) { _ai_dialog_visible = visible; }

void DashboardPage::_open_settings_from_ai_dialog() {
  if (_open_app_settings) _open_app_settings();
}

QList<SubscriptionItem> DashboardPage::_ai_items() {
  try {
    return _read_plan_items();
  } catch (const std::exception& e) {
    qWarning("dashboard: the assistant could not read the ledger: %s", e.what());
    return {};
  }
}

}  // namespace varnok
