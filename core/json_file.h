#pragma once
// Reading and writing the program's JSON state files.
#include <nlohmann/json.hpp>
#include <optional>
#include <QString>

#include "core/text_util.h"

namespace varnok {

using ordered_json = nlohmann::ordered_json;

// The one text form of every JSON file the program writes: two-space indent, non-ASCII kept,
// invalid UTF-8 replaced, no trailing newline.
std::string dump_json(const ordered_json& value);

// Parses a whole file, once the state files' writes queued before have ended; nothing when it
// is missing, unreadable or not JSON.
std::optional<ordered_json> read_json_file(const QString& path);

// Parses text; nothing when it is not JSON or nests deeper than 512 (no exception escapes).
std::optional<ordered_json> parse_json(const std::string& text);

// Writes the bytes to a temporary file ".<name>.XXXXXX" in the same folder, syncs its data,
// renames it over `path` and has the folder synced (on a thread of its own), so neither a reader,
// a crash nor a power loss sees a torn or empty file. `mode` (e.g. 0600) is applied when
// non-zero. False on failure, with the system's reason in `error` when given ("No space left on
// device").
bool write_file_atomic(const QString& path, const QByteArray& bytes, int mode = 0, QString* error = nullptr);

// Until the folders of every write so far have been synced (before the process ends).
void wait_for_folder_syncs();

// Removes the temporary files that write_file_atomic left in `folder` when the process was killed
// mid-write: regular files named ".<name>.XXXXXX" that no writer holds open. Returns the count.
int remove_atomic_write_leftovers(const QString& folder);

// Moves a state file that could not be read out of the way of the next write, as
// "<name>.unreadable-YYYYMMDDTHHMMSS" ("-2", "-3", ... when that name is taken), so its content
// is never lost. Only a regular file is moved. Returns the new path, or nothing when there was
// nothing to move or the rename failed (the caller must then not write over it).
std::optional<QString> set_file_aside(const QString& path);

// dump_json + write_file_atomic.
bool write_json_file(const QString& path, const ordered_json& value, int mode = 0, QString* error = nullptr);

// Conversions between Qt and std strings (UTF-8).
inline std::string to_std(const QString& s) { return s.toStdString(); }
inline QString to_q(const std::string& s) { return utf8_to_q(s); }

}  // namespace varnok
