/*
 * Turns the lines of a chat reply into pieces of text and decides at the end how the reply went.
 * feed() takes the lines in order and collects the text, the latest usage and the first error;
 * finish() only reads what was collected, so it belongs after the last line. Until a "data:" line
 * comes, the lines are also kept as a possible plain JSON body.
 */
#include "assistant/sse_chat_stream.h"

#include "assistant/ai_tools.h"
#include "assistant/dashboard_ai_provider.h"
#include "core/lenient_json.h"
#include "core/text_util.h"

namespace varnok {

namespace {

// The plain-body fallback keeps the lines only up to the body cap of the HTTP client.
constexpr qsizetype kPlainCap = 64 * 1024 * 1024;

std::optional<ordered_json> parse(const QByteArray& utf8) {
  return parse_json_lenient(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

SseLineResult failure(const char* text) {
  return SseLineResult{.kind = SseLineResult::kFailure, .text = QString::fromUtf8(text)};
}

}  // namespace

SseChatStream::SseChatStream() : usage_(ordered_json::object()) {}

SseLineResult SseChatStream::feed(const QByteArray& raw) {
  const QString line = py_strip(decode_utf8_lossy(raw));
  if (!line.startsWith(QLatin1String("data:"))) {
    if (!saw_data_ && !plain_overflow_) {
      if (plain_.size() + raw.size() + 1 > kPlainCap) {
        // The flag stays set, so that later lines cannot start a new buffer that would pass for
        // the whole body.
        plain_overflow_ = true;
        plain_.clear();
      } else {
        if (!plain_.isEmpty()) plain_ += '\n';
        plain_ += line.toUtf8();
      }
    }
    return {};
  }
  saw_data_ = true;
  plain_.clear();
  // Skips the five characters of "data:"; the strip makes "data:x" and "data: x" equal.
  const QString data = py_strip(line.mid(5));
  if (data == QLatin1String("[DONE]")) return SseLineResult{.kind = SseLineResult::kEnd, .text = QString()};

  const QByteArray utf8 = data.toUtf8();
  const std::optional<ordered_json> event = parse(utf8);
  // Data that does not parse is skipped and the stream goes on; valid JSON of another type than
  // object stops it.
  if (!event) return {};
  if (!event->is_object()) return failure("Stream event is not a JSON object");

  const ordered_json* error = json_member(*event, "error");
  // Only remembered here, since text may still follow or be in the same event; finish() decides
  // whether it counts.
  if (error != nullptr && !error->is_null() && !has_error_) {
    has_error_ = true;
    first_error_data_ = data;
  }
  const ordered_json* usage = json_member(*event, "usage");
  if (usage != nullptr && usage->is_object()) usage_ = *usage;

  const ordered_json* choices = json_member(*event, "choices");
  if (choices == nullptr || !choices->is_array() || choices->empty()) return {};
  const ordered_json& first = (*choices)[0];
  if (!first.is_object()) return failure("Stream event is not a JSON object");
  const ordered_json* delta = json_member(first, "delta");
  if (delta == nullptr || !delta->is_object()) return {};
  const ordered_json* content = json_member(*delta, "content");
  if (content == nullptr || !content->is_string()) return {};
  const QString piece = QString::fromStdString(content->get<std::string>());
  if (piece.isEmpty()) return {};
  text_ += piece;
  has_chunk_ = true;
  return SseLineResult{.kind = SseLineResult::kChunk, .text = piece};
}

SseStreamOutcome SseChatStream::finish() const {
  // Received text outweighs an error event: "Hel" followed by an error completes with "Hel".
  if (has_chunk_) return SseStreamOutcome{.failed = false, .text = text_, .late_delta = QString(), .usage = usage_};
  // "Done." with nothing shown would claim a success the provider never gave.
  if (has_error_) {
    return SseStreamOutcome{.failed = true,
                            .text = _summarize_provider_error(first_error_data_),
                            .late_delta = QString(),
                            .usage = usage_};
  }
  if (!saw_data_ && !plain_overflow_ && !plain_.isEmpty()) {
    const std::optional<ordered_json> body = parse(plain_);
    if (body && body->is_object()) {
      try {
        const auto [text, usage] = _extract_chat_text(*body);
        // The text goes out twice, as the reply and as the late piece, because feed() never
        // returned it as a chunk.
        return SseStreamOutcome{.failed = false, .text = text, .late_delta = text, .usage = usage};
      } catch (const ProviderError&) {
        // not a chat completion: the stream simply brought nothing
      }
    }
  }
  return SseStreamOutcome{.failed = false, .text = QString(), .late_delta = QString(), .usage = usage_};
}

}  // namespace varnok
