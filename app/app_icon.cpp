#include "app/app_icon.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace varnok {

QString app_icon_path() {
  const QFileInfo exe(QCoreApplication::applicationFilePath());
  QString folder = exe.canonicalPath();
  if (folder.isEmpty()) folder = exe.absolutePath();
  return QDir::toNativeSeparators(QDir(folder).absoluteFilePath(QString::fromLatin1(_ICO_REL)));
}

QIcon load_app_icon() {
  const QString path = app_icon_path();
  if (!QFileInfo(path).isFile())  // follows links; a folder is no icon
    throw FileNotFoundError(QStringLiteral("缺少应用图标: %1").arg(path).toStdString());
  return QIcon(path);
}

}  // namespace varnok
