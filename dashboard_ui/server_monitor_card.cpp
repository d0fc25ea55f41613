/*
 * Shows one row per monitored target and keeps it current from background workers. state_ holds
 * the targets, countries and ping results, and rows_ maps each target to its widgets, so a change
 * goes to state_ first and is then copied to the row. A sweep, begun by the timer, the refresh
 * button or a new set of targets, starts one PingWorker per target, and answers carry their
 * sweep's generation so that stale ones can be dropped. Country lookups are started separately by
 * rebuild_rows. When targets change, rows must be rebuilt before the sweep, because the refresh
 * methods skip a target without a row.
 */
#include "dashboard_ui/server_monitor_card.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QThreadPool>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

#include "common/bilingual.h"
#include "common/constants.h"
#include "core/clock.h"
#include "dashboard/server_workers.h"
#include "dashboard_ui/card_drag_proxy.h"
#include "ui/dialog_runner.h"
#include "ui/elided_label.h"
#include "ui/flags.h"
#include "ui/show_prep.h"

namespace varnok {

namespace {

constexpr int kSweepIntervalMs = 10000;

QString empty_text(const QString& lang) {
  return zh_or_en(lang, QStringLiteral("还没有监控目标，点击右上角 + 添加 IP 或域名。"),
                  QStringLiteral("No targets yet. Click + to add an IP address or domain."));
}


}  // namespace

// paintEvent draws the string as it stands, so the label must not treat a status that looks like
// markup as rich text.
StatusTextLabel::StatusTextLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setTextFormat(Qt::PlainText);
}

// The colour is applied while painting and not through a style sheet, so a change costs one
// repaint and no restyling; an equal colour costs nothing.
void StatusTextLabel::set_colour(const QColor& colour) {
  if (colour == colour_) return;
  colour_ = colour;
  update();
}

// Replaces QLabel's own painting, so frame, margin, alignment and text direction are all handled
// here. Without a valid colour_ the text keeps the palette's colour.
void StatusTextLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  drawFrame(&painter);
  QPalette pal = palette();
  if (colour_.isValid()) pal.setColor(QPalette::WindowText, colour_);
  const QRect cr = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  // visualAlignment swaps left and right in a right-to-left layout, while the direction flag
  // follows the text itself.
  const int flags = int(QStyle::visualAlignment(layoutDirection(), alignment())) |
                    (text().isRightToLeft() ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight);
  // A status wider than its room shows its start and "…"; the whole of it is in the tooltip.
  const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, cr.width());
  // elidedText returns the text unchanged when it fits, so equality means nothing was cut and no
  // tooltip is needed.
  const QString tip = shown == text() ? QString() : text();
  // This runs on each paint, and setToolTip sends an event each time it is called, so it is called
  // only for a real change.
  if (toolTip() != tip) setToolTip(tip);
  style()->drawItemText(&painter, cr, flags, pal, isEnabled(), shown, QPalette::WindowText);
}

// latest_generation_ is shared with the workers on pool threads, which can still be running when
// the card is destroyed; shared ownership keeps the counter alive for them.
ServerStatusCardV2::ServerStatusCardV2(QWidget* parent)
    : QFrame(parent), latest_generation_(std::make_shared<std::atomic_int>(0)), lookups_stop_(make_lookup_flag()) {
  setObjectName(QStringLiteral("RowsCard"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(10, 8, 10, 10);
  outer->setSpacing(6);

  auto* header = new QHBoxLayout();
  header->setSpacing(6);
  title_ = new QLabel(QStringLiteral("服务器监控"), this);
  title_->setObjectName(QStringLiteral("SectionTitle"));
  summary_ = new QLabel(this);
  summary_->setTextFormat(Qt::PlainText);
  summary_->setStyleSheet(QStringLiteral("color: #94a3b8; font-size: 11px;"));
  refresh_ = new QPushButton(QStringLiteral("↻"), this);
  add_ = new QPushButton(QStringLiteral("+"), this);
  for (QPushButton* b : {refresh_, add_}) {
    b->setObjectName(QStringLiteral("InlineRefreshButton"));
    b->setFixedSize(22, 22);
  }
  header->addWidget(title_);
  header->addWidget(summary_, 1);
  header->addStretch();
  header->addWidget(refresh_);
  header->addWidget(add_);
  outer->addLayout(header);
  connect(refresh_, &QPushButton::clicked, this, &ServerStatusCardV2::_ping_all);
  connect(add_, &QPushButton::clicked, this, &ServerStatusCardV2::_on_add);

  rows_area_ = new QWidget(this);
  rows_layout_ = new QVBoxLayout(rows_area_);
  rows_layout_->setContentsMargins(0, 0, 0, 0);
  rows_layout_->setSpacing(3);
  outer->addWidget(rows_area_);

  empty_ = new QLabel(empty_text(lang_), this);
  empty_->setWordWrap(true);
  empty_->setTextFormat(Qt::PlainText);
  empty_->setStyleSheet(QStringLiteral("color: #94a3b8; font-size: 12px; padding: 8px 4px 2px 4px;"));
  outer->addWidget(empty_);
  outer->addStretch();

  // Only configured here. _sync_sweep_timer starts it once there are targets.
  timer_ = new QTimer(this);
  timer_->setInterval(kSweepIntervalMs);
  connect(timer_, &QTimer::timeout, this, &ServerStatusCardV2::_ping_all);

  refresh_empty_state();
  refresh_summary();
  // Rows made later ignore presses, which then reach the watched rows area.
  drag_proxy_ = new CardDragProxy(this, [this] { emit drag_requested(); });
}

// Tells lookups still holding the flag that the card is gone, without waiting for them. A late
// result does no harm either, since Qt drops the connections of a destroyed receiver.
ServerStatusCardV2::~ServerStatusCardV2() { lookups_stop_->store(true); }

// state_ builds detail and summary texts for a given language on request, so switching means
// asking for them again; no new sweep is needed.
void ServerStatusCardV2::set_translations(Translator translator, const QString& language) {
  translator_ = std::move(translator);
  lang_ = language;
  title_->setText(zh_or_en(lang_, QStringLiteral("服务器监控"), QStringLiteral("Server Monitor")));
  refresh_->setToolTip(zh_or_en(lang_, QStringLiteral("立即刷新"), QStringLiteral("Refresh now")));
  add_->setToolTip(zh_or_en(lang_, QStringLiteral("添加服务器"), QStringLiteral("Add server")));
  empty_->setText(empty_text(lang_));
  for (const QString& t : state_.targets()) refresh_detail(t);
  refresh_summary();
}

// Best given before set_targets: rebuild_rows starts a lookup for each target whose country state_
// does not have at that moment.
void ServerStatusCardV2::set_country_cache(const OrderedMap<QString>& cache) {
  state_.set_country_cache(cache);
  for (auto it = rows_.cbegin(); it != rows_.cend(); ++it) {
    _apply_flag_pixmap_to_label(it->flag, state_.country_code(it.key()));
    refresh_detail(it.key());
  }
}

void ServerStatusCardV2::set_target_metadata(const OrderedMap<ServerTargetMetadata>& metadata) {
  state_.set_target_metadata(metadata);
  for (const QString& t : state_.targets()) {
    refresh_name(t);
    refresh_detail(t);
  }
}

// Replaces the targets, rebuilds the rows and sweeps at once, so the first results need not wait
// for the timer's first tick ten seconds later.
void ServerStatusCardV2::set_targets(const QList<MonitorTarget>& targets) {
  state_.set_targets(targets);
  // Off screen, the rows area shows before its rows are made: shown after them, it would style
  // and lay out every row at once, before the card has its size.
  if (!isVisible()) refresh_empty_state();
  rebuild_rows();
  refresh_empty_state();
  refresh_summary();
  if (!state_.targets().isEmpty()) _ping_all();
  _sync_sweep_timer();
}

// Sweeps run while there is something to ping; an empty card wakes no one.
void ServerStatusCardV2::_sync_sweep_timer() {
  // A running timer is left alone, because start() would begin its interval anew and put off the
  // next sweep.
  if (state_.targets().isEmpty()) timer_->stop();
  else if (!timer_->isActive()) timer_->start();
}

// Marks each target as manual, which gives its row a remove button and makes it editable from the
// menu.
void ServerStatusCardV2::set_targets(const QStringList& manual_targets) {
  QList<MonitorTarget> list;
  for (const QString& t : manual_targets) list.append(MonitorTarget{.target = t, .automatic = false});
  set_targets(list);
}

// Starts one sweep. When state_ declines to begin one, only the empty text, the button and the
// summary are brought up to date.
void ServerStatusCardV2::_ping_all() {
  if (!state_.begin_sweep(lang_)) {
    refresh_empty_state();
    refresh_summary();
    return;
  }
  // Published before any worker of this sweep is started: workers left from an earlier sweep can
  // see that they are outdated, and the new ones never compare themselves with the old number.
  latest_generation_->store(state_.generation());
  for (auto it = rows_.cbegin(); it != rows_.cend(); ++it) {
    it->dot->set_colour(QColor(kMonitorCheckingColour));
    refresh_detail(it.key());
  }
  refresh_empty_state();
  refresh_summary();
  QThreadPool* pool = ping_thread_pool();
  for (const QString& t : state_.targets()) {
    // The pool takes ownership and deletes the worker after its run. Signals come from the
    // carrier, a separate object, and are connected before the start so that a quick answer can't
    // be missed.
    auto* task = new PingWorker(state_.generation(), t, latest_generation_);
    // The signal is raised on a pool thread while the card lives in the GUI thread, so Qt queues
    // the call and the slot may touch widgets.
    connect(task->carrier(), &PingSignals::result, this, &ServerStatusCardV2::_on_ping_result);
    pool->start(task);
  }
}

// Lets state_ judge the answer first. A Stale one changes nothing on screen; an Applied one
// recolours its row and is announced to listeners. Any outcome but Stale refreshes the button and
// summary, even when no row was touched.
void ServerStatusCardV2::_on_ping_result(int generation, const QString& target, bool alive, int latency_ms,
                                         const QString& detail) {
  // Taken when the answer reaches the card, not when the ping was sent.
  const QString now = clock_now().time().toString(QStringLiteral("HH:mm:ss"));
  const auto use = state_.apply_ping_result(generation, target, alive, latency_ms, detail, lang_, now);
  if (use == ServerMonitorState::ResultUse::Stale) return;
  if (use == ServerMonitorState::ResultUse::Applied && rows_.contains(target)) {
    rows_.value(target).dot->set_colour(QColor(state_.detail_colour(target)));
    refresh_detail(target);
    emit ping_status_changed(target, alive, latency_ms, detail);
  }
  refresh_empty_state();
  refresh_summary();
}

// Shows the code that store_country returns, not the raw argument. The row may have gone while the
// lookup ran, so it is checked for; a non-empty code is announced even then.
void ServerStatusCardV2::_on_geo_result(const QString& target, const QString& country_code) {
  const QString code = state_.store_country(target, country_code);
  if (rows_.contains(target)) {
    _apply_flag_pixmap_to_label(rows_.value(target).flag, code);
    refresh_detail(target);
  }
  if (!code.isEmpty()) emit country_code_resolved(target, code);
}

// A cancelled prompt or an entry that state_ refuses leaves the card as it was. Otherwise the rows
// come first, so that the sweep finds a dot to colour, and the timer is synced because this may be
// the first target. Listeners receive the manual targets only.
void ServerStatusCardV2::_on_add() {
  const auto text = ask_text(this, zh_or_en(lang_, QStringLiteral("添加服务器"), QStringLiteral("Add Server")),
                             zh_or_en(lang_, QStringLiteral("输入 IP 或域名:"), QStringLiteral("Enter IP or domain:")));
  if (!text || !state_.add_manual(*text)) return;
  rebuild_rows();
  refresh_empty_state();
  _ping_all();
  _sync_sweep_timer();
  emit targets_changed(state_.manual_targets());
  refresh_summary();
}

// Checked again although the menu disables Edit for automatic targets: the entry runs queued, and
// the target may have been removed in the meantime.
void ServerStatusCardV2::_edit_target(const QString& target) {
  if (state_.is_automatic(target) || !state_.has_target(target)) return;
  const auto text =
      ask_text(this, zh_or_en(lang_, QStringLiteral("修改服务器"), QStringLiteral("Edit Server")),
               zh_or_en(lang_, QStringLiteral("输入 IP 或域名:"), QStringLiteral("Enter IP or domain:")), target);
  if (!text || !state_.replace_manual(target, *text)) return;
  rebuild_rows();
  refresh_empty_state();
  _ping_all();
  emit targets_changed(state_.manual_targets());
  refresh_summary();
}

// Needs no new sweep, as the remaining targets are unchanged, but the timer is synced because the
// last one may have gone.
void ServerStatusCardV2::_remove(const QString& target) {
  if (!state_.remove_manual(target)) return;
  rebuild_rows();
  refresh_empty_state();
  refresh_summary();
  _sync_sweep_timer();
  emit targets_changed(state_.manual_targets());
}

QMenu* ServerStatusCardV2::_build_row_menu(const QString& target) {
  auto* menu = new QMenu(this);
  const bool automatic = state_.is_automatic(target);
  // Entries run once the menu's own handler has returned: Edit asks in a loop of its own, and the
  // menu (deleted on close) must not be gone under its handler.
  const auto add = [this, menu](const QString& text, auto slot) {
    QAction* action = menu->addAction(text);
    connect(action, &QAction::triggered, this, slot, Qt::QueuedConnection);
    return action;
  };
  // The entries capture the target by value, since they run after this function and its reference
  // parameter are gone.
  add(zh_or_en(lang_, QStringLiteral("复制 IP"), QStringLiteral("Copy IP")),
      [target] { QGuiApplication::clipboard()->setText(target); });
  QAction* edit =
      add(zh_or_en(lang_, QStringLiteral("修改"), QStringLiteral("Edit")), [this, target] { _edit_target(target); });
  edit->setEnabled(!automatic);
  if (automatic) {
    // An automatic target is not the card's to remove: the entry only emits the request, and the
    // row stays until new targets are set.
    add(zh_or_en(lang_, QStringLiteral("删除服务器"), QStringLiteral("Delete server")),
        [this, target] { emit server_remove_requested(target); });
  } else {
    add(zh_or_en(lang_, QStringLiteral("删除"), QStringLiteral("Remove")), [this, target] { _remove(target); });
  }
  return menu;
}

// popup() returns at once, so the menu can't be deleted here; the attribute makes it delete itself
// on closing.
void ServerStatusCardV2::show_row_menu(const QString& target, const QPoint& global_pos) {
  QMenu* menu = _build_row_menu(target);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(global_pos);
}

// Discards the old rows, makes new ones in the order of state_.targets(), then starts lookups for
// targets whose country is unknown.
void ServerStatusCardV2::rebuild_rows() {
  for (const RowWidgets& r : std::as_const(rows_)) {
    rows_layout_->removeWidget(r.row);
    r.row->hide();
    // Deletion is deferred because a rebuild can start from a click on the remove button inside
    // one of these rows, which must outlive its own handler. Hiding the row first keeps it off the
    // screen until then.
    r.row->deleteLater();
  }
  rows_.clear();
  for (const QString& t : state_.targets()) {
    RowWidgets r = make_row(t);
    rows_.insert(t, r);
    rows_layout_->addWidget(r.row);
    // Must follow the insert, because refresh_detail finds the label through rows_.
    refresh_detail(t);
  }
  for (const QString& t : state_.targets()) {
    if (state_.has_country(t)) continue;
    // Carries the flag that the destructor sets, so that a lookup can learn that its result is no
    // longer wanted.
    auto* task = new GeoWorker(t, state_.note_hint(t), lookups_stop_);
    connect(task->carrier(), &GeoSignals::result, this, &ServerStatusCardV2::_on_geo_result);
    QThreadPool::globalInstance()->start(task);
  }
}

// Builds the widgets but does not register them: the caller puts the result into rows_. The name
// is therefore filled in directly at the end, as refresh_name would not find the row yet, and the
// detail stays empty until refresh_detail runs.
ServerStatusCardV2::RowWidgets ServerStatusCardV2::make_row(const QString& target) {
  RowWidgets r;
  r.row = new QWidget(rows_area_);
  r.row->setContextMenuPolicy(Qt::CustomContextMenu);
  // The position arrives in the row's own coordinates, while the menu needs global ones.
  connect(r.row, &QWidget::customContextMenuRequested, this,
          [this, target, w = r.row](const QPoint& pos) { show_row_menu(target, w->mapToGlobal(pos)); });
  auto* layout = new QHBoxLayout(r.row);
  layout->setContentsMargins(6, 1, 6, 1);
  layout->setSpacing(8);

  r.dot = new StatusTextLabel(QStringLiteral("●"), r.row);
  r.dot->setStyleSheet(QStringLiteral("font-size: 14px;"));
  r.dot->set_colour(QColor(kMonitorIdleColour));
  r.flag = new QLabel(r.row);
  r.flag->setFixedSize(20, 14);
  r.flag->setAlignment(Qt::AlignCenter);
  _apply_flag_pixmap_to_label(r.flag, state_.country_code(target));
  // A long name or target gives way with "…"; the whole of it stays in the tooltip.
  auto* name = new ElidedLabel(r.row);
  r.name = name;
  r.name->setStyleSheet(QStringLiteral("font-size: 13px; font-weight: 500; color: %1;").arg(UI_TEXT_PRIMARY));
  r.detail = new StatusTextLabel(QString(), r.row);
  r.detail->setStyleSheet(QStringLiteral("font-size: 11px;"));
  r.detail->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Stops a long status from widening the card; the label takes the remaining width, and its
  // paintEvent elides the text to fit.
  r.detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  layout->addWidget(r.dot);
  layout->addWidget(r.flag);
  layout->addWidget(r.name);
  layout->addWidget(r.detail, 1);
  // Automatic targets get no remove button; their menu offers a removal request instead.
  if (!state_.is_automatic(target)) {
    r.remove = new QPushButton(QStringLiteral("×"), r.row);
    r.remove->setObjectName(QStringLiteral("RemoveButton"));
    r.remove->setFixedSize(18, 18);
    connect(r.remove, &QPushButton::clicked, this, [this, target] { _remove(target); });
    layout->addWidget(r.remove);
  }
  name->set_full_text(state_.name_text(target));
  name->set_own_tooltip(_plain_lines_tooltip_html(state_.name_tooltip(target)));
  return r;
}

void ServerStatusCardV2::refresh_name(const QString& target) {
  const auto it = rows_.constFind(target);
  if (it == rows_.constEnd()) return;
  // The cast holds because make_row puts nothing but an ElidedLabel into name.
  auto* name = static_cast<ElidedLabel*>(it->name);
  name->set_full_text(state_.name_text(target));
  name->set_own_tooltip(_plain_lines_tooltip_html(state_.name_tooltip(target)));
}

// Does nothing for a target without a row, so callers can pass any target in state_ without
// checking.
void ServerStatusCardV2::refresh_detail(const QString& target) {
  const auto it = rows_.constFind(target);
  if (it == rows_.constEnd()) return;
  it->detail->set_colour(QColor(state_.detail_colour(target)));
  it->detail->setText(state_.detail_text(target, lang_));
}

// The rows area and the empty text swap places, so exactly one of them is set to show. Whether
// Refresh can be pressed is for state_ to say, which is why this also runs as sweeps begin and
// answers come in.
void ServerStatusCardV2::refresh_empty_state() {
  const bool any = !state_.targets().isEmpty();
  set_shown(rows_area_, any);
  set_shown(empty_, !any);
  refresh_->setEnabled(state_.refresh_enabled());
}

void ServerStatusCardV2::refresh_summary() { summary_->setText(state_.summary_text(lang_)); }

}  // namespace varnok
