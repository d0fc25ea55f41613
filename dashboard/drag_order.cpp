/*
 * Builds and checks the JSON that ties a drag to its source list, and turns a pointer position
 * into an insertion index.
 */
#include "dashboard/drag_order.h"

#include <algorithm>

#include "core/json_file.h"
#include "core/py_value.h"

namespace varnok {

namespace {

QString member_text(const ordered_json& object, const char* name) {
  const auto it = object.find(name);
  return it == object.end() ? QString() : py_str(*it);
}

}  // namespace

QByteArray make_drag_payload(const QString& list_key, const QString& key) {
  ordered_json payload = ordered_json::object();
  payload["list"] = to_std(list_key);
  payload["key"] = to_std(key);
  // The replace handler substitutes invalid UTF-8; the default one would throw.
  return QByteArray::fromStdString(payload.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
}

bool drag_payload_accepted(const QByteArray& bytes, const QString& list_key) {
  // The parser refuses malformed UTF-8 and nesting deeper than 512 without throwing.
  const std::optional<ordered_json> parsed = parse_json(bytes.toStdString());
  if (!parsed || !parsed->is_object()) return false;
  if (member_text(*parsed, "key").isEmpty()) return false;
  return member_text(*parsed, "list") == list_key;
}

qsizetype drag_target_index(const QList<int>& centres, qsizetype current, int y) {
  const qsizetype count = centres.size();
  if (count == 0) return 0;
  // A pointer below every centre means the end of the list.
  qsizetype target = count;
  for (qsizetype i = 0; i < count; ++i) {
    if (y < centres[i]) {
      target = i;
      break;
    }
  }
  // Removing the dragged entry shifts later ones up: centres 10, 30, 50 with current 0 and y 40
  // give 2, then 1.
  if (target > current) --target;
  return std::clamp<qsizetype>(target, 0, count - 1);
}

}  // namespace varnok
