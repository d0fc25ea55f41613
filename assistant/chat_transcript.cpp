/*
 * Builds the transcript document by appending rows to one HTML string. Stored messages, the
 * pending reply and the notice all pass through chat_row_text, and whatever it leaves empty gets
 * no row and is not counted. append_row is the one place where message text enters the markup. For
 * a streaming reply, chat_row_document_text offers a cheaper path: it predicts the characters to
 * append to an existing row, and its nullopt tells the caller to build the row again.
 */
#include "assistant/chat_transcript.h"

#include <algorithm>

#include "assistant/ai_tools.h"
#include "assistant/dashboard_ai_text.h"
#include "core/py_value.h"
#include "core/text_util.h"

namespace varnok {

namespace {

void append_row(QString& html, bool user, const QString& text, const QString& lang) {
  // Escaping has to come before the line feeds are replaced; the other way round, the inserted
  // <br> tags would be escaped too and show up as text.
  QString body = py_html_escape(text);
  body.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
  html += user ? QStringLiteral("<div style=\"margin: 0 0 18px 0; text-align: right;\">")
               : QStringLiteral("<div style=\"margin: 0 0 18px 0; text-align: left;\">");
  html += QStringLiteral("<div style=\"color: ");
  html += user ? QStringLiteral("#93c5fd") : QStringLiteral("#a8a29e");
  html += QStringLiteral("; font-size: 11px; font-weight: 700; margin-bottom: 4px;\">");
  html += user ? _tr(lang, QStringLiteral("你"), QStringLiteral("You")) : QStringLiteral("AI");
  html += QStringLiteral("</div><div style=\"color: ");
  html += user ? QStringLiteral("#dbeafe") : QStringLiteral("#f5f5f4");
  html += QStringLiteral("; font-size: 14px; line-height: 1.65; white-space: normal;\">");
  html += body;
  html += QStringLiteral("</div></div>");
}

// Returns the number of rows added, 0 or 1, so that the caller can sum it into its row count.
int append_assistant(QString& html, const QString& raw, const QString& lang) {
  const QString shown = chat_row_text(raw);
  if (shown.isEmpty()) return 0;
  append_row(html, false, shown, lang);
  return 1;
}

}  // namespace

QString chat_row_text(const QString& content) { return strip_tool_envelope_text(py_strip(content)); }

std::optional<QString> chat_row_document_text(const QString& shown, const QString& more) {
  // Only the plain case: the row so far ends in a character, and `more` holds characters, single
  // blanks between them and line feeds. White space runs, tabs, carriage returns and the like fall
  // back to a whole redraw of the row.
  const auto plain = [](QChar c) {
    return !c.isSpace() && c.category() != QChar::Other_Control && c != QChar::ObjectReplacementCharacter;
  };
  // Both pieces must end in a plain character. That makes it right to start the loop with
  // after_blank false, and it leaves no trailing blank whose fate would depend on text still to
  // come.
  if (shown.isEmpty() || more.isEmpty() || !plain(shown.back()) || !plain(more.back())) return std::nullopt;
  QString out;
  out.reserve(more.size());
  bool after_blank = false;  // the importer drops blanks after a blank or a line break
  for (const QChar c : more) {
    // For `more` = "a  b\n c" the second blank is dropped, the line feed becomes a line separator,
    // and the blank after it is dropped too, giving "a b", the separator and "c".
    if (c == QLatin1Char('\n')) {
      out += QChar(QChar::LineSeparator);
      after_blank = true;
    } else if (c == QLatin1Char(' ')) {
      if (!after_blank) out += c;
      after_blank = true;
    } else if (plain(c)) {
      out += c;
      after_blank = false;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

QString _chat_transcript_html(const ordered_json& messages, const QString& lang, const QString& pending,
                              const QString& notice) {
  // Asking for size() only on an array matters, since the JSON library also reports a size for
  // objects and scalars.
  return chat_transcript_html_of(messages, 0, messages.is_array() ? messages.size() : 0, lang, pending, notice);
}

QString chat_transcript_html_of(const ordered_json& messages, std::size_t from, std::size_t to, const QString& lang,
                                const QString& pending, const QString& notice, int* rows) {
  QString html = QStringLiteral(
      "<html><body style=\"background: transparent; font-family: Segoe UI, Microsoft YaHei, sans-serif;\">");
  int count = 0;
  if (messages.is_array()) {
    // `to` may exceed the list and is cut to its size; when `from` is at or past `to`, no message
    // row is drawn, but the pending and notice rows still are.
    to = std::min(to, messages.size());
    for (std::size_t i = from; i < to; ++i) {
      const ordered_json& message = messages[i];
      const ordered_json* role = json_member(message, "role");
      // Only the exact string "user" gives a right-hand row. Any other role, or a missing one, is
      // drawn as the assistant.
      const bool user = role && role->is_string() && role->get<std::string>() == "user";
      const ordered_json* content = json_member(message, "content");
      // A missing or null content becomes empty text and so draws no row, while a number, list or
      // object is shown in the text form that py_str gives it.
      const QString text = content && content->is_string() ? QString::fromStdString(content->get<std::string>())
                           : content && !content->is_null() ? py_str(*content)
                                                             : QString();
      const QString shown = chat_row_text(text);
      if (!shown.isEmpty()) {
        append_row(html, user, shown, lang);
        ++count;
      }
    }
  }
  count += append_assistant(html, pending, lang);
  count += append_assistant(html, notice, lang);
  html += QStringLiteral("</body></html>");
  // The count covers rows actually drawn, so it can be smaller than to - from when messages were
  // skipped, or larger because of the pending and notice rows.
  if (rows) *rows = count;
  return html;
}

}  // namespace varnok
