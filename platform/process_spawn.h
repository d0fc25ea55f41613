#pragma once
// Starting a detached program (the relaunch on quit).
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace varnok {

struct DetachedCommand {
  QString program;                 // absolute path, run directly (never through a shell)
  QStringList arguments;           // after the program name
  QString working_dir;
  QList<QByteArray> environment;   // "NAME=value" entries, the whole environment of the new process
};

// Starts `command` in a session of its own with the null device as its standard streams and no
// other descriptor of this process. Returns once the program runs (true) or could not be started
// (false, reason in `error`); never waits for it and keeps no handle to it.
bool spawn_detached(const DetachedCommand& command, QString* error = nullptr);

}  // namespace varnok
