// Data protection on Linux: XChaCha20-Poly1305 under a random per-user key kept in the user's
// configuration folder (never in the data folder, so a copied data folder is useless elsewhere).
#include "platform/data_protection.h"

#include "core/paths.h"
#include "core/shared_library.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sodium.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnok::data_protection {

namespace {

constexpr unsigned char kFormatVersion = 1;
constexpr std::size_t kKeySize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr std::size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
// The program's fixed entropy: the same for protecting and unprotecting.
const QByteArray kDefaultEntropy = QByteArrayLiteral("VNKp");

// The few libsodium calls, opened and initialised at the first use rather than with the program;
// null when the library cannot be loaded or initialised.
struct SodiumApi {
  decltype(&sodium_init) init = nullptr;
  decltype(&sodium_memzero) memzero = nullptr;
  decltype(&randombytes_buf) random_bytes = nullptr;
  decltype(&crypto_aead_xchacha20poly1305_ietf_encrypt) encrypt = nullptr;
  decltype(&crypto_aead_xchacha20poly1305_ietf_decrypt) decrypt = nullptr;
};

const SodiumApi* sodium() {
  static const SodiumApi* const api = []() -> const SodiumApi* {
    void* lib = open_shared_library("libsodium.so.23");
    if (lib == nullptr) return nullptr;
    static SodiumApi a;
    const bool ok = resolve_symbol(lib, "sodium_init", a.init) && resolve_symbol(lib, "sodium_memzero", a.memzero) &&
                    resolve_symbol(lib, "randombytes_buf", a.random_bytes) &&
                    resolve_symbol(lib, "crypto_aead_xchacha20poly1305_ietf_encrypt", a.encrypt) &&
                    resolve_symbol(lib, "crypto_aead_xchacha20poly1305_ietf_decrypt", a.decrypt);
    if (!ok || a.init() < 0) return nullptr;
    return &a;
  }();
  return api;
}

// Made only once sodium() is available.
struct Key {
  unsigned char bytes[kKeySize];
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() { sodium()->memzero(bytes, sizeof bytes); }
};

QString config_root() {
  const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
  // Relative values are invalid by the XDG rules and are ignored like an unset one.
  if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return xdg;
  return QDir::homePath() + QStringLiteral("/.config");
}

bool write_all(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

enum class KeyRead { ok, missing, unusable };

KeyRead read_key_file(const QByteArray& path, Key& key) {
  const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT ? KeyRead::missing : KeyRead::unusable;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == static_cast<off_t>(kKeySize);
  std::size_t got = 0;
  while (ok && got < kKeySize) {
    const ssize_t n = ::read(fd, key.bytes + got, kKeySize - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return ok ? KeyRead::ok : KeyRead::unusable;
}

// Writes a fresh key beside `path` and links it into place, so a key that another process made a
// moment earlier is never replaced. False when no key could be created.
bool create_key_file(const QByteArray& path) {
  Key key;
  sodium()->random_bytes(key.bytes, kKeySize);
  QByteArray tmp = path + ".XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0600) == 0 && write_all(fd, key.bytes, kKeySize) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok && ::link(tmp.constData(), path.constData()) != 0 && errno != EEXIST) ok = false;
  ::unlink(tmp.constData());
  return ok;
}

bool obtain_key(Key& key, bool create) {
  const QString path = key_file_path();
  const QByteArray native = QFile::encodeName(path);
  const KeyRead first = read_key_file(native, key);
  if (first == KeyRead::ok) return true;
  // A damaged key is never replaced: that would only hide the loss of what it protected.
  if (!create || first == KeyRead::unusable) return false;
  try {
    make_dirs(QFileInfo(path).path(), 0700);
  } catch (const FileSystemError&) {
    return false;
  }
  return create_key_file(native) && read_key_file(native, key) == KeyRead::ok;
}

const unsigned char* bytes_of(const QByteArray& data) {
  return reinterpret_cast<const unsigned char*>(data.constData());
}

}  // namespace

QString key_file_path() { return config_root() + QStringLiteral("/Varnok/protection.key"); }

std::optional<QByteArray> protect(const QByteArray& plain, const QByteArray& entropy) {
  if (!sodium()) return std::nullopt;
  Key key;
  if (!obtain_key(key, true)) return std::nullopt;
  QByteArray out(static_cast<qsizetype>(1 + kNonceSize + plain.size() + kTagSize), '\0');
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  dst[0] = kFormatVersion;
  sodium()->random_bytes(dst + 1, kNonceSize);
  unsigned long long written = 0;
  if (sodium()->encrypt(
          dst + 1 + kNonceSize, &written, bytes_of(plain), static_cast<unsigned long long>(plain.size()),
          bytes_of(entropy), static_cast<unsigned long long>(entropy.size()), nullptr, dst + 1,
          key.bytes) != 0) {
    return std::nullopt;
  }
  out.truncate(static_cast<qsizetype>(1 + kNonceSize + written));
  return out;
}

std::optional<QByteArray> unprotect(const QByteArray& blob, const QByteArray& entropy) {
  if (!sodium()) return std::nullopt;
  if (blob.size() < static_cast<qsizetype>(1 + kNonceSize + kTagSize)) return std::nullopt;
  const unsigned char* src = bytes_of(blob);
  if (src[0] != kFormatVersion) return std::nullopt;
  Key key;
  if (!obtain_key(key, false)) return std::nullopt;
  const auto cipher_size = static_cast<unsigned long long>(blob.size()) - 1 - kNonceSize;
  QByteArray out(static_cast<qsizetype>(cipher_size - kTagSize), '\0');
  unsigned long long restored = 0;
  if (sodium()->decrypt(
          reinterpret_cast<unsigned char*>(out.data()), &restored, nullptr, src + 1 + kNonceSize,
          cipher_size, bytes_of(entropy), static_cast<unsigned long long>(entropy.size()), src + 1,
          key.bytes) != 0) {
    return std::nullopt;
  }
  out.truncate(static_cast<qsizetype>(restored));
  return out;
}

std::optional<QByteArray> protect(const QByteArray& plain) { return protect(plain, kDefaultEntropy); }

std::optional<QByteArray> unprotect(const QByteArray& blob) { return unprotect(blob, kDefaultEntropy); }

}  // namespace varnok::data_protection
