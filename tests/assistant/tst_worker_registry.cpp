#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSocketNotifier>
#include <QTest>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "assistant/dashboard_ai_workers.h"
#include "support/loopback_http_server.h"
#include "support/scripted_model.h"

using namespace varnok;
using varnok::test::HttpRequest;
using varnok::test::HttpResponse;
using varnok::test::LoopbackHttpServer;
using varnok::test::ScriptedModel;

namespace {

ProviderConfig provider_at(const QString& base_url) {
  ProviderConfig p;
  p.key = p.name = QStringLiteral("Local");
  p.model = QStringLiteral("m-1");
  p.api_key = QStringLiteral("sk-test");
  p.base_url = base_url;
  return p;
}

HttpResponse stalled() {
  HttpResponse r;
  r.stall = true;
  return r;
}

// The program's side of the quit test: starts a chat turn against the model at argv[2],
// prints any outcome, quits when the parent writes a line, and tells whether the worker was
// stopped and deleted by the time the event loop returned.
int run_quit_child(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  auto* worker = new OpenRouterStreamThread(provider_at(QString::fromUtf8(argv[2])), "tell me", "en", {}, {});
  QObject receiver;
  const auto outcome = [] { std::puts("outcome"); };
  QObject::connect(worker, &OpenRouterStreamThread::delta, &receiver, outcome);
  QObject::connect(worker, &OpenRouterStreamThread::completed, &receiver, outcome);
  QObject::connect(worker, &OpenRouterStreamThread::failed, &receiver, outcome);
  WorkerRegistry::instance().start(worker);
  QSocketNotifier stdin_note(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&stdin_note, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
  QPointer<OpenRouterStreamThread> alive(worker);
  const int code = app.exec();
  std::puts(alive.isNull() ? "stopped" : "still there");
  return code;
}

}  // namespace

class TestWorkerRegistry : public QObject {
  Q_OBJECT
 private slots:
  // A finished worker is released by the registry; its outcome arrived first.
  void finished_worker_is_deleted() {
    LoopbackHttpServer server([](const HttpRequest&) {
      return HttpResponse::json(R"({"choices":[{"message":{"content":"ok"}}]})");
    });
    WorkerRegistry registry;
    auto* worker = new ConnectionTestThread(provider_at(server.base_url()), "en");
    QPointer<ConnectionTestThread> alive(worker);
    QStringList seen;
    connect(worker, &ConnectionTestThread::succeeded, this, [&](const QString& t) { seen << t; });
    registry.start(worker);
    QCOMPARE(registry.count(), 1);
    QTRY_VERIFY(alive.isNull());
    QCOMPARE(seen, QStringList{"Local connected"});
    QCOMPARE(registry.count(), 0);
  }

  // Shutting down stops a stalled request long before its 30 s time-out; the stopped run
  // reports nothing and is deleted.
  void shutdown_aborts_a_stalled_worker() {
    LoopbackHttpServer server([](const HttpRequest&) { return stalled(); });
    WorkerRegistry registry;
    auto* worker = new ConnectionTestThread(provider_at(server.base_url()), "en");
    QPointer<ConnectionTestThread> alive(worker);
    int outcomes = 0;
    connect(worker, &ConnectionTestThread::succeeded, this, [&] { ++outcomes; });
    connect(worker, &ConnectionTestThread::failed, this, [&] { ++outcomes; });
    registry.start(worker);
    QTRY_COMPARE(server.request_count(), 1);
    QElapsedTimer timer;
    timer.start();
    registry.shutdown();
    QVERIFY2(timer.elapsed() < WorkerRegistry::kQuitWaitMs, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(alive.isNull());
    QCoreApplication::processEvents();
    QCOMPARE(outcomes, 0);
  }

  // Quitting the program during a stalled turn: the worker is stopped and deleted at quit, the
  // program is out within 3 s with exit code 0, no thread warning and no outcome.
  void quit_during_a_stalled_turn_data() {
    QTest::addColumn<bool>("in_stream");
    QTest::newRow("first request") << false;
    QTest::newRow("streamed reply") << true;
  }
  void quit_during_a_stalled_turn() {
    QFETCH(bool, in_stream);
    ScriptedModel model;
    if (in_stream) {
      model.push_reply(R"({"message":"","tools":[]})");
      model.push_reply("");
      model.push_reply(R"({"requires_tool":false})");
      model.push_reply("general");
      model.push_stream({R"(data: {"choices":[{"delta":{"content":"late"}}]})"}, 60000);
    } else {
      model.push(stalled());
    }
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {"--quit-child", model.base_url()});
    QVERIFY(child.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(model.request_count(), in_stream ? 5 : 1, 20000);
    QElapsedTimer timer;
    timer.start();
    child.write("quit\n");
    QVERIFY(child.waitForFinished(10000));
    const qint64 took = timer.elapsed();
    const QByteArray err = child.readAllStandardError();
    QVERIFY2(took < 3000, qPrintable(QString::number(took)));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(child.exitCode() == 0, err.constData());
    QVERIFY2(!err.contains("QThread"), err.constData());
    QCOMPARE(child.readAllStandardOutput(), QByteArray("stopped\n"));
  }
};

int main(int argc, char** argv) {
  if (argc > 2 && std::strcmp(argv[1], "--quit-child") == 0) return run_quit_child(argc, argv);
  QCoreApplication app(argc, argv);
  TestWorkerRegistry t;
  return QTest::qExec(&t, argc, argv);
}
#include "tst_worker_registry.moc"
