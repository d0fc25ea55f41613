#include "app/converter_page.h"

#include <QEvent>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>

#include "common/bilingual.h"
#include "core/number_text.h"
#include "core/py_value.h"
#include "core/text_util.h"

namespace varnok {

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), is_ascii_digit); }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Maps the text to ASCII the way a decimal reader sees it: "_" dropped, Unicode white space as
// a blank, any Unicode decimal digit as its ASCII digit. Nothing for any other non-ASCII char.
std::optional<std::string> to_decimal_ascii(const QString& text) {
  std::string out;
  out.reserve(static_cast<std::size_t>(text.size()));
  for (const char32_t cp : text.toUcs4()) {
    if (cp == U'_') continue;
    if (cp > 0 && cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (py_is_space(cp)) {
      out += ' ';
    } else if (QChar::category(cp) == QChar::Number_DecimalDigit && QChar::digitValue(cp) >= 0) {
      out += static_cast<char>('0' + QChar::digitValue(cp));
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// Reads an ASCII decimal numeric string; nothing when it is not one.
std::optional<double> read_decimal(const std::string& s) {
  // A NaN may carry diagnostic digits ("NaN123"), which float() does not read.
  std::string_view body = std::string_view(s);
  const auto first = body.find_first_not_of(" \t\n\v\f\r");
  if (first == std::string_view::npos) return std::nullopt;
  body = body.substr(first, body.find_last_not_of(" \t\n\v\f\r") - first + 1);
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
  const std::string lower = ascii_lower(body);
  if (lower.rfind("nan", 0) == 0 && all_digits(std::string_view(lower).substr(3)))
    return std::numeric_limits<double>::quiet_NaN();
  // Correctly rounded; out of range gives an infinity or zero with the sign kept.
  return py_float_from_text(QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())));
}


}  // namespace

QString format_amount(double value, int decimals) {
  return py_format_fixed_q(value, std::clamp(decimals, 1, 8), true);
}

std::optional<double> parse_amount(const QString& text) {
  QString cleaned = text;
  cleaned.remove(QLatin1Char(','));
  cleaned = py_strip(cleaned);
  if (cleaned.isEmpty() || cleaned == QLatin1String(".")) return 0.0;
  if (cleaned == QLatin1String("-")) return std::nullopt;
  const std::optional<std::string> ascii = to_decimal_ascii(cleaned);
  if (!ascii) return std::nullopt;
  return read_decimal(*ascii);
}

QString currency_name(const QString& code, const CurrencyCatalog& catalog) {
  const auto it = catalog.constFind(code);
  return it == catalog.constEnd() ? code : it.value();
}

std::optional<QDateTime> _parse_updated_at(const QString& updated_at) {
  // The field widths a C strptime accepts: four-digit year, one or two digits for the rest.
  static const QRegularExpression form(
      QStringLiteral("^(\\d{4})-(\\d{1,2})-( ?\\d{1,2}) (\\d{1,2}):(\\d{1,2}):(\\d{1,2})$"));
  const QRegularExpressionMatch m = form.match(code_point_left(updated_at, 19));
  if (!m.hasMatch()) return std::nullopt;
  const auto field = [&m](int i) { return m.captured(i).trimmed().toInt(); };
  const QDate date(field(1), field(2), field(3));
  const QTime time(field(4), field(5), field(6));
  if (!date.isValid() || !time.isValid()) return std::nullopt;
  return QDateTime(date, time);
}

QString _format_last_updated_local(const QDateTime& local, const QString& language) {
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const QString day = QString::number(local.date().day());
  const QString clock = local.time().toString(QStringLiteral("HH:mm"));
  if (is_chinese(language) || language == QLatin1String("ja")) return day + QStringLiteral("日") + clock;
  if (language == QLatin1String("ko")) return day + QStringLiteral("일 ") + clock;
  return QLatin1String(months[local.date().month() - 1]) + QLatin1Char(' ') + day + QStringLiteral(", ") + clock;
}

void FocusLineEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  emit focused();
}

void FocusLineEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  setCursorPosition(0);
}

int FocusLineEdit::width_for_text(int advance) const {
  if (text_overhead_ < 0) {
    // Measured once per style: every conversion asks for each row.
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    const QMargins margins = textMargins();
    constexpr int kInnerMargin = 2;  // the line edit's own, on each side of the text
    // One pixel more for the cursor that follows the last digit.
    text_overhead_ = (width() - contents.width()) + margins.left() + margins.right() + 2 * kInnerMargin + 1;
  }
  return advance + text_overhead_;
}

void FocusLineEdit::changeEvent(QEvent* event) {
  QLineEdit::changeEvent(event);
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) text_overhead_ = -1;
}

void FocusLineEdit::set_width_hint(int width) {
  if (width_hint_ == width) return;
  width_hint_ = width;
  updateGeometry();
}

QSize FocusLineEdit::sizeHint() const {
  QSize size = QLineEdit::sizeHint();
  if (width_hint_ > 0) size.setWidth(width_hint_);
  return size;
}

}  // namespace varnok
