#include "app/startup_manager.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "platform/autostart.h"

namespace varnok {

namespace {

// The entry's file name and shown name.
const QString kEntryName = QStringLiteral("Varnok");

}  // namespace

QString startup_command() {
  const QString path = QCoreApplication::applicationFilePath();
  const QString canonical = QFileInfo(path).canonicalFilePath();
  return autostart::exec_quote(canonical.isEmpty() ? path : canonical);
}

bool is_launch_on_startup_enabled() {
  const auto exec = autostart::read_exec(kEntryName);
  return exec && *exec == startup_command();
}

bool set_launch_on_startup(bool enabled) {
  if (enabled) return autostart::write_entry(kEntryName, kEntryName, startup_command());
  return autostart::remove_entry(kEntryName);
}

}  // namespace varnok
