#pragma once
// Python's readings of loose values: truth of a JSON value, its str() text, float() and int() of
// text and of JSON values, and the coercions that read one member of a loose JSON object. Each
// caller adds only its own policy (default, clamp, error) on top.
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

// What a whole number outside the 64-bit range becomes: the nearer end of the range, or nothing.
enum class IntOverflow { Saturate, Refuse };

// int(text): white space around it (as str.strip() takes it), one optional sign, Unicode decimal
// digits with single underscores between digits. Nothing when the text is no integer.
std::optional<qint64> py_int_from_text(const QString& text, IntOverflow overflow = IntOverflow::Saturate);

// float(value): numbers, booleans as 1.0 and 0.0, texts by py_float_from_text; nothing for null,
// lists and objects.
std::optional<double> py_float(const ordered_json& value);

// int(value): integers, booleans as 1 and 0, floats cut toward zero (non-finite ones: nothing),
// texts by py_int_from_text; nothing for null, lists and objects.
std::optional<qint64> py_int(const ordered_json& value, IntOverflow overflow = IntOverflow::Saturate);

// A member of a JSON object; nullptr when `obj` is no object or lacks the key.
const ordered_json* json_member(const ordered_json& obj, const char* key);

// Coercions of one loose value (nullptr = missing member).
// _str: missing or null gives `fallback`; anything else its str() text, trimmed.
QString _str(const ordered_json* value, const QString& fallback = QString());
// _float: float(value) when finite, else `fallback`.
double _float(const ordered_json* value, double fallback = 0.0);
// _int: int(value) within 64 bits, else `fallback`.
qint64 _int(const ordered_json* value, qint64 fallback = 0);
// _bool: a boolean itself; a text form "1", "on", "yes", "true" / "0", "no", "off", "false"
// (trimmed, any case); anything else gives `fallback`.
bool _bool(const ordered_json* value, bool fallback = false);

}  // namespace varnok
