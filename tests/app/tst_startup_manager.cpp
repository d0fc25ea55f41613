/*
 * Switches launch at login on and off against real files and compares the desktop entry on disk
 * with what the program reports about it. The tests work in the folder named by XDG_CONFIG_HOME,
 * which must be set before the run, and init empties its autostart folder before each test and
 * each data row. The startup-manager calls work on the Varnok entry, while the escaping cases go
 * one layer down to the autostart functions with an entry of their own. The last test leaves that
 * folder and works under the home folder.
 */
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include "app/startup_manager.h"
#include "platform/autostart.h"

using namespace varnok;

namespace {

QString config_home() { return qEnvironmentVariable("XDG_CONFIG_HOME"); }
QString entry_file() { return config_home() + "/autostart/Varnok.desktop"; }

// QVERIFY returns from this helper alone, so after a failed open the calling test runs on, though
// it is already marked as failed. The file is closed when f goes out of scope, before the caller's
// next step reads it.
void write_text(const QString& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(text);
}

QByteArray read_text(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString program_path() { return QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath(); }

}  // namespace

class TestStartupManager : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void command_is_quoted_canonical_path();
  void enable_writes_entry_and_reads_back();
  void disable_removes_entry();
  void entries_that_read_as_off_data();
  void entries_that_read_as_off();
  void enable_rewrites_foreign_entry();
  void exec_escaping_round_trip_data();
  void exec_escaping_round_trip();
  void blocked_folder_fails_data();
  void blocked_folder_fails();
  void config_home_default();
};

void TestStartupManager::init() {
  // With an empty value the paths below would start at the root folder; a failure here returns
  // before anything is deleted.
  QVERIFY(!config_home().isEmpty());
  QDir(config_home() + "/autostart").removeRecursively();
  // removeRecursively clears a folder; this clears a plain file of that name, which the
  // blocked-folder test puts there.
  QFile::remove(config_home() + "/autostart");
}

void TestStartupManager::command_is_quoted_canonical_path() {
  const QString command = startup_command();
  QCOMPARE(command, "\"" + program_path() + "\"");
  QVERIFY(QFileInfo(program_path()).isAbsolute());
}

void TestStartupManager::enable_writes_entry_and_reads_back() {
  QVERIFY(!is_launch_on_startup_enabled());
  // Not even the folder exists yet, so enabling has to create it along with the entry.
  QVERIFY(!QDir(config_home() + "/autostart").exists());
  QVERIFY(set_launch_on_startup(true));
  const QByteArray text = read_text(entry_file());
  QVERIFY(text.startsWith("[Desktop Entry]\n"));
  QVERIFY(text.contains("\nType=Application\n"));
  QVERIFY(text.contains("\nName=Varnok\n"));
  // The leading line break ties the match to a whole line. The path is compared unescaped, so the
  // test binary must lie at a path without characters that Exec escapes, such as a percent sign.
  QVERIFY(text.contains("\nExec=\"" + program_path().toUtf8() + "\"\n"));
  QVERIFY(is_launch_on_startup_enabled());
  // Enabling twice replaces the entry.
  QVERIFY(set_launch_on_startup(true));
  QCOMPARE(read_text(entry_file()), text);
}

void TestStartupManager::disable_removes_entry() {
  // Nothing to remove counts as removed.
  QVERIFY(set_launch_on_startup(false));
  QVERIFY(set_launch_on_startup(true));
  QVERIFY(set_launch_on_startup(false));
  QVERIFY(!QFile::exists(entry_file()));
  QVERIFY(!is_launch_on_startup_enabled());
}

// Despite the name, the first four rows read as on. The stored command must equal the quoted path
// exactly and stand in the [Desktop Entry] group, and Hidden must not be true.
void TestStartupManager::entries_that_read_as_off_data() {
  const QByteArray path = program_path().toUtf8();
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<bool>("on");
  QTest::newRow("quoted path") << "[Desktop Entry]\nType=Application\nExec=\"" + path + "\"\n" << true;
  QTest::newRow("CRLF lines") << "[Desktop Entry]\r\nExec=\"" + path + "\"\r\n" << true;
  QTest::newRow("comment and other group") << "# x\n[Other]\nExec=x\n[Desktop Entry]\nExec=\"" + path + "\"\n" << true;
  QTest::newRow("hidden false") << "[Desktop Entry]\nExec=\"" + path + "\"\nHidden=false\n" << true;
  // Names the same program, yet counts as off, because the match is with the quoted text that
  // enabling writes.
  QTest::newRow("unquoted path") << "[Desktop Entry]\nExec=" + path + "\n" << false;
  QTest::newRow("moved binary") << QByteArray("[Desktop Entry]\nExec=\"/opt/elsewhere/varnok\"\n") << false;
  QTest::newRow("with an argument") << "[Desktop Entry]\nExec=\"" + path + "\" --lang en\n" << false;
  QTest::newRow("other case") << "[Desktop Entry]\nExec=\"" + path.toUpper() + "\"\n" << false;
  QTest::newRow("hidden") << "[Desktop Entry]\nExec=\"" + path + "\"\nHidden=true\n" << false;
  QTest::newRow("exec in another group") << "[Desktop Action x]\nExec=\"" + path + "\"\n" << false;
  QTest::newRow("no exec") << QByteArray("[Desktop Entry]\nType=Application\n") << false;
  QTest::newRow("empty file") << QByteArray() << false;
}

void TestStartupManager::entries_that_read_as_off() {
  QFETCH(QByteArray, text);
  QFETCH(bool, on);
  write_text(entry_file(), text);
  QCOMPARE(is_launch_on_startup_enabled(), on);
}

void TestStartupManager::enable_rewrites_foreign_entry() {
  // This entry is off for two reasons, the missing quotes and Hidden=true, so enabling must
  // replace the whole file; changing Exec alone would leave it hidden.
  write_text(entry_file(), "[Desktop Entry]\nExec=" + program_path().toUtf8() + "\nHidden=true\n");
  QVERIFY(!is_launch_on_startup_enabled());
  QVERIFY(set_launch_on_startup(true));
  QVERIFY(is_launch_on_startup_enabled());
  QVERIFY(!read_text(entry_file()).contains("Hidden"));
}

void TestStartupManager::exec_escaping_round_trip_data() {
  QTest::addColumn<QString>("program");
  QTest::addColumn<QByteArray>("line");  // the Exec line as written in the file
  QTest::newRow("plain") << "/opt/Varnok/varnok" << QByteArray("Exec=\"/opt/Varnok/varnok\"");
  QTest::newRow("blank") << "/opt/My Apps/varnok" << QByteArray("Exec=\"/opt/My Apps/varnok\"");
  // Two escapes add up here: quoting turns a"b into a\"b, and the desktop-entry string rule then
  // doubles the backslash, giving a\\"b in the file. A backslash in the path therefore becomes
  // four in the next row.
  QTest::newRow("quote and dollar") << "/opt/a\"b$c`d/varnok" << QByteArray("Exec=\"/opt/a\\\\\"b\\\\$c\\\\`d/varnok\"");
  QTest::newRow("backslash") << "/opt/a\\b/varnok" << QByteArray("Exec=\"/opt/a\\\\\\\\b/varnok\"");
  // A single percent sign would start a field code in an Exec line, so it is doubled.
  QTest::newRow("percent") << "/opt/100%/varnok" << QByteArray("Exec=\"/opt/100%%/varnok\"");
  QTest::newRow("newline") << "/opt/a\nb/varnok" << QByteArray("Exec=\"/opt/a\\nb/varnok\"");
  QTest::newRow("non-ASCII") << QString::fromUtf8("/opt/汇率/varnok") << QString::fromUtf8("Exec=\"/opt/汇率/varnok\"").toUtf8();
}

void TestStartupManager::exec_escaping_round_trip() {
  QFETCH(QString, program);
  QFETCH(QByteArray, line);
  const QString exec = autostart::exec_quote(program);
  QVERIFY(autostart::write_entry("Probe", "Probe", exec));
  const QByteArray text = read_text(config_home() + "/autostart/Probe.desktop");
  QVERIFY2(text.contains("\n" + line + "\n"), text.constData());
  // What comes back is the quoted command handed to write_entry, not the bare program path.
  QCOMPARE(autostart::read_exec("Probe"), std::optional<QString>(exec));
  QVERIFY(autostart::remove_entry("Probe"));
}

void TestStartupManager::blocked_folder_fails_data() {
  QTest::addColumn<QString>("blocker");
  QTest::newRow("autostart is a file") << "file";
  QTest::newRow("entry is a folder") << "folder";
  QTest::newRow("read-only folder") << "read-only";
}

void TestStartupManager::blocked_folder_fails() {
  QFETCH(QString, blocker);
  const QString dir = config_home() + "/autostart";
  if (blocker == "file") {
    write_text(dir, "not a folder");
    QVERIFY(!set_launch_on_startup(true));
    QVERIFY(!is_launch_on_startup_enabled());
    QFile::remove(dir);
  } else if (blocker == "folder") {
    // Creating a file below the entry's path turns the entry itself into a folder that is not
    // empty, so it can be neither replaced by a file nor removed as one.
    write_text(entry_file() + "/inside", "x");
    QVERIFY(!set_launch_on_startup(true));
    QVERIFY(!set_launch_on_startup(false));
    QVERIFY(!is_launch_on_startup_enabled());
    QVERIFY(QFile::exists(entry_file() + "/inside"));
  } else {
    // The superuser could still write to the read-only folder, and the expected failures would not
    // happen.
    if (::geteuid() == 0) QSKIP("permissions do not bind the superuser");
    QVERIFY(set_launch_on_startup(true));
    // Without write permission on the folder no name in it can be created, renamed or removed, but
    // the entry can still be read. That is why the state stays on after both failed calls.
    QVERIFY(QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner));
    QVERIFY(!set_launch_on_startup(false));
    QVERIFY(!set_launch_on_startup(true));
    QVERIFY(is_launch_on_startup_enabled());
    // The next init can empty the folder only once it is writable again.
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
}

// An unset or relative XDG_CONFIG_HOME must fall back to .config in the home folder. An entry
// already there is replaced and then removed by this test.
void TestStartupManager::config_home_default() {
  const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
  const QString home_entry = QDir::homePath() + "/.config/autostart/Varnok.desktop";
  for (const QByteArray& value : {QByteArray(), QByteArray("relative/config")}) {
    if (value.isEmpty()) qunsetenv("XDG_CONFIG_HOME");
    else qputenv("XDG_CONFIG_HOME", value);
    QCOMPARE(autostart::entry_path("Varnok"), home_entry);
    QVERIFY(set_launch_on_startup(true));
    QVERIFY(QFile::exists(home_entry));
    QVERIFY(is_launch_on_startup_enabled());
    QVERIFY(set_launch_on_startup(false));
  }
  qputenv("XDG_CONFIG_HOME", saved);
  QVERIFY(!QFile::exists(home_entry));
}

QTEST_GUILESS_MAIN(TestStartupManager)
#include "tst_startup_manager.moc"
