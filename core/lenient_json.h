#pragma once
// A JSON reader for text that other programs (language models, web services) wrote.
#include <optional>
#include <string_view>

#include "core/json_file.h"

namespace varnok {

// Parses one JSON value that fills the whole text (white space around it allowed) and reads it
// the way Python's json module does: the bare tokens NaN, Infinity and -Infinity are numbers,
// a number beyond the double range becomes an infinity (or zero when too small) instead of an
// error, integers stay integers (beyond 64 bits they become doubles), a repeated key keeps its
// first place and takes the last value, and an unpaired surrogate escape becomes U+FFFD.
// Nothing when the text is not JSON or nests deeper than `max_depth`; never throws.
std::optional<ordered_json> parse_json_lenient(std::string_view text, int max_depth = 512);

// The double that a decimal literal (optional sign, digits, fraction, exponent; checked by the
// caller) spells, as Python's float() reads it: too large gives an infinity, too small zero.
double decimal_literal_to_double(std::string_view literal);

}  // namespace varnok
