/*
 * Shows the form for adding or editing one item and turns its fields into result_item_. The
 * constructor builds the rows, fills them from the edited item or with defaults, and only then
 * connects the inputs that recompute the end date. The category decides which tag page and which
 * optional rows are visible; category and tag set the name's placeholder, while category, billing,
 * start and installments feed the end line. save() collects the raw texts in an ItemForm, leaves
 * their reading to item_from_form, and accepts the dialog only when that and the amount check both
 * succeed.
 */
#include "dashboard_ui/item_dialog.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "common/bilingual.h"
#include "common/constants.h"
#include "dashboard/dashboard_vocabulary.h"
#include "dashboard/item_rules.h"
#include "ui/date_picker.h"
#include "ui/plain_label.h"
#include "ui/searchable_picker.h"
#include "ui/single_line.h"
#include "ui/stay_on_top.h"
#include "ui/window_style.h"

namespace varnok {

namespace {

// The tag pages are built in this order, while the category buttons take their ids from the order
// of CAT_LABELS(). The two must agree, because a button's id is used directly as the page index.
const QStringList kCategories = {QStringLiteral("cost"), QStringLiteral("income"), QStringLiteral("debt")};

QPushButton* make_choice_button(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QStringLiteral("TabIconBtn"));
  button->setCheckable(true);
  button->setFixedHeight(28);
  make_text_button(button);
  return button;
}

// Text that is not an ISO date gives an invalid QDate, which recompute_end passes on as it is.
QDate field_date(const IsoDateLinePicker* picker) {
  return QDate::fromString(picker->iso(), Qt::ISODate);
}

}  // namespace

AddSubscriptionDialog::AddSubscriptionDialog(const QString& lang, const std::optional<SubscriptionItem>& item,
                                             QWidget* parent)
    : QDialog(parent), lang_(lang), zh_(is_chinese(lang)), edited_(item) {
  _inherit_stay_on_top_from_parent(this, parent);
  setWindowTitle(item ? (zh_ ? QStringLiteral("修改订阅") : QStringLiteral("Edit Subscription"))
                      : (zh_ ? QStringLiteral("添加订阅") : QStringLiteral("Add Subscription")));
  setMinimumWidth(420);
  lines_ = new QVBoxLayout(this);
  lines_->setSpacing(10);
  lines_->setContentsMargins(16, 16, 16, 16);

  name_edit_ = new QLineEdit(this);
  add_line(zh_ ? QStringLiteral("名称") : QStringLiteral("Name"), name_edit_);
  // The order of these calls is also the order of the rows. The setChecked() calls inside them do
  // not emit idClicked, so apply_category_change() cannot run before the rows it shows and hides
  // exist.
  build_category_buttons();
  build_tag_pages();
  build_billing_buttons();

  auto* money = new QWidget(this);
  auto* money_layout = new QHBoxLayout(money);
  money_layout->setContentsMargins(0, 0, 0, 0);
  money_layout->setSpacing(8);
  amount_edit_ = new QLineEdit(money);
  amount_edit_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  amount_edit_->setPlaceholderText(QStringLiteral("0.00"));
  currency_picker_ = new SearchableCurrencyPicker(true, money);
  money_layout->addWidget(amount_edit_, 1);
  money_layout->addWidget(currency_picker_, 1);
  add_line(zh_ ? QStringLiteral("金额\n货币") : QStringLiteral("Amount\nCurrency"), money, true);
  // Added right after the amount line, so the message appears directly below the field it
  // concerns.
  amount_error_ = field_error_label(amount_edit_, this);
  lines_->addWidget(amount_error_);

  start_picker_ = new IsoDateLinePicker(this, zh_);
  add_line(zh_ ? QStringLiteral("开始") : QStringLiteral("Start"), start_picker_);

  end_edit_ = new QLineEdit(this);
  // The user cannot type here; the text comes from the edited item and from recompute_end().
  end_edit_->setReadOnly(true);
  end_edit_->setPlaceholderText(zh_ ? QStringLiteral("自动计算") : QStringLiteral("Auto calculated"));
  end_line_ = add_line(zh_ ? QStringLiteral("结束") : QStringLiteral("End"), end_edit_);

  tax_edit_ = new QLineEdit(this);
  tax_edit_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  tax_edit_->setPlaceholderText(QStringLiteral("0"));
  tax_line_ = add_line(zh_ ? QStringLiteral("税率") : QStringLiteral("Tax %"), tax_edit_);

  installments_edit_ = new QLineEdit(this);
  installments_edit_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  installments_edit_->setPlaceholderText(QStringLiteral("1"));
  installments_line_ = add_line(zh_ ? QStringLiteral("分期") : QStringLiteral("Installments"), installments_edit_);

  interest_edit_ = new QLineEdit(this);
  interest_edit_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  interest_edit_->setPlaceholderText(QStringLiteral("0"));
  interest_line_ = add_line(zh_ ? QStringLiteral("利息%") : QStringLiteral("Interest %"), interest_edit_);

  notes_edit_ = new QLineEdit(this);
  notes_edit_->setPlaceholderText(zh_ ? QStringLiteral("备注…") : QStringLiteral("Notes…"));
  add_line(zh_ ? QStringLiteral("备注") : QStringLiteral("Notes"), notes_edit_);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  cancel_button_ = new QPushButton(zh_ ? QStringLiteral("取消") : QStringLiteral("Cancel"), this);
  cancel_button_->setObjectName(QStringLiteral("DialogButton"));
  // reject() closes the dialog without touching result_item_, so a cancelled dialog yields no
  // item.
  connect(cancel_button_, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(cancel_button_);
  save_button_ = new QPushButton(zh_ ? QStringLiteral("保存") : QStringLiteral("Save"), this);
  save_button_->setObjectName(QStringLiteral("DialogPrimaryButton"));
  save_button_->setDefault(true);
  connect(save_button_, &QPushButton::clicked, this, &AddSubscriptionDialog::save);
  buttons->addWidget(save_button_);
  lines_->addLayout(buttons);

  if (edited_) {
    fill_from(*edited_);
  } else {
    tax_edit_->setText(QStringLiteral("0"));
    installments_edit_->setText(QStringLiteral("1"));
    interest_edit_->setText(QStringLiteral("0"));
    // Index 0 is the category build_category_buttons() has already checked. The call is still
    // needed to choose its first tag and to hide the rows that do not apply.
    apply_category_change(0);
  }
  recompute_name_placeholder();
  // For an edited item the run inside fill_from() came before the billing, start date and
  // installments were filled in, so the end is worked out again from the complete form.
  recompute_end();
  // One line each: a pasted line break never reaches a stored name, amount or note.
  for (QLineEdit* edit : {name_edit_, amount_edit_, tax_edit_, installments_edit_, interest_edit_, notes_edit_})
    keep_single_line(edit);
  // Has to follow the last add_line(), since it measures the labels that exist at this moment.
  fit_label_column();

  // Connected only now, so that filling the fields recomputes nothing on the way.
  connect(billing_group_, &QButtonGroup::idClicked, this, [this](int) { recompute_end(); });
  connect(start_picker_, &IsoDateLinePicker::date_changed, this, &AddSubscriptionDialog::recompute_end);
  connect(installments_edit_, &QLineEdit::textChanged, this, &AddSubscriptionDialog::recompute_end);
}

// Puts the field into a new row beside its label, whatever parent it had before. The row is
// returned so that a caller can hide label and field together, as the end, tax, installments,
// interest and cycle rows need.
QWidget* AddSubscriptionDialog::add_line(const QString& label_text, QWidget* field, bool two_line_label) {
  auto* line = new QWidget(this);
  auto* layout = new QHBoxLayout(line);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* label = new QLabel(label_text, line);
  // Marks the label for fit_label_column(), which searches all labels in the dialog and must leave
  // the others alone.
  label->setProperty("lineLabel", true);
  label->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(QString::fromLatin1(UI_TEXT_PRIMARY)));
  if (two_line_label) label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  layout->addWidget(label);
  field->setParent(line);
  layout->addWidget(field, 1);
  lines_->addWidget(line);
  return line;
}

void AddSubscriptionDialog::fit_label_column() {
  // The column is 56 px wide unless a label needs more ("Installments", "Interest %").
  const QList<QLabel*> labels = findChildren<QLabel*>();
  int width = 56;
  for (QLabel* label : labels) {
    if (!label->property("lineLabel").toBool()) continue;
    // Applies the style sheet's 12px font first; otherwise the text could be measured in the
    // default font.
    label->ensurePolished();
    // This overload respects line breaks, so a two-line label counts with its wider line and not
    // with both end to end. A label 70 px wide makes the column 74, while one of 40 px leaves it
    // at 56.
    width = std::max(width, label->fontMetrics().boundingRect(QRect(), 0, label->text()).width() + 4);
  }
  // A second pass, because the common width is known only after every label has been measured.
  for (QLabel* label : labels) {
    if (label->property("lineLabel").toBool()) label->setFixedWidth(width);
  }
  // The amount's refusal starts under the field, past the label column.
  amount_error_->setContentsMargins(width + lines_->spacing(), 0, 0, 0);
}

void AddSubscriptionDialog::build_category_buttons() {
  auto* row = new QWidget(this);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  category_group_ = new QButtonGroup(this);
  category_group_->setExclusive(true);
  int id = 0;
  for (const VocabularyEntry& entry : CAT_LABELS()) {
    QPushButton* button = make_choice_button(zh_ ? entry.zh : entry.en, row);
    button->setProperty("category_key", entry.key);
    // Ids count up from 0 in display order and reach apply_category_change() through idClicked as
    // the page index.
    category_group_->addButton(button, id++);
    category_buttons_.append(button);
    layout->addWidget(button);
  }
  // One button starts checked, and the exclusive group then keeps exactly one chosen. first()
  // requires that CAT_LABELS() is not empty.
  category_buttons_.first()->setChecked(true);
  connect(category_group_, &QButtonGroup::idClicked, this, &AddSubscriptionDialog::apply_category_change);
  add_line(zh_ ? QStringLiteral("类型") : QStringLiteral("Type"), row);
}

void AddSubscriptionDialog::build_tag_pages() {
  tag_pages_ = new QStackedWidget(this);
  for (const QString& category : kCategories) {
    auto* page = new QWidget(tag_pages_);
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(4);
    // Each page has its own exclusive group, so a category keeps its chosen tag while the user
    // looks at another one.
    auto* group = new QButtonGroup(page);
    group->setExclusive(true);
    QList<QPushButton*> buttons;
    const QStringList& keys = _tag_keys_for_category(category);
    for (int i = 0; i < keys.size(); ++i) {
      QPushButton* button = make_choice_button(_label_for_tag(keys.at(i), lang_), page);
      button->setProperty("tag_key", keys.at(i));
      group->addButton(button, i);
      // Four buttons to a row: button 5 goes to row 1, column 1, counted from 0.
      grid->addWidget(button, i / 4, i % 4);
      buttons.append(button);
    }
    connect(group, &QButtonGroup::idClicked, this, [this](int) { recompute_name_placeholder(); });
    tag_pages_->addWidget(page);
    tag_groups_.append(group);
    tag_buttons_.append(buttons);
  }
  add_line(zh_ ? QStringLiteral("分类") : QStringLiteral("Category"), tag_pages_);
}

void AddSubscriptionDialog::build_billing_buttons() {
  auto* row = new QWidget(this);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  billing_group_ = new QButtonGroup(this);
  billing_group_->setExclusive(true);
  int id = 0;
  for (const VocabularyEntry& entry : BILLING_LABELS()) {
    QPushButton* button = make_choice_button(zh_ ? entry.zh : entry.en, row);
    button->setProperty("billing_key", entry.key);
    billing_group_->addButton(button, id++);
    billing_buttons_.append(button);
    layout->addWidget(button);
  }
  billing_buttons_.first()->setChecked(true);
  // Kept so that apply_category_change() can hide the whole cycle row for debts.
  cycle_line_ = add_line(zh_ ? QStringLiteral("周期") : QStringLiteral("Cycle"), row);
}

// Copies an item into the fields. The category goes first, because it decides which page the tag
// is looked up on.
void AddSubscriptionDialog::fill_from(const SubscriptionItem& item) {
  name_edit_->setText(item.name);
  // indexOf() gives -1 for an unknown category, which becomes 0, so such an item opens as a cost.
  const int category_index = std::max<int>(0, static_cast<int>(kCategories.indexOf(item.category)));
  category_buttons_.at(category_index)->setChecked(true);
  apply_category_change(category_index);

  const QStringList& keys = _tag_keys_for_category(kCategories.at(category_index));
  QString tag = _normalize_subscription_tag(item);
  // A tag that does not belong to the category is replaced by the category's last key, so the
  // lookup below has something to find.
  if (!keys.contains(tag)) tag = keys.last();
  select_tag(category_index, tag);

  // An unknown billing type falls back to the first button in the same way. BILLING_KEYS() and the
  // buttons made from BILLING_LABELS() must therefore share one order.
  const int billing_index = std::max<int>(0, static_cast<int>(BILLING_KEYS().indexOf(item.billing_type)));
  billing_buttons_.at(billing_index)->setChecked(true);

  amount_edit_->setText(item_amount_field_text(item.amount));
  start_picker_->set_iso(item.start_date);
  end_edit_->setText(item.end_date);
  notes_edit_->setText(item.notes);
  tax_edit_->setText(item_rate_field_text(item.tax_rate));
  // A stored count of 0 or less is shown as 1.
  installments_edit_->setText(QString::number(std::max(1, item.installment_months)));
  interest_edit_->setText(item_rate_field_text(item.interest_rate));
  currency_picker_->select_currency(item.currency);
}

// Chooses a category from code. setChecked() does not emit idClicked, so the dependent rows have
// to be updated by an explicit call.
void AddSubscriptionDialog::select_category(int index) {
  const int clamped = std::clamp(index, 0, static_cast<int>(category_buttons_.size()) - 1);
  category_buttons_.at(clamped)->setChecked(true);
  apply_category_change(index);
}

// Brings everything that depends on the category into line. The index selects only the tag page,
// clamped to the pages that exist (7 with three pages gives 2); the rows follow the checked
// button, so that button must be checked before the call.
void AddSubscriptionDialog::apply_category_change(int index) {
  const int page = std::clamp(index, 0, static_cast<int>(tag_buttons_.size()) - 1);
  tag_pages_->setCurrentIndex(page);
  // Only a page without a choice gets its first tag, so a tag picked earlier survives switching
  // back and forth.
  if (!tag_groups_.at(page)->checkedButton() && !tag_buttons_.at(page).isEmpty()) {
    tag_buttons_.at(page).first()->setChecked(true);
  }
  const QString category = current_category();
  // Hiding a row does not clear it: its text stays in the field, and save() still passes it on.
  tax_line_->setVisible(category == u"income");
  installments_line_->setVisible(category == u"debt");
  interest_line_->setVisible(category == u"debt");
  cycle_line_->setVisible(category != u"debt");
  recompute_name_placeholder();
  recompute_end();
}

void AddSubscriptionDialog::select_tag(int page, const QString& key) {
  for (QPushButton* button : tag_buttons_.at(page)) {
    if (button->property("tag_key").toString() == key) {
      button->setChecked(true);
      return;
    }
  }
  // An unknown key selects the first tag, even if another one was checked before.
  if (!tag_buttons_.at(page).isEmpty()) tag_buttons_.at(page).first()->setChecked(true);
}

QString AddSubscriptionDialog::current_category() const {
  const QAbstractButton* button = category_group_->checkedButton();
  return button ? button->property("category_key").toString() : QStringLiteral("cost");
}

// Reads the visible page only; choices remembered on the other pages do not count. With no page or
// no checked button it returns a fixed tag key, the same in both languages.
QString AddSubscriptionDialog::current_tag() const {
  const int page = tag_pages_->currentIndex();
  const QAbstractButton* button = page >= 0 ? tag_groups_.at(page)->checkedButton() : nullptr;
  const QString key = button ? button->property("tag_key").toString() : QString();
  return key.isEmpty() ? QStringLiteral("其他") : key;
}

QString AddSubscriptionDialog::current_billing() const {
  const QAbstractButton* button = billing_group_->checkedButton();
  return button ? button->property("billing_key").toString() : QStringLiteral("monthly");
}

void AddSubscriptionDialog::recompute_name_placeholder() {
  name_edit_->setPlaceholderText(item_name_placeholder(current_category(), current_tag(), lang_));
}

// The field's present text is an input as well as the place for the result, so end_edit_ must hold
// the stored end date before this runs for an edited item.
void AddSubscriptionDialog::recompute_end() {
  const EndLine line = recompute_end_line(current_category(), current_billing(), field_date(start_picker_),
                                          installments_edit_->text(), end_edit_->text());
  end_edit_->setText(line.text);
  end_line_->setVisible(line.visible);
}

void AddSubscriptionDialog::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // Enter on the number pad carries the keypad modifier, which is removed so that it counts as a
  // plain Enter.
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  // Enter saves only while a line edit has the focus. With the focus elsewhere, or with Shift or
  // Ctrl held, QDialog handles the key.
  if (enter && modifiers == Qt::NoModifier && qobject_cast<QLineEdit*>(focusWidget())) {
    save();
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void AddSubscriptionDialog::save() {
  const ItemForm form{.name = name_edit_->text(),
                      .category = current_category(),
                      .tag = current_tag(),
                      .billing = current_billing(),
                      .amount_text = amount_edit_->text(),
                      .currency = currency_picker_->currentData().value_or(QString()),
                      .start_iso = start_picker_->iso(),
                      .end_text = end_edit_->text(),
                      .notes = notes_edit_->text(),
                      .tax_text = tax_edit_->text(),
                      .installments_text = installments_edit_->text(),
                      .interest_text = interest_edit_->text()};
  // An empty result leaves the dialog open and moves the focus to the name, without a message.
  // edited_ goes along so that an existing item can serve as the base.
  auto item = item_from_form(form, edited_);
  if (!item) {
    name_edit_->setFocus();
    return;
  }
  // Checked separately, after the item could be built, so a bad amount gets its own message under
  // the field. The item just made is dropped and nothing is stored.
  if (!read_item_amount(form.amount_text)) {
    show_field_error(amount_error_, item_amount_error_text(lang_));
    amount_edit_->setFocus();
    return;
  }
  // Set before accept(), which emits the dialog's signals at once, so a slot connected to them
  // already finds the item.
  result_item_ = std::move(item);
  accept();
}

}  // namespace varnok
