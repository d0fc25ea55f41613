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
#include "support/x11_peer.h"

using namespace varnok;

namespace {

constexpr xcb_keysym_t kControlL = 0xffe3;
constexpr xcb_keysym_t kAltL = 0xffe9;
constexpr xcb_keysym_t kNumLock = 0xff7f;

using Peer = varnok::test::X11Peer;

constexpr uint16_t kCtrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;

}  // namespace

class TestX11Hotkeys : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void press_activates();
  void press_with_num_lock();
  void held_chord_toggles_once();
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
  peer.press({kControlL, kAltL, 'k'}, 30);
  QVERIFY(QTest::qWaitFor([&] { return spy.count() == 2; }));
  // Held by us: another client cannot take it.
  QVERIFY(!peer.hold('k', kCtrlAlt));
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

void TestX11Hotkeys::held_chord_toggles_once() {
  Peer peer;
  GlobalHotkeyManager manager;
  QSignalSpy spy(&manager, &GlobalHotkeyManager::activated);
  QVERIFY(manager.register_hotkey(0, "ctrl+alt+k").first);
  // Held: the key repeats while it is down (the server's auto-repeat does the same).
  peer.key_down({kControlL, kAltL, 'k'});
  QVERIFY(QTest::qWaitFor([&] { return spy.count() == 1; }));
  for (int i = 0; i < 5; ++i) peer.key_down({'k'});
  peer.key_up({'k', kAltL, kControlL});
  // Pressed again after the release (later, as a hand does): one more toggle, and only one.
  peer.press({kControlL, kAltL, 'k'}, 30);
  QVERIFY(QTest::qWaitFor([&] { return spy.count() == 2; }));
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  QCOMPARE(spy.count(), 2);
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
  QVERIFY(peer.hold('j', kCtrlAlt));
  GlobalHotkeyManager manager;
  QVERIFY(manager.register_hotkey(0, "ctrl+alt+k").first);
  const auto [ok, normalized] = manager.register_hotkey(0, "Ctrl + Alt + J");
  QVERIFY(!ok);
  QCOMPARE(normalized, QString("Ctrl+Alt+J"));
  QVERIFY(!manager.is_registered());
  // The old hotkey was released, and the lock-state variants of the refused one were not kept.
  QVERIFY(peer.hold('k', kCtrlAlt));
  QVERIFY(peer.hold('j', kCtrlAlt | XCB_MOD_MASK_LOCK));
  QVERIFY(peer.hold('j', kCtrlAlt | XCB_MOD_MASK_2));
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
  QVERIFY(!peer.hold('k', kCtrlAlt));
}

void TestX11Hotkeys::unregister_releases() {
  Peer peer;
  {
    GlobalHotkeyManager manager;
    QVERIFY(manager.register_hotkey(0, "ctrl+alt+k").first);
    manager.unregister();
    QVERIFY(!manager.is_registered());
    QVERIFY(peer.hold('k', kCtrlAlt));
    peer.ungrab('k', kCtrlAlt);
    QVERIFY(manager.register_hotkey(0, "ctrl+alt+k").first);
  }
  // Destroying the manager releases its grab too.
  QVERIFY(peer.hold('k', kCtrlAlt));
  peer.ungrab('k', kCtrlAlt);
}

QTEST_MAIN(TestX11Hotkeys)
#include "tst_x11_hotkeys.moc"
