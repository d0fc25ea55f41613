/*
 * Builds live and cancelled subscription rows from small items and checks what they show, how wide
 * their labels measure and which signals they send. Mouse and hover input is made by hand and
 * delivered straight to a row, so the real cursor plays no part. Hover text goes to one popup
 * shared by the rows, which is hidden after each test so that none starts with it open. Label
 * looks and measures are compared with a throwaway QLabel set up in the same parent, not with
 * fixed pixel sizes, so they hold on different fonts.
 */
#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

#include "common/constants.h"
#include "dashboard_ui/item_rows.h"
#include "support/item_builder.h"
#include "ui/hover_popups.h"
#include "ui/show_prep.h"

using namespace varnok;
using varnok::test::make_item;

namespace {

// The event is delivered before this returns, so a spy can be read on the next line. `button` is
// the one that changed and `buttons` the ones held: a move during a left drag passes NoButton and
// LeftButton. The global position is derived from `p`, which lets a test compare it with
// mapToGlobal of the same point.
void mouse(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons) {
  QMouseEvent e(type, QPointF(p), QPointF(w->mapToGlobal(p)), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// QEnterEvent takes the local, the scene and the global position; the first two are equal here
// because the widget is treated as its own scene.
void enter(QWidget* w) {
  QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(w->mapToGlobal(QPoint(5, 5))));
  QApplication::sendEvent(w, &e);
}

void leave(QWidget* w) {
  QEvent e(QEvent::Leave);
  QApplication::sendEvent(w, &e);
}

// A row's label must measure as a plain label with the same text and style in the same place.
void expect_plain_hints(QLabel* label) {
  // The reference needs the same parent, because style sheets and fonts set further up reach a
  // label through it.
  QLabel ref(label->parentWidget());
  ref.setTextFormat(label->textFormat());
  ref.setAlignment(label->alignment());
  ref.setStyleSheet(label->styleSheet());
  ref.setFont(label->font());
  ref.setPalette(label->palette());
  ref.setText(label->text());
  QCOMPARE(label->sizeHint(), ref.sizeHint());
  QCOMPARE(label->minimumSizeHint(), ref.minimumSizeHint());
}

}  // namespace

class TestItemRows : public QObject {
  Q_OBJECT

 private slots:
  // Runs after a failed test too, where QVERIFY or QCOMPARE has returned early and left the popup
  // open.
  void cleanup() { _subrow_info_popup()->hide_now(); }

  void amounts_and_cycles() {
    SubscriptionItem debt =
        make_item({.id = "id-1", .category = "debt", .amount = 1200, .day_of_month = 10, .tag = "信用卡"});
    debt.installment_months = 12;
    debt.interest_rate = 10;
    // 1200 plus 10% interest is 1320, and spread over 12 installments that makes 110 a month. The
    // label shows the share for one installment, not the whole debt.
    SubRow en(debt, "en");
    QCOMPARE(en.amount_label()->text(), QStringLiteral("USD 110"));
    QCOMPARE(en.cycle_label()->text(), QStringLiteral("/12 installments interest 10%"));
    SubRow zh(debt, "zh");
    QCOMPARE(zh.cycle_label()->text(), QStringLiteral("/12期 利息10%"));
    SubscriptionItem income =
        make_item({.id = "id-1", .category = "income", .amount = 1000, .day_of_month = 10, .tag = "工资"});
    income.tax_rate = 20;
    // 1000 less 20% tax leaves 800, so an income row shows the net amount and names the rate
    // beside the cycle.
    SubRow pay(income, "en", QString(), true);
    QCOMPARE(pay.amount_label()->text(), QStringLiteral("USD 800"));
    QCOMPARE(pay.cycle_label()->text(), QStringLiteral("/Monthly tax 20%"));
    QVERIFY(pay.styleSheet().contains("#231f12"));
    QCOMPARE(pay.property("item_id").toString(), QStringLiteral("id-1"));
    QCOMPARE(pay.property("sort_key").toString(), QStringLiteral("id-1"));
    QVERIFY(!pay.is_server_row());
    QVERIFY(!pay.flag_label());
    // With this attribute a press over the text goes to the row itself, in the row's own
    // coordinates. The menu position and the drag distance are both worked out from those.
    for (QLabel* label : pay.findChildren<QLabel*>()) QVERIFY(label->testAttribute(Qt::WA_TransparentForMouseEvents));
  }

  void names_and_notes_show_as_typed() {
    SubRow row(
        make_item({.id = "id-1", .name = "<b>x", .amount = 5, .day_of_month = 10, .notes = " <i>n</i> ", .tag = "AI"}),
        "en");
    // The name label is rich text because it carries colour markup, so the typed name has to be
    // escaped before it goes in: `<b>x` must arrive as `&lt;b&gt;x`, or it would turn bold and
    // lose its tag.
    QCOMPARE(row.name_label()->textFormat(), Qt::RichText);
    QVERIFY(row.name_label()->text().endsWith("&lt;b&gt;x"));
    QVERIFY(row.name_label()->text().contains("#eab308"));  // the AI tag colour
    // The notes are trimmed at both ends and then escaped, so the popup shows the tags as typed
    // instead of an italic n.
    QCOMPARE(row.tooltip_text(), QStringLiteral("&lt;i&gt;n&lt;/i&gt;"));
    // The built-in tooltip stays empty; otherwise Qt would show its own tip next to the shared
    // popup.
    QCOMPARE(row.toolTip(), QString());
    row.show();
    enter(&row);
    QVERIFY(_subrow_info_popup()->isVisible());
    QCOMPARE(_subrow_info_popup()->text(), row.tooltip_text());
    leave(&row);
    // Leaving may only start the popup's hiding, so one that is still on its way out counts as
    // well as one already gone.
    QVERIFY(_subrow_info_popup()->hiding() || !_subrow_info_popup()->isVisible());

    CancelledSubRow cancelled(make_item({.id = "id-1", .name = "<b>x", .amount = 5, .day_of_month = 10, .tag = "AI"}),
                              "en");
    // Strike-through comes from markup around the escaped name, which is why this label is rich
    // text too.
    QCOMPARE(cancelled.name_label()->text(), QStringLiteral("<s>&lt;b&gt;x</s>"));
    QCOMPARE(cancelled.name_label()->textFormat(), Qt::RichText);
  }

  // Laid out behind another page by the preparer, a row fits its name before it shows, to the
  // text a row shown at once has.
  void prepared_row_fits_its_name_before_the_show() {
    // Sixty letters are far wider than the 260 pixel window, so the name has to be shortened in
    // both rows.
    const SubscriptionItem item =
        make_item({.id = "id-1", .name = QString(60, u'n'), .amount = 5, .day_of_month = 10, .tag = "AI"});
    QWidget window;
    auto* stack = new QStackedWidget(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(stack);
    // The first widget added becomes the stack's current page, so this row is laid out by the
    // ordinary show while the page added later stays hidden behind it.
    auto* plain = new SubRow(item, "en", QString(), false, stack);
    stack->addWidget(plain);
    auto* page = new QWidget(stack);
    auto* page_layout = new QVBoxLayout(page);
    // Without this the layout's default margins would make the prepared row narrower than the
    // plain one, and the two would shorten the name at different places.
    page_layout->setContentsMargins(0, 0, 0, 0);
    auto* prepared = new SubRow(item, "en", QString(), false, page);
    page_layout->addWidget(prepared);
    page_layout->addStretch();
    stack->addWidget(page);
    window.resize(260, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The preparer asks for the rectangle through a callback. The page in front has its real
    // geometry by then, and the hidden page is to get the same one.
    ShowPreparer preparer(page, [stack] { return stack->currentWidget()->geometry(); });
    QSignalSpy done(&preparer, &ShowPreparer::done);
    preparer.start();
    QVERIFY(done.wait(10000));
    // Read before the page becomes current: this is the text the preparer fitted, not one
    // corrected by the show.
    const QString fitted = prepared->name_label()->text();
    // U+2026 is the single ellipsis character, the sign that the name was cut.
    QVERIFY(fitted.endsWith(QChar(0x2026)));
    stack->setCurrentWidget(page);
    // Lets the resize and layout events of the page switch run, so a late refit would show up in
    // the next comparison.
    QCoreApplication::processEvents();
    QCOMPARE(prepared->name_label()->text(), fitted);
    QCOMPARE(prepared->width(), plain->width());
    QCOMPARE(fitted, plain->name_label()->text());
  }

  void blank_notes_give_no_popup() {
    SubRow row(make_item({.id = "id-1", .name = "x", .amount = 5, .day_of_month = 10, .notes = " \t ", .tag = "AI"}),
               "en");
    // Notes of spaces and tabs trim down to nothing, and an empty tooltip text means that hovering
    // opens no popup.
    QCOMPARE(row.tooltip_text(), QString());
    row.show();
    enter(&row);
    QVERIFY(!_subrow_info_popup()->isVisible());
  }

  void server_row_status_and_country() {
    SubRow row(make_item({.id = "id-1", .name = "vps.example.com", .amount = 5, .day_of_month = 10, .tag = "服务器"}),
               "en");
    QVERIFY(row.is_server_row());
    // The flag label exists on a server row from the start but has no picture until a country is
    // set; other rows have no flag label at all.
    QVERIFY(row.flag_label()->pixmap().isNull());
    QCOMPARE(row.indicator_color(), QStringLiteral("#22c55e"));
    QVERIFY(row.name_label()->text().contains("#22c55e"));
    QCOMPARE(row.status_label()->text(), QStringLiteral("Server node"));
    QVERIFY(row.tooltip_text().contains("Server"));

    // A failed check shows its message as the status and turns both the indicator and the name's
    // colour red.
    row.set_server_status(false, -1, "Request timed out");
    QCOMPARE(row.indicator_color(), QStringLiteral("#ef4444"));
    QVERIFY(row.name_label()->text().contains("#ef4444"));
    QCOMPARE(row.status_label()->text(), QStringLiteral("Request timed out"));
    row.set_server_status(true, 23, QString());
    QCOMPARE(row.status_text(), QStringLiteral("23 ms"));
    QCOMPARE(row.indicator_color(), QStringLiteral("#22c55e"));
    // A latency of -1 stands for none measured, so a reachable server reads "Online" where 23 gave
    // "23 ms".
    row.set_server_status(true, -1, QString());
    QCOMPARE(row.status_text(), QStringLiteral("Online"));

    row.set_server_country(" JP ");
    // The code is trimmed and lower-cased on the way in, so " JP " is kept as "jp".
    QCOMPARE(row.country_code(), QStringLiteral("jp"));
    QVERIFY(!row.flag_label()->pixmap().isNull());
    // The status line puts the country before the state, while the tooltip puts it after.
    QCOMPARE(row.status_label()->text(), QStringLiteral("Japan · Online"));
    QVERIFY(row.tooltip_text().contains("Online · Japan"));
    // A code without a flag clears the picture, so the flag of the former country does not linger.
    row.set_server_country("nowhere");
    QVERIFY(row.flag_label()->pixmap().isNull());

    SubRow noted(
        make_item(
            {.id = "id-1", .name = "10.0.0.1", .amount = 5, .day_of_month = 10, .notes = "Tokyo box", .tag = "服务器"}),
        "en");
    // Before any check has reported, notes take the place of the general "Server node" text.
    QCOMPARE(noted.status_label()->text(), QStringLiteral("Tokyo box"));
  }

  // A caller may send server updates to any row: one that is no server drops them and keeps its
  // name markup, status and country as they were.
  void other_rows_ignore_server_updates() {
    SubRow row(make_item({.id = "id-1", .amount = 5, .day_of_month = 10, .tag = "AI"}), "en");
    const QString name = row.name_label()->text();
    row.set_server_status(false, -1, "down");
    row.set_server_country("jp");
    QCOMPARE(row.name_label()->text(), name);
    QCOMPARE(row.status_text(), QString());
    QCOMPARE(row.country_code(), QString());
  }

  void right_press_asks_for_the_menu_and_moves_start_drags() {
    SubRow row(make_item({.id = "id-1", .amount = 5, .day_of_month = 10, .tag = "AI"}), "en");
    // The row is never shown, so it gets a size here that holds the points pressed below.
    row.resize(300, 36);
    QSignalSpy menu(&row, &SubRow::menu_requested);
    QSignalSpy drag(&row, &SubRow::drag_requested);
    mouse(&row, QEvent::MouseButtonPress, QPoint(10, 10), Qt::RightButton, Qt::RightButton);
    // The menu is asked for on the press itself; the release is sent only afterwards, to end the
    // gesture before the left button goes down.
    QCOMPARE(menu.count(), 1);
    QCOMPARE(menu.first().at(0).toString(), QStringLiteral("id-1"));
    QCOMPARE(menu.first().at(1).toPoint(), row.mapToGlobal(QPoint(10, 10)));
    mouse(&row, QEvent::MouseButtonRelease, QPoint(10, 10), Qt::RightButton, Qt::NoButton);

    // The distance is the sum of the horizontal and vertical steps, and reaching it is enough.
    // With a distance of 10, the move to (19, 10) covers 9 and does nothing, while (19, 11) covers
    // 9 + 1 = 10 and starts the drag.
    const int d = QApplication::startDragDistance();
    mouse(&row, QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton, Qt::LeftButton);
    mouse(&row, QEvent::MouseMove, QPoint(10 + d - 1, 10), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(drag.count(), 0);
    mouse(&row, QEvent::MouseMove, QPoint(10 + d - 1, 11), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(drag.count(), 1);
    QCOMPARE(menu.count(), 1);
  }

  void labels_look_as_their_style_says_data() {
    // The texts in this column are the keys of the label map in the test below. One that is
    // missing there would give a null label.
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("style");
    QTest::newRow("name") << "name" << QStringLiteral("font-size: 14px; font-weight: 500; color: %1;").arg(UI_SUBSCRIPTION_ITEM_NAME);
    QTest::newRow("status") << "status" << "font-size: 11px; color: #94a3b8;";
    QTest::newRow("amount") << "amount" << QStringLiteral("font-size: 13px; color: %1;").arg(UI_SUBSCRIPTION_ITEM_AMOUNT);
    QTest::newRow("cycle") << "cycle" << "font-size: 11px; color: #8a8a8a;";
    QTest::newRow("cancelled name") << "cancelled name" << "font-size: 13px; color: #8a8a8a;";
    QTest::newRow("end date") << "end date" << "font-size: 11px; color: #8a8a8a;";
  }

  // The labels carry no style sheet each, but look as one would make them look, also under a
  // window style.
  void labels_look_as_their_style_says() {
    QFETCH(QString, label);
    QFETCH(QString, style);
    QWidget window;
    // A style sheet on the window makes Qt run its children through the style sheet engine as
    // well, which could override fonts and colours set directly on a label.
    window.setStyleSheet(QStringLiteral("QFrame#RowsCard { background: #1f1f1f; }"));
    SubscriptionItem item = make_item({.id = "id-1", .name = "10.0.0.1", .amount = 5, .tag = "服务器"});
    auto* row = new SubRow(item, "en", "de", false, &window);
    item.end_date = QStringLiteral("2024-06-30");
    auto* cancelled = new CancelledSubRow(item, "en", &window);
    const QMap<QString, QLabel*> labels{{"name", row->name_label()},           {"status", row->status_label()},
                                        {"amount", row->amount_label()},       {"cycle", row->cycle_label()},
                                        {"cancelled name", cancelled->name_label()}, {"end date", cancelled->end_label()}};
    QLabel* shown = labels.value(label);
    QLabel ref(shown->parentWidget());
    ref.setStyleSheet(style);
    window.show();
    // Style sheet fonts and colours are only resolved when a widget is polished, so both labels
    // are polished before they are compared.
    shown->ensurePolished();
    ref.ensurePolished();
    QCOMPARE(shown->styleSheet(), QString());
    QCOMPARE(shown->font(), ref.font());
    // A style sheet colour applies to active, inactive and disabled widgets alike, so a label that
    // sets its palette by hand has to fill all three groups.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
      QCOMPARE(shown->palette().color(group, shown->foregroundRole()), ref.palette().color(group, ref.foregroundRole()));
  }

  void labels_measure_as_their_text_after_every_change() {
    SubscriptionItem server =
        make_item({.id = "id-1", .name = "10.0.0.1", .amount = 5, .day_of_month = 10, .tag = "服务器"});
    for (int round = 0; round < 2; ++round) {  // the second row meets the first one's measures
      SubRow row(server, "en", "de");
      for (QLabel* label : {row.name_label(), row.status_label(), row.amount_label(), row.cycle_label()})
        expect_plain_hints(label);
      // Taken before the update, so the longer message must give a wider hint; a measure kept from
      // the old text would leave it the same.
      const QSize before = row.status_label()->sizeHint();
      row.set_server_status(false, 0, QStringLiteral("connection refused after a long wait"));
      QVERIFY(row.status_label()->sizeHint().width() > before.width());
      expect_plain_hints(row.status_label());
      expect_plain_hints(row.name_label());
    }
    // The same text in another style measures in that style.
    SubscriptionItem same = make_item({.id = "id-1", .amount = 5, .day_of_month = 10, .tag = "软件"});
    // An end date that reads like an amount puts the same text into two labels of different font
    // sizes, 13px for the amount and 11px for the end date. Measures looked up by text alone would
    // mix them up.
    same.end_date = QStringLiteral("USD 5");
    SubRow row(same, "en");
    QCOMPARE(row.amount_label()->text(), QStringLiteral("USD 5"));
    expect_plain_hints(row.amount_label());
    CancelledSubRow cancelled(same, "en");
    QCOMPARE(cancelled.end_label()->text(), QStringLiteral("USD 5"));
    expect_plain_hints(cancelled.end_label());
    expect_plain_hints(cancelled.name_label());
    // A surrounding style sheet that changes the rows' font.
    QWidget wide;
    wide.setStyleSheet(QStringLiteral("QLabel { font-weight: 800; letter-spacing: 6px; }"));
    SubRow styled(same, "en", QString(), false, &wide);
    styled.ensurePolished();
    // Makes sure the outer sheet has really reached the label; without that the two comparisons
    // below would say nothing about a changed font.
    QCOMPARE(styled.amount_label()->font().letterSpacing(), 6.0);
    expect_plain_hints(styled.amount_label());
    expect_plain_hints(styled.cycle_label());
  }

  void cancelled_row_actions() {
    SubscriptionItem it = make_item({.id = "id-1", .name = "Old", .amount = 5, .day_of_month = 10, .tag = "AI"});
    it.end_date = "2024-06-30";
    CancelledSubRow row(it, "en");
    QCOMPARE(row.objectName(), QStringLiteral("CancelledSubRow"));
    QCOMPARE(row.end_label()->text(), QStringLiteral("2024-06-30"));
    QCOMPARE(row.end_label()->textFormat(), Qt::PlainText);
    QCOMPARE(row.resume_button()->toolTip(), QStringLiteral("Re-subscribe"));
    QCOMPARE(row.property("sort_key").toString(), QStringLiteral("id-1"));
    QSignalSpy resume(&row, &CancelledSubRow::resubscribe_requested);
    QSignalSpy remove(&row, &CancelledSubRow::delete_requested);
    QSignalSpy menu(&row, &CancelledSubRow::menu_requested);
    // click() sends its signals before it returns, so the counts can be read without waiting.
    row.resume_button()->click();
    row.delete_button()->click();
    QCOMPARE(resume.count(), 1);
    QCOMPARE(remove.first().first().toString(), QStringLiteral("id-1"));
    mouse(&row, QEvent::MouseButtonPress, QPoint(5, 5), Qt::RightButton, Qt::RightButton);
    QCOMPARE(menu.count(), 1);
    CancelledSubRow zh(it, "zh");
    QCOMPARE(zh.delete_button()->toolTip(), QStringLiteral("删除记录"));
  }
};

QTEST_MAIN(TestItemRows)
#include "tst_item_rows.moc"
