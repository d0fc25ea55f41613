#pragma once
// The converter page's parts: amount text rules and the amount field.
#include <QDateTime>
#include <QLineEdit>
#include <QMap>
#include <QString>
#include <optional>

#include "common/translations.h"

namespace varnok {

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

}  // namespace varnok
