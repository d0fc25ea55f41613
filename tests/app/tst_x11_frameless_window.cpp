// Runs on a bare X server (no window manager): the system resize is refused there, so the
// border falls back to resizing by hand.
#include <QtTest>
#include <QLabel>
#include <QScreen>
#include <QWindow>

#include "app/main_window.h"
#include "app/frameless_resize.h"
#include "app/hotkeys.h"
#include "app/title_bar.h"
#include "core/paths.h"

using namespace varnok;

// Each test builds a real MainWindow, starts it and waits until it is exposed before touching it.
// Geometry is then compared with the QTRY_ macros, because the X server reports moves and resizes
// asynchronously.
class TestX11FramelessWindow : public QObject {
  Q_OBJECT

  static QRect area() { return QGuiApplication::primaryScreen()->availableGeometry(); }

 private slots:
  void initTestCase() {
    // The started windows fetch rates once; a closed loopback port answers at once.
    qputenv("VARNOK_OPEN_ER_RATES_URL", "http://127.0.0.1:1/v6/latest/EUR");
  }

  // Runs before each test function and each data row, so no window starts from the geometry or
  // hotkey an earlier one saved. When the file is missing, remove returns false, which is ignored.
  void init() { QFile::remove(QDir(app_data_dir()).filePath("ui_state.json")); }

  void window_is_frameless_and_placed_bottom_right() {
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    MainWindow w(std::nullopt, nullptr);
    w.start();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.windowFlags().testFlag(Qt::FramelessWindowHint));
    const QRect expected = bottom_right_geometry(area(), default_window_height(area()));
    QTRY_COMPARE(w.frameGeometry(), expected);
  }

  void border_press_resizes_by_hand_data() {
    QTest::addColumn<QPoint>("press");  // relative to the window's size: -1 means "size - 2"
    QTest::addColumn<QPoint>("delta");
    QTest::addColumn<QSize>("grow");
    QTest::addColumn<QPoint>("shift");
    QTest::newRow("right edge") << QPoint(-1, 300) << QPoint(-60, 0) << QSize(-60, 0) << QPoint(0, 0);
    QTest::newRow("bottom edge") << QPoint(300, -1) << QPoint(0, -40) << QSize(0, -40) << QPoint(0, 0);
    // Dragging the left edge 30 to the right takes 30 off the width and adds 30 to x, so the right
    // edge stays where it was.
    QTest::newRow("left edge") << QPoint(1, 300) << QPoint(30, 0) << QSize(-30, 0) << QPoint(30, 0);
    QTest::newRow("top-left corner") << QPoint(1, 1) << QPoint(20, 25) << QSize(-20, -25) << QPoint(20, 25);
  }
  void border_press_resizes_by_hand() {
    QFETCH(QPoint, press);
    QFETCH(QPoint, delta);
    QFETCH(QSize, grow);
    QFETCH(QPoint, shift);
    QFile::remove(QDir(app_data_dir()).filePath("ui_state.json"));
    MainWindow w(std::nullopt, nullptr);
    w.start();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QRect before = w.geometry();
    QWindow* win = w.windowHandle();
    // A negative coordinate picks the pixel two short of the size: with a width of 700, -1 gives
    // 698, which is inside the 6-pixel border passed to resize_edges_at below.
    const QPoint at(press.x() < 0 ? before.width() - 2 : press.x(), press.y() < 0 ? before.height() - 2 : press.y());
    // Each step is given in screen terms: the window moves under the pointer on its left or top edge.
    const QPoint start = win->mapToGlobal(at);
    QTest::mousePress(win, Qt::LeftButton, {}, at);
    for (const QPoint& step : {delta / 2, delta}) {
      QTest::mouseMove(win, win->mapFromGlobal(start + step));
      // The expected geometry is counted from `before` at both steps: a delta of -60 gives -30,
      // then -60, not their sum. The wait also lets the window settle, since the next
      // mapFromGlobal depends on its position.
      QTRY_COMPARE(w.geometry(), resized_geometry(before, resize_edges_at(at, before.size(), 6), step, w.minimumSize()));
    }
    QTest::mouseRelease(win, Qt::LeftButton, {}, win->mapFromGlobal(start + delta));
    // The loop relies on resized_geometry for its expected values; these two checks use the row's
    // own numbers, so a wrong formula there would still show.
    QTRY_COMPARE(w.size(), before.size() + grow);
    QTRY_COMPARE(w.pos(), before.topLeft() + shift);
  }

  void title_bar_drag_moves_and_clamps() {
    MainWindow w(std::nullopt, nullptr);
    w.start();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.resize(700, 600);
    w.move(area().topLeft() + QPoint(100, 100));
    QTRY_COMPARE(w.pos(), area().topLeft() + QPoint(100, 100));
    QWindow* win = w.windowHandle();
    const QPoint grab = w.title_bar->title_label->mapTo(&w, QPoint(2, 2));
    QTest::mousePress(win, Qt::LeftButton, {}, grab);
    QTest::mouseMove(win, grab + QPoint(40, 30));
    QTRY_COMPARE(w.pos(), area().topLeft() + QPoint(140, 130));
    // Far past the right edge: the right edge stops on the work area's.
    const QPoint far = grab + QPoint(area().width() * 2, 0) - QPoint(40, 30);
    // The window has already moved by (40, 30) and its coordinates with it; `far` takes that off
    // again, so the pointer ends level with the point of the press.
    QTest::mouseMove(win, far);
    QTRY_COMPARE(w.frameGeometry().right(), area().right());
    QTest::mouseRelease(win, Qt::LeftButton, {}, far);
    // A maximised window is not dragged.
    w.toggle_maximize_restore();
    QTRY_VERIFY(w.isMaximized());
    const QPoint maximised_pos = w.pos();
    QTest::mousePress(win, Qt::LeftButton, {}, grab);
    QTest::mouseMove(win, grab + QPoint(50, 50));
    QTest::mouseRelease(win, Qt::LeftButton, {}, grab + QPoint(50, 50));
    QCOMPARE(w.pos(), maximised_pos);
  }

  void saved_hotkey_is_registered_at_start_and_released_on_quit() {
    QFile f(QDir(app_data_dir()).filePath("ui_state.json"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("{\"settings\": {\"toggle_hotkey_enabled\": true, \"toggle_hotkey\": \"ctrl + alt + f9\"}}");
    // Closed before the window is built, since buffered text might not be on disk yet when the
    // state is read.
    f.close();
    MainWindow w(std::nullopt, nullptr);
    w.start();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.hotkey_manager->is_registered());
    // The setting keeps the text as it was saved, spaces and lower case included.
    QCOMPARE(w.settings.toggle_hotkey, QStringLiteral("ctrl + alt + f9"));
    w.quit_app();
    QVERIFY(!w.hotkey_manager->is_registered());
  }

  void geometry_survives_a_restart() {
    QRect saved;
    {
      // This window is destroyed at the end of the block, so the second one can only get the
      // geometry from the state file.
      MainWindow w(std::nullopt, nullptr);
      w.start();
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      w.setGeometry(QRect(area().topLeft() + QPoint(50, 40), QSize(720, 610)));
      // Waits for the new geometry before saving, or the file could hold the earlier one.
      QTRY_COMPARE(w.geometry(), QRect(area().topLeft() + QPoint(50, 40), QSize(720, 610)));
      w._save_state();
      saved = w.geometry();
    }
    MainWindow again(std::nullopt, nullptr);
    again.start();
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    QTRY_COMPARE(again.geometry(), saved);
  }
};

QTEST_MAIN(TestX11FramelessWindow)
#include "tst_x11_frameless_window.moc"
