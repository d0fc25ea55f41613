#pragma once
// One bounded run of the system's ping command against one target, without a shell and without
// a console. Blocking: call from a worker thread.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>

namespace varnok {

struct PingCommandOptions {
  int bound_ms = 4000;  // a command still running then is killed
  // Set from any thread to kill a running command within about 100 ms.
  std::shared_ptr<std::atomic_bool> stop;
};

struct PingCommandResult {
  enum class End {
    Exited,         // exit_code holds the status (-1 when the command crashed)
    TimedOut,       // still running at the bound; killed
    Stopped,        // the stop flag was set; killed
    FailedToStart,  // refused target or no command
  };
  End end = End::FailedToStart;
  int exit_code = -1;
  QByteArray out;  // standard output as read
  QByteArray err;  // standard error as read
};

// The argument vector after the program name: one echo request with a one-second reply wait;
// the target is always one argument of its own.
QStringList ping_command_arguments(const QString& target);

// Runs the command once. A target that is empty or begins with "-" or "/" never starts it
// (FailedToStart), so it can never be read as an option or a path.
PingCommandResult run_ping_command(const QString& target, const PingCommandOptions& options = {});

}  // namespace varnok
