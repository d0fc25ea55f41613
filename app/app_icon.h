#pragma once
// The application's one icon, read from icons/app.ico beside the executable.
#include <QIcon>
#include <QImage>
#include <QList>
#include <QString>
#include <stdexcept>

#include "core/prefetch.h"

namespace varnok {

// The icon file is missing; the message names the path that was looked for.
class FileNotFoundError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "icons/app.ico", relative to the program's folder.
inline constexpr char ICO_REL[] = "icons/app.ico";

// Absolute path of the icon file: the executable's folder (links resolved), then ICO_REL.
QString app_icon_path();

// The icon made from app_icon_path(); throws FileNotFoundError unless that names a regular file
// (a link to one counts, a folder does not). The contents are not checked.
QIcon load_app_icon();

// Decodes the images of app_icon_path() on a thread of its own while start-up goes on; the next
// load_app_icon() takes them instead of reading the file itself, and gives the same icon. At most
// one at a time; joins when destroyed. Needs the application object.
class AppIconPrefetch : public Prefetch<AppIconPrefetch, QString, QList<QImage>> {
 public:
  AppIconPrefetch();
};

}  // namespace varnok
