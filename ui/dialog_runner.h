#pragma once
// One replaceable runner for modal dialogs, Yes/No questions, message boxes and text inputs.
// Widgets call these instead of QDialog::exec, QMessageBox or QInputDialog, so tests answer
// them in advance through ScopedDialogHooks.
#include <QString>
#include <functional>
#include <optional>

class QDialog;
class QObject;
class QWidget;

namespace varnok {

struct QuestionRequest {
  QWidget* parent = nullptr;
  QString title;
  QString text;  // plain text
};

struct MessageRequest {
  QWidget* parent = nullptr;
  QString title;
  QString text;  // plain text
  bool warning = false;
};

struct TextInputRequest {
  QWidget* parent = nullptr;
  QString title;
  QString label;
  QString text;  // the field's starting text
};

// Every member left empty falls back to the real modal dialog.
struct DialogHooks {
  std::function<int(QDialog*)> exec;                                   // QDialog::DialogCode
  std::function<bool(const QuestionRequest&)> question;                // true = Yes
  std::function<void(const MessageRequest&)> message;
  std::function<std::optional<QString>(const TextInputRequest&)> text_input;  // nullopt = Cancel
};

// Runs `dialog` modally; returns QDialog::Accepted or QDialog::Rejected.
int run_dialog(QDialog* dialog);
// A Yes/No question with No as the default button; the text is shown as plain text.
bool ask_yes_no(QWidget* parent, const QString& title, const QString& text);
// An information (or warning) box with one OK button; plain text.
void show_message(QWidget* parent, const QString& title, const QString& text, bool warning = false);
// A one-line text input; nullopt when cancelled.
std::optional<QString> ask_text(QWidget* parent, const QString& title, const QString& label,
                                const QString& text = QString());

// Runs `call` on a later turn of the event loop, and only if `owner` still lives then. A menu or
// dialog asked for from inside a widget's event handler starts through this: its nested loop may
// delete that widget (a rebuild), which must not happen while the handler is still running.
void run_later(const QObject* owner, std::function<void()> call);

// True while `window` runs in one of the calls above (its own event loop): hiding it would end it.
bool is_running_modally(const QWidget* window);

// Replaces the hooks (interface thread only); returns the previous ones.
DialogHooks set_dialog_hooks(DialogHooks hooks);

// Installs hooks for a scope and puts the previous ones back afterwards.
class ScopedDialogHooks {
 public:
  explicit ScopedDialogHooks(DialogHooks hooks) : previous_(set_dialog_hooks(std::move(hooks))) {}
  ~ScopedDialogHooks() { set_dialog_hooks(std::move(previous_)); }
  ScopedDialogHooks(const ScopedDialogHooks&) = delete;
  ScopedDialogHooks& operator=(const ScopedDialogHooks&) = delete;

 private:
  DialogHooks previous_;
};

}  // namespace varnok
