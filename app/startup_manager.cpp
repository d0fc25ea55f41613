/*
 * Switches launch at log-in through an autostart entry; the writer stores and the check compares
 * the same quoted start command.
 */
#include "app/startup_manager.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "common/constants.h"
#include "platform/autostart.h"

namespace varnok {

QString startup_command() {
  const QString path = QCoreApplication::applicationFilePath();
  const QString canonical = QFileInfo(path).canonicalFilePath();
  // canonicalFilePath() is empty when the file no longer exists, such as after deletion while
  // running; the unresolved path stands in.
  return autostart::exec_quote(canonical.isEmpty() ? path : canonical);
}

bool is_launch_on_startup_enabled() {
  const auto exec = autostart::read_exec(STARTUP_REGISTRY_NAME);
  return exec && *exec == startup_command();
}

bool set_launch_on_startup(bool enabled) {
  if (enabled) return autostart::write_entry(STARTUP_REGISTRY_NAME, APP_NAME, startup_command());
  return autostart::remove_entry(STARTUP_REGISTRY_NAME);
}

}  // namespace varnok
