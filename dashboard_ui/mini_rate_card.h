#pragma once
// The dashboard's mini rate card: up to four currency rows; the row last focused or typed in is
// the base and every other row shows the base amount converted. A gear button opens a dialog
// that chooses the currencies.
#include <QDialog>
#include <QFrame>
#include <QLineEdit>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <optional>

#include "common/rate_sources.h"
#include "common/translations.h"
#include "dashboard/dashboard_vocabulary.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace varnok {

class SearchableCurrencyPicker;

// A line edit that reports every focus-in (click, tab key or programmatic focus).
class FocusEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit FocusEdit(QWidget* parent = nullptr);

  // True when the text is wider than the field: without the focus it then shows its first
  // characters and "…", the whole text in the tooltip.
  bool text_is_cut() const;

 signals:
  void focused();

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QRect text_room() const;
  void refresh_tooltip();
};

// One currency row: flag, code and amount field.
class MiniRow : public QFrame {
  Q_OBJECT
 public:
  MiniRow(const QString& code, const QString& amount, QWidget* parent = nullptr);

  const QString code;
  FocusEdit* const amount_edit;

  void set_active(bool active);
  bool is_active() const { return active_; }
  // Writes the field without raising any of its signals; the previous blocking is restored.
  void set_amount(const QString& text);
  QLabel* flag_label() const { return flag_label_; }
  QLabel* code_label() const { return code_label_; }

 signals:
  void amount_edited(MiniRow* row);
  void focused(MiniRow* row);

 private:
  bool active_ = false;
  QLabel* flag_label_;
  QLabel* code_label_;
};

// Chooses the card's currencies: one picker per current code.
class CurrencyConfigDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CurrencyConfigDialog(const QStringList& current, const QString& lang = QStringLiteral("zh"),
                                QWidget* parent = nullptr);

  // The chosen codes after OK, or nothing.
  std::optional<QStringList> result_codes() const { return result_; }
  QList<SearchableCurrencyPicker*> pickers() const { return pickers_; }
  QPushButton* ok_button() const { return ok_button_; }

 private:
  void accept_choice();

  QList<SearchableCurrencyPicker*> pickers_;
  QPushButton* ok_button_;
  std::optional<QStringList> result_;
};

class MiniRateCard : public QFrame {
  Q_OBJECT
  Q_PROPERTY(QString widget_id READ widget_id CONSTANT)
 public:
  explicit MiniRateCard(QWidget* parent = nullptr);

  static QString widget_id() { return MINI_RATE_WIDGET_ID; }

  // The first four codes without empty ones become the rows; `amounts` maps a code to its text
  // ("1" when absent). The first row becomes the base.
  void set_currencies(const QStringList& currencies,
                      const std::optional<QMap<QString, QString>>& amounts = std::nullopt);
  void set_snapshot(const std::optional<ExchangeSnapshot>& snapshot);
  void set_decimal_places(int dp);
  void set_translations(Translator t, const QString& lang = QStringLiteral("zh"));
  // Code to the text shown; a later row with the same code wins.
  QMap<QString, QString> get_amounts() const;
  int get_active_index() const;

  QStringList currencies() const { return currencies_; }
  QList<MiniRow*> rows() const { return rows_; }
  QLabel* title_label() const { return title_; }
  QPushButton* gear_button() const { return gear_; }

 signals:
  void drag_requested();
  void currencies_changed(const QStringList& codes);

 private:
  void rebuild_rows(const std::optional<QMap<QString, QString>>& amounts);
  void make_active(MiniRow* row);
  void on_row_touched(MiniRow* row);
  void recalculate();
  void open_currency_dialog();

  QStringList currencies_;
  std::optional<ExchangeSnapshot> snapshot_;
  int decimal_places_ = 2;
  QList<MiniRow*> rows_;
  QPointer<MiniRow> active_;
  Translator t_;
  QString lang_ = QStringLiteral("zh");
  QLabel* title_;
  QPushButton* gear_;
  QVBoxLayout* rows_layout_;
};

}  // namespace varnok
