#include "app/app_icon.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QPixmap>
#include <optional>

namespace varnok {

namespace {

// The icon engine's own rule for a file: every image, and for ".ico" one per size, the one that
// had the most colours in the file.
QList<QImage> read_icon_images(const QString& path) {
  QImageReader reader(path);
  const bool ico = reader.format() == "ico";
  const auto original_depth = [](const QImage& image) {
    const QString depth = image.text(QStringLiteral("_q_icoOrigDepth"));
    return depth.isEmpty() ? 32 : depth.toInt();
  };
  QList<QImage> images;
  for (bool more = true; more;) {
    const QImage image = reader.read();
    if (!image.size().isValid()) break;
    more = reader.jumpToNextImage();
    qsizetype same = -1;
    if (ico) {
      for (qsizetype i = 0; i < images.size() && same < 0; ++i)
        if (images[i].size() == image.size()) same = i;
    }
    if (same < 0) images.append(image);
    else if (original_depth(image) > original_depth(images[same])) images[same] = image;
  }
  return images;
}

}  // namespace

QString app_icon_path() {
  const QFileInfo exe(QCoreApplication::applicationFilePath());
  QString folder = exe.canonicalPath();
  if (folder.isEmpty()) folder = exe.absolutePath();
  return QDir::toNativeSeparators(QDir(folder).absoluteFilePath(QString::fromLatin1(ICO_REL)));
}

QIcon load_app_icon() {
  const QString path = app_icon_path();
  if (!QFileInfo(path).isFile())  // follows links; a folder is no icon
    throw FileNotFoundError(QStringLiteral("缺少应用图标: %1").arg(path).toStdString());
  const std::optional<QList<QImage>> images = AppIconPrefetch::take(path);
  if (!images) return QIcon(path);
  QIcon icon;
  for (const QImage& image : *images) icon.addPixmap(QPixmap::fromImage(image));
  return icon;
}

AppIconPrefetch::AppIconPrefetch() : Prefetch({app_icon_path()}, read_icon_images) {}

}  // namespace varnok
