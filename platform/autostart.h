#pragma once
// Per-user launch at log-in through an XDG autostart entry:
// $XDG_CONFIG_HOME/autostart/<name>.desktop ($XDG_CONFIG_HOME defaults to ~/.config).
#include <QString>
#include <optional>

namespace varnok::autostart {

// The entry's path; the variable is read anew on every call (a relative value is ignored).
QString entry_path(const QString& name);

// The Exec command line of a program path as the entry holds it: the path in double quotes,
// with the Exec quoting rules applied inside them ("/opt/Varnok/varnok" stays as it is).
QString exec_quote(const QString& program);

// The entry's Exec value with the Desktop Entry string escapes decoded; nothing when the file is
// missing or unreadable, has no Exec key in its [Desktop Entry] group, or says Hidden=true.
std::optional<QString> read_exec(const QString& name);

// Writes the entry (Type, Name, Exec) atomically, creating the folder when it is missing and
// replacing any earlier entry. False on any error.
bool write_entry(const QString& name, const QString& display_name, const QString& exec);

// Removes the entry; a missing entry counts as removed. False when it cannot be removed.
bool remove_entry(const QString& name);

}  // namespace varnok::autostart
