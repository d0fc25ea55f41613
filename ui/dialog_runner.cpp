#include "ui/dialog_runner.h"

#include <QCoreApplication>
#include <QDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QList>
#include <QMessageBox>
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

// On the heap: a parent deleted while the box runs (a rebuild in its loop) deletes the box too,
// which a box on the stack would not survive. `fallback` answers for a box gone that way.
int run_message_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton fallback) {
  QPointer<QMessageBox> box = new QMessageBox(icon, title, text, buttons, parent);
  box->setTextFormat(Qt::PlainText);
  box->setDefaultButton(fallback);
  box->setEscapeButton(fallback);
  _inherit_stay_on_top_from_parent(box, parent);
  int code = fallback;
  {
    const Running mark(box);
    code = box->exec();
  }
  if (!box) return fallback;
  delete box.data();
  return code;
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
  QPointer<QInputDialog> dialog = new QInputDialog(parent);
  dialog->setWindowTitle(title);
  dialog->setLabelText(label);
  dialog->setTextValue(text);
  dialog->setTextEchoMode(QLineEdit::Normal);
  keep_single_line(dialog->findChild<QLineEdit*>());
  _inherit_stay_on_top_from_parent(dialog, parent);
  int code = QDialog::Rejected;
  {
    const Running mark(dialog);
    code = dialog->exec();
  }
  if (!dialog) return std::nullopt;  // went with its parent
  const QString value = dialog->textValue();
  delete dialog.data();
  if (code != QDialog::Accepted) return std::nullopt;
  return value;
}

void run_later(const QObject* owner, std::function<void()> call) {
  // Posted to the application object, so no widget of ours is on the stack when `call` runs.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [guard = QPointer<const QObject>(owner), call = std::move(call)] {
        if (guard) call();
      },
      Qt::QueuedConnection);
}

bool is_running_modally(const QWidget* window) { return running().contains(window); }

DialogHooks set_dialog_hooks(DialogHooks h) {
  DialogHooks previous = std::move(hooks());
  hooks() = std::move(h);
  return previous;
}

}  // namespace varnok
