/*
 * Works out popup geometry, menu entries and session-list edits from plain values, so nothing here
 * holds state between calls. The geometry functions take rectangles and sizes and return clamped
 * results. For the provider menu, provider_menu_entries turns the settings into entries, and the
 * picked entry goes back through apply_provider_choice, which writes it into the same settings
 * object. The session functions find sessions by their id text and treat a value that is not an
 * array as an empty list.
 */
#include "assistant/chat_popup_rules.h"

#include <algorithm>
#include <cmath>

#include "assistant/dashboard_ai_settings.h"
#include "assistant/dashboard_ai_text.h"
#include "core/py_value.h"
#include "core/text_util.h"

namespace varnok {

namespace {
constexpr int kEdgeGap = 12;
QString text_of(const ordered_json& obj, const char* key) { return _str(json_member(obj, key)); }
}  // namespace

// QRect::right() and bottom() are left + width - 1 and top + height - 1. For an anchor at (0, 0)
// of 1000 x 800 and a 640 x 680 popup, x = 999 - 640 - 24 = 335 and y = 799 - 680 - 26 = 93, which
// a larger screen area leaves unchanged.
QPoint chat_popup_target(const QRect& anchor, const std::optional<QRect>& screen_area, QSize popup) {
  const QRect area = screen_area.value_or(anchor);
  int x = anchor.right() - popup.width() - 24;
  int y = anchor.bottom() - popup.height() - 26;
  // Over a narrow window it is centred on it rather than sticking out on the left.
  if (x < anchor.left()) x = anchor.left() + std::max(0, (anchor.width() - popup.width()) / 2);
  // The outer max decides when the area is too small for the popup, so the top-left corner stays
  // inside. std::clamp would not do here, since its behaviour is undefined when the lower bound
  // exceeds the upper one.
  x = std::max(area.left() + kEdgeGap, std::min(x, area.right() - popup.width() - kEdgeGap));
  y = std::max(area.top() + kEdgeGap, std::min(y, area.bottom() - popup.height() - kEdgeGap));
  return {x, y};
}

// A 600 px window gives 552, a 300 px one gives 320, and from 688 px on the result stays 640.
int chat_popup_width(int anchor_width) { return std::clamp(anchor_width - 48, 320, kChatPopupWidth); }

QPoint sessions_popup_position(QPoint anchor_top_left, int anchor_height, const QRect& area, QSize popup) {
  int x = anchor_top_left.x();
  int y = anchor_top_left.y() - popup.height() - 10;
  x = std::max(area.left() + kEdgeGap, std::min(x, area.right() - popup.width() - kEdgeGap));
  // The side is chosen after x is settled and depends on y alone. With area.top() at 0, a button
  // at y = 300 and a list 320 tall, y is -30, so the list goes below the button, held back by the
  // bottom edge of the area.
  if (y < area.top() + kEdgeGap) {
    y = std::min(anchor_top_left.y() + anchor_height + 10, area.bottom() - popup.height() - kEdgeGap);
  }
  return {x, y};
}

// Rounding up before adding the 12 px keeps a fractional last line from being cut: 80.2 becomes 81
// + 12 = 93. Heights up to 76 give the minimum of 88, and anything above 131 gives the maximum of
// 144.
int composer_height(double text_height) {
  const int h = int(std::ceil(std::max(0.0, text_height))) + 12;
  return std::clamp(h, kComposerMinHeight, kComposerMaxHeight);
}

QString applied_notes_report(const QStringList& notes, const QString& lang) {
  QStringList kept;
  for (const QString& note : notes) {
    const QString t = py_strip(note);
    if (!t.isEmpty()) kept << t;
  }
  if (kept.isEmpty()) return {};
  // One server note switches the heading for the whole report. All kept notes are searched,
  // including those past the cut below, so the heading can refer to a note that is not listed.
  const bool server = std::any_of(kept.begin(), kept.end(),
                                  [](const QString& n) { return n.startsWith(QStringLiteral("Added server:")); });
  const QString heading = server ? _tr(lang, QStringLiteral("已同步到服务器监控卡片：\n"),
                                       QStringLiteral("Applied to server monitor:\n"))
                                 : _tr(lang, QStringLiteral("已同步到面板：\n"), QStringLiteral("Applied to dashboard:\n"));
  return heading + kept.mid(0, kMaxReportedNotes).join(QLatin1Char('\n'));
}

QString provider_not_ready_text(const QString& reason, const QString& name, const QString& lang) {
  // The value goes in before translating: the table languages recognise the whole sentence.
  const QString value = reason.isEmpty() ? name : reason;
  return _tr(lang, QStringLiteral("当前模型还不能使用：") + value, QStringLiteral("Provider is not ready: ") + value);
}

QList<ProviderMenuEntry> provider_menu_entries(const ordered_json& settings, const QString& lang) {
  QList<ProviderMenuEntry> out;
  const QString active = text_of(settings, "active_provider");
  const QString chosen = text_of(settings, "openrouter_model");
  const ordered_json* models = json_member(settings, "openrouter_models");
  if (models && models->is_array()) {
    for (const ordered_json& m : *models) {
      const QString id = _str(&m);
      // Both conditions are needed: openrouter_model keeps its value while a custom provider is
      // active, and its entry must not be checked then.
      out.append({.text = QStringLiteral("OpenRouter · ") + id,
                  .checked = active == QStringLiteral("openrouter") && id == chosen,
                  .provider = QStringLiteral("openrouter"),
                  .model = id});
    }
  }
  const ordered_json* customs = json_member(settings, "custom_providers");
  if (customs && customs->is_array()) {
    const QString custom = _tr(lang, QStringLiteral("自定义"), QStringLiteral("Custom"));
    for (const ordered_json& p : *customs) {
      const QString name = text_of(p, "name");
      if (name.isEmpty()) continue;
      const QString model = text_of(p, "model");
      QString text = custom + QStringLiteral(" · ") + name;
      if (!model.isEmpty()) text += QStringLiteral(" · ") + model;
      // The empty model tells apply_provider_choice that there is no OpenRouter model to store.
      out.append({.text = text, .checked = active == name, .provider = name, .model = QString()});
    }
  }
  return out;
}

void apply_provider_choice(ordered_json& settings, const ProviderMenuEntry& entry) {
  settings["active_provider"] = entry.provider.toStdString();
  // Choosing a custom provider leaves openrouter_model alone, so the earlier model is still there
  // when the user switches back.
  if (entry.provider == QStringLiteral("openrouter") && !entry.model.isEmpty()) {
    settings["openrouter_model"] = entry.model.toStdString();
  }
}

void remove_chat_session(ordered_json& sessions, const QString& id, const QString& lang, const QDateTime& now) {
  if (!sessions.is_array()) sessions = ordered_json::array();
  ordered_json kept = ordered_json::array();
  for (const ordered_json& s : sessions) {
    if (text_of(s, "id") != id) kept.push_back(s);
  }
  // The list is never left empty, so a caller can still open a session after deleting the last
  // one.
  if (kept.empty()) kept.push_back(new_chat_session(lang, now));
  // The whole array is replaced, so pointers obtained earlier from find_chat_session must not be
  // used after this.
  sessions = std::move(kept);
}

QString chat_session_id(const ordered_json& sessions, qsizetype index) {
  // The sign is checked before the cast, because a negative index would turn into a huge unsigned
  // number.
  if (!sessions.is_array() || index < 0 || std::size_t(index) >= sessions.size()) return {};
  return text_of(sessions[std::size_t(index)], "id");
}

// The pointer refers into `sessions` and is valid only while that array is neither changed nor
// destroyed. With duplicate ids the first session is returned.
const ordered_json* find_chat_session(const ordered_json& sessions, const QString& id) {
  if (!sessions.is_array()) return nullptr;
  for (const ordered_json& s : sessions) {
    if (text_of(s, "id") == id) return &s;
  }
  return nullptr;
}

}  // namespace varnok
