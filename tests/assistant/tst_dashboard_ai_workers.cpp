/*
 * Runs the three network workers (connection test, chat turn, model list) against a scripted local
 * HTTP server and checks both the signals they send and the requests they make. A test queues its
 * replies in the order the worker will ask for them, hands the worker to run_worker, and gets back
 * the signals as strings collected by Outcomes. The order of the queued replies is therefore part
 * of each test: a full chat turn takes extraction, retry, judge, classifier and then the stream.
 * Tests of the OpenRouter endpoint point it at the local server through an environment variable
 * while the worker runs.
 */
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTest>

#include "assistant/dashboard_ai_workers.h"
#include "support/scripted_model.h"

using namespace varnok;
using varnok::test::HttpResponse;
using varnok::test::ScriptedModel;

// The data-driven tests keep HttpResponse in table columns, which store values as QVariant, so
// Qt's meta-type system has to know the type. The macro must stand outside any namespace.
Q_DECLARE_METATYPE(varnok::test::HttpResponse)

namespace {

// The key doubles as the name, which is why the connection tests expect "Local connected". The API
// key comes back in the checks as "Bearer sk-test".
ProviderConfig local_provider(const QString& base_url) {
  ProviderConfig p;
  p.key = p.name = QStringLiteral("Local");
  p.model = QStringLiteral("m-1");
  p.api_key = QStringLiteral("sk-test");
  p.base_url = base_url;
  return p;
}

// Every signal a worker sent, in arrival order, as "signal:argument".
class Outcomes : public QObject {
 public:
  // One list for all signals keeps their relative order, so a delta that came after the outcome
  // would make the comparison fail.
  QStringList seen;
  // Copied from the worker inside the succeeded slot, because the worker is already deleted when
  // run_worker returns. Stays null when the test fails.
  QObject* button = nullptr;
  QObject* label = nullptr;

  // Passing `this` as context makes Qt run the lambdas in the thread that Outcomes lives in, even
  // when the signal comes from another thread. `seen` therefore needs no lock, but the event loop
  // must run for anything to arrive.
  void watch(ConnectionTestThread* w) {
    connect(w, &ConnectionTestThread::succeeded, this, [this, w](const QString& t) {
      seen << "succeeded:" + t;
      button = w->button();
      label = w->status_label();
    });
    connect(w, &ConnectionTestThread::failed, this, [this](const QString& t) { seen << "failed:" + t; });
  }
  QList<qint64> delta_ms;  // arrival of each delta, from the start of the turn
  QElapsedTimer clock;

  void watch(OpenRouterStreamThread* w) {
    // run_worker calls watch before it starts the worker, so the times count from just before the
    // start.
    clock.start();
    connect(w, &OpenRouterStreamThread::delta, this, [this](const QString& t) {
      seen << "delta:" + t;
      delta_ms << clock.elapsed();
    });
    connect(w, &OpenRouterStreamThread::completed, this,
            [this](const QString& text, const QVariantMap& usage, const QString& intent, bool tools) {
              // As compact JSON an empty usage map reads "{}" and a filled one reads like the
              // event that brought it, for example {"total_tokens":9}.
              const QByteArray u = QJsonDocument(QJsonObject::fromVariantMap(usage)).toJson(QJsonDocument::Compact);
              // The form of arg() with several arguments fills all places in one pass, so a "%2"
              // inside the reply text would not be replaced.
              seen << QString("completed:%1|%2|%3|%4").arg(text, QString::fromUtf8(u), intent, tools ? "true" : "false");
            });
    connect(w, &OpenRouterStreamThread::failed, this, [this](const QString& t) { seen << "failed:" + t; });
  }
  void watch(OpenRouterModelsThread* w) {
    // An empty list gives "completed:" with nothing after it, which still differs from a failure.
    connect(w, &OpenRouterModelsThread::completed, this,
            [this](const QStringList& ids) { seen << "completed:" + ids.join(','); });
    connect(w, &OpenRouterModelsThread::failed, this, [this](const QString& t) { seen << "failed:" + t; });
  }
};

// Starts the worker through the registry and waits until it was run, reported and deleted.
template <typename Worker>
QStringList run_worker(Worker* worker, Outcomes& out) {
  // Connected before the start, or a signal sent early could be missed.
  out.watch(worker);
  // QPointer turns null when the worker is destroyed. That is the end condition below, and the raw
  // pointer must not be used after it.
  QPointer<Worker> alive(worker);
  WorkerRegistry::instance().start(worker);
  // qWaitFor keeps processing events, which is what delivers queued signals and deferred deletion.
  // After 20 seconds a marker is returned instead, so the comparison fails with readable text and
  // the test does not hang.
  if (!QTest::qWaitFor([&] { return alive.isNull(); }, 20000)) return {"<still running>"};
  return out.seen;
}

// Extraction without calls or text, an empty retry, a judge that needs no tool, the classifier.
void push_conversational_preamble(ScriptedModel& model, const QString& intent = "general") {
  // A valid envelope with neither message nor calls, so the turn has no answer yet and goes on.
  // The four replies take request indexes 0 to 3, which leaves index 4 for the stream.
  model.push_reply(R"({"message":"","tools":[]})");
  model.push_reply("");
  model.push_reply(R"({"requires_tool":false})");
  model.push_reply(intent);
}

// The limits in request order tell which steps a turn went through: 700 extraction, 400 retry, 120
// judge, 12 classifier. A request without the key shows as -1.
QList<int> max_tokens_of(const ScriptedModel& model) {
  QList<int> limits;
  for (int i = 0; i < model.request_count(); ++i) limits << model.body(i).value("max_tokens").toInt(-1);
  return limits;
}

// The language is fixed to "en"; the check of the system prompt in turn_streams_a_reply depends on
// it.
QStringList run_turn(const ProviderConfig& provider, const QString& prompt, Outcomes& out,
                     const ChatMessages& history = {}) {
  return run_worker(new OpenRouterStreamThread(provider, prompt, "en", history, {}), out);
}

// Split inside a word, so the final "Hello" shows that chunks are joined with nothing between
// them.
const QByteArray kHel = R"(data: {"choices":[{"delta":{"content":"Hel"}}]})";
const QByteArray kLo = R"(data: {"choices":[{"delta":{"content":"lo"}}]})";

// Port 0 lets the system pick a free port. The listener is closed again before the number is
// returned, so that a connection to it is refused.
quint16 closed_port() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  const quint16 port = probe.serverPort();
  probe.close();
  return port;
}

}  // namespace

// Qt Test runs a slot once for each row filled in by the slot of the same name ending in "_data",
// and a slot without such a partner once.
class TestDashboardAiWorkers : public QObject {
  Q_OBJECT
 private slots:
  // Tool calls in the first reply end the turn there: no routing, no classifier, no stream.
  void turn_with_tool_calls() {
    ScriptedModel model;
    const QString reply =
        R"({"message":"ok","tools":[{"tool":"add","name":"Netflix","amount":15,"currency":"USD"}]})";
    // The reply is padded with spaces and a newline, while the expected text is not: the outcome
    // carries the trimmed reply, JSON envelope included.
    model.push_reply("  " + reply + "\n");
    Outcomes out;
    // No scripted reply contains "finance_action"; the intent follows from the tool calls alone.
    QCOMPARE(run_turn(local_provider(model.base_url()), "add Netflix 15 USD", out),
             QStringList{"completed:" + reply + "|{}|finance_action|true"});
    QCOMPARE(max_tokens_of(model), QList<int>{700});
  }

  // A message without calls is the answer: extraction, retry and judge, no stream.
  void turn_with_extracted_message() {
    ScriptedModel model;
    model.push_reply(R"({"message":"你好！我是Varnok助手，有什么可以帮到你？","tools":[]})");
    model.push_reply("");
    model.push_reply(R"({"requires_tool":false})");
    Outcomes out;
    QCOMPARE(run_turn(local_provider(model.base_url()), "hi", out),
             QStringList{"completed:你好！我是Varnok助手，有什么可以帮到你？|{}|general|false"});
    // The classifier's 12 is absent, so the intent "general" was given without asking the model
    // for it.
    QCOMPARE(max_tokens_of(model), (QList<int>{700, 400, 120}));
  }

  // Neither calls nor text: classify, then stream; chunks as they come, the line after "[DONE]"
  // never read.
  void turn_streams_a_reply() {
    ScriptedModel model;
    push_conversational_preamble(model);
    // ": ping" is a comment line of the event stream and brings no delta. "data:[DONE]" has no
    // space after the colon and must still end the stream, so the "!" behind it appears in no
    // signal.
    model.push_stream({kHel, ": ping", kLo, "data:[DONE]", R"(data: {"choices":[{"delta":{"content":"!"}}]})"});
    Outcomes out;
    const ChatMessages history{{"user", "earlier"}, {"assistant", "before"}};
    QCOMPARE(run_turn(local_provider(model.base_url()), "tell me something", out, history),
             (QStringList{"delta:Hel", "delta:lo", "completed:Hello|{}|general|false"}));
    QCOMPARE(max_tokens_of(model), (QList<int>{700, 400, 120, 12, -1}));
    const QJsonObject body = model.body(4);
    QCOMPARE(body.value("stream").toBool(), true);
    // Checked apart from the list above, because -1 would also stand for a max_tokens that is
    // present but not a number.
    QVERIFY(!body.contains("max_tokens"));
    QVERIFY(!body.contains("stream_options"));
    const QJsonArray messages = body.value("messages").toArray();
    QVERIFY2(messages[0].toObject().value("content").toString().startsWith(
                 "Reply in concise English.\nYou are the Varnok assistant.\n"),
             qPrintable(messages[0].toObject().value("content").toString()));
    // Index 0 is the system prompt, so the history begins at 1 and the new prompt comes last.
    QCOMPARE(messages[1].toObject().value("content").toString(), QString("earlier"));
    QCOMPARE(messages.last().toObject().value("content").toString(), QString("tell me something"));
    QCOMPARE(model.requests().at(4).headers.value("authorization"), QByteArray("Bearer sk-test"));
  }

  // OpenRouter: attribution headers, usage asked for as the body's last key, and the last usage
  // event's object in the outcome.
  void openrouter_stream_carries_usage() {
    ScriptedModel model;
    push_conversational_preamble(model);
    // The usage event has an empty choices array: it must add no delta and only fill the usage of
    // the outcome.
    model.push_stream({kHel, R"(data: {"choices":[],"usage":{"total_tokens":9}})", "data: [DONE]"});
    qputenv("VARNOK_OPENROUTER_BASE_URL", model.server().base_url().toUtf8());
    const ProviderConfig provider = resolve_provider_config(ordered_json{{"openrouter_api_key", "or-k"}});
    Outcomes out;
    const QStringList seen = run_turn(provider, "hello there", out);
    // Reset before the first comparison, because a failing QCOMPARE leaves the function at once
    // and the variable would stay set for later tests.
    qunsetenv("VARNOK_OPENROUTER_BASE_URL");
    QVERIFY(provider.is_openrouter);
    QCOMPARE(seen, (QStringList{"delta:Hel", R"(completed:Hel|{"total_tokens":9}|general|false)"}));
    QCOMPARE(model.request_count(), 5);
    const auto stream = model.requests().at(4);
    QCOMPARE(stream.path, QByteArray("/api/v1/chat/completions"));
    QCOMPARE(stream.headers.value("x-title"), QByteArray("Varnok"));
    QVERIFY(!stream.headers.value("http-referer").isEmpty());
    // Compared as raw bytes, since a parsed QJsonObject does not keep the order of the keys.
    QVERIFY2(stream.body.endsWith(R"("stream_options":{"include_usage":true}})"), stream.body.constData());
  }

  // Every turn ends with exactly one outcome, after all of its deltas.
  void turn_outcomes_data() {
    // The reply to the fifth request. The four before it are the same for each row.
    QTest::addColumn<HttpResponse>("last");
    QTest::addColumn<QStringList>("events");
    // 42 is valid JSON but not an object. The failure ends the reading, so the "lo" in the next
    // line gives no delta.
    QTest::newRow("event that is no object") << test::stream_response({kHel, "data: 42", kLo})
                                             << QStringList{"delta:Hel", "failed:Stream event is not a JSON object"};
    QTest::newRow("error status of the stream")
        << HttpResponse::json(R"({"error":{"message":"Overloaded"}})", 503) << QStringList{"failed:Overloaded"};
    QTest::newRow("empty error body") << HttpResponse::text("", 500) << QStringList{"failed:Unknown error"};
    HttpResponse redirect = HttpResponse::text("", 307);
    redirect.headers.append(qMakePair(QByteArray("Location"), QByteArray("https://elsewhere.example/")));
    QTest::newRow("redirect")
        << redirect << QStringList{"failed:The provider answered with a redirect (HTTP 307), which is not followed."};
    // Nine bytes are sent where Content-Length promises 80. The body cannot be read whole, so the
    // message is built from the status code and reason instead.
    HttpResponse cut_off = HttpResponse::text("{\"error\":", 503);
    cut_off.reason = "Service Unavailable";
    cut_off.headers.append(qMakePair(QByteArray("Content-Length"), QByteArray("80")));
    QTest::newRow("error body cut off") << cut_off << QStringList{"failed:HTTP Error 503: Service Unavailable"};
    // An orderly end without any text is a completed turn with an empty answer, unlike the row
    // below that holds only an error event.
    QTest::newRow("comments and done only")
        << test::stream_response({": ping", "", "data: [DONE]"}) << QStringList{"completed:|{}|general|false"};
    QTest::newRow("error event after text is skipped")
        << test::stream_response({kHel, R"(data: {"error":{"message":"Rate limited"}})", "data: [DONE]"})
        << QStringList{"delta:Hel", "completed:Hel|{}|general|false"};
    // A stream that brought nothing is not reported as done.
    QTest::newRow("only an error event")
        << test::stream_response({R"(data: {"error":{"message":"Rate limited"}})", "data: [DONE]"})
        << QStringList{"failed:Rate limited"};
    // The whole message is sent as one delta before the outcome, so a listener that only shows
    // deltas still gets the text.
    QTest::newRow("plain body instead of a stream")
        << HttpResponse::json(R"({"choices":[{"message":{"content":"Plain answer"}}]})")
        << QStringList{"delta:Plain answer", "completed:Plain answer|{}|general|false"};
  }
  void turn_outcomes() {
    QFETCH(HttpResponse, last);
    QFETCH(QStringList, events);
    ScriptedModel model;
    push_conversational_preamble(model);
    model.push(last);
    Outcomes out;
    QCOMPARE(run_turn(local_provider(model.base_url()), "tell me", out), events);
    // Exactly five requests also means that neither the redirect nor an error status led to
    // another request to this server.
    QCOMPARE(model.request_count(), 5);
  }

  // A failing first request ends the turn at once with the provider's text.
  void turn_fails_early() {
    ScriptedModel model;
    model.push(HttpResponse::json(R"({"error":{"message":"Invalid API key"}})", 401));
    Outcomes out;
    QCOMPARE(run_turn(local_provider(model.base_url()), "hi", out), QStringList{"failed:Invalid API key"});
    QCOMPARE(model.request_count(), 1);

    // A fresh collector, since run_worker returns all that its Outcomes has seen and the first
    // turn's failure would still be in it.
    Outcomes refused;
    const QStringList seen =
        run_turn(local_provider(QString("http://127.0.0.1:%1/v1").arg(closed_port())), "hi", refused);
    // Also guards the index below: QCOMPARE leaves the function when the size differs.
    QCOMPARE(seen.size(), 1);
    QVERIFY2(seen[0].startsWith("failed:Connection failed: "), qPrintable(seen[0]));
    // The failure text is shown to the user, so it must not carry the API key.
    QVERIFY(!seen[0].contains("sk-test"));
  }

  // Each chunk reaches the interface thread as its line arrives, not at the end of the reply.
  void chunks_arrive_as_sent() {
    ScriptedModel model;
    push_conversational_preamble(model);
    model.push_stream({kHel, kLo, "data: [DONE]"}, 300);
    Outcomes out;
    QCOMPARE(run_turn(local_provider(model.base_url()), "tell me", out),
             (QStringList{"delta:Hel", "delta:lo", "completed:Hello|{}|general|false"}));
    QCOMPARE(out.delta_ms.size(), 2);
    // 150 ms is half of the 300 given to push_stream, which leaves room for a slow machine. Deltas
    // held back until the end would arrive almost together.
    QVERIFY2(out.delta_ms[1] - out.delta_ms[0] >= 150, qPrintable(QString::number(out.delta_ms[1] - out.delta_ms[0])));
  }

  void connection_test_data() {
    QTest::addColumn<QString>("lang");
    QTest::addColumn<HttpResponse>("reply");
    QTest::addColumn<QString>("outcome");
    // Empty content is still a success: the test asks whether the provider answers in the right
    // shape, not what it says. An empty choices array, further down, fails.
    QTest::newRow("empty content succeeds") << "en" << HttpResponse::json(test::chat_completion_body(""))
                                            << "succeeded:Local connected";
    QTest::newRow("translated") << "fr" << HttpResponse::json(test::chat_completion_body("OK."))
                                << "succeeded:Local connecté";
    QTest::newRow("chinese") << "zh" << HttpResponse::json(test::chat_completion_body("OK."))
                             << "succeeded:Local 连接成功";
    QTest::newRow("provider error") << "en"
                                    << HttpResponse::json(R"({"error":{"message":"Invalid API key"}})", 401)
                                    << "failed:Invalid API key";
    QTest::newRow("no choices") << "en" << HttpResponse::json(R"({"choices":[]})") << "failed:Provider returned no choices";
    // Six bytes of a promised 500, so the status line becomes the message, as in the chat turn.
    HttpResponse cut_off = HttpResponse::text("<html>", 502);
    cut_off.reason = "Bad Gateway";
    cut_off.headers.append(qMakePair(QByteArray("Content-Length"), QByteArray("500")));
    QTest::newRow("error body cut off") << "en" << cut_off << "failed:HTTP Error 502: Bad Gateway";
  }
  void connection_test() {
    QFETCH(QString, lang);
    QFETCH(HttpResponse, reply);
    QFETCH(QString, outcome);
    ScriptedModel model;
    model.push(reply);
    Outcomes out;
    QCOMPARE(run_worker(new ConnectionTestThread(local_provider(model.base_url()), lang), out),
             QStringList{outcome});
    QCOMPARE(model.request_count(), 1);
    const QJsonObject body = model.body(0);
    QCOMPARE(body.value("max_tokens").toInt(), 12);
    const QJsonArray messages = body.value("messages").toArray();
    QCOMPARE(messages.size(), 2);
    // The prompts are the same for the "fr" and "zh" rows; the language changes only the text of
    // the result.
    QCOMPARE(messages[0].toObject().value("content").toString(),
             QString("Reply with one short confirmation sentence only."));
    QCOMPARE(messages[1].toObject().value("content").toString(), QString("Health check"));
  }

  // A key goes only over https or to loopback: a plain-http provider elsewhere sends nothing and
  // says why; any loopback address works.
  void key_never_in_clear() {
    ordered_json settings = {
        {"active_provider", "Lan"},
        {"custom_providers",
         ordered_json::array(
             {{{"name", "Lan"}, {"base_url", "http://192.0.2.10/v1"}, {"api_key", "sk-test"}, {"model", "m-1"}}})}};
    const ProviderConfig lan = resolve_provider_config(settings);
    QVERIFY(lan.key_in_clear);
    QVERIFY(!lan.ready());
    QCOMPARE(lan.reason, key_in_clear_reason());
    QVERIFY(provider_reason_text(lan, "zh").startsWith("API Key 只通过 https 发送"));
    Outcomes out;
    // The worker refuses by itself, so the rule holds even for a caller that did not ask ready()
    // first. The chat turn below does the same.
    QCOMPARE(run_worker(new ConnectionTestThread(lan, "en"), out), QStringList{"failed:" + key_in_clear_reason()});
    Outcomes turn;
    QCOMPARE(run_turn(lan, "hi", turn), QStringList{"failed:" + key_in_clear_reason()});

    // Without a key nothing can leak; such a provider is only missing its key.
    settings["custom_providers"][0]["api_key"] = "";
    QVERIFY(!resolve_provider_config(settings).key_in_clear);
    QCOMPARE(resolve_provider_config(settings).reason, QString("Missing API Key."));
    settings["custom_providers"][0]["api_key"] = "sk-test";
    // Same host and key, only the scheme differs, and the flag is gone.
    settings["custom_providers"][0]["base_url"] = "https://192.0.2.10/v1";
    QVERIFY(!resolve_provider_config(settings).key_in_clear);

    // Loopback is a whole block of addresses, so this one differs from the usual one on purpose.
    // The key set again above is sent over plain http here, as the last check confirms.
    ScriptedModel model("127.0.0.2");
    model.push_reply("ok");
    settings["custom_providers"][0]["base_url"] = model.base_url().toStdString();
    const ProviderConfig local = resolve_provider_config(settings);
    QVERIFY(local.ready());
    Outcomes ok;
    QCOMPARE(run_worker(new ConnectionTestThread(local, "en"), ok), QStringList{"succeeded:Lan connected"});
    QCOMPARE(model.requests().first().headers.value("authorization"), QByteArray("Bearer sk-test"));
  }

  // The page's button and label travel with the worker and are read back in its slot.
  void connection_test_carries_targets() {
    ScriptedModel model;
    model.push_reply("ok");
    // Plain objects take the place of widgets, because the test runs without a GUI and only
    // compares the pointers.
    QObject button, label;
    auto* worker = new ConnectionTestThread(local_provider(model.base_url()), "en");
    worker->set_targets(&button, &label);
    Outcomes out;
    QCOMPARE(run_worker(worker, out), QStringList{"succeeded:Local connected"});
    QCOMPARE(out.button, &button);
    QCOMPARE(out.label, &label);
  }

  void catalogue_data() {
    QTest::addColumn<HttpResponse>("reply");
    QTest::addColumn<QString>("outcome");
    // Six entries give two ids. " a/y " is trimmed and then repeats "a/y"; the number, the empty
    // id and the entry without an id are dropped. "z/x" stays first, so the list is not sorted.
    QTest::newRow("ids once, in order")
        << HttpResponse::json(R"({"data":[{"id":"z/x"},{"id":"a/y"},{"id":" a/y "},5,{"id":""},{"name":"n"}]})")
        << "completed:z/x,a/y";
    // An empty array is a valid catalogue and completes, while a missing "data" is a failure.
    QTest::newRow("empty list") << HttpResponse::json(R"({"data":[]})") << "completed:";
    QTest::newRow("no data") << HttpResponse::json(R"({"models":[]})") << "failed:Invalid model list response";
    QTest::newRow("no object") << HttpResponse::json("[1,2]") << "failed:Invalid model list response";
    QTest::newRow("no JSON") << HttpResponse::text("<html>") << "failed:Model list response is not valid JSON";
    QTest::newRow("error status") << HttpResponse::json(R"({"error":{"message":"No auth"}})", 401)
                                  << "failed:No auth";
    HttpResponse redirect = HttpResponse::text("", 302);
    redirect.headers.append(qMakePair(QByteArray("Location"), QByteArray("https://elsewhere.example/")));
    QTest::newRow("redirect not followed")
        << redirect << "failed:The provider answered with a redirect (HTTP 302), which is not followed.";
  }
  void catalogue() {
    QFETCH(HttpResponse, reply);
    QFETCH(QString, outcome);
    ScriptedModel model;
    model.push(reply);
    qputenv("VARNOK_OPENROUTER_BASE_URL", model.server().base_url().toUtf8());
    Outcomes out;
    // The key is given with spaces and a newline around it, as a pasted key may have. The header
    // check below expects it trimmed, "Bearer or-key".
    QCOMPARE(run_worker(new OpenRouterModelsThread("  or-key \n"), out), QStringList{outcome});
    qunsetenv("VARNOK_OPENROUTER_BASE_URL");
    QCOMPARE(model.request_count(), 1);
    const auto req = model.requests().at(0);
    QCOMPARE(req.method, QByteArray("GET"));
    QCOMPARE(req.path, QByteArray("/api/v1/models"));
    QCOMPARE(req.headers.value("authorization"), QByteArray("Bearer or-key"));
    QCOMPARE(req.headers.value("x-title"), QByteArray("Varnok"));
    QVERIFY(req.headers.contains("http-referer"));
  }
};

// Creates a QCoreApplication, enough for the event loop that the workers' signals need, and
// requires no display.
QTEST_GUILESS_MAIN(TestDashboardAiWorkers)
#include "tst_dashboard_ai_workers.moc"
