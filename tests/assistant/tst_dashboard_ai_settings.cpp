/*
 * Checks how the assistant's settings are repaired, stored and read back. JSON of whatever shape
 * goes through _normalize_settings, which must give an object with a fixed set of keys; the
 * storage form then swaps plain API keys for protected ones, and normalizing that form brings the
 * keys back. Other cases cover the chat sessions: their repair, the merge with what was stored
 * earlier, the cap of 24 and the choice of the open one. Many cases compare compact dumps, so key
 * order counts as well as values.
 */
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include "assistant/dashboard_ai_provider.h"
#include "assistant/dashboard_ai_settings.h"
#include "core/clock.h"
#include "core/lenient_json.h"
#include "platform/data_protection.h"

using namespace varnok;

namespace {
// "Now" for the tests whose results depend on the time.
const QDateTime kFixedNow(QDate(2026, 3, 10), QTime(12, 0));

// The parse result is dereferenced unchecked, so the text must parse. The bytes sit in a named
// variable because the string_view does not own them and they must last through the parse.
ordered_json J(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return *parse_json_lenient(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

// dump() without arguments writes one line with no spaces, and ordered_json keeps insertion order,
// so comparing two dumps also compares the order of their keys.
QString D(const ordered_json& v) { return QString::fromStdString(v.dump()); }

// Builds what a stored protected field holds: the protected bytes of the key as Base64. It
// dereferences the result, so protection must work in the environment the tests run in.
QString protected_b64(const QString& key) {
  return QString::fromLatin1(data_protection::protect(key.toUtf8())->toBase64());
}

// Reverses protected_b64. A failure gives a marker text instead of an empty string, so that it
// cannot pass for a blank key.
QString unprotect_b64(const ordered_json& v) {
  const auto plain = data_protection::unprotect(QByteArray::fromBase64(QByteArray::fromStdString(v.get<std::string>())));
  return plain ? QString::fromUtf8(*plain) : QString("<fail>");
}

// The two-argument arg() fills both places in one pass, so a percent sign in the id is not
// replaced again. The values go in unescaped and must hold no quotes or backslashes.
ordered_json session(const QString& id, const QString& stamp) {
  return J(QString(R"({"id": "%1", "title": "t", "updated_at": "%2", "messages": []})").arg(id, stamp));
}

// A random JSON value whose object keys come from the settings' own vocabulary.
ordered_json random_value(QRandomGenerator& rng, int depth) {
  // The table has 21 entries and the object case below draws with bounded(21); the two numbers
  // must change together, or the draw misses keys or runs past the end.
  static const char* keys[] = {"active_provider", "openrouter_model", "openrouter_models", "openrouter_api_key",
                               "openrouter_api_key_protected", "custom_providers", "sessions", "current_session_id",
                               "name", "base_url", "api_key", "api_key_protected", "model", "protocol", "action",
                               "id", "title", "updated_at", "messages", "role", "content"};
  // Beyond depth 3 the draw is limited to cases 0 to 4, which are plain values, so the recursion
  // ends: lists and objects can occur at depths 0 to 3, and depth 4 holds leaves.
  switch (depth > 3 ? rng.bounded(5) : rng.bounded(7)) {
    case 0: return nullptr;
    case 1: return rng.bounded(2) == 1;
    case 2: return qint64(rng.bounded(100)) - 50;
    // One in three of these numbers is NaN, which JSON text cannot express. The rest range up to
    // 1e300, far beyond what an integer type can hold.
    case 3: return rng.bounded(3) == 0 ? std::numeric_limits<double>::quiet_NaN() : rng.generateDouble() * 1e300;
    case 4: {
      // Nine texts, matching bounded(9) below.
      static const char* texts[] = {"", " ", "user", "assistant", "openrouter", "gateway_action", "%%", "QUFB", "x"};
      return texts[rng.bounded(9)];
    }
    case 5: {
      ordered_json a = ordered_json::array();
      for (int i = 0, n = int(rng.bounded(4)); i < n; ++i) a.push_back(random_value(rng, depth + 1));
      return a;
    }
    default: {
      ordered_json o = ordered_json::object();
      // Up to five draws, but a key drawn twice overwrites its earlier value, so the object can
      // end up with fewer entries than n.
      for (int i = 0, n = int(rng.bounded(6)); i < n; ++i) o[keys[rng.bounded(21)]] = random_value(rng, depth + 1);
      return o;
    }
  }
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// one without the suffix. The class has no fields; each test builds its own settings, so none
// depends on the result of another.
class TestDashboardAiSettings : public QObject {
  Q_OBJECT
 private slots:
  void defaults_for_any_value_data() {
    QTest::addColumn<QString>("stored");
    QTest::newRow("list") << "[1, 2]";
    QTest::newRow("text") << R"("x")";
    QTest::newRow("null") << "null";
    QTest::newRow("empty object") << "{}";
    // Each value has the wrong type for its key and must fall back on its own. The number 5 does
    // not turn into the text "5"; it gives "openrouter".
    QTest::newRow("wrong types") << R"({"active_provider": 5, "openrouter_model": [], "openrouter_models": "m", "custom_providers": {}, "sessions": "s", "current_session_id": 3})";
  }
  void defaults_for_any_value() {
    QFETCH(QString, stored);
    const ordered_json n = _normalize_settings(J(stored));
    // The comparison with _default_settings alone would still pass if both functions changed
    // together. The literal after it pins the actual defaults, including the order of the keys.
    QCOMPARE(D(n), D(_default_settings()));
    QCOMPARE(D(n), QString(R"({"active_provider":"openrouter","openrouter_model":"kwaipilot/kat-coder-pro-v2","openrouter_models":["kwaipilot/kat-coder-pro-v2"],"openrouter_api_key":"","custom_providers":[],"sessions":[],"current_session_id":""})"));
  }

  void model_list_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("models");
    // " c/1 " is trimmed and, being absent from the list, goes in front. The blank and the null
    // are dropped, the second "a/1" is a repeat, and " b/1 " becomes one after trimming, which
    // leaves c/1, a/1, b/1.
    QTest::newRow("current first, repeats and blanks gone")
        << R"({"openrouter_model": " c/1 ", "openrouter_models": ["a/1", " ", "b/1", "a/1", null, " b/1 "]})"
        << "c/1" << R"(["c/1","a/1","b/1"])";
    QTest::newRow("current in list keeps its place")
        << R"({"openrouter_model": "b/1", "openrouter_models": ["a/1", "b/1"]})" << "b/1" << R"(["a/1","b/1"])";
    // With nothing usable in either field the default model fills both, so the list is not left
    // empty.
    QTest::newRow("empty list, blank model") << R"({"openrouter_model": "  ", "openrouter_models": []})"
                                             << "kwaipilot/kat-coder-pro-v2" << R"(["kwaipilot/kat-coder-pro-v2"])";
    // The model field is absent here. The first list entry is preferred to the built-in default.
    QTest::newRow("blank model takes first entry") << R"({"openrouter_models": ["z/9", "y/8"]})" << "z/9"
                                                   << R"(["z/9","y/8"])";
  }
  void model_list() {
    QFETCH(QString, stored);
    QFETCH(QString, model);
    QFETCH(QString, models);
    const ordered_json n = _normalize_settings(J(stored));
    QCOMPARE(QString::fromStdString(n["openrouter_model"].get<std::string>()), model);
    QCOMPARE(D(n["openrouter_models"]), models);
  }

  void providers() {
    // Entries without a usable name are dropped: the one with just a base_url, the one with a
    // blank name and the bare text. Unknown fields such as "extra" vanish. A blank protocol
    // becomes "openai", while "grpc" passes through unchanged. The second "A" stays, so names need
    // not be unique and code must not rely on that.
    const ordered_json n = _normalize_settings(J(R"({"active_provider": " Mine ", "custom_providers": [ {"base_url": "x"}, {"name": "  "}, "text", {"name": " A ", "base_url": " a.example ", "api_key": " k ", "model": " m ", "protocol": " ", "action": " x ", "extra": 1}, {"name": "B", "protocol": "grpc"}, {"name": "A"}]})"));
    QCOMPARE(n["active_provider"].get<std::string>(), std::string("Mine"));
    QCOMPARE(D(n["custom_providers"]),
             QString(R"([{"name":"A","base_url":"a.example","api_key":"k","model":"m","protocol":"openai","action":"x"},)"
                     R"({"name":"B","base_url":"","api_key":"","model":"","protocol":"grpc","action":""},)"
                     R"({"name":"A","base_url":"","api_key":"","model":"","protocol":"openai","action":""}])"));
  }

  void sessions_repaired() {
    // Of the three entries the number 7 is dropped. The first object has no id and gets a fresh
    // one; the second keeps its own, trimmed.
    const ordered_json n = _normalize_chat_sessions(J(R"([ {"title": " ", "updated_at": " 2026-01-01 10:00:00 ", "messages": [ {"role": "system", "content": "s"}, {"role": " user ", "content": "  hi  "}, {"role": "assistant", "content": "  "}, "text", {"role": "assistant", "content": "yo", "extra": true}]}, 7, {"id": " keep ", "title": " T ", "messages": {"a": 1}}])"));
    QCOMPARE(n.size(), std::size_t(2));
    const QString id = QString::fromStdString(n[0]["id"].get<std::string>());
    // 36 characters is a UUID without braces: 32 hex digits and 4 hyphens.
    QCOMPARE(id.size(), 36);
    QVERIFY(!QUuid::fromString(id).isNull());
    QCOMPARE(QUuid::fromString(id).version(), QUuid::Random);
    // section(',', 1) cuts off everything up to the first comma, which is the random id. This
    // needs "id" to be the first key. In the messages the system role, the blank text and the bare
    // string are gone, and two of five remain.
    QCOMPARE(D(n[0]).section(',', 1), QString(R"("title":"New Chat","updated_at":"2026-01-01 10:00:00","messages":[{"role":"user","content":"hi"},{"role":"assistant","content":"yo"}]})"));
    // A messages field that is not a list gives an empty list, and the session itself survives. A
    // missing stamp becomes an empty one.
    QCOMPARE(D(n[1]), QString(R"({"id":"keep","title":"T","updated_at":"","messages":[]})"));
    QVERIFY(_normalize_chat_sessions(J(R"({"a": 1})")).empty());
  }

  // A save that takes the earlier stored sessions over gives what the whole repair gives, and
  // keeps (does not copy) the messages that were there already.
  void session_sync_equals_repair_data() {
    // stored_is_normal is the caller's word that the stored sessions are already repaired. kept
    // says whether the first stored message is expected to be taken over in place.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("wanted");
    QTest::addColumn<bool>("stored_is_normal");
    QTest::addColumn<bool>("kept");
    // The first message is 24 bytes long, above the limit of 15 under which
    // session_sync_equals_repair skips the check for taken messages.
    const QString a =
        R"({"id": "a", "title": "A", "updated_at": "2026-01-01 10:00:00", "messages": [{"role": "user", "content": "hi, a long first message"}, {"role": "assistant", "content": "yo"}]})";
    const QString a_more =
        R"({"id": "a", "title": "A", "updated_at": "2026-01-02 10:00:00", "messages": [{"role": "user", "content": "hi, a long first message"}, {"role": "assistant", "content": "yo"}, {"role": "user", "content": " more "}, {"role": "user", "content": " "}]})";
    const QString b =
        R"({"id": "b", "title": " ", "updated_at": "x", "messages": [{"role": "user", "content": "b1"}]})";
    QTest::newRow("nothing stored") << "[]"
                                    << "[" + a_more + "," + b + "]" << true << false;
    QTest::newRow("messages added") << "[" + a + "]"
                                    << "[" + b + "," + a_more + "]" << true << true;
    QTest::newRow("unchanged") << "[" + a + "]"
                               << "[" + a + "]" << true << true;
    // Both sides have two messages, but the first text differs, so the stored ones must not be
    // reused even though the session id matches.
    QTest::newRow("a message changed")
        << "[" + a + "]"
        << R"([{"id": "a", "messages": [{"role": "user", "content": "other"}, {"role": "assistant", "content": "yo"}]}])"
        << true << false;
    // The wanted session has fewer messages than the stored one, so it is not simply the stored
    // list with more added.
    QTest::newRow("fewer messages") << "[" + a_more + "]"
                                    << "[" + a + "]" << true << false;
    // The stored text starts with a space and would need trimming. With the flag false this has to
    // be noticed, and the stored message is not taken over.
    QTest::newRow("stored not repaired, checked")
        << R"([{"id": "a", "messages": [{"role": "user", "content": " hi, a long first message"}]}])"
        << R"([{"id": "a", "messages": [{"role": "user", "content": " hi, a long first message"}, {"role": "user", "content": "x"}]}])"
        << false << false;
    // The flag is false, yet the stored messages turn out to be in order, so they are still taken
    // over. A false flag asks for a check; it does not rule out reuse.
    QTest::newRow("stored repaired, not checked") << "[" + a + "]"
                                                  << "[" + a_more + "]" << false << true;
    // The number 5 must stay last. It is dropped in the result, and an earlier place would shift
    // the indexes that session_sync_equals_repair uses to match wanted entries with synced ones.
    QTest::newRow("repeated and missing ids") << "[" + a + "]"
                                              << "[" + a + "," + a + R"(, {"messages": []}, 5])" << true << true;
  }
  void session_sync_equals_repair() {
    QFETCH(QString, stored);
    QFETCH(QString, wanted);
    QFETCH(bool, stored_is_normal);
    QFETCH(bool, kept);
    ordered_json earlier = J(stored);
    // The first row stores nothing, so there is no first message; the text then stays empty and
    // the check for taken messages is skipped.
    const ordered_json* first = earlier.empty() ? nullptr : &earlier[0]["messages"][0];
    // Copied out before the move below, because the stored tree is given away there and first must
    // not be followed afterwards.
    const std::string first_content = first ? (*first)["content"].get<std::string>() : std::string();
    // get_ref gives the stored string itself, not a copy, so this is the address of its
    // characters. It is compared later and not read through.
    const char* const first_text = first ? (*first)["content"].get_ref<const std::string&>().data() : nullptr;
    const ordered_json synced = sync_chat_sessions(std::move(earlier), J(wanted), stored_is_normal);
    ordered_json repaired = _normalize_chat_sessions(J(wanted));
    // Fresh ids are random: the ones of sessions that had none are laid over before comparing.
    QCOMPARE(synced.size(), repaired.size());
    for (std::size_t i = 0; i < synced.size(); ++i) {
      // Without this, two separately made random ids would differ and the dumps could not match.
      if (!J(wanted)[i].contains("id")) repaired[i]["id"] = synced[i]["id"];
    }
    QCOMPARE(D(synced), D(repaired));
    bool taken = false;
    for (const auto& session : synced) {
      for (const auto& m : session["messages"]) {
        // The same address after the sync means the string was moved along. Short texts are left
        // out because a std::string may hold them inside the object itself, where the address
        // tells less about moving.
        if (m["content"].get_ref<const std::string&>().data() == first_text && first_content.size() > 15) taken = true;
      }
    }
    if (first_content.size() > 15) QCOMPARE(taken, kept);
  }

  void storage_form_protects_keys() {
    // Both real keys contain the word "secret", so one search of the whole dump covers the
    // top-level key and the provider key. The blank key of B becomes empty and must then get no
    // protected field.
    const ordered_json settings = _normalize_settings(J(R"({"openrouter_api_key": " or-secret ", "custom_providers": [ {"name": "A", "api_key": "a-secret"}, {"name": "B", "api_key": " "}]})"));
    const ordered_json before = settings;
    const ordered_json stored = _ai_chat_storage_form(settings);
    QCOMPARE(D(settings), D(before));  // the argument is untouched
    const QString text = D(stored);
    QVERIFY(!text.contains("secret"));
    QCOMPARE(stored["openrouter_api_key"].get<std::string>(), std::string());
    QCOMPARE(unprotect_b64(stored["openrouter_api_key_protected"]), QString("or-secret"));
    QCOMPARE(unprotect_b64(stored["custom_providers"][0]["api_key_protected"]), QString("a-secret"));
    QVERIFY(!stored["custom_providers"][1].contains("api_key_protected"));
    // The protected field sits beside the plain one.
    QStringList keys;
    // Iteration follows insertion order, so neighbouring indexes in this list mean neighbouring
    // keys in the stored text.
    for (auto it = stored.begin(); it != stored.end(); ++it) keys << QString::fromStdString(it.key());
    QCOMPARE(keys.indexOf("openrouter_api_key_protected"), keys.indexOf("openrouter_api_key") + 1);
    // Reading the stored form gives the keys back and drops the protected fields.
    const ordered_json again = _normalize_settings(stored);
    QCOMPARE(again["openrouter_api_key"].get<std::string>(), std::string("or-secret"));
    QCOMPARE(again["custom_providers"][0]["api_key"].get<std::string>(), std::string("a-secret"));
    QVERIFY(!D(again).contains("_protected"));
  }

  void legacy_plain_key_is_converted() {
    const ordered_json file = J(R"({"openrouter_api_key": "plain-key", "custom_providers": [{"name": "A", "api_key": "p2"}]})");
    const ordered_json n = _normalize_settings(file);
    // The raw object is passed here, not the normalized one: a plain key must be usable straight
    // from the file, before a save has protected it.
    QCOMPARE(resolve_provider_config(file).api_key, QString("plain-key"));
    const ordered_json stored = _ai_chat_storage_form(n);
    QVERIFY(!D(stored).contains("plain-key"));
    // Quoted: random Base64 text may well contain the two bare letters.
    QVERIFY(!D(stored).contains("\"p2\""));
    QCOMPARE(unprotect_b64(stored["openrouter_api_key_protected"]), QString("plain-key"));
  }

  void protected_key_wins_and_damage_falls_back_data() {
    QTest::addColumn<QString>("protected_field");
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("expected");
    // Both fields are filled, so the expected "good" shows which one is read first.
    QTest::newRow("protected wins") << protected_b64("good") << "old" << "good";
    QTest::newRow("not base64") << "%%%" << "old" << "old";
    // This is valid Base64, but the bytes did not come from protect(). Unprotecting fails and,
    // with no plain key beside it, the result is empty instead of garbage.
    QTest::newRow("foreign data") << QString::fromLatin1(QByteArray(60, 'x').toBase64()) << "" << "";
    // Unprotecting works here but yields just spaces. That counts as no key, so the plain one is
    // used.
    QTest::newRow("protected blank key") << protected_b64("   ") << "old" << "old";
  }
  void protected_key_wins_and_damage_falls_back() {
    QFETCH(QString, protected_field);
    QFETCH(QString, plain);
    QFETCH(QString, expected);
    ordered_json file = ordered_json::object();
    file["openrouter_api_key"] = plain.toStdString();
    file["openrouter_api_key_protected"] = protected_field.toStdString();
    QCOMPARE(QString::fromStdString(_normalize_settings(file)["openrouter_api_key"].get<std::string>()), expected);
  }

  // The list starts with 24 sessions: one without a stamp, 22 numbered ones and "same-a". Saving
  // "new-one" makes 25, one over the cap, so exactly one has to go.
  void session_save_caps_and_sorts() {
    ordered_json settings = _default_settings();
    ordered_json& list = settings["sessions"];
    list.push_back(session("empty-stamp", ""));
    // The day is i + 2, padded to two digits: s0 is 2026-01-02 and s21 is 2026-01-23. The padding
    // makes text order equal date order. s8 falls on 2026-01-10, the same stamp as "same-a" below.
    for (int i = 0; i < 22; ++i) list.push_back(session(QString("s%1").arg(i), QString("2026-01-%1 08:00:00").arg(i + 2, 2, 10, QChar('0'))));
    list.push_back(session("same-a", "2026-01-10 08:00:00"));  // ties keep their previous order
    // The title comes from the first user message with text, so the assistant's line and the blank
    // one are passed over. After trimming, the 28 code points end just before the emoji.
    ordered_json messages = J(R"([{"role": "assistant", "content": "hello"}, {"role": "user", "content": "  "}, {"role": "user", "content": " 一二三四五六七八九十一二三四五六七八九十一二三四五六七八😀末尾 "}])");
    store_open_session(settings, "new-one", messages, "en", QDateTime(QDate(2026, 2, 1), QTime(9, 5, 7)));
    const ordered_json& out = settings["sessions"];
    QCOMPARE(out.size(), std::size_t(24));
    QCOMPARE(out[0]["id"].get<std::string>(), std::string("new-one"));
    QCOMPARE(out[0]["updated_at"].get<std::string>(), std::string("2026-02-01 09:05:07"));
    QCOMPARE(QString::fromStdString(out[0]["title"].get<std::string>()),
             QString::fromUtf8("一二三四五六七八九十一二三四五六七八九十一二三四五六七八"));
    // The messages are stored as given, with the blank one and the outer spaces still there;
    // saving does not repair them.
    QCOMPARE(D(out[0]["messages"]), D(messages));
    QCOMPARE(settings["current_session_id"].get<std::string>(), std::string("new-one"));
    // The session without a stamp sorted last and was dropped; the tie kept its order.
    QString ids;
    for (const auto& e : out) ids += QString::fromStdString(e["id"].get<std::string>()) + ' ';
    QVERIFY(!ids.contains("empty-stamp"));
    // The space after the id keeps a short id from matching the start of a longer one. "same-a"
    // must come after s8, its equal, and before s7, which is a day older.
    QVERIFY(ids.indexOf("s8 ") < ids.indexOf("same-a"));
    QVERIFY(ids.indexOf("same-a") < ids.indexOf("s7 "));
    QVERIFY(ids.trimmed().endsWith("s0"));
  }

  // The open session keeps its place among the 24 even when 24 others are stamped later (a clock
  // stepped back, or junk stamps before their repair).
  void open_session_survives_later_stamps_data() {
    QTest::addColumn<QString>("stamp");
    QTest::newRow("future") << "2099-01-01 00:00:00";
    QTest::newRow("junk") << "x";
    QTest::newRow("no valid day") << "2026-02-30 10:00:00";
  }
  void open_session_survives_later_stamps() {
    QFETCH(QString, stamp);
    ordered_json stored = _default_settings();
    stored["sessions"].push_back(session("open", "2026-01-01 08:00:00"));
    // With these 25 and the open one there are 26 sessions, two more than the cap.
    for (int i = 0; i < 25; ++i) stored["sessions"].push_back(session(QString("o%1").arg(i, 2, 10, QChar('0')), stamp));
    stored["current_session_id"] = "open";
    // Normalizing empties the junk stamps and leaves the 2099 ones, so the rows reach the save
    // with others stamped either later than the open session or not at all.
    ordered_json settings = _normalize_settings(stored);
    const QDateTime now(QDate(2026, 1, 2), QTime(9, 0, 0));
    // Later saves start from the already trimmed list, and the open session must survive those
    // too.
    for (int save = 0; save < 3; ++save) {
      store_open_session(settings, "open", J(R"([{"role": "user", "content": "hi"}])"), "en", now);
      const ordered_json& out = settings["sessions"];
      QCOMPARE(out.size(), std::size_t(24));
      QCOMPARE(settings["current_session_id"].get<std::string>(), std::string("open"));
      int open_at = -1;
      for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i]["id"] == "open") open_at = int(i);
      }
      // In the "future" row the other 23 sessions sort ahead, so the open one sits at index 23,
      // the last place. In the other rows the rest have empty stamps and it comes first.
      QVERIFY(open_at >= 0);
      // Still newest first by stamp.
      for (std::size_t i = 1; i < out.size(); ++i) QVERIFY(out[i - 1]["updated_at"] >= out[i]["updated_at"]);
    }
  }

  // After trimming, a stamp must have the exact layout of the "valid" row and name a real day and
  // time. Anything else becomes empty; it is neither corrected nor replaced by the current time,
  // and an empty stamp sorts as the oldest.
  void stamps_repaired_data() {
    QTest::addColumn<QString>("stamp");
    QTest::addColumn<QString>("repaired");
    QTest::newRow("valid") << "2026-01-05 07:08:09"
                           << "2026-01-05 07:08:09";
    QTest::newRow("trimmed") << " 2026-01-05 07:08:09 "
                             << "2026-01-05 07:08:09";
    QTest::newRow("junk") << "x"
                          << "";
    QTest::newRow("no such day") << "2026-02-30 10:00:00"
                                 << "";
    QTest::newRow("no such hour") << "2026-01-05 24:00:00"
                                  << "";
    QTest::newRow("iso layout") << "2026-01-05T07:08:09"
                                << "";
    QTest::newRow("short fields") << "2026-1-5 7:08:09"
                                  << "";
    QTest::newRow("with zone") << "2026-01-05 07:08:09Z"
                               << "";
    QTest::newRow("empty") << ""
                           << "";
  }
  void stamps_repaired() {
    QFETCH(QString, stamp);
    QFETCH(QString, repaired);
    // array() wraps the single session in a list. Bare braces around one JSON value may just copy
    // that value instead.
    const ordered_json n = _normalize_chat_sessions(ordered_json::array({session("a", stamp)}));
    QCOMPARE(QString::fromStdString(n[0]["updated_at"].get<std::string>()), repaired);
  }

  void session_title_data() {
    QTest::addColumn<QString>("messages");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("title");
    // The text has 30 characters: 26 letters and 4 digits. The cut after 28 removes "23".
    QTest::newRow("28 code points") << R"([{"role": "user", "content": "abcdefghijklmnopqrstuvwxyz0123"}])" << "en"
                                    << "abcdefghijklmnopqrstuvwxyz01";
    QTest::newRow("emoji count once") << R"([{"role": "user", "content": "😀😀😀"}])" << "en" << "😀😀😀";
    // Without a user message the title is the text for a new chat in the given language.
    QTest::newRow("no user en") << R"([{"role": "assistant", "content": "x"}])" << "en" << "New Chat";
    QTest::newRow("no user zh") << "[]" << "zh" << "新聊天";
    QTest::newRow("no user de") << "[]" << "de" << "Neuer Chat";
  }
  void session_title() {
    QFETCH(QString, messages);
    QFETCH(QString, lang);
    QFETCH(QString, title);
    QCOMPARE(chat_session_title(J(messages), lang), title);
  }

  void ensure_open_session_rules() {
    const ScopedTestClock clock(kFixedNow);
    ordered_json settings = _default_settings();
    // The list is empty, so a session is created and made current. The time passed is 4 March
    // while kFixedNow is 10 March, so the stamp checked below shows that the argument is used.
    const QString id = ensure_open_session(settings, "ja", QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
    QCOMPARE(settings["sessions"].size(), std::size_t(1));
    QCOMPARE(settings["sessions"][0]["title"].get<std::string>(), std::string("新しいチャット"));
    QCOMPARE(settings["sessions"][0]["updated_at"].get<std::string>(), std::string("2026-03-04 05:06:07"));
    QCOMPARE(QString::fromStdString(settings["current_session_id"].get<std::string>()), id);
    settings["sessions"].push_back(session("second", ""));
    settings["current_session_id"] = "gone";
    // The current id names no session. An existing one is chosen, here the first, instead of a new
    // one being made.
    QCOMPARE(ensure_open_session(settings, "en", clock_now()), id);
    settings["current_session_id"] = "second";
    QCOMPARE(ensure_open_session(settings, "en", clock_now()), QString("second"));
  }

  // No usable per-user key: the API key is neither written plain nor protected.
  void unprotectable_key_is_not_stored() {
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    QTemporaryDir dir;
    // An ordinary file stands where the config path below needs a directory, so nothing can be
    // created under "file/below".
    QFile blocker(dir.filePath("file"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("XDG_CONFIG_HOME", dir.filePath("file/below").toUtf8());
    const ordered_json stored = _ai_chat_storage_form(_normalize_settings(J(R"({"openrouter_api_key": "k-123", "active_provider": "x"})")));
    // Put back before the checks, because a failing QVERIFY or QCOMPARE leaves the function at
    // once and the following tests would run with the broken path.
    qputenv("XDG_CONFIG_HOME", saved);
    QVERIFY(!D(stored).contains("k-123"));
    QVERIFY(!stored.contains("openrouter_api_key_protected"));
    QCOMPARE(stored["openrouter_api_key"].get<std::string>(), std::string());
    // The lost key does not stop the save; the other settings are still written.
    QCOMPARE(stored["active_provider"].get<std::string>(), std::string("x"));
  }

  // Keys protected under another user's key read as missing.
  void foreign_key_reads_as_missing() {
    const ordered_json stored = _ai_chat_storage_form(_normalize_settings(J(R"({"openrouter_api_key": "k-456"})")));
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    QTemporaryDir other;
    // An empty config directory plays the part of another user, whose key differs from the one
    // used to protect the stored text.
    qputenv("XDG_CONFIG_HOME", other.path().toUtf8());
    const ProviderConfig p = resolve_provider_config(stored);
    qputenv("XDG_CONFIG_HOME", saved);
    QCOMPARE(p.api_key, QString());
    // A key that cannot be read is reported as missing, through the reason text, and raises no
    // error.
    QCOMPARE(p.reason, QString("OpenRouter API Key is missing."));
    // The same stored text opens again once the variable is restored, so the earlier failure came
    // from the environment and not from damaged data.
    QCOMPARE(resolve_provider_config(stored).api_key, QString("k-456"));
  }

  void save_keeps_sessions_stored_meanwhile() {
    // The edited copy holds an outdated session list and id. The merge takes provider and key from
    // it but sessions and current id from the stored settings, so "chat-1" is not lost to the
    // empty list.
    const ordered_json edited = J(R"({"active_provider": "A", "openrouter_api_key": "k2", "sessions": [], "current_session_id": "old"})");
    ordered_json stored = _default_settings();
    stored["sessions"].push_back(session("chat-1", "2026-01-01 00:00:00"));
    stored["current_session_id"] = "chat-1";
    const ordered_json merged = merge_settings_for_save(edited, stored);
    QCOMPARE(merged["active_provider"].get<std::string>(), std::string("A"));
    QCOMPARE(merged["openrouter_api_key"].get<std::string>(), std::string("k2"));
    QCOMPARE(merged["sessions"].size(), std::size_t(1));
    QCOMPARE(merged["current_session_id"].get<std::string>(), std::string("chat-1"));
  }

  void random_objects_never_throw() {
    const ScopedTestClock clock(kFixedNow);
    // The fixed seed gives the same values on each run, so a failing round can be repeated.
    QRandomGenerator rng(424242);
    for (int round = 0; round < 400; ++round) {
      const ordered_json v = random_value(rng, 0);
      try {
        const ordered_json n = _normalize_settings(v);
        // The seven keys are those of the default settings: whatever comes in, none is missing and
        // none is added.
        QCOMPARE(n.size(), std::size_t(7));
        QVERIFY(!n["openrouter_models"].empty());
        (void)_ai_chat_storage_form(v);
        (void)resolve_provider_config(v);
        // n is const and store_open_session changes its argument. The raw random value is then
        // passed as the messages, so that step has to cope with something that is not a list.
        ordered_json copy = n;
        store_open_session(copy, "id", v, "fr", clock_now());
        (void)ensure_open_session(copy, "ko", clock_now());
      } catch (const std::exception& e) {
        // An exception caught here fails the test with its message, where an uncaught one would
        // break off the whole run.
        QFAIL(e.what());
      }
    }
  }

  void model_options() {
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    // The order counts too: the first entry is the same model the defaults use.
    QCOMPARE(OPENROUTER_MODEL_OPTIONS(), (QStringList{"kwaipilot/kat-coder-pro-v2", "stepfun/step-3.5-flash:free"}));
  }
};

// This main function needs no display. The include below it is required because the Q_OBJECT class
// is defined in a source file.
QTEST_GUILESS_MAIN(TestDashboardAiSettings)
#include "tst_dashboard_ai_settings.moc"
