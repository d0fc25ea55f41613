// The program's own start builds the dashboard page once the window has drawn its first frame:
// the files a start leaves and the pages it ends with are those of a start that builds it at once.
#include <QDir>
#include <QStackedWidget>
#include <QTimer>
#include <QtTest>

#include "app/main_window.h"
#include "app/settings_dialog.h"
#include "core/paths.h"
#include "core/state_file_writer.h"
#include "dashboard_ui/dashboard_page.h"
#include "support/ui_state_file.h"

using namespace varnok;

namespace {

// A missing file reads as a marker rather than as empty bytes, so the comparisons can tell it from
// an empty file.
QByteArray file_bytes(const QString& name) {
  StateFileWriter::instance().flush();  // the saves queued so far are on disk
  QFile f(QDir(app_data_dir()).filePath(name));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

void clear_state() {
  for (const char* name : {"ui_state.json", "dashboard.json"}) QFile::remove(QDir(app_data_dir()).filePath(name));
}

}  // namespace

class TestDashboardAfterFirstFrame : public QObject {
  Q_OBJECT

 private slots:
  // The switch is static and outlives each window, so it is put back after every test row, even
  // one that failed halfway.
  void cleanup() { MainWindow::set_dashboard_after_first_frame(false); }

  void same_files_as_building_at_once_data() {
    QTest::addColumn<QString>("state");
    QTest::newRow("first start") << QString();
    QTest::newRow("saved settings") << QStringLiteral(
        R"({"rows": [{"code": "USD", "amount": "5"}, {"code": "JPY", "amount": "0"}], "active_index": 1,)"
        R"( "settings": {"decimal_places": 3}, "language": "de"})");
  }
  void same_files_as_building_at_once() {
    QFETCH(QString, state);
    QByteArray at_once[2];
    QByteArray after_frame[2];
    // Both starts share one data folder, so each pass clears it first and reads its files into
    // memory before the next pass replaces them.
    for (const bool deferred : {false, true}) {
      clear_state();
      if (!state.isEmpty()) test::write_state(state.toStdString());
      MainWindow::set_dashboard_after_first_frame(deferred);
      MainWindow w(std::nullopt, nullptr);
      // Only the deferred window lacks its page here; without this check both passes could build
      // it at once and the comparison would prove nothing.
      QCOMPARE(w.dashboard_page == nullptr, deferred);
      w.start();
      QTRY_VERIFY(w.dashboard_page);
      // The start's geometry is saved a moment after the window settles.
      QTRY_VERIFY(!w._geometry_save_timer->isActive());
      // Built behind, the page joins the stack once it is measured.
      QTRY_COMPARE(w.page_stack->count(), 3);
      QCOMPARE(w.page_stack->indexOf(w.dashboard_page), 2);
      QCOMPARE(w.dashboard_page->get_settlement_currency(), w.settings.settlement_currency);
      QByteArray* out = deferred ? after_frame : at_once;
      // Read while w still exists, so nothing its destruction might save gets into the comparison.
      out[0] = file_bytes("ui_state.json");
      out[1] = file_bytes("dashboard.json");
    }
    QCOMPARE(after_frame[0], at_once[0]);
    QCOMPARE(after_frame[1], at_once[1]);
    // Two missing files would also compare equal, so the dashboard file must really exist.
    QVERIFY(at_once[1] != "(missing)");
  }

  void needed_before_the_first_frame_data() {
    QTest::addColumn<QString>("need");
    QTest::newRow("its tab") << "tab";
    QTest::newRow("settings") << "settings";
    QTest::newRow("quit") << "quit";
  }
  // start() is not called and the test runs no event loop, so the page can't come from a first
  // frame: the tab switch, the settings or the quit has to build it within the call.
  void needed_before_the_first_frame() {
    QFETCH(QString, need);
    clear_state();
    MainWindow::set_dashboard_after_first_frame(true);
    MainWindow w(QStringLiteral("en"), nullptr);
    QVERIFY(!w.dashboard_page);
    if (need == "tab") {
      w._switch_tab(QStringLiteral("dashboard"));
      QCOMPARE(w.page_stack->currentWidget(), w.dashboard_page);
    } else if (need == "settings") {
      w.show_settings(QStringLiteral("dashboard"));
      QVERIFY(w.settings_dialog);
      w.settings_dialog->reject();
    } else {
      w.quit_app();
      QVERIFY(file_bytes("dashboard.json") != "(missing)");
    }
    QVERIFY(w.dashboard_page);
    // Built early, the page still takes index 2, the same place as after a normal start.
    QCOMPARE(w.page_stack->indexOf(w.dashboard_page), 2);
  }

  void window_opened_on_the_dashboard_builds_it_at_once() {
    clear_state();
    // The saved active tab needs the page in the constructor, so it wins over the deferral.
    test::write_state(R"({"world_clock": {"active_tab": "dashboard"}})");
    MainWindow::set_dashboard_after_first_frame(true);
    MainWindow w(std::nullopt, nullptr);
    QVERIFY(w.dashboard_page);
    QCOMPARE(w.page_stack->currentWidget(), w.dashboard_page);
  }
};

QTEST_MAIN(TestDashboardAfterFirstFrame)
#include "tst_dashboard_after_first_frame.moc"
