#include "dashboard_ui/upcoming_event_list.h"

#include <QEvent>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/plain_label.h"

namespace varnok {

namespace {

constexpr int kSpacing = 6;
// Heights taken for a row before any row of its kind was measured.
constexpr int kPlainGuess = 38;
constexpr int kDetailGuess = 54;

}  // namespace

UpcomingEventList::UpcomingEventList(RowFactory factory, QWidget* parent)
    : QScrollArea(parent), factory_(std::move(factory)) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  host_ = new QWidget(this);
  layout_ = new QVBoxLayout(host_);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(kSpacing);
  setWidget(host_);
  // The card shows through: a scroll area fills its viewport and its content with the palette
  // (a light grey), which the window's style sheet does not reach.
  viewport()->setAutoFillBackground(false);
  host_->setAutoFillBackground(false);

  empty_ = plain_label(QString(), QStringLiteral("color: #9a9a9a; font-size: 12px;"), host_);
  empty_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { update_window(); });
  set_events({});
}

void UpcomingEventList::set_events(QList<UpcomingEvent> events) {
  for (QWidget* row : std::as_const(rows_)) release_row(row);
  rows_.clear();
  first_ = 0;
  while (QLayoutItem* item = layout_->takeAt(0)) delete item;
  layout_->setContentsMargins(0, 0, 0, 0);
  events_ = std::move(events);
  heights_.assign(static_cast<size_t>(events_.size()), 0);
  measured_.assign(static_cast<size_t>(events_.size()), false);
  if (events_.isEmpty()) {
    layout_->addWidget(empty_);
    empty_->show();
    layout_->addStretch(1);
    return;
  }
  empty_->hide();
  layout_->addStretch(1);
  update_window();
}

void UpcomingEventList::update_events(QList<UpcomingEvent> events) {
  if (events_.isEmpty() || events.isEmpty()) {
    set_events(std::move(events));
    return;
  }
  for (const ListSplice& s : list_splices(events_, events)) splice(s, events);
  update_window();
}

void UpcomingEventList::splice(const ListSplice& s, const QList<UpcomingEvent>& after) {
  const int at = static_cast<int>(s.at);
  const int removed = static_cast<int>(s.removed);
  const int inserted = static_cast<int>(s.inserted);
  const int built_end = first_ + static_cast<int>(rows_.size());
  // The built rows of removed events go; those before the splice (`before`) and after it stay.
  for (int i = std::min(at + removed, built_end) - 1; i >= std::max(at, first_); --i) {
    QWidget* row = rows_.takeAt(i - first_);
    layout_->removeWidget(row);
    release_row(row);
  }
  const int before = std::clamp(at - first_, 0, static_cast<int>(rows_.size()));
  const int after_count = static_cast<int>(rows_.size()) - before;
  events_.remove(s.at, s.removed);
  heights_.erase(heights_.begin() + at, heights_.begin() + at + removed);
  measured_.erase(measured_.begin() + at, measured_.begin() + at + removed);
  for (int k = 0; k < inserted; ++k) events_.insert(s.at + k, after[s.from + k]);
  heights_.insert(heights_.begin() + at, static_cast<size_t>(inserted), 0);
  measured_.insert(measured_.begin() + at, static_cast<size_t>(inserted), false);
  if (before == 0) {
    // Nothing built before the splice: the rows after it moved by the difference.
    if (first_ >= at) first_ = std::max(first_, at + removed) - removed + inserted;
    return;
  }
  if (after_count == 0) return;
  // Rows on both sides: the new ones fill the gap, unless there are more of them than a screen
  // holds; the rows after are then released and built again as they come into view.
  if (inserted > static_cast<int>(rows_.size())) {
    while (static_cast<int>(rows_.size()) > before) {
      QWidget* row = rows_.takeLast();
      layout_->removeWidget(row);
      release_row(row);
    }
    return;
  }
  for (int k = 0; k < inserted; ++k) {
    QWidget* row = build_row(at + k);
    rows_.insert(before + k, row);
    layout_->insertWidget(before + k, row);
    put_in_order(before + k);
  }
}

namespace {

// The widgets of a row that Tab stops at, in creation order.
QList<QWidget*> tab_stops(QWidget* row) {
  QList<QWidget*> out;
  for (QWidget* w : row->findChildren<QWidget*>())
    if (w->focusPolicy() & Qt::TabFocus) out << w;
  return out;
}

}  // namespace

void UpcomingEventList::put_in_order(int pos) {
  QWidget* row = rows_.at(pos);
  // Among the host's children, what lists the rows in order.
  if (pos + 1 < rows_.size()) row->stackUnder(rows_.at(pos + 1));
  const QList<QWidget*> stops = tab_stops(row);
  if (stops.isEmpty()) return;
  // Tab goes on from the last stop of the row above, or else comes from what precedes the row below.
  QWidget* previous = nullptr;
  for (int i = pos - 1; i >= 0 && !previous; --i)
    if (const QList<QWidget*> above = tab_stops(rows_.at(i)); !above.isEmpty()) previous = above.last();
  for (int i = pos + 1; i < rows_.size() && !previous; ++i) {
    const QList<QWidget*> below = tab_stops(rows_.at(i));
    if (below.isEmpty()) continue;
    QWidget* p = below.first()->previousInFocusChain();
    while (p != below.first() && (!(p->focusPolicy() & Qt::TabFocus) || row->isAncestorOf(p)))
      p = p->previousInFocusChain();
    if (p == below.first()) return;
    previous = p;
  }
  if (!previous) return;
  for (QWidget* w : stops) {
    QWidget::setTabOrder(previous, w);
    previous = w;
  }
}

QWidget* UpcomingEventList::build_row(int index) {
  QWidget* row = factory_(events_.at(index), host_);
  row->installEventFilter(this);
  return row;
}

int UpcomingEventList::estimated_height(int index) const {
  const auto i = static_cast<size_t>(index);
  if (measured_[i]) return heights_[i];
  if (events_.at(index).event.detail.isEmpty()) return plain_height_ > 0 ? plain_height_ : kPlainGuess;
  return detail_height_ > 0 ? detail_height_ : kDetailGuess;
}

void UpcomingEventList::update_window() {
  if (updating_ || events_.isEmpty()) return;
  updating_ = true;
  const int count = static_cast<int>(events_.size());
  const int view_top = verticalScrollBar()->value();
  const int view_height = std::max(viewport()->height(), minimumHeight());
  // One viewport ahead above and below, so scrolling and Tab meet rows already made.
  const int low = view_top - view_height;
  const int high = view_top + 2 * view_height;
  int first = -1;
  int last = 0;
  int y = 0;
  for (int i = 0; i < count; ++i) {
    const int h = estimated_height(i);
    if (first < 0 && y + h >= low) first = i;
    if (y >= high) break;
    last = i + 1;
    y += h + kSpacing;
  }
  if (first < 0) first = std::max(0, count - 1);
  last = std::max(last, first + 1);
  const int built_last = first_ + static_cast<int>(rows_.size());
  if (first >= built_last || last <= first_) {
    for (QWidget* row : std::as_const(rows_)) {
      layout_->removeWidget(row);
      release_row(row);
    }
    rows_.clear();
    first_ = first;
  }
  // Release what left the window, then build what entered it, in list order.
  while (!rows_.isEmpty() && first_ < first) {
    QWidget* row = rows_.takeFirst();
    layout_->removeWidget(row);
    release_row(row);
    ++first_;
  }
  while (!rows_.isEmpty() && first_ + static_cast<int>(rows_.size()) > last) {
    QWidget* row = rows_.takeLast();
    layout_->removeWidget(row);
    release_row(row);
  }
  if (rows_.isEmpty()) first_ = first;
  while (first_ > first) {
    --first_;
    QWidget* row = build_row(first_);
    rows_.prepend(row);
    layout_->insertWidget(0, row);
    put_in_order(0);
  }
  while (first_ + static_cast<int>(rows_.size()) < last) {
    QWidget* row = build_row(first_ + static_cast<int>(rows_.size()));
    layout_->insertWidget(static_cast<int>(rows_.size()), row);
    rows_.append(row);
    put_in_order(static_cast<int>(rows_.size()) - 1);
  }
  apply_margins();
  updating_ = false;
}

void UpcomingEventList::apply_margins() {
  int top = 0;
  for (int i = 0; i < first_; ++i) top += estimated_height(i) + kSpacing;
  int bottom = 0;
  for (int i = first_ + static_cast<int>(rows_.size()); i < static_cast<int>(events_.size()); ++i)
    bottom += estimated_height(i) + kSpacing;
  const QMargins margins(0, top, 0, bottom);
  if (layout_->contentsMargins() != margins) layout_->setContentsMargins(margins);
}

void UpcomingEventList::release_row(QWidget* row) {
  row->removeEventFilter(this);
  row->hide();
  row->deleteLater();
}

void UpcomingEventList::schedule_update() {
  if (update_pending_) return;
  update_pending_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        update_pending_ = false;
        update_window();
      },
      Qt::QueuedConnection);
}

void UpcomingEventList::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  if (event->size().height() != event->oldSize().height()) schedule_update();
}

bool UpcomingEventList::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize) {
    const qsizetype pos = rows_.indexOf(static_cast<QWidget*>(watched));
    if (pos >= 0) {
      const int index = first_ + static_cast<int>(pos);
      const int h = static_cast<QResizeEvent*>(event)->size().height();
      const auto i = static_cast<size_t>(index);
      int& kind = events_.at(index).event.detail.isEmpty() ? plain_height_ : detail_height_;
      const bool changed = kind != h || !measured_[i] || heights_[i] != h;
      kind = h;
      heights_[i] = h;
      measured_[i] = true;
      if (changed) schedule_update();
    }
  }
  return QScrollArea::eventFilter(watched, event);
}

}  // namespace varnok
