#pragma once
// The dialog that adds or edits one cost, income or debt item. It shows the fields that matter
// for the chosen category and cycle, derives the instalment schedule's end, and hands back the
// finished item; it stores nothing itself.
#include <QDialog>
#include <QList>
#include <optional>

#include "dashboard/dashboard_records.h"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace varnok {

class IsoDateLinePicker;
class SearchableCurrencyPicker;

class AddSubscriptionDialog : public QDialog {
  Q_OBJECT
 public:
  explicit AddSubscriptionDialog(const QString& lang = QStringLiteral("zh"),
                                 const std::optional<SubscriptionItem>& item = std::nullopt,
                                 QWidget* parent = nullptr);

  // Present once Save succeeded.
  const std::optional<SubscriptionItem>& result_item() const { return result_item_; }

  // Selects category button `index` (0 cost, 1 income, 2 debt) as a click on it does; the card
  // calls it when adding from a column's "+".
  void select_category(int index);

  QString current_category() const;
  QString current_tag() const;
  QString current_billing() const;

  // The fields, for the card's tests and keyboard handling.
  QLineEdit* name_edit() const { return name_edit_; }
  QList<QPushButton*> category_buttons() const { return category_buttons_; }
  // The tag buttons of category page `index`.
  QList<QPushButton*> tag_buttons(int index) const { return tag_buttons_.value(index); }
  QList<QPushButton*> billing_buttons() const { return billing_buttons_; }
  QLineEdit* amount_edit() const { return amount_edit_; }
  // Why Save refused the amount; hidden while there is nothing to say.
  QLabel* amount_error_label() const { return amount_error_; }
  SearchableCurrencyPicker* currency_picker() const { return currency_picker_; }
  IsoDateLinePicker* start_picker() const { return start_picker_; }
  QLineEdit* end_edit() const { return end_edit_; }
  QLineEdit* tax_edit() const { return tax_edit_; }
  QLineEdit* installments_edit() const { return installments_edit_; }
  QLineEdit* interest_edit() const { return interest_edit_; }
  QLineEdit* notes_edit() const { return notes_edit_; }
  QPushButton* save_button() const { return save_button_; }
  QPushButton* cancel_button() const { return cancel_button_; }
  QWidget* cycle_line() const { return cycle_line_; }
  QWidget* end_line() const { return end_line_; }
  QWidget* tax_line() const { return tax_line_; }
  QWidget* installments_line() const { return installments_line_; }
  QWidget* interest_line() const { return interest_line_; }
  QStackedWidget* tag_pages() const { return tag_pages_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QWidget* add_line(const QString& label, QWidget* field, bool two_line_label = false);
  void fit_label_column();
  void build_category_buttons();
  void build_tag_pages();
  void build_billing_buttons();
  void fill_from(const SubscriptionItem& item);
  void apply_category_change(int index);
  void select_tag(int page, const QString& key);
  void recompute_name_placeholder();
  void recompute_end();
  void save();

  QString lang_;
  bool zh_;
  std::optional<SubscriptionItem> edited_;
  std::optional<SubscriptionItem> result_item_;

  QLineEdit* name_edit_ = nullptr;
  QButtonGroup* category_group_ = nullptr;
  QList<QPushButton*> category_buttons_;
  QStackedWidget* tag_pages_ = nullptr;
  QList<QButtonGroup*> tag_groups_;
  QList<QList<QPushButton*>> tag_buttons_;
  QButtonGroup* billing_group_ = nullptr;
  QList<QPushButton*> billing_buttons_;
  QLineEdit* amount_edit_ = nullptr;
  QLabel* amount_error_ = nullptr;
  SearchableCurrencyPicker* currency_picker_ = nullptr;
  IsoDateLinePicker* start_picker_ = nullptr;
  QLineEdit* end_edit_ = nullptr;
  QLineEdit* tax_edit_ = nullptr;
  QLineEdit* installments_edit_ = nullptr;
  QLineEdit* interest_edit_ = nullptr;
  QLineEdit* notes_edit_ = nullptr;
  QPushButton* save_button_ = nullptr;
  QPushButton* cancel_button_ = nullptr;
  QWidget* cycle_line_ = nullptr;
  QWidget* end_line_ = nullptr;
  QWidget* tax_line_ = nullptr;
  QWidget* installments_line_ = nullptr;
  QWidget* interest_line_ = nullptr;
  QVBoxLayout* lines_ = nullptr;
};

}  // namespace varnok
