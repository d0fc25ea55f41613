/*
 * Checks how the program starts a detached copy of itself on quitting, from the switch that
 * suppresses it, through the command that is built, to the process that results. To look inside
 * that process, the test program is itself the copy: quit_handler_starts_detached_copy() starts it
 * with probe_child as its argument, and the probe writes what it finds to a file. The parent waits
 * for the file and compares it. The spawning function is also tested alone, with a shell and with
 * a missing program.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <unistd.h>

#include "app/app.h"
#include "platform/process_spawn.h"

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

using namespace varnok;

// Lets the optional be a column type in the data table, where an unset variable must differ from
// an empty one.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

QByteArray read_all(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Written by the probe: "key<TAB>value" lines.
QMultiMap<QString, QString> read_probe(const QString& path) {
  // A multi map, because arg, fd and env occur on many lines.
  QMultiMap<QString, QString> out;
  for (const QByteArray& line : read_all(path).split('\n')) {
    // Splits at the first tab only, so a value may contain tabs itself. Lines without a key are
    // skipped.
    const int tab = line.indexOf('\t');
    if (tab > 0) out.insert(QString::fromUtf8(line.left(tab)), QString::fromUtf8(line.mid(tab + 1)));
  }
  return out;
}

}  // namespace

class TestRelaunch : public QObject {
  Q_OBJECT

  QTemporaryDir tmp_;

 private slots:
  // Runs only inside a copy started by the tests below; it reports how it was started.
  void probe_child() {
    // In an ordinary run the variable is unset and the probe is skipped.
    const QString out = qEnvironmentVariable("VARNOK_PROBE_OUT");
    if (out.isEmpty()) QSKIP("only in a started copy");
    QByteArray text;
    const auto put = [&text](const QString& key, const QString& value) {
      text += key.toUtf8() + '\t' + value.toUtf8() + '\n';
    };
    put("cwd", QDir::currentPath());
    // The first argument is the program's own name and is left out.
    for (const QString& a : QCoreApplication::arguments().mid(1)) put("arg", a);
    put("sid", QString::number(getsid(0)));
    // Each entry is a link named after the descriptor number. QDir::System is needed to list those
    // that lead to devices such as /dev/null, or to pipes and sockets.
    for (const QFileInfo& fd : QDir("/proc/self/fd").entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
      put("fd", fd.fileName() + "=" + fd.symLinkTarget());
    for (char** e = environ; *e; ++e) put("env", QString::fromLocal8Bit(*e));
    // Written under another name and renamed when complete, because the parent reads the file as
    // soon as it exists.
    QFile f(out + ".part");
    if (f.open(QIODevice::WriteOnly)) {
      f.write(text);
      f.close();
      QFile::rename(out + ".part", out);
    }
  }

  void switch_values_data() {
    QTest::addColumn<std::optional<QString>>("value");
    QTest::addColumn<bool>("suppressed");
    QTest::newRow("absent") << std::optional<QString>() << false;
    // Case and surrounding blanks don't matter, the no-break space included.
    for (const char* v : {"1", "true", "yes", "TRUE", "Yes", " yes ", "\t1\n", "\u00a0true"})
      QTest::newRow(v) << std::optional<QString>(QString::fromUtf8(v)) << true;
    // The whole value must match: "11" and "yes please" contain accepted words but don't count.
    for (const char* v : {"on", "0", "false", "", "  ", "y", "yes please", "11"})
      QTest::newRow(*v ? v : "empty") << std::optional<QString>(QString::fromUtf8(v)) << false;
  }
  void switch_values() {
    QFETCH(std::optional<QString>, value);
    QFETCH(bool, suppressed);
    QCOMPARE(restart_suppressed(value), suppressed);
  }

  void command_of_this_process() {
    qputenv("VARNOK_WATCH_CHILD", "1");
    // Shares its beginning with the variable to be removed, so it shows that the full name is
    // compared and not a prefix.
    qputenv("VARNOK_WATCH_CHILD_TOO", "kept");
    const DetachedCommand command = relaunch_command({"--lang", "de", "x y"});
    qunsetenv("VARNOK_WATCH_CHILD");
    qunsetenv("VARNOK_WATCH_CHILD_TOO");
    const QFileInfo exe(QCoreApplication::applicationFilePath());
    // Program and folder are expected with links resolved, so the copy doesn't depend on the path
    // by which this process was started.
    QCOMPARE(command.program, exe.canonicalFilePath());
    QCOMPARE(command.arguments, (QStringList{"--lang", "de", "x y"}));
    QCOMPARE(command.working_dir, exe.canonicalPath());
    QCOMPARE(app_root(), exe.canonicalPath());
    for (const QByteArray& e : command.environment) QVERIFY2(!e.startsWith("VARNOK_WATCH_CHILD="), e.constData());
    QVERIFY(command.environment.contains("VARNOK_WATCH_CHILD_TOO=kept"));
    QVERIFY(command.environment.contains("VARNOK_NO_RESTART_ON_EXIT=" + qgetenv("VARNOK_NO_RESTART_ON_EXIT")));
  }

  // Arguments pass as a vector: blanks, quotes and shell characters arrive unchanged.
  void spawn_passes_arguments_and_environment() {
    const QString out = tmp_.filePath("args.txt");
    DetachedCommand command;
    command.program = "/bin/sh";
    // The word after the script becomes $0, so $# counts the five that follow. The output is
    // renamed at the end so that the waiting test never sees half of it.
    command.arguments = {"-c", "printf '%s\\n' \"$PWD\" \"$ONLY\" \"$#\" \"$@\" > \"$OUT.part\" && mv \"$OUT.part\" \"$OUT\"",
                         "sh", "a b", "--lang", "de", "$HOME;rm -rf x", "'q'"};
    command.working_dir = tmp_.path();
    // This list is meant to be the child's environment; the second line of the output is the value
    // of ONLY.
    command.environment = {"OUT=" + QFile::encodeName(out), "ONLY=1"};
    QString error;
    QVERIFY2(spawn_detached(command, &error), qPrintable(error));
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(out); }, 20000));
    QCOMPARE(QString::fromUtf8(read_all(out)),
             QFileInfo(tmp_.path()).canonicalFilePath() + "\n1\n5\na b\n--lang\nde\n$HOME;rm -rf x\n'q'\n");
  }

  // Failure to run the program must come back to the caller as false with a text, although the
  // child is detached.
  void spawn_failure_is_reported() {
    DetachedCommand command;
    command.program = tmp_.filePath("no-such-program");
    command.working_dir = tmp_.path();
    QString error;
    QVERIFY(!spawn_detached(command, &error));
    QVERIFY(!error.isEmpty());
  }

  // A quitting copy starts one detached copy of itself: same arguments, program folder, null
  // streams, no inherited descriptor, own session, environment less VARNOK_WATCH_CHILD.
  void quit_handler_starts_detached_copy() {
    const QString out = tmp_.filePath("probe.txt");
    const QString marker = tmp_.filePath("inherited-marker");
    // Left inheritable on purpose: a plain fork and exec would pass it on, and the copy must not
    // have it.
    const int leaked = ::open(QFile::encodeName(marker).constData(), O_CREAT | O_RDWR, 0600);  // no O_CLOEXEC
    QVERIFY(leaked >= 0);
    const QString old_cwd = QDir::currentPath();
    // Moves away from the program's folder, so that the folder seen by the probe proves a
    // deliberate change.
    QDir::setCurrent(tmp_.path());
    qputenv("VARNOK_PROBE_OUT", QFile::encodeName(out));
    qputenv("VARNOK_WATCH_CHILD", "1");
    // The blanks must arrive unchanged; the value is passed on as it stands, not tidied.
    qputenv("VARNOK_NO_RESTART_ON_EXIT", " off ");
    // The test program takes the name of a test function as its argument and then runs that one.
    const QStringList args = {"probe_child"};
    _spawn_relaunch_child(args);
    // All settings are put back before the checks, since a failing check would return early and
    // leave them changed.
    QDir::setCurrent(old_cwd);
    qunsetenv("VARNOK_PROBE_OUT");
    qunsetenv("VARNOK_WATCH_CHILD");
    qputenv("VARNOK_NO_RESTART_ON_EXIT", "1");
    ::close(leaked);

    QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(out); }, 60000));
    const auto probe = read_probe(out);
    QCOMPARE(probe.value("cwd"), QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath());
    // QMultiMap returns the values of one key newest first; with the single argument used here the
    // order can't matter.
    QCOMPARE(probe.values("arg"), args);
    // A different session id shows that the copy doesn't belong to the session of this process.
    QVERIFY(probe.value("sid") != QString::number(getsid(0)));
    QMap<QString, QString> fds;
    for (const QString& fd : probe.values("fd")) fds.insert(fd.section('=', 0, 0), fd.section('=', 1));
    // All three standard streams must lead to the null device, so the copy holds none of this
    // process's streams.
    for (const char* n : {"0", "1", "2"}) QCOMPARE(fds.value(n), QStringLiteral("/dev/null"));
    for (const QString& target : fds) QVERIFY2(target != QFileInfo(marker).canonicalFilePath(), "descriptor inherited");
    const QStringList env = probe.values("env");
    for (const QString& e : env) QVERIFY(!e.startsWith("VARNOK_WATCH_CHILD="));
    QVERIFY(env.contains("VARNOK_NO_RESTART_ON_EXIT= off "));
    QVERIFY(env.contains("VARNOK_PROBE_OUT=" + out));
  }
};

QTEST_GUILESS_MAIN(TestRelaunch)
#include "tst_relaunch.moc"
