#pragma once
// One message of a model conversation and its conversions to and from JSON.
#include <QList>
#include <QString>

#include "core/json_file.h"

namespace varnok {

struct ChatMessage {
  QString role;  // "system", "user" or "assistant"
  QString content;
  bool operator==(const ChatMessage&) const = default;
};
using ChatMessages = QList<ChatMessage>;

// The list as the provider's request body takes it: [{"role", "content"}, ...].
ordered_json chat_messages_json(const ChatMessages& messages);

// A stored conversation (a list of {"role", "content"} objects) as messages: each member's text
// form, an element that is no object or a missing member giving the empty text. Not a list: none.
ChatMessages chat_messages_from_json(const ordered_json& list);

}  // namespace varnok
