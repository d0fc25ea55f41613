#include "app/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>
#include <limits>
#include <utility>

#include "app/app_icon.h"
#include "app/currency_row.h"
#include "app/exchange_service.h"
#include "app/frameless_resize.h"
#include "app/hotkeys.h"
#include "app/settings_dialog.h"
#include "app/startup_manager.h"
#include "app/title_bar.h"
#include "app/world_clock_page.h"
#include "common/constants.h"
#include "core/paths.h"
#include "core/state_file_writer.h"
#include "core/text_util.h"
#include "dashboard/dashboard_state.h"
#include "dashboard/dashboard_store.h"
#include "dashboard_ui/dashboard_page.h"
#include "ui/dialog_runner.h"
#include "ui/elided_label.h"
#include "ui/reorderable_list.h"
#include "ui/show_prep.h"
#include "ui/window_style.h"

namespace varnok {

namespace {

std::optional<bool> g_tray_available_override;
bool g_dashboard_after_first_frame = false;

bool tray_available() {
  return g_tray_available_override.value_or(QSystemTrayIcon::isSystemTrayAvailable());
}

QString normalized_page(const QString& tab) {
  if (tab == QLatin1String("clock") || tab == QLatin1String("dashboard")) return tab;
  return QStringLiteral("rate");
}

int page_index(const QString& tab) {
  if (tab == QLatin1String("clock")) return 0;
  if (tab == QLatin1String("dashboard")) return 2;
  return 1;
}

// A plain page widget with a vertical layout without margins.
QVBoxLayout* make_page(QWidget** page, int spacing) {
  *page = new QWidget;
  auto* layout = new QVBoxLayout(*page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return layout;
}

// A card "RowsCard"; its owner adds the header and the scroll area.
QFrame* make_rows_card(QWidget* parent) {
  auto* card = new QFrame(parent);
  card->setObjectName(QStringLiteral("RowsCard"));
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->setSpacing(8);
  return card;
}

// Fills what its widget repaints with the row cards' colour, before the widget paints.
class CardColourFill : public QObject {
 public:
  explicit CardColourFill(QWidget* widget) : QObject(widget), widget_(widget) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget_ && event->type() == QEvent::Paint) {
      QPainter painter(widget_);
      for (const QRect& rect : static_cast<QPaintEvent*>(event)->region()) painter.fillRect(rect, CARD_BACKGROUND);
    }
    return false;
  }

 private:
  QWidget* widget_;
};

QScrollArea* make_scroll_area(QWidget* parent, QWidget* content) {
  auto* scroll = new QScrollArea(parent);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(content);
  // The card shows through: the scroll area fills its viewport and (in setWidget) its content
  // with the palette otherwise, which the style sheet's transparency does not reach.
  QWidget* viewport = scroll->viewport();
  viewport->setAutoFillBackground(false);
  content->setAutoFillBackground(false);
  // The viewport lies inside the card's flat interior and paints the card's own colour itself:
  // being opaque, it ends a repaint inside it (the active row's pulse) there, instead of
  // repainting the window, the page and the card's rounded border beneath.
  viewport->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport->installEventFilter(new CardColourFill(viewport));
  return scroll;
}

}  // namespace

const QHash<QString, QString>& MainWindow::STATUS_TEXT_KEYS() {
  static const QHash<QString, QString> keys = {
      {"waiting", "status_waiting"}, {"updating", "status_updating"}, {"updated", "status_updated"},
      {"cache", "status_cache"},     {"offline", "status_offline"},   {"error", "status_error"},
      {"wise_no_token", "wise_token_missing"}};
  return keys;
}

void MainWindow::set_tray_available_override(std::optional<bool> available) {
  g_tray_available_override = available;
}

void MainWindow::set_dashboard_after_first_frame(bool after) { g_dashboard_after_first_frame = after; }

MainWindow::MainWindow(std::optional<QString> launch_language, FinanceService* finance, QWidget* parent)
    : MainWindow(std::move(launch_language), std::function<FinanceService*()>([finance] { return finance; }), parent) {
  finance_service = finance;
}

MainWindow::MainWindow(std::optional<QString> launch_language, std::function<FinanceService*()> finance_source,
                       QWidget* parent)
    : QMainWindow(parent), finance_source_(std::move(finance_source)) {
  resize(DEFAULT_WINDOW_WIDTH, DEFAULT_WINDOW_HEIGHT);
  setMinimumSize(MIN_WINDOW_WIDTH, MIN_WINDOW_HEIGHT);

  rate_manager = new ExchangeRateManager(this);
  connect(rate_manager, &ExchangeRateManager::rates_updated, this, &MainWindow::_on_rates_updated);
  connect(rate_manager, &ExchangeRateManager::status_changed, this, &MainWindow::_on_status_changed);
  connect(rate_manager, &ExchangeRateManager::catalog_updated, this, &MainWindow::_on_catalog_updated);

  hotkey_manager = new GlobalHotkeyManager(this);
  connect(hotkey_manager, &GlobalHotkeyManager::activated, this, &MainWindow::_toggle_from_hotkey);

  _geometry_save_timer = new QTimer(this);
  _geometry_save_timer->setSingleShot(true);
  _geometry_save_timer->setInterval(GEOMETRY_SAVE_DELAY_MS);
  connect(_geometry_save_timer, &QTimer::timeout, this, &MainWindow::_save_state);

  state = _load_state().value_or(ordered_json::object());

  const ClockState clock = read_clock_state(state);
  _clock_city_ids = clock.city_ids;
  _use_12h = clock.use_12h;
  _active_tab = clock.active_tab;
  _clock_timer = new QTimer(this);
  _clock_timer->setInterval(10'000);
  connect(_clock_timer, &QTimer::timeout, this, &MainWindow::_update_all_clocks);

  language_code = read_ui_language(state, launch_language);
  for (const auto& [code, names] : CURRENCY_NAMES_ML) _raw_catalog.insert(code, names.value(QStringLiteral("en")));
  currency_catalog = build_localized_catalog(_raw_catalog, language_code);
  settings = read_ui_settings(state);
  settings.launch_on_startup = is_launch_on_startup_enabled();

  Qt::WindowFlags flags = Qt::FramelessWindowHint | Qt::Window;
  if (settings.stay_on_top) flags |= Qt::WindowStaysOnTopHint;
  setWindowFlags(flags);
  // After the flags: changing them re-parents the window, which would restyle it all over again.
  apply_window_style(this);

  rate_manager->set_rate_source(settings.rate_source);

  tray_icon_image = load_app_icon();
  setWindowIcon(tray_icon_image);

  _build_ui();
  _create_tray();
  _restore_or_populate_rows();
  _retranslate_ui();
  _switch_tab(_active_tab);
}

MainWindow::~MainWindow() {
  // What this window saved is on disk before it goes (a later window reads it).
  StateFileWriter::instance().wait();
}

QString MainWindow::t(const QString& key) const { return translate(language_code, key); }

Translator MainWindow::translator() const {
  return [this](const QString& key) { return t(key); };
}

// ---------------------------------------------------------------------------------------------
// Interface

void MainWindow::_build_ui() {
  // In the window first, so that what is built inside it is styled once, not again when moved in.
  auto* root = new QWidget(this);
  root->setObjectName(QStringLiteral("Root"));
  setCentralWidget(root);
  auto* layout = new QVBoxLayout(root);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->setSpacing(8);

  title_bar = new TitleBar(root);
  title_bar->set_icon(tray_icon_image);
  connect(title_bar, &TitleBar::settings_requested, this, [this] { show_settings(); });
  connect(title_bar, &TitleBar::stay_on_top_toggled, this, &MainWindow::_toggle_stay_on_top);
  connect(title_bar, &TitleBar::minimize_requested, this, &QWidget::showMinimized);
  connect(title_bar, &TitleBar::maximize_requested, this, &MainWindow::toggle_maximize_restore);
  connect(title_bar, &TitleBar::close_requested, this, &QWidget::close);
  connect(title_bar, &TitleBar::tab_changed, this, &MainWindow::_switch_tab);
  title_bar->set_stay_on_top(settings.stay_on_top);

  page_stack = new QStackedWidget(root);
  page_stack->addWidget(_build_clock_page());
  page_stack->addWidget(_build_converter_page());
  if (!g_dashboard_after_first_frame || normalized_page(_active_tab) == QLatin1String("dashboard"))
    page_stack->addWidget(_build_dashboard_page());

  state_write_notice = new QLabel(root);
  state_write_notice->setObjectName(QStringLiteral("StateWriteNotice"));
  state_write_notice->setTextFormat(Qt::PlainText);
  state_write_notice->setWordWrap(true);
  state_write_notice->setStyleSheet(QStringLiteral("color: #fca5a5; padding: 2px 6px;"));
  state_write_notice->hide();

  layout->addWidget(title_bar);
  layout->addWidget(state_write_notice);
  layout->addWidget(page_stack, 1);
}

QWidget* MainWindow::_build_clock_page() {
  QWidget* page = nullptr;
  QVBoxLayout* page_layout = make_page(&page, 0);
  _clock_page = page;
  page->installEventFilter(this);

  _clock_container = new ReorderableVBoxContainer(
      QStringLiteral("application/x-clock-row"),
      [](QWidget* row) {
        auto* clock_row = qobject_cast<ClockRow*>(row);
        return clock_row ? clock_row->city_id().toUtf8() : QByteArray();
      });
  auto* card = make_rows_card(page);
  _clock_section_title = new QLabel(card);
  _clock_section_title->setObjectName(QStringLiteral("SectionTitle"));
  card->layout()->addWidget(_clock_section_title);
  card->layout()->addWidget(make_scroll_area(card, _clock_container));
  page_layout->addWidget(card);
  connect(_clock_container, &ReorderableVBoxContainer::order_changed, this, &MainWindow::_on_clocks_reordered);
  return page;
}

QWidget* MainWindow::_build_converter_page() {
  QWidget* page = nullptr;
  QVBoxLayout* page_layout = make_page(&page, 8);

  rows_container = new ReorderableVBoxContainer(
      QStringLiteral("application/x-currency-row"),
      [](QWidget* row) {
        auto* currency_row = qobject_cast<CurrencyRow*>(row);
        return currency_row ? currency_row->code().toUtf8() : QByteArray();
      });
  auto* card = make_rows_card(page);
  rows_card = card;

  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  section_title = new QLabel(card);
  section_title->setObjectName(QStringLiteral("SectionTitle"));
  _rate_refresh_button = new QPushButton(card);
  _rate_refresh_button->setObjectName(QStringLiteral("InlineRefreshButton"));
  _rate_refresh_button->setIcon(_make_flat_icon(14, QColor(QStringLiteral("#c4c4c4")), QStringLiteral("refresh")));
  _rate_refresh_button->setIconSize(QSize(18, 18));
  connect(_rate_refresh_button, &QPushButton::clicked, rate_manager, &ExchangeRateManager::refresh_rates);
  // Cut with "…" when the header is too narrow, the whole line in its tooltip.
  _rate_meta_label = new ElidedLabel(card, true);
  _rate_meta_label->setObjectName(QStringLiteral("InfoText"));
  _rate_meta_label->setOpenExternalLinks(true);
  _rate_meta_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  _rate_meta_label->setWordWrap(false);
  header->addWidget(section_title);
  header->addStretch(1);
  header->addWidget(_rate_refresh_button);
  header->addWidget(_rate_meta_label);
  static_cast<QVBoxLayout*>(card->layout())->addLayout(header);
  card->layout()->addWidget(make_scroll_area(card, rows_container));
  page_layout->addWidget(card, 1);
  connect(rows_container, &ReorderableVBoxContainer::order_changed, this, &MainWindow::_on_rows_reordered);
  return page;
}

void MainWindow::_take_finance_service() {
  if (finance_source_) finance_service = std::exchange(finance_source_, nullptr)();
}

QWidget* MainWindow::_build_dashboard_page() {
  _take_finance_service();
  dashboard_page =
      new DashboardPage(page_stack, finance_service, language_code, [this] { show_settings(QStringLiteral("ai")); });
  // The window's stored settlement currency wins over the page's own while the program runs.
  dashboard_page->set_settlement_currency(settings.settlement_currency, false);
  _follow_dashboard_store();
  return dashboard_page;
}

void MainWindow::_ensure_dashboard_page() {
  if (!dashboard_page) _make_dashboard_page();
  if (page_stack->indexOf(dashboard_page) < 0) page_stack->addWidget(dashboard_page);
}

void MainWindow::_build_dashboard_page_behind() {
  if (dashboard_page) return;
  _make_dashboard_page();
}

void MainWindow::_make_dashboard_page() {
  _build_dashboard_page();
  dashboard_page->set_translations(translator(), language_code);
  dashboard_page->set_decimal_places(settings.decimal_places);
  if (snapshot) dashboard_page->update_rates(&*snapshot);
  // The first save once the page's start is done, so that building and saving are separate steps.
  dashboard_page->after_start([this] { _save_state(); });
  // Built behind another page: styled and laid out meanwhile, so that its first show only paints.
  if (page_stack->currentWidget() != dashboard_page) {
    auto* preparer = new ShowPreparer(dashboard_page, [this] {
      const QWidget* current = page_stack->currentWidget();
      return current && current != dashboard_page ? current->geometry() : page_stack->contentsRect();
    });
    dashboard_page->after_start([preparer] { preparer->start(); });
    // Into the page stack once measured: the stack measures every page it holds whenever the
    // window lays out, and the page, still growing, would be measured at once in one turn.
    connect(preparer, &ShowPreparer::prepared, this, [this] {
      if (page_stack->indexOf(dashboard_page) < 0) page_stack->addWidget(dashboard_page);
    });
  }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _clock_page) _follow_clock_page(event);
  // The first frame is being drawn: the dashboard follows once it is on screen.
  if (watched == centralWidget() && event->type() == QEvent::Paint) {
    watched->removeEventFilter(this);
    QTimer::singleShot(0, this, &MainWindow::_build_dashboard_page_behind);
  }
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::_create_tray() {
  if (!tray_available()) return;
  tray_icon = new QSystemTrayIcon(tray_icon_image, this);
  tray_menu = new QMenu(this);
  // Each entry runs once the menu's own handler has returned: what it starts (a question, a
  // dialog, the quit) may run a loop of its own or take the window and its menu down.
  const auto add = [this](auto* receiver, auto slot) {
    QAction* action = tray_menu->addAction(QString());
    connect(action, &QAction::triggered, receiver, slot, Qt::QueuedConnection);
  };
  add(this, &MainWindow::show_from_tray);
  add(rate_manager, &ExchangeRateManager::refresh_rates);
  add(this, [this] { show_settings(); });
  tray_menu->addSeparator();
  add(this, &MainWindow::quit_app);
  tray_icon->setContextMenu(tray_menu);
  connect(tray_icon, &QSystemTrayIcon::activated, this, &MainWindow::_on_tray_activated);
  tray_icon->show();
}

void MainWindow::_retranslate_ui() {
  currency_catalog = build_localized_catalog(_raw_catalog, language_code);
  for (CurrencyRow* row : rows) {
    row->set_catalog(currency_catalog);
    row->set_language_tooltips(translator());
  }
  setWindowTitle(t(QStringLiteral("app_title")));
  title_bar->title_label->setText(t(QStringLiteral("app_title")));
  title_bar->set_stay_on_top(settings.stay_on_top);

  title_bar->pin_button->setToolTip(t(QStringLiteral("stay_on_top")));
  title_bar->settings_button->setToolTip(t(QStringLiteral("settings")));
  title_bar->min_button->setToolTip(t(QStringLiteral("minimize")));
  title_bar->max_button->setToolTip(t(isMaximized() ? QStringLiteral("restore") : QStringLiteral("maximize")));
  title_bar->close_button->setToolTip(t(QStringLiteral("close_button")));
  _rate_refresh_button->setToolTip(t(QStringLiteral("refresh")));
  section_title->setText(t(QStringLiteral("currency_list")));
  title_bar->tab_clock_button->setToolTip(t(QStringLiteral("world_clock")));
  title_bar->tab_rate_button->setToolTip(t(QStringLiteral("exchange_rate_tab")));
  title_bar->tab_dashboard_button->setToolTip(t(QStringLiteral("dashboard_tab")));
  _clock_section_title->setText(t(QStringLiteral("world_clock")));

  if (dashboard_page) {
    dashboard_page->set_translations(translator(), language_code);
    dashboard_page->set_decimal_places(settings.decimal_places);
  }

  for (ClockRow* row : _clock_rows) {
    row->set_format(_use_12h, language_code, translator());
    row->set_language_tooltips(translator());
    row->refresh();
  }

  _refresh_rate_meta_label();
  _sync_row_rate_availability();
  if (settings_dialog) {
    _refill_settings_dialog();
    settings_dialog->retranslate();
  }
  _on_status_changed(_status_key, _status_level);

  if (tray_icon) {
    tray_icon->setToolTip(t(QStringLiteral("app_title")));
    const QList<QAction*> actions = tray_menu->actions();
    actions[0]->setText(t(QStringLiteral("show_window")));
    actions[1]->setText(t(QStringLiteral("refresh")));
    actions[2]->setText(t(QStringLiteral("settings")));
    actions[4]->setText(t(QStringLiteral("quit")));
  }
}

void MainWindow::_on_status_changed(const QString& key, const QString& level) {
  _status_key = STATUS_TEXT_KEYS().contains(key) ? key : QStringLiteral("waiting");
  _status_level = level;
  const bool offline = _status_key == QLatin1String("offline") || _status_key == QLatin1String("error");
  if (offline != _is_offline) {
    _is_offline = offline;
    if (settings_dialog) settings_dialog->set_offline(offline);
  }
  _refresh_rate_meta_label();
}

// ---------------------------------------------------------------------------------------------
// Pages, stay on top, maximise

void MainWindow::_switch_tab(const QString& tab) {
  const QString page = normalized_page(tab);
  if (page == QLatin1String("clock")) _ensure_clock_rows();
  if (page == QLatin1String("dashboard")) _ensure_dashboard_page();
  title_bar->set_active_tab(page);
  page_stack->setCurrentIndex(page_index(page));
  _active_tab = page;
  _save_state();
}

void MainWindow::_toggle_stay_on_top(bool on) { _apply_stay_on_top(on); }

void MainWindow::_apply_stay_on_top(bool on) {
  const bool flag_on = windowFlags().testFlag(Qt::WindowStaysOnTopHint);
  if (settings.stay_on_top == on && flag_on == on) {
    title_bar->set_stay_on_top(on);
    return;
  }
  const bool was_visible = isVisible();
  const bool was_maximized = isMaximized();
  const QRect geometry_before = was_maximized ? normalGeometry() : geometry();
  settings.stay_on_top = on;
  setWindowFlag(Qt::WindowStaysOnTopHint, on);  // hides the window
  if (was_visible) {
    setGeometry(geometry_before);
    if (was_maximized) showMaximized();
    else show();
    raise();
    activateWindow();
  }
  title_bar->set_stay_on_top(on);
  _save_state();
}

void MainWindow::toggle_maximize_restore() {
  if (isMaximized()) {
    _show_normal();
    clamp_window_to_available_geometry(this);
  } else {
    showMaximized();
  }
  _schedule_window_geometry_save();
  _retranslate_ui();
}

// ---------------------------------------------------------------------------------------------
// Showing, tray, hotkey, quitting

void MainWindow::start() {
  rate_manager->set_refresh_interval(
      static_cast<int>(std::clamp<qint64>(settings.refresh_interval_minutes, 1, std::numeric_limits<int>::max())));
  rate_manager->start();
  const bool restored = _restore_window_geometry_from_state();
  if (!dashboard_page) {
    centralWidget()->installEventFilter(this);
    // A window that is never drawn (covered, on a display that paints nothing) still gets it.
    QTimer::singleShot(1000, this, &MainWindow::_build_dashboard_page_behind);
  }
  show();
  _apply_hotkey_registration(settings.toggle_hotkey_enabled, settings.toggle_hotkey);
  if (restored && _maximize_after_show) {
    showMaximized();
    _maximize_after_show = false;
  }
  if (!restored) _snap_to_bottom_right();
}

void MainWindow::_show_normal() {
  const bool was_maximized = isMaximized();
  const QRect normal = normalGeometry();
  showNormal();
  // Not every platform puts the normal geometry back by itself.
  if (was_maximized && normal.isValid() && geometry() != normal) setGeometry(normal);
}

void MainWindow::show_from_tray() {
  _show_normal();
  clamp_window_to_available_geometry(this);
  raise();
  activateWindow();
  // The dialogs that went with the window come back over it.
  const QList<QPointer<QWidget>> dialogs = std::exchange(_hidden_with_window, {});
  for (const QPointer<QWidget>& dialog : dialogs) {
    if (!dialog) continue;
    dialog->show();
    dialog->raise();
  }
}

QList<QWidget*> MainWindow::_open_dialogs() const {
  QList<QWidget*> out;
  for (QWidget* w : findChildren<QWidget*>()) {
    const Qt::WindowType type = w->windowType();
    if (w->isWindow() && w->isVisible() && type != Qt::Popup && type != Qt::ToolTip) out.append(w);
  }
  return out;
}

void MainWindow::_hide_to_tray() {
  // A dialog in its own loop (a question, a dashboard dialog) would end if it were hidden: the
  // window stays while one is open.
  for (QWidget* dialog : _open_dialogs()) {
    if (is_running_modally(dialog)) return;
  }
  // The window's open dialogs go with it, so none floats alone over other programs.
  for (QWidget* dialog : _open_dialogs()) {
    _hidden_with_window.append(dialog);
    dialog->hide();
  }
  hide();
}

void MainWindow::_on_tray_activated(QSystemTrayIcon::ActivationReason reason) {
  if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick) return;
  if (isVisible()) _hide_to_tray();
  else show_from_tray();
}

void MainWindow::_toggle_from_hotkey() {
  if (isVisible() && !isMinimized()) {
    if (tray_icon) _hide_to_tray();
    else showMinimized();
  } else {
    show_from_tray();
  }
}

std::pair<bool, QString> MainWindow::_apply_hotkey_registration(bool enabled, const QString& hotkey) {
  if (!enabled) {
    hotkey_manager->unregister();
    return {true, QString()};
  }
  QString normalized;
  try {
    normalized = parse_hotkey(hotkey).normalized;
  } catch (const HotkeyParseError&) {
    return {false, hotkey};
  }
  return hotkey_manager->register_hotkey(static_cast<quintptr>(winId()), normalized);
}

void MainWindow::_begin_quit(bool saved) {
  if (_quitting) return;
  // A quit before the first frame still leaves the dashboard's file as a later one would.
  _ensure_dashboard_page();
  _quitting = true;
  if (!saved) _save_state();
  // Nothing queued is lost when the program ends right after.
  StateFileWriter::instance().flush();
  _apply_hotkey_registration(false, QString());
  if (tray_icon) tray_icon->hide();
}

bool MainWindow::quit_app() {
  if (!_quitting) {
    if (!_confirm_quit_with_unsaved_state()) return false;
    _begin_quit(true);
  }
  QCoreApplication::quit();
  return true;
}

void MainWindow::quit_on_request() {
  _begin_quit();
  QCoreApplication::quit();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (!_quitting && tray_icon && settings.minimize_to_tray_on_close) {
    _save_state();
    event->ignore();
    _hide_to_tray();
    return;
  }
  const bool quit_started_here = !_quitting;
  if (quit_started_here && !_confirm_quit_with_unsaved_state()) {
    event->ignore();
    return;
  }
  _begin_quit(quit_started_here);
  event->accept();
  // A close on the way out of quit_app is accepted without asking to quit again.
  if (quit_started_here) QCoreApplication::quit();
}

// ---------------------------------------------------------------------------------------------
// Frame, geometry

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  _apply_native_resizable_window_style();
  if (!_screen_change_connected && windowHandle()) {
    connect(windowHandle(), &QWindow::screenChanged, this, &MainWindow::_on_screen_changed);
    _screen_change_connected = true;
  }
}

void MainWindow::_apply_native_resizable_window_style() {
  // No native frame styles here: the border is hit-tested on the native window itself, which a
  // flag change may replace, so the hook is re-checked on every show.
  if (!_resizer) _resizer = new FramelessResizer(this, RESIZE_MARGIN);
  _resizer->attach();
  _native_resize_style_applied = true;
}

void MainWindow::_on_screen_changed() {
  updateGeometry();
  update();
}

void MainWindow::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  _schedule_window_geometry_save();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  if (!_is_restoring_window_geometry) clamp_window_to_available_geometry(this);
  _schedule_window_geometry_save();
}

// ---------------------------------------------------------------------------------------------
// State file

QString MainWindow::state_path() const { return QDir(app_data_dir()).filePath(QStringLiteral("ui_state.json")); }

std::optional<ordered_json> MainWindow::_load_state() {
  try {
    LoadedUiState loaded = read_ui_state(state_path());
    _state_file_damaged = loaded.damaged;
    return std::move(loaded.state);
  } catch (const FileSystemError&) {
    return std::nullopt;
  }
}

void MainWindow::_save_state() {
  if (_is_restoring_state || _state_save_held) return;
  // A ledger still opening has moved what it moves out of "dashboard.json" before any state is
  // written, as when it opened before the window.
  _take_finance_service();
  // "dashboard.json" first; its failure does not stop this save. Both files are written in this
  // order on the state files' writer; each outcome reaches the notice when it arrives (the
  // dashboard's through its state's Store change).
  try {
    if (dashboard_page) dashboard_page->save_state();
  } catch (const FileSystemError&) {
    const QString reason = dashboard_page->state().store().last_save_error();
    _record_state_write(QStringLiteral("dashboard.json"), reason.isEmpty() ? QStringLiteral("unknown error") : reason);
  } catch (const std::exception&) {
  }
  UiStateValues values;
  values.active_index = std::max<qsizetype>(0, rows.indexOf(active_row));
  values.settings = settings;
  values.language = language_code;
  for (const CurrencyRow* row : rows) values.rows.append({row->code(), row->amount_text()});
  values.clock = {_clock_city_ids, _use_12h, _active_tab};
  values.window = _window_geometry_payload();
  try {
    const QString path = state_path();
    const std::string text = dump_json(ui_state_to_json(values));
    // What could not be read is never overwritten: it may hold every row, city and setting.
    if (_state_file_damaged) {
      StateFileWriter::instance().flush();
      if (QFileInfo(path).isFile() && !set_file_aside(path)) {
        _record_state_write(QStringLiteral("ui_state.json"),
                            QStringLiteral("the unreadable file could not be moved aside"));
        ++_state_save_count;
        return;
      }
      StateFileWriter::instance().forget(path);
      _state_file_damaged = false;
    }
    // Activation and conversion both save on a keystroke; the writer does not write an unchanged
    // file again. A failed write is kept in memory: the next save and the quit write it again.
    StateFileWriter::instance().write(
        path, QByteArray(text.data(), static_cast<qsizetype>(text.size())), 0, this,
        [this](const QString& error) { _record_state_write(QStringLiteral("ui_state.json"), error); });
  } catch (const FileSystemError& e) {
    _record_state_write(QStringLiteral("ui_state.json"), QString::fromUtf8(e.what()));
  } catch (const std::exception&) {
  }
  ++_state_save_count;
}

WindowGeometry MainWindow::_window_geometry_payload() const {
  WindowGeometry g;
  g.maximized = isMaximized();
  const QRect r = g.maximized ? normalGeometry() : QRect(pos(), size());
  g.x = r.x();
  g.y = r.y();
  g.width = r.width();
  g.height = r.height();
  return g;
}

void MainWindow::_schedule_window_geometry_save() {
  if (_is_restoring_window_geometry || _is_restoring_state) return;
  _geometry_save_timer->start();
}

bool MainWindow::_restore_window_geometry_from_state() {
  const std::optional<WindowGeometry> g = read_window_geometry(state);
  if (!g) return false;
  _maximize_after_show = g->maximized;
  _is_restoring_window_geometry = true;
  move(g->x, g->y);
  resize(g->width, g->height);
  if (!_maximize_after_show) clamp_window_to_available_geometry(this);
  _is_restoring_window_geometry = false;
  return true;
}

int MainWindow::_default_window_height() const {
  QScreen* screen = windowHandle() ? windowHandle()->screen() : nullptr;
  if (!screen) screen = QGuiApplication::primaryScreen();
  return default_window_height(screen ? std::optional<QRect>(screen->availableGeometry()) : std::nullopt);
}

void MainWindow::_snap_to_bottom_right() {
  QScreen* screen = windowHandle() ? windowHandle()->screen() : nullptr;
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen || isMaximized()) return;
  const QRect target = bottom_right_geometry(screen->availableGeometry(), _default_window_height());
  resize(target.size());
  move(target.topLeft());
}

}  // namespace varnok
