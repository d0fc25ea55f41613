#pragma once
// Reading a streamed chat reply (server-sent events in the OpenAI chat format) one line at a
// time. No network and no threads here: the chat-turn worker feeds the lines as they arrive.
#include <QString>

#include "core/json_file.h"

namespace varnok {

// What one line meant.
struct SseLineResult {
  enum Kind {
    kNothing,  // skipped: no data line, no JSON, no choices, no delta, empty content
    kChunk,    // `text` is the next piece of the reply, to show at once
    kEnd,      // "[DONE]": stop reading; this is a normal end
    kFailure,  // `text` is the error; stop reading
  };
  Kind kind = kNothing;
  QString text;
};

// How the stream ended, once reading stopped.
struct SseStreamOutcome {
  bool failed = false;
  QString text;         // the whole reply (not trimmed), or the error
  QString late_delta;   // a piece to show before completing (a plain body that was no stream)
  ordered_json usage;   // always an object
};

class SseChatStream {
 public:
  SseChatStream();

  // One line of the body, without its line break.
  SseLineResult feed(const QByteArray& line);

  // The reply so far and the last usage object seen.
  const QString& text() const { return text_; }
  const ordered_json& usage() const { return usage_; }
  bool has_chunk() const { return has_chunk_; }

  // Decides the end after "[DONE]" or the end of the body. A stream with no chunk fails with its
  // first error event, or completes with a plain chat completion that the provider sent instead
  // of a stream (no "data:" line at all); otherwise it completes with the text received.
  SseStreamOutcome finish() const;

 private:
  QString text_;
  ordered_json usage_;
  bool has_chunk_ = false;
  bool saw_data_ = false;
  QString first_error_data_;  // data of the first event that carried "error"
  bool has_error_ = false;
  QByteArray plain_;          // the lines joined, while no "data:" line has come
  bool plain_overflow_ = false;
};

}  // namespace varnok
