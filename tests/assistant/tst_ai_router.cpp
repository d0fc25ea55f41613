/*
 * Tests cover how a prompt gets its intent, in two layers. route_agent_prompt trims the prompt,
 * asks a classifier callback for a label and turns the answer into an intent, a confidence, a tool
 * requirement and one segment. _classify_intent_with_model is such a classifier, backed by a chat
 * request, and runs here against a loopback HTTP server. The last check joins the two. In both
 * layers a failure ends in "general" instead of reaching the caller.
 */
#include <QTest>

#include "assistant/ai_router.h"
#include "assistant/dashboard_ai_provider.h"
#include "core/lenient_json.h"
#include "support/loopback_http_server.h"

using namespace varnok;
using varnok::test::HttpRequest;
using varnok::test::HttpResponse;
using varnok::test::LoopbackHttpServer;

namespace {

// Points the provider at the address of the running server, so the server has to be created first
// and outlive the requests.
ProviderConfig loopback_provider(const LoopbackHttpServer& server) {
  ProviderConfig p;
  p.key = p.name = QStringLiteral("Loop");
  p.model = QStringLiteral("m-1");
  p.api_key = QStringLiteral("sk-test");
  p.base_url = server.base_url() + QStringLiteral("/v1");
  return p;
}

// Wraps the text as a chat completion, with the answer at choices[0].message.content.
QByteArray reply_body(const QString& content) {
  ordered_json body = {{"choices", ordered_json::array({{{"message", {{"role", "assistant"}, {"content", content.toStdString()}}}}})}};
  return QByteArray::fromStdString(body.dump());
}

// The parse result is dereferenced directly, so call this only for requests whose body is JSON.
ordered_json body_of(const HttpRequest& req) {
  return *parse_json_lenient(std::string_view(req.body.constData(), std::size_t(req.body.size())));
}

}  // namespace

class TestAiRouter : public QObject {
  Q_OBJECT
 private slots:
  void routes_by_classifier_label_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("intent");
    QTest::addColumn<bool>("tools");
    // Case and trailing punctuation do not matter: "FX_QUESTION." is still found as fx_question.
    QTest::newRow("capitals and full stop") << "FX_QUESTION." << "fx_question" << false;
    // The specific intent wins over "general", even though "general" comes first in the answer.
    QTest::newRow("both general and finance") << "general or finance_action" << "finance_action" << true;
    QTest::newRow("mixed requires tools") << " mixed " << "mixed" << true;
    QTest::newRow("world clock") << "world_clock_question" << "world_clock_question" << false;
    QTest::newRow("no intent name") << "I think it is about money" << "general" << false;
    // An empty answer still counts as an answer: the intent is general and the confidence stays
    // 0.9.
    QTest::newRow("empty") << "" << "general" << false;
  }
  void routes_by_classifier_label() {
    QFETCH(QString, label);
    QFETCH(QString, intent);
    QFETCH(bool, tools);
    QString asked;
    const AgentRoute route = route_agent_prompt("  明天上班 ", "zh", std::nullopt, [&](const QString& p) {
      asked = p;
      return label;
    });
    // The classifier sees the prompt without its outer blanks, and the segment below carries the
    // same trimmed text.
    QCOMPARE(asked, QString::fromUtf8("明天上班"));
    QCOMPARE(route.intent, intent);
    QCOMPARE(route.confidence, 0.9);
    QCOMPARE(route.requires_tools, tools);
    QCOMPARE(route.segments, (QList<AgentSegment>{{intent, QString::fromUtf8("明天上班")}}));
  }

  // The callback would answer finance_action, so asking it would show in both the count and the
  // intent. Confidence is 1.0 because nothing had to be guessed.
  void blank_prompt_is_general_without_asking() {
    int calls = 0;
    const AgentRoute route = route_agent_prompt(" \n\t", "en", ChatMessages{}, [&](const QString&) {
      ++calls;
      return QStringLiteral("finance_action");
    });
    QCOMPARE(calls, 0);
    QCOMPARE(route.intent, QString("general"));
    QCOMPARE(route.confidence, 1.0);
    QCOMPARE(route.segments, (QList<AgentSegment>{{"general", ""}}));
    QVERIFY(!route.requires_tools);
  }

  void without_classifier_or_when_it_throws() {
    const AgentRoute plain = route_agent_prompt("add Netflix 15", "en");
    QCOMPARE(plain.intent, QString("general"));
    // 0.25 marks a route chosen without any classifier, against 0.9 with a label and 1.0 for a
    // blank prompt.
    QCOMPARE(plain.confidence, 0.25);
    const AgentRoute thrown =
        route_agent_prompt("add Netflix 15", "en", std::nullopt, [](const QString&) -> QString {
          // The router has to catch this itself; if it let the error through, the test would end
          // here.
          throw ProviderError("boom");
        });
    QCOMPARE(thrown.intent, QString("general"));
    QVERIFY(!thrown.requires_tools);
  }

  // The classifier over the wire: its request, and its answer for replies and failures.
  void classifier_request_and_answers() {
    // The handler reads content and status by reference, so assigning to them below changes the
    // next reply without a new server.
    QString content = QStringLiteral("Label: World_Clock_Question");
    int status = 200;
    LoopbackHttpServer server([&](const HttpRequest&) {
      return status == 200 ? HttpResponse::json(reply_body(content)) : HttpResponse::json("{}", status);
    });
    const ProviderConfig provider = loopback_provider(server);

    QCOMPARE(_classify_intent_with_model(provider, QString::fromUtf8("东京几点"), "en"),
             QString("world_clock_question"));
    const ordered_json body = body_of(server.requests().first());
    // The answer is one label, so a cap of 12 tokens is enough.
    QCOMPARE(body["max_tokens"].get<int>(), 12);
    QCOMPARE(body["messages"].size(), std::size_t(2));
    QCOMPARE(QString::fromStdString(body["messages"][0]["content"].get<std::string>()),
             QString("Return exactly one label and no explanation.\n"
                     "Classify the user request into one of these labels only:\n"
                     "- finance_action\n- fx_question\n- world_clock_question\n- general\n- mixed\n"));
    QCOMPARE(QString::fromStdString(body["messages"][1]["content"].get<std::string>()), QString::fromUtf8("东京几点"));

    // The result is ignored; the call is made for its request, which is read back as the last one
    // received.
    _classify_intent_with_model(provider, "x", "zh");
    const QString zh_system =
        QString::fromStdString(body_of(server.requests().last())["messages"][0]["content"].get<std::string>());
    // Only the opening instruction is in Chinese; the English text resumes at "Classify".
    QVERIFY(zh_system.startsWith(QString::fromUtf8("请只返回一个标签，不要解释。\nClassify")));

    // The fixed test order: "general" before "mixed".
    content = QStringLiteral("mixed, general");
    QCOMPARE(_classify_intent_with_model(provider, "x", "en"), QString("general"));
    content = QStringLiteral("no idea");
    QCOMPARE(_classify_intent_with_model(provider, "x", "en"), QString("general"));
    content = QString();
    QCOMPARE(_classify_intent_with_model(provider, "x", "en"), QString("general"));
    // From here the server answers with HTTP 500, and the classifier returns "general" instead of
    // throwing.
    status = 500;
    QCOMPARE(_classify_intent_with_model(provider, "x", "en"), QString("general"));

    // Routing through the provider: an HTTP 500 routes to "general".
    const AgentRoute route = route_agent_prompt("add one server", "en", std::nullopt, [&](const QString& p) {
      return _classify_intent_with_model(provider, p, "en");
    });
    QCOMPARE(route.intent, QString("general"));
    QVERIFY(!route.requires_tools);
  }
};

QTEST_GUILESS_MAIN(TestAiRouter)
#include "tst_ai_router.moc"
