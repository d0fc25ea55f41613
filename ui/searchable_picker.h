#pragma once
// The program's drop-down: a closed look (compact label or wide field) that opens a frameless
// popup with a search field over the options. It offers a combo box's calls under their names.
#include <QFrame>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <optional>

#include "ui/elided_label.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace varnok {

// One option: the code is the value, the label is shown, the image is optional.
struct PickerOption {
  QString code;
  QString label;
  std::optional<QPixmap> image = std::nullopt;  // pairs {code, label} carry no image
};

// Draws the image of an option that carries none, the first time it is shown.
using PickerImageSource = std::function<std::optional<QPixmap>(const QString& code)>;

class FilterListPopup : public QFrame {
  Q_OBJECT
 public:
  explicit FilterListPopup(QWidget* parent = nullptr);
  ~FilterListPopup() override;

  void set_search_placeholder(const QString& text);
  // Replaces the list, empties the search field and shows every entry.
  void set_entries(const QList<PickerOption>& entries);
  // Places the popup at `anchor` (screen coordinates), kept inside the work area, and shows it.
  void popup_at(const QPoint& anchor, int width, int max_height = 360);

  QLineEdit* search_edit() const { return search_edit_; }
  QListWidget* list_widget() const { return list_widget_; }

 signals:
  void picked(const QString& code);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void apply_filter(const QString& text);
  void pick_item(QListWidgetItem* item);
  void remove_outside_filter();

  QList<PickerOption> entries_;
  QLineEdit* search_edit_;
  QListWidget* list_widget_;
  bool outside_filter_installed_ = false;
  bool picked_ = false;
};

class SearchableOptionPicker : public QWidget {
  Q_OBJECT
 public:
  explicit SearchableOptionPicker(bool compact = false, QWidget* parent = nullptr);

  // Replaces the options; the current code becomes `current` when present, else the first code.
  // Never sends currentIndexChanged.
  void set_options(const QList<PickerOption>& options, const std::optional<QString>& current = std::nullopt);
  void set_search_placeholder(const QString& text);
  // Options as given: an option without an image takes the source's, drawn when it is shown.
  const QList<PickerOption>& options() const { return options_; }
  void set_image_source(PickerImageSource source);

  std::optional<QString> currentData(int role = Qt::UserRole) const;
  int findData(const QVariant& value) const;
  void setCurrentIndex(int index);
  int currentIndex() const;
  int count() const;
  void clear();
  // Suppresses currentIndexChanged only; returns the previous flag.
  bool blockSignals(bool block);
  bool signalsBlocked() const { return block_; }

  // Opens the popup (what a click on the closed look does).
  void open_popup();
  FilterListPopup* popup() const { return popup_; }
  bool is_compact() const { return compact_; }
  // The closed look's parts; the wide look has an image label, the compact one none.
  ElidedLabel* compact_display() const { return compact_display_; }
  QLineEdit* wide_display() const { return wide_display_; }
  QLabel* image_label() const { return image_label_; }
  QPushButton* open_button() const { return open_button_; }

 signals:
  void currentIndexChanged(int index);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void set_current_code(const QString& code);
  void refresh_display();
  int index_of(const QString& code) const;
  std::optional<QPixmap> image_of(const PickerOption& option) const;
  // Whether any option shows an image; asks the source only as far as the first one.
  bool has_icons() const;

  bool compact_;
  QList<PickerOption> options_;
  QList<QString> codes_;
  std::optional<QString> current_code_;
  bool block_ = false;
  QPointer<FilterListPopup> popup_;
  QString search_placeholder_;
  PickerImageSource image_source_;

  ElidedLabel* compact_display_ = nullptr;
  QLineEdit* wide_display_ = nullptr;
  QLabel* image_label_ = nullptr;
  QPushButton* open_button_ = nullptr;
};

// A picker preset with every picker currency (Chinese names, flags) and USD current.
class SearchableCurrencyPicker : public SearchableOptionPicker {
  Q_OBJECT
 public:
  explicit SearchableCurrencyPicker(bool compact = false, QWidget* parent = nullptr);

  // Makes `code` current without a signal; a code the picker does not list ("VND" from the
  // ledger) is first appended as an extra option, so a stored currency is never replaced by the
  // default. An empty code changes nothing.
  void select_currency(const QString& code);
};

}  // namespace varnok
