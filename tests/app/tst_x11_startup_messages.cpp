// The program on a real X server tells the user why start-up went wrong: a damaged ledger gives
// one message box over a working window, a failure that ends start-up its line in a box.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include "support/x11_peer.h"

using namespace varnok;

namespace {

constexpr xcb_keysym_t kReturn = 0xff0d;

const QString kBinary = QString::fromUtf8(VARNOK_BINARY);

QString data_dir() { return qEnvironmentVariable("LOCALAPPDATA") + "/Varnok"; }

QByteArray read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// Viewable windows titled "Varnok": dialogs (transient) and others.
std::pair<int, int> varnok_windows(test::X11Peer& peer) {
  int dialogs = 0;
  int others = 0;
  for (const test::X11Window& w : peer.top_level_windows()) {
    if (!w.viewable || w.title != "Varnok") continue;
    (w.transient ? dialogs : others) += 1;
  }
  return {dialogs, others};
}

// Gives the keyboard focus to the first viewable window titled "Varnok" that is a dialog, or to the
// only one when there is no dialog.
void focus_dialog(test::X11Peer& peer) {
  xcb_window_t chosen = 0;
  for (const test::X11Window& w : peer.top_level_windows()) {
    if (!w.viewable || w.title != "Varnok") continue;
    if (w.transient || chosen == 0) chosen = w.id;
  }
  if (chosen != 0) peer.focus(chosen);
}

}  // namespace

class TestX11StartupMessages : public QObject {
  Q_OBJECT

  // One connection for the whole run: a bare X server resets when its last client leaves.
  test::X11Peer peer;

 private slots:
  void initTestCase() { QVERIFY(peer.ok()); }
  void init() { QDir(data_dir()).removeRecursively(); }

  void damaged_ledger_gives_one_box_over_a_working_window() {
    QVERIFY(QDir().mkpath(data_dir()));
    QByteArray junk(16384, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (char& c : junk) c = static_cast<char>(generator.bounded(256));
    const QString db = data_dir() + "/finance.db";
    write(db, junk);

    QProcess p;
    p.start(kBinary, {"--lang", "en"});
    QVERIFY(p.waitForStarted());
    // The window is built and saves its state; the box stands over it.
    QVERIFY(QTest::qWaitFor([&] { return varnok_windows(peer) == std::pair{1, 1} || p.state() != QProcess::Running; },
                            60000));
    QCOMPARE(varnok_windows(peer), (std::pair{1, 1}));
    // Written on the state files' writer thread, a moment after the window.
    QTRY_VERIFY(QFileInfo::exists(data_dir() + "/ui_state.json"));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(err.contains("Varnok: ledger not opened (" + db + "): file is not a database"), qPrintable(err));

    // One box only: dismissed, it leaves the window running. Without a window manager the
    // main window may take the focus after the box was shown, so the box is given it first.
    QVERIFY(QTest::qWaitFor(
        [&] {
          if (varnok_windows(peer).first == 0) return true;
          focus_dialog(peer);
          peer.press({kReturn});
          return QTest::qWaitFor([&] { return varnok_windows(peer).first == 0; }, 2000);
        },
        30000));
    QTest::qWait(300);
    QCOMPARE(varnok_windows(peer), (std::pair{0, 1}));
    QCOMPARE(p.state(), QProcess::Running);

    p.kill();
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(read(db), junk);
    QVERIFY(!QFileInfo::exists(db + "-wal"));
    QVERIFY(!QFileInfo::exists(db + "-shm"));
    QVERIFY(!QFileInfo::exists(db + "-journal"));
  }

  void failure_that_ends_start_up_shows_its_line() {
    write(data_dir(), "in the way");  // a plain file where the data folder belongs
    QProcess p;
    p.start(kBinary, {});
    QVERIFY(p.waitForStarted());
    QVERIFY(QTest::qWaitFor([&] { return varnok_windows(peer).first + varnok_windows(peer).second == 1 || p.state() != QProcess::Running; },
                            60000));
    QCOMPARE(p.state(), QProcess::Running);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(err.startsWith("Varnok: start-up failed (data folder): "), qPrintable(err));
    focus_dialog(peer);
    peer.press({kReturn});
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitCode(), 1);
    QFile::remove(data_dir());
  }
};

QTEST_GUILESS_MAIN(TestX11StartupMessages)
#include "tst_x11_startup_messages.moc"
