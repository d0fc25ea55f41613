#pragma once
// The chat popup's transcript as HTML: one row per shown message, every text escaped, so model
// output and stored messages can never bring markup, links or images into the view.
#include <QString>
#include <cstddef>
#include <optional>

#include "core/json_file.h"

namespace varnok {

// The text a message's row shows (empty: the message has no row).
QString chat_row_text(const QString& content);

// The characters that a document imported from a row's HTML holds for `more` following the row
// text `shown` (line feeds become line separators, blank runs one blank), so a growing row can be
// extended in place; nothing when the import could differ.
std::optional<QString> chat_row_document_text(const QString& shown, const QString& more);

// `messages` is a list of {"role", "content"}; `pending` is the reply still streaming and
// `notice` a message shown once without being stored (each drawn as a last assistant row).
QString _chat_transcript_html(const ordered_json& messages, const QString& lang, const QString& pending = QString(),
                              const QString& notice = QString());

// The same document with the rows of messages [from, to) only, then the pending and notice rows;
// `rows`, when given, receives the number of rows drawn.
QString chat_transcript_html_of(const ordered_json& messages, std::size_t from, std::size_t to, const QString& lang,
                                const QString& pending = QString(), const QString& notice = QString(),
                                int* rows = nullptr);

}  // namespace varnok
