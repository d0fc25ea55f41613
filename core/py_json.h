#pragma once
// JSON text whose floats read exactly as Python's json module writes them.
#include "core/json_file.h"

namespace varnok {

// dump_json's layout (two-space indent, non-ASCII kept, invalid UTF-8 replaced, no trailing
// newline) with every float written as Python's repr (1e15 as "1000000000000000.0", not
// "1e+15"). Non-finite floats, which JSON cannot hold, are written as null.
std::string dump_json_py(const ordered_json& value);
// One member of a top-level object as dump_json_py writes it there: two blanks, the key, ": "
// and the value one level deep. "{\n", the members joined by ",\n", then "\n}" is the object.
std::string dump_json_py_member(const std::string& key, const ordered_json& value);

// dump_json_py + write_file_atomic.
bool write_json_file_py(const QString& path, const ordered_json& value, int mode = 0);

}  // namespace varnok
