// Quitting during a sweep of 50 targets whose pings and lookups all hang: the process exits
// promptly. The test runs itself a second time as the quitting program.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "dashboard/country_lookup.h"
#include "dashboard/server_workers.h"
#include "dashboard_ui/server_monitor_card.h"
#include "support/loopback_http_server.h"

using namespace varnok;
using varnok::test::HttpRequest;
using varnok::test::HttpResponse;
using varnok::test::LoopbackHttpServer;

namespace {

constexpr int kTargets = 50;

int run_quitting_program(int argc, char** argv) {
  QApplication app(argc, argv);
  auto stall = [](const HttpRequest&) {
    HttpResponse r;
    r.stall = true;
    return r;
  };
  LoopbackHttpServer geo1(stall);
  LoopbackHttpServer geo2(stall);
  qputenv(kGeo1EnvName, geo1.base_url().toUtf8());
  qputenv(kGeo2EnvName, geo2.base_url().toUtf8());
  ServerStatusCardV2 card;
  QStringList targets;
  for (int i = 1; i <= kTargets; ++i) targets.append(QStringLiteral("1.0.0.%1").arg(i));
  card.set_targets(targets);
  // Quit once the lookups hang in their transfers and the pings in their commands.
  QTimer::singleShot(600, &app, [&app, &geo1] {
    std::printf("quitting %d\n", geo1.request_count());
    std::fflush(stdout);
    app.quit();
  });
  return app.exec();
}

}  // namespace

class TestServerMonitorQuit : public QObject {
  Q_OBJECT

 private slots:
  void quits_within_two_seconds() {
    QTemporaryDir dir;
    QFile script(dir.filePath("ping"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nexec sleep 30\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", dir.path() + ":" + env.value("PATH"));
    // The stand-in services keep their stalled sockets to the end; the leak check at exit is
    // about them, not the program, and would only slow the exit being measured.
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {"--quitting-program"});
    QVERIFY(child.waitForStarted());
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += child.readAllStandardOutput()).contains('\n'), 20000);
    QElapsedTimer t;
    t.start();
    QVERIFY(child.waitForFinished(20000));
    const qint64 ms = t.elapsed();
    qInfo("exit took %lld ms", ms);
    QVERIFY2(out.startsWith("quitting ") && out.mid(9).trimmed().toInt() > 0, out.constData());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QVERIFY2(ms < 2000, qPrintable(QStringLiteral("exit took %1 ms").arg(ms)));
  }
};

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--quitting-program") == 0) return run_quitting_program(argc, argv);
  QApplication app(argc, argv);
  TestServerMonitorQuit test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_server_monitor_quit.moc"
