#pragma once
// Launch at log-in. The autostart entry alone says whether it is on: exactly when its Exec value
// is this program's start command (a copy at another path, or an unquoted path, reads as off).
#include <QString>

namespace varnok {

// The canonical path of the running executable (links resolved) in double quotes, nothing else.
QString startup_command();
// Never fails: any error reads as off.
bool is_launch_on_startup_enabled();
// Writes or removes the entry; true when the entry now matches the request.
bool set_launch_on_startup(bool enabled);

}  // namespace varnok
