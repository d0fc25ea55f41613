// Needs a real X server (run under xvfb-run): the hotkey saved in the settings dialog is grabbed,
// survives a restart, and a combination another client holds leaves the conflict hint.
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <QCheckBox>
#include <QGuiApplication>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <cstdlib>

#include "app/hotkeys.h"
#include "support/x11_peer.h"
#include "app/main_window.h"
#include "app/settings_dialog.h"
#include "core/paths.h"
#include "support/loopback_http_server.h"

using namespace varnok;

namespace {

constexpr xcb_keysym_t kF10 = 0xffc7;
constexpr xcb_keysym_t kF11 = 0xffc8;
constexpr uint16_t kCtrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;

using Peer = varnok::test::X11Peer;

// Goes through the dialog as a user would and leaves the outcome to the caller: a save that works
// closes the dialog, a refused one leaves it open.
void save_hotkey(MainWindow& w, const QString& text) {
  w.show_settings();
  SettingsDialog* d = w.settings_dialog;
  d->hotkey_check->setChecked(true);
  d->hotkey_edit->setKeySequence(QKeySequence::fromString(text));
  d->save_button->click();
}

}  // namespace

// The rates server is a member so that it outlives the windows of both tests; the environment
// variable set in initTestCase keeps pointing at it.
class TestX11SettingsHotkey : public QObject {
  Q_OBJECT

  std::unique_ptr<test::LoopbackHttpServer> rates_server_;

 private slots:
  void initTestCase() {
    // A skip in initTestCase skips the test functions as well.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) QSKIP("needs the X11 platform");
    rates_server_ = std::make_unique<test::LoopbackHttpServer>([](const test::HttpRequest&) {
      return test::HttpResponse::json(R"({"result":"success","rates":{"EUR":1,"USD":1.1}})");
    });
    qputenv("VARNOK_OPEN_ER_RATES_URL", (rates_server_->base_url() + "/rates").toUtf8());
  }

  void init() { QFile::remove(QDir(app_data_dir()).filePath("ui_state.json")); }

  void saved_hotkey_is_grabbed_and_registered_again_at_start() {
    Peer peer;
    QVERIFY(peer.ok());
    {
      MainWindow w(QStringLiteral("en"), nullptr);
      save_hotkey(w, "Ctrl+Alt+F11");
      QVERIFY(!w.settings_dialog->isVisible());
      QVERIFY(w.hotkey_manager->is_registered());
      QVERIFY(w.settings.toggle_hotkey_enabled);
      QCOMPARE(w.settings.toggle_hotkey, QStringLiteral("Ctrl+Alt+F11"));
      // X gives a key and modifier combination to one client at a time, so a refused grab on the
      // peer's connection shows that the window holds it.
      QVERIFY(!peer.can_grab(kF11, kCtrlAlt));
    }
    QVERIFY(peer.can_grab(kF11, kCtrlAlt));  // released with the window
    MainWindow again(std::nullopt, nullptr);
    // The saved settings are already there after construction; the grab is checked only after
    // start().
    QVERIFY(again.settings.toggle_hotkey_enabled);
    again.start();
    QVERIFY(again.hotkey_manager->is_registered());
    QVERIFY(!peer.can_grab(kF11, kCtrlAlt));
    // The window object still exists here, so the release comes from quit_app() and not from the
    // destructor, unlike in the block above.
    again.quit_app();
    QVERIFY(peer.can_grab(kF11, kCtrlAlt));  // quitting releases it
  }

  void held_combination_shows_the_conflict() {
    Peer holder;
    QVERIFY(holder.ok());
    // Taken before the window tries it, so the later registration must fail.
    QVERIFY(holder.hold(kF10, kCtrlAlt));
    MainWindow w(QStringLiteral("en"), nullptr);
    save_hotkey(w, "Ctrl+Alt+F11");
    QVERIFY(w.hotkey_manager->is_registered());
    save_hotkey(w, "Ctrl+Alt+F10");
    QVERIFY(w.settings_dialog->isVisible());
    QCOMPARE(w.settings_dialog->hotkey_hint->text(),
             QStringLiteral("Failed to register hotkey, it may already be in use: Ctrl+Alt+F10"));
    // After the refused save the setting still names F11 although nothing is registered, so the
    // stored setting and the active grab differ at this point.
    QCOMPARE(w.settings.toggle_hotkey, QStringLiteral("Ctrl+Alt+F11"));
    // The previous hotkey was released before the new one was tried.
    QVERIFY(!w.hotkey_manager->is_registered());
  }
};

QTEST_MAIN(TestX11SettingsHotkey)
#include "tst_x11_settings_hotkey.moc"
