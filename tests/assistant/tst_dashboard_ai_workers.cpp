#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include "assistant/dashboard_ai_workers.h"
#include "support/scripted_model.h"

using namespace varnok;
using varnok::test::HttpResponse;
using varnok::test::ScriptedModel;

Q_DECLARE_METATYPE(varnok::test::HttpResponse)

namespace {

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
  QStringList seen;
  QObject* button = nullptr;
  QObject* label = nullptr;

  void watch(ConnectionTestThread* w) {
    connect(w, &ConnectionTestThread::succeeded, this, [this, w](const QString& t) {
      seen << "succeeded:" + t;
      button = w->button();
      label = w->status_label();
    });
    connect(w, &ConnectionTestThread::failed, this, [this](const QString& t) { seen << "failed:" + t; });
  }
  void watch(OpenRouterModelsThread* w) {
    connect(w, &OpenRouterModelsThread::completed, this,
            [this](const QStringList& ids) { seen << "completed:" + ids.join(','); });
    connect(w, &OpenRouterModelsThread::failed, this, [this](const QString& t) { seen << "failed:" + t; });
  }
};

// Starts the worker through the registry and waits until it was run, reported and deleted.
template <typename Worker>
QStringList run_worker(Worker* worker, Outcomes& out) {
  out.watch(worker);
  QPointer<Worker> alive(worker);
  WorkerRegistry::instance().start(worker);
  if (!QTest::qWaitFor([&] { return alive.isNull(); }, 20000)) return {"<still running>"};
  return out.seen;
}

}  // namespace

class TestDashboardAiWorkers : public QObject {
  Q_OBJECT
 private slots:
  void connection_test_data() {
    QTest::addColumn<QString>("lang");
    QTest::addColumn<HttpResponse>("reply");
    QTest::addColumn<QString>("outcome");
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
    QCOMPARE(messages[0].toObject().value("content").toString(),
             QString("Reply with one short confirmation sentence only."));
    QCOMPARE(messages[1].toObject().value("content").toString(), QString("Health check"));
  }

  // The page's button and label travel with the worker and are read back in its slot.
  void connection_test_carries_targets() {
    ScriptedModel model;
    model.push_reply("ok");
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
    QTest::newRow("ids once, in order")
        << HttpResponse::json(R"({"data":[{"id":"z/x"},{"id":"a/y"},{"id":" a/y "},5,{"id":""},{"name":"n"}]})")
        << "completed:z/x,a/y";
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

QTEST_GUILESS_MAIN(TestDashboardAiWorkers)
#include "tst_dashboard_ai_workers.moc"
