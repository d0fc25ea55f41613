#pragma once
// Text rules shared by every layer: lengths in code points, Unicode white space.
#include <QList>
#include <QPair>
#include <QString>
#include <string>
#include <string_view>

namespace varnok {

// Python's str.isspace() for one code point: Unicode white space and the separators 0x1c..0x1f
// (U+FEFF is no white space).
bool py_is_space(char32_t c);

// Trims Unicode white space at both ends (Python's str.strip()).
QString py_strip(const QString& s);

// True when `s` is UTF-8 that utf8_to_q reads without a replacement (no overlong form, surrogate
// or code point past U+10FFFF) and whose first and last code points are no white space:
// py_strip(utf8_to_q(s)), written back as UTF-8, is `s` again.
bool is_stripped_utf8(std::string_view s);

// True when `s` is valid UTF-8 (no overlong form, surrogate or code point past U+10FFFF).
bool utf8_valid(std::string_view s);

// UTF-8 bytes as text, a leading U+FEFF kept: QString::fromUtf8 drops it as a byte-order mark,
// which would change data such as "\ufeff12.50" into a number.
QString utf8_to_q(const char* data, qsizetype size);
inline QString utf8_to_q(const std::string& s) { return utf8_to_q(s.data(), static_cast<qsizetype>(s.size())); }

// Number of Unicode code points.
qsizetype code_point_length(const QString& s);

// The first `n` code points (Python's s[:n]).
QString code_point_left(const QString& s, qsizetype n);

// Orders texts by code points, as Python compares str (a lone surrogate counts as itself). Plain
// QString comparison goes by UTF-16 units, which puts U+E000..U+FFFF after every character
// beyond the BMP. Negative, zero or positive.
int code_point_compare(const QString& a, const QString& b);
inline bool code_point_less(const QString& a, const QString& b) { return code_point_compare(a, b) < 0; }

// True when the text holds only Unicode white space (or nothing).
bool is_blank(const QString& s);

// Replaces each "{name}" of `values` in one pass: text put in is never scanned again, so data
// that holds "{other}" or "%1" stays as it is. Unknown names stay as written.
QString fill_placeholders(const QString& tpl, const QList<QPair<QString, QString>>& values);

// Python's html.escape(s, quote=True): & < > " ' become entities.
QString py_html_escape(const QString& s);

}  // namespace varnok
