#include "core/py_json.h"

#include <cmath>

#include "core/number_text.h"
#include "core/text_util.h"

namespace varnok {

namespace {

// A text that needs no escape and no replacement: valid UTF-8 without '"', '\\' or a control
// character below U+0020 is written as it stands.
bool plain_text(const std::string& text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == '"' || c == '\\') return false;
  }
  for (const char ch : text) {
    if (static_cast<unsigned char>(ch) >= 0x80) return utf8_valid(text);
  }
  return true;
}

void append_string(std::string& out, const std::string& text) {
  if (plain_text(text)) {
    out += '"';
    out += text;
    out += '"';
    return;
  }
  out += ordered_json(text).dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

void append_scalar(std::string& out, const ordered_json& value) {
  if (value.is_string()) {
    append_string(out, value.get_ref<const std::string&>());
    return;
  }
  if (value.is_number_float()) {
    const double d = value.get<double>();
    out += std::isfinite(d) ? py_float_repr(d) : std::string("null");
    return;
  }
  out += value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

void append(std::string& out, const ordered_json& value, int depth) {
  const bool is_object = value.is_object();
  if (!is_object && !value.is_array()) {
    append_scalar(out, value);
    return;
  }
  const char open = is_object ? '{' : '[';
  const char close = is_object ? '}' : ']';
  if (value.empty()) {
    out += open;
    out += close;
    return;
  }
  out += open;
  out += '\n';
  bool first = true;
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (!first) out += ",\n";
    first = false;
    out.append(static_cast<std::size_t>(2 * (depth + 1)), ' ');
    if (is_object) {
      append_string(out, it.key());
      out += ": ";
    }
    append(out, it.value(), depth + 1);
  }
  out += '\n';
  out.append(static_cast<std::size_t>(2 * depth), ' ');
  out += close;
}

}  // namespace

std::string dump_json_py(const ordered_json& value) {
  std::string out;
  append(out, value, 0);
  return out;
}

bool write_json_file_py(const QString& path, const ordered_json& value, int mode) {
  const std::string text = dump_json_py(value);
  return write_file_atomic(path, QByteArray(text.data(), static_cast<qsizetype>(text.size())), mode);
}

}  // namespace varnok
