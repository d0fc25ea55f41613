/*
 * Shows a small currency converter: a column of rows where the active one supplies the amount and
 * the others are rewritten from it. Typing in a row or focusing it signals the card, which marks
 * that row active and recalculates. The card holds the currency list, the rate snapshot and the
 * decimal places, and changing one of them ends in the same recalculation, which does nothing
 * until there are both an active row and a snapshot. The gear opens a dialog that hands back a
 * list of codes; the rows are then rebuilt, with amounts carried over by code.
 */
#include "dashboard_ui/mini_rate_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>

#include "common/bilingual.h"
#include "common/constants.h"
#include "dashboard/mini_rate_rules.h"
#include "dashboard_ui/card_drag_proxy.h"
#include "ui/dialog_runner.h"
#include "ui/flags.h"
#include "ui/searchable_picker.h"
#include "ui/single_line.h"
#include "ui/stay_on_top.h"

namespace varnok {

namespace {

// The #MiniRow selector keeps border and background on the row itself: QLabel is a QFrame too, so
// a plain QFrame rule would also frame the flag and the code. Both sheets have a 1px border, so
// switching between them doesn't shift the contents.
const QString kActiveRowStyle = QStringLiteral(
    "QFrame#MiniRow { border: 1px solid rgba(74,222,128,0.7); border-radius: 8px; background: #222;}");
const QString kRowStyle =
    QStringLiteral("QFrame#MiniRow { border: 1px solid #2a2a2a; border-radius: 8px; background: #1c1c1c;}");

}  // namespace

// ---------------------------------------------------------------------------------------------
// FocusEdit

FocusEdit::FocusEdit(QWidget* parent) : QLineEdit(parent) {
  connect(this, &QLineEdit::textChanged, this, &FocusEdit::refresh_tooltip);
}

void FocusEdit::focusInEvent(QFocusEvent* event) {
  // The base class finishes taking the focus before listeners react by restyling rows and
  // rewriting amounts.
  QLineEdit::focusInEvent(event);
  emit focused();
}

// Starts from the style's contents rectangle, so frame and padding are already off, then removes
// the text margins. Contents 100 px wide without text margins leave 96 px.
QRect FocusEdit::text_room() const {
  QStyleOptionFrame option;
  initStyleOption(&option);
  const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
  const QMargins m = textMargins();
  // The toolkit keeps 2 px of its own on each side of a line edit's text.
  return contents.marginsRemoved(m).adjusted(2, 0, -2, 0);
}

// Text exactly as wide as the room still counts as fitting. The tooltip and the painting share
// this test.
bool FocusEdit::text_is_cut() const { return fontMetrics().horizontalAdvance(text()) > text_room().width(); }

void FocusEdit::refresh_tooltip() { setToolTip(text_is_cut() ? text() : QString()); }

void FocusEdit::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  // A new width can cut or free the text without changing it, so textChanged alone wouldn't be
  // enough here.
  refresh_tooltip();
}

void FocusEdit::paintEvent(QPaintEvent* event) {
  // While editing, the field scrolls as usual; otherwise a cut value shows its leading digits.
  if (hasFocus() || !text_is_cut()) {
    QLineEdit::paintEvent(event);
    return;
  }
  QPainter painter(this);
  QStyleOptionFrame option;
  initStyleOption(&option);
  // The style draws the panel from the field's own option, so it keeps its usual frame; only the
  // text is painted by hand, from the left even though the row right-aligns its field.
  style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
  const QRect room = text_room();
  painter.setPen(palette().color(QPalette::Text));
  painter.drawText(room, Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(text(), Qt::ElideRight, room.width()));
}

// ---------------------------------------------------------------------------------------------
// MiniRow

MiniRow::MiniRow(const QString& code_text, const QString& amount, QWidget* parent)
    : QFrame(parent), code(code_text), amount_edit(new FocusEdit(this)) {
  setObjectName(QStringLiteral("MiniRow"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(6, 3, 6, 3);
  layout->setSpacing(5);

  flag_label_ = new QLabel(this);
  flag_label_->setFixedSize(26, 20);
  _apply_flag_pixmap_to_label(flag_label_, get_currency_flag_pixmap(code, flag_box(flag_label_)));
  layout->addWidget(flag_label_);

  code_label_ = new QLabel(code, this);
  code_label_->setTextFormat(Qt::PlainText);
  code_label_->setFixedWidth(38);
  code_label_->setStyleSheet(QStringLiteral("font-size: 13px; font-weight: 700; color: %1;")
                                 .arg(QString::fromLatin1(UI_TEXT_EMPHASIS)));
  layout->addWidget(code_label_);

  keep_single_line(amount_edit);
  // The field takes the free width of the row.
  amount_edit->setMinimumWidth(60);
  amount_edit->setText(amount);
  amount_edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  amount_edit->setMinimumHeight(28);
  amount_edit->setFont(QFont(QStringLiteral("Segoe UI Semibold"), 12));
  layout->addWidget(amount_edit, 1);

  // textEdited comes from user input only, unlike textChanged, so amounts written by a
  // recalculation don't return here as edits and start another one.
  connect(amount_edit, &QLineEdit::textEdited, this, [this] { emit amount_edited(this); });
  connect(amount_edit, &FocusEdit::focused, this, [this] { emit focused(this); });
  set_active(false);
}

void MiniRow::set_active(bool active) {
  active_ = active;
  setStyleSheet(active ? kActiveRowStyle : kRowStyle);
}

void MiniRow::set_amount(const QString& text) {
  // The earlier blocking state is restored instead of plain false, so a caller that had already
  // blocked the field finds it still blocked.
  const bool previous = amount_edit->blockSignals(true);
  amount_edit->setText(text);
  amount_edit->blockSignals(previous);
}

// ---------------------------------------------------------------------------------------------
// CurrencyConfigDialog

CurrencyConfigDialog::CurrencyConfigDialog(const QStringList& current, const QString& lang, QWidget* parent)
    : QDialog(parent) {
  _inherit_stay_on_top_from_parent(this, parent);
  const bool zh = is_chinese(lang);
  setWindowTitle(zh ? QStringLiteral("配置汇率货币") : QStringLiteral("Configure Currencies"));
  setMinimumWidth(300);
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(8);
  layout->setContentsMargins(16, 16, 16, 16);

  auto* hint = new QLabel(zh ? QStringLiteral("选择最多 4 种货币显示在仪表盘")
                             : QStringLiteral("Choose up to 4 currencies for the dashboard"),
                          this);
  hint->setStyleSheet(QStringLiteral("color: #9e9e9e; font-size: 11px;"));
  layout->addWidget(hint);

  // One picker for each current code, at most four: six codes give #1 to #4, an empty list gives
  // none.
  const QStringList codes = current.mid(0, 4);
  for (qsizetype i = 0; i < codes.size(); ++i) {
    auto* line = new QHBoxLayout();
    auto* number = new QLabel(QStringLiteral("#%1").arg(i + 1), this);
    number->setFixedWidth(24);
    number->setStyleSheet(QStringLiteral("color: #9a9a9a; font-size: 11px;"));
    line->addWidget(number);
    auto* picker = new SearchableCurrencyPicker(false, this);
    picker->select_currency(codes.at(i));
    line->addWidget(picker, 1);
    layout->addLayout(line);
    pickers_.append(picker);
  }

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  auto* cancel = new QPushButton(zh ? QStringLiteral("取消") : QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("DialogButton"));
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(cancel);
  ok_button_ = new QPushButton(zh ? QStringLiteral("确定") : QStringLiteral("OK"), this);
  ok_button_->setObjectName(QStringLiteral("DialogPrimaryButton"));
  connect(ok_button_, &QPushButton::clicked, this, &CurrencyConfigDialog::accept_choice);
  buttons->addWidget(ok_button_);
  layout->addLayout(buttons);
}

void CurrencyConfigDialog::accept_choice() {
  QList<QString> picked;
  // A picker without a selection adds an empty string, so the list keeps one entry per picker, in
  // the order shown.
  for (const SearchableCurrencyPicker* picker : pickers_) picked.append(picker->currentData().value_or(QString()));
  // Stored before accept() ends the dialog, because the card reads it as soon as the dialog's loop
  // returns.
  result_ = mini_rate_dialog_result(picked);
  accept();
}

// ---------------------------------------------------------------------------------------------
// MiniRateCard

MiniRateCard::MiniRateCard(QWidget* parent)
    : QFrame(parent), currencies_(DEFAULT_MINI_RATE_CURRENCIES()), t_([](const QString& key) { return key; }) {
  setObjectName(QStringLiteral("RowsCard"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(10, 8, 10, 10);
  outer->setSpacing(5);

  auto* header = new QHBoxLayout();
  header->setSpacing(6);
  title_ = new QLabel(this);
  title_->setObjectName(QStringLiteral("SectionTitle"));
  title_->setTextFormat(Qt::PlainText);
  header->addWidget(title_);
  header->addStretch(1);
  gear_ = new QPushButton(QStringLiteral("⚙"), this);
  gear_->setObjectName(QStringLiteral("InlineRefreshButton"));
  gear_->setFixedSize(22, 22);
  gear_->setToolTip(QStringLiteral("配置货币"));
  connect(gear_, &QPushButton::clicked, this, &MiniRateCard::open_currency_dialog);
  header->addWidget(gear_);
  outer->addLayout(header);

  rows_layout_ = new QVBoxLayout();
  rows_layout_->setContentsMargins(0, 0, 0, 0);
  rows_layout_->setSpacing(3);
  outer->addLayout(rows_layout_);
  // Rows keep their height at the top when the card beside it is taller.
  outer->addStretch(1);
  rebuild_rows(std::nullopt);

  // The card is dragged by its body; it has no grip.
  new CardDragProxy(this, [this] { emit drag_requested(); });
}

// The rebuild makes the first row active, so the recalculation starts from that row's amount and
// may replace amounts just restored in the others. currencies_changed is not emitted here, only
// after the dialog.
void MiniRateCard::set_currencies(const QStringList& currencies, const std::optional<QMap<QString, QString>>& amounts) {
  currencies_ = mini_rate_row_codes(currencies);
  rebuild_rows(amounts);
  recalculate();
}

void MiniRateCard::set_snapshot(const std::optional<ExchangeSnapshot>& snapshot) {
  snapshot_ = snapshot;
  recalculate();
}

void MiniRateCard::set_decimal_places(int dp) {
  decimal_places_ = dp;
  recalculate();
}

void MiniRateCard::set_translations(Translator t, const QString& lang) {
  // An empty translator is replaced by one that returns the key, so t_ can be called without a
  // check.
  t_ = t ? std::move(t) : Translator([](const QString& key) { return key; });
  lang_ = lang;
  title_->setText(t_(QStringLiteral("dashboard_mini_rate")));
  gear_->setToolTip(t_(QStringLiteral("dashboard_cfg_currencies")));
}

// Keyed by code, so if two rows had the same code the later one's text would win.
QMap<QString, QString> MiniRateCard::get_amounts() const {
  QMap<QString, QString> amounts;
  for (const MiniRow* row : rows_) amounts.insert(row->code, row->amount_edit->text());
  return amounts;
}

// Falls back to 0 when no row is active, so 0 doesn't prove that a first row exists.
int MiniRateCard::get_active_index() const {
  if (!active_) return 0;
  const qsizetype index = rows_.indexOf(active_.data());
  return index < 0 ? 0 : static_cast<int>(index);
}

void MiniRateCard::rebuild_rows(const std::optional<QMap<QString, QString>>& amounts) {
  for (MiniRow* row : rows_) {
    // A replaced row says nothing more: hiding it may move the focus before it is deleted.
    row->disconnect(this);
    rows_layout_->removeWidget(row);
    row->hide();
    // Deferred, since a handler of this row may still be running further up the stack.
    row->deleteLater();
  }
  rows_.clear();
  // The old row still exists until its deferred deletion, so the pointer must be cleared by hand;
  // otherwise make_active would restyle a discarded row.
  active_ = nullptr;
  for (const QString& code : currencies_) {
    // With amounts holding only USD "25", the codes USD and EUR start at "25" and "1". A stored
    // empty text stays empty.
    const QString amount = amounts && amounts->contains(code) ? amounts->value(code) : QStringLiteral("1");
    auto* row = new MiniRow(code, amount, this);
    connect(row, &MiniRow::amount_edited, this, &MiniRateCard::on_row_touched);
    connect(row, &MiniRow::focused, this, &MiniRateCard::on_row_touched);
    rows_layout_->addWidget(row);
    rows_.append(row);
  }
  if (!rows_.isEmpty()) make_active(rows_.first());
}

void MiniRateCard::make_active(MiniRow* row) {
  if (active_ && active_ != row) active_->set_active(false);
  active_ = row;
  if (row) row->set_active(true);
}

void MiniRateCard::on_row_touched(MiniRow* row) {
  make_active(row);
  recalculate();
}

// Codes are collected in row order, so the active index and the returned texts line up with rows_.
// An entry without a value leaves that row's text as it is.
void MiniRateCard::recalculate() {
  if (!active_ || !snapshot_) return;
  QStringList codes;
  for (const MiniRow* row : rows_) codes.append(row->code);
  const int active = static_cast<int>(rows_.indexOf(active_.data()));
  const auto texts =
      mini_rate_conversions(codes, active, active_->amount_edit->text(), snapshot_->eur_rates, decimal_places_);
  for (qsizetype i = 0; i < rows_.size(); ++i) {
    if (texts.at(i)) rows_.at(i)->set_amount(*texts.at(i));
  }
}

void MiniRateCard::open_currency_dialog() {
  // On the heap and checked after its loop, like every dialog a card opens.
  const QPointer<MiniRateCard> self(this);
  QPointer<CurrencyConfigDialog> dialog = new CurrencyConfigDialog(currencies_, lang_, this);
  const int code = run_dialog(dialog);
  // The result is copied out before the dialog is deleted. The dialog is a child of the card and
  // may be gone with it after the loop, in which case nothing is read and the delete does nothing.
  const auto result = dialog && code == QDialog::Accepted ? dialog->result_codes() : std::nullopt;
  delete dialog.data();
  if (!self || !result) return;
  // get_amounts() returns its own map, filled before set_currencies discards the old rows.
  set_currencies(*result, get_amounts());
  emit currencies_changed(*result);
}

}  // namespace varnok
