#include "core/json_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>

namespace varnok {

std::string dump_json(const ordered_json& value) {
  return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<ordered_json> parse_json(const std::string& text) {
  try {
    return ordered_json::parse(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<ordered_json> read_json_file(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = f.readAll();
  return parse_json(bytes.toStdString());
}

bool write_file_atomic(const QString& path, const QByteArray& bytes, int mode) {
  QSaveFile f(path);
  f.setDirectWriteFallback(false);
  if (!f.open(QIODevice::WriteOnly)) return false;
  if (mode != 0) ::fchmod(f.handle(), static_cast<mode_t>(mode));
  if (f.write(bytes) != bytes.size()) {
    f.cancelWriting();
    return false;
  }
  return f.commit();
}

bool write_json_file(const QString& path, const ordered_json& value, int mode) {
  const std::string text = dump_json(value);
  return write_file_atomic(path, QByteArray(text.data(), static_cast<qsizetype>(text.size())), mode);
}

}  // namespace varnok
