#pragma once
// Python's readings of loose values: truth of a JSON value, its str() text, and float() of text.
#include <optional>
#include <QString>

#include "core/json_file.h"

namespace varnok {

// bool(value): false for null, false, 0, 0.0, "", [] and {}; true otherwise.
bool py_truthy(const ordered_json& value);

// str(value): a JSON text unchanged; true/false as "True"/"False", null as "None", numbers as
// Python prints them (floats in repr form); arrays and objects as compact JSON.
QString py_str(const ordered_json& value);

// float(text): Unicode white space around it and underscores between digits allowed, Unicode
// decimal digits read as digits, "inf", "infinity" and "nan" in any case with an optional sign;
// too large a number gives an infinity. Nothing when the text is no number.
std::optional<double> py_float_from_text(const QString& text);

}  // namespace varnok
