// Needs a real X server (run under xvfb-run). Presses come from a second X connection through
// the XTEST extension, as a user's keyboard would send them.
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <QGuiApplication>
#include <QSignalSpy>
#include <QtTest>
#include <cstdlib>
#include <vector>

#include "app/hotkeys.h"

using namespace varnok;

namespace {

constexpr xcb_keysym_t kControlL = 0xffe3;
constexpr xcb_keysym_t kAltL = 0xffe9;
constexpr xcb_keysym_t kNumLock = 0xff7f;

// Another X client: sends synthetic key presses and holds grabs of its own.
class Peer {
 public:
  Peer() {
    conn_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(conn_)) return;
    symbols_ = xcb_key_symbols_alloc(conn_);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
  }
  ~Peer() {
    if (symbols_) xcb_key_symbols_free(symbols_);
    xcb_disconnect(conn_);
  }
  bool ok() const { return symbols_ != nullptr; }

  xcb_keycode_t keycode(xcb_keysym_t sym) {
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_, sym);
    xcb_keycode_t code = codes ? codes[0] : 0;
    std::free(codes);
    return code;
  }

  // Presses the keys in order and releases them in reverse.
  void press(const std::vector<xcb_keysym_t>& keys) {
    for (xcb_keysym_t k : keys)
      xcb_test_fake_input(conn_, XCB_KEY_PRESS, keycode(k), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    for (auto it = keys.rbegin(); it != keys.rend(); ++it)
      xcb_test_fake_input(conn_, XCB_KEY_RELEASE, keycode(*it), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
  }

  // True when this client could grab the combination (nobody else holds it).
  bool grab(xcb_keysym_t key, uint16_t modifiers) {
    xcb_void_cookie_t cookie = xcb_grab_key_checked(conn_, 0, root_, modifiers, keycode(key),
                                                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    xcb_generic_error_t* error = xcb_request_check(conn_, cookie);
    std::free(error);
    return error == nullptr;
  }
  void ungrab(xcb_keysym_t key, uint16_t modifiers) {
    xcb_ungrab_key(conn_, keycode(key), root_, modifiers);
    sync();
  }

  bool num_lock_on() {
    auto* reply = xcb_query_pointer_reply(conn_, xcb_query_pointer(conn_, root_), nullptr);
    const bool on = reply && (reply->mask & XCB_MOD_MASK_2);
    std::free(reply);
    return on;
  }

 private:
  void sync() { std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)); }

  xcb_connection_t* conn_ = nullptr;
  xcb_key_symbols_t* symbols_ = nullptr;
  xcb_window_t root_ = 0;
};

constexpr uint16_t kCtrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;

}  // namespace

class TestX11Hotkeys : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void press_activates();
  void press_with_num_lock();
  void other_modifiers_do_not_activate();
  void held_combination_fails_and_releases_previous();
  void parse_error_keeps_current_hotkey();
  void unregister_releases();
};

void TestX11Hotkeys::initTestCase() {
  QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
  Peer peer;
  QVERIFY(peer.ok());
}

void TestX11Hotkeys::press_activates() {
  Peer peer;
  GlobalHotkeyManager manager;
  QSignalSpy spy(&manager, &GlobalHotkeyManager::activated);
  const auto [ok, normalized] = manager.register_hotkey(7, "ctrl+alt+k");
  QVERIFY(ok);
  QCOMPARE(normalized, QString("Ctrl+Alt+K"));
  QVERIFY(manager.is_registered());
  QCOMPARE(manager.window(), quintptr(7));

  peer.press({kControlL, kAltL, 'k'});
  QVERIFY(QTest::qWaitFor([&] { return spy.count() == 1; }));
  peer.press({kControlL, kAltL, 'k'});
  QVERIFY(QTest::qWaitFor([&] { return spy.count() == 2; }));
  // Held by us: another client cannot take it.
  QVERIFY(!peer.grab('k', kCtrlAlt));
}

void TestX11Hotkeys::press_with_num_lock() {
  Peer peer;
  GlobalHotkeyManager manager;
  QSignalSpy spy(&manager, &GlobalHotkeyManager::activated);
  QVERIFY(manager.register_hotkey(0, "F8").first);
  peer.press({kNumLock});
  QVERIFY(peer.num_lock_on());
  peer.press({0xffc5});  // F8
  const bool seen = QTest::qWaitFor([&] { return spy.count() == 1; });
  peer.press({kNumLock});
  QVERIFY(!peer.num_lock_on());
  QVERIFY(seen);
}

void TestX11Hotkeys::other_modifiers_do_not_activate() {
  Peer peer;
  GlobalHotkeyManager manager;
  QSignalSpy spy(&manager, &GlobalHotkeyManager::activated);
  QVERIFY(manager.register_hotkey(0, "ctrl+alt+k").first);
  // Ctrl+K alone is not the hotkey; the later full press is counted once, so the first was not.
  peer.press({kControlL, 'k'});
  peer.press({kControlL, kAltL, 'k'});
  QVERIFY(QTest::qWaitFor([&] { return spy.count() >= 1; }));
  QCoreApplication::processEvents();
  QCOMPARE(spy.count(), 1);
}

void TestX11Hotkeys::held_combination_fails_and_releases_previous() {
  Peer peer;
  QVERIFY(peer.grab('j', kCtrlAlt));
  GlobalHotkeyManager manager;
  QVERIFY(manager.register_hotkey(0, "ctrl+alt+k").first);
  const auto [ok, normalized] = manager.register_hotkey(0, "Ctrl + Alt + J");
  QVERIFY(!ok);
  QCOMPARE(normalized, QString("Ctrl+Alt+J"));
  QVERIFY(!manager.is_registered());
  // The old hotkey was released, and the lock-state variants of the refused one were not kept.
  QVERIFY(peer.grab('k', kCtrlAlt));
  QVERIFY(peer.grab('j', kCtrlAlt | XCB_MOD_MASK_LOCK));
  QVERIFY(peer.grab('j', kCtrlAlt | XCB_MOD_MASK_2));
  peer.ungrab('k', kCtrlAlt);
  peer.ungrab('j', kCtrlAlt);
  peer.ungrab('j', kCtrlAlt | XCB_MOD_MASK_LOCK);
  peer.ungrab('j', kCtrlAlt | XCB_MOD_MASK_2);
  // Free again: registration now succeeds.
  QVERIFY(manager.register_hotkey(0, "ctrl+alt+j").first);
}

void TestX11Hotkeys::parse_error_keeps_current_hotkey() {
  Peer peer;
  GlobalHotkeyManager manager;
  QVERIFY(manager.register_hotkey(3, "ctrl+alt+k").first);
  QVERIFY_THROWS_EXCEPTION(HotkeyParseError, manager.register_hotkey(4, "ctrl+alt+shift+k"));
  QVERIFY(manager.is_registered());
  QCOMPARE(manager.window(), quintptr(3));
  QVERIFY(!peer.grab('k', kCtrlAlt));
}

void TestX11Hotkeys::unregister_releases() {
  Peer peer;
  {
    GlobalHotkeyManager manager;
    QVERIFY(manager.register_hotkey(0, "ctrl+alt+k").first);
    manager.unregister();
    QVERIFY(!manager.is_registered());
    QVERIFY(peer.grab('k', kCtrlAlt));
    peer.ungrab('k', kCtrlAlt);
    QVERIFY(manager.register_hotkey(0, "ctrl+alt+k").first);
  }
  // Destroying the manager releases its grab too.
  QVERIFY(peer.grab('k', kCtrlAlt));
  peer.ungrab('k', kCtrlAlt);
}

QTEST_MAIN(TestX11Hotkeys)
#include "tst_x11_hotkeys.moc"
