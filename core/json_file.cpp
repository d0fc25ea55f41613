#include "core/json_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace varnok {

std::string dump_json(const ordered_json& value) {
  return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {

// Deepest nesting accepted, as the lenient reader. The parser copies nested objects
// recursively, so a file of a few hundred thousand "{" would overflow the stack.
constexpr int kMaxJsonDepth = 512;

bool nests_too_deep(const std::string& text) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (++depth > kMaxJsonDepth) return true;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return false;
}

// The process umask, read without setting it: umask(0) and back would let a file that another
// thread creates in between come out world-writable.
mode_t current_umask() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (status.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : status.readAll().split('\n')) {
      if (!line.startsWith("Umask:")) continue;
      bool ok = false;
      const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
      if (ok) return static_cast<mode_t>(mask & 0777);
    }
  }
  return 022;
}

}  // namespace

std::optional<ordered_json> parse_json(const std::string& text) {
  if (nests_too_deep(text)) return std::nullopt;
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
  // Write a sibling temporary file and rename it over the target: a reader or a crash sees the
  // old file or the new one, never a torn one. No fsync: these files are rewritten on every
  // keystroke, and a sync per write costs more than a frame on a slow disk.
  const QFileInfo info(path);
  const QByteArray target = QFile::encodeName(info.absoluteFilePath());
  QByteArray tmpl = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName()) + ".XXXXXX";
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return false;
  mode_t wanted = static_cast<mode_t>(mode);
  if (mode == 0) {
    struct stat st {};
    if (::stat(target.constData(), &st) == 0) {
      wanted = st.st_mode & 07777;
    } else {
      wanted = 0666 & ~current_umask();
    }
  }
  bool ok = ::fchmod(fd, wanted) == 0;
  const char* data = bytes.constData();
  qsizetype left = bytes.size();
  while (ok && left > 0) {
    const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) { ok = false; break; }
    data += n;
    left -= n;
  }
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(tmpl.constData(), target.constData()) == 0;
  if (!ok) ::unlink(tmpl.constData());
  return ok;
}

bool write_json_file(const QString& path, const ordered_json& value, int mode) {
  const std::string text = dump_json(value);
  return write_file_atomic(path, QByteArray(text.data(), static_cast<qsizetype>(text.size())), mode);
}

}  // namespace varnok
