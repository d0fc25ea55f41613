#pragma once
// Text rules shared by every layer: lengths in code points, Unicode white space.
#include <QString>

namespace varnok {

// Trims Unicode white space at both ends (Python's str.strip()).
QString py_strip(const QString& s);

// Number of Unicode code points.
qsizetype code_point_length(const QString& s);

// The first `n` code points (Python's s[:n]).
QString code_point_left(const QString& s, qsizetype n);

// True when the text holds only Unicode white space (or nothing).
bool is_blank(const QString& s);

// Python's html.escape(s, quote=True): & < > " ' become entities.
QString py_html_escape(const QString& s);

}  // namespace varnok
