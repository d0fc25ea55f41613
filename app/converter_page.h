#pragma once
// The converter page's parts: amount text rules, the amount field and the currency row.
#include <QDateTime>
#include <QElapsedTimer>
#include <QFrame>
#include <QLineEdit>
#include <QMap>
#include <QPointer>
#include <QRegion>
#include <QString>
#include <optional>

#include "common/translations.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;

namespace varnok {

class DragHandleButton;
class ElidedLabel;
class SearchableCurrencyPicker;

// Code -> display name, ordered by code.
using CurrencyCatalog = QMap<QString, QString>;

// Fixed-point text with "," between thousands and "." as the point, `decimals` clamped to 1..8,
// half-even on the exact binary value; "inf", "-inf", "nan". Never uses the locale.
QString format_amount(double value, int decimals = DECIMAL_PLACES_DEFAULT);

// Reads an amount as typed: "," anywhere and outer white space are dropped; "" and "." are 0;
// otherwise a decimal number (signs, exponent, Inf/Infinity/NaN, any Unicode decimal digit,
// "_" ignored). Nothing for any other text.
std::optional<double> parse_amount(const QString& text);

// The catalogue's name of the code, else the code itself.
QString currency_name(const QString& code, const CurrencyCatalog& catalog);

// The first 19 characters of a snapshot's `updated_at` read as local time "%Y-%m-%d %H:%M:%S"
// (fields may lack their leading zero); nothing when they do not form a valid time.
std::optional<QDateTime> _parse_updated_at(const QString& updated_at);

// The status line's update time: "5日14:03" (zh, ja), "5일 14:03" (ko), else "Mar 5, 14:03".
QString _format_last_updated_local(const QDateTime& local, const QString& language);

// A line edit that reports every focus-in, whatever brought the focus. Out of focus it shows its
// text from the first character, so a long amount is never read from its middle.
class FocusLineEdit : public QLineEdit {
  Q_OBJECT
 public:
  using QLineEdit::QLineEdit;

  // The width the layout is asked for (0: the line edit's own).
  void set_width_hint(int width);
  // The width a text of `advance` pixels needs: the style's border and padding, the text margins
  // and the line edit's own inner margin around it.
  int width_for_text(int advance) const;
  QSize sizeHint() const override;

 signals:
  void focused();

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  int width_hint_ = 0;
  mutable int text_overhead_ = -1;  // width around the text; -1 until measured for this style
};

// The colours of one row state, as style-sheet values.
struct RowPalette {
  QString amount_background;
  QString name_text;
};

// One converter row: grip, flag, code and name, currency picker, amount field, remove button.
class CurrencyRow : public QFrame {
  Q_OBJECT
 public:
  static const RowPalette ACTIVE_PALETTE;
  static const RowPalette PASSIVE_PALETTE;

  CurrencyRow(const QString& code, const QString& amount_text, const CurrencyCatalog& catalog,
              QWidget* parent = nullptr);
  ~CurrencyRow() override;

  // The picker's current code, or the remembered code when the picker has none.
  QString code() const;

  void set_language_tooltips(const Translator& t);
  void set_catalog(const CurrencyCatalog& catalog);
  void set_rate_missing(bool missing, const QString& tooltip = QString());
  void set_active(bool active);
  // Replaces the amount text without sending amount_edited; the cursor stays where it was (a
  // field without focus keeps it at the start, so its text shows from the first character).
  void set_amount_text(const QString& text);
  // The width the amount text needs, and the least the field keeps: the whole text as long as
  // the row's other parts at their smallest leave room for it in `row_width`.
  int amount_width_needed() const;
  int amount_width_kept(int row_width) const;

  bool is_active() const { return _active; }
  bool is_rate_missing() const { return _rate_missing; }
  double blink_alpha() const { return _blink_alpha; }
  // The pulse is on (active, rate present); it only ticks while the row is on screen.
  bool is_pulsing() const;
  bool is_pulse_ticking() const;
  // What a pulse frame repaints: the band along the edges and the corners the outline runs in.
  QRegion pulse_region() const;
  const RowPalette& current_palette() const { return _active ? ACTIVE_PALETTE : PASSIVE_PALETTE; }

  DragHandleButton* handle_button = nullptr;
  QLabel* flag_label = nullptr;
  QLabel* code_label = nullptr;
  ElidedLabel* name_label = nullptr;
  SearchableCurrencyPicker* currency_combo = nullptr;
  FocusLineEdit* amount_edit = nullptr;
  QPushButton* remove_button = nullptr;

 signals:
  void amount_edited(varnok::CurrencyRow* row);
  void focus_requested(varnok::CurrencyRow* row);
  void currency_changed(varnok::CurrencyRow* row);
  void remove_requested(varnok::CurrencyRow* row);
  void drag_requested(varnok::CurrencyRow* row);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The amount field keeps room for its whole text; the picker's label and the currency name
  // give way first (they elide), so every part, "×" included, stays in the row.
  void _fit_amount_field();
  // The width rows get: the list's viewport less the list's margins; 0 before it is in one.
  int _row_width_budget() const;
  void _on_currency_index_changed();
  void _refresh_code_display();
  void _apply_palette();
  void _start_pulse();
  void _stop_pulse(double alpha);
  void _on_pulse_frame();
  void _update_pulse_timer();
  void _sync_shadow();

  CurrencyCatalog _catalog;
  QString _current_code;
  bool _active = false;
  bool _rate_missing = false;
  double _blink_alpha = 0.2;
  bool _pulse_on = false;
  // 30 frames a second, the phase taken from the clock, so a skipped frame does not slow it.
  QTimer* _blink = nullptr;
  QElapsedTimer _blink_clock;
  // The drop shadow is drawn by a sibling under the row, so a pulse frame repaints the border only.
  QPointer<QWidget> _shadow;
  mutable QRegion _pulse_region;  // for _pulse_region_size
  mutable QSize _pulse_region_size;
  QScrollArea* _scroll_area = nullptr;  // watched for resizes once the row is in the list
};

}  // namespace varnok
