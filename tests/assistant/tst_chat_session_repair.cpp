// The repair of stored chat messages: a clean list is taken as it is, anything else is rebuilt
// message by message.
#include <QtTest>

#include "assistant/dashboard_ai_settings.h"

using namespace varnok;

namespace {

// The repair works on a whole session list, so the messages are wrapped in a single session and
// the tests read the result back at index 0.
ordered_json one_session(const ordered_json& messages) {
  return ordered_json::array(
      {{{"id", "s1"}, {"title", "t"}, {"updated_at", "2024-01-01 00:00:00"}, {"messages", messages}}});
}

}  // namespace

class TestChatSessionRepair : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs messages() once for each row added here.
  void messages_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QByteArray>("repaired");
    const QByteArray clean = R"([{"role":"user","content":"hi"},{"role":"assistant","content":"日本 ok"}])";
    QTest::newRow("clean") << clean << clean;
    QTest::newRow("blank around") << QByteArray(R"([{"role":" user ","content":"  hi \n"}])")
                                  << QByteArray(R"([{"role":"user","content":"hi"}])");
    // The escapes are the UTF-8 bytes of U+00A0 and U+3000, so trimming has to work on characters
    // beyond ASCII blanks.
    QTest::newRow("unicode blanks") << QByteArray("[{\"role\":\"user\",\"content\":\"\xc2\xa0hi\xe3\x80\x80\"}]")
                                    << QByteArray(R"([{"role":"user","content":"hi"}])");
    QTest::newRow("separator at end") << QByteArray(R"([{"role":"user","content":"hi\u001c"}])")
                                      << QByteArray(R"([{"role":"user","content":"hi"}])");
    // ordered_json keeps the order of keys, so the dumped texts differ unless the repair puts role
    // before content.
    QTest::newRow("keys swapped") << QByteArray(R"([{"content":"hi","role":"user"}])")
                                  << QByteArray(R"([{"role":"user","content":"hi"}])");
    QTest::newRow("extra key") << QByteArray(R"([{"role":"user","content":"hi","at":1}])")
                               << QByteArray(R"([{"role":"user","content":"hi"}])");
    // Two of the three messages go, one for its role and one because nothing is left after
    // trimming; the last one stays.
    QTest::newRow("system and blank dropped")
        << QByteArray(
               R"([{"role":"system","content":"x"},{"role":"user","content":" "},{"role":"user","content":"a"}])")
        << QByteArray(R"([{"role":"user","content":"a"}])");
    QTest::newRow("number content") << QByteArray(R"([{"role":"user","content":5}])")
                                    << QByteArray(R"([{"role":"user","content":"5"}])");
    QTest::newRow("not a mapping") << QByteArray(R"(["x",{"role":"user","content":"a"}])")
                                   << QByteArray(R"([{"role":"user","content":"a"}])");
  }
  void messages() {
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, repaired);
    const ordered_json in = one_session(ordered_json::parse(stored.toStdString()));
    const ordered_json want = ordered_json::parse(repaired.toStdString());
    QCOMPARE(QString::fromStdString(_normalize_chat_sessions(in)[0]["messages"].dump()),
             QString::fromStdString(want.dump()));
    // The same input goes in a second time as an rvalue and must give the same result. A copy is
    // moved, so the input itself stays whole.
    ordered_json taken = in;
    QCOMPARE(QString::fromStdString(_normalize_chat_sessions(std::move(taken))[0]["messages"].dump()),
             QString::fromStdString(want.dump()));
  }

  // A byte that is no UTF-8 is replaced, as when the text is read.
  void invalid_utf8_is_replaced() {
    ordered_json messages = ordered_json::array();
    // The literal is split because "\xffb" would be read as one hex escape that swallows the b.
    messages.push_back({{"role", "user"}, {"content", std::string("a\xff") + "b"}});
    const ordered_json out = _normalize_chat_sessions(one_session(messages));
    // The string is compared directly, and the three bytes are U+FFFD in UTF-8.
    QCOMPARE(out[0]["messages"][0]["content"].get<std::string>(), std::string("a\xef\xbf\xbd") + "b");
  }

  // The whole object taken over keeps every other field's repair.
  void settings_taken_over() {
    ordered_json stored = _default_settings();
    stored["sessions"] = one_session(ordered_json::array({{{"role", "user"}, {"content", "hi"}}}));
    stored["current_session_id"] = " s1 ";
    stored["extra"] = 1;
    const ordered_json copy = _normalize_settings(stored);
    // A temporary copy is handed over here, while the line above passes the named object. Equal
    // dumps show that both ways repair alike, down to the key order.
    const ordered_json taken = _normalize_settings(ordered_json(stored));
    QCOMPARE(QString::fromStdString(taken.dump()), QString::fromStdString(copy.dump()));
    // The blanks around the stored id are trimmed, so it matches the session s1 again.
    QCOMPARE(taken["current_session_id"].get<std::string>(), std::string("s1"));
    QVERIFY(!taken.contains("extra"));
    QCOMPARE(taken["sessions"][0]["messages"][0]["content"].get<std::string>(), std::string("hi"));
  }
};

QTEST_GUILESS_MAIN(TestChatSessionRepair)
#include "tst_chat_session_repair.moc"
