#pragma once
// One converter row: grip, flag, code and name, currency picker, amount field, remove button.
#include <QElapsedTimer>
#include <QFrame>
#include <QPointer>
#include <QRegion>
#include <QString>

#include "app/converter_page.h"
#include "common/translations.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;

namespace varnok {

class DragHandleButton;
class ElidedLabel;
class SearchableCurrencyPicker;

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

  // Starts drawing, off the interface thread, the flags of the first rows that fit in `height`
  // pixels, which a window of that height shows first.
  static void prefetch_flags(const QList<CurrencyRow*>& rows, int height, qreal dpr);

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

  // The row's parts. A row in a list builds them when it first comes into view (a row elsewhere
  // when shown); asking for one builds them at once.
  DragHandleButton* handle_button() const;
  QLabel* flag_label() const;
  QLabel* code_label() const;
  ElidedLabel* name_label() const;
  SearchableCurrencyPicker* currency_combo() const;
  FocusLineEdit* amount_edit() const;
  QPushButton* remove_button() const;
  bool is_built() const { return _built; }
  // The amount field's text, read without building the row.
  QString amount_text() const;

  // A row not built yet asks for the size of the rows that are.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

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

 private:
  friend class CurrencyRowsInView;
  struct Hints {
    QSize hint;
    QSize minimum;
  };
  // What the row shows before its parts exist, and gives them when they are made.
  struct Tips {
    QString handle;
    QString remove;
    QString picker = QStringLiteral("Change currency");
    QString search;
  };

  void _build();
  CurrencyRow* _built_self() const;
  // In the viewport, or within `ahead` pixels above or below it.
  bool _in_view_of(const QScrollArea* area, int ahead) const;
  // Builds the row when it is in view now; a row just past the view is built a moment later.
  void _build_if_in_view();
  void _build_if_near_view();
  // Draws the flags of the rows about to be built with this one together.
  void _prefetch_flags_in_view();
  void _place_in_focus_chain();
  // Refits, draws the flag and shows the shadow once the row is on screen and built.
  void _show_parts_in_place();
  Hints _part_hints() const;
  void _apply_catalog();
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
  QString _amount_text;  // the amount until the field exists
  Tips _tips;
  bool _built = false;
  DragHandleButton* _handle_button = nullptr;
  QLabel* _flag_label = nullptr;
  QLabel* _code_label = nullptr;
  ElidedLabel* _name_label = nullptr;
  SearchableCurrencyPicker* _currency_combo = nullptr;
  FocusLineEdit* _amount_edit = nullptr;
  QPushButton* _remove_button = nullptr;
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
  QScrollArea* _scroll_area = nullptr;  // the list the row was last shown in
};

}  // namespace varnok
