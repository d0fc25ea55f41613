#pragma once
// Per-user protection of small secrets at rest (tokens, API keys).
//
// A protected blob can be restored only with the same per-user key and the same entropy. Every
// failure (no key can be created or read, damaged or foreign data) gives nothing; callers never
// fall back to storing the plain bytes.
#include <QByteArray>
#include <QString>
#include <optional>

namespace varnok::data_protection {

// Protects `plain` with the program's fixed entropy; creates the per-user key on first use.
std::optional<QByteArray> protect(const QByteArray& plain);

// Restores what `protect` made; nothing for data made under another key or entropy, or damaged.
std::optional<QByteArray> unprotect(const QByteArray& blob);

// The same with an explicit entropy (bound as associated data).
std::optional<QByteArray> protect(const QByteArray& plain, const QByteArray& entropy);
std::optional<QByteArray> unprotect(const QByteArray& blob, const QByteArray& entropy);

// Where the per-user key lives: "Varnok/protection.key" in $XDG_CONFIG_HOME (else ~/.config).
QString key_file_path();

}  // namespace varnok::data_protection
