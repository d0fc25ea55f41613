#pragma once
// One-line fields hold one line: a pasted, dropped or typed line break never stays in them (nor
// reaches a state file through them). Line breaks at the ends go; a run of them inside becomes
// one blank.
#include <QString>
#include <QValidator>

class QLineEdit;

namespace varnok {

// The text with its line breaks (CR, LF, U+0085, U+2028, U+2029) folded as above.
QString single_line_text(const QString& text);

// Folds line breaks of every edit as it is made (typing, paste, drop, setText); accepts all else.
class SingleLineValidator : public QValidator {
  Q_OBJECT
 public:
  using QValidator::QValidator;
  State validate(QString& input, int& pos) const override;
};

// Gives `edit` a SingleLineValidator unless it has a validator already.
void keep_single_line(QLineEdit* edit);

}  // namespace varnok
