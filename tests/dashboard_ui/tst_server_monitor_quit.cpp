// Quitting during a sweep of 50 (or 1,500) targets whose pings and lookups all hang: the process
// exits promptly. The test runs itself a second time as the quitting program. A monitor that
// goes drops its lookups still queued.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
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

int run_quitting_program(int argc, char** argv) {
  const int targets_count = argc > 2 ? std::atoi(argv[2]) : 50;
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
  for (int i = 1; i <= targets_count; ++i) targets.append(QStringLiteral("1.0.%1.%2").arg(i / 250).arg(i % 250 + 1));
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
  void quits_promptly_data() {
    QTest::addColumn<int>("targets");
    QTest::addColumn<int>("limit_ms");
    QTest::newRow("50 targets") << 50 << 2000;
    QTest::newRow("1,500 targets") << 1500 << 3000;
  }
  void quits_promptly() {
    QFETCH(int, targets);
    QFETCH(int, limit_ms);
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
    child.start(QCoreApplication::applicationFilePath(), {"--quitting-program", QString::number(targets)});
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
    QVERIFY2(ms < limit_ms, qPrintable(QStringLiteral("exit took %1 ms").arg(ms)));
  }

  // A monitor that goes while 1,500 lookups hang or wait: none of them holds the pool.
  void lookups_go_with_the_monitor() {
    auto stall = [](const HttpRequest&) {
      HttpResponse r;
      r.stall = true;
      return r;
    };
    LoopbackHttpServer geo1(stall);
    LoopbackHttpServer geo2(stall);
    qputenv(kGeo1EnvName, geo1.base_url().toUtf8());
    qputenv(kGeo2EnvName, geo2.base_url().toUtf8());
    {
      ServerStatusCardV2 card;
      QStringList targets;
      for (int i = 1; i <= 1500; ++i) targets.append(QStringLiteral("1.1.%1.%2").arg(i / 250).arg(i % 250 + 1));
      card.set_targets(targets);
      QTRY_VERIFY_WITH_TIMEOUT(geo1.request_count() > 0, 10000);
    }
    QElapsedTimer t;
    t.start();
    QVERIFY(QThreadPool::globalInstance()->waitForDone(3000));
    qInfo("lookups ended %lld ms after the monitor went", t.elapsed());
    qunsetenv(kGeo1EnvName);
    qunsetenv(kGeo2EnvName);
  }
};

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--quitting-program") == 0) return run_quitting_program(argc, argv);
  QApplication app(argc, argv);
  TestServerMonitorQuit test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_server_monitor_quit.moc"
