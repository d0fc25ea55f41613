/*
 * Folds line breaks out of one-line text: a plain function does the folding, and a validator
 * applies it in place to what a line edit is about to hold, accepting the result.
 */
#include "ui/single_line.h"

#include <QLineEdit>

namespace varnok {

namespace {

bool is_line_break(QChar c) {
  const char16_t u = c.unicode();
  return u == u'\n' || u == u'\r' || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

}  // namespace

QString single_line_text(const QString& text) {
  QString out;
  out.reserve(text.size());
  bool pending_blank = false;
  for (const QChar c : text) {
    if (is_line_break(c)) {
      // A break before any kept text sets nothing, and one at the end is never paid out:
      // "\na\r\nb\n" gives "a b".
      pending_blank = !out.isEmpty();
      continue;
    }
    if (pending_blank) out += u' ';
    pending_blank = false;
    out += c;
  }
  return out;
}

QValidator::State SingleLineValidator::validate(QString& input, int& pos) const {
  bool has_break = false;
  for (const QChar c : input) has_break = has_break || is_line_break(c);
  if (has_break) {
    // The cursor keeps its place after the text before it.
    const qsizetype before = single_line_text(input.left(pos)).size();
    input = single_line_text(input);
    pos = static_cast<int>(std::min<qsizetype>(before, input.size()));
  }
  return Acceptable;
}

void keep_single_line(QLineEdit* edit) {
  if (edit && !edit->validator()) edit->setValidator(new SingleLineValidator(edit));
}

}  // namespace varnok
