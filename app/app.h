#pragma once
// The program's start-up sequence and its relaunch on quit.
#include <QString>
#include <QStringList>
#include <optional>

#include "platform/process_spawn.h"

namespace varnok {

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

// The whole start-up; returns the process's exit code (0 when a running copy answered, 2 for a
// bad --lang, 1 when a later start-up step failed, else the event loop's result).
int run_app(int argc, char** argv);

}  // namespace varnok
