#include "core/json_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/clock.h"
#include "core/json_object_builder.h"
#include "core/state_file_writer.h"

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

// Builds the document from the parser's events with linear-time objects; the grammar, the
// number rules and the errors stay the parser's own.
class DocumentBuilder {
 public:
  using number_integer_t = ordered_json::number_integer_t;
  using number_unsigned_t = ordered_json::number_unsigned_t;
  using number_float_t = ordered_json::number_float_t;
  using string_t = ordered_json::string_t;
  using binary_t = ordered_json::binary_t;

  ordered_json root;

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(number_integer_t v) { return put(v); }
  bool number_unsigned(number_unsigned_t v) { return put(v); }
  bool number_float(number_float_t v, const string_t&) { return put(v); }
  bool string(string_t& v) { return put(std::move(v)); }
  bool binary(binary_t&) { return false; }
  bool start_object(std::size_t) {
    ordered_json& object = place();
    object = ordered_json::object();
    frames_.push_back({&object, std::make_unique<JsonObjectBuilder>(object), nullptr});
    return true;
  }
  bool key(string_t& k) {
    frames_.back().pending = &frames_.back().members->slot(k);
    return true;
  }
  bool end_object() {
    frames_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    ordered_json& array = place();
    array = ordered_json::array();
    frames_.push_back({&array, nullptr, nullptr});
    return true;
  }
  bool end_array() {
    frames_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  struct Frame {
    ordered_json* container;
    std::unique_ptr<JsonObjectBuilder> members;  // null for an array
    ordered_json* pending;                       // the member whose key came last
  };

  // Where the next value goes. A container's elements never move while a child is open.
  ordered_json& place() {
    if (frames_.empty()) return root;
    Frame& top = frames_.back();
    if (top.members) return *top.pending;
    top.container->push_back(nullptr);
    return top.container->back();
  }
  template <typename T>
  bool put(T&& v) {
    place() = std::forward<T>(v);
    return true;
  }

  std::vector<Frame> frames_;
};

}  // namespace

std::optional<ordered_json> parse_json(const std::string& text) {
  if (nests_too_deep(text)) return std::nullopt;
  try {
    DocumentBuilder builder;
    if (!ordered_json::sax_parse(text, &builder)) return std::nullopt;
    return std::move(builder.root);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<ordered_json> read_json_file(const QString& path) {
  // A state file queued for writing is read as last saved.
  StateFileWriter::instance().flush();
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = f.readAll();
  return parse_json(bytes.toStdString());
}

namespace {

bool is_atomic_write_leftover_name(const QString& name) {
  static const QRegularExpression pattern(QStringLiteral("^\\..+\\.[A-Za-z0-9]{6}$"));
  return pattern.match(name).hasMatch();
}

// A rename is durable once its folder is synced. The file's data is synced before the rename, so
// a reader after a power loss finds the old file or the new one, both whole; the folder sync only
// makes the new name last, and runs on a thread of its own, off the keystroke that saved. Some
// file systems refuse to sync a folder, which then loses nothing that this could have kept.
class FolderSyncer {
 public:
  static FolderSyncer& instance() {
    static FolderSyncer syncer;
    return syncer;
  }
  void request(QByteArray folder) {
    {
      std::lock_guard lock(mutex_);
      if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
      if (std::find(pending_.begin(), pending_.end(), folder) == pending_.end()) pending_.push_back(std::move(folder));
    }
    wake_.notify_one();
  }
  // Until every folder requested so far has been synced.
  void wait() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return pending_.empty() && !busy_; });
  }
  ~FolderSyncer() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

 private:
  FolderSyncer() = default;
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || !pending_.empty(); });
      if (pending_.empty()) return;  // stopping with nothing left
      std::vector<QByteArray> folders;
      folders.swap(pending_);
      busy_ = true;
      lock.unlock();
      for (const QByteArray& folder : folders) {
        const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) continue;
        ::fsync(fd);
        ::close(fd);
      }
      lock.lock();
      busy_ = false;
      idle_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::vector<QByteArray> pending_;
  bool busy_ = false;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace

bool write_file_atomic(const QString& path, const QByteArray& bytes, int mode, QString* error) {
  // Write a sibling temporary file, sync it and rename it over the target: a reader or a crash
  // sees the old file or the new one, never a torn one, and after a power loss the new name never
  // points at data that did not reach the disk.
  const QFileInfo info(path);
  const QByteArray target = QFile::encodeName(info.absoluteFilePath());
  QByteArray tmpl = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName()) + ".XXXXXX";
  int failure = 0;
  auto fail = [&failure] {
    if (failure == 0) failure = errno != 0 ? errno : EIO;
    return false;
  };
  const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) {
    fail();
    if (error) *error = qt_error_string(failure);
    return false;
  }
  // Held while the file is ours, so a start-up clean-up in another process leaves it alone.
  ::flock(fd, LOCK_EX | LOCK_NB);
  mode_t wanted = static_cast<mode_t>(mode);
  if (mode == 0) {
    struct stat st {};
    if (::stat(target.constData(), &st) == 0) {
      wanted = st.st_mode & 07777;
    } else {
      wanted = 0666 & ~current_umask();
    }
  }
  bool ok = ::fchmod(fd, wanted) == 0 || fail();
  const char* data = bytes.constData();
  qsizetype left = bytes.size();
  while (ok && left > 0) {
    const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      ok = fail();
      break;
    }
    data += n;
    left -= n;
  }
  if (ok) ok = ::fdatasync(fd) == 0 || fail();
  if (::close(fd) != 0 && ok) ok = fail();
  if (ok) ok = ::rename(tmpl.constData(), target.constData()) == 0 || fail();
  if (!ok) {
    ::unlink(tmpl.constData());
    if (error) *error = qt_error_string(failure);
    return false;
  }
  FolderSyncer::instance().request(QFile::encodeName(info.absolutePath()));
  return true;
}

void wait_for_folder_syncs() { FolderSyncer::instance().wait(); }

int remove_atomic_write_leftovers(const QString& folder) {
  const QDir dir(folder);
  int removed = 0;
  for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks)) {
    if (!is_atomic_write_leftover_name(name)) continue;
    const QByteArray path = QFile::encodeName(dir.filePath(name));
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    // A file that a live writer holds is left to it.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::unlink(path.constData()) == 0) {
      ++removed;
    }
    ::close(fd);
  }
  return removed;
}

std::optional<QString> set_file_aside(const QString& path) {
  if (!QFileInfo(path).isFile()) return std::nullopt;
  const QString stem = path + QStringLiteral(".unreadable-") + clock_now().toString(QStringLiteral("yyyyMMdd'T'HHmmss"));
  QString target = stem;
  for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n) {
    target = stem + u'-' + QString::number(n);
  }
  if (!QFile::rename(path, target)) return std::nullopt;
  return target;
}

bool write_json_file(const QString& path, const ordered_json& value, int mode, QString* error) {
  const std::string text = dump_json(value);
  return write_file_atomic(path, QByteArray(text.data(), static_cast<qsizetype>(text.size())), mode, error);
}

}  // namespace varnok
