/*
 * Turns a JSON tree into indented text by recursion: append lays out arrays and objects, and
 * scalar_text writes keys and leaf values. Plain strings are copied and floats go through
 * py_float_repr, while the library's dump handles the rest. The public functions differ in the
 * depth they start at and in where the text goes.
 */
#include "core/py_json.h"

#include <cmath>

#include "core/number_text.h"
#include "core/text_util.h"

namespace varnok {

namespace {

// A text that needs no escape and no replacement: valid UTF-8 without '"', '\\' or a control
// character below U+0020 is written as it stands.
bool plain_text(const std::string& text) {
  // Tracks whether a byte of 0x80 or above was seen, so pure ASCII skips the UTF-8 check.
  bool ascii = true;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == '"' || c == '\\') return false;
    ascii = ascii && c < 0x80;
  }
  return ascii || utf8_valid(text);
}

std::string scalar_text(const ordered_json& value) {
  if (value.is_string()) {
    // Chat sessions make this file megabytes of text: most of it is copied as it stands.
    const std::string& text = value.get_ref<const std::string&>();
    if (plain_text(text)) {
      std::string out;
      out.reserve(text.size() + 2);
      out += '"';
      out += text;
      out += '"';
      return out;
    }
  }
  if (value.is_number_float()) {
    const double d = value.get<double>();
    return std::isfinite(d) ? py_float_repr(d) : std::string("null");
  }
  // Reached by integers, booleans, null and strings that need escapes; the replace handler keeps
  // invalid UTF-8 from throwing.
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

void append(std::string& out, const ordered_json& value, int depth) {
  const bool is_object = value.is_object();
  if (!is_object && !value.is_array()) {
    out += scalar_text(value);
    return;
  }
  const char open = is_object ? '{' : '[';
  const char close = is_object ? '}' : ']';
  // Empty containers stay on one line as {} or [], with no line break inside.
  if (value.empty()) {
    out += open;
    out += close;
    return;
  }
  const std::string inner(static_cast<std::size_t>(2 * (depth + 1)), ' ');
  out += open;
  out += '\n';
  bool first = true;
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (!first) out += ",\n";
    first = false;
    out += inner;
    if (is_object) {
      // The key is wrapped as a JSON string so that it gets the same escaping as a value.
      out += scalar_text(ordered_json(it.key()));
      out += ": ";
    }
    append(out, it.value(), depth + 1);
  }
  out += '\n';
  out += std::string(static_cast<std::size_t>(2 * depth), ' ');
  out += close;
}

}  // namespace

std::string dump_json_py(const ordered_json& value) {
  std::string out;
  append(out, value, 0);
  return out;
}

std::string dump_json_py_member(const std::string& key, const ordered_json& value) {
  std::string out = "  ";
  out += scalar_text(ordered_json(key));
  out += ": ";
  // Depth 1 puts nested members at four blanks and the closing bracket at two, matching the two
  // blanks written before the key.
  append(out, value, 1);
  return out;
}

bool write_json_file_py(const QString& path, const ordered_json& value, int mode) {
  const std::string text = dump_json_py(value);
  return write_file_atomic(path, QByteArray(text.data(), static_cast<qsizetype>(text.size())), mode);
}

}  // namespace varnok
