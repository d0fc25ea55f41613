/*
 * Drives a frame that wraps a body widget and opens a detail dialog with a chart for it. The
 * body's signals are the input: a drag request is passed on by the frame, a detail request opens
 * the dialog or raises the open one. The chart comes from a builder callback, and a count of its
 * calls tells a rebuild from a mere raise. Language changes go through the frame to the open
 * dialog.
 */
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "dashboard_ui/finance_ui_tabs.h"

using namespace varnok;

namespace {

// A body with the two signals the frame looks for.
class Body : public QWidget {
  Q_OBJECT
 signals:
  void drag_requested();
  void detail_requested();
};

// Reads what the chart container shows: the text of its one label, or a marker in angle brackets
// when the widget count is not one or the widget is no label. A rebuild that left the old chart in
// place would thus give "<2 widgets>".
QString chart_text(FinanceDetailDialog* dialog) {
  QLayout* layout = dialog->chart_container()->layout();
  if (layout->count() != 1) return QStringLiteral("<%1 widgets>").arg(layout->count());
  auto* label = qobject_cast<QLabel*>(layout->itemAt(0)->widget());
  return label ? label->text() : QStringLiteral("<chart>");
}

}  // namespace

class TestFinanceUiTabs : public QObject {
  Q_OBJECT

 private slots:
  void detail_opens_once_and_is_not_modal() {
    QWidget window;
    auto* body = new Body;
    int built = 0;
    auto* frame = new FinanceDashboardTabs(body, [&built] {
      ++built;
      return new QLabel(QStringLiteral("chart %1").arg(built));
    }, false, &window);
    QCOMPARE(frame->property("widget_id").toString(), QStringLiteral("subscription"));
    QSignalSpy drag(frame, &FinanceDashboardTabs::drag_requested);
    emit body->drag_requested();
    QCOMPARE(drag.count(), 1);

    emit body->detail_requested();
    FinanceDetailDialog* dialog = frame->detail_dialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->parentWidget(), &window);
    QVERIFY(!dialog->isModal());
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->size(), QSize(960, 640));
    QCOMPARE(dialog->minimumSize(), QSize(760, 480));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Details"));
    QCOMPARE(built, 2);  // at construction and when shown
    QCOMPARE(chart_text(dialog), QStringLiteral("chart 2"));

    emit body->detail_requested();  // only raised
    QCOMPARE(frame->detail_dialog(), dialog);
    QCOMPARE(built, 2);

    frame->refresh_all();
    QCOMPARE(built, 3);
    frame->set_finance_lang(QStringLiteral("zh-TW"));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("明细"));
    QCOMPARE(built, 4);

    // The frame forgets the dialog at once on close, but its deletion may wait for the event loop,
    // so the guard is polled.
    QPointer<FinanceDetailDialog> guard(dialog);
    dialog->close();
    QVERIFY(!frame->detail_dialog());
    QTRY_VERIFY(guard.isNull());
    emit body->detail_requested();  // a new one with the frame's current flag
    QVERIFY(frame->detail_dialog() && frame->detail_dialog() != dialog);
    QCOMPARE(frame->detail_dialog()->windowTitle(), QStringLiteral("明细"));
    frame->detail_dialog()->close();
  }

  void language_flag_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("zh");
    QTest::newRow("zh") << "zh" << true;
    QTest::newRow("zh-TW") << "zh-TW" << true;
    QTest::newRow("en") << "en" << false;
    QTest::newRow("empty") << "" << false;
  }
  void language_flag() {
    QFETCH(QString, code);
    QFETCH(bool, zh);
    // The flag starts opposite to the expected one, so a call that changed nothing would fail; an
    // empty code counts as not Chinese.
    FinanceDashboardTabs frame(new QWidget, {}, !zh);
    frame.set_finance_lang(code);
    QCOMPARE(frame.lang_zh(), zh);
    QVERIFY(!frame.detail_dialog());
    FinanceDetailDialog dialog({}, !zh);
    dialog.set_finance_lang(code);
    QCOMPARE(dialog.windowTitle(), zh ? QStringLiteral("明细") : QStringLiteral("Details"));
    QCOMPARE(chart_text(&dialog), zh ? QStringLiteral("暂无图表数据") : QStringLiteral("No chart data"));
  }

  void a_body_without_the_signals_is_fine() {
    QLabel body(QStringLiteral("plain"));
    FinanceDashboardTabs frame(&body);
    QCOMPARE(frame.body(), &body);
    frame.refresh_all();
    QVERIFY(!frame.detail_dialog());
    // The body lives on the stack and the frame is destroyed first. Detaching it keeps the frame
    // from deleting it as a child.
    body.setParent(nullptr);
  }
};

QTEST_MAIN(TestFinanceUiTabs)
#include "tst_finance_ui_tabs.moc"
