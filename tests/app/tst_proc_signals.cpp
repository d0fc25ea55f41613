// The system's requests to end the program: SIGTERM and SIGHUP quit as Quit does (the state
// files written, exit status 0), and a start removes what a killed save left behind.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <csignal>

namespace {

const QString kBinary = QString::fromUtf8(VARNOK_BINARY);

QString data_dir() { return qEnvironmentVariable("LOCALAPPDATA") + "/Varnok"; }

bool touch(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write("{\"chat\": \"private\"}") > 0;
}

}  // namespace

class TestProcSignals : public QObject {
  Q_OBJECT

 private slots:
  void init() { QDir(data_dir()).removeRecursively(); }

  void quits_as_quit_does_data() {
    QTest::addColumn<int>("signal_number");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
  }
  void quits_as_quit_does() {
    QFETCH(int, signal_number);
    QVERIFY(QDir().mkpath(data_dir()));
    const QDir dir(data_dir());
    // What killed saves leave: the writer's temporary files go, anything else stays.
    QVERIFY(touch(dir.filePath(".dashboard.json.Xy12Zq")));
    QVERIFY(touch(dir.filePath(".ui_state.json.abcdef")));
    QVERIFY(touch(dir.filePath(".notes.txt")));

    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(kBinary, {});
    QVERIFY(p.waitForStarted());
    QVERIFY(QTest::qWaitFor(
        [&] { return QFileInfo::exists(dir.filePath("ui_state.json")) || p.state() == QProcess::NotRunning; }, 60000));
    QCOMPARE(p.state(), QProcess::Running);
    QVERIFY(!QFileInfo::exists(dir.filePath(".dashboard.json.Xy12Zq")));
    QVERIFY(!QFileInfo::exists(dir.filePath(".ui_state.json.abcdef")));
    QVERIFY(QFileInfo::exists(dir.filePath(".notes.txt")));

    // Both state files are gone; only the quit's save brings them back.
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(dir.filePath("dashboard.json")); }, 60000));
    QTest::qWait(500);
    QVERIFY(QFile::remove(dir.filePath("ui_state.json")));
    QVERIFY(QFile::remove(dir.filePath("dashboard.json")));
    QCOMPARE(::kill(static_cast<pid_t>(p.processId()), signal_number), 0);
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    QVERIFY(QFileInfo::exists(dir.filePath("ui_state.json")));
    QVERIFY(QFileInfo::exists(dir.filePath("dashboard.json")));
  }
};

QTEST_GUILESS_MAIN(TestProcSignals)
#include "tst_proc_signals.moc"
