// Translucent rounded windows on a real X server: without a compositing manager (no owner of
// _NET_WM_CM_S0) a window is opaque and masked to its outline; with one it stays translucent.
// The compositing manager here is a second client that takes the selection, as one does.
#include <QWidget>
#include <QtTest>
#include <cstdlib>
#include <xcb/xcb.h>

#include "platform/compositor.h"
#include "ui/window_shape.h"

using namespace varnok;

namespace {

// Another client that claims the compositing manager's selection while it lives.
class FakeCompositor {
 public:
  FakeCompositor() {
    conn_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(conn_)) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
    window_ = xcb_generate_id(conn_);
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const char name[] = "_NET_WM_CM_S0";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, sizeof(name) - 1, name), nullptr);
    if (atom) {
      xcb_set_selection_owner(conn_, window_, atom->atom, XCB_CURRENT_TIME);
      std::free(atom);
    }
    std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));  // round trip
  }
  ~FakeCompositor() {
    if (conn_) xcb_disconnect(conn_);
  }
  FakeCompositor(const FakeCompositor&) = delete;
  FakeCompositor& operator=(const FakeCompositor&) = delete;

 private:
  xcb_connection_t* conn_ = nullptr;
  xcb_window_t window_ = 0;
};

QWidget* rounded_window() {
  auto* w = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint);
  shape_rounded_window(w, rounded_outline(10), QColor(0x2f, 0x2d, 0x29));
  w->resize(200, 100);
  return w;
}

}  // namespace

class TestX11WindowShape : public QObject {
  Q_OBJECT

 private slots:
  void bare_server_masks_the_outline() {
    QVERIFY(!desktop_composites());
    std::unique_ptr<QWidget> w(rounded_window());
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QVERIFY(window_is_masked(w.get()));
    QVERIFY(!w->testAttribute(Qt::WA_TranslucentBackground));
    // The corners are cut, the middle and the edges' middles are kept.
    const QRegion mask = w->mask();
    QVERIFY(!mask.contains(QPoint(0, 0)));
    QVERIFY(!mask.contains(QPoint(199, 99)));
    QVERIFY(mask.contains(QPoint(100, 50)));
    QVERIFY(mask.contains(QPoint(100, 1)));
    // The mask follows the size.
    w->resize(300, 160);
    QTRY_VERIFY(w->mask().contains(QPoint(250, 80)));
    QVERIFY(!w->mask().contains(QPoint(299, 159)));
    // Opaque: what shows behind the outline is the window's own background.
    QCOMPARE(w->grab().toImage().pixelColor(150, 80), QColor(0x2f, 0x2d, 0x29));
  }

  void compositor_keeps_translucency() {
    FakeCompositor compositor;
    QVERIFY(desktop_composites());
    std::unique_ptr<QWidget> w(rounded_window());
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QVERIFY(!window_is_masked(w.get()));
    QVERIFY(w->testAttribute(Qt::WA_TranslucentBackground));
    QVERIFY(w->mask().isEmpty());
  }

  void compositor_gone_is_seen() {
    {
      FakeCompositor compositor;
      QVERIFY(desktop_composites());
    }
    QTRY_VERIFY(!desktop_composites());
  }
};

QTEST_MAIN(TestX11WindowShape)
#include "tst_x11_window_shape.moc"
