#pragma once
// Python's repr() of a text, for messages that quote a caller's value.
#include <QString>

namespace varnok {

// Single quotes, or double quotes when the text holds a single quote and no double quote;
// backslash and the chosen quote escaped; \t \n \r; other unprintable characters as
// \xhh, \uhhhh or \Uhhhhhhhh. Printable characters (Chinese included) stay as they are.
QString py_repr(const QString& text);

}  // namespace varnok
