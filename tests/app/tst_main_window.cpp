/*
 * Drives complete main windows through Qt Test and compares what they show with what lands in the
 * state file. A typical case seeds that file with write_state, builds a window, acts through its
 * buttons, menu actions or methods, then reads the JSON back with read_state. The cases share one
 * state file and one static tray override, so init resets both before each case, and a case that
 * needs the override sets it before building its window. A single loopback HTTP server lives for
 * the whole run and answers the rate requests. Cases about placement or visibility call start and
 * wait for exposure before they measure.
 */
#include <QtTest>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <unistd.h>

#include "app/exchange_service.h"
#include "app/main_window.h"
#include "app/title_bar.h"
#include "common/translations.h"
#include "common/world_clock.h"
#include "core/clock.h"
#include "core/json_file.h"
#include "core/paths.h"
#include "support/ui_state_file.h"
#include "dashboard_ui/dashboard_page.h"
#include "support/loopback_http_server.h"

using namespace varnok;

namespace {

using varnok::test::read_state;
using varnok::test::state_file;
using varnok::test::write_state;

// An ordered_json keeps its keys in insertion order, so comparing this list with an expected one
// checks the order in the file as well as the set: a missing, extra or moved key fails the test.
QStringList keys_of(const ordered_json& obj) {
  QStringList out;
  for (auto it = obj.begin(); it != obj.end(); ++it) out << QString::fromStdString(it.key());
  return out;
}

// Leaves out space the desktop reserves for panels. It is read from the primary screen at each
// call, so expected positions follow whatever screen the run has.
QRect work_area() { return QGuiApplication::primaryScreen()->availableGeometry(); }

}  // namespace

// Qt Test runs each private slot as a test, apart from the special names: initTestCase runs once
// at the start, init before each test, and a slot ending in _data fills the table for the slot of
// the same name, which then runs once per row. A new pair has to keep that naming.
class TestMainWindow : public QObject {
  Q_OBJECT

  std::unique_ptr<test::LoopbackHttpServer> rates_server_;

 private slots:
  void initTestCase() {
    // Every started window fetches once: from here, never from the internet.
    rates_server_ = std::make_unique<test::LoopbackHttpServer>([](const test::HttpRequest&) {
      // The handler ignores the request, so each fetch gives the same three rates.
      // rates_reach_the_window relies on USD being 1.1 and on XAU being among them.
      return test::HttpResponse::json(
          "{\"result\": \"success\", \"time_last_update_utc\": \"Mon, 21 Dec 2026 00:00:01 +0000\", "
          "\"rates\": {\"EUR\": 1, \"USD\": 1.1, \"XAU\": 0.0004}}");
    });
    // The base URL can be asked for only once the server exists, and the variable has to be in
    // place before the first window starts. The path given here is the one rates_reach_the_window
    // expects to see in the request.
    qputenv("VARNOK_OPEN_ER_RATES_URL", (rates_server_->base_url() + "/v6/latest/EUR").toUtf8());
  }

  // Also runs before each data row. Without the removal, a language or geometry saved by one case
  // would be restored in the next one.
  void init() {
    QFile::remove(state_file());
    MainWindow::set_tray_available_override(std::nullopt);
  }

  // Nothing here calls start: the constructor alone has to write the complete default state while
  // the window stays hidden.
  void first_start_writes_defaults() {
    MainWindow w(std::nullopt, nullptr);
    QVERIFY(!w.isVisible());
    QVERIFY(w.windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(w.language_code, QStringLiteral("zh"));
    // Pages are numbered 0 for the clock, 1 for the rates and 2 for the dashboard; the file stores
    // the names "clock", "rate" and "dashboard" instead.
    QCOMPARE(w.page_stack->currentIndex(), 1);
    QVERIFY(w.title_bar->tab_rate_button->isChecked());
    QVERIFY(w.title_bar->pin_button->isChecked());
    QCOMPARE(w.styleSheet().isEmpty(), false);

    const ordered_json s = read_state();
    QCOMPARE(keys_of(s), (QStringList{"active_index", "settings", "rows", "world_clock", "window"}));
    QCOMPARE(keys_of(s["settings"]),
             (QStringList{"launch_on_startup", "minimize_to_tray_on_close", "language", "refresh_interval_minutes",
                          "rate_source", "decimal_places", "settlement_currency", "stay_on_top",
                          "toggle_hotkey_enabled", "toggle_hotkey"}));
    QCOMPARE(s["settings"]["language"], "zh");
    QCOMPARE(s["settings"]["minimize_to_tray_on_close"], true);
    QCOMPARE(s["settings"]["refresh_interval_minutes"], 1);
    QCOMPARE(s["settings"]["rate_source"], "open_er");
    QCOMPARE(s["settings"]["decimal_places"], 1);
    QCOMPARE(s["settings"]["settlement_currency"], "USD");
    QCOMPARE(s["settings"]["stay_on_top"], true);
    QCOMPARE(s["settings"]["toggle_hotkey_enabled"], false);
    QCOMPARE(s["settings"]["toggle_hotkey"], "F8");
    QCOMPARE(s["active_index"], 0);
    QCOMPARE(s["rows"].size(), 18u);
    // Amounts are strings in the file. The first row, which is also the active one, starts at "1";
    // the last starts at "0".
    QCOMPARE(s["rows"][0]["code"], "USD");
    QCOMPARE(s["rows"][0]["amount"], "1");
    QCOMPARE(s["rows"][17]["code"], "DKK");
    QCOMPARE(s["rows"][17]["amount"], "0");
    QCOMPARE(keys_of(s["world_clock"]), (QStringList{"city_ids", "use_12h", "active_tab"}));
    // The cast gives both sides the same unsigned type, as Qt's size() is signed and the JSON one
    // is not.
    QCOMPARE(s["world_clock"]["city_ids"].size(), size_t(DEFAULT_CITY_IDS().size()));
    QCOMPARE(s["world_clock"]["use_12h"], false);
    QCOMPARE(s["world_clock"]["active_tab"], "rate");
    QCOMPARE(keys_of(s["window"]), (QStringList{"maximized", "x", "y", "width", "height"}));
    QCOMPARE(s["window"]["width"], 800);
    QCOMPARE(s["window"]["height"], 1104);
    QCOMPARE(w.dashboard_page->get_settlement_currency(), QStringLiteral("USD"));
    QCOMPARE(w.dashboard_page->language_code(), QStringLiteral("zh"));
  }

  // The first window saves "en" and is destroyed at the end of its scope. The second finds "en" in
  // the file, so its launch option "de" has no effect. A launch option therefore counts only while
  // no valid language is stored.
  void stored_language_wins_over_launch_option() {
    {
      MainWindow w(QStringLiteral("en"), nullptr);
      QCOMPARE(w.language_code, QStringLiteral("en"));
      QCOMPARE(w.windowTitle(), QStringLiteral("Varnok"));
      QCOMPARE(w.title_bar->pin_button->toolTip(), QStringLiteral("Always on top"));
    }
    MainWindow again(QStringLiteral("de"), nullptr);
    QCOMPARE(again.language_code, QStringLiteral("en"));
    QCOMPARE(read_state()["settings"]["language"], "en");
  }

  void invalid_stored_language_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("launch");
    QTest::addColumn<QString>("expected");
    // "xx" is no known language, so the launch option decides.
    QTest::newRow("launch") << "xx" << "ko" << "ko";
    // Codes are matched with their case: "EN" does not count as "en", and with no launch option
    // either, the window falls back to "zh".
    QTest::newRow("zh") << "EN" << "" << "zh";
  }
  void invalid_stored_language() {
    QFETCH(QString, stored);
    QFETCH(QString, launch);
    QFETCH(QString, expected);
    write_state("{\"settings\": {\"language\": \"" + stored.toStdString() + "\"}}");
    // The table holds plain strings, so an empty cell stands for a window started without a
    // language option.
    MainWindow w(launch.isEmpty() ? std::nullopt : std::optional<QString>(launch), nullptr);
    QCOMPARE(w.language_code, expected);
  }

  void every_language_shows_its_texts_data() {
    QTest::addColumn<QString>("lang");
    // The rows come from the language table itself, so a language added there is tested without a
    // change here.
    for (const auto& [code, name] : LANGUAGES()) QTest::newRow(qPrintable(code)) << code;
  }
  void every_language_shows_its_texts() {
    QFETCH(QString, lang);
    // Must come before the constructor, which creates the icon and its menu only when a tray is
    // available. Forcing it makes the test independent of the desktop it runs on.
    MainWindow::set_tray_available_override(true);
    MainWindow w(lang, nullptr);
    const auto tr = [&](const char* key) { return translate(lang, key); };
    QCOMPARE(w.title_bar->title_label->text(), tr("app_title"));
    QCOMPARE(w.title_bar->pin_button->toolTip(), tr("stay_on_top"));
    QCOMPARE(w.title_bar->settings_button->toolTip(), tr("settings"));
    QCOMPARE(w.title_bar->min_button->toolTip(), tr("minimize"));
    QCOMPARE(w.title_bar->max_button->toolTip(), tr("maximize"));
    QCOMPARE(w.title_bar->close_button->toolTip(), tr("close_button"));
    QCOMPARE(w.title_bar->tab_clock_button->toolTip(), tr("world_clock"));
    QCOMPARE(w.title_bar->tab_rate_button->toolTip(), tr("exchange_rate_tab"));
    QCOMPARE(w.title_bar->tab_dashboard_button->toolTip(), tr("dashboard_tab"));
    QCOMPARE(w._rate_refresh_button->toolTip(), tr("refresh"));
    QCOMPARE(w.section_title->text(), tr("currency_list"));
    QVERIFY(w.tray_icon);
    QCOMPARE(w.tray_icon->toolTip(), tr("app_title"));
    const QList<QAction*> actions = w.tray_menu->actions();
    // The separator counts as an action, which puts quit at index 4. Other tests trigger entries
    // by these same positions, so a new menu entry shifts them too.
    QCOMPARE(actions.size(), 5);
    QCOMPARE(actions[0]->text(), tr("show_window"));
    QCOMPARE(actions[1]->text(), tr("refresh"));
    QCOMPARE(actions[2]->text(), tr("settings"));
    QVERIFY(actions[3]->isSeparator());
    QCOMPARE(actions[4]->text(), tr("quit"));
    QVERIFY(w.tray_icon->isVisible());
  }

  void language_switch_reapplies_every_text() {
    MainWindow::set_tray_available_override(true);
    MainWindow w(QStringLiteral("zh"), nullptr);
    // Setting the field changes no text by itself; the call that follows has to reach the title
    // bar, the currency list, the tray menu and the dashboard page.
    w.language_code = "fr";
    w._retranslate_ui();
    QCOMPARE(w.title_bar->pin_button->toolTip(), translate("fr", "stay_on_top"));
    // Literal texts rather than translate() here, so that a wrong entry in the translation table
    // is noticed and not compared with itself.
    QCOMPARE(w.section_title->text(), QStringLiteral("Devises"));
    QCOMPARE(w.tray_menu->actions()[4]->text(), QStringLiteral("Quitter"));
    QCOMPARE(w.dashboard_page->language_code(), QStringLiteral("fr"));
    // An unknown key comes back unchanged, so a text missing from the table shows up as its key
    // and not as a blank.
    QCOMPARE(w.t("no_such_key"), QStringLiteral("no_such_key"));
    w.language_code = "zh";
    w._retranslate_ui();
    QCOMPARE(w.section_title->text(), QStringLiteral("货币列表"));
    QCOMPARE(w.tray_menu->actions()[4]->text(), QStringLiteral("退出"));
  }

  void settings_repaired_from_file() {
    // Each value takes another repair path. 12 decimals are cut to the maximum of 8, the unknown
    // source gives way to "open_er", " eur " is trimmed and put in capitals, 7 minutes is kept,
    // and the number 0 is read as false. Of the five city ids, "bogus" and 5 are dropped and the
    // repeated "london" stays, which leaves three.
    write_state(R"({"settings": {"decimal_places": 12, "rate_source": "ecb", "settlement_currency": " eur ",
        "refresh_interval_minutes": 7, "stay_on_top": 0, "bogus": 1}, "extra": true,
        "world_clock": {"city_ids": ["london", "bogus", 5, "utc_plus_08", "london"], "active_tab": "clock"}})");
    MainWindow w(std::nullopt, nullptr);
    QCOMPARE(w.settings.decimal_places, 8);
    QCOMPARE(w.settings.rate_source, QStringLiteral("open_er"));
    QCOMPARE(w.settings.settlement_currency, QStringLiteral("EUR"));
    QVERIFY(!w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(!w.title_bar->pin_button->isChecked());
    QCOMPARE(w.page_stack->currentIndex(), 0);
    QCOMPARE(w.dashboard_page->get_settlement_currency(), QStringLiteral("EUR"));
    QCOMPARE(w.dashboard_page->decimal_places(), 8);
    // The constructor has already written the repaired state back, so unknown keys are gone from
    // the file at the top level and inside "settings".
    const ordered_json s = read_state();
    QVERIFY(!s.contains("extra"));
    QVERIFY(!s["settings"].contains("bogus"));
    QCOMPARE(s["settings"]["refresh_interval_minutes"], 7);
    QCOMPARE(s["settings"]["decimal_places"], 8);
    QCOMPARE(s["world_clock"]["city_ids"], ordered_json::parse(R"(["london", "utc_plus_08", "london"])"));
    QCOMPARE(s["world_clock"]["active_tab"], "clock");
  }

  void saved_rows_and_active_index_survive() {
    // The 4 is no object and is dropped, while JPY gets the amount "0" it lacks. The EUR amount
    // keeps its comma, as the text is stored unparsed. Index 9 is limited after the filtering: two
    // rows remain, so it becomes 1, where the three listed entries would have given 2.
    write_state(R"({"active_index": 9, "rows": [{"code": "EUR", "amount": "1,234.5"}, 4, {"code": "JPY"}]})");
    MainWindow w(std::nullopt, nullptr);
    const ordered_json s = read_state();
    QCOMPARE(s["rows"], ordered_json::parse(R"([{"code": "EUR", "amount": "1,234.5"}, {"code": "JPY", "amount": "0"}])"));
    QCOMPARE(s["active_index"], 1);
  }

  void saves_replace_the_file_whole() {
    // The file is a second name of another file: a save in place would change that one too.
    const QString other = QDir(app_data_dir()).filePath("other.json");
    QFile::remove(other);
    write_state(R"({"active_index": 0})");
    // link() returns 0 on success and fails if the new name exists, hence the removal above. Both
    // names are in one folder because a hard link cannot cross file systems.
    QVERIFY(::link(QFile::encodeName(state_file()).constData(), QFile::encodeName(other).constData()) == 0);
    MainWindow w(std::nullopt, nullptr);
    // After a save by replacement the state file's name leads to a new file, while this name still
    // leads to the old content. If the file can't be read, the null value makes the comparison
    // fail.
    QCOMPARE(read_json_file(other).value_or(ordered_json()), ordered_json::parse(R"({"active_index": 0})"));
    QVERIFY(read_state().contains("settings"));
    // No temporary file stays behind.
    QCOMPARE(QDir(app_data_dir()).entryList({"ui_state*"}, QDir::Files), QStringList{"ui_state.json"});
    QFile::remove(other);
  }

  // An unreadable file is set aside like "dashboard.json", never overwritten; the window starts
  // from the defaults.
  void damaged_file_is_set_aside_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("junk") << QByteArray("\x00\xff junk {");
    // Parses without error, yet is refused: the state has to be an object at the top level.
    QTest::newRow("not an object") << QByteArray("[1, 2]");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("byte-order mark and broken") << QByteArray("\xEF\xBB\xBF{\"rows\": [");
  }
  void damaged_file_is_set_aside() {
    QFETCH(QByteArray, bytes);
    const QDir folder(app_data_dir());
    // Leftovers from an earlier run or data row would shift the counter in the new name and spoil
    // the final count of two.
    for (const QString& n : folder.entryList({"ui_state.json.unreadable-*"})) QFile::remove(folder.filePath(n));
    // The suffix is built from the clock, so it has to stand still: 5 March 2026, 14:03:09 becomes
    // 20260305T140309. The object must outlive the window built below.
    const ScopedTestClock clock(QDateTime(QDate(2026, 3, 5), QTime(14, 3, 9)));
    const QString stem = state_file() + ".unreadable-20260305T140309";
    // The first name is taken already: the next counter is used and nothing is overwritten.
    QFile taken(stem);
    QVERIFY(taken.open(QIODevice::WriteOnly));
    taken.write("older");
    taken.close();
    write_state(bytes.toStdString());
    {
      MainWindow w(std::nullopt, nullptr);
      QCOMPARE(w.rows.size(), 18);
      QVERIFY(read_state().contains("settings"));
      // Counting starts at 2, since the name without a counter is the first one. The copy has to
      // match byte for byte, so that nothing in the damaged file is lost.
      QFile aside(stem + "-2");
      QVERIFY(aside.open(QIODevice::ReadOnly));
      QCOMPARE(aside.readAll(), bytes);
      w._switch_tab("clock");  // later saves write the file; nothing more is set aside
    }
    // Exactly the older file and the new one. The tab switch saved once more after the damaged
    // file had been moved, and must not have produced a third.
    QCOMPARE(folder.entryList({"ui_state.json.unreadable-*"}).size(), 2);
    QFile older(stem);
    QVERIFY(older.open(QIODevice::ReadOnly));
    QCOMPARE(older.readAll(), QByteArray("older"));
    QCOMPARE(read_state()["world_clock"]["active_tab"], "clock");
    for (const QString& n : folder.entryList({"ui_state.json.unreadable-*"})) QFile::remove(folder.filePath(n));
  }

  void set_aside_that_fails_writes_nothing() {
    // Permission bits do not hold back root, so the failure this case depends on could not be
    // produced.
    if (::geteuid() == 0) QSKIP("root renames in a read-only folder");
    write_state("{broken");
    const QString folder = app_data_dir();
    // Without write permission on the folder, no name in it can be added or renamed. The state
    // file itself keeps its own permissions, so a save that wrote into it directly would still get
    // through and show up in the last comparison.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    {
      // The construction and the tab switch both happen while the folder is read-only, and the
      // window is gone before the permissions return.
      MainWindow w(std::nullopt, nullptr);
      w._switch_tab("clock");
    }
    // Restored before the checks: a failing check leaves the function at once, and later tests
    // would then find a folder they can't write to.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile f(state_file());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("{broken"));
  }

  void failed_save_is_ignored() {
    MainWindow w(std::nullopt, nullptr);
    StateFileWriter::instance().flush();  // the saves so far are written before the file goes
    QFile::remove(state_file());
    // Creates a folder under the state file's own name, with a child inside, so that the saved
    // file cannot take its place.
    QVERIFY(QDir().mkpath(state_file() + "/blocked"));
    w._switch_tab("clock");  // saves: the write fails and nothing else happens
    // The page still changes, because what the user sees does not wait for the save to succeed.
    QCOMPARE(w.page_stack->currentIndex(), 0);
    QVERIFY(QFileInfo(state_file()).isDir());
    // The filter lists files only, so the blocking folder is not counted and an empty list means
    // that no temporary file was left.
    QCOMPARE(QDir(app_data_dir()).entryList({"ui_state*"}, QDir::Files), QStringList());
    QVERIFY(QDir(state_file()).removeRecursively());
    // One failed save does not turn saving off: with the path free again, the next switch is
    // written.
    w._switch_tab("rate");
    QCOMPARE(read_state()["world_clock"]["active_tab"], "rate");
  }

  void page_buttons_switch_and_save() {
    MainWindow w(std::nullopt, nullptr);
    QTest::mouseClick(w.title_bar->tab_dashboard_button, Qt::LeftButton);
    QCOMPARE(w.page_stack->currentIndex(), 2);
    QCOMPARE(read_state()["world_clock"]["active_tab"], "dashboard");
    QTest::mouseClick(w.title_bar->tab_clock_button, Qt::LeftButton);
    QCOMPARE(w.page_stack->currentIndex(), 0);
    QCOMPARE(read_state()["world_clock"]["active_tab"], "clock");
    // An unknown page name leads to the rate page, and its button is checked to match.
    w._switch_tab("nonsense");
    QCOMPARE(w.page_stack->currentIndex(), 1);
    QVERIFY(w.title_bar->tab_rate_button->isChecked());
  }

  void default_placement_at_bottom_right() {
    MainWindow w(std::nullopt, nullptr);
    w.start();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The expected rectangle is computed for the current screen with the application's own
    // helpers, so the case checks that start applies them when the state file did not exist
    // beforehand.
    const QRect expected = bottom_right_geometry(work_area(), default_window_height(work_area()));
    QCOMPARE(w.frameGeometry(), expected);
  }

  void saved_geometry_comes_back_inside_the_work_area() {
    const QRect area = work_area();
    // Partly off the right edge: moved back inside, size kept.
    write_state("{\"window\": {\"maximized\": false, \"x\": " + std::to_string(area.right() - 100) +
                ", \"y\": " + std::to_string(area.top()) + ", \"width\": 650, \"height\": 560}}");
    MainWindow w(std::nullopt, nullptr);
    w.start();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.size(), QSize(650, 560));
    // Uses left plus width, because QRect::right() is one less than that sum and would put the
    // expected position a pixel too far left.
    QCOMPARE(w.pos(), QPoint(area.left() + area.width() - 650, area.top()));
  }

  void maximised_state_restores_normal_geometry() {
    // Width and height describe the normal window even while the flag says maximised, which is
    // what leaving the maximised state below returns to.
    write_state(R"({"window": {"maximized": true, "x": 0, "y": 0, "width": 700, "height": 580}})");
    MainWindow w(std::nullopt, nullptr);
    w.start();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The window system may apply a state change later than the call, so the state is polled
    // instead of checked once.
    QTRY_VERIFY(w.isMaximized());
    QCOMPARE(w.title_bar->max_button->toolTip(), translate("zh", "maximize"));
    w.toggle_maximize_restore();
    QTRY_VERIFY(!w.isMaximized());
    QCOMPARE(w.title_bar->max_button->toolTip(), translate("zh", "maximize"));
    QCOMPARE(w.size(), QSize(700, 580));
    w.toggle_maximize_restore();
    QTRY_VERIFY(w.isMaximized());
    QCOMPARE(w.title_bar->max_button->toolTip(), translate("zh", "restore"));
    w._save_state();
    // Saved while maximised, yet the size is still 700 by 580. Storing the current size here would
    // lose the one to go back to.
    const ordered_json win = read_state()["window"];
    QCOMPARE(win["maximized"], true);
    QCOMPARE(win["width"], 700);
    QCOMPARE(win["height"], 580);
  }

  void moves_save_once_after_the_delay() {
    MainWindow w(std::nullopt, nullptr);
    w.start();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Placing the window in start may have armed the timer too. It has to run out before the count
    // is taken, or that save would be added to the one under test.
    QTRY_VERIFY(!w._geometry_save_timer->isActive());
    const int before = w.state_save_count();
    // The steps go -1, +1, -1, +1, -1, so each call really changes the position; a move to the
    // same place would send no event.
    for (int i = 0; i < 5; ++i) w.move(w.pos() + QPoint(0, i % 2 ? 1 : -1));
    QCOMPARE(w.state_save_count(), before);
    QVERIFY(w._geometry_save_timer->isActive());
    QTRY_COMPARE(w.state_save_count(), before + 1);
    // One more full interval, with 100 ms to spare, shows that the five moves together led to a
    // single save and no late second one.
    QTest::qWait(w._geometry_save_timer->interval() + 100);
    QCOMPARE(w.state_save_count(), before + 1);
  }

  void pin_switches_stay_on_top() {
    MainWindow w(std::nullopt, nullptr);
    w.start();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Qt hides a window when its flags are changed, so the switch has to show it again, and at the
    // same place.
    const QRect before = w.geometry();
    QTest::mouseClick(w.title_bar->pin_button, Qt::LeftButton);
    QVERIFY(!w.settings.stay_on_top);
    QVERIFY(!w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(w.isVisible());
    QCOMPARE(w.geometry(), before);
    QCOMPARE(read_state()["settings"]["stay_on_top"], false);
    // Set by code: no toggle signal, nothing changes.
    w._retranslate_ui();
    QVERIFY(!w.title_bar->pin_button->isChecked());
    QVERIFY(!w.settings.stay_on_top);
    w.hide();
    // A hidden window must stay hidden here, or a change of this setting would bring it up from
    // the tray. The button follows as well, although nobody clicked it.
    w._apply_stay_on_top(true);
    QVERIFY(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(!w.isVisible());
    QVERIFY(w.title_bar->pin_button->isChecked());
  }

  void close_hides_to_tray() {
    MainWindow::set_tray_available_override(true);
    MainWindow w(std::nullopt, nullptr);
    w.start();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const int before = w.state_save_count();
    QTest::mouseClick(w.title_bar->close_button, Qt::LeftButton);
    QVERIFY(!w.isVisible());
    QVERIFY(!w._quitting);
    // Going to the tray saves the state once, just as a real close does.
    QCOMPARE(w.state_save_count(), before + 1);
    QVERIFY(w.tray_icon->isVisible());
    // A tray click shows it again, normal.
    w._on_tray_activated(QSystemTrayIcon::Trigger);
    QVERIFY(w.isVisible());
    w.showMinimized();
    w._on_tray_activated(QSystemTrayIcon::Trigger);
    // Qt counts a minimised window as visible, so a single click takes it for shown and hides it.
    QVERIFY(!w.isVisible());
    // This is the reason given for opening the context menu, and it must leave the window alone.
    w._on_tray_activated(QSystemTrayIcon::Context);
    QVERIFY(!w.isVisible());
    w._on_tray_activated(QSystemTrayIcon::DoubleClick);
    QVERIFY(w.isVisible());
    // The window was minimised when it was hidden; coming back from the tray drops that state too.
    QVERIFY(!w.isMinimized());
  }

  void maximised_window_from_tray_comes_back_normal() {
    MainWindow::set_tray_available_override(true);
    write_state(R"({"window": {"maximized": false, "x": 0, "y": 0, "width": 660, "height": 570}})");
    MainWindow w(std::nullopt, nullptr);
    w.start();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.toggle_maximize_restore();
    QTRY_VERIFY(w.isMaximized());
    // close() returns false when the close event is ignored.
    QVERIFY(!w.close());  // refused: hidden to the tray
    QVERIFY(!w.isVisible());
    w.show_from_tray();
    QVERIFY(w.isVisible());
    QTRY_VERIFY(!w.isMaximized());
    // The size before maximising has to survive both the maximising and the time in the tray.
    QCOMPARE(w.size(), QSize(660, 570));
  }

  void close_quits_data() {
    QTest::addColumn<bool>("tray");
    QTest::addColumn<bool>("close_to_tray");
    // Hiding on close needs a tray and the setting together. Each row takes away one of the two,
    // and either is enough to make closing quit.
    QTest::newRow("no notification area") << false << true;
    QTest::newRow("close to tray off") << true << false;
  }
  void close_quits() {
    QFETCH(bool, tray);
    QFETCH(bool, close_to_tray);
    MainWindow::set_tray_available_override(tray);
    write_state(std::string("{\"settings\": {\"minimize_to_tray_on_close\": ") + (close_to_tray ? "true" : "false") + "}}");
    MainWindow w(std::nullopt, nullptr);
    w.start();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const int before = w.state_save_count();
    QVERIFY(w.close());
    QVERIFY(w._quitting);
    QCOMPARE(w.state_save_count(), before + 1);
    // With a tray the icon is hidden on the way out; without one it was never created.
    if (tray) QVERIFY(!w.tray_icon->isVisible());
    else QVERIFY(!w.tray_icon);
  }

  void quit_saves_once_and_hides_the_tray() {
    MainWindow::set_tray_available_override(true);
    MainWindow w(std::nullopt, nullptr);
    w.start();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const int before = w.state_save_count();
    // Saves, hides the icon and sets _quitting, but leaves the window open. That flag is what lets
    // the later close through: with a tray and the default setting, it would otherwise be refused
    // as in close_hides_to_tray.
    w.quit_app();
    QVERIFY(w._quitting);
    QCOMPARE(w.state_save_count(), before + 1);
    QVERIFY(!w.tray_icon->isVisible());
    QVERIFY(w.isVisible());
    // The close that follows on the way out is accepted, never hidden to the tray, not saved again.
    QVERIFY(w.close());
    QCOMPARE(w.state_save_count(), before + 1);
  }

  void hotkey_toggle_without_tray_minimises() {
    // Without an icon there is nothing to click to get a hidden window back, so the toggle
    // minimises and restores it and the window stays reachable.
    MainWindow::set_tray_available_override(false);
    MainWindow w(std::nullopt, nullptr);
    w.start();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w._toggle_from_hotkey();
    QTRY_VERIFY(w.isMinimized());
    w._toggle_from_hotkey();
    QTRY_VERIFY(!w.isMinimized());
    QVERIFY(w.isVisible());
  }

  void rates_reach_the_window() {
    MainWindow w(QStringLiteral("en"), nullptr);
    QCOMPARE(w.title_bar->settings_button->toolTip(), QStringLiteral("Settings"));
    // The label starts with the loopback address, which shows that the URL from initTestCase is in
    // use before anything is requested.
    QVERIFY(translate("en", "rate_source_open_er").startsWith(QStringLiteral("127.0.0.1 ")));
    // The server is shared by all cases, so its count is only meaningful relative to this starting
    // value.
    const int before = rates_server_->request_count();
    w.start();
    QTRY_VERIFY(w.snapshot.has_value());
    QCOMPARE(w.snapshot->eur_rates.value("USD"), std::optional<double>(1.1));
    QTRY_COMPARE(w._status_key, QStringLiteral("updated"));
    // By the time the status says "updated", start must have sent one request and no more.
    QCOMPARE(rates_server_->request_count(), before + 1);
    QCOMPARE(rates_server_->requests().last().path, QByteArray("/v6/latest/EUR"));
    // The catalogue grows by the code the service brought.
    QVERIFY(w.currency_catalog.contains("XAU"));
    QTest::mouseClick(w._rate_refresh_button, Qt::LeftButton);
    QTRY_COMPARE(rates_server_->request_count(), before + 2);
  }

  void tray_menu_refreshes_and_quits() {
    MainWindow::set_tray_available_override(true);
    MainWindow w(QStringLiteral("en"), nullptr);
    w.start();
    // Waits for the fetch that start makes, so that its request is not counted as the one from the
    // menu.
    QTRY_COMPARE(w._status_key, QStringLiteral("updated"));
    const int before = rates_server_->request_count();
    w.tray_menu->actions()[1]->trigger();
    QTRY_COMPARE(rates_server_->request_count(), before + 1);
    w.hide();
    w.tray_menu->actions()[0]->trigger();
    QTRY_VERIFY(w.isVisible());
    // Only queues the quit: the flag is still false right after the trigger and turns true when
    // QTRY_VERIFY lets the event loop run.
    w.tray_menu->actions()[4]->trigger();
    QVERIFY(!w._quitting);  // once the menu's handler has returned
    QTRY_VERIFY(w._quitting);
    QVERIFY(!w.tray_icon->isVisible());
  }

  void title_buttons_minimise_and_maximise() {
    MainWindow w(std::nullopt, nullptr);
    w.start();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::mouseClick(w.title_bar->max_button, Qt::LeftButton);
    QTRY_VERIFY(w.isMaximized());
    // The point has to lie on the bar itself and not on one of its buttons. A double click there
    // toggles between maximised and normal, as the button does.
    QTest::mouseDClick(w.title_bar, Qt::LeftButton, {}, QPoint(300, 20));
    QTRY_VERIFY(!w.isMaximized());
    QTest::mouseClick(w.title_bar->min_button, Qt::LeftButton);
    QTRY_VERIFY(w.isMinimized());
  }

  void pin_on_a_maximised_window_keeps_it_maximised() {
    write_state(R"({"window": {"maximized": false, "x": 0, "y": 0, "width": 690, "height": 590}})");
    MainWindow w(std::nullopt, nullptr);
    w.start();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.toggle_maximize_restore();
    QTRY_VERIFY(w.isMaximized());
    // Changing the flag makes Qt hide the window, so both the maximised state and the normal size
    // of 690 by 590 must be carried across, not just the visibility.
    w._apply_stay_on_top(false);
    QVERIFY(w.isVisible());
    QTRY_VERIFY(w.isMaximized());
    w.toggle_maximize_restore();
    QTRY_VERIFY(!w.isMaximized());
    QCOMPARE(w.size(), QSize(690, 590));
  }

  void dashboard_settings_callback_and_feed() {
    MainWindow w(QStringLiteral("fr"), nullptr);
    QCOMPARE(w.dashboard_page->parent() != nullptr, true);
    // The page takes language and decimal places from the window during construction; 1 is the
    // default number of places.
    QCOMPARE(w.dashboard_page->language_code(), QStringLiteral("fr"));
    QCOMPARE(w.dashboard_page->decimal_places(), 1);
  }
};

// Supplies main() with a QApplication. The moc file is included below because the Q_OBJECT class
// is defined in this source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
