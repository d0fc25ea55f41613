#pragma once
// The program's start-up sequence and its relaunch on quit.
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "finance_core/db.h"
#include "finance_core/service.h"
#include "platform/process_spawn.h"

namespace varnok {

class MainWindow;

// Environment switch that stops the relaunch on quit, and the variable the relaunch drops.
inline constexpr char NO_RESTART_VARIABLE[] = "VARNOK_NO_RESTART_ON_EXIT";
inline constexpr char WATCH_CHILD_VARIABLE[] = "VARNOK_WATCH_CHILD";

// True when a value of VARNOK_NO_RESTART_ON_EXIT (nothing: unset) forbids the relaunch:
// "1", "true" or "yes" after trimming and lower-casing.
bool restart_suppressed(const std::optional<QString>& value);

// The program folder: the folder of the running executable, links resolved.
QString app_root();

// The arguments after the program name, as this process was started with them.
const QStringList& launch_arguments();

// The relaunch: this executable with `arguments`, in app_root(), with this process's environment
// less VARNOK_WATCH_CHILD.
DetachedCommand relaunch_command(const QStringList& arguments);

// Starts the relaunch command and returns at once; a failure is silent.
void _spawn_relaunch_child(const QStringList& arguments);

// The second about-to-quit handler: relaunches with launch_arguments() unless the switch forbids it.
void _on_about_to_quit_relaunch();

// True when start-up messages can reach a person: a real display, not the offscreen platform.
bool startup_has_display();

// Steps 5 to 7: the ledger, or why it is not open (then `db` and `service` are null).
struct LedgerStartup {
  std::unique_ptr<FinanceDB> db;
  std::unique_ptr<FinanceService> service;
  QString path;     // finance.db in the data folder
  QString problem;  // empty when the ledger is open
};

// Moves the legacy list and opens "finance.db" with its finance service. A file that does not
// read as a ledger of this program is left untouched (never opened for writing); any failure
// leaves the ledger closed with its reason. Never throws.
LedgerStartup open_ledger(const QString& data_dir);

// The line on the error stream and, with a display, one message box naming the file and reason.
void show_ledger_problem(MainWindow* window, const LedgerStartup& ledger);

// The whole start-up; returns the process's exit code (0 when a running copy answered, 2 for a
// bad --lang, 1 when a later start-up step failed, else the event loop's result).
int run_app(int argc, char** argv);

}  // namespace varnok
