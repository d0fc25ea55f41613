/*
 * Runs ServerStatusCardV2 through sweeps, row menus, dialogs, country lookups, painting and
 * dragging. The tests build a card, give it targets, then read back its labels, its spied signals
 * and card.state(). Pings and lookups finish on thread pools and menu entries run after a return
 * to the event loop, so those results are awaited with the QTRY macros; a plain QCOMPARE straight
 * after a call demands that the effect is already there. The pools, the clipboard, the application
 * style sheet and the environment outlive a single test, and cleanup() drains the pools between
 * them.
 */
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include "core/clock.h"
#include "dashboard/country_lookup.h"
#include "dashboard/server_workers.h"
#include "dashboard_ui/server_monitor_card.h"
#include "support/loopback_http_server.h"
#include "ui/dialog_runner.h"
#include "ui/window_style.h"

using namespace varnok;
using varnok::test::HttpRequest;
using varnok::test::HttpResponse;
using varnok::test::LoopbackHttpServer;

namespace {

// A separator would appear as an empty string, so comparing the whole list pins the order of the
// entries and the absence of separators too.
QStringList action_texts(QMenu* menu) {
  QStringList out;
  for (QAction* a : menu->actions()) out.append(a->text());
  return out;
}

// Matches the exact label in the language the menu was built in. Callers use the result at once,
// so a label that is not there would crash the test rather than fail it.
QAction* action(QMenu* menu, const QString& text) {
  for (QAction* a : menu->actions()) {
    if (a->text() == text) return a;
  }
  return nullptr;
}

// sendEvent() delivers before it returns, so callers can check the effect on the next line.
// `button` is the one that changed and `buttons` those held down, which is why a move passes
// NoButton with LeftButton.
void send_mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
  QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// The flag marks an automatic target: "web" gets no remove button and cannot be edited, while the
// two manual ones can.
const QList<MonitorTarget> kThree{{"web", true}, {"192.0.2.1", false}, {"192.0.2.2", false}};

}  // namespace

class TestServerMonitorCard : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls this after each test, also after one that a failed check ended early.
  void cleanup() {
    // Tasks still running report to nobody; their carriers go with the deferred deletions.
    QThreadPool::globalInstance()->waitForDone();
    ping_thread_pool()->waitForDone();
    // Comes after both waits, so that whatever the finished tasks queued for this thread is
    // delivered now and not during the next test.
    QCoreApplication::processEvents();
    // processEvents() does not carry out deferred deletions here, so they are flushed by hand, for
    // all objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  void empty_card() {
    ServerStatusCardV2 card;
    QCOMPARE(card.objectName(), QStringLiteral("RowsCard"));
    QCOMPARE(ServerStatusCardV2::widget_id, QStringLiteral("server_status"));
    QCOMPARE(card.title_label()->text(), QStringLiteral("服务器监控"));
    QCOMPARE(card.summary_label()->text(), QStringLiteral("未添加目标"));
    QVERIFY(card.refresh_button()->toolTip().isEmpty());
    // Nothing to ping: no sweep timer wakes the program.
    QVERIFY(!card.sweep_timer()->isActive());
    QCOMPARE(card.sweep_timer()->interval(), 10000);

    // The table is empty, so the language code alone must bring the English texts. The checks
    // above have to run first, while the card still shows Chinese and the refresh button has no
    // tooltip.
    card.set_translations({}, "en");
    QCOMPARE(card.title_label()->text(), QStringLiteral("Server Monitor"));
    QCOMPARE(card.refresh_button()->toolTip(), QStringLiteral("Refresh now"));
    QCOMPARE(card.add_button()->toolTip(), QStringLiteral("Add server"));
    QCOMPARE(card.empty_label()->text(), QStringLiteral("No targets yet. Click + to add an IP address or domain."));
    // With no targets this must not count as a sweep: the generation stays 0 and the refresh
    // button stays disabled.
    card._ping_all();
    QCOMPARE(card.summary_label()->text(), QStringLiteral("No targets"));
    QCOMPARE(card.state().generation(), 0);
    // The card is never shown, so isVisible() would be false for every child; isHidden() tells
    // what was hidden on purpose.
    QVERIFY(!card.empty_label()->isHidden());
    QVERIFY(card.rows_area()->isHidden());
    QVERIFY(!card.refresh_button()->isEnabled());
  }

  void sweep_with_the_stand_in_ping() {
    // Freezes the time so that the summary can be compared exactly, down to "14:03:27".
    ScopedTestClock clock(QDateTime(QDate(2026, 3, 5), QTime(14, 3, 27)));
    ServerStatusCardV2 card;
    card.set_translations({}, "en");
    QSignalSpy status(&card, &ServerStatusCardV2::ping_status_changed);
    QSignalSpy changed(&card, &ServerStatusCardV2::targets_changed);
    // Starts a sweep at once: generation 1, "Checking 0/3" and amber dots are expected before any
    // ping has reported.
    card.set_targets(kThree);
    QCOMPARE(card.state().generation(), 1);
    QCOMPARE(card.summary_label()->text(), QStringLiteral("Checking 0/3"));
    QVERIFY(!card.refresh_button()->isEnabled());
    QVERIFY(card.empty_label()->isHidden());
    QCOMPARE(card.row("192.0.2.1").dot->colour(), QColor("#f59e0b"));
    QCOMPARE(card.row("192.0.2.1").detail->text(), QStringLiteral("Checking..."));

    QTRY_COMPARE(card.summary_label()->text(), QStringLiteral("Online 0/3 · Updated 14:03:27"));
    QVERIFY(card.refresh_button()->isEnabled());
    QCOMPARE(status.size(), 3);
    QCOMPARE(status[0].at(1).toBool(), false);
    QCOMPARE(status[0].at(3).toString(), QStringLiteral("Request timed out"));
    const auto row = card.row("192.0.2.2");
    QCOMPARE(row.dot->colour(), QColor("#ef4444"));
    QCOMPARE(row.detail->text(), QStringLiteral("Offline · Request timed out"));
    QCOMPARE(row.detail->colour(), QColor("#ef4444"));
    // Targets set by the program are not announced; the signal is for changes made on the card
    // itself.
    QCOMPARE(changed.size(), 0);

    // After a removal the new rows are grey and show their last result.
    card._remove("192.0.2.1");
    // Fetched again because the removal rebuilt the rows, and `row` still points to the old
    // widgets.
    const auto rebuilt = card.row("192.0.2.2");
    QCOMPARE(rebuilt.dot->colour(), QColor("#64748b"));
    QCOMPARE(rebuilt.detail->text(), QStringLiteral("Offline · Request timed out"));
    // A removal starts no new sweep, unlike an addition or an edit.
    QCOMPARE(card.state().generation(), 1);
    QCOMPARE(changed.size(), 1);
    // Only manual targets are reported: "web" is still on the card but not in the list.
    QCOMPARE(changed[0].at(0).toStringList(), QStringList({"192.0.2.2"}));

    // The timer runs while targets remain and stops with the last one.
    QVERIFY(card.sweep_timer()->isActive());
    card.set_targets(QStringList{"192.0.2.9"});
    QVERIFY(card.sweep_timer()->isActive());
    card._remove("192.0.2.9");
    QVERIFY(!card.sweep_timer()->isActive());
    QCOMPARE(card.summary_label()->text(), QStringLiteral("No targets"));
    card.set_targets(QStringList{"192.0.2.8"});
    QVERIFY(card.sweep_timer()->isActive());
    card.set_targets(QStringList{});
    QVERIFY(!card.sweep_timer()->isActive());
  }

  void rows_and_their_menus() {
    ServerStatusCardV2 card;
    card.set_translations({}, "en");
    card.set_targets(kThree);
    QVERIFY(card.row("web").remove == nullptr);
    QPushButton* remove = card.row("192.0.2.1").remove;
    QVERIFY(remove);
    QCOMPARE(remove->text(), QStringLiteral("×"));
    QCOMPARE(remove->objectName(), QStringLiteral("RemoveButton"));
    QCOMPARE(card.row("web").name->textFormat(), Qt::PlainText);
    QCOMPARE(card.row("web").flag->size(), QSize(20, 14));
    QCOMPARE(card.row("web").row->contextMenuPolicy(), Qt::CustomContextMenu);

    QSignalSpy delete_server(&card, &ServerStatusCardV2::server_remove_requested);
    // The menu is never popped up. This pointer owns it and, being declared after the card,
    // deletes it first.
    std::unique_ptr<QMenu> automatic(card._build_row_menu("web"));
    QCOMPARE(action_texts(automatic.get()), QStringList({"Copy IP", "Edit", "Delete server"}));
    QVERIFY(!action(automatic.get(), "Edit")->isEnabled());
    // Entries run once the menu's handler has returned.
    action(automatic.get(), "Copy IP")->trigger();
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("web"));
    action(automatic.get(), "Delete server")->trigger();
    // Zero now and one later proves that the entry is deferred. The signal is only a request, so
    // the card must still hold "web" afterwards.
    QCOMPARE(delete_server.size(), 0);
    QTRY_COMPARE(delete_server.size(), 1);
    QCOMPARE(delete_server[0].at(0).toString(), QStringLiteral("web"));
    QVERIFY(card.state().has_target("web"));
    // Editing or removing an automatic target does nothing.
    card._edit_target("web");
    card._remove("web");
    QVERIFY(card.state().has_target("web"));

    card.set_translations({}, "zh");
    std::unique_ptr<QMenu> manual(card._build_row_menu("192.0.2.1"));
    QCOMPARE(action_texts(manual.get()), QStringList({"复制 IP", "修改", "删除"}));
    QVERIFY(action(manual.get(), "修改")->isEnabled());
    QSignalSpy changed(&card, &ServerStatusCardV2::targets_changed);
    // This button was fetched before the switch to Chinese, so a change of language must keep the
    // existing row widgets.
    remove->click();
    QCOMPARE(card.state().targets(), QStringList({"web", "192.0.2.2"}));
    QCOMPARE(changed.size(), 1);
    // For an unknown target row() gives null pointers. The row is awaited because the click came
    // from a button inside it.
    QTRY_VERIFY(card.row("192.0.2.1").row == nullptr);
  }

  void add_and_edit_through_the_dialog_runner() {
    QList<TextInputRequest> asked;
    // The hook reads this by reference at each call, so a test step sets it before opening the
    // dialog. An empty optional stands for a cancel.
    std::optional<QString> reply;
    ScopedDialogHooks hooks(DialogHooks{.exec = {},
                                        .question = {},
                                        .message = {},
                                        .text_input = [&](const TextInputRequest& r) {
                                          asked.append(r);
                                          return reply;
                                        }});
    ServerStatusCardV2 card;
    card.set_translations({}, "en");
    card.set_targets(kThree);
    QSignalSpy changed(&card, &ServerStatusCardV2::targets_changed);

    // The blanks around the address must be trimmed. The new target goes to the end and starts
    // sweep 2.
    reply = QStringLiteral(" 192.0.2.9 ");
    card.add_button()->click();
    QCOMPARE(asked.last().title, QStringLiteral("Add Server"));
    QCOMPARE(asked.last().label, QStringLiteral("Enter IP or domain:"));
    QCOMPARE(card.state().targets(), QStringList({"web", "192.0.2.1", "192.0.2.2", "192.0.2.9"}));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed[0].at(0).toStringList(), QStringList({"192.0.2.1", "192.0.2.2", "192.0.2.9"}));
    QCOMPARE(card.state().generation(), 2);

    // A repeat (manual or automatic), a blank text and a cancel do nothing.
    for (const std::optional<QString>& r : {std::optional<QString>("192.0.2.1"), std::optional<QString>("web"),
                                            std::optional<QString>("  "), std::optional<QString>()}) {
      reply = r;
      card._on_add();
    }
    QCOMPARE(changed.size(), 1);
    QCOMPARE(card.state().generation(), 2);

    // Renaming to an address already listed is refused, so the count of changes stays at 1.
    reply = QStringLiteral("192.0.2.2");
    card._edit_target("192.0.2.1");
    QCOMPARE(asked.last().title, QStringLiteral("Edit Server"));
    QCOMPARE(asked.last().text, QStringLiteral("192.0.2.1"));
    QCOMPARE(changed.size(), 1);
    reply = QStringLiteral("192.0.2.7");
    card._edit_target("192.0.2.1");
    QCOMPARE(card.state().targets(), QStringList({"web", "192.0.2.7", "192.0.2.2", "192.0.2.9"}));
    QCOMPARE(changed.size(), 2);
    QCOMPARE(card.state().generation(), 3);
    QVERIFY(card.row("192.0.2.7").remove);
  }

  void names_flags_and_countries() {
    ServerStatusCardV2 card;
    card.set_translations({}, "en");
    card.set_targets(kThree);
    // The name label shows markup literally, but a tooltip may be read as rich text, so there the
    // text is escaped and its newline becomes <br>.
    card.set_target_metadata({{"web", ServerTargetMetadata{"<b>Web</b>", "<b>Web</b>\nweb", ""}}});
    QCOMPARE(card.row("web").name->text(), QStringLiteral("<b>Web</b>"));
    QCOMPARE(card.row("web").name->toolTip(), QStringLiteral("<div>&lt;b&gt;Web&lt;/b&gt;<br>web</div>"));
    QCOMPARE(card.row("192.0.2.1").name->text(), QStringLiteral("192.0.2.1"));

    card.set_country_cache({{"192.0.2.1", "DE"}});
    QVERIFY(!card.row("192.0.2.1").flag->pixmap().isNull());
    QVERIFY(card.row("192.0.2.1").detail->text().endsWith(QStringLiteral(" · Germany")));
    // Setting the cache replaces it whole, so an empty one takes the flag away again.
    card.set_country_cache({});
    QVERIFY(card.row("192.0.2.1").flag->pixmap().isNull());
  }

  void late_lookup_still_reports() {
    // The delay holds the answers back until the removal below has happened.
    LoopbackHttpServer geo([](const HttpRequest&) {
      HttpResponse r = HttpResponse::json("{\"country_code\":\"AU\"}");
      r.delay_ms = 300;
      return r;
    });
    // Has to be set before set_targets(), which starts the lookups.
    qputenv(kGeo1EnvName, geo.base_url().toUtf8());
    ServerStatusCardV2 card;
    QSignalSpy resolved(&card, &ServerStatusCardV2::country_code_resolved);
    card.set_targets(QStringList{"1.0.0.1", "1.0.0.2"});
    card._remove("1.0.0.1");
    // Three lookups of 300 ms each against one stand-in: generous under a loaded test run.
    QTRY_COMPARE_WITH_TIMEOUT(resolved.size(), 3, 30000);
    QStringList reported;
    for (const QList<QVariant>& r : resolved) reported.append(r.at(0).toString() + "=" + r.at(1).toString());
    reported.sort();
    QCOMPARE(reported, QStringList({"1.0.0.1=au", "1.0.0.2=au", "1.0.0.2=au"}));
    qunsetenv(kGeo1EnvName);
    // The code is kept although the target has been removed, and in lower case although the
    // service sent "AU".
    QCOMPARE(card.state().country_code("1.0.0.1"), QStringLiteral("au"));
    QVERIFY(!card.row("1.0.0.2").flag->pixmap().isNull());
    QVERIFY(card.row("1.0.0.2").detail->text().contains(QStringLiteral("澳大利亚")));
    // Rebuilt rows ask again only for targets without a code: the first pass asked three times
    // (two rows, then the remaining row again after the removal).
    const int asked = geo.request_count();
    card.set_targets(QStringList{"1.0.0.2"});
    // Lets any lookup that was wrongly started reach the service before the requests are counted.
    QThreadPool::globalInstance()->waitForDone();
    QCOMPARE(geo.request_count(), asked);
  }

  void status_colours_are_drawn() {
    // Under the window's style sheet the row's own colour is what reaches the screen.
    qApp->setStyleSheet(WINDOW_STYLESHEET);
    ServerStatusCardV2 card;
    card.set_targets(QStringList{"192.0.2.1"});
    card.resize(400, 120);
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    StatusTextLabel* dot = card.row("192.0.2.1").dot;
    // Looks for one pixel within 7 of the colour in each channel, which allows for small rendering
    // differences. For #f59e0b red may be 238 to 252; #22c55e has red 34, so the two cannot be
    // confused.
    auto has_colour = [](QWidget* w, const QColor& c) {
      const QImage img = w->grab().toImage();
      for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
          const QColor p = img.pixelColor(x, y);
          if (qAbs(p.red() - c.red()) < 8 && qAbs(p.green() - c.green()) < 8 && qAbs(p.blue() - c.blue()) < 8)
            return true;
        }
      }
      return false;
    };
    dot->set_colour(QColor("#f59e0b"));
    QVERIFY(has_colour(dot, QColor("#f59e0b")));
    dot->set_colour(QColor("#22c55e"));
    QVERIFY(has_colour(dot, QColor("#22c55e")));
    QVERIFY(!has_colour(dot, QColor("#f59e0b")));
    // The sheet belongs to the application and would otherwise style the cards of later tests.
    qApp->setStyleSheet(QString());
  }

  void dragged_by_its_rows() {
    ServerStatusCardV2 card;
    card.set_targets(kThree);
    card.resize(400, 200);
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    QSignalSpy drag(&card, &ServerStatusCardV2::drag_requested);
    QLabel* name = card.row("192.0.2.1").name;
    const int distance = QGuiApplication::styleHints()->startDragDistance();
    send_mouse(name, QEvent::MouseButtonPress, QPoint(2, 2), Qt::LeftButton, Qt::LeftButton);
    // Goes one pixel past the platform's threshold: with a distance of 10 the pointer moves from x
    // = 2 to x = 13.
    send_mouse(name, QEvent::MouseMove, QPoint(2 + distance + 1, 2), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(drag.size(), 1);
    // Not by its buttons.
    QPushButton* remove = card.row("192.0.2.1").remove;
    send_mouse(remove, QEvent::MouseButtonPress, QPoint(2, 2), Qt::LeftButton, Qt::LeftButton);
    send_mouse(remove, QEvent::MouseMove, QPoint(2 + distance + 1, 2), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(drag.size(), 1);
  }
};

// Supplies a main() that creates the application object and runs the slots. The moc file is
// included below because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestServerMonitorCard)
#include "tst_server_monitor_card.moc"
