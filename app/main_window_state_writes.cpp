// MainWindow: state files that could not be written. The window says so once, in a notice under
// the title bar, while any of them fails; every later save and the quit write them again, and a
// quit that would drop unsaved changes asks first.
#include <QLabel>
#include <QStringList>

#include "app/main_window.h"
#include "common/constants.h"
#include "common/shell_notices.h"
#include "core/state_file_writer.h"
#include "dashboard/dashboard_state.h"
#include "dashboard/dashboard_store.h"
#include "dashboard_ui/dashboard_page.h"
#include "ui/dialog_runner.h"

namespace varnok {

void MainWindow::_record_state_write(const QString& file, const QString& error) {
  const bool failed_before = failed_state_writes.contains(file);
  if (error.isEmpty()) {
    if (!failed_before) return;
    failed_state_writes.remove(file);
  } else {
    if (failed_before && failed_state_writes.value(file) == error) return;
    failed_state_writes.insert(file, error);
  }
  _refresh_state_write_notice();
}

namespace {

QString failed_files_text(const OrderedMap<QString>& failures) {
  QStringList parts;
  for (const auto& [file, reason] : failures) parts.append(file + QStringLiteral(" (") + reason + u')');
  return parts.join(QStringLiteral(", "));
}

}  // namespace

void MainWindow::_refresh_state_write_notice() {
  if (!state_write_notice) return;
  if (failed_state_writes.isEmpty()) {
    state_write_notice->clear();
    state_write_notice->hide();
    return;
  }
  state_write_notice->setText(state_write_failed_text(language_code, failed_files_text(failed_state_writes)));
  state_write_notice->show();
}

void MainWindow::_follow_dashboard_store() {
  if (!dashboard_page) return;
  DashboardState* state = &dashboard_page->state();
  connect(state, &DashboardState::changed, this, [this, state](const DashboardChange& change) {
    if (!change.has(DashboardAspect::Store)) return;
    const QString reason = state->store().last_save_error();
    _record_state_write(QStringLiteral("dashboard.json"),
                        state->store_unsaved() ? (reason.isEmpty() ? QStringLiteral("unknown error") : reason) : QString());
  });
}

bool MainWindow::_confirm_quit_with_unsaved_state() {
  if (_quitting) return true;
  // The quit's own save: a file that failed before is written again here.
  _ensure_dashboard_page();
  _save_state();
  StateFileWriter::instance().flush();
  if (failed_state_writes.isEmpty()) return true;
  return ask_yes_no(this, APP_NAME, quit_unsaved_question_text(language_code, failed_files_text(failed_state_writes)));
}

}  // namespace varnok
