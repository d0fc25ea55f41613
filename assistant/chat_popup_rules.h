#pragma once
// The chat popup's rules that need no window: where it and its sessions list go on screen, how
// tall the composer is, the applied-notes report, the provider menu and deleting a session.
#include <QDateTime>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/json_file.h"

namespace varnok {

inline constexpr int kChatPopupWidth = 640;        // WIDTH
inline constexpr int kChatPopupEmptyHeight = 220;  // EMPTY_H
inline constexpr int kChatPopupFullHeight = 680;   // FULL_H
inline constexpr int kComposerMinHeight = 88;
inline constexpr int kComposerMaxHeight = 144;
inline constexpr int kMaxReportedNotes = 8;

// Top-left corner of the chat popup: near the main window's bottom-right corner (`anchor` is its
// frame rectangle), 12 px inside `screen_area` (the anchor's rectangle when it is on no screen).
QPoint chat_popup_target(const QRect& anchor, const std::optional<QRect>& screen_area, QSize popup);

// The popup's width over a window `anchor_width` wide: kChatPopupWidth, narrower over a narrow
// window so that it stays over the window with 24 px to spare on each side (never below 320).
int chat_popup_width(int anchor_width);

// Top-left corner of the sessions list: above the anchor button, its left edges aligned, 12 px
// inside `area`; below the button when there is no room above.
QPoint sessions_popup_position(QPoint anchor_top_left, int anchor_height, const QRect& area, QSize popup);

// The composer's fixed height for a laid-out text `text_height` pixels tall.
int composer_height(double text_height);

// The stored report of what a verified turn applied: a heading and the first 8 non-blank notes;
// empty when no note is left.
QString applied_notes_report(const QStringList& notes, const QString& lang);

// "Provider is not ready: " and the reason, or the provider's name when there is none.
QString provider_not_ready_text(const QString& reason, const QString& name, const QString& lang);

struct ProviderMenuEntry {
  QString text;
  bool checked = false;
  QString provider;  // "openrouter" or a custom provider's name
  QString model;     // the OpenRouter model id; empty for a custom provider
};

// The provider menu of a repaired settings object: the OpenRouter models, then each named
// custom provider.
QList<ProviderMenuEntry> provider_menu_entries(const ordered_json& settings, const QString& lang);

// Makes the entry's provider the active one (and its OpenRouter model the chosen one).
void apply_provider_choice(ordered_json& settings, const ProviderMenuEntry& entry);

// Removes every session with `id`; an emptied list gets one new session.
void remove_chat_session(ordered_json& sessions, const QString& id, const QString& lang, const QDateTime& now);

// Id of session `index` (trimmed), or empty.
QString chat_session_id(const ordered_json& sessions, qsizetype index);

// The session with `id`, or null.
const ordered_json* find_chat_session(const ordered_json& sessions, const QString& id);

}  // namespace varnok
