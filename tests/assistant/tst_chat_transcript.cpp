/*
 * Checks the rules behind the chat popup: the HTML of the transcript, where the popup and the
 * session list go on the screen, the height of the input box, and the texts, provider menu and
 * session list around them. The functions get rectangles, sizes, language and time as arguments,
 * so the checks need neither a window nor a clock. The menu and removal tests change one JSON
 * value step by step, so the order of their calls matters.
 */
#include <QTest>

#include "assistant/chat_popup_rules.h"
#include "assistant/chat_transcript.h"
#include "core/json_file.h"

using namespace varnok;

namespace {
// A value that is no string comes back as its JSON text, so a wrong type shows up as a failed
// comparison instead of an exception.
QString txt(const ordered_json& v) { return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString::fromStdString(v.dump()); }
// A null role leaves the key out altogether, which is how a message without a role is built.
ordered_json msgs(std::initializer_list<std::pair<const char*, const char*>> list) {
  ordered_json out = ordered_json::array();
  for (const auto& [role, content] : list) {
    ordered_json m = ordered_json::object();
    if (role) m["role"] = role;
    m["content"] = content;
    out.push_back(m);
  }
  return out;
}
// Cuts the fixed page frame off so that the tests compare rows only. The 14 is the length of
// "</body></html>". A different frame gives a marker text that equals no expected row.
QString body_of(const QString& html) {
  const QString open = QStringLiteral(
      "<html><body style=\"background: transparent; font-family: Segoe UI, Microsoft YaHei, sans-serif;\">");
  if (!html.startsWith(open) || !html.endsWith(QStringLiteral("</body></html>"))) return QStringLiteral("<bad frame>");
  return html.mid(open.size(), html.size() - open.size() - 14);
}
// Builds the expected HTML of one message: user rows sit on the right, the others on the left,
// each side with its own colours. The text is inserted as given, so callers pass it already
// escaped.
QString row(bool user, const QString& label, const QString& text) {
  return QStringLiteral("<div style=\"margin: 0 0 18px 0; text-align: %1;\">"
                        "<div style=\"color: %2; font-size: 11px; font-weight: 700; margin-bottom: 4px;\">%3</div>"
                        "<div style=\"color: %4; font-size: 14px; line-height: 1.65; white-space: normal;\">%5</div></div>")
      .arg(user ? "right" : "left", user ? "#93c5fd" : "#a8a29e", label, user ? "#dbeafe" : "#f5f5f4", text);
}
}  // namespace

class TestChatTranscript : public QObject {
  Q_OBJECT
 private slots:
  // Five messages and a pending text give four rows. The user text is trimmed and escaped, with
  // its line break as <br>; a message without a role counts as AI. Of the two JSON replies, the
  // "ok" with no tools leaves no row and the other shows only its message. The blank message is
  // dropped, and the pending text comes last.
  void rows_are_escaped_and_ordered() {
    const ordered_json m = msgs({{"user", "  <b>x</b> & 'q' \"d\"\nline2 "},
                                 {nullptr, "no role"},
                                 {"assistant", R"({"message":"ok","tools":[]})"},
                                 {"assistant", R"({"message":"Added Netflix.","tools":[{"tool":"add","name":"N"}]})"},
                                 {"user", "   "}});
    const QString html = _chat_transcript_html(m, "en", "  Hel ");
    QCOMPARE(body_of(html),
             row(true, "You", "&lt;b&gt;x&lt;/b&gt; &amp; &#x27;q&#x27; &quot;d&quot;<br>line2") +
                 row(false, "AI", "no role") + row(false, "AI", "Added Netflix.") + row(false, "AI", "Hel"));
  }

  void labels_and_pending_and_notice() {
    const ordered_json m = msgs({{"user", "你好"}});
    QCOMPARE(body_of(_chat_transcript_html(m, "zh")), row(true, "你", "你好"));
    // The blank pending text adds no row, but the notice does, even with no messages at all.
    QCOMPARE(body_of(_chat_transcript_html(ordered_json::array(), "en", "   ", "Note")), row(false, "AI", "Note"));
    // Anything that is no list gives an empty body inside the usual frame.
    QCOMPARE(body_of(_chat_transcript_html(ordered_json("junk"), "en")), QString());
  }

  void popup_target_data() {
    QTest::addColumn<QRect>("anchor");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QPoint>("expected");
    const QRect screen(0, 0, 1920, 1040);
    // QRect::right() is x + width - 1, here 100 + 1200 - 1 = 1299, and the bottom is 899. The 640
    // by 220 popup keeps 24 from the right and 26 from the bottom of the anchor, which gives (635,
    // 653).
    QTest::newRow("inside") << QRect(100, 100, 1200, 800) << screen << QPoint(1299 - 640 - 24, 899 - 220 - 26);
    // The anchor ends at 2119, so x would be 2119 - 640 - 24 = 1455. The screen allows at most
    // 1919 - 640 - 12 = 1267, and y stays as computed.
    QTest::newRow("right edge") << QRect(1200, 100, 920, 800) << screen << QPoint(1919 - 640 - 12, 899 - 246);
    QTest::newRow("bottom edge") << QRect(100, 500, 1200, 800) << screen << QPoint(635, 1039 - 220 - 12);
    // The anchor ends at 99 both ways, which would put the popup at (-565, -147). It is held at
    // the margin of 12 instead.
    QTest::newRow("top-left beyond") << QRect(-900, -900, 1000, 1000) << screen << QPoint(12, 12);
    QTest::newRow("no screen") << QRect(100, 100, 1200, 800) << QRect() << QPoint(635, 653);
  }
  void popup_target() {
    QFETCH(QRect, anchor);
    QFETCH(QRect, area);
    QFETCH(QPoint, expected);
    // The row without a screen carries a null rectangle, which becomes nullopt here. The position
    // is then not clamped.
    const std::optional<QRect> a = area.isNull() ? std::nullopt : std::optional<QRect>(area);
    QCOMPARE(chat_popup_target(anchor, a, QSize(640, 220)), expected);
  }

  void sessions_list_position() {
    const QRect area(0, 0, 1920, 1040);
    // The list goes above the button with a gap of 10: 900 - 460 - 10 = 430.
    QCOMPARE(sessions_popup_position(QPoint(700, 900), 34, area, QSize(420, 460)), QPoint(700, 430));
    // No room above: below the button.
    QCOMPARE(sessions_popup_position(QPoint(700, 300), 34, area, QSize(420, 460)), QPoint(700, 344));
    // Right edge and bottom edge.
    QCOMPARE(sessions_popup_position(QPoint(1800, 400), 34, QRect(0, 0, 1920, 800), QSize(420, 460)),
             QPoint(1919 - 420 - 12, 799 - 460 - 12));
  }

  void composer_height_rule() {
    // The small and the large input give the ends of the range, 88 and 144; the fractional one
    // between them gives a whole number.
    QCOMPARE(composer_height(20.0), 88);
    QCOMPARE(composer_height(100.2), 113);
    QCOMPARE(composer_height(500.0), 144);
  }

  void notes_report() {
    QCOMPARE(applied_notes_report({"  ", ""}, "en"), QString());
    QCOMPARE(applied_notes_report({" Added item: Netflix "}, "en"), "Applied to dashboard:\nAdded item: Netflix");
    QCOMPARE(applied_notes_report({"Updated x", "Added server: hk"}, "zh"),
             QString::fromUtf8("已同步到服务器监控卡片：\nUpdated x\nAdded server: hk"));
    // Ten notes go in and the report stops after the eighth.
    QStringList many;
    for (int i = 1; i <= 10; ++i) many << QString("n%1").arg(i);
    QCOMPARE(applied_notes_report(many, "en"), "Applied to dashboard:\nn1\nn2\nn3\nn4\nn5\nn6\nn7\nn8");
    // The label stands in only when there is no reason; otherwise the reason takes its place.
    QCOMPARE(provider_not_ready_text("", "Local", "en"), "Provider is not ready: Local");
    QCOMPARE(provider_not_ready_text("Missing API key", "Local", "en"), "Provider is not ready: Missing API key");
    // The table languages translate the whole sentence; the reason stays as it came.
    QCOMPARE(provider_not_ready_text("Missing Model.", "Local", "de"), "Anbieter ist nicht bereit: Missing Model.");
    QCOMPARE(provider_not_ready_text("", "Local", "ja"),
             QString::fromUtf8("プロバイダーの準備ができていません: Local"));
    QCOMPARE(provider_not_ready_text("", "Local", "zh"), QString::fromUtf8("当前模型还不能使用：Local"));
  }

  void provider_menu() {
    ordered_json s = ordered_json::parse(R"({"active_provider":"openrouter","openrouter_model":"b",
      "openrouter_models":["a","b"],
      "custom_providers":[{"name":" Mine ","model":" m1 "},{"name":"  ","model":"x"},{"name":"Bare"}]})");
    // Two OpenRouter models and two custom providers make four entries. The provider with a blank
    // name is skipped, and one without a model shows its name alone.
    const QList<ProviderMenuEntry> e = provider_menu_entries(s, "en");
    QCOMPARE(e.size(), 4);
    QCOMPARE(e[0].text, QString::fromUtf8("OpenRouter · a"));
    QVERIFY(!e[0].checked && e[1].checked);
    QCOMPARE(e[2].text, QString::fromUtf8("Custom · Mine · m1"));
    QCOMPARE(e[3].text, QString::fromUtf8("Custom · Bare"));
    apply_provider_choice(s, e[0]);
    QCOMPARE(txt(s["active_provider"]), "openrouter");
    QCOMPARE(txt(s["openrouter_model"]), "a");
    // Choosing a custom provider changes the active one but leaves the OpenRouter model, so that
    // choice is still there on the way back.
    apply_provider_choice(s, e[2]);
    QCOMPARE(txt(s["active_provider"]), "Mine");
    QCOMPARE(txt(s["openrouter_model"]), "a");
    QVERIFY(provider_menu_entries(s, "en")[2].checked);
  }

  void removing_sessions() {
    ordered_json list = ordered_json::parse(R"([{"id":"a"},{"id":"b"},{"id":"a"}])");
    // Both sessions with the id "a" go in one call, not just the first.
    remove_chat_session(list, "a", "en", QDateTime(QDate(2024, 5, 1), QTime(9, 0)));
    QCOMPARE(list.size(), 1u);
    QCOMPARE(chat_session_id(list, 0), "b");
    // Removing the last session leaves a fresh one in its place, with its own id and the time that
    // was passed in, so the list does not become empty.
    remove_chat_session(list, "b", "en", QDateTime(QDate(2024, 5, 1), QTime(9, 0)));
    QCOMPARE(list.size(), 1u);
    QCOMPARE(txt(list[0]["title"]), "New Chat");
    QCOMPARE(txt(list[0]["updated_at"]), "2024-05-01 09:00:00");
    QVERIFY(!chat_session_id(list, 0).isEmpty());
  }
};

QTEST_GUILESS_MAIN(TestChatTranscript)
#include "tst_chat_transcript.moc"
