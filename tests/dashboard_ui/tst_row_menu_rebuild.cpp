// A rate refresh rebuilds the cost, income and debt card; when it lands while a row's menu, the
// Edit dialog or the delete question runs its own loop, the row that asked is deleted inside that
// loop. Nothing may run on it afterwards (the build runs with ASan).
#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "core/clock.h"
#include "dashboard_ui/collapsible_section.h"
#include "dashboard_ui/cost_income_card.h"
#include "dashboard_ui/dashboard_dnd.h"
#include "dashboard_ui/item_dialog.h"
#include "dashboard_ui/item_rows.h"
#include "support/item_builder.h"
#include "support/rates_snapshot.h"
#include "ui/dialog_runner.h"

using namespace varnok;

namespace {

// "Today" for these tests. An item that ended on 2025-03-01 counts as cancelled on this day, while
// one without an end date is live.
const QDateTime kNow(QDate(2025, 3, 15), QTime(10, 0));

// The name equals the id, so the lists of names checked later tell which items are left.
SubscriptionItem item(const QString& id, const QString& end = QString()) {
  return test::make_item({.id = id, .name = id, .start_date = "2025-01-05", .end_date = end, .tag = "AI"});
}

ExchangeSnapshot snapshot(double usd) { return test::rates_snapshot({{"EUR", 1.0}, {"USD", usd}}); }

void right_press(QWidget* w) {
  const QPoint p(5, 5);
  QMouseEvent e(QEvent::MouseButtonPress, QPointF(p), QPointF(w->mapToGlobal(p)), Qt::RightButton, Qt::RightButton,
                Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// What a rate refresh, an assistant change or a language switch does while a menu or dialog is
// open: the card rebuilds from a timer inside that loop, here with every row changed so that none
// is kept, and the old rows' deferred deletion runs there too.
void rebuild_in_nested_loop(CostIncomeCard* card, double usd) {
  QEventLoop loop;
  // The card is the timer's context object, so the call would be dropped if the card were gone.
  QTimer::singleShot(0, card, [card, usd, &loop] {
    QList<SubscriptionItem> items = card->get_items();
    for (SubscriptionItem& it : items) it.amount += 1.0;
    card->set_items(items);
    card->set_snapshot(snapshot(usd));
    // Switches to the other language on each call, so every rebuild brings a real change of texts.
    card->set_translations({}, card->language() == u"zh" ? QStringLiteral("en") : QStringLiteral("zh"));
    // Queued rather than called directly: the quit lines up behind the deletions that the rebuild
    // has just posted, so the old rows are gone when exec() returns.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
}

}  // namespace

class TestRowMenuRebuild : public QObject {
  Q_OBJECT

 private slots:
  // Runs before each data row as well, so no case inherits a clock from the one before.
  void init() { clock_ = std::make_unique<ScopedTestClock>(kNow); }
  void cleanup() { clock_.reset(); }

  void rebuild_while_the_row_waits_data() {
    QTest::addColumn<bool>("cancelled_row");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QStringList>("names_after");
    // An empty entry stands for a menu closed without a choice.
    QTest::newRow("menu closed") << false << QString() << QStringList{"a", "c"};
    // Cancelling keeps the item in the list, so the names are the same as for a closed menu; the
    // count of changes is what tells the two apart. Resuming a cancelled item works the same way.
    QTest::newRow("cancel") << false << "cancel" << QStringList{"a", "c"};
    QTest::newRow("edit dialog") << false << "edit" << QStringList{"renamed", "c"};
    QTest::newRow("delete question") << false << "delete" << QStringList{"c"};
    QTest::newRow("cancelled row, menu closed") << true << QString() << QStringList{"a", "c"};
    QTest::newRow("cancelled row, resume") << true << "resume" << QStringList{"a", "c"};
    QTest::newRow("cancelled row, delete question") << true << "delete" << QStringList{"a"};
  }
  void rebuild_while_the_row_waits() {
    QFETCH(bool, cancelled_row);
    QFETCH(QString, entry);
    QFETCH(QStringList, names_after);

    CostIncomeCard card;
    // A starter that does nothing keeps the card from setting off lookups during the test.
    card.set_geo_task_starter([](const QString&, const QString&) {});
    card.set_items({item("a"), item("c", "2025-03-01")});
    card.set_snapshot(snapshot(1.1));
    int changes = 0;
    // Counts only what the user's choice changes. The rebuilds call set_items too, yet a menu
    // closed without a choice must leave this at 0.
    card.set_on_items_changed([&changes] { ++changes; });

    QWidget* row = cancelled_row ? card.cancelled_section("cost")->content_list()->widgets().value(0)
                                 : card.tag_groups("cost").value(0)->content_list()->widgets().value(0);
    QVERIFY(row);
    // Turns null when the row is deleted. The plain pointer is good for the press below and must
    // not be used after it.
    QPointer<QWidget> row_guard(row);

    int menus = 0, dialogs = 0, questions = 0;
    bool row_gone_in_menu = false;
    // Takes the place of the menu's own loop. The rebuild comes first and the action is looked up
    // afterwards, so the menu and its actions have to outlive the row that asked for them. Actions
    // are matched by their data, not by their text, since the rebuild also switches the language.
    card.set_menu_executor([&](QMenu* menu, const QPoint&) -> QAction* {
      ++menus;
      rebuild_in_nested_loop(&card, 1.2);
      row_gone_in_menu = row_guard.isNull();
      for (QAction* a : menu->actions())
        if (!entry.isEmpty() && a->data().toString() == entry) return a;
      return nullptr;
    });
    const ScopedDialogHooks hooks(DialogHooks{.exec =
                                                  [&](QDialog* d) {
                                                    ++dialogs;
                                                    // By now the row from the menu is long gone, and
                                                    // this rebuild replaces the rows that followed it.
                                                    // The dialog itself must survive, because it is
                                                    // filled in and saved right after.
                                                    rebuild_in_nested_loop(&card, 1.3);
                                                    auto* dialog = qobject_cast<AddSubscriptionDialog*>(d);
                                                    if (!dialog) return int(QDialog::Rejected);
                                                    dialog->name_edit()->setText(QStringLiteral("renamed"));
                                                    dialog->save_button()->click();
                                                    return dialog->result();
                                                  },
                                              .question =
                                                  [&](const QuestionRequest&) {
                                                    ++questions;
                                                    // Answering yes only after the rebuild means the
                                                    // deletion has to find its item by something other
                                                    // than the old row.
                                                    rebuild_in_nested_loop(&card, 1.4);
                                                    return true;
                                                  },
                                              .message = {},
                                              .text_input = {}});

    right_press(row);
    // Waits instead of reading at once, as the menu may open only after the press has been
    // handled.
    QTRY_COMPARE(menus, 1);
    // Without this the test could pass with the row still alive and never reach the case it is
    // about.
    QVERIFY(row_gone_in_menu);
    QCOMPARE(dialogs, entry == u"edit" ? 1 : 0);
    QCOMPARE(questions, entry == u"delete" ? 1 : 0);

    QStringList names;
    for (const SubscriptionItem& it : card.get_items()) names << it.name;
    QCOMPARE(names, names_after);
    // One choice is reported exactly once, however many rebuilds ran in between.
    QCOMPARE(changes, entry.isEmpty() ? 0 : 1);
    // Carries out the deletions still pending while the card is alive, so an access to a deleted
    // row turns up in this test and not in a later one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // The × of a cancelled row asks its question from the button's click.
  void rebuild_while_the_delete_button_asks() {
    CostIncomeCard card;
    card.set_geo_task_starter([](const QString&, const QString&) {});
    card.set_items({item("a"), item("c", "2025-03-01")});
    auto* row = qobject_cast<CancelledSubRow*>(card.cancelled_section("cost")->content_list()->widgets().value(0));
    QVERIFY(row);
    // The click below is aimed at a real position on the screen, so the card has to be visible
    // first.
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    int questions = 0;
    const ScopedDialogHooks hooks(DialogHooks{.exec = {},
                                              .question =
                                                  [&](const QuestionRequest&) {
                                                    ++questions;
                                                    rebuild_in_nested_loop(&card, 1.5);
                                                    return true;
                                                  },
                                              .message = {},
                                              .text_input = {}});
    // The rebuild can delete the row and this button while the question is open, so neither
    // pointer is used from here on.
    QTest::mouseClick(row->delete_button(), Qt::LeftButton);
    QTRY_COMPARE(questions, 1);
    // The question was answered with yes, so only the live item is left.
    QCOMPARE(card.get_items().size(), 1);
    QCOMPARE(card.get_items().first().id, QStringLiteral("a"));
  }

 private:
  std::unique_ptr<ScopedTestClock> clock_;
};

QTEST_MAIN(TestRowMenuRebuild)
#include "tst_row_menu_rebuild.moc"
