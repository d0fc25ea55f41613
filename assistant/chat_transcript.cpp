#include "assistant/chat_transcript.h"

#include "assistant/ai_tools.h"
#include "assistant/dashboard_ai_text.h"
#include "core/py_value.h"
#include "core/text_util.h"

namespace varnok {

namespace {

void append_row(QString& html, bool user, const QString& text, const QString& lang) {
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

void append_assistant(QString& html, const QString& raw, const QString& lang) {
  const QString shown = strip_tool_envelope_text(py_strip(raw));
  if (!shown.isEmpty()) append_row(html, false, shown, lang);
}

}  // namespace

QString _chat_transcript_html(const ordered_json& messages, const QString& lang, const QString& pending,
                              const QString& notice) {
  QString html = QStringLiteral(
      "<html><body style=\"background: transparent; font-family: Segoe UI, Microsoft YaHei, sans-serif;\">");
  if (messages.is_array()) {
    for (const ordered_json& message : messages) {
      const ordered_json* role = json_member(message, "role");
      const bool user = role && role->is_string() && role->get<std::string>() == "user";
      const ordered_json* content = json_member(message, "content");
      const QString text = content && content->is_string() ? QString::fromStdString(content->get<std::string>())
                           : content && !content->is_null() ? py_str(*content)
                                                             : QString();
      const QString shown = strip_tool_envelope_text(py_strip(text));
      if (!shown.isEmpty()) append_row(html, user, shown, lang);
    }
  }
  append_assistant(html, pending, lang);
  append_assistant(html, notice, lang);
  html += QStringLiteral("</body></html>");
  return html;
}

}  // namespace varnok
