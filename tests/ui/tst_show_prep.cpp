/*
 * Checks that a hidden page can be styled and laid out ahead of time, so that showing it moves
 * nothing. ShowPreparer gets the page and a function that returns the geometry it will have; after
 * start() it works through the event loop and ends with done. Window supplies a visible stack,
 * make_page() a page with enough nesting to make layout matter, and the tests read Qt's own widget
 * attributes to see what has been styled and resized. The helpers set_shown() and in_view() are
 * tested on their own.
 */
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtTest>
#include <functional>

#include "ui/show_prep.h"

using namespace varnok;

namespace {

// A page like the dashboard's: a scroll area whose content holds styled cards of rows, a wrapped
// label and a nested layout; the window's style sheet sizes the rows.
QWidget* make_page(QWidget* parent, int rows) {
  auto* page = new QWidget(parent);
  auto* layout = new QVBoxLayout(page);
  auto* scroll = new QScrollArea(page);
  scroll->setWidgetResizable(true);
  layout->addWidget(scroll);
  auto* content = new QWidget(scroll->viewport());
  auto* column = new QVBoxLayout(content);
  for (int card = 0; card < 3; ++card) {
    auto* frame = new QFrame(content);
    frame->setObjectName(QStringLiteral("Card"));
    auto* inner = new QVBoxLayout(frame);
    auto* wrapped = new QLabel(QStringLiteral("A long explanation that wraps onto several lines at the "
                                              "width the card has once the page shows."),
                               frame);
    // A wrapped label's height depends on its width, so a page laid out at the wrong width would
    // have its rows at different heights.
    wrapped->setWordWrap(true);
    inner->addWidget(wrapped);
    for (int i = 0; i < rows; ++i) {
      auto* row = new QWidget(frame);
      auto* line = new QHBoxLayout(row);
      auto* name = new QLabel(QStringLiteral("Row %1 of card %2").arg(i).arg(card), row);
      // Sizes run from 11 to 15 and start over: row 4 gets 15px, row 5 gets 11px. The rows get
      // their final height only once the style sheet has been applied.
      name->setStyleSheet(QStringLiteral("font-size: %1px;").arg(11 + i % 5));
      line->addWidget(name);
      line->addStretch();
      line->addWidget(new QLabel(QStringLiteral("%1.00").arg(i * 7), row));
      inner->addWidget(row);
    }
    column->addWidget(frame);
  }
  column->addStretch();
  scroll->setWidget(content);
  return page;
}

// The root comes first, then its descendants. Pages built by the same calls list their widgets in
// the same order, which lets their geometries be compared entry by entry.
QList<QWidget*> tree(QWidget* root) {
  QList<QWidget*> out{root};
  out << root->findChildren<QWidget*>();
  return out;
}

QList<QRect> geometries(QWidget* root) {
  QList<QRect> out;
  for (QWidget* w : tree(root)) out << w->geometry();
  return out;
}

struct Window {
  QWidget window;
  QStackedWidget* stack;
  Window() {
    window.setStyleSheet(QStringLiteral("QFrame#Card { padding: 6px; font-size: 13px; } QLabel { margin: 1px; }"));
    auto* layout = new QVBoxLayout(&window);
    stack = new QStackedWidget(&window);
    // The first widget added becomes the stack's current page, so pages added later stay hidden.
    stack->addWidget(new QLabel(QStringLiteral("the page shown first"), stack));
    layout->addWidget(stack);
    window.resize(420, 360);
    window.show();
  }
  // The current page's geometry is also the one a hidden page will get when it takes its place.
  QRect page_geometry() const { return stack->currentWidget()->geometry(); }
  void show_page(QWidget* page) {
    stack->setCurrentWidget(page);
    // Handling one event can post others, such as a layout request that leads to resizes, so one
    // round might not be enough.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
};

}  // namespace

class TestShowPrep : public QObject {
  Q_OBJECT

 private slots:
  void set_shown_leaves_a_widget_to_its_parent_data() {
    QTest::addColumn<bool>("hidden_before");
    QTest::addColumn<bool>("shown");
    QTest::newRow("untouched, shown") << false << true;
    QTest::newRow("hidden, shown") << true << true;
    QTest::newRow("untouched, hidden") << false << false;
    QTest::newRow("hidden, hidden") << true << false;
  }
  void set_shown_leaves_a_widget_to_its_parent() {
    QFETCH(bool, hidden_before);
    QFETCH(bool, shown);
    QWidget parent;
    parent.setLayout(new QVBoxLayout);
    auto* child = new QLabel(QStringLiteral("child"), &parent);
    parent.layout()->addWidget(child);
    // An explicit hide() keeps the child hidden when its parent shows, so in this case
    // set_shown(true) has to undo it.
    if (hidden_before) child->hide();
    set_shown(child, shown);
    // Asked to show while it would show with its parent anyway, it is neither styled nor laid out.
    if (shown && !hidden_before) QVERIFY(!child->testAttribute(Qt::WA_WState_Polished));
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QCOMPARE(child->isVisible(), shown);
  }

  void in_view_follows_the_viewport() {
    QScrollArea area;
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* top = new QLabel(QStringLiteral("top"), content);
    layout->addWidget(top);
    // Ten times the area's height, so top and bottom can't be in view together.
    layout->addSpacing(2000);
    auto* bottom = new QLabel(QStringLiteral("bottom"), content);
    layout->addWidget(bottom);
    area.setWidget(content);
    area.resize(200, 200);
    QVERIFY(!in_view(top));  // not shown yet
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    QVERIFY(in_view(top));
    QVERIFY(!in_view(bottom));
    area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
    QVERIFY(!in_view(top));
    QVERIFY(in_view(bottom));
    // The scroll position still fits, but a hidden widget is not in view.
    bottom->hide();
    QVERIFY(!in_view(bottom));
  }

  // Prepared while hidden, a page lays out exactly as one shown without preparing, and its show
  // moves nothing.
  void prepared_page_shows_as_laid_out() {
    Window w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    QWidget* prepared = make_page(w.stack, 12);
    QWidget* plain = make_page(w.stack, 12);
    w.stack->addWidget(prepared);
    w.stack->addWidget(plain);
    // The function refers to w, so w has to be declared first: the preparer is then destroyed
    // before it.
    ShowPreparer preparer(prepared, [&w] { return w.page_geometry(); });
    QSignalSpy done(&preparer, &ShowPreparer::done);
    preparer.start();
    QVERIFY(done.wait(10000));
    QVERIFY(!preparer.running());
    for (QWidget* widget : tree(prepared)) {
      QVERIFY(widget->testAttribute(Qt::WA_WState_Polished));
      // Qt sets this attribute when a hidden widget is resized and its resize event is still owed.
      // Once cleared, showing the page has no such event left to deliver.
      QVERIFY(!widget->testAttribute(Qt::WA_PendingResizeEvent));
    }
    const QList<QRect> before = geometries(prepared);
    w.show_page(prepared);
    QCOMPARE(geometries(prepared), before);
    w.show_page(plain);
    // The page that was never prepared serves as the yardstick: Qt's normal layout on show has to
    // give the same rectangles.
    QCOMPARE(geometries(plain), before);
  }

  void widgets_added_meanwhile_are_taken_along() {
    Window w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    QWidget* page = make_page(w.stack, 4);
    w.stack->addWidget(page);
    ShowPreparer preparer(page, [&w] { return w.page_geometry(); });
    QSignalSpy done(&preparer, &ShowPreparer::done);
    preparer.start();
    // One round of events lets the preparing get under way before the label is added.
    QCoreApplication::processEvents();
    auto* card = page->findChild<QFrame*>(QStringLiteral("Card"));
    auto* late = new QLabel(QStringLiteral("added later"), card);
    card->layout()->addWidget(late);
    QVERIFY(done.wait(10000));
    QVERIFY(late->testAttribute(Qt::WA_WState_Polished));
    QVERIFY(!late->testAttribute(Qt::WA_PendingResizeEvent));
    // A child widget that was never laid out is 100 pixels wide by default, so a larger width
    // shows that the card's layout placed it.
    QVERIFY(late->width() > 100);
  }

  // Widgets made inside the hidden widget wait for the slices to be styled; others do not, and
  // nothing waits once the preparing is over.
  void made_inside_are_styled_in_the_slices() {
    Window w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    // Out of the stack, which would measure it (and so style it) whenever the window lays out.
    auto* page = new QWidget(w.stack);
    auto* layout = new QVBoxLayout(page);
    // Created before the rows, because the preparer holds back styling from its construction on,
    // not just from start().
    ShowPreparer preparer(page, [&w] { return w.page_geometry(); });
    QSignalSpy prepared(&preparer, &ShowPreparer::prepared);
    QSignalSpy done(&preparer, &ShowPreparer::done);
    QList<QWidget*> made;
    for (int i = 0; i < 20; ++i) {
      auto* row = new QLabel(QStringLiteral("row %1").arg(i), page);
      layout->addWidget(row);
      made << row;
    }
    auto* outside = new QLabel(QStringLiteral("outside"), w.stack->widget(0));
    // Qt posts a polish request to a new widget, so these rounds would style the rows too if
    // nothing held them back.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    QVERIFY(outside->testAttribute(Qt::WA_WState_Polished));
    for (QWidget* row : made) QVERIFY(!row->testAttribute(Qt::WA_WState_Polished));
    preparer.start();
    QVERIFY(done.wait(10000));
    QCOMPARE(prepared.count(), 1);
    for (QWidget* row : made) QVERIFY(row->testAttribute(Qt::WA_WState_Polished));
    auto* late = new QLabel(QStringLiteral("made after"), page);
    // With the preparing over, the label is styled by the event loop in the usual way, hence the
    // retrying check.
    QTRY_VERIFY(late->testAttribute(Qt::WA_WState_Polished));
    // Preparing again reports once more.
    preparer.start();
    QVERIFY(done.wait(10000));
    QCOMPARE(prepared.count(), 2);
  }

  void stops_when_the_widget_shows() {
    Window w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    // 40 rows in each of three cards make it likely that work is still left when the page shows.
    QWidget* page = make_page(w.stack, 40);
    w.stack->addWidget(page);
    ShowPreparer preparer(page, [&w] { return w.page_geometry(); });
    QSignalSpy done(&preparer, &ShowPreparer::done);
    QSignalSpy prepared(&preparer, &ShowPreparer::prepared);
    preparer.start();
    w.show_page(page);
    // done may already have been sent during show_page(), and QSignalSpy::wait() would then wait
    // for another; comparing the count covers both cases.
    QTRY_COMPARE(done.count(), 1);
    // Being cut short by the show still counts as prepared, and is reported once.
    QCOMPARE(prepared.count(), 1);
    QVERIFY(!preparer.running());
    for (QWidget* widget : tree(page)) QVERIFY(widget->testAttribute(Qt::WA_WState_Polished));
  }
};

QTEST_MAIN(TestShowPrep)
#include "tst_show_prep.moc"
