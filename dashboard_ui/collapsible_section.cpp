/*
 * Puts a header over a list of rows and opens or closes that list, at once or by animating its
 * height. A non-empty tag key chooses a rich, draggable header row, otherwise a checkable button
 * serves, and the other kind's pointers stay null. User clicks pass through set_expanded(), which
 * updates the header, hands the list to apply_content_state() and signals last. Rows may come late
 * from a builder that runs once, when they are first needed. A running height animation has to be
 * stopped before the state changes again.
 */
#include "dashboard_ui/collapsible_section.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "common/bilingual.h"
#include "common/constants.h"
#include "core/text_util.h"
#include "dashboard/dashboard_vocabulary.h"
#include "dashboard/drag_order.h"
#include "dashboard_ui/dashboard_dnd.h"

namespace varnok {

namespace {

// The mouse passes through to the header row, so a press on the title or amount clicks or drags
// the header.
QLabel* pass_through_label(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

}  // namespace

CollapsibleHeaderRow::CollapsibleHeaderRow(QWidget* parent) : QFrame(parent) {}

void CollapsibleHeaderRow::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    press_pos_ = event->position().toPoint();
    // Cleared only by a left press, so the release that ends a drag still sees it set and raises
    // no click.
    dragged_ = false;
  }
  QFrame::mousePressEvent(event);
}

void CollapsibleHeaderRow::mouseMoveEvent(QMouseEvent* event) {
  if ((event->buttons() & Qt::LeftButton) &&
      (event->position().toPoint() - press_pos_).manhattanLength() >= QApplication::startDragDistance()) {
    dragged_ = true;
    event->accept();
    emit drag_requested();  // the drag loop may delete this header: nothing of it is used after
    return;
  }
  QFrame::mouseMoveEvent(event);
}

void CollapsibleHeaderRow::mouseReleaseEvent(QMouseEvent* event) {
  const bool click = event->button() == Qt::LeftButton && !dragged_;
  QFrame::mouseReleaseEvent(event);
  if (click) emit header_clicked();  // last: what it starts may delete this header
}

// ---------------------------------------------------------------------------------------------

CollapsibleSection::CollapsibleSection(const QString& title, QWidget* parent, const CollapsibleSectionOptions& options)
    : QWidget(parent),
      rich_(!options.tag_key.isEmpty()),
      state_key_(options.state_key),
      title_(title),
      tag_key_(options.tag_key) {
  // The two keys prefer different options: with state key "s" and tag key "t", rows are grouped
  // under "s" while the section sorts as "t". With neither, both fall back to the title.
  group_key_ = !state_key_.isEmpty() ? state_key_ : !options.tag_key.isEmpty() ? options.tag_key : title;
  sort_key_ = !options.tag_key.isEmpty() ? options.tag_key : !state_key_.isEmpty() ? state_key_ : title;

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);

  if (rich_) {
    header_row_ = new CollapsibleHeaderRow(this);
    header_row_->setObjectName(QStringLiteral("SubRow"));
    header_row_->setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(header_row_);
    row->setContentsMargins(8, 5, 8, 5);
    row->setSpacing(4);
    // The colour comes from the fixed tag table; the title is user text and is escaped.
    auto* name = pass_through_label(rich_title_html(title), header_row_);
    name_label_ = name;
    name->setTextFormat(Qt::RichText);
    name->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: 700; color: %1; background: transparent;")
                            .arg(QLatin1String(UI_SUBSCRIPTION_GROUP_NAME)));
    row->addWidget(name, 1);
    auto* amount = pass_through_label(options.summary_text, header_row_);
    amount_label_ = amount;
    amount->setTextFormat(Qt::PlainText);
    amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    amount->setStyleSheet(QStringLiteral("font-size: 13px; color: %1; background: transparent;")
                              .arg(QLatin1String(UI_SUBSCRIPTION_GROUP_AMOUNT)));
    row->addWidget(amount);
    auto* cycle =
        pass_through_label(is_chinese(options.lang) ? QStringLiteral("/月") : QStringLiteral("/mo"), header_row_);
    cycle->setTextFormat(Qt::PlainText);
    cycle->setStyleSheet(QStringLiteral("font-size: 11px; color: #8a8a8a; background: transparent;"));
    row->addWidget(cycle);
    layout->addWidget(header_row_);
    connect(header_row_, &CollapsibleHeaderRow::drag_requested, this, &CollapsibleSection::drag_requested);
    connect(header_row_, &CollapsibleHeaderRow::header_clicked, this, [this] { set_expanded(!expanded_, true); });
  } else {
    header_button_ = new QPushButton(arrow_text(), this);
    header_button_->setCheckable(true);
    header_button_->setChecked(false);
    header_button_->setStyleSheet(QStringLiteral(
        "QPushButton { background: transparent; border: none; color: #9a9a9a; font-size: 11px; font-weight: 600;"
        " text-align: left; padding: 4px 0px; }"
        "QPushButton:hover { color: #999; }"
        "QPushButton:checked { color: #888; }"));
    layout->addWidget(header_button_);
    connect(header_button_, &QPushButton::toggled, this, [this](bool checked) { set_expanded(checked, true); });
  }

  content_ = new ReorderableList(QString::fromLatin1(kDashboardItemMime), group_key_, 3, this);
  content_->hide();
  layout->addWidget(content_);
  connect(content_, &ReorderableList::order_changed, this, &CollapsibleSection::items_reordered);
  if (rich_) recolor_header();
}

QString CollapsibleSection::rich_title_html(const QString& title) const {
  // The colour comes from the fixed tag table; the title is user text and is escaped.
  return QStringLiteral("<span style=\"color:%1;\">●</span> %2").arg(_color_for_tag(tag_key_), py_html_escape(title));
}

void CollapsibleSection::set_header_texts(const QString& title, const QString& summary_text) {
  if (!rich_) return;
  if (title != title_) {
    title_ = title;
    name_label_->setText(rich_title_html(title));
  }
  if (amount_label_->text() != summary_text) amount_label_->setText(summary_text);
}

QString CollapsibleSection::arrow_text() const {
  return (expanded_ ? QStringLiteral("▾ ") : QStringLiteral("▸ ")) + title_;
}

void CollapsibleSection::recolor_header() {
  const QString sheet = QStringLiteral(
                            "QFrame#SubRow { background: %1; border-radius: 6px; }"
                            "QFrame#SubRow:hover { background: %2; }")
                            .arg(expanded_ ? QStringLiteral("#232323") : QStringLiteral("#1a1a1a"),
                                 expanded_ ? QStringLiteral("#2a2a2a") : QStringLiteral("#202020"));
  // A style sheet set again, even the same one, polishes the header and its labels anew.
  if (header_row_->styleSheet() != sheet) header_row_->setStyleSheet(sheet);
}

void CollapsibleSection::set_expanded(bool expanded, bool animate, bool emit_signal) {
  const bool changed = expanded != expanded_;
  // Set first, because recolor_header() and arrow_text() read it to pick the colours and the
  // arrow.
  expanded_ = expanded;
  if (rich_) {
    recolor_header();
  } else {
    // Without the blocker setChecked() would raise toggled, whose handler calls set_expanded()
    // again with animation on, even for a caller that asked for none.
    const QSignalBlocker block(header_button_);
    header_button_->setChecked(expanded);
    header_button_->setText(arrow_text());
  }
  apply_content_state(expanded, animate);
  if (changed && emit_signal) emit expanded_changed(expanded);
}

void CollapsibleSection::set_title(const QString& title) {
  if (rich_) return;
  title_ = title;
  header_button_->setText(arrow_text());
}

// Uses content_ directly, not content_list(), so adding a row does not set off a waiting builder.
void CollapsibleSection::add_widget(QWidget* row) { content_->add_sortable_widget(row); }

void CollapsibleSection::clear() {
  // Dropped before the rows go, or a later content_list() would bring the old rows back.
  row_builder_ = nullptr;
  content_->clear_widgets();
}

void CollapsibleSection::set_row_builder(std::function<void()> build, bool wait) {
  // Replaces a builder that has not run yet without running it; rows already in the list stay.
  row_builder_ = std::move(build);
  builder_waits_ = wait;
  if (expanded_ && !wait && isVisible()) build_rows();
}

void CollapsibleSection::build_rows() const {
  if (!row_builder_) return;
  // Emptied before the call: if build() asks for content_list(), the nested build_rows() finds
  // nothing and returns instead of recursing. The local copy keeps the callable alive should it
  // set a new builder.
  const std::function<void()> build = std::exchange(row_builder_, nullptr);
  build();
}

bool CollapsibleSection::event(QEvent* event) {
  // Rows are built before the base class handles the event. Whichever of Polish and Show comes
  // first does the work; the other finds the builder spent.
  if (expanded_ && !builder_waits_ && (event->type() == QEvent::Polish || event->type() == QEvent::Show)) build_rows();
  return QWidget::event(event);
}

ReorderableList* CollapsibleSection::content_list() const {
  build_rows();
  return content_;
}

void CollapsibleSection::stop_animation() {
  // A stopped animation does not run its finishing step: the limits stay until the next step.
  if (QParallelAnimationGroup* group = animation_.data()) {
    // Cleared before stop(), so the finished handler would not take this group for the current
    // one.
    animation_ = nullptr;
    group->stop();
    group->deleteLater();
  }
}

void CollapsibleSection::reset_height_limits() {
  content_->setMinimumHeight(0);
  content_->setMaximumHeight(QWIDGETSIZE_MAX);
}

int CollapsibleSection::measure_full_height() {
  // Lifts the limits of an earlier animation and leaves them lifted, so both callers set their
  // starting limits afterwards.
  reset_height_limits();
  // Painting stays off while the content lays out at full height, so it never flashes.
  struct UpdatesRestore {
    QWidget* w;
    bool was;
    ~UpdatesRestore() { w->setUpdatesEnabled(was); }
  } restore{content_, content_->updatesEnabled()};
  content_->setUpdatesEnabled(false);
  content_->updateGeometry();
  if (QLayout* l = content_->layout()) l->activate();
  return std::max(1, content_->sizeHint().height());
}

void CollapsibleSection::apply_content_state(bool expanded, bool animate) {
  // Comes before anything is measured or limited, since a running animation would go on writing
  // its own heights.
  stop_animation();
  // Off screen the rows wait until the section shows, or its owner builds them.
  if (expanded && (animate || (isVisible() && !builder_waits_))) build_rows();
  if (!animate) {
    if (expanded) {
      // A stopped animation may have left a maximum of, say, 40 px, which would cut the opened
      // list short.
      reset_height_limits();
      content_->show();
    } else {
      // Hidden before the limits go, so the list cannot jump to full height while still on show.
      content_->hide();
      reset_height_limits();
    }
    return;
  }
  if (expanded) {
    content_->show();
    const int full = measure_full_height();
    content_->setMinimumHeight(0);
    content_->setMaximumHeight(0);
    animate_height(0, full, false);
  } else {
    // isHidden() tells of the list's own flag, not of the screen: an open list in a section not
    // shown still goes through the collapse.
    if (content_->isHidden()) return;
    // The larger height is the start: a list stretched to 240 with a hint of 200 starts at 240.
    const int start = std::max(content_->height(), measure_full_height());
    content_->setMinimumHeight(start);
    content_->setMaximumHeight(start);
    animate_height(start, 0, true);
  }
}

// Minimum and maximum move together, since equal limits pin the height whatever the layout would
// give; the final reset frees it for rows added later.
void CollapsibleSection::animate_height(int from, int to, bool hide_at_end) {
  auto* group = new QParallelAnimationGroup(this);
  for (const char* property : {"minimumHeight", "maximumHeight"}) {
    auto* a = new QPropertyAnimation(content_, property, group);
    a->setDuration(COLLAPSE_SECTION_ANIM_MS);
    a->setEasingCurve(QEasingCurve::OutQuint);
    a->setStartValue(from);
    a->setEndValue(to);
    group->addAnimation(a);
  }
  connect(group, &QParallelAnimationGroup::finished, this, [this, group, hide_at_end] {
    // A group stopped or replaced meanwhile must not hide the list or lift the limits of its
    // successor.
    if (animation_ != group) return;
    animation_ = nullptr;
    group->deleteLater();
    if (hide_at_end) content_->hide();
    reset_height_limits();
  });
  // Stored before start(), so a finish raised from within it would still pass the handler's check.
  animation_ = group;
  group->start();
}

}  // namespace varnok
