#pragma once
// The chat popup's message editor (Return sends, Shift+Return breaks the line) and its round
// send button.
#include <QColor>
#include <QPlainTextEdit>
#include <QPushButton>

namespace varnok {

class ComposerEdit : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit ComposerEdit(QWidget* parent = nullptr);

  // Height in pixels of the laid-out text: the block rectangles summed, since the document's
  // own size counts lines in a plain-text editor.
  double laid_out_text_height() const;

 signals:
  void submit_requested();
  void focus_in();
  void focus_out();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
};

class SendButton : public QPushButton {
  Q_OBJECT
 public:
  explicit SendButton(QWidget* parent = nullptr);

  // Hides QWidget::setEnabled on purpose: the disc colour follows the state.
  void setEnabled(bool enabled);
  QColor color() const { return _color; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor _color;
};

}  // namespace varnok
