#pragma once
// The assistant's settings and chat history: the `ai_chat` object of "dashboard.json", its
// defaults, the repair every reader applies, the stored form with protected API keys, and the
// rules of the session list.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/json_file.h"

namespace varnok {

inline constexpr const char* DEFAULT_OPENROUTER_MODEL = "kwaipilot/kat-coder-pro-v2";
inline constexpr int MAX_CHAT_SESSIONS = 24;
inline constexpr int CHAT_TITLE_LENGTH = 28;  // code points

// The two model ids the settings page always offers.
const QStringList& OPENROUTER_MODEL_OPTIONS();

// A fresh settings object with every default.
ordered_json _default_settings();

// The saved OpenRouter model ids: unique, non-blank, the current model first when it was
// missing, never empty.
ordered_json _normalize_openrouter_models(const ordered_json& stored, const QString& current_model);

// The session records of any stored value (ids filled in, titles defaulted, messages cleaned).
ordered_json _normalize_chat_sessions(const ordered_json& stored);
// The same, taking the stored value over (no copy of messages that need no repair); with
// `messages_were_normal`, whether every message list was kept as it was.
ordered_json _normalize_chat_sessions(ordered_json&& stored, bool* messages_were_normal = nullptr);

// _normalize_chat_sessions(wanted), taking over from `stored` (a list this made before, given up
// to it) each session's messages as far as they are already there, so a save copies only what
// changed. `stored_is_normal`: `stored` came out of the repair (else what is taken over is checked).
ordered_json sync_chat_sessions(ordered_json&& stored, const ordered_json& wanted, bool stored_is_normal);

// A repaired settings object with plain API keys; any value is accepted. Never fails.
ordered_json _normalize_settings(const ordered_json& stored);
// The same, taking the stored value over; `messages_were_normal` as _normalize_chat_sessions.
ordered_json _normalize_settings(ordered_json&& stored, bool* messages_were_normal = nullptr);

// The object as it is written: every non-empty API key only as Base64 of its protected bytes
// (a key that cannot be protected is left out). The argument is unchanged.
ordered_json _ai_chat_storage_form(const ordered_json& settings);

// True when every non-empty API key of the repaired `settings` has its protected field in
// `storage_form` (made from them by _ai_chat_storage_form): nothing was left out.
bool every_api_key_sealed(const ordered_json& settings, const ordered_json& storage_form);

// For an `ai_chat` object read from the file that still holds an API key in clear: its stored
// form with every key sealed. Nothing when no plain key is there, or when a key cannot be sealed
// (the file keeps it rather than lose it).
std::optional<ordered_json> sealed_stored_form(const ordered_json& stored);

// What the settings dialog's Save stores: the provider fields of the page's `edited` object and
// the sessions as they are stored now, so chats saved while the dialog was open survive.
ordered_json merge_settings_for_save(const ordered_json& edited, const ordered_json& stored_now);

// --- Chat sessions ------------------------------------------------------------------------------

// Local time as "%Y-%m-%d %H:%M:%S".
QString chat_session_stamp(const QDateTime& now);

// The first 28 code points of the first non-blank user message, else "New Chat" in `lang`.
QString chat_session_title(const ordered_json& messages, const QString& lang);

// A new empty session: random id, "New Chat" in `lang`, stamped `now`.
ordered_json new_chat_session(const QString& lang, const QDateTime& now);

// Saves the open conversation into session `session_id` (added when missing), stamps and titles
// it, sorts the sessions newest first (stable), keeps the first 24 and makes it the current one.
void store_open_session(ordered_json& settings, const QString& session_id, const ordered_json& messages,
                        const QString& lang, const QDateTime& now);

// When the popup opens: an empty list gets one new session, and a current id that names no
// session becomes the first session's id. Returns the current session id.
QString ensure_open_session(ordered_json& settings, const QString& lang, const QDateTime& now);

}  // namespace varnok
