/*
 * Creates folders from the top down and finds the per-user data folder on that basis. make_dirs
 * marks only the last folder as needing an exact mode, and the recursion passes that flag as false
 * for parents. A failure part way throws and leaves the parents already made in place.
 */
#include "core/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace varnok {

namespace {
void make_dirs_impl(const QString& path, int mode, bool exact) {
  QFileInfo info(path);
  if (info.isDir()) return;
  if (info.exists()) throw FileSystemError("Not a directory: " + QDir::toNativeSeparators(info.absoluteFilePath()).toStdString());
  const QString parent = QFileInfo(info.absoluteFilePath()).path();
  // A root is its own parent, so this comparison ends the recursion. Parents ask for 0777, which a
  // umask of 022 cuts to 0755.
  if (parent != info.absoluteFilePath()) make_dirs_impl(parent, 0777, false);
  const QByteArray native = QFile::encodeName(path);
  if (::mkdir(native.constData(), static_cast<mode_t>(mode)) != 0) {
    if (errno == EEXIST && QFileInfo(path).isDir()) return;  // made meanwhile by someone else: left as it is
    throw FileSystemError(std::string(std::strerror(errno)) + ": " + native.toStdString());
  }
  // mkdir honours the umask; make the new folder's mode exact. Parents keep the umask's mode.
  if (exact) ::chmod(native.constData(), static_cast<mode_t>(mode));
}
}  // namespace

void make_dirs(const QString& path, int mode) { make_dirs_impl(path, mode, true); }

QString app_data_dir() {
  const QByteArray base = qgetenv("LOCALAPPDATA");
  const bool present = qEnvironmentVariableIsSet("LOCALAPPDATA");
  const QString root = present ? QString::fromLocal8Bit(base) : QDir::homePath();
  const QString dir = root.isEmpty() ? QStringLiteral("Varnok") : root + QStringLiteral("/Varnok");
  // An existing folder returns early in make_dirs_impl, so its mode stays unchanged.
  make_dirs(dir, 0700);
  return dir;
}

}  // namespace varnok
