/*
 * Checks how hotkey text becomes modifier bits, a key code and a normalized spelling, and how
 * GlobalHotkeyManager answers native messages and failed registration. Table rows feed
 * parse_hotkey directly, with one table for accepted text and one for refusals and their exact
 * messages. The manager tests build a fresh object for each run, so no registration carries over
 * from one to the next. Registration is exercised only where it cannot succeed, which still shows
 * what the caller gets back.
 */
#include <QSignalSpy>
#include <QtTest>

#include "app/hotkeys.h"

using namespace varnok;

class TestHotkeys : public QObject {
  Q_OBJECT

 private slots:
  void parse_accepts_data();
  void parse_accepts();
  void parse_rejects_data();
  void parse_rejects();
  void native_messages_data();
  void native_messages();
  void register_without_x11();
};

// The modifier column is a bit sum: alt 1, ctrl 2, shift 4, win 8. Shift with ctrl gives 4 + 2 =
// 6, and win with shift gives 8 + 4 = 12. The normalized text keeps the typed order of modifiers,
// not the order of the bits.
void TestHotkeys::parse_accepts_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("modifiers");
  QTest::addColumn<int>("vk");
  QTest::addColumn<QString>("normalized");
  QTest::newRow("spaced, lower case") << "shift + ctrl + f8" << 6 << 119 << "Shift+Ctrl+F8";
  // Both spellings set the same bit, so the sum stays 2 and the normalized text names the modifier
  // once.
  QTest::newRow("synonym once") << "ctrl+control+a" << 2 << 65 << "Ctrl+A";
  QTest::newRow("meta") << "Meta+Space" << 8 << 32 << "Win+Space";
  QTest::newRow("escape") << "alt+escape" << 1 << 27 << "Alt+Esc";
  // The full-width plus separates parts just as the ASCII one does.
  QTest::newRow("full-width plus") << QString::fromUtf8("Ctrl＋K") << 2 << 75 << "Ctrl+K";
  // Blanks around a part are trimmed, but the one inside "page down" belongs to the key's name.
  QTest::newRow("blank inside key") << "ctrl+page down" << 2 << 34 << "Ctrl+PgDn";
  // Function key codes run on from F1 = 112, so F24 is 112 + 23 = 135, the highest one accepted.
  QTest::newRow("F24") << "F24" << 0 << 135 << "F24";
  QTest::newRow("F1") << "f1" << 0 << 112 << "F1";
  QTest::newRow("digit") << "7" << 0 << 55 << "7";
  QTest::newRow("default") << "F8" << 0 << 119 << "F8";
  QTest::newRow("three parts") << "ctrl+alt+k" << 3 << 75 << "Ctrl+Alt+K";
  QTest::newRow("win order kept") << "win+shift+z" << 12 << 90 << "Win+Shift+Z";
  QTest::newRow("empty parts dropped") << "ctrl++x" << 2 << 88 << "Ctrl+X";
  QTest::newRow("outer blanks") << "  alt+0  " << 1 << 48 << "Alt+0";
  QTest::newRow("tab") << "Tab" << 0 << 9 << "Tab";
  QTest::newRow("return") << "return" << 0 << 13 << "Enter";
  QTest::newRow("backspace") << "backspace" << 0 << 8 << "Backspace";
  QTest::newRow("delete") << "ctrl+delete" << 2 << 46 << "Ctrl+Delete";
  QTest::newRow("insert") << "insert" << 0 << 45 << "Insert";
  QTest::newRow("home") << "home" << 0 << 36 << "Home";
  QTest::newRow("end") << "end" << 0 << 35 << "End";
  QTest::newRow("pgup") << "pgup" << 0 << 33 << "PgUp";
  QTest::newRow("page up") << "Page Up" << 0 << 33 << "PgUp";
  QTest::newRow("pgdn") << "pgdn" << 0 << 34 << "PgDn";
  QTest::newRow("arrows") << "left" << 0 << 37 << "Left";
  QTest::newRow("up") << "up" << 0 << 38 << "Up";
  QTest::newRow("right") << "right" << 0 << 39 << "Right";
  QTest::newRow("down") << "down" << 0 << 40 << "Down";
  QTest::newRow("esc") << "esc" << 0 << 27 << "Esc";
  QTest::newRow("enter") << "enter" << 0 << 13 << "Enter";
}

// Each QFETCH must repeat the name and type given to addColumn, so a changed column has to be
// changed in both places.
void TestHotkeys::parse_accepts() {
  QFETCH(QString, text);
  QFETCH(int, modifiers);
  QFETCH(int, vk);
  QFETCH(QString, normalized);
  const ParsedHotkey parsed = parse_hotkey(text);
  QCOMPARE(parsed.modifiers, modifiers);
  QCOMPARE(parsed.vk, vk);
  QCOMPARE(parsed.normalized, normalized);
}

void TestHotkeys::parse_rejects_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("message");
  QTest::newRow("empty") << "" << "empty hotkey";
  QTest::newRow("null") << QString() << "empty hotkey";
  QTest::newRow("blanks") << "   " << "empty hotkey";
  QTest::newRow("lone plus") << "+" << "empty hotkey";
  QTest::newRow("pluses and blanks") << " + ＋ " << "empty hotkey";
  // Three parts are the limit; the accepted table has ctrl+alt+k at exactly three.
  QTest::newRow("four keys") << "ctrl+alt+shift+a" << "too many keys";
  QTest::newRow("two triggers") << "ctrl+a+b" << "only one non-modifier key is supported";
  // The last part is taken as the key, so an "a" before it counts as a second non-modifier even
  // though ctrl follows.
  QTest::newRow("modifier last") << "a+ctrl" << "only one non-modifier key is supported";
  QTest::newRow("modifier alone") << "ctrl" << "unsupported key: ctrl";
  // The empty part after the plus is dropped, which leaves ctrl in the key's place and gives the
  // same message as ctrl alone.
  QTest::newRow("modifier and plus") << "ctrl+" << "unsupported key: ctrl";
  QTest::newRow("F25") << "ctrl+f25" << "unsupported key: f25";
  QTest::newRow("F0") << "F0" << "unsupported key: F0";
  // A leading zero is refused, although F8 is a valid key.
  QTest::newRow("F08") << "F08" << "unsupported key: F08";
  QTest::newRow("Del") << "Ctrl+Del" << "unsupported key: Del";
  QTest::newRow("Ins") << "Ctrl+Ins" << "unsupported key: Ins";
  QTest::newRow("PgDown") << "Ctrl+PgDown" << "unsupported key: PgDown";
  QTest::newRow("trimmed, case kept") << "ctrl+ Foo " << "unsupported key: Foo";
  QTest::newRow("non-ASCII letter") << QString::fromUtf8("ctrl+é") << QString::fromUtf8("unsupported key: é");
  QTest::newRow("two modifiers alone") << "ctrl+alt" << "unsupported key: alt";
}

void TestHotkeys::parse_rejects() {
  QFETCH(QString, text);
  QFETCH(QString, message);
  try {
    parse_hotkey(text);
    // Reached only if parse_hotkey returns normally; QFAIL then records the failure and leaves the
    // function.
    QFAIL("no error");
  } catch (const HotkeyParseError& e) {
    QCOMPARE(QString::fromStdString(e.what()), message);
  }
}

void TestHotkeys::native_messages_data() {
  QTest::addColumn<uint>("message");
  QTest::addColumn<quint64>("wparam");
  QTest::addColumn<bool>("handled");
  QTest::newRow("our hotkey") << uint(0x0312) << quint64(21893) << true;
  QTest::newRow("another id") << uint(0x0312) << quint64(1) << false;
  QTest::newRow("another message") << uint(0x0100) << quint64(21893) << false;
}

// Nothing is registered beforehand: message and id alone decide the result, and both must match.
void TestHotkeys::native_messages() {
  QFETCH(uint, message);
  QFETCH(quint64, wparam);
  QFETCH(bool, handled);
  GlobalHotkeyManager manager;
  QSignalSpy spy(&manager, &GlobalHotkeyManager::activated);
  QCOMPARE(manager.handle_native_hotkey({message, static_cast<quintptr>(wparam)}), handled);
  // The count is read without running an event loop, so the signal has to be emitted during the
  // call, once if handled and not at all otherwise.
  QCOMPARE(spy.count(), handled ? 1 : 0);
}

void TestHotkeys::register_without_x11() {
  // The offscreen platform has no window system to grab from.
  GlobalHotkeyManager manager;
  const auto [ok, normalized] = manager.register_hotkey(42, "ctrl + alt + k");
  QVERIFY(!ok);
  // The normalized text comes back even when the grab fails, so the caller can still show it.
  QCOMPARE(normalized, QString("Ctrl+Alt+K"));
  QVERIFY(!manager.is_registered());
  QCOMPARE(manager.window(), quintptr(0));
  // Unparsable text throws instead of returning false, which keeps a bad hotkey apart from one
  // that could not be grabbed.
  QVERIFY_THROWS_EXCEPTION(HotkeyParseError, manager.register_hotkey(42, "ctrl+"));
  manager.unregister();
  // A second call in a row must be harmless, also when nothing was ever registered.
  manager.unregister();
  QVERIFY(!manager.is_registered());
}

QTEST_MAIN(TestHotkeys)
#include "tst_hotkeys.moc"
