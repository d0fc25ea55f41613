#include "finance_core/backup.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <thread>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <unistd.h>

#include "core/json_file.h"
#include "core/paths.h"
#include "core/py_repr.h"
#include "core/shared_library.h"
#include "finance_core/errors.h"
#include "finance_core/repository.h"
#include "finance_core/sql.h"

namespace varnok {

namespace {

QString join(const QString& dir, const QString& name) {
  return dir.endsWith(QLatin1Char('/')) ? dir + name : dir + QLatin1Char('/') + name;
}

QString strip_trailing_slashes(QString path) {
  while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
  return path;
}

// An owned connection that is closed on every path.
struct Connection {
  sqlite3* db = nullptr;
  Connection(const QString& path, int flags) {
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
      DatabaseError error = sqlite_error(db, rc);
      sqlite3_close(db);
      db = nullptr;
      throw error;
    }
    sqlite3_busy_timeout(db, 5000);
  }
  ~Connection() { sqlite3_close(db); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
};

// The whole database in one online-backup step.
void copy_whole(sqlite3* from, sqlite3* to) {
  sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
  if (!backup) throw_sqlite_error(to, sqlite3_errcode(to));
  const int rc = sqlite3_backup_step(backup, -1);
  const int finish = sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) throw_sqlite_error(to, rc);
  if (finish != SQLITE_OK) throw_sqlite_error(to, finish);
}

// The whole database from one file into another.
void online_copy(const QString& from, const QString& to) {
  Connection source(from, SQLITE_OPEN_READWRITE);
  Connection destination(to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  copy_whole(source.db, destination.db);
}

// The digest functions of libcrypto, opened at the first snapshot rather than with the program;
// null when the library cannot be loaded.
struct DigestApi {
  decltype(&EVP_MD_CTX_new) ctx_new = nullptr;
  decltype(&EVP_MD_CTX_free) ctx_free = nullptr;
  decltype(&EVP_sha256) sha256 = nullptr;
  decltype(&EVP_DigestInit_ex) init = nullptr;
  decltype(&EVP_DigestUpdate) update = nullptr;
  decltype(&EVP_DigestFinal_ex) final = nullptr;
};

const DigestApi* digest_api() {
  static const DigestApi* const api = []() -> const DigestApi* {
    void* lib = open_shared_library("libcrypto.so.3");
    if (lib == nullptr) return nullptr;
    static DigestApi a;
    const bool ok = resolve_symbol(lib, "EVP_MD_CTX_new", a.ctx_new) &&
                    resolve_symbol(lib, "EVP_MD_CTX_free", a.ctx_free) &&
                    resolve_symbol(lib, "EVP_sha256", a.sha256) &&
                    resolve_symbol(lib, "EVP_DigestInit_ex", a.init) &&
                    resolve_symbol(lib, "EVP_DigestUpdate", a.update) &&
                    resolve_symbol(lib, "EVP_DigestFinal_ex", a.final);
    return ok ? &a : nullptr;
  }();
  return api;
}

// Incremental SHA-256 (libcrypto), 64 lower-case hex digits.
class Sha256 {
 public:
  Sha256() : api_(digest_api()) {
    if (api_ != nullptr) ctx_ = api_->ctx_new();
    if (!ctx_ || api_->init(ctx_, api_->sha256(), nullptr) != 1) {
      if (ctx_) api_->ctx_free(ctx_);
      throw std::runtime_error("SHA-256 is unavailable");
    }
  }
  ~Sha256() { api_->ctx_free(ctx_); }
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void add(const void* data, size_t size) { api_->update(ctx_, data, size); }
  QString hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    api_->final(ctx_, digest, &length);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(length)).toHex());
  }

 private:
  const DigestApi* api_;
  EVP_MD_CTX* ctx_ = nullptr;
};

[[noreturn]] void throw_errno(const QString& path) {
  throw FileSystemError(std::string(std::strerror(errno)) + ": " + path.toStdString());
}

// Writes `size` bytes to a new file at `partial` (mode 0600), synced, and renames it to `target`;
// on a failure nothing of it stays.
void write_synced(const QString& partial, const QString& target, const unsigned char* bytes, sqlite3_int64 size) {
  const QByteArray partial_name = QFile::encodeName(partial);
  const int fd = ::open(partial_name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw_errno(partial);
  try {
    sqlite3_int64 done = 0;
    while (done < size) {
      const ssize_t n = ::write(fd, bytes + done, static_cast<size_t>(size - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw_errno(partial);
      done += n;
    }
    if (::fsync(fd) != 0) throw_errno(partial);
  } catch (...) {
    ::close(fd);
    ::unlink(partial_name.constData());
    throw;
  }
  if (::close(fd) != 0 || std::rename(partial_name.constData(), QFile::encodeName(target).constData()) != 0) {
    const int saved = errno;
    ::unlink(partial_name.constData());
    errno = saved;
    throw_errno(target);
  }
}

// Copies the live database through the online backup interface into memory and writes that
// image to `target` (through a temporary name in the same folder, synced, then renamed) on a
// thread of its own. This thread meanwhile takes the SHA-256 of the bytes written (the copy is
// never read back) and hands it to `beside`, so the manifest's write and sync overlap the copy's.
// When the copy cannot be written, `undo` takes back what `beside` did, and the failure is raised.
// `live` is the service's own connection to that file when it is idle, or null: then a
// connection of its own reads it.
void snapshot_to_file(sqlite3* live, const QString& live_path, const QString& partial, const QString& target,
                      const std::function<void(const QString& digest)>& beside, const std::function<void()>& undo) {
  std::optional<Connection> own;
  if (!live) live = own.emplace(live_path, SQLITE_OPEN_READWRITE).db;
  // Pages read through a memory map, not one read call each; the live connection gets its own
  // setting back.
  sqlite3_int64 mmap_before = 0;
  {
    Statement mmap(live, "PRAGMA mmap_size");
    if (mmap.step()) mmap_before = mmap.int64(0);
  }
  exec_sql(live, "PRAGMA mmap_size=1099511627776");
  struct RestoreMmap {
    sqlite3* db;
    sqlite3_int64 value;
    ~RestoreMmap() {
      const QByteArray pragma = "PRAGMA mmap_size=" + QByteArray::number(value);
      sqlite3_exec(db, pragma.constData(), nullptr, nullptr, nullptr);
    }
  } restore_mmap{live, mmap_before};
  sqlite3* const source = live;
  Connection image("file:ledger-snapshot?vfs=memdb",
                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI);
  sqlite3_int64 page_size = 0;
  sqlite3_int64 page_count = 0;
  {
    Statement size(source, "PRAGMA page_size");
    if (size.step()) page_size = size.int64(0);
    Statement count(source, "PRAGMA page_count");
    if (count.step()) page_count = count.int64(0);
  }
  // The image gets its whole size at once: growing it page by page copies it over and over.
  // Room for a few pages more, in case the ledger grows while it is copied.
  if (page_size > 0 && page_count > 0) {
    const sqlite3_int64 room = page_size * (page_count + 16);
    auto* buffer = static_cast<unsigned char*>(sqlite3_malloc64(static_cast<sqlite3_uint64>(room)));
    if (!buffer) throw DatabaseError("cannot allocate the snapshot", SQLITE_NOMEM);
    const int rc = sqlite3_deserialize(image.db, "main", buffer, 0, room,
                                       SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE);
    if (rc != SQLITE_OK) throw_sqlite_error(image.db, rc);
  }
  if (page_size > 0) {
    const QByteArray pragma = "PRAGMA page_size=" + QByteArray::number(page_size);
    exec_sql(image.db, pragma.constData());
  }
  copy_whole(source, image.db);

  sqlite3_int64 size = 0;
  const unsigned char* bytes = sqlite3_serialize(image.db, "main", &size, SQLITE_SERIALIZE_NOCOPY);
  unsigned char* owned = nullptr;
  if (!bytes) {
    owned = sqlite3_serialize(image.db, "main", &size, 0);
    if (!owned) throw DatabaseError("cannot serialize the snapshot", SQLITE_NOMEM);
    bytes = owned;
  }
  struct Free {
    unsigned char* p;
    ~Free() { sqlite3_free(p); }
  } free_owned{owned};

  std::exception_ptr write_error;
  std::thread writer([&write_error, &partial, &target, bytes, size] {
    try {
      write_synced(partial, target, bytes, static_cast<sqlite3_int64>(size));
    } catch (...) {
      write_error = std::current_exception();
    }
  });
  struct Join {
    std::thread& thread;
    ~Join() {
      if (thread.joinable()) thread.join();
    }
  } join_writer{writer};

  std::exception_ptr failure;  // of the hash or of `beside`
  bool hashed = false;
  try {
    Sha256 hash;
    hash.add(bytes, static_cast<size_t>(size));
    const QString digest = hash.hex();
    hashed = true;
    beside(digest);
  } catch (...) {
    failure = std::current_exception();
  }
  writer.join();
  // The copy's own failure is the one told, as its write comes first; what `beside` wrote goes.
  if (write_error) {
    if (!failure) undo();
    std::rethrow_exception(write_error);
  }
  if (failure) {
    // A copy without its hash is no snapshot; one whose manifest failed stays without it.
    if (!hashed) QFile::remove(target);
    std::rethrow_exception(failure);
  }
}

// Names the snapshot service writes; nothing else in the folder is ever pruned.
bool is_snapshot_name(const QString& name) {
  static const QRegularExpression pattern(
      QStringLiteral("^finance_\\d{8}_\\d{6}_[0-9a-f]{8}(\\.sqlite|_manifest\\.json)$"));
  return pattern.match(name).hasMatch();
}

// What an interrupted snapshot leaves under a temporary name: the copy being written
// (".{stem}.sqlite.part") and the manifest's temporary file (".{stem}_manifest.json.XXXXXX").
bool is_snapshot_leftover_name(const QString& name) {
  static const QRegularExpression pattern(QStringLiteral(
      "^\\.finance_\\d{8}_\\d{6}_[0-9a-f]{8}(\\.sqlite\\.part|_manifest\\.json\\.[A-Za-z0-9]{6})$"));
  return pattern.match(name).hasMatch();
}

// "YYYYMMDD_HHMMSS" of a snapshot file name, and of a ledger time; such stamps sort as text in
// time order.
QString stamp_of_name(const QString& file_name) { return file_name.mid(8, 15); }
QString stamp_of_time(QString ledger_time) {
  return ledger_time.remove(QLatin1Char('-')).remove(QLatin1Char(':')).replace(QLatin1Char('T'), QLatin1Char('_'));
}

}  // namespace

QString sha256_of_file(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw FileSystemError(file.errorString().toStdString() + ": " + path.toStdString());
  }
  Sha256 hash;
  QByteArray chunk(65536, Qt::Uninitialized);
  for (;;) {
    const qint64 n = file.read(chunk.data(), chunk.size());
    if (n < 0) throw FileSystemError(file.errorString().toStdString() + ": " + path.toStdString());
    if (n == 0) break;
    hash.add(chunk.constData(), static_cast<size_t>(n));
  }
  return hash.hex();
}

BackupService::BackupService(FinanceRepository& repo, const QString& db_path,
                             std::optional<QString> backup_dir)
    : repo_(repo),
      db_path_(db_path),
      backup_dir_(strip_trailing_slashes(
          backup_dir ? *backup_dir : join(QFileInfo(db_path).path(), QStringLiteral("backups")))) {
  // Snapshots are copies of the whole ledger: the folder is the owner's alone.
  make_dirs(backup_dir_, 0700);
  remove_leftovers();
}

void BackupService::remove_leftovers() {
  const QDir folder(backup_dir_);
  const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
  for (const QString& name : names) {
    if (is_snapshot_leftover_name(name)) QFile::remove(folder.filePath(name));
  }
}

BackupManifest BackupService::create_backup(const QString& notes, qint64 schema_version) {
  const QString ts = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
  const QString stem =
      QStringLiteral("finance_%1_%2").arg(ts, new_ledger_id().left(8));
  BackupManifest manifest;
  manifest.id = new_ledger_id();
  manifest.backup_path = join(backup_dir_, stem + QStringLiteral(".sqlite"));
  manifest.manifest_path = join(backup_dir_, stem + QStringLiteral("_manifest.json"));
  manifest.schema_version = schema_version;
  manifest.notes = notes;

  // Written under a temporary name, so a crash never leaves half a snapshot under a final name.
  const QString partial = join(backup_dir_, QStringLiteral(".%1.sqlite.part").arg(stem));
  // The service's connection serves as the source while no transaction is open on it; its
  // pages are then read hot.
  sqlite3* live = repo_.conn();
  const char* live_file = live ? sqlite3_db_filename(live, "main") : nullptr;
  const bool use_live = live_file && sqlite3_get_autocommit(live) &&
                        QFileInfo(QString::fromUtf8(live_file)).canonicalFilePath() ==
                            QFileInfo(db_path_).canonicalFilePath();
  const auto write_manifest = [&manifest](const QString& digest) {
    manifest.sha256 = digest;
    manifest.created_at = ledger_now();
    ordered_json file = ordered_json::object();
    file["id"] = manifest.id.toStdString();
    file["backup_path"] = manifest.backup_path.toStdString();
    file["sha256"] = manifest.sha256.toStdString();
    file["schema_version"] = manifest.schema_version;
    file["created_at"] = manifest.created_at.toStdString();
    file["notes"] = manifest.notes.toStdString();
    if (!write_json_file(manifest.manifest_path, file)) {
      throw FileSystemError("cannot write " + manifest.manifest_path.toStdString());
    }
  };
  snapshot_to_file(use_live ? live : nullptr, db_path_, partial, manifest.backup_path, write_manifest,
                   [&manifest] { QFile::remove(manifest.manifest_path); });

  WriteTransaction txn(repo_.conn());
  repo_.insert_backup_manifest(manifest);
  txn.commit();
  return manifest;
}

QList<BackupManifest> BackupService::list_backups(qint64 limit) {
  return repo_.list_backup_manifests(limit);
}

void BackupService::restore_from_backup(const QString& manifest_id_or_path,
                                        const QString& current_db_path) {
  std::optional<BackupManifest> found;
  for (const BackupManifest& m : repo_.list_backup_manifests(1000)) {
    if (m.id == manifest_id_or_path || m.backup_path == manifest_id_or_path) {
      found = m;
      break;
    }
  }
  if (!found) throw InvalidArgument("Backup not found: " + py_repr(manifest_id_or_path));
  if (!QFileInfo(found->backup_path).isFile()) {
    throw InvalidArgument("Snapshot file missing: " + found->backup_path);
  }
  const QString actual = sha256_of_file(found->backup_path);
  if (actual != found->sha256) {
    throw InvalidArgument(QStringLiteral("SHA256 mismatch for %1: expected %2, got %3")
                              .arg(QFileInfo(found->backup_path).fileName(), found->sha256,
                                   actual));
  }
  online_copy(found->backup_path, current_db_path);
}

qint64 BackupService::prune_old_backups(qint64 keep) {
  const QList<BackupManifest> manifests = repo_.list_backup_manifests(1000);
  const QString folder = QFileInfo(backup_dir_).canonicalFilePath();
  // Only our own snapshot files inside our folder are ever deleted; a row that names another
  // path loses its row but the file stays.
  auto remove_owned = [&folder](const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) return;
    if (info.dir().canonicalPath() != folder || !is_snapshot_name(info.fileName())) return;
    QFile file(path);
    if (!file.remove()) throw FileSystemError(file.errorString().toStdString());
  };
  qint64 deleted = 0;
  const qsizetype kept = std::min<qsizetype>(std::max<qint64>(keep, 0), manifests.size());
  for (qsizetype i = kept; i < manifests.size(); ++i) {
    try {
      remove_owned(manifests[i].backup_path);
      remove_owned(manifests[i].manifest_path);
      repo_.delete_backup_manifest(manifests[i].id);
      ++deleted;
    } catch (const FileSystemError&) {
    }
  }

  // Complete files of a snapshot that was interrupted before its row was written count as no
  // snapshot; they go once they are older than the oldest snapshot kept. A newer one may be a
  // snapshot still being made.
  // Rows are matched by file name: the names are unique, and a moved data folder changes paths.
  const QString oldest_kept = kept > 0 ? stamp_of_time(manifests[kept - 1].created_at) : QString();
  QSet<QString> named;
  for (const QString& path : repo_.list_backup_file_paths()) named.insert(QFileInfo(path).fileName());
  const QDir dir(backup_dir_);
  for (const QString& name : dir.entryList(QDir::Files)) {
    if (!is_snapshot_name(name) || named.contains(name)) continue;
    if (!oldest_kept.isEmpty() && stamp_of_name(name) >= oldest_kept) continue;
    QFile::remove(dir.filePath(name));
  }
  return deleted;
}

}  // namespace varnok
