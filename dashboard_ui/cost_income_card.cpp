#include "dashboard_ui/cost_income_card.h"

#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QThreadPool>
#include <QVBoxLayout>

#include "common/constants.h"
#include "core/clock.h"
#include "core/text_util.h"
#include "dashboard/cost_income_totals.h"
#include "dashboard/dashboard_vocabulary.h"
#include "dashboard/drag_order.h"
#include "dashboard/server_targets.h"
#include "dashboard/server_workers.h"
#include "dashboard_ui/collapsible_section.h"
#include "dashboard_ui/dashboard_dnd.h"
#include "dashboard_ui/item_rows.h"

namespace varnok {

namespace {

const QString kRuleColor = QStringLiteral("#2a2a2a");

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

}  // namespace

CostIncomeCard::CostIncomeCard(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("RowsCard"));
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
  header_summary_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  header_summary_->setStyleSheet(QStringLiteral("color: #9aa0a6; font-size: 11px;"));
  right_layout->addWidget(header_summary_, 1);
  detail_button_ = new QPushButton(QStringLiteral("明细"), right);
  detail_button_->setObjectName(QStringLiteral("InlineRefreshButton"));
  detail_button_->setFixedSize(36, 24);
  detail_button_->setFocusPolicy(Qt::NoFocus);
  connect(detail_button_, &QPushButton::clicked, this, &CostIncomeCard::detail_requested);
  right_layout->addWidget(detail_button_);
  header->addWidget(right, 1);
  outer->addLayout(header);
  outer->addWidget(make_rule(this, false));

  auto* columns = new QHBoxLayout();
  columns->setSpacing(8);
  const Block cost = make_block(QStringLiteral("cost"));
  columns->addWidget(cost.widget, 3);
  vertical_rule_ = make_rule(this, true);
  columns->addWidget(vertical_rule_);
  right_column_ = new QWidget(this);
  auto* right_col = new QVBoxLayout(right_column_);
  right_col->setContentsMargins(0, 0, 0, 0);
  right_col->setSpacing(6);
  const Block income = make_block(QStringLiteral("income"));
  const Block debt = make_block(QStringLiteral("debt"));
  income.widget->setParent(right_column_);
  debt.widget->setParent(right_column_);
  right_col->addWidget(income.widget);
  income_debt_rule_ = make_rule(right_column_, false);
  right_col->addWidget(income_debt_rule_);
  right_col->addWidget(debt.widget);
  right_col->addStretch();
  columns->addWidget(right_column_, 2);
  outer->addLayout(columns);

  rebuild();
}

CostIncomeCard::~CostIncomeCard() = default;

CostIncomeCard::Block CostIncomeCard::make_block(const QString& column) {
  Block b;
  b.widget = new QWidget(this);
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
  b.total->setStyleSheet(QStringLiteral("font-size: 10px; color: #666; padding-top:2px;"));
  layout->addWidget(b.total);
  b.daily = new QLabel(b.widget);
  b.daily->setTextFormat(Qt::RichText);
  b.daily->setStyleSheet(QStringLiteral("font-size: 10px; color: #4a7a5a; padding-bottom:2px;"));
  layout->addWidget(b.daily);
  if (column == u"cost") layout->addStretch();
  blocks_.insert(column, b);
  return b;
}

QWidget* CostIncomeCard::block(const QString& column) const { return blocks_.value(column).widget; }
QLabel* CostIncomeCard::column_title(const QString& column) const { return blocks_.value(column).title; }
QPushButton* CostIncomeCard::add_button(const QString& column) const { return blocks_.value(column).add; }
ReorderableList* CostIncomeCard::group_list(const QString& column) const { return blocks_.value(column).groups; }
CollapsibleSection* CostIncomeCard::cancelled_section(const QString& column) const {
  return blocks_.value(column).cancelled;
}
QLabel* CostIncomeCard::total_label(const QString& column) const { return blocks_.value(column).total; }
QLabel* CostIncomeCard::daily_label(const QString& column) const { return blocks_.value(column).daily; }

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

void CostIncomeCard::set_snapshot(const std::optional<ExchangeSnapshot>& snapshot) {
  snapshot_ = snapshot;
  rebuild();
}

void CostIncomeCard::set_settlement_currency(const QString& code) {
  const QString normalized = normalize_settlement_currency(code);
  if (normalized == settlement_) return;
  settlement_ = normalized;
  rebuild();
}

void CostIncomeCard::set_server_country_cache(const OrderedMap<QString>& cache) {
  country_cache_ = sanitize_country_cache(cache);
  for (auto it = server_rows_.cbegin(); it != server_rows_.cend(); ++it) {
    const QString code = country_cache_.value(it.key());
    for (SubRow* row : it.value()) row->set_server_country(code);
  }
}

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

void CostIncomeCard::set_translations(Translator t, const QString& lang) {
  translator_ = std::move(t);
  lang_ = lang;
  title_->setText(tr_key(QStringLiteral("dashboard_subscription")));
  for (const QString& column : finance_columns()) column_title(column)->setText(tr_key(QStringLiteral("dashboard_") + column));
  rebuild();
  apply_visibility();
}

void CostIncomeCard::set_section_visibility(const QMap<QString, bool>& flags) {
  for (auto it = visibility_.begin(); it != visibility_.end(); ++it) it.value() = flags.value(it.key(), it.value());
  apply_visibility();
}

void CostIncomeCard::set_on_items_changed(std::function<void()> callback) { on_items_changed_ = std::move(callback); }

QString CostIncomeCard::tr_key(const QString& key) const { return translator_ ? translator_(key) : key; }

void CostIncomeCard::apply_visibility() {
  const bool f = visibility_.value(QStringLiteral("finance_group"));
  const bool cost = f && visibility_.value(QStringLiteral("cost"));
  const bool income = f && visibility_.value(QStringLiteral("income"));
  const bool debt = f && visibility_.value(QStringLiteral("debt"));
  setVisible(f);
  block(QStringLiteral("cost"))->setVisible(cost);
  block(QStringLiteral("income"))->setVisible(income);
  block(QStringLiteral("debt"))->setVisible(debt);
  right_column_->setVisible(income || debt);
  vertical_rule_->setVisible(cost && (income || debt));
  income_debt_rule_->setVisible(income && debt);
}

void CostIncomeCard::rebuild() {
  server_rows_.clear();
  for (const Block& b : std::as_const(blocks_)) {
    b.groups->clear_widgets();
    b.cancelled->clear();
  }
  const QDate today = clock_today();
  const FinancePlacement placement = place_finance_items(items_, today);

  for (const QString& column : finance_columns()) {
    const Block& b = blocks_[column];
    const QList<int> cancelled = placement.cancelled.value(column);
    for (int index : cancelled) {
      const SubscriptionItem& item = items_.at(index);
      auto* row = new CancelledSubRow(item, lang_, b.cancelled->content_list());
      connect(row, &CancelledSubRow::resubscribe_requested, this, &CostIncomeCard::_on_resubscribe);
      connect(row, &CancelledSubRow::delete_requested, this, &CostIncomeCard::_ask_delete_later);
      connect(row, &CancelledSubRow::menu_requested, this, &CostIncomeCard::_open_row_menu_later);
      b.cancelled->add_widget(row);
    }
  }

  for (const char* name : {"cost", "debt", "income"}) {
    const QString column = QString::fromLatin1(name);
    const QMap<QString, QList<int>> groups = placement.groups.value(column);
    for (const QString& tag : finance_group_order(column, group_orders_)) {
      const QList<int> indices = groups.value(tag);
      if (!indices.isEmpty()) build_group(column, tag, indices, today.year(), today.month());
    }
  }

  for (const QString& column : finance_columns()) {
    const Block& b = blocks_[column];
    const int count = static_cast<int>(placement.cancelled.value(column).size());
    b.cancelled->set_title(cancelled_section_title(lang_, count));
    b.cancelled->setVisible(count > 0);
    b.cancelled->set_expanded(section_expanded(section_states_, b.cancelled->state_key()), false, false);
  }

  lookup_missing_countries();
  update_totals();
}

void CostIncomeCard::build_group(const QString& column, const QString& tag, const QList<int>& indices, int year,
                                 int month) {
  QList<SubscriptionItem> group;
  for (int index : indices) group << items_.at(index);
  const QString state_key = column + u':' + tag;
  // Groups and rows are made in the lists that keep them: a styled widget that changes parent
  // is polished again, with all its labels.
  auto* section = new CollapsibleSection(
      _label_for_tag(tag, lang_) + QStringLiteral(" (%1)").arg(group.size()), group_list(column),
      CollapsibleSectionOptions{.tag_key = tag,
                                .summary_text = group_summary_text(group, year, month, settlement_, snapshot_),
                                .lang = lang_,
                                .state_key = state_key});
  connect(section, &CollapsibleSection::expanded_changed, this,
          [this, state_key](bool expanded) { on_section_toggled(state_key, expanded); });
  connect(section, &CollapsibleSection::items_reordered, this,
          [this, column, tag](const QStringList& ids) { on_items_reordered(column, tag, ids); });
  // Opened or closed while still empty: the rows are then laid out once, when the group shows
  // at its real width, and not first at the width of a new widget.
  section->set_expanded(section_expanded(section_states_, state_key), false, false);
  for (const SubscriptionItem& item : std::as_const(group)) {
    const QString target = py_strip(item.name);
    const bool pending = item.category == u"income" && !item.is_income_settled(clock_today());
    auto* row = new SubRow(item, lang_, country_cache_.value(target), pending, section->content_list());
    connect(row, &SubRow::menu_requested, this, &CostIncomeCard::_open_row_menu_later);
    if (_is_server_subscription(item) && !target.isEmpty()) {
      server_rows_[target] << row;
      if (ping_cache_.contains(target)) {
        const ServerPingStatus status = ping_cache_.value(target);
        row->set_server_status(status.is_alive, status.latency_ms, status.detail_text);
      }
    }
    section->add_widget(row);
  }
  group_list(column)->add_sortable_widget(section);
}

void CostIncomeCard::lookup_missing_countries() {
  QSet<QString> handled;
  for (const SubscriptionItem& item : std::as_const(items_)) {
    if (!_is_server_subscription(item)) continue;
    const QString target = py_strip(item.name);
    if (target.isEmpty() || handled.contains(target) || country_cache_.contains(target)) continue;
    const QString code = _infer_target_country_code(target, item.notes);
    if (!code.isEmpty()) {
      country_cache_.insert(target, code);
      for (SubRow* row : server_rows_.value(target)) row->set_server_country(code);
      emit country_code_resolved(target, code);
      continue;
    }
    handled.insert(target);
    if (geo_starter_) {
      geo_starter_(target, item.notes);
    } else {
      auto* task = new GeoWorker(target, item.notes);
      connect(task->carrier(), &GeoSignals::result, this, &CostIncomeCard::_on_geo_result);
      QThreadPool::globalInstance()->start(task);
    }
  }
}

void CostIncomeCard::_on_geo_result(const QString& target, const QString& country_code) {
  const QString code = _normalize_country_code(country_code);
  if (code.isEmpty()) return;
  country_cache_.insert(target, code);
  for (SubRow* row : server_rows_.value(target)) row->set_server_country(code);
  emit country_code_resolved(target, code);
}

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
  if (!reordered) return;
  items_ = std::move(*reordered);
  changed();
}

void CostIncomeCard::on_groups_reordered(const QString& column, const QStringList& tags) {
  group_orders_.insert(column, tags);
  changed();
}

void CostIncomeCard::on_section_toggled(const QString& key, bool expanded) {
  if (key.isEmpty()) return;
  section_states_.insert(key, expanded);
  emit section_states_changed();
}

void CostIncomeCard::changed() {
  rebuild();
  if (on_items_changed_) on_items_changed_();
}

}  // namespace varnok
