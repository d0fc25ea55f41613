/*
 * Turns conversation messages into role/content JSON objects and back, keeping their order in both
 * directions.
 */
#include "assistant/ai_messages.h"

#include "assistant/ai_tools.h"
#include "assistant/dashboard_ai_provider.h"

namespace varnok {

ordered_json chat_messages_json(const ChatMessages& messages) {
  ordered_json list = ordered_json::array();
  for (const ChatMessage& m : messages) list.push_back(chat_message(m.role, m.content));
  return list;
}

ChatMessages chat_messages_from_json(const ordered_json& list) {
  ChatMessages out;
  // A value that is no list gives the same empty result as an empty list, so the caller cannot
  // tell the two apart.
  if (!list.is_array()) return out;
  for (const ordered_json& element : list) {
    // The stored texts are kept as they are: the stages trim where they need to.
    const ordered_json* role = json_member(element, "role");
    const ordered_json* content = json_member(element, "content");
    // A missing or non-string member goes through _str instead of dropping the element, so message
    // positions still match the stored list.
    out.append({.role = role != nullptr && role->is_string() ? QString::fromStdString(role->get<std::string>())
                                                            : _str(role),
                .content = content != nullptr && content->is_string()
                               ? QString::fromStdString(content->get<std::string>())
                               : _str(content)});
  }
  return out;
}

}  // namespace varnok
