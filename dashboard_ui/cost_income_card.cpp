/*
 * Shows the cost, income and debt items as three columns of collapsible groups with a Cancelled
 * section each, and keeps rows, totals and server details in step with the item list. Setters and
 * user actions store their data and then call rebuild(), or apply_item_changes() when the touched
 * ids are known; both place the items anew and reuse the widgets that still fit. Group rows are
 * made by fill_group(), either at once or later in slices driven by a timer. While rebuilds are
 * held they are only marked as waiting, and settle() carries them out before anything reads the
 * widgets. server_rows_ maps a stripped item name to its built rows, so country and ping results
 * can reach them without a rebuild.
 */
#include "dashboard_ui/cost_income_card.h"

#include <QDate>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "common/constants.h"
#include "core/clock.h"
#include "core/text_util.h"
#include "dashboard/cost_income_totals.h"
#include "dashboard/dashboard_state.h"
#include "dashboard/dashboard_vocabulary.h"
#include "dashboard/drag_order.h"
#include "dashboard/server_targets.h"
#include "dashboard/server_workers.h"
#include "dashboard_ui/collapsible_section.h"
#include "dashboard_ui/dashboard_dnd.h"
#include "dashboard_ui/item_rows.h"
#include "ui/show_prep.h"
#include "ui/window_style.h"

namespace varnok {

namespace {

const QString kRuleColor = QStringLiteral("#2a2a2a");
// Rough heights of a group header and of a row, and the height of a column whose open groups
// are filled at once.
constexpr int kGroupHeaderHeight = 32;
constexpr int kRowHeight = 33;
constexpr int kEagerHeight = 600;
// Rows of a waiting group built in one slice.
constexpr qsizetype kRowsPerSlice = 12;

QWidget* make_rule(QWidget* parent, bool vertical) {
  auto* rule = new QFrame(parent);
  if (vertical) {
    rule->setFixedWidth(1);
  } else {
    rule->setFixedHeight(1);
  }
  rule->setStyleSheet(QStringLiteral("background: %1;").arg(kRuleColor));
  return rule;
}

// Everything a row shows comes from these fields.
bool same_item_fields(const SubscriptionItem& a, const SubscriptionItem& b) {
  // fill_group keeps a row when this returns true. A field that a row shows but that is missing
  // here would leave the old value on screen after an edit.
  return a.id == b.id && a.name == b.name && a.category == b.category && a.billing_type == b.billing_type &&
         a.amount == b.amount && a.currency == b.currency && a.start_date == b.start_date && a.end_date == b.end_date &&
         a.day_of_month == b.day_of_month && a.notes == b.notes && a.tag == b.tag && a.tax_rate == b.tax_rate &&
         a.installment_months == b.installment_months && a.interest_rate == b.interest_rate &&
         a.settled_at == b.settled_at;
}

}  // namespace

CostIncomeCard::CostIncomeCard(QWidget* parent) : QFrame(parent), lookups_stop_(make_lookup_flag()) {
  setObjectName(QStringLiteral("RowsCard"));
  // These four keys are the full set: set_section_visibility only updates keys already present, so
  // any other key it is given is ignored.
  for (const char* key : {"finance_group", "cost", "income", "debt"}) visibility_.insert(QString::fromLatin1(key), true);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(10, 8, 10, 10);
  outer->setSpacing(8);

  auto* header = new QHBoxLayout();
  header->setSpacing(6);
  handle_ = new DragHandle(this);
  connect(handle_, &DragHandle::drag_requested, this, &CostIncomeCard::drag_requested);
  header->addWidget(handle_);
  title_ = new QLabel(QStringLiteral("dashboard_subscription"), this);
  title_->setObjectName(QStringLiteral("SectionTitle"));
  title_->setTextFormat(Qt::PlainText);
  header->addWidget(title_);
  header->addStretch();
  auto* right = new QWidget(this);
  auto* right_layout = new QHBoxLayout(right);
  right_layout->setContentsMargins(0, 0, 0, 0);
  right_layout->setSpacing(6);
  header_summary_ = new QLabel(right);
  header_summary_->setTextFormat(Qt::RichText);
  header_summary_->setAlignment(Qt::AlignCenter);
  header_summary_->setTextInteractionFlags(Qt::NoTextInteraction);
  header_summary_->setWordWrap(true);
  header_summary_->setMinimumWidth(0);
  // The summary's own width is ignored in the layout, so a long text wraps within the space left
  // instead of forcing the card wider.
  header_summary_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  header_summary_->setStyleSheet(QStringLiteral("color: #9aa0a6; font-size: 11px;"));
  right_layout->addWidget(header_summary_, 1);
  detail_button_ = new QPushButton(QStringLiteral("明细"), right);
  detail_button_->setObjectName(QStringLiteral("InlineRefreshButton"));
  detail_button_->setFixedHeight(24);
  make_text_button(detail_button_);
  detail_button_->setFocusPolicy(Qt::NoFocus);
  connect(detail_button_, &QPushButton::clicked, this, &CostIncomeCard::detail_requested);
  right_layout->addWidget(detail_button_);
  header->addWidget(right, 1);
  outer->addLayout(header);
  outer->addWidget(make_rule(this, false));

  auto* columns = new QHBoxLayout();
  columns->setSpacing(8);
  const Block cost = make_block(QStringLiteral("cost"), this);
  columns->addWidget(cost.widget, 3);
  vertical_rule_ = make_rule(this, true);
  columns->addWidget(vertical_rule_);
  right_column_ = new QWidget(this);
  auto* right_col = new QVBoxLayout(right_column_);
  right_col->setContentsMargins(0, 0, 0, 0);
  right_col->setSpacing(6);
  const Block income = make_block(QStringLiteral("income"), right_column_);
  const Block debt = make_block(QStringLiteral("debt"), right_column_);
  right_col->addWidget(income.widget);
  income_debt_rule_ = make_rule(right_column_, false);
  right_col->addWidget(income_debt_rule_);
  right_col->addWidget(debt.widget);
  right_col->addStretch();
  columns->addWidget(right_column_, 2);
  outer->addLayout(columns);

  // A single shot with interval 0 fires on a coming turn of the event loop, so input and painting
  // get a chance between two slices. Each slice starts the timer again while groups wait.
  slice_timer_ = new QTimer(this);
  slice_timer_->setSingleShot(true);
  slice_timer_->setInterval(0);
  connect(slice_timer_, &QTimer::timeout, this, &CostIncomeCard::build_next_waiting_group);

  rebuild();
}

// Lookup tasks run in the global thread pool and may outlast the card. They share this flag, which
// is how they learn that nobody waits for the result.
CostIncomeCard::~CostIncomeCard() { lookups_stop_->store(true); }

// Makes at most one slice of rows per call, taking groups in the order they were queued, and then
// alternates with a resting turn until the queue is empty.
void CostIncomeCard::build_next_waiting_group() {
  // The turn after a slice styles the rows it made (their polish requests): it builds nothing,
  // so that no turn holds both.
  if (std::exchange(slice_rests_, false)) {
    slice_timer_->start();
    return;
  }
  while (!waiting_groups_.isEmpty()) {
    WaitingGroup& next = waiting_groups_.first();
    const QPointer<CollapsibleSection> section = next.section;
    // The group was destroyed, or its rows were already made because someone opened it or asked
    // for them. It costs nothing, so the loop goes on to the next one.
    if (!section || !section->has_unbuilt_rows()) {
      waiting_groups_.removeFirst();
      continue;
    }
    // A group of 30 rows is built up to 12, then 24, then 30. The first two steps take the branch
    // below, and the third asks for the full content.
    next.built = std::min(next.group.size(), next.built + kRowsPerSlice);
    if (next.built < next.group.size()) {
      // A long group is built in parts, a part a slice; asking for its rows builds the rest.
      fill_group(section, next.group.first(next.built));
      // fill_group has just cleared the row builder, so it must be set again after that call, or
      // the rest of the group would count as built. The group is captured by value, because the
      // queue entry may be gone when the builder runs.
      section->set_row_builder(
          [this, section, group = next.group] {
            if (section) fill_group(section, group);
          },
          true);
    } else {
      // Asking for the content runs the waiting builder, which fills the whole group and keeps the
      // rows made by earlier slices.
      section->content_list();
      waiting_groups_.removeFirst();
    }
    // Styled now, in this slice, not all at once when the page first shows.
    section->ensurePolished();
    slice_rests_ = true;
    break;
  }
  if (!waiting_groups_.isEmpty()) slice_timer_->start();
}

// Builds one column from top to bottom: title with add button, groups, Cancelled section, total
// and daily line. The returned struct is also stored in blocks_, and its pointers are owned by the
// parent widgets.
CostIncomeCard::Block CostIncomeCard::make_block(const QString& column, QWidget* parent) {
  Block b;
  b.widget = new QWidget(parent);
  auto* layout = new QVBoxLayout(b.widget);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  auto* head = new QHBoxLayout();
  b.title = new QLabel(QStringLiteral("dashboard_") + column, b.widget);
  b.title->setTextFormat(Qt::PlainText);
  b.title->setStyleSheet(QStringLiteral("font-size: 11px; font-weight: 700; color: %1;").arg(finance_column_color(column)));
  head->addWidget(b.title);
  head->addStretch();
  b.add = new QPushButton(QStringLiteral("+"), b.widget);
  b.add->setObjectName(QStringLiteral("InlineRefreshButton"));
  b.add->setFixedSize(20, 20);
  connect(b.add, &QPushButton::clicked, this, [this, column] { _add(column); });
  head->addWidget(b.add);
  layout->addLayout(head);
  b.groups = new ReorderableList(QString::fromLatin1(kDashboardGroupMime), column, 4, b.widget);
  connect(b.groups, &ReorderableList::order_changed, this,
          [this, column](const QStringList& keys) { on_groups_reordered(column, keys); });
  layout->addWidget(b.groups);
  // The same key form is used in section_states_ and placed_in_, so all three must change
  // together.
  const QString cancelled_key = QStringLiteral("cancelled:") + column;
  b.cancelled = new CollapsibleSection(QStringLiteral("Cancelled"), b.widget,
                                       CollapsibleSectionOptions{.tag_key = QString(),
                                                                 .summary_text = QString(),
                                                                 .lang = lang_,
                                                                 .state_key = cancelled_key});
  connect(b.cancelled, &CollapsibleSection::expanded_changed, this,
          [this, cancelled_key](bool expanded) { on_section_toggled(cancelled_key, expanded); });
  layout->addWidget(b.cancelled);
  b.total = new QLabel(QStringLiteral("—"), b.widget);
  b.total->setTextFormat(Qt::PlainText);
  b.total->setStyleSheet(QStringLiteral("font-size: 10px; color: #9a9a9a; padding-top:2px;"));
  layout->addWidget(b.total);
  b.daily = new QLabel(b.widget);
  b.daily->setTextFormat(Qt::RichText);
  b.daily->setStyleSheet(QStringLiteral("font-size: 10px; color: #6fae84; padding-bottom:2px;"));
  layout->addWidget(b.daily);
  // Only cost fills its column alone. Income and debt share the right column, which has a stretch
  // of its own below them.
  if (column == u"cost") layout->addStretch();
  blocks_.insert(column, b);
  return b;
}

QWidget* CostIncomeCard::block(const QString& column) const { return blocks_.value(column).widget; }
QLabel* CostIncomeCard::column_title(const QString& column) const { return blocks_.value(column).title; }
QPushButton* CostIncomeCard::add_button(const QString& column) const { return blocks_.value(column).add; }
// Like the other accessors below, it carries out a postponed rebuild first, so a caller never sees
// the rows or texts from before the last setter.
ReorderableList* CostIncomeCard::group_list(const QString& column) const {
  settle();
  return blocks_.value(column).groups;
}
CollapsibleSection* CostIncomeCard::cancelled_section(const QString& column) const {
  settle();
  return blocks_.value(column).cancelled;
}
QLabel* CostIncomeCard::total_label(const QString& column) const {
  settle();
  return blocks_.value(column).total;
}
QLabel* CostIncomeCard::daily_label(const QString& column) const {
  settle();
  return blocks_.value(column).daily;
}
QLabel* CostIncomeCard::header_summary_label() const {
  settle();
  return header_summary_;
}

// Rows enter server_rows_ only when they are built, so every group still waiting is built first;
// otherwise the answer would depend on how far the slices have come.
QList<SubRow*> CostIncomeCard::server_rows(const QString& target) const {
  settle();
  for (const QString& column : finance_columns()) {
    for (QWidget* w : blocks_.value(column).groups->widgets()) {
      if (auto* section = qobject_cast<CollapsibleSection*>(w); section && section->has_unbuilt_rows())
        section->content_list();
    }
  }
  return server_rows_.value(target);
}

QList<CollapsibleSection*> CostIncomeCard::tag_groups(const QString& column) const {
  QList<CollapsibleSection*> out;
  if (ReorderableList* list = group_list(column)) {
    for (QWidget* w : list->widgets()) {
      if (auto* section = qobject_cast<CollapsibleSection*>(w)) out << section;
    }
  }
  return out;
}

void CostIncomeCard::set_items(const QList<SubscriptionItem>& items) {
  items_ = items;
  rebuild();
}

// Runs no items-changed callback: the list came from the caller, and only the card's own actions
// report back.
void CostIncomeCard::set_items(const QList<SubscriptionItem>& items, const ItemChanges& changes) {
  items_ = items;
  apply_item_changes(changes);
}

void CostIncomeCard::set_snapshot(const std::optional<ExchangeSnapshot>& snapshot) {
  snapshot_ = snapshot;
  rebuild();
}

// Compared after normalizing, so another spelling of the current currency causes no rebuild.
void CostIncomeCard::set_settlement_currency(const QString& code) {
  const QString normalized = normalize_settlement_currency(code);
  if (normalized == settlement_) return;
  settlement_ = normalized;
  rebuild();
}

// Updates the built rows directly. A target missing from the new cache gets an empty code, and
// rows built later read the cache themselves.
void CostIncomeCard::set_server_country_cache(const OrderedMap<QString>& cache) {
  country_cache_ = sanitize_country_cache(cache);
  for (auto it = server_rows_.cbegin(); it != server_rows_.cend(); ++it) {
    const QString code = country_cache_.value(it.key());
    for (SubRow* row : it.value()) row->set_server_country(code);
  }
}

// Walks the cache, not the rows. Targets without built rows are skipped here and get their status
// from index_server_row once a row is made.
void CostIncomeCard::set_server_ping_cache(const OrderedMap<ServerPingStatus>& cache) {
  ping_cache_ = sanitize_ping_cache(cache);
  for (const auto& [target, status] : ping_cache_) {
    const auto rows = server_rows_.constFind(target);
    if (rows == server_rows_.cend()) continue;
    for (SubRow* row : *rows) row->set_server_status(status.is_alive, status.latency_ms, status.detail_text);
  }
}

void CostIncomeCard::set_group_orders(const OrderedMap<QStringList>& orders) {
  group_orders_ = orders;
  rebuild();
}

void CostIncomeCard::set_section_states(const OrderedMap<bool>& states) {
  section_states_ = states;
  rebuild();
}

// The language must be stored before the rebuild, because groups and rows compare it with their
// own to decide whether they can be kept.
void CostIncomeCard::set_translations(Translator t, const QString& lang) {
  translator_ = std::move(t);
  lang_ = lang;
  title_->setText(tr_key(QStringLiteral("dashboard_subscription")));
  for (const QString& column : finance_columns()) column_title(column)->setText(tr_key(QStringLiteral("dashboard_") + column));
  rebuild();
  apply_visibility();
}

void CostIncomeCard::set_section_visibility(const QMap<QString, bool>& flags) {
  // A flag missing from the map leaves that section as it is.
  for (auto it = visibility_.begin(); it != visibility_.end(); ++it) it.value() = flags.value(it.key(), it.value());
  apply_visibility();
}

void CostIncomeCard::set_on_items_changed(std::function<void()> callback) { on_items_changed_ = std::move(callback); }

// Holds nest: after two calls, the first release only lowers the count and the second one builds.
void CostIncomeCard::hold_rebuilds() { ++holds_; }

void CostIncomeCard::release_rebuilds() {
  if (holds_ > 0) --holds_;
  if (holds_ == 0) settle();
}

// Does nothing unless a rebuild was postponed, so accessors can call it freely. It is const for
// their sake, which is why the cast is needed.
void CostIncomeCard::settle() const {
  if (!rebuild_waiting_) return;
  // A hold only postpones: what is asked for is built as the setters left it.
  const_cast<CostIncomeCard*>(this)->rebuild_now();
}

bool CostIncomeCard::event(QEvent* event) {
  // Shown, the card shows what the setters left, unless it is held and out of view: then the
  // hold's end builds it, and the window's first frame does not wait for it. Polished while held
  // (a hidden card polishes when its flags make it visible), it waits for the hold to end.
  if ((event->type() == QEvent::Show && (holds_ == 0 || in_view(this))) ||
      (event->type() == QEvent::Polish && holds_ == 0))
    settle();
  return QFrame::event(event);
}

QString CostIncomeCard::tr_key(const QString& key) const { return translator_ ? translator_(key) : key; }

// The finance_group flag overrides the other three. With cost and debt on and income off, the
// right column and the vertical rule show, while the rule between income and debt stays hidden.
void CostIncomeCard::apply_visibility() {
  const bool f = visibility_.value(QStringLiteral("finance_group"));
  const bool cost = f && visibility_.value(QStringLiteral("cost"));
  const bool income = f && visibility_.value(QStringLiteral("income"));
  const bool debt = f && visibility_.value(QStringLiteral("debt"));
  set_shown(this, f);
  set_shown(block(QStringLiteral("cost")), cost);
  set_shown(block(QStringLiteral("income")), income);
  set_shown(block(QStringLiteral("debt")), debt);
  set_shown(right_column_, income || debt);
  set_shown(vertical_rule_, cost && (income || debt));
  set_shown(income_debt_rule_, income && debt);
}

void CostIncomeCard::rebuild() {
  if (holds_ > 0) {
    rebuild_waiting_ = true;
    return;
  }
  rebuild_now();
}

void CostIncomeCard::rebuild_now() {
  // Cleared first, because place_group calls group_list(), which settles: with the flag still set,
  // the rebuild would start itself again.
  rebuild_waiting_ = false;
  // Queued groups hold copies of the old items. Those still without rows are queued again by
  // place_group.
  waiting_groups_.clear();
  server_rows_.clear();
  const QDate today = clock_today();
  const FinancePlacement placement = place_finance_items(items_, today);
  remember_placement(placement, today);

  // Off screen, a Cancelled section that shows again does so before its rows are made: shown
  // after them, it would style and lay out all of them at once, before the card has its size.
  if (!isVisible()) {
    for (const QString& column : finance_columns())
      if (!placement.cancelled.value(column).isEmpty()) set_shown(blocks_[column].cancelled, true);
  }
  // A rebuild keeps every group and row that still shows the same thing, so one changed item
  // costs one row; the others keep their place, their layout and their style.
  for (const QString& column : finance_columns()) fill_cancelled(column, placement.cancelled.value(column));
  // This order is also the order in which open groups without rows join the queue, so cost is
  // completed before debt and income.
  for (const char* name : {"cost", "debt", "income"})
    place_column(QString::fromLatin1(name), placement, today, nullptr);
  for (const QString& column : finance_columns())
    title_cancelled(column, static_cast<int>(placement.cancelled.value(column).size()));

  // Runs after the rows are placed, so a code inferred here reaches the rows already built; rows
  // still waiting find it in the cache.
  lookup_missing_countries();
  update_totals();
}

// Redoes only the sections that the named items left or entered. It relies on placed_in_
// describing what is on screen, so it falls back to a rebuild whenever that may not hold.
void CostIncomeCard::apply_item_changes(const ItemChanges& changes) {
  const QDate today = clock_today();
  // A new day can move items that nobody touched, for instance when an end date passes, so the
  // stored placement counts only for the day it was made. rebuild() is used here because it
  // respects a hold.
  if (changes.all || changes.reordered || holds_ > 0 || rebuild_waiting_ || today != placed_on_) {
    rebuild();
    return;
  }
  // The sections the items were in and are in now; nothing else on the card changes. With no
  // item named, what a rebuild does besides the rows still runs: lookups and totals.
  QSet<QString> keys;
  // The old sections must be collected before remember_placement overwrites them. An item going
  // from "cost:x" to "cancelled:cost" needs both keys, or its old row would stay behind.
  for (const QStringList* ids : {&changes.removed, &changes.changed}) {
    for (const QString& id : *ids)
      if (const auto it = placed_in_.constFind(id); it != placed_in_.cend()) keys.insert(*it);
  }
  const FinancePlacement placement = place_finance_items(items_, today);
  remember_placement(placement, today);
  for (const QStringList* ids : {&changes.added, &changes.changed}) {
    for (const QString& id : *ids) {
      const auto it = placed_in_.constFind(id);
      if (it == placed_in_.cend()) {  // not among the items: the notice and the list disagree
        // A hold was ruled out above, so the rebuild can run directly.
        rebuild_now();
        return;
      }
      keys.insert(*it);
    }
  }
  for (const QString& column : finance_columns()) {
    if (!keys.contains(QStringLiteral("cancelled:") + column)) continue;
    fill_cancelled(column, placement.cancelled.value(column));
    title_cancelled(column, static_cast<int>(placement.cancelled.value(column).size()));
  }
  for (const char* name : {"cost", "debt", "income"}) {
    const QString column = QString::fromLatin1(name);
    // The colon at the end matters: "cost:" matches the groups of cost but not "cancelled:cost",
    // which was handled above.
    const QString prefix = column + u':';
    if (std::any_of(keys.cbegin(), keys.cend(), [&prefix](const QString& key) { return key.startsWith(prefix); }))
      place_column(column, placement, today, &keys);
  }
  lookup_missing_countries();
  update_totals();
}

// Records which section each item id is in, as "column:tag" or "cancelled:column". The placement
// holds indices into items_, so it must have been made from the list as it is now.
void CostIncomeCard::remember_placement(const FinancePlacement& placement, const QDate& today) {
  placed_on_ = today;
  placed_in_.clear();
  placed_in_.reserve(items_.size());
  for (auto column = placement.groups.cbegin(); column != placement.groups.cend(); ++column) {
    for (auto group = column.value().cbegin(); group != column.value().cend(); ++group) {
      const QString key = column.key() + u':' + group.key();
      for (int index : group.value()) placed_in_.insert(items_.at(index).id, key);
    }
  }
  for (auto column = placement.cancelled.cbegin(); column != placement.cancelled.cend(); ++column) {
    const QString key = QStringLiteral("cancelled:") + column.key();
    for (int index : column.value()) placed_in_.insert(items_.at(index).id, key);
  }
}

void CostIncomeCard::fill_cancelled(const QString& column, const QList<int>& indices) {
  const Block& b = blocks_[column];
  QHash<QString, CancelledSubRow*> kept;
  for (QWidget* w : b.cancelled->content_list()->widgets())
    if (auto* row = qobject_cast<CancelledSubRow*>(w)) kept.insert(row->item_id(), row);
  QList<QWidget*> rows;
  for (int index : indices) {
    const SubscriptionItem& item = items_.at(index);
    // take() leaves in `kept` only rows that no item has claimed, so a second item with the same
    // id gets a row of its own.
    CancelledSubRow* row = kept.take(item.id);
    if (!row || !row->shows(item, lang_)) {
      row = new CancelledSubRow(item, lang_, b.cancelled->content_list());
      connect(row, &CancelledSubRow::resubscribe_requested, this, &CostIncomeCard::_on_resubscribe);
      connect(row, &CancelledSubRow::delete_requested, this, &CostIncomeCard::_ask_delete_later);
      connect(row, &CancelledSubRow::menu_requested, this, &CostIncomeCard::_open_row_menu_later);
    }
    rows << row;
  }
  b.cancelled->content_list()->set_sortable_widgets(rows);
}

// An empty section is hidden, and the saved open or closed state is applied each time, so it
// survives the section being empty for a while.
void CostIncomeCard::title_cancelled(const QString& column, int count) {
  const Block& b = blocks_[column];
  b.cancelled->set_title(cancelled_section_title(lang_, count));
  b.cancelled->setVisible(count > 0);
  b.cancelled->set_expanded(section_expanded(section_states_, b.cancelled->state_key()), false, false);
}

// Sets a column's groups in their saved order, leaving out empty ones. With `only` null each group
// is placed again; otherwise existing groups whose key is not in it are reused untouched.
void CostIncomeCard::place_column(const QString& column, const FinancePlacement& placement, const QDate& today,
                                  const QSet<QString>* only) {
  ReorderableList* list = blocks_[column].groups;
  QHash<QString, CollapsibleSection*> kept;
  for (QWidget* w : list->widgets())
    if (auto* section = qobject_cast<CollapsibleSection*>(w)) kept.insert(section->state_key(), section);
  const QMap<QString, QList<int>> groups = placement.groups.value(column);
  // A reference to the same entry that place_group adds to, so both branches below keep one
  // running height.
  int& above = column_height_[column];
  above = 0;
  QList<QWidget*> sections;
  for (const QString& tag : finance_group_order(column, group_orders_)) {
    const QList<int> indices = groups.value(tag);
    if (indices.isEmpty()) continue;
    const QString key = column + u':' + tag;
    CollapsibleSection* section = kept.take(key);
    if (only && section && !only->contains(key)) {
      // A skipped group still takes up space: open with 4 rows it adds 32 + 4 * 33 = 164, closed
      // just 32. Without this, groups below it would seem higher up than they are.
      above += kGroupHeaderHeight +
               (section_expanded(section_states_, key) ? static_cast<int>(indices.size()) * kRowHeight : 0);
      sections << section;
      continue;
    }
    sections << place_group(column, tag, indices, today.year(), today.month(), section);
  }
  // The groups left over go with their rows.
  for (CollapsibleSection* section : std::as_const(kept)) forget_server_rows(section);
  list->set_sortable_widgets(sections);
}

// Reuses or creates one group and decides when its rows are made: now, in a later slice, or on
// opening. Sections are reused by state key, so changed members need no new section.
CollapsibleSection* CostIncomeCard::place_group(const QString& column, const QString& tag, const QList<int>& indices,
                                                int year, int month, CollapsibleSection* kept) {
  QList<SubscriptionItem> group;
  for (int index : indices) group << items_.at(index);
  const QString state_key = column + u':' + tag;
  const QString title = _label_for_tag(tag, lang_) + QStringLiteral(" (%1)").arg(group.size());
  const QString summary = group_summary_text(group, year, month, settlement_, snapshot_);
  const bool expanded = section_expanded(section_states_, state_key);
  CollapsibleSection* section = kept;
  // The cycle text of the header follows the language: another language makes a new group.
  if (section && section->property("lang").toString() != lang_) section = nullptr;
  if (section) {
    section->set_header_texts(title, summary);
  } else {
    // Groups and rows are made in the lists that keep them: a styled widget that changes parent
    // is polished again, with all its labels.
    section = new CollapsibleSection(
        title, group_list(column),
        CollapsibleSectionOptions{.tag_key = tag, .summary_text = summary, .lang = lang_, .state_key = state_key});
    section->setProperty("lang", lang_);
    connect(section, &CollapsibleSection::expanded_changed, this,
            [this, state_key](bool open) { on_section_toggled(state_key, open); });
    connect(section, &CollapsibleSection::items_reordered, this,
            [this, column, tag](const QStringList& ids) { on_items_reordered(column, tag, ids); });
    // Opened or closed while still empty: the rows are then laid out once, when the group shows
    // at its real width, and not first at the width of a new widget.
    section->set_expanded(expanded, false, false);
  }
  // A closed group builds its rows when it first opens (or its rows are asked for). Of the open
  // groups of a card in view, those in the first screen height of their column have their rows
  // at once; the rows further down, and all rows of a card hidden or scrolled out of view,
  // follow a group per turn of the event loop.
  const bool built_before = section == kept && !section->has_unbuilt_rows();
  int& above = column_height_[column];
  // The limit is tested against where a group starts. With three open groups of 10 rows, each 362
  // high, the first two start at 0 and 362 and are filled; the third starts at 724 and waits.
  const int height = kGroupHeaderHeight + (expanded ? static_cast<int>(group.size()) * kRowHeight : 0);
  if (built_before || (expanded && in_view(this) && above < kEagerHeight)) {
    fill_group(section, group);
  } else {
    QPointer<CollapsibleSection> guard(section);
    section->set_row_builder(
        [this, guard, group] {
          if (guard) fill_group(guard, group);
        },
        expanded);
  }
  above += height;
  // A new section got its state while still empty; a reused one gets it here, after its rows are
  // settled.
  if (section == kept) section->set_expanded(expanded, false, false);
  // Closed groups are not queued: their builder stays in place until they are opened or asked for
  // rows.
  if (expanded && section->has_unbuilt_rows()) {
    waiting_groups_ << WaitingGroup{.section = section, .group = group};
    slice_timer_->start();
  }
  return section;
}

// Makes the group's rows match the given items, reusing each row that would look the same. The
// builder must be cleared first: with it still set, content_list() would run it, and
// forget_server_rows() would return early.
void CostIncomeCard::fill_group(CollapsibleSection* section, const QList<SubscriptionItem>& group) {
  section->set_row_builder({});  // these rows replace the ones still waiting
  // Rows kept below are indexed again, so without this step they would be listed twice under their
  // target.
  forget_server_rows(section);
  ReorderableList* list = section->content_list();
  QHash<QString, SubRow*> kept;
  for (QWidget* w : list->widgets())
    if (auto* row = qobject_cast<SubRow*>(w)) kept.insert(row->item_id(), row);
  const QDate today = clock_today();
  QList<QWidget*> rows;
  rows.reserve(group.size());
  for (const SubscriptionItem& item : group) {
    // Whether income is pending depends on today's date as well as on the item, so equal fields
    // are not enough to keep a row; its pending state is compared too.
    const bool pending = item.category == u"income" && !item.is_income_settled(today);
    SubRow* row = kept.take(item.id);
    if (!row || row->is_pending() != pending || row->language() != lang_ || !same_item_fields(row->item(), item))
      row = make_row(item, list);
    index_server_row(row);
    rows << row;
  }
  list->set_sortable_widgets(rows);
}

SubRow* CostIncomeCard::make_row(const SubscriptionItem& item, QWidget* parent) {
  const QString target = py_strip(item.name);
  const bool pending = item.category == u"income" && !item.is_income_settled(clock_today());
  auto* row = new SubRow(item, lang_, country_cache_.value(target), pending, parent);
  connect(row, &SubRow::menu_requested, this, &CostIncomeCard::_open_row_menu_later);
  return row;
}

void CostIncomeCard::index_server_row(SubRow* row) {
  const SubscriptionItem& item = row->item();
  const QString target = py_strip(item.name);
  if (!_is_server_subscription(item) || target.isEmpty()) return;
  // Several items may carry the same server name, so a target maps to a list and each of its rows
  // gets the same updates.
  server_rows_[target] << row;
  // A kept row may have missed cache changes made while its group was being rebuilt.
  if (row->country_code() != _normalize_country_code(country_cache_.value(target)))
    row->set_server_country(country_cache_.value(target));
  if (ping_cache_.contains(target)) {
    const ServerPingStatus status = ping_cache_.value(target);
    row->set_server_status(status.is_alive, status.latency_ms, status.detail_text);
  }
}

void CostIncomeCard::forget_server_rows(CollapsibleSection* section) {
  // Asking such a section for its content would build the rows only to forget them.
  if (server_rows_.isEmpty() || section->has_unbuilt_rows()) return;
  for (QWidget* w : section->content_list()->widgets()) {
    auto* row = qobject_cast<SubRow*>(w);
    if (!row || !row->is_server_row()) continue;
    const auto it = server_rows_.find(py_strip(row->item().name));
    if (it == server_rows_.end()) continue;
    it->removeAll(row);
    // No empty lists stay behind, so a target found in the index has at least one row.
    if (it->isEmpty()) server_rows_.erase(it);
  }
}

// Finds a country for each server name not in the cache: first by inferring it from the name and
// notes, then by a lookup in the background. `handled` keeps two items with the same name from
// starting two lookups in one pass.
void CostIncomeCard::lookup_missing_countries() {
  QSet<QString> handled;
  for (const SubscriptionItem& item : std::as_const(items_)) {
    if (!_is_server_subscription(item)) continue;
    const QString target = py_strip(item.name);
    if (target.isEmpty() || handled.contains(target) || country_cache_.contains(target)) continue;
    const QString code = _infer_target_country_code(target, item.notes);
    if (!code.isEmpty()) {
      // Storing the code also makes a later item with the same target skip this work at the cache
      // test.
      country_cache_.insert(target, code);
      for (SubRow* row : server_rows_.value(target)) row->set_server_country(code);
      emit country_code_resolved(target, code);
      continue;
    }
    handled.insert(target);
    // A starter, if set, takes the place of the thread pool, and its results have to be delivered
    // by other means than the connection below.
    if (geo_starter_) {
      geo_starter_(target, item.notes);
    } else {
      auto* task = new GeoWorker(target, item.notes, lookups_stop_);
      // With the card as receiver, the slot runs in the card's thread, and Qt drops the connection
      // when the card is destroyed.
      connect(task->carrier(), &GeoSignals::result, this, &CostIncomeCard::_on_geo_result);
      QThreadPool::globalInstance()->start(task);
    }
  }
}

// The card may have been rebuilt since the lookup began, so the rows are found by target now. An
// empty or unusable code leaves the cache and the rows alone.
void CostIncomeCard::_on_geo_result(const QString& target, const QString& country_code) {
  const QString code = _normalize_country_code(country_code);
  if (code.isEmpty()) return;
  country_cache_.insert(target, code);
  for (SubRow* row : server_rows_.value(target)) row->set_server_country(code);
  emit country_code_resolved(target, code);
}

// Counts over the full item list, not over the rows, so groups still waiting to be built are
// included.
void CostIncomeCard::update_totals() {
  const QDate today = clock_today();
  const MonthBuckets buckets = month_buckets(items_, today.year(), today.month());
  for (const QString& column : finance_columns()) {
    const Block& b = blocks_[column];
    const CurrencyBucket& bucket = buckets.of(column);
    b.total->setText(bucket_total_text(bucket));
    b.daily->setText(bucket_daily_html(bucket, column, lang_, settlement_, snapshot_));
  }
  header_summary_->setText(header_summary_html(buckets, lang_, settlement_, snapshot_));
}

void CostIncomeCard::on_items_reordered(const QString& column, const QString& tag, const QStringList& ids) {
  auto reordered = reorder_group_items(items_, column, tag, ids);
  // No new list means there is nothing to apply: neither a rebuild nor a callback follows.
  if (!reordered) return;
  items_ = std::move(*reordered);
  changed();
}

void CostIncomeCard::on_groups_reordered(const QString& column, const QStringList& tags) {
  group_orders_.insert(column, tags);
  changed();
}

// Only stores the state and reports it. The section has already opened or closed itself, and later
// rebuilds read the stored value, so none is needed now.
void CostIncomeCard::on_section_toggled(const QString& key, bool expanded) {
  if (key.isEmpty()) return;
  section_states_.insert(key, expanded);
  emit section_states_changed();
}

// The callback runs even when a hold postpones the rebuild, so it must not assume the widgets are
// up to date; the accessors settle that on demand.
void CostIncomeCard::changed() {
  rebuild();
  if (on_items_changed_) on_items_changed_();
}

void CostIncomeCard::changed(const ItemChanges& items) {
  apply_item_changes(items);
  if (on_items_changed_) on_items_changed_();
}

}  // namespace varnok
