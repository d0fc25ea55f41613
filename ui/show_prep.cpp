#include "ui/show_prep.h"

#include <QCoreApplication>
#include <QLayout>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QWidget>
#include <utility>

namespace varnok {

namespace {

// Longest slice of preparing; a slice ends after the widget that passes it.
constexpr int kSliceMs = 4;
// After a round that found nothing to do, the widget is looked over again this often, a few
// times, for what was added or changed meanwhile (rows built in slices of their own).
constexpr int kRecheckMs = 400;
constexpr int kQuietRounds = 3;
// While the widget keeps gaining widgets, it is only styled, this often.
constexpr int kSettleMs = 120;
// A tree that keeps changing under its own layout is left to its show after this many rounds.
constexpr int kMaxRounds = 12;

// Children before their parent; `all`: explicitly hidden subtrees too.
void post_order(QWidget* w, bool all, QList<QPointer<QWidget>>& out) {
  for (QObject* child : w->children()) {
    auto* cw = qobject_cast<QWidget*>(child);
    if (!cw || cw->isWindow() || (!all && cw->isHidden())) continue;
    post_order(cw, all, out);
  }
  out.append(w);
}

// The parent before its children, explicitly hidden subtrees left out.
void pre_order(QWidget* w, QList<QPointer<QWidget>>& out) {
  out.append(w);
  for (QObject* child : w->children()) {
    auto* cw = qobject_cast<QWidget*>(child);
    if (cw && !cw->isWindow() && !cw->isHidden()) pre_order(cw, out);
  }
}

}  // namespace

void set_shown(QWidget* widget, bool shown) {
  if (shown && !widget->isHidden()) return;
  widget->setVisible(shown);
}

bool in_view(const QWidget* widget) {
  if (!widget->isVisible()) return false;
  QRect r = widget->rect();
  for (const QWidget* w = widget; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
    r.translate(w->pos());
    r &= w->parentWidget()->rect();
    if (r.isEmpty()) return false;
  }
  return true;
}

ShowPreparer::ShowPreparer(QWidget* widget, std::function<QRect()> geometry)
    : QObject(widget), widget_(widget), geometry_(std::move(geometry)), timer_(new QTimer(this)) {
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, &ShowPreparer::run_slice);
  // A widget made asks to be styled in the next turn of the event loop, all of them in the same
  // turn: here those inside the hidden widget wait for the slices instead.
  QCoreApplication::instance()->installEventFilter(this);
  filtering_ = true;
}

ShowPreparer::~ShowPreparer() {
  if (filtering_) QCoreApplication::instance()->removeEventFilter(this);
}

bool ShowPreparer::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::PolishRequest || !watched->isWidgetType() || !widget_ || widget_->isVisible())
    return false;
  auto* w = static_cast<QWidget*>(watched);
  // Styled by the next slice's styling round, or by the show, or by whatever measures it first.
  return w == widget_ || widget_->isAncestorOf(w);
}

void ShowPreparer::start() {
  styled_count_ = -1;
  quiet_rounds_ = 0;
  rounds_ = 0;
  prepared_ = false;
  begin(Phase::Style);
  timer_->start(0);
}

bool ShowPreparer::running() const { return timer_->isActive(); }

void ShowPreparer::begin(Phase phase) {
  phase_ = phase;
  queue_.clear();
  next_ = 0;
  if (!widget_) return;
  if (phase == Phase::Lay)
    pre_order(widget_, queue_);
  else
    post_order(widget_, phase == Phase::Style, queue_);
}

void ShowPreparer::stop() {
  timer_->stop();
  if (std::exchange(filtering_, false)) QCoreApplication::instance()->removeEventFilter(this);
  queue_.clear();
  measured_.clear();
  if (!std::exchange(prepared_, true)) emit prepared();
  emit done();
}

void ShowPreparer::run_slice() {
  // Shown, the toolkit does the rest in its own show.
  if (!widget_ || widget_->isVisible()) {
    stop();
    return;
  }
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < kSliceMs) {
    if (next_ < queue_.size()) {
      if (QWidget* w = queue_.at(next_++)) worked_ = step(w) || worked_;
      continue;
    }
    if (phase_ == Phase::Style && queue_.size() != styled_count_) {
      // Still growing (rows built in slices of their own): measured now, it would be measured
      // again; styled again after a pause, measured once it holds still.
      styled_count_ = queue_.size();
      begin(Phase::Style);
      timer_->start(kSettleMs);
      return;
    }
    if (phase_ != Phase::Lay) {
      begin(phase_ == Phase::Style ? Phase::Measure : Phase::Lay);
      continue;
    }
    // A round is over: at once again while it found work, later when it found none.
    quiet_rounds_ = worked_ ? 0 : quiet_rounds_ + 1;
    worked_ = false;
    if (quiet_rounds_ == 1 && !std::exchange(prepared_, true)) emit prepared();
    if (quiet_rounds_ >= kQuietRounds || ++rounds_ >= kMaxRounds) {
      stop();
      return;
    }
    begin(Phase::Style);
    if (quiet_rounds_ > 0) {
      timer_->start(kRecheckMs);
      return;
    }
  }
  timer_->start(0);
}

bool ShowPreparer::step(QWidget* w) {
  switch (phase_) {
    case Phase::Style:
      if (w->testAttribute(Qt::WA_WState_Polished)) return false;
      w->ensurePolished();
      return true;
    case Phase::Measure: {
      // Children first: a layout that changed lays out again and tells the one above (a hidden
      // widget's layout requests go unanswered), so the change climbs to the top in one round.
      const bool laid = w->layout() && w->layout()->activate();
      // The layouts above ask their items for these hints and keep them.
      if (measured_.contains(w)) return laid;
      measured_.insert(w);
      w->sizeHint();
      w->minimumSizeHint();
      return true;
    }
    case Phase::Lay: break;
  }
  if (w == widget_ && geometry_) {
    const QRect target = geometry_();
    if (target.isValid() && target != w->geometry()) w->setGeometry(target);
  }
  // A layout that is up to date does nothing here; one that changed meanwhile lays out again.
  QLayout* layout = w->layout();
  bool laid = layout && layout->activate();
  if (w->testAttribute(Qt::WA_PendingMoveEvent) || w->testAttribute(Qt::WA_PendingResizeEvent)) {
    lay_out(w);
    laid = true;
  }
  // A scroll area sizes its content on its own events, which a hidden one does not get once
  // its content has grown: sized again here, from the content's hints as they are now.
  if (auto* area = qobject_cast<QScrollArea*>(w); area && area->widget()) {
    const QSize before = area->widget()->size();
    area->setWidgetResizable(area->widgetResizable());
    laid = laid || area->widget()->size() != before;
  }
  return laid;
}

void ShowPreparer::lay_out(QWidget* w) {
  // What a show would send first, sent now: the widget takes its size (its layout places its
  // children, a scroll area its viewport) while its parent is hidden. As in the toolkit's own
  // layout of a hidden widget for rendering, it counts as visible while it handles them.
  const bool was_visible = w->testAttribute(Qt::WA_WState_Visible);
  w->setAttribute(Qt::WA_WState_Visible, true);
  if (w->testAttribute(Qt::WA_PendingMoveEvent)) {
    QMoveEvent e(w->pos(), w->pos());
    QCoreApplication::sendEvent(w, &e);
    w->setAttribute(Qt::WA_PendingMoveEvent, false);
  }
  if (w->testAttribute(Qt::WA_PendingResizeEvent)) {
    QResizeEvent e(w->size(), QSize());
    QCoreApplication::sendEvent(w, &e);
    w->setAttribute(Qt::WA_PendingResizeEvent, false);
  }
  if (!was_visible) w->setAttribute(Qt::WA_WState_Visible, false);
}

}  // namespace varnok
