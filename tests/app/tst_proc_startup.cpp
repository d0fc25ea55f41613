/*
 * Runs the real program as a child process and checks how a start ends: refused options, a second
 * start handing over to the first, a missing icon, and an unusable data folder. Results are read
 * from outside, through the exit code, the error stream, the data folder and the single-instance
 * socket. init() removes the data folder before each test, so every case begins as a first start.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString kBinary = QString::fromUtf8(VARNOK_BINARY);

QString data_dir() { return qEnvironmentVariable("LOCALAPPDATA") + "/Varnok"; }
// The socket's presence shows that a running copy holds the name; its absence shows that the name
// is free.
QString socket_path() { return qEnvironmentVariable("XDG_RUNTIME_DIR") + "/Varnok.SingleInstance"; }

int mode_of(const QString& path) {
  // Zeroed first, so a path that can't be read gives mode 0, which matches none of the expected
  // values.
  struct stat st {};
  ::stat(QFile::encodeName(path).constData(), &st);
  // The mask drops the file type and keeps the permission bits: a folder's 040700 becomes 0700.
  return static_cast<int>(st.st_mode & 07777);
}

// The program's own copy in `folder`, next to which there is no icon (a hard link where possible).
QString copy_binary_to(const QString& folder) {
  const QString target = folder + "/varnok";
  // A hard link can't cross file systems; then the program is copied instead.
  if (::link(QFile::encodeName(kBinary).constData(), QFile::encodeName(target).constData()) != 0)
    QFile::copy(kBinary, target);
  return target;
}

}  // namespace

class TestProcStartup : public QObject {
  Q_OBJECT

 private slots:
  void init() { QDir(data_dir()).removeRecursively(); }

  // The last row also has an unknown option, yet the error must be about --lang.
  void bad_language_exits_2_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");
    QTest::newRow("upper case") << QStringList{"--lang", "EN"} << "invalid choice: 'EN'";
    QTest::newRow("bare") << QStringList{"--lang"} << "expected one argument";
    QTest::newRow("unknown after equals") << QStringList{"--lang=xx", "--other"} << "invalid choice: 'xx'";
  }
  // The language is checked before anything is set up, so neither the data folder nor the socket
  // may exist afterwards.
  void bad_language_exits_2() {
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    QProcess p;
    p.start(kBinary, args);
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 2);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(err.startsWith("usage: varnok [--lang {en,zh,es,de,fr,ja,ko}]\nvarnok: error: argument --lang: "), qPrintable(err));
    QVERIFY(err.contains(error));
    QVERIFY(p.readAllStandardOutput().isEmpty());
    QVERIFY(!QFileInfo::exists(data_dir()));
    QVERIFY(!QFileInfo::exists(socket_path()));
  }

  // A first start sets up its folder and ledger; a later start hands over and exits 0, even with
  // an option the first copy would refuse.
  void first_start_then_hand_over() {
    QProcess first;
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(kBinary, {"--lang", "de"});
    QVERIFY(first.waitForStarted());
    // The saved state file tells that the window is up; an early exit ends the wait too and is
    // caught by the check that follows.
    QVERIFY(QTest::qWaitFor([&] {
      return QFileInfo::exists(data_dir() + "/ui_state.json") || first.state() == QProcess::NotRunning;
    }, 60000));
    QCOMPARE(first.state(), QProcess::Running);
    QCOMPARE(mode_of(data_dir()), 0700);
    QVERIFY(QFileInfo(data_dir() + "/finance.db").size() > 0);
    QVERIFY(QFileInfo(data_dir() + "/finance_backups").isDir());
    QVERIFY(QFileInfo::exists(socket_path()));

    // The second list holds a language that a first copy refuses with exit code 2. Here it must be
    // neither refused nor reported, because the hand-over comes first.
    for (const QStringList& args : {QStringList{}, QStringList{"--lang", "xx"}}) {
      QProcess second;
      second.start(kBinary, args);
      QVERIFY(second.waitForFinished(60000));
      QCOMPARE(second.exitStatus(), QProcess::NormalExit);
      QCOMPARE(second.exitCode(), 0);
      QVERIFY(second.readAllStandardError().isEmpty());
    }
    // Neither later start may have ended the first copy.
    QCOMPARE(first.state(), QProcess::Running);
    first.kill();
    QVERIFY(first.waitForFinished(60000));
  }

  void missing_icon_stops_start_up_data() {
    QTest::addColumn<bool>("folder_in_place");
    QTest::newRow("absent") << false;
    // A folder at the icon's path does exist, but it must count as missing just the same.
    QTest::newRow("folder named app.ico") << true;
  }
  void missing_icon_stops_start_up() {
    QFETCH(bool, folder_in_place);
    // Beside the build's program, so a hard link works.
    QTemporaryDir package(QFileInfo(kBinary).absolutePath() + "/../icon-test-XXXXXX");
    QVERIFY(package.isValid());
    // The program looks for its icon beside its own file, so moving the program is enough to take
    // the icon away.
    const QString program = copy_binary_to(package.path());
    if (folder_in_place) QVERIFY(QDir(package.path()).mkpath("icons/app.ico"));
    QProcess p;
    p.start(program, {});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    // The package path contains "..", while the message names the resolved path.
    const QString expected_path = QFileInfo(package.path()).canonicalFilePath() + "/icons/app.ico";
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(err.contains(u"缺少应用图标: "_s + expected_path), qPrintable(err));
    // Exactly one line is expected, with no further warnings around it.
    QCOMPARE(err.count('\n'), 1);
    // The steps before the window ran; the name is free again for the next start.
    QVERIFY(QFileInfo(data_dir() + "/finance.db").exists());
    QVERIFY(!QFileInfo::exists(socket_path()));
  }

  // A plain file lies where the data folder should be, so the folder can't be made.
  void unusable_data_folder_stops_start_up() {
    QFile blocker(data_dir());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QProcess p;
    p.start(kBinary, {});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 1);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(err.startsWith("Varnok: start-up failed (data folder): "), qPrintable(err));
    QCOMPARE(err.count('\n'), 1);
    // init() removes only a folder with its content; this file would be left in the way of the
    // next test.
    QFile::remove(data_dir());
  }
};

QTEST_GUILESS_MAIN(TestProcStartup)
#include "tst_proc_startup.moc"
