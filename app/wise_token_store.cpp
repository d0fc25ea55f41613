/*
 * Moves the token text between disk and callers, with each failing step giving an empty result
 * instead of an exception. A stored token is read through read_whole, data_protection::unprotect
 * and token_from_utf8, so a damaged protected file looks the same as an absent one and the lookup
 * goes on to the plain file. Saving runs the other way: trim, encode, protect, then write.
 */
#include "app/wise_token_store.h"

#include "core/json_file.h"
#include "core/paths.h"
#include "core/text_util.h"
#include "platform/data_protection.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

namespace varnok {

namespace {

// The lack of a data folder becomes an empty result here, so the callers need no handler of their
// own.
std::optional<QString> token_path(const QString& name) {
  try {
    return app_data_dir() + QLatin1Char('/') + name;
  } catch (const FileSystemError&) {
    return std::nullopt;
  }
}

std::optional<QByteArray> read_whole(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  QByteArray bytes = f.readAll();
  // readAll reports a failed read only through error(); without this check a partly read file
  // would pass as whole.
  if (f.error() != QFileDevice::NoError) return std::nullopt;
  return bytes;
}

// Strict UTF-8, trimmed; nothing for invalid bytes or a blank result.
std::optional<QString> token_from_utf8(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8);
  const QString text = decoder.decode(bytes);
  // The flag must be read after decode has filled `text`. Bad bytes turn into replacement
  // characters, which would otherwise end up inside the token.
  if (decoder.hasError()) return std::nullopt;
  const QString token = py_strip(text);
  if (token.isEmpty()) return std::nullopt;
  return token;
}

std::optional<QString> load_encrypted_wise_token() {
  const auto path = token_path(WISE_TOKEN_FILENAME);
  if (!path || !QFileInfo(*path).isFile()) return std::nullopt;
  const auto blob = read_whole(*path);
  if (!blob || blob->isEmpty()) return std::nullopt;
  const auto plain = data_protection::unprotect(*blob);
  if (!plain) return std::nullopt;
  return token_from_utf8(*plain);
}

bool store_encrypted_wise_token(const QString& token) {
  const auto path = token_path(WISE_TOKEN_FILENAME);
  if (!path) return false;
  QStringEncoder encoder(QStringEncoder::Utf8);
  const QByteArray utf8 = encoder.encode(token);
  // UTF-16 text with an unpaired surrogate has no UTF-8 form, so it is refused rather than stored
  // altered.
  if (encoder.hasError()) return false;
  const auto blob = data_protection::protect(utf8);
  if (!blob) return false;
  return write_file_atomic(*path, *blob, 0600);
}

std::optional<QString> migrate_legacy_wise_token() {
  const auto path = token_path(WISE_TOKEN_LEGACY_FILENAME);
  if (!path || !QFileInfo(*path).isFile()) return std::nullopt;
  const auto bytes = read_whole(*path);
  if (!bytes) return std::nullopt;
  const auto token = token_from_utf8(*bytes);
  if (!token) return std::nullopt;
  // The plain file goes only once its token is safely stored; a failed store tries again later.
  if (store_encrypted_wise_token(*token)) QFile::remove(*path);
  // The token is handed out even when storing it failed; the plain file then still exists for the
  // next call.
  return token;
}

std::optional<QString> env_token() {
  const QString token = py_strip(qEnvironmentVariable(WISE_TOKEN_ENV));
  if (token.isEmpty()) return std::nullopt;
  return token;
}

}  // namespace

std::optional<QString> wise_bearer_token() {
  if (auto token = env_token()) return token;
  if (auto token = load_encrypted_wise_token()) return token;
  return migrate_legacy_wise_token();
}

bool has_wise_token_env() { return env_token().has_value(); }

bool has_saved_wise_token() {
  if (load_encrypted_wise_token()) return true;
  const auto legacy = token_path(WISE_TOKEN_LEGACY_FILENAME);
  return legacy && QFileInfo(*legacy).isFile();
}

bool save_wise_bearer_token(const QString& token) {
  const QString trimmed = py_strip(token);
  if (trimmed.isEmpty()) return false;
  return store_encrypted_wise_token(trimmed);
}

// Both files have to go: a plain file left behind would be moved into the protected file by the
// next wise_bearer_token call.
void clear_saved_wise_token() {
  for (const QString& name : {WISE_TOKEN_FILENAME, WISE_TOKEN_LEGACY_FILENAME}) {
    if (const auto path = token_path(name)) QFile::remove(*path);
  }
}

}  // namespace varnok
