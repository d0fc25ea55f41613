/*
 * Tests cover the stage that turns a user's sentence into tool calls by asking a model up to four
 * times. A first extraction without calls leads to a retry, then to a judge that says whether a
 * tool is needed at all, and a yes leads to one final retry. ScriptedModel plays the model and
 * records each request, so the tests can check the path taken as well as the result. Later tests
 * send the same stages through a real provider request to a loopback server. The rest cover the
 * history that is sent along, the system prompt built from stored data, and the text shown when no
 * call was made.
 */
#include <QDir>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTest>

#include "assistant/ai_tool_extractor.h"
#include "assistant/dashboard_ai_provider.h"
#include "core/lenient_json.h"
#include "support/loopback_http_server.h"
#include "support/thrown_message.h"

using namespace varnok;
using varnok::test::thrown_message;
using varnok::test::HttpRequest;
using varnok::test::HttpResponse;
using varnok::test::LoopbackHttpServer;

namespace {

// A scripted reply with this exact text makes the model throw instead of answering.
const QString kFail = QStringLiteral("<throw>");
// The macro has to expand to a string literal, since it is joined with the path at compile time.
const QString kFixture = QStringLiteral(VARNOK_TEST_DATA_DIR "/assistant_context");

QString u(const char* text) { return QString::fromUtf8(text); }

// One call with a message around it. The date is the day after the one in context(), which is what
// the prompt 明天上班 asks for.
const QString kEnvelope = u(
    R"({"message":"已为你添加明天的上班日程。","tools":[{"tool":"add_schedule_event","date":"2026-04-16","note":"上班","color":"#fbbf24"}]})");

// A fixed date and time keep the prompt text and the meaning of "tomorrow" the same on each run.
PromptContext context(const QString& dir = kFixture) {
  return {.today = QDate(2026, 4, 15), .now_utc = QDateTime(QDate(2026, 4, 15), QTime(1, 30), QTimeZone::utc()),
          .data_dir = dir};
}

// A model that answers from a script and records what it was asked.
struct ScriptedModel {
  struct Call {
    ChatMessages messages;
    int max_tokens;
    int timeout_s;
  };
  QStringList replies;
  QList<Call> calls;

  // The returned function holds a pointer to this object, so the model must outlive it and must
  // not be moved while it is in use.
  ModelCall fn() {
    return [this](const ChatMessages& m, int tokens, int timeout) -> QString {
      // Recorded before a possible throw, so the call that fails is counted too.
      calls.append({m, tokens, timeout});
      // The call is already in the list, hence the minus one. Past the end of the script, value()
      // gives an empty reply instead of failing.
      const QString reply = replies.value(calls.size() - 1);
      if (reply == kFail) throw ProviderError(QStringLiteral("HTTP 500 from the scripted model"));
      return reply;
    };
  }
  // The token limits in call order show which stages ran: 700 for the extraction, 400 for the
  // retry, 120 for the judge and 400 for the final retry.
  QList<int> tokens() const {
    QList<int> out;
    for (const Call& c : calls) out.append(c.max_tokens);
    return out;
  }
  QList<int> timeouts() const {
    QList<int> out;
    for (const Call& c : calls) out.append(c.timeout_s);
    return out;
  }
};

// The call expected from kEnvelope. The envelope gives no detail, so that field is empty.
AddScheduleEventTool work_tomorrow() {
  return {.kind = "add_schedule_event", .date = "2026-04-16", .note = u("上班"), .detail = "", .color = "#fbbf24"};
}

QByteArray reply_body(const QString& content) {
  ordered_json body = {{"choices", ordered_json::array({{{"message", {{"content", content.toStdString()}}}}})}};
  return QByteArray::fromStdString(body.dump());
}

ordered_json body_of(const HttpRequest& req) {
  return *parse_json_lenient(std::string_view(req.body.constData(), std::size_t(req.body.size())));
}

QString last_user_text(const ordered_json& body) {
  return QString::fromStdString(body["messages"].back()["content"].get<std::string>());
}

}  // namespace

class TestAiToolExtractor : public QObject {
  Q_OBJECT
 private slots:
  // The stages a turn runs, the calls they make and the reply adopted.
  void stages_data() {
    QTest::addColumn<QStringList>("replies");
    QTest::addColumn<QList<int>>("tokens");
    QTest::addColumn<int>("adopted");  // index of the adopted reply
    QTest::addColumn<bool>("has_calls");
    QTest::addColumn<QString>("message");

    QTest::newRow("first reply has the call") << QStringList{kEnvelope} << QList<int>{700} << 0 << true
                                              << u("已为你添加明天的上班日程。");
    // Prose has no calls, so the retry runs. Its envelope has one, and the judge is not asked.
    QTest::newRow("prose, then the retry's envelope")
        << QStringList{"Sure.", kEnvelope} << QList<int>{700, 400} << 1 << true << u("已为你添加明天的上班日程。");
    // A no from the judge ends the stage after three calls, and the first reply is kept as the
    // answer.
    QTest::newRow("judge says no")
        << QStringList{"Hello there! How can I help?", "", R"({"requires_tool": false, "reason": "chat"})"}
        << QList<int>{700, 400, 120} << 0 << false << "Hello there! How can I help?";
    // The text "false" is not the JSON value false and is taken as a yes. The final retry
    // therefore runs, and its reply, index 3, is adopted.
    QTest::newRow("judge's text false counts as required")
        << QStringList{"", "", R"({"requires_tool":"false","reason":"schedule"})", kEnvelope}
        << QList<int>{700, 400, 120, 400} << 3 << true << u("已为你添加明天的上班日程。");
    // A fenced verdict is not read although its content says true. The fourth reply is scripted
    // but not asked for, as the limits stop at 120.
    QTest::newRow("fenced judge is no verdict")
        << QStringList{"", "", "```json\n{\"requires_tool\": true, \"reason\": \"x\"}\n```", kEnvelope}
        << QList<int>{700, 400, 120} << 0 << false << "";
    // An error from the judge is swallowed, and the turn ends with the first reply. An error in
    // the other stages reaches the caller.
    QTest::newRow("judge failure is no verdict")
        << QStringList{"", "", kFail, kEnvelope} << QList<int>{700, 400, 120} << 0 << false << "";
    QTest::newRow("empty envelope, empty answers")
        << QStringList{R"({"message":"","tools":[]})", "", ""} << QList<int>{700, 400, 120} << 0 << false << "";
    // The number 1 counts as a yes, so all four calls are made. The last gives no tool calls, so
    // the user still gets the question from the first reply.
    QTest::newRow("final retry without calls keeps the first")
        << QStringList{"Which day?", "", R"({"requires_tool": 1})", "still prose"} << QList<int>{700, 400, 120, 400}
        << 0 << false << "Which day?";
  }
  void stages() {
    QFETCH(QStringList, replies);
    QFETCH(QList<int>, tokens);
    QFETCH(int, adopted);
    QFETCH(bool, has_calls);
    QFETCH(QString, message);
    ScriptedModel model{.replies = replies, .calls = {}};
    const ToolExtractionResult r = extract_structured_tools(u("明天上班"), "zh", {}, {}, model.fn(), context());
    QCOMPARE(model.tokens(), tokens);
    QCOMPARE(r.raw_text, replies[adopted].trimmed());
    QCOMPARE(!r.tools.isEmpty(), has_calls);
    QCOMPARE(r.message, message);
    // Seconds per stage, in call order. A turn that stops early is compared with only as many of
    // them as it made calls.
    const QList<int> timeouts{60, 45, 30, 45};
    QCOMPARE(model.timeouts(), timeouts.mid(0, tokens.size()));
  }

  void adopted_calls_are_sanitised() {
    // Two additions asked as one: only the first stays.
    ScriptedModel model{.replies = {R"({"message":"ok","tools":[{"tool":"add","name":"A","amount":1},{"tool":"add","name":"B","amount":2}]})"},
                        .calls = {}};
    // The prompt asks for one subscription, so the second addition, "B", is dropped from the
    // adopted calls.
    const ToolExtractionResult r = extract_structured_tools(u("加一个订阅"), "zh", {}, {}, model.fn(), context());
    QCOMPARE(r.tools.size(), 1);
    QCOMPARE(std::get<AddSubscriptionTool>(r.tools[0]).name, QString("A"));
  }

  void retry_and_final_retry_messages() {
    ScriptedModel model{.replies = {" first reply ", "second reply", R"({"requires_tool":true,"reason":" schedule "})", ""},
                        .calls = {}};
    // Of these five entries two should be sent: system and tool roles are dropped, and so is blank
    // content. Role and content are trimmed.
    const ChatMessages history{{"system", "never sent"}, {" user ", u(" 明天有空 ")}, {"assistant", "  "},
                               {"tool", "x"},           {"assistant", u("好的")}};
    extract_structured_tools(u(" 明天上班 "), "en", {}, history, model.fn(), context());
    QCOMPARE(model.calls.size(), 4);
    const ChatMessages kept{{"user", u("明天有空")}, {"assistant", u("好的")}};
    // Takes away the system prompt in front and the user message at the end; what remains must be
    // the same history in each of the four calls.
    for (const auto& call : model.calls) QCOMPARE(call.messages.mid(1, call.messages.size() - 2), kept);
    QCOMPARE(model.calls[0].messages.last().content, u("明天上班"));
    const QString retry_user = u("Latest user input:\n明天上班\n\nPrevious extractor output:\nfirst reply");
    // Retry and judge get the same user message and differ only in their system prompt.
    QCOMPARE(model.calls[1].messages.last().content, retry_user);
    QCOMPARE(model.calls[2].messages.last().content, retry_user);
    // The final retry quotes the first reply, not the retry's.
    QCOMPARE(model.calls[3].messages.last().content,
             u("Latest user input:\n明天上班\n\nJudge reason:\nschedule\n\nPrevious extractor output:\nfirst reply"));
    QCOMPARE(model.calls[1].messages.first().content, _retry_extraction_system_prompt("en"));
    QCOMPARE(model.calls[2].messages.first().content, _tool_requirement_judge_prompt("en"));
    QCOMPARE(model.calls[3].messages.first().content, _final_retry_system_prompt("en"));
  }

  void stored_conversation_as_history() {
    // An entry that is not an object becomes an empty message, and the number 42 becomes the text
    // "42". The empty one is dropped later, by _recent_history.
    const ordered_json stored = ordered_json::parse(
        "[{\"role\": \"user\", \"content\": \" hi \", \"at\": 1}, 7, {\"role\": \"assistant\", \"content\": 42}]");
    const ChatMessages history = chat_messages_from_json(stored);
    QCOMPARE(history, (ChatMessages{{"user", " hi "}, {"", ""}, {"assistant", "42"}}));
    QCOMPARE(_recent_history(history, 10), (ChatMessages{{"user", "hi"}, {"assistant", "42"}}));
    // Stored data that is not an array gives an empty history instead of an error.
    QVERIFY(chat_messages_from_json(ordered_json::object()).isEmpty());
  }

  void recent_history_window() {
    ChatMessages history;
    for (int i = 0; i < 12; ++i) history.append({i % 2 ? "assistant" : "user", QString::number(i)});
    history[11].role = QStringLiteral("system");  // dropped, not replaced by an older one
    const ChatMessages recent = _recent_history(history, 6);
    // The window is cut first and filtered afterwards: the last six are 6 to 11, and dropping 11
    // for its role leaves 6 to 10.
    QCOMPARE(recent.size(), 5);
    QCOMPARE(recent.first().content, QString("6"));
    QCOMPARE(recent.last().content, QString("10"));
  }

  // Each row fails at a different stage, and the number of calls shows that nothing is asked after
  // the failure. The judge has no row because its failure does not end the turn.
  void failures_end_the_stage_data() {
    QTest::addColumn<QStringList>("replies");
    QTest::addColumn<int>("calls");
    QTest::newRow("extract") << QStringList{kFail} << 1;
    QTest::newRow("retry") << QStringList{"", kFail} << 2;
    QTest::newRow("final retry") << QStringList{"", "", R"({"requires_tool":true})", kFail} << 4;
  }
  void failures_end_the_stage() {
    QFETCH(QStringList, replies);
    QFETCH(int, calls);
    ScriptedModel model{.replies = replies, .calls = {}};
    QCOMPARE(thrown_message<ProviderError>([&] { extract_structured_tools("x", "en", {}, {}, model.fn(), context()); }),
             QString("HTTP 500 from the scripted model"));
    QCOMPARE(model.calls.size(), calls);
  }

  void extraction_prompt_contents() {
    // The blank end date shows as "-" and 15.5 as "15.50" in the line expected below.
    SubscriptionItem item{.id = "it-1", .name = "Netflix", .category = "cost", .billing_type = "monthly",
                          .amount = 15.5, .currency = "USD", .start_date = "2026-01-01", .end_date = "",
                          .day_of_month = 1, .notes = "", .tag = u("软件"), .tax_rate = 0, .installment_months = 1,
                          .interest_rate = 0, .settled_at = ""};
    const QString zh = _structured_tool_system_prompt("zh", {item}, context());
    QVERIFY(zh.startsWith(u("请用简体中文工作。\nYou are the structured tool extractor for the Varnok desktop assistant.\n")));
    QVERIFY(zh.contains("\nToday: 2026-04-15\n"));
    QVERIFY(zh.contains(u("\nDebt tags: 信用卡, 花呗\n")));
    QVERIFY(zh.contains("\nApp data dir: " + kFixture + "\n"));
    QVERIFY(zh.contains(u("\n1. id=it-1 | name=Netflix | category=cost | tag=软件 | billing=monthly | amount=15.50 USD | "
                          "start=2026-01-01 | end=-\n")));
    // The store's order: by date.
    QVERIFY(zh.contains(u("Current schedule events:\n"
                          "1. id=ev-1 | date=2026-04-16 | note=客户开会 | detail=带合同 | color=-\n"
                          "2. id=ev-2 | date=2026-04-20 | note=出差上海 | detail=- | color=#4ade80\n")));
    // endsWith also checks that the servers are the last section and that nothing follows the
    // second one.
    QVERIFY(zh.endsWith("Current servers:\n"
                        "1. id=srv-1 | name=Tokyo edge | provider=Aliyun | target=198.51.100.7 | billing=yearly 88.00 "
                        "CNY | monitor=True\n"
                        "2. id=srv-2 | name=- | provider=- | target=backup.example.net | billing=monthly 4.50 USD | "
                        "monitor=False"));
    QVERIFY(!zh.contains("canceled="));
    const QString en = _structured_tool_system_prompt("en", {item}, context());
    QVERIFY(en.startsWith("Work in concise English.\nYou are"));
    // The stored tag is Chinese, and the English prompt shows it translated; the same item shows
    // 软件 in the Chinese one.
    QVERIFY(en.contains("tag=Software"));
  }

  void summaries_fall_back() {
    // No state file: empty lists. No folder at all: unavailable.
    QTemporaryDir empty;
    const QString fresh = _structured_tool_system_prompt("en", {}, context(empty.path()));
    QVERIFY(fresh.contains("Current plan items:\n(none)\nCurrent schedule events:\n(none)\nCurrent servers:\n(none)"));
    QFile torn(QDir(empty.path()).filePath("dashboard.json"));
    QVERIFY(torn.open(QIODevice::WriteOnly));
    // Cut off in the middle of a string, like a write that did not finish. The server list should
    // then read as empty, and building the prompt must not throw.
    torn.write("{\"servers\": [{\"id\": \"a\", \"target\": \"1.2");
    torn.close();
    QVERIFY(_structured_tool_system_prompt("en", {}, context(empty.path())).endsWith("Current servers:\n(none)"));
    // An empty path means there is no folder to read, so events and servers are "(unavailable)",
    // which tells the model something other than "(none)".
    const QString none = _structured_tool_system_prompt("en", {}, context(QString()));
    QVERIFY(none.endsWith("Current schedule events:\n(unavailable)\nCurrent servers:\n(unavailable)"));
  }

  // The decided mend: a reply never claims a change that no tool made.
  void answer_text_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("answer");
    const QString no_tool_en = "The model returned no executable tool, so nothing was synced to the dashboard. "
                               "Please try again.";
    QTest::newRow("claim without tools") << "Added Netflix." << "Added Netflix." << "add Netflix 15" << "en"
                                         << no_tool_en;
    // The raw text is empty here, so the claim is recognised from the message alone.
    QTest::newRow("Chinese claim") << u("已为你添加明天的上班日程。") << "" << u("明天上班") << "zh"
                                   << u("模型没有返回可执行工具，所以这次并没有真正同步到面板。请重试。");
    // A question claims no change, so it is shown as it is even though the prompt asked for an
    // action.
    QTest::newRow("follow-up question stays") << "Which provider?" << "Which provider?"
                                              << "add one server 203.0.113.10" << "en" << "Which provider?";
    // The fenced block is removed from the raw text, and only the prose after it is shown.
    QTest::newRow("raw text when no message") << "" << "```\nnot json\n```\nJust prose." << "hi" << "en"
                                              << "Just prose.";
    QTest::newRow("nothing to show") << "" << "" << "hi" << "en" << "";
  }
  void answer_text() {
    QFETCH(QString, message);
    QFETCH(QString, raw);
    QFETCH(QString, prompt);
    QFETCH(QString, lang);
    QFETCH(QString, answer);
    QCOMPARE(extraction_answer_text({.message = message, .tools = {}, .raw_text = raw}, prompt, lang), answer);
  }

  // The stage against a provider over the wire.
  void over_the_wire_data() {
    QTest::addColumn<QStringList>("replies");  // "500" answers HTTP 500
    QTest::addColumn<QList<int>>("tokens");
    QTest::addColumn<bool>("has_call");
    QTest::newRow("first reply") << QStringList{kEnvelope} << QList<int>{700} << true;
    QTest::newRow("retry") << QStringList{"Sure.", kEnvelope} << QList<int>{700, 400} << true;
    QTest::newRow("judged, then final retry")
        << QStringList{"", "", R"({"requires_tool":"false","reason":"schedule"})", kEnvelope}
        << QList<int>{700, 400, 120, 400} << true;
    QTest::newRow("fenced judge") << QStringList{"", "", "```\n{\"requires_tool\":true}\n```"} << QList<int>{700, 400, 120}
                                  << false;
    QTest::newRow("judge HTTP 500") << QStringList{"", "", "500"} << QList<int>{700, 400, 120} << false;
  }
  void over_the_wire() {
    QFETCH(QStringList, replies);
    QFETCH(QList<int>, tokens);
    QFETCH(bool, has_call);
    int served = 0;
    LoopbackHttpServer server([&](const HttpRequest&) {
      // Replies are handed out by request count, so the order in the row is the order of the
      // stages. Requests beyond the list get an empty answer.
      const QString reply = replies.value(served++);
      if (reply == "500") return HttpResponse::json(R"({"error":{"message":"judge down"}})", 500);
      return HttpResponse::json(reply_body(reply));
    });
    ProviderConfig provider;
    provider.key = provider.name = "Loop";
    provider.model = "m-1";
    provider.api_key = "sk-test";
    provider.base_url = server.base_url() + "/v1";
    const ModelCall call = [&](const ChatMessages& m, int max_tokens, int timeout_s) {
      // ModelCall passes the token limit before the timeout, while the request function takes them
      // the other way round. Both are int, so a mix-up would compile; the check of max_tokens
      // below would catch it.
      return request_chat_messages_once(provider, chat_messages_json(m), timeout_s, max_tokens).first;
    };
    const ToolExtractionResult r = extract_structured_tools(u("明天上班"), "zh", {}, {}, call, context());

    QList<int> sent;
    for (const HttpRequest& req : server.requests()) sent.append(body_of(req)["max_tokens"].get<int>());
    // Read from the bodies the server received, so this proves what was sent and not just what the
    // stage asked for.
    QCOMPARE(sent, tokens);
    if (has_call) {
      QCOMPARE(r.tools, ToolCalls{work_tomorrow()});
      QCOMPARE(r.message, u("已为你添加明天的上班日程。"));
      QCOMPARE(r.raw_text, kEnvelope);
    } else {
      QVERIFY(r.tools.isEmpty());
    }
    const QList<HttpRequest> reqs = server.requests();
    if (reqs.size() >= 2)
      QCOMPARE(last_user_text(body_of(reqs[1])),
               u("Latest user input:\n明天上班\n\nPrevious extractor output:\n") + replies[0]);
    // The first reply in the four-request row is empty, so the text ends right after the last
    // heading.
    if (reqs.size() == 4)
      QCOMPARE(last_user_text(body_of(reqs[3])),
               u("Latest user input:\n明天上班\n\nJudge reason:\nschedule\n\nPrevious extractor output:\n"));
  }

  void first_request_failure_over_the_wire() {
    LoopbackHttpServer server(
        [](const HttpRequest&) { return HttpResponse::json(R"({"error":{"message":"quota exceeded"}})", 500); });
    ProviderConfig provider;
    provider.key = provider.name = "Loop";
    provider.model = "m-1";
    provider.api_key = "sk-test";
    provider.base_url = server.base_url() + "/v1";
    const ModelCall call = [&](const ChatMessages& m, int max_tokens, int timeout_s) {
      return request_chat_messages_once(provider, chat_messages_json(m), timeout_s, max_tokens).first;
    };
    QCOMPARE(thrown_message<ProviderError>([&] { extract_structured_tools(u("明天上班"), "zh", {}, {}, call, context()); }),
             QString("quota exceeded"));
    // One request in total: the failed extraction is not sent again and leads to no retry or
    // judge. The error carries the message from the response body.
    QCOMPARE(server.request_count(), 1);
  }
};

QTEST_GUILESS_MAIN(TestAiToolExtractor)
#include "tst_ai_tool_extractor.moc"
