#include "ui/dialog_runner.h"

#include <QDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QList>
#include <QPointer>

#include "ui/single_line.h"
#include "ui/stay_on_top.h"

namespace varnok {

namespace {

DialogHooks& hooks() {
  static DialogHooks h;
  return h;
}

QList<const QWidget*>& running() {
  static QList<const QWidget*> windows;
  return windows;
}

// Marks a window as running in its own loop for the scope.
class Running {
 public:
  explicit Running(const QWidget* w) : w_(w) { running().append(w_); }
  ~Running() { running().removeOne(w_); }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

 private:
  const QWidget* w_;
};

int run_message_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton fallback) {
  QMessageBox box(icon, title, text, buttons, parent);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(fallback);
  box.setEscapeButton(fallback);
  _inherit_stay_on_top_from_parent(&box, parent);
  const Running mark(&box);
  return box.exec();
}

}  // namespace

int run_dialog(QDialog* dialog) {
  if (dialog == nullptr) return QDialog::Rejected;
  if (hooks().exec) return hooks().exec(dialog);
  QPointer<QDialog> guard(dialog);
  const Running mark(dialog);
  const int code = dialog->exec();
  return guard ? code : int(QDialog::Rejected);
}

bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) {
  if (hooks().question) return hooks().question({parent, title, text});
  return run_message_box(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                         QMessageBox::No) == QMessageBox::Yes;
}

void show_message(QWidget* parent, const QString& title, const QString& text, bool warning) {
  if (hooks().message) {
    hooks().message({parent, title, text, warning});
    return;
  }
  run_message_box(parent, warning ? QMessageBox::Warning : QMessageBox::Information, title, text, QMessageBox::Ok,
                  QMessageBox::Ok);
}

std::optional<QString> ask_text(QWidget* parent, const QString& title, const QString& label, const QString& text) {
  if (hooks().text_input) return hooks().text_input({parent, title, label, text});
  QInputDialog dialog(parent);
  dialog.setWindowTitle(title);
  dialog.setLabelText(label);
  dialog.setTextValue(text);
  dialog.setTextEchoMode(QLineEdit::Normal);
  keep_single_line(dialog.findChild<QLineEdit*>());
  _inherit_stay_on_top_from_parent(&dialog, parent);
  const Running mark(&dialog);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.textValue();
}

bool is_running_modally(const QWidget* window) { return running().contains(window); }

DialogHooks set_dialog_hooks(DialogHooks h) {
  DialogHooks previous = std::move(hooks());
  hooks() = std::move(h);
  return previous;
}

}  // namespace varnok
