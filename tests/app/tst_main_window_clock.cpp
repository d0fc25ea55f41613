/*
 * Checks the world clock of the main window: which cities it lists, in which order and time
 * format, and when the clocks tick. Cases write city ids straight into the state file, build a
 * window, change the list through rows, drag and drop or settings, and compare the rows, the ids
 * the window holds and the ids saved. Rows are built late, when the page is shown or a test asks
 * for them, so clock_rows_built has to be checked before the rows are read. Cases that depend on
 * the time replace the clock shared by the rows and put it back at the end.
 */
#include <QDrag>
#include <QLabel>
#include <QDropEvent>
#include <QMimeData>
#include <QtTest>
#include <functional>

#include "app/main_window.h"
#include "app/settings_dialog.h"
#include "ui/searchable_picker.h"
#include "ui/reorderable_list.h"
#include "common/world_clock.h"
#include "app/world_clock_page.h"
#include "core/json_file.h"
#include "core/paths.h"
#include "core/state_file_writer.h"
#include "support/ui_state_file.h"

using namespace varnok;

namespace {

using varnok::test::state_file;

QStringList saved_ids() {
  // A missing file or section gives an empty list, which then fails the caller's comparison. An
  // entry that is not a string would throw.
  const ordered_json s = read_json_file(state_file()).value_or(ordered_json::object());
  QStringList out;
  if (s.contains("world_clock") && s["world_clock"].contains("city_ids"))
    for (const auto& v : s["world_clock"]["city_ids"]) out << QString::fromStdString(v.get<std::string>());
  return out;
}

// The ids are pasted in as raw JSON, so callers can pass invalid entries such as numbers. A failed
// check in here only leaves this helper, and the calling test goes on. The file closes on return,
// before a window reads it.
void write_clock(const std::string& city_ids_json, bool use_12h = false) {
  StateFileWriter::instance().flush();  // no save queued earlier lands over it
  QFile f(state_file());
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(QByteArray::fromStdString("{\"world_clock\": {\"city_ids\": " + city_ids_json +
                                    ", \"use_12h\": " + (use_12h ? "true" : "false") + "}}"));
}

// Reads the widgets in their layout order, with duplicates. Asking for the container also gives
// the rows of a page that was never shown.
QStringList row_ids(const MainWindow& w) {
  QStringList out;
  for (QWidget* r : w.clock_container()->rows()) out << qobject_cast<ClockRow*>(r)->city_id();
  return out;
}

QByteArray state_bytes() {
  StateFileWriter::instance().flush();  // the saves queued so far are on disk
  QFile f(state_file());
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The same clock actions on a fresh window whose clock page was shown first, or never: from the
// main window's calls and from the settings dialog. Gives the state file's bytes after them.
void run_clock_actions(bool page_shown_first, QByteArray* bytes) {
  write_clock(R"(["london", "tokyo", "london"])");
  MainWindow w(QStringLiteral("en"), nullptr);
  if (page_shown_first) {
    w._switch_tab("clock");
    // Back to the rate page, so the saved active tab is the same as for a window that never showed
    // its clocks.
    w._switch_tab("rate");
  }
  QCOMPARE(w.clock_rows_built(), page_shown_first);
  // From london, tokyo, london: the first call appends paris, the second changes nothing, and the
  // removal takes only the first london. That leaves tokyo, london, paris, which the dialog must
  // show.
  w._add_clock_city_from_settings("paris");
  w._add_clock_city_from_settings("paris");
  w._remove_clock_city_from_settings("london");
  w._apply_world_clock_use12h(true);
  w.show_settings(QStringLiteral("clock"));
  SettingsDialog* d = w.settings_dialog;
  QVERIFY(d);
  QCOMPARE(d->_clock_city_ids, QList<QString>({"tokyo", "london", "paris"}));
  // The picker is set through the id stored with the entry, not its translated name. Adding puts
  // utc_plus_08 at the end, and removing the first row takes tokyo away.
  d->city_picker->setCurrentIndex(d->city_picker->findData(QStringLiteral("utc_plus_08")));
  d->add_city_button->click();
  d->city_rows().first()->remove_button->click();
  QCOMPARE(d->_clock_city_ids, QList<QString>({"london", "paris", "utc_plus_08"}));
  // Rejecting the dialog undoes nothing, as each change was applied when its button was clicked.
  d->reject();
  QCOMPARE(w.clock_city_ids(), QList<QString>({"london", "paris", "utc_plus_08"}));
  // None of the actions may build the rows by themselves; the ids alone carry the changes until
  // the page is shown.
  QCOMPARE(w.clock_rows_built(), page_shown_first);
  *bytes = state_bytes();
  // Shown now, the page lists what the ids say, in the format chosen meanwhile.
  w._switch_tab("clock");
  QVERIFY(w.clock_rows_built());
  QCOMPARE(row_ids(w), QStringList({"london", "paris", "utc_plus_08"}));
  // The caller fixes the time at 15:04 UTC, which is 23:04 at eight hours ahead and so 11:04 PM.
  QCOMPARE(w.clock_rows().last()->time_label()->text(), QStringLiteral("11:04"));
  QCOMPARE(w.clock_rows().last()->ampm_label()->text(), QStringLiteral("PM"));
}


}  // namespace

class TestMainWindowClock : public QObject {
  Q_OBJECT

 private slots:
  void init() { QFile::remove(state_file()); }

  void restore_filters_and_keeps_duplicates() {
    write_clock(R"(["london", "bogus", 5, "utc_plus_08", "london"])");
    MainWindow w(std::nullopt, nullptr);
    QCOMPARE(row_ids(w), QStringList({"london", "utc_plus_08", "london"}));
    QCOMPARE(w.clock_city_ids(), QList<QString>({"london", "utc_plus_08", "london"}));
  }

  void empty_or_invalid_gives_presets_data() {
    QTest::addColumn<QString>("ids");
    QTest::newRow("empty") << "[]";
    // The leading space makes " london" invalid: ids are not trimmed before they are looked up.
    QTest::newRow("all invalid") << R"(["nowhere", 3, " london"])";
  }
  void empty_or_invalid_gives_presets() {
    QFETCH(QString, ids);
    write_clock(ids.toStdString());
    MainWindow w(std::nullopt, nullptr);
    QCOMPARE(row_ids(w), QStringList(DEFAULT_CITY_IDS()));
  }

  void remove_row_takes_its_own_position() {
    write_clock(R"(["london", "tokyo", "london"])");
    MainWindow w(std::nullopt, nullptr);
    ClockRow* last = w.clock_rows().last();
    // The signal carries the row itself, so the second london goes. A removal by id would take the
    // first and leave tokyo, london.
    emit last->remove_requested(last);
    QCOMPARE(row_ids(w), QStringList({"london", "tokyo"}));
    QCOMPARE(saved_ids(), QStringList({"london", "tokyo"}));
    // Removing every row and starting again brings back the presets.
    for (ClockRow* r : w.clock_rows()) emit r->remove_requested(r);
    QVERIFY(w.clock_city_ids().isEmpty());
    MainWindow again(std::nullopt, nullptr);
    // An empty list does not survive a restart, because it is read like a missing one and replaced
    // by the 57 presets.
    QCOMPARE(again.clock_city_ids().size(), 57);
  }

  void settings_add_and_remove() {
    write_clock(R"(["paris"])");
    MainWindow w(std::nullopt, nullptr);
    // The settings never add a city twice, although duplicates already in the file are kept.
    w._add_clock_city_from_settings("paris");
    QCOMPARE(row_ids(w), QStringList({"paris"}));
    w._add_clock_city_from_settings("utc_minus_03");
    QCOMPARE(row_ids(w), QStringList({"paris", "utc_minus_03"}));
    QCOMPARE(saved_ids(), QStringList({"paris", "utc_minus_03"}));
    // Removing a city that has no row changes nothing.
    w._remove_clock_city_from_settings("tokyo");
    QCOMPARE(row_ids(w).size(), 2);
    w._remove_clock_city_from_settings("paris");
    QCOMPARE(row_ids(w), QStringList({"utc_minus_03"}));
    QCOMPARE(saved_ids(), QStringList({"utc_minus_03"}));
  }

  void drag_reorder_is_saved() {
    write_clock(R"(["london", "tokyo", "paris"])");
    {
      MainWindow w(std::nullopt, nullptr);
      w.resize(800, 900);
      w._switch_tab("clock");
      w.show();
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      ReorderableVBoxContainer* box = w.clock_container();
      ClockRow* london = w.clock_rows().first();
      ClockRow* paris = w.clock_rows().last();
      // Stands in for the real drag, which would wait for the mouse. It sends the enter and drop
      // events a user would cause, with a point just above the lower edge of the last row, so
      // london lands after paris.
      box->set_drag_executor([&](QDrag* drag) {
        const QPoint p(paris->geometry().center().x(), paris->geometry().bottom() - 2);
        QDragEnterEvent enter(p, Qt::MoveAction, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &enter);
        QDropEvent drop(p, Qt::MoveAction, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &drop);
      });
      box->start_drag(london);
      QCOMPARE(saved_ids(), QStringList({"tokyo", "paris", "london"}));
    }
    MainWindow again(std::nullopt, nullptr);
    QCOMPARE(row_ids(again), QStringList({"tokyo", "paris", "london"}));
  }

  void twelve_hour_format_applies_and_persists() {
    write_clock(R"(["utc_plus_00"])");
    const QDateTime now = QDateTime(QDate(2025, 3, 1), QTime(15, 4), QTimeZone::utc());
    ClockRow::set_clock([now] { return now; });
    {
      MainWindow w(std::nullopt, nullptr);
      QCOMPARE(w.clock_rows().first()->time_label()->text(), QStringLiteral("15:04"));
      w._apply_world_clock_use12h(true);
      // The hour has no leading zero in this format: 15:04 becomes 3:04, with PM in a label of its
      // own.
      QCOMPARE(w.clock_rows().first()->time_label()->text(), QStringLiteral("3:04"));
      QCOMPARE(w.clock_rows().first()->ampm_label()->text(), QStringLiteral("PM"));
    }
    MainWindow again(std::nullopt, nullptr);
    QCOMPARE(again.clock_rows().first()->time_label()->text(), QStringLiteral("3:04"));
    ClockRow::set_clock(nullptr);
  }

  // The page's timer runs only while the page is on screen; each way back shows the time then.
  void clocks_tick_only_while_their_page_is_on_screen() {
    write_clock(R"(["utc_plus_00"])");
    QDateTime now(QDate(2025, 3, 1), QTime(15, 4), QTimeZone::utc());
    // Captured by reference, so changing now below moves the time for the rows. The clock must be
    // put back before now goes out of scope.
    ClockRow::set_clock([&now] { return now; });
    MainWindow w(std::nullopt, nullptr);
    w._switch_tab("clock");
    // Choosing the page is not enough while the window itself is hidden.
    QVERIFY(!w.is_clock_ticking());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.is_clock_ticking());
    QLabel* time = w.clock_rows().first()->time_label();
    QCOMPARE(time->text(), QStringLiteral("15:04"));

    // One way to leave the screen, the matching way back, and a new time that shows whether the
    // label was refreshed on return.
    struct Step {
      const char* name;
      std::function<void()> leave;
      std::function<void()> back;
      QTime later;
    };
    const QList<Step> steps{
        {"another tab", [&] { w._switch_tab("rate"); }, [&] { w._switch_tab("clock"); }, QTime(15, 30)},
        {"tray", [&] { w.hide(); }, [&] { w.show_from_tray(); }, QTime(16, 0)},
        {"minimised", [&] { w.showMinimized(); }, [&] { w.showNormal(); }, QTime(16, 20)},
    };
    for (const Step& step : steps) {
      step.leave();
      QTRY_VERIFY2(!w.is_clock_ticking(), step.name);
      // Moved on only after the ticking has stopped, so no tick can bring the new time to the
      // label before the page is back.
      now.setTime(step.later);
      step.back();
      QTRY_VERIFY2(w.is_clock_ticking(), step.name);
      QCOMPARE(time->text(), step.later.toString(QStringLiteral("HH:mm")));
    }
    ClockRow::set_clock(nullptr);
  }

  void rows_wait_for_the_page_and_change_nothing() {
    const QDateTime now = QDateTime(QDate(2025, 3, 1), QTime(15, 4), QTimeZone::utc());
    ClockRow::set_clock([now] { return now; });
    QByteArray shown_first;
    QByteArray never_shown;
    run_clock_actions(true, &shown_first);
    // A failed check in the helper returns only from the helper, so the failure has to be looked
    // for here.
    if (QTest::currentTestFailed()) return;
    run_clock_actions(false, &never_shown);
    ClockRow::set_clock(nullptr);
    // An unreadable file gives empty bytes, and two empty results would pass as equal.
    QVERIFY(!never_shown.isEmpty());
    // Equal bytes show that building the rows late changes nothing in what is saved.
    QCOMPARE(never_shown, shown_first);
  }

  void window_opened_on_the_clock_page_has_its_rows() {
    QFile f(state_file());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(R"({"world_clock": {"city_ids": ["tokyo", "paris"], "active_tab": "clock"}})");
    // Closed by hand so the text is on disk before the window reads it.
    f.close();
    MainWindow w(std::nullopt, nullptr);
    // The saved tab alone opens the clock page, so the rows exist after construction, before the
    // window is shown.
    QVERIFY(w.clock_rows_built());
  }
};

QTEST_MAIN(TestMainWindowClock)
#include "tst_main_window_clock.moc"
