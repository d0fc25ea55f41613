/*
 * Repairs, seals and edits the assistant's settings object, which keeps provider records, API keys
 * and chat sessions in one JSON value. Stored data enters through _normalize_settings, which
 * builds a new object with plain keys, and leaves through _ai_chat_storage_form, which copies that
 * object and swaps plain keys for protected ones. every_api_key_sealed compares the two, so a key
 * that failed to seal shows up before the result is used. The session functions edit the list in
 * place and depend on time stamps that sort correctly as text. Overloads that take an rvalue move
 * message lists out of their argument.
 */
#include "assistant/dashboard_ai_settings.h"

#include <QStringDecoder>
#include <QUuid>
#include <algorithm>
#include <iterator>
#include <unordered_map>

#include "assistant/ai_tools.h"
#include "assistant/dashboard_ai_text.h"
#include "core/text_util.h"
#include "platform/data_protection.h"

namespace varnok {

namespace {

// toStdString gives UTF-8, the encoding the JSON library expects in its strings.
std::string s(const QString& q) { return q.toStdString(); }

// The trimmed text of a member that is a JSON text; empty otherwise.
QString text_only(const ordered_json& obj, const char* key) {
  // A number, boolean or null counts as absent here and is not converted to text, so a wrongly
  // typed member falls back like a missing one.
  const ordered_json* v = json_member(obj, key);
  if (v == nullptr || !v->is_string()) return QString();
  return py_strip(QString::fromStdString(v->get<std::string>()));
}

QString new_uuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(); }

QString new_chat_title(const QString& lang) {
  return _tr(lang, QStringLiteral("新聊天"), QStringLiteral("New Chat"));
}

// The protected form first; the plain field when it is missing or cannot be restored.
QString read_api_key(const ordered_json& obj, const char* plain_key, const char* protected_key) {
  const QString blob = text_only(obj, protected_key);
  if (!blob.isEmpty()) {
    // Strict decoding matters: by default Qt skips characters outside the Base64 alphabet and
    // would hand altered bytes to unprotect.
    const auto decoded =
        QByteArray::fromBase64Encoding(blob.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (decoded) {
      if (const auto plain = data_protection::unprotect(*decoded)) {
        QStringDecoder utf8(QStringDecoder::Utf8);
        // decode returns a lazy object, and converting it to QString is what runs the decoder.
        // With `auto` here, hasError below would be asked before anything was decoded.
        const QString text = utf8.decode(*plain);
        if (!utf8.hasError()) {
          const QString key = py_strip(text);
          if (!key.isEmpty()) return key;
        }
      }
    }
  }
  // Reached when the protected field is absent, is not Base64, cannot be unprotected, is not UTF-8
  // or is blank. Each failure falls through the nested conditions to this one fallback.
  return text_only(obj, plain_key);
}

// Writes the key of `obj[plain_key]` only in protected form, right after the plain field.
void protect_api_key(ordered_json& obj, const char* plain_key, const char* protected_key) {
  // The key is sealed before the object is rebuilt. When protect fails, `stored` stays empty and
  // the plain field is still blanked, so the caller has to check every_api_key_sealed to learn of
  // it.
  const QString key = _str(json_member(obj, plain_key));
  std::optional<std::string> stored;
  if (!key.isEmpty()) {
    if (const auto blob = data_protection::protect(key.toUtf8())) stored = blob->toBase64().toStdString();
  }
  ordered_json out = ordered_json::object();
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    // An older protected value is dropped, not copied. Otherwise a key the user has cleared would
    // come back at the next read, because read_api_key prefers the protected field.
    if (it.key() == protected_key) continue;
    if (it.key() == plain_key) {
      out[plain_key] = "";
      if (stored) out[protected_key] = *stored;
      continue;
    }
    out[it.key()] = it.value();
  }
  // `obj` had no plain field, so the loop never reached the branch that writes the pair; it goes
  // at the end instead.
  if (!json_member(obj, plain_key)) {
    out[plain_key] = "";
    if (stored) out[protected_key] = *stored;
  }
  obj = std::move(out);
}

// A message list that the repair below would give back unchanged: every message a {role, content}
// mapping, in that order, of "user" or "assistant" and a trimmed non-blank text.
bool messages_are_normal(const ordered_json& stored) {
  if (!stored.is_array()) return false;
  for (const auto& m : stored) {
    // The size check comes first, so the two iterator steps below stay inside the object. A
    // message with a third member is not normal, since the repair would drop that member.
    if (!m.is_object() || m.size() != 2) return false;
    auto it = m.begin();
    if (it.key() != "role" || !it->is_string()) return false;
    const std::string& role = it->get_ref<const std::string&>();
    if (role != "user" && role != "assistant") return false;
    ++it;
    if (it.key() != "content" || !it->is_string()) return false;
    const std::string& content = it->get_ref<const std::string&>();
    if (content.empty() || !is_stripped_utf8(content)) return false;
  }
  return true;
}

// Conversations run to thousands of messages: a list that is already clean is taken as it is.
ordered_json normalize_messages(ordered_json* stored, bool* was_normal = nullptr) {
  // `was_normal` is only ever cleared here, never set to true. The caller sets it once and can
  // then pass it through many lists, and one repaired list is enough to leave it false.
  ordered_json out = ordered_json::array();
  if (stored == nullptr || !stored->is_array()) return out;
  // The list is moved out, so `*stored` must not be read again after this call.
  if (messages_are_normal(*stored)) return std::move(*stored);
  if (was_normal != nullptr) *was_normal = false;
  for (const auto& m : *stored) {
    if (!m.is_object()) continue;
    const QString role = _str(json_member(m, "role"));
    const QString content = _str(json_member(m, "content"));
    // Messages with another role or no text are left out, and the order of the rest is unchanged.
    if ((role != QLatin1String("user") && role != QLatin1String("assistant")) || content.isEmpty()) continue;
    ordered_json msg = ordered_json::object();
    msg["role"] = s(role);
    msg["content"] = s(content);
    out.push_back(std::move(msg));
  }
  return out;
}

// `target` becomes a copy of `source`; when it already holds the beginning of it (a conversation
// only grows), just the rest is copied.
void assign_messages(ordered_json& target, const ordered_json& source) {
  if (!source.is_array()) {
    target = ordered_json::array();
    return;
  }
  // The size test must come before std::equal, which reads as many elements from `source` as
  // `target` has. With 3 messages held and 5 in `source`, the first 3 are compared and only
  // indexes 3 and 4 are copied.
  if (target.is_array() && target.size() <= source.size() && std::equal(target.begin(), target.end(), source.begin())) {
    for (std::size_t i = target.size(); i < source.size(); ++i) target.push_back(source[i]);
    return;
  }
  target = source;
}

// The member `key` of an object, for taking it over; null when absent.
ordered_json* member_to_take(ordered_json& obj, const char* key) {
  // The pointer refers into `obj` and is good only until members are added to or removed from it.
  if (!obj.is_object()) return nullptr;
  const auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

}  // namespace

const QStringList& OPENROUTER_MODEL_OPTIONS() {
  static const QStringList options = {QStringLiteral("kwaipilot/kat-coder-pro-v2"),
                                      QStringLiteral("stepfun/step-3.5-flash:free")};
  return options;
}

ordered_json _default_settings() {
  // ordered_json keeps insertion order, so the order of these assignments is also the order in
  // which the members are written out.
  ordered_json o = ordered_json::object();
  o["active_provider"] = "openrouter";
  o["openrouter_model"] = DEFAULT_OPENROUTER_MODEL;
  o["openrouter_models"] = ordered_json::array({DEFAULT_OPENROUTER_MODEL});
  o["openrouter_api_key"] = "";
  o["custom_providers"] = ordered_json::array();
  o["sessions"] = ordered_json::array();
  o["current_session_id"] = "";
  return o;
}

// Stored ids keep their order and the first of any duplicates wins. For example, ["a", "b", "a"]
// with current model "c" gives ["c", "a", "b"], while current model "b" gives ["a", "b"], because
// an id already in the list is not moved to the front.
ordered_json _normalize_openrouter_models(const ordered_json& stored, const QString& current_model) {
  QStringList models;
  if (stored.is_array()) {
    for (const auto& e : stored) {
      const QString m = _str(&e);
      if (!m.isEmpty() && !models.contains(m)) models.append(m);
    }
  }
  const QString current = py_strip(current_model);
  if (!current.isEmpty() && !models.contains(current)) models.prepend(current);
  // With nothing usable stored and no current model, the default goes in. _normalize_settings
  // relies on this when it takes element 0.
  if (models.isEmpty()) models.append(current.isEmpty() ? QString::fromUtf8(DEFAULT_OPENROUTER_MODEL) : current);
  ordered_json out = ordered_json::array();
  for (const QString& m : models) out.push_back(s(m));
  return out;
}

namespace {

// A stored stamp in the fixed form, or empty: text order must be time order, so a stamp that is
// no valid local time ("x", "2026-13-01 …", another layout) would sort wrongly for good.
QString repaired_stamp(const QString& stamp) {
  // 10 characters of date, a space and 8 of time make 19. The length is tested first, so that
  // index 10 exists.
  if (stamp.size() != 19 || stamp[10] != QLatin1Char(' ')) return QString();
  const QDate date = QDate::fromString(stamp.left(10), QStringLiteral("yyyy-MM-dd"));
  const QTime time = QTime::fromString(stamp.mid(11), QStringLiteral("HH:mm:ss"));
  if (!date.isValid() || !time.isValid()) return QString();
  // Formatting the parsed values again and comparing them lets through only text that is already
  // in the exact form written by chat_session_stamp.
  const QString again =
      date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') + time.toString(QStringLiteral("HH:mm:ss"));
  return again == stamp ? stamp : QString();
}

// A session as it is kept, without its messages: an id (a new one when missing), a title
// ("New Chat" when empty) and a repaired time stamp.
ordered_json session_head(const ordered_json& e) {
  QString id = _str(json_member(e, "id"));
  // A missing id gets a new random one at each call, so the result has to be stored for the
  // session to keep its identity.
  if (id.isEmpty()) id = new_uuid();
  QString title = _str(json_member(e, "title"));
  if (title.isEmpty()) title = QStringLiteral("New Chat");
  ordered_json session = ordered_json::object();
  session["id"] = s(id);
  session["title"] = s(title);
  // A stamp that cannot be repaired becomes empty, which is less than any real stamp, so
  // store_open_session sorts that session last.
  session["updated_at"] = s(repaired_stamp(_str(json_member(e, "updated_at"))));
  return session;
}

}  // namespace

ordered_json _normalize_chat_sessions(const ordered_json& stored) {
  // The explicit copy selects the rvalue overload; passing `stored` itself would call this
  // function again without end. Keep the parentheses, since braces can make the JSON library wrap
  // the value in a one-element array.
  return _normalize_chat_sessions(ordered_json(stored));
}

ordered_json _normalize_chat_sessions(ordered_json&& stored, bool* messages_were_normal) {
  // Set before the early return and the loop, because normalize_messages can only turn it to
  // false.
  if (messages_were_normal != nullptr) *messages_were_normal = true;
  ordered_json out = ordered_json::array();
  if (!stored.is_array()) return out;
  for (auto& e : stored) {
    if (!e.is_object()) continue;
    ordered_json session = session_head(e);
    // The messages are moved out of `e`, while the head was built from copies. Other members of
    // the stored session are not carried over.
    session["messages"] = normalize_messages(member_to_take(e, "messages"), messages_were_normal);
    out.push_back(std::move(session));
  }
  return out;
}

// Pairs sessions by id and reuses the message list already held in `stored` when it is a prefix of
// the wanted one. Order, titles and stamps come from `wanted`, and sessions found only in `stored`
// disappear.
ordered_json sync_chat_sessions(ordered_json&& stored, const ordered_json& wanted, bool stored_is_normal) {
  ordered_json out = ordered_json::array();
  if (!wanted.is_array()) return out;
  std::unordered_map<std::string, ordered_json*> earlier;
  if (stored.is_array()) {
    for (auto& e : stored) {
      const ordered_json* id = e.is_object() ? json_member(e, "id") : nullptr;
      // The map holds pointers into `stored`, so that array must not grow or shrink while they are
      // in use. With duplicate ids emplace keeps the first.
      if (id != nullptr && id->is_string()) earlier.emplace(id->get<std::string>(), &e);
    }
  }
  for (const auto& e : wanted) {
    if (!e.is_object()) continue;
    ordered_json session = session_head(e);
    const std::string id = session["id"].get<std::string>();
    const ordered_json* messages = json_member(e, "messages");
    ordered_json* kept = nullptr;
    if (const auto found = earlier.find(id); found != earlier.end()) {
      kept = member_to_take(*found->second, "messages");
      // Erased because its messages may be moved away below. A second wanted session with the same
      // id then finds nothing and takes the copying path.
      earlier.erase(found);
    }
    // The repair keeps or drops each message on its own, so repaired messages that the wanted
    // list begins with stay, and only the rest is repaired.
    if (kept != nullptr && kept->is_array() && messages != nullptr && messages->is_array() &&
        kept->size() <= messages->size() && std::equal(kept->begin(), kept->end(), messages->begin()) &&
        (stored_is_normal || messages_are_normal(*kept))) {
      ordered_json taken = std::move(*kept);
      if (taken.size() < messages->size()) {
        ordered_json rest = ordered_json::array();
        // With 100 messages taken over and 102 wanted, only indexes 100 and 101 are copied and
        // repaired.
        for (std::size_t i = taken.size(); i < messages->size(); ++i) rest.push_back((*messages)[i]);
        for (auto& m : normalize_messages(&rest)) taken.push_back(std::move(m));
      }
      session["messages"] = std::move(taken);
    } else {
      // `wanted` is const and normalize_messages may move its input away, so it gets a copy.
      // Absent messages become a null value, which yields an empty list.
      ordered_json copy = messages != nullptr ? *messages : ordered_json();
      session["messages"] = normalize_messages(&copy);
    }
    out.push_back(std::move(session));
  }
  return out;
}

ordered_json _normalize_settings(const ordered_json& stored) { return _normalize_settings(ordered_json(stored)); }

ordered_json _normalize_settings(ordered_json&& stored, bool* messages_were_normal) {
  if (messages_were_normal != nullptr) *messages_were_normal = true;
  // Starting from the defaults means that each member exists in the result and that stored members
  // not handled below are dropped, the protected key fields among them.
  ordered_json out = _default_settings();
  if (!stored.is_object()) return out;

  const QString current = text_only(stored, "openrouter_model");
  const ordered_json* models = json_member(stored, "openrouter_models");
  out["openrouter_models"] = _normalize_openrouter_models(models ? *models : ordered_json(), current);
  // The model list has to be filled in before this line. Without a stored current model its first
  // entry is chosen, so ["m1", "m2"] selects "m1".
  out["openrouter_model"] = current.isEmpty() ? out["openrouter_models"][0] : ordered_json(s(current));
  out["openrouter_api_key"] = s(read_api_key(stored, "openrouter_api_key", "openrouter_api_key_protected"));

  const QString active = text_only(stored, "active_provider");
  out["active_provider"] = active.isEmpty() ? std::string("openrouter") : s(active);

  ordered_json providers = ordered_json::array();
  const ordered_json* stored_providers = json_member(stored, "custom_providers");
  if (stored_providers != nullptr && stored_providers->is_array()) {
    for (const auto& p : *stored_providers) {
      if (!p.is_object()) continue;
      const QString name = _str(json_member(p, "name"));
      // A record without a name is dropped; the other fields may be empty, and an empty protocol
      // becomes "openai".
      if (name.isEmpty()) continue;
      QString protocol = _str(json_member(p, "protocol"));
      if (protocol.isEmpty()) protocol = QStringLiteral("openai");
      ordered_json rec = ordered_json::object();
      rec["name"] = s(name);
      rec["base_url"] = s(_str(json_member(p, "base_url")));
      rec["api_key"] = s(read_api_key(p, "api_key", "api_key_protected"));
      rec["model"] = s(_str(json_member(p, "model")));
      rec["protocol"] = s(protocol);
      rec["action"] = s(_str(json_member(p, "action")));
      providers.push_back(std::move(rec));
    }
  }
  out["custom_providers"] = std::move(providers);

  ordered_json* sessions = member_to_take(stored, "sessions");
  // Moves the session list out of `stored`, so nothing after this may read it from there. Other
  // members, such as the current session id below, are unaffected.
  out["sessions"] = _normalize_chat_sessions(sessions ? std::move(*sessions) : ordered_json(), messages_were_normal);
  out["current_session_id"] = s(text_only(stored, "current_session_id"));
  return out;
}

// An object is copied as it stands, not repaired. It must already hold its keys in plain form, as
// _normalize_settings returns them, because protect_api_key discards an existing protected field
// and seals only the plain one.
ordered_json _ai_chat_storage_form(const ordered_json& settings) {
  ordered_json out = settings.is_object() ? settings : _normalize_settings(settings);
  protect_api_key(out, "openrouter_api_key", "openrouter_api_key_protected");
  ordered_json* providers = nullptr;
  if (auto it = out.find("custom_providers"); it != out.end()) providers = &*it;
  if (providers != nullptr && providers->is_array()) {
    for (auto& p : *providers) {
      if (p.is_object()) protect_api_key(p, "api_key", "api_key_protected");
    }
  }
  return out;
}

namespace {

// The API key holders of a settings object: the object itself, then each provider record.
template <typename Visit>
void for_each_key_holder(const ordered_json& settings, Visit&& visit) {
  // The fixed visiting order, the object first and then the providers in list order, lets
  // every_api_key_sealed match two separate walks by position.
  visit(settings, "openrouter_api_key", "openrouter_api_key_protected");
  const ordered_json* providers = json_member(settings, "custom_providers");
  if (providers == nullptr || !providers->is_array()) return;
  for (const auto& p : *providers) {
    if (p.is_object()) visit(p, "api_key", "api_key_protected");
  }
}

}  // namespace

bool every_api_key_sealed(const ordered_json& settings, const ordered_json& storage_form) {
  QList<bool> wanted;
  for_each_key_holder(settings, [&](const ordered_json& holder, const char* plain, const char*) {
    wanted.append(!py_strip(_str(json_member(holder, plain))).isEmpty());
  });
  QList<bool> sealed;
  for_each_key_holder(storage_form, [&](const ordered_json& holder, const char*, const char* protected_key) {
    sealed.append(!text_only(holder, protected_key).isEmpty());
  });
  // Different counts mean the two objects do not have the same providers, so the positions cannot
  // be compared. With an empty main key and one provider that has a key, `wanted` is [false, true]
  // and `sealed` must be true at index 1.
  if (wanted.size() != sealed.size()) return false;
  for (qsizetype i = 0; i < wanted.size(); ++i) {
    if (wanted[i] && !sealed[i]) return false;
  }
  return true;
}

std::optional<ordered_json> sealed_stored_form(const ordered_json& stored) {
  bool plain_found = false;
  for_each_key_holder(stored, [&](const ordered_json& holder, const char* plain, const char*) {
    plain_found = plain_found || !py_strip(text_only(holder, plain)).isEmpty();
  });
  // Leaves before the costly part: without a plain key there is no need to copy and repair the
  // whole history.
  if (!plain_found) return std::nullopt;
  // The repair settles which key counts when a holder has both forms: the protected one if it can
  // be restored, else the plain one.
  const ordered_json settings = _normalize_settings(stored);
  ordered_json storage = _ai_chat_storage_form(settings);
  if (!every_api_key_sealed(settings, storage)) return std::nullopt;
  return storage;
}

ordered_json merge_settings_for_save(const ordered_json& edited, const ordered_json& stored_now) {
  ordered_json merged = _normalize_settings(edited);
  const ordered_json current = _normalize_settings(stored_now);
  // `current` is const, where operator[] on a missing key is undefined behaviour. Both members are
  // certain to exist because _normalize_settings sets them.
  merged["sessions"] = current["sessions"];
  merged["current_session_id"] = current["current_session_id"];
  return merged;
}

QString chat_session_stamp(const QDateTime& now) {
  // Zero-padded fields from year down to second make text order equal time order. repaired_stamp
  // accepts exactly this layout, so the two must change together.
  return now.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString chat_session_title(const ordered_json& messages, const QString& lang) {
  if (messages.is_array()) {
    for (const auto& m : messages) {
      if (_str(json_member(m, "role")) != QLatin1String("user")) continue;
      const QString content = _str(json_member(m, "content"));
      // Blank user messages are passed over. Counting code points, not UTF-16 units, avoids
      // cutting a surrogate pair in half.
      if (!content.isEmpty()) return code_point_left(content, CHAT_TITLE_LENGTH);
    }
  }
  return new_chat_title(lang);
}

ordered_json new_chat_session(const QString& lang, const QDateTime& now) {
  ordered_json session = ordered_json::object();
  session["id"] = s(new_uuid());
  session["title"] = s(new_chat_title(lang));
  session["updated_at"] = s(chat_session_stamp(now));
  session["messages"] = ordered_json::array();
  return session;
}

void store_open_session(ordered_json& settings, const QString& session_id, const ordered_json& messages,
                        const QString& lang, const QDateTime& now) {
  if (!settings.is_object()) settings = _normalize_settings(settings);
  ordered_json& sessions = settings["sessions"];
  // operator[] above creates a null member when "sessions" is missing, and this turns it into a
  // list.
  if (!sessions.is_array()) sessions = ordered_json::array();
  const std::string id = s(session_id);
  auto it = std::find_if(sessions.begin(), sessions.end(),
                         [&](const ordered_json& e) { return _str(json_member(e, "id")) == session_id; });
  if (it == sessions.end()) {
    ordered_json fresh = new_chat_session(lang, now);
    fresh["id"] = id;
    sessions.push_back(std::move(fresh));
    // push_back may reallocate the array, so the iterator is fetched again.
    it = sessions.end() - 1;
  }
  assign_messages((*it)["messages"], messages);
  (*it)["updated_at"] = s(chat_session_stamp(now));
  (*it)["title"] = s(chat_session_title(messages, lang));

  // The elements are moved out, which leaves hollow values in `sessions` until it is rebuilt
  // below; `it` must not be used from here on.
  std::vector<ordered_json> list(std::make_move_iterator(sessions.begin()), std::make_move_iterator(sessions.end()));
  // The strict ">" sorts newest first and leaves sessions with equal stamps in their earlier
  // order.
  std::stable_sort(list.begin(), list.end(), [](const ordered_json& a, const ordered_json& b) {
    return _str(json_member(a, "updated_at")) > _str(json_member(b, "updated_at"));
  });
  // The open session always stays: the others fill the places left, newest first. Sessions with
  // later stamps (a clock stepped back) must not push it out while it is still the current one.
  std::vector<ordered_json> kept;
  std::size_t others = 0;
  bool open_kept = false;
  for (ordered_json& e : list) {
    const bool open = !open_kept && _str(json_member(e, "id")) == session_id;
    if (open) {
      // One place is reserved for the open session. With a limit of 24, a session is still
      // accepted when `others` is 22, making 23, and refused after that, so 23 others and the open
      // one remain.
      open_kept = true;
    } else if (others + 1 >= std::size_t(MAX_CHAT_SESSIONS)) {
      // The loop goes on after the limit is reached, because the open session may still come later
      // in the list.
      continue;
    } else {
      ++others;
    }
    kept.push_back(std::move(e));
  }
  sessions = ordered_json::array();
  for (ordered_json& e : kept) sessions.push_back(std::move(e));
  // Done last on purpose of order: ordered_json keeps members in a vector, so adding this one can
  // invalidate the reference `sessions`.
  settings["current_session_id"] = id;
}

QString ensure_open_session(ordered_json& settings, const QString& lang, const QDateTime& now) {
  if (!settings.is_object()) settings = _normalize_settings(settings);
  ordered_json& sessions = settings["sessions"];
  if (!sessions.is_array()) sessions = ordered_json::array();
  // Guarantees that sessions[0] exists when it is used as the fallback below.
  if (sessions.empty()) sessions.push_back(new_chat_session(lang, now));
  const QString current = _str(json_member(settings, "current_session_id"));
  const bool known = std::any_of(sessions.begin(), sessions.end(),
                                 [&](const ordered_json& e) { return _str(json_member(e, "id")) == current; });
  // An empty current id is never accepted, even if a session with an empty id matches it.
  const QString id = known && !current.isEmpty() ? current : _str(json_member(sessions[0], "id"));
  settings["current_session_id"] = s(id);
  return id;
}

}  // namespace varnok
