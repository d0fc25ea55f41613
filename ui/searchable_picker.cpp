/*
 * Shows the current choice in a label or read-only field and, on a click, opens a popup list that
 * narrows as the user types. open_popup hands a copy of the options to a new FilterListPopup,
 * whose picked signal carries a code back to set_current_code; that updates the display and then
 * announces the change. options_ and codes_ are parallel lists, so an index found in one is used
 * in the other. The popup deletes itself on close. The currency variant adds a preset list and
 * flags drawn on demand.
 */
#include "ui/searchable_picker.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "common/constants.h"
#include "ui/elided_label.h"
#include "ui/flags.h"
#include "ui/single_line.h"
#include "core/text_util.h"

namespace varnok {

namespace {

// The item's code travels under this role; apply_filter searches it and pick_item returns it,
// while the visible text is just the label.
constexpr int kCodeRole = Qt::UserRole;

QString popup_style_sheet() {
  return QStringLiteral(
             "QFrame#FilterListPopup { background: #1f1f1f; border: 1px solid #2e2e2e; border-radius: 10px; }"
             "QLineEdit#FilterListSearch { color: %1; background: #252525; border: none; border-radius: 8px;"
             " padding: 6px 10px; min-height: 34px; }"
             "QListWidget#FilterListList { background: #1f1f1f; color: %2; border: none; outline: none; }"
             "QListWidget#FilterListList::item { padding: 6px 8px; border-radius: 6px; }"
             "QListWidget#FilterListList::item:selected { background: #3a3a3a; }"
             "QListWidget#FilterListList::item:hover { background: #333333; }")
      .arg(QString::fromLatin1(UI_TEXT_FIELD), QString::fromLatin1(UI_TEXT_PRIMARY));
}

bool has_image(const PickerOption& option) { return option.image && !option.image->isNull(); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// FilterListPopup

FilterListPopup::FilterListPopup(QWidget* parent) : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("FilterListPopup"));
  // close() therefore ends the object's life once control is back in the event loop, and each
  // opening needs a new popup.
  setAttribute(Qt::WA_DeleteOnClose);
  setFocusPolicy(Qt::StrongFocus);
  setStyleSheet(popup_style_sheet());

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(6);

  search_edit_ = new QLineEdit(this);
  keep_single_line(search_edit_);
  search_edit_->setObjectName(QStringLiteral("FilterListSearch"));
  search_edit_->setClearButtonEnabled(true);
  layout->addWidget(search_edit_);

  list_widget_ = new QListWidget(this);
  list_widget_->setObjectName(QStringLiteral("FilterListList"));
  list_widget_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_widget_->setSpacing(2);
  layout->addWidget(list_widget_, 1);

  connect(search_edit_, &QLineEdit::textChanged, this, &FilterListPopup::apply_filter);
  connect(list_widget_, &QListWidget::itemClicked, this, &FilterListPopup::pick_item);
  connect(list_widget_, &QListWidget::itemActivated, this, &FilterListPopup::pick_item);
}

// A base class destructor can no longer reach the hideEvent override, so the filter is taken off
// here too; after a normal hide this call does nothing.
FilterListPopup::~FilterListPopup() { remove_outside_filter(); }

void FilterListPopup::set_search_placeholder(const QString& text) { search_edit_->setPlaceholderText(text); }

void FilterListPopup::set_entries(const QList<PickerOption>& entries) {
  entries_ = entries;
  list_widget_->clear();
  for (const auto& entry : entries_) {
    auto* item = new QListWidgetItem(entry.label, list_widget_);
    item->setData(kCodeRole, entry.code);
    if (has_image(entry)) item->setIcon(QIcon(*entry.image));
  }
  // No row starts out current or selected, so the list does not suggest a choice that the user has
  // not made.
  list_widget_->setCurrentItem(nullptr);
  list_widget_->clearSelection();
  // Clearing the field would run apply_filter through textChanged if it held text and not at all
  // if it was empty; with the signal blocked, the explicit call below runs exactly once in both
  // cases.
  const QSignalBlocker blocker(search_edit_);
  search_edit_->clear();
  apply_filter(QString());
}

// Hides the rows that do not match instead of removing them, so a shorter search brings them back
// in their old order. Label and code are both searched without regard to case: " usd " becomes
// "usd" and finds an item with the code USD whatever its label says. Blank text shows the whole
// list.
void FilterListPopup::apply_filter(const QString& text) {
  const QString needle = py_strip(text).toLower();
  for (int i = 0; i < list_widget_->count(); ++i) {
    QListWidgetItem* item = list_widget_->item(i);
    bool shown = needle.isEmpty() || item->text().toLower().contains(needle) ||
                 item->data(kCodeRole).toString().toLower().contains(needle);
    item->setHidden(!shown);
  }
}

void FilterListPopup::pick_item(QListWidgetItem* item) {
  // A click can also activate the item; one pick per popup.
  if (!item || picked_) return;
  const QVariant code = item->data(kCodeRole);
  if (!code.isValid()) return;
  picked_ = true;
  // Sent before close(), so the receiver handles the choice while the popup still exists.
  emit picked(code.toString());
  close();
}

void FilterListPopup::popup_at(const QPoint& anchor, int width, int max_height) {
  setFixedWidth(std::max(200, width));
  list_widget_->setMinimumHeight(std::min(max_height - 60, 280));
  // The size has to be settled before the position, because the edge checks below work with the
  // frame's width and height.
  adjustSize();
  move(anchor);

  QScreen* screen = QGuiApplication::screenAt(anchor);
  // screenAt gives null for a point outside every screen, such as a widget's corner dragged off
  // the desktop; the primary screen's area is used then.
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (screen) {
    const QRect area = screen->availableGeometry();
    const QRect frame = frameGeometry();
    int x = frame.x();
    int y = frame.y();
    // QRect::right() is the last pixel inside, hence the + 1: with an area of 0 to 1919 and a
    // frame 300 wide at x 1700, x becomes 1620 and the frame ends exactly at 1919. The vertical
    // check works the same way.
    if (x + frame.width() > area.right()) x = std::max(area.left(), area.right() - frame.width() + 1);
    if (y + frame.height() > area.bottom()) y = std::max(area.top(), area.bottom() - frame.height() + 1);
    x = std::max(x, area.left());
    y = std::max(y, area.top());
    move(x, y);
  }
  search_edit_->setFocus();
  show();
  raise();
  activateWindow();
}

void FilterListPopup::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    close();
    return;
  }
  // Enter and arrows left over by the search field pick and move nothing.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Up ||
      event->key() == Qt::Key_Down) {
    event->accept();
    return;
  }
  QFrame::keyPressEvent(event);
}

void FilterListPopup::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  // One turn later, so that the press that opened the popup does not close it.
  QTimer::singleShot(0, this, [this] {
    // The popup may have been hidden again within that turn, and the flag keeps a second show from
    // installing the filter twice. Having this as the timer's context drops the call if the popup
    // is destroyed first.
    if (isVisible() && !outside_filter_installed_) {
      qApp->installEventFilter(this);
      outside_filter_installed_ = true;
    }
  });
}

void FilterListPopup::hideEvent(QHideEvent* event) {
  // The filter sees the events of the whole application, so it stays installed only while the
  // popup is shown.
  remove_outside_filter();
  QFrame::hideEvent(event);
}

void FilterListPopup::remove_outside_filter() {
  if (!outside_filter_installed_) return;
  qApp->removeEventFilter(this);
  outside_filter_installed_ = false;
}

// Closes the popup on a press outside it. Both the rectangle and the press are in screen
// coordinates, since the watched object can be any in the application. The press is not consumed,
// so it goes on to its own target.
bool FilterListPopup::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress && isVisible()) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QRect rect(mapToGlobal(QPoint(0, 0)), size());
    if (!rect.contains(mouse->globalPosition().toPoint())) close();
  }
  return QFrame::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// SearchableOptionPicker

SearchableOptionPicker::SearchableOptionPicker(bool compact, QWidget* parent) : QWidget(parent), compact_(compact) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  open_button_ = new QPushButton(QStringLiteral("▾"), this);
  // Only one of the two displays is built, and refresh_display and eventFilter rely on that choice
  // staying fixed for the picker's life. The compact form has no image label, so its images appear
  // in the popup alone.
  if (compact_) {
    // The label gives way first in a tight row: cut with "…", whole in its tooltip.
    compact_display_ = new ElidedLabel(this);
    compact_display_->setObjectName(QStringLiteral("CompactComboDisplay"));
    compact_display_->setTextFormat(Qt::PlainText);
    compact_display_->setCursor(Qt::PointingHandCursor);
    compact_display_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    compact_display_->setMinimumHeight(36);
    compact_display_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Neither display has a clicked signal, so presses are caught in eventFilter and open the same
    // popup as the button.
    compact_display_->installEventFilter(this);
    layout->addWidget(compact_display_, 1);
    open_button_->setObjectName(QStringLiteral("RowCombo"));
    open_button_->setFixedSize(26, 36);
    open_button_->setToolTip(QString());
  } else {
    image_label_ = new QLabel(this);
    image_label_->setFixedSize(24, 18);
    image_label_->hide();
    layout->addWidget(image_label_);
    wide_display_ = new QLineEdit(this);
    wide_display_->setObjectName(QStringLiteral("SettingsComboDisplay"));
    wide_display_->setReadOnly(true);
    wide_display_->setCursor(Qt::PointingHandCursor);
    wide_display_->installEventFilter(this);
    layout->addWidget(wide_display_, 1);
    open_button_->setObjectName(QStringLiteral("SettingsComboOpen"));
    open_button_->setFixedWidth(32);
  }
  layout->addWidget(open_button_);
  connect(open_button_, &QPushButton::clicked, this, &SearchableOptionPicker::open_popup);
}

// Replaces the options and settles the choice: `current` if it is among them, otherwise the first
// option, otherwise none for an empty list. The previous choice is not kept by itself; a caller
// that wants it must pass it in. currentIndexChanged is not sent, even when the choice changes.
void SearchableOptionPicker::set_options(const QList<PickerOption>& options, const std::optional<QString>& current) {
  options_ = options;
  codes_.clear();
  codes_.reserve(options_.size());
  for (const auto& option : options_) codes_.append(option.code);
  if (current && codes_.contains(*current)) current_code_ = *current;
  else if (!codes_.isEmpty()) current_code_ = codes_.first();
  else current_code_.reset();
  refresh_display();
}

void SearchableOptionPicker::set_search_placeholder(const QString& text) { search_placeholder_ = text; }

void SearchableOptionPicker::set_image_source(PickerImageSource source) {
  image_source_ = std::move(source);
  refresh_display();
}

// The option's own image wins over the source. A null pixmap from either counts as no image, so
// callers need to test only whether the optional holds a value.
std::optional<QPixmap> SearchableOptionPicker::image_of(const PickerOption& option) const {
  if (has_image(option)) return option.image;
  if (!image_source_) return std::nullopt;
  std::optional<QPixmap> drawn = image_source_(option.code);
  if (drawn && drawn->isNull()) return std::nullopt;
  return drawn;
}

// Stops at the first option with an image, but asks the source about every option when none has
// one, so a slow source is felt in each refresh of the wide display.
bool SearchableOptionPicker::has_icons() const {
  return std::any_of(options_.cbegin(), options_.cend(),
                     [this](const PickerOption& option) { return image_of(option).has_value(); });
}

std::optional<QString> SearchableOptionPicker::currentData(int) const { return current_code_; }

int SearchableOptionPicker::findData(const QVariant& value) const {
  // Without this check an invalid value would turn into an empty string and could match an option
  // whose code is empty.
  if (!value.isValid() || value.isNull()) return -1;
  return index_of(value.toString());
}

void SearchableOptionPicker::setCurrentIndex(int index) {
  if (index < 0 || index >= codes_.size()) return;
  set_current_code(codes_.at(index));
}

int SearchableOptionPicker::currentIndex() const { return current_code_ ? index_of(*current_code_) : -1; }

int SearchableOptionPicker::count() const { return static_cast<int>(codes_.size()); }

void SearchableOptionPicker::clear() {
  options_.clear();
  codes_.clear();
  current_code_.reset();
  refresh_display();
}

// Hides QObject's non-virtual function of the same name and holds back currentIndexChanged only. A
// QSignalBlocker works through QObject and does not set block_. The previous state is returned so
// that callers can restore it and nest their blocks.
bool SearchableOptionPicker::blockSignals(bool block) {
  const bool previous = block_;
  block_ = block;
  return previous;
}

int SearchableOptionPicker::index_of(const QString& code) const { return static_cast<int>(codes_.indexOf(code)); }

void SearchableOptionPicker::set_current_code(const QString& code) {
  // Choosing the current code again is no change, so listeners are not called.
  if (current_code_ && *current_code_ == code) return;
  current_code_ = code;
  // The display is refreshed before the signal, so a listener already finds the new text and code
  // in place.
  refresh_display();
  if (!block_) emit currentIndexChanged(std::max(0, index_of(code)));
}

void SearchableOptionPicker::refresh_display() {
  const PickerOption* current = nullptr;
  if (current_code_) {
    const int index = index_of(*current_code_);
    if (index >= 0) current = &options_.at(index);
  }
  // A code that has no option is shown as it stands, and no code at all gives empty text.
  const QString text = current ? current->label : current_code_.value_or(QString());
  if (compact_) {
    compact_display_->set_full_text(text);
    return;
  }
  wide_display_->setText(text);
  // With no images in the whole list the image column disappears. If only the current option lacks
  // one, the column stays, blank, so that the text does not jump sideways between choices.
  if (!has_icons()) {
    image_label_->clear();
    image_label_->hide();
    return;
  }
  image_label_->show();
  const std::optional<QPixmap> image = current ? image_of(*current) : std::nullopt;
  if (image) {
    _apply_flag_pixmap_to_label(image_label_, image);
  } else {
    image_label_->clear();
  }
}

void SearchableOptionPicker::open_popup() {
  if (options_.isEmpty()) return;
  // At most one popup per picker: an earlier one is closed before its successor is made.
  if (popup_) {
    popup_->close();
    popup_ = nullptr;
  }
  auto* popup = new FilterListPopup(window());
  popup_ = popup;
  popup->set_search_placeholder(search_placeholder_);
  QList<PickerOption> entries = options_;
  // Images are filled into a copy, so options_ stays without them and the source is asked again at
  // the next opening.
  if (image_source_) {
    for (PickerOption& entry : entries) entry.image = image_of(entry);
  }
  popup->set_entries(entries);
  connect(popup, &FilterListPopup::picked, this, [this](const QString& code) {
    // Forgotten before the change is announced, so a listener that opens the picker again does not
    // meet the popup that is about to close.
    popup_ = nullptr;
    set_current_code(code);
  });
  // Aimed at the picker's lower left corner; a narrow compact picker still gets a list 280 px
  // wide.
  popup->popup_at(mapToGlobal(rect().bottomLeft()), std::max(280, width()));
}

bool SearchableOptionPicker::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress &&
      (watched == compact_display_ || watched == wide_display_) && watched != nullptr) {
    open_popup();
    // The press ends here, so the read-only field does not also place a cursor or start a
    // selection.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// SearchableCurrencyPicker

SearchableCurrencyPicker::SearchableCurrencyPicker(bool compact, QWidget* parent)
    : SearchableOptionPicker(compact, parent) {
  // Flags are drawn when shown: a row's picker shows none until its popup opens.
  set_image_source([](const QString& code) { return get_currency_flag_pixmap(code, picker_flag_box()); });
  // Built once: every converter row makes a picker, and the list comes from fixed tables.
  static const QList<PickerOption> preset = [] {
    QList<PickerOption> options;
    for (const QString& code : currency_codes_for_picker()) {
      QString name = code;
      const auto it = CURRENCY_NAMES_ML.find(code);
      if (it != CURRENCY_NAMES_ML.end()) {
        const QString zh = it->second.value(QStringLiteral("zh"));
        const QString en = it->second.value(QStringLiteral("en"));
        // Chinese name first, then English, then the bare code. A code without names, say ABC, is
        // listed as "ABC  ABC", and a search finds it by either half.
        name = !zh.isEmpty() ? zh : (!en.isEmpty() ? en : code);
      }
      options.append({code, code + QStringLiteral("  ") + name, std::nullopt});
    }
    return options;
  }();
  // If the preset has no USD, set_options falls back to its first entry.
  set_options(preset, QStringLiteral("USD"));
}

// Sets the currency from code without sending currentIndexChanged, whichever path is taken. An
// empty code leaves the choice alone.
void SearchableCurrencyPicker::select_currency(const QString& code) {
  if (code.isEmpty()) return;
  if (findData(code) < 0) {
    // A code outside the preset is added to this picker's own list under its bare code, so it can
    // be shown and chosen again; the shared preset is not changed. set_options sends no signal, so
    // this path needs no block.
    QList<PickerOption> extended = options();
    extended.append({code, code, std::nullopt});
    set_options(extended, code);
    return;
  }
  const bool previous = blockSignals(true);
  setCurrentIndex(findData(code));
  // Restores the earlier state instead of passing false, so a block set by the caller stays in
  // force.
  blockSignals(previous);
}

}  // namespace varnok
