/*
 * Checks a section that folds its content list in and out, with either a rich header row or a
 * plain button, and how its rows and the section itself are dragged. Mouse, drag and animation are
 * driven by hand: events go straight to the widgets, animations are moved with setCurrentTime, and
 * an injected executor stands in for the real drag loop. Signal spies count the reports, because a
 * change has to be reported once and a repeated value not at all. The last test nests two sections
 * in an outer list to show that item drags and group drags stay apart.
 */
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "dashboard/drag_order.h"
#include "dashboard_ui/collapsible_section.h"
#include "dashboard_ui/dashboard_dnd.h"

using namespace varnok;

namespace {

// A row of fixed height that offers what the lists work with: a sort_key property and a
// drag_requested signal. The height of 40 makes the expected list heights computable.
class Row : public QLabel {
  Q_OBJECT
  Q_PROPERTY(QString sort_key READ sort_key CONSTANT)
 public:
  explicit Row(const QString& key) : QLabel(key), key_(key) { setFixedHeight(40); }
  QString sort_key() const { return key_; }
 signals:
  void drag_requested();

 private:
  QString key_;
};

void mouse(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons) {
  QMouseEvent e(type, QPointF(p), QPointF(w->mapToGlobal(p)), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// Returns whether the event was accepted. Qt offers a drag enter to the parents while it is
// refused, so true can also mean that an enclosing list took it. Any type other than enter or move
// is sent as a drop.
bool send_drag(QEvent::Type type, QWidget* w, QPoint p, const QMimeData* mime) {
  if (type == QEvent::DragEnter) {
    QDragEnterEvent e(p, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
    return e.isAccepted();
  }
  if (type == QEvent::DragMove) {
    QDragMoveEvent e(p, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
    return e.isAccepted();
  }
  QDropEvent e(p, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
  return e.isAccepted();
}

CollapsibleSectionOptions tag_group(const QString& tag, const QString& lang = QStringLiteral("zh")) {
  // Designated initialisers must follow the declaration order of the options, here and in the
  // tests below.
  return {.tag_key = tag, .summary_text = QStringLiteral("¥128.00"), .lang = lang, .state_key = "cost:" + tag};
}

// Start and end heights of the running animation's two property animations.
QPair<int, int> running_range(const CollapsibleSection& s) {
  QParallelAnimationGroup* g = s.running_animation();
  // Both error pairs are heights that cannot occur, so a comparison fails and its message shows
  // which case it was: -1 for no animation or not exactly two parts, -2 for two parts that
  // disagree.
  if (!g || g->animationCount() != 2) return {-1, -1};
  auto* a = qobject_cast<QPropertyAnimation*>(g->animationAt(0));
  auto* b = qobject_cast<QPropertyAnimation*>(g->animationAt(1));
  if (a->startValue() != b->startValue() || a->endValue() != b->endValue()) return {-2, -2};
  return {a->startValue().toInt(), a->endValue().toInt()};
}

}  // namespace

class TestCollapsibleSection : public QObject {
  Q_OBJECT
 private slots:
  void keys_data() {
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("sort");
    // The group key is the state key, else the tag, else the title. The sort key prefers the tag
    // and otherwise equals the group key, so this row gives "cost:服务器" for one and "服务器" for the
    // other.
    QTest::newRow("tag group") << "服务器" << "cost:服务器" << "cost:服务器" << "服务器";
    QTest::newRow("cancelled section") << "" << "cancelled:cost" << "cancelled:cost" << "cancelled:cost";
    QTest::newRow("neither: the title") << "" << "" << "Title" << "Title";
    QTest::newRow("tag without state key") << "AI" << "" << "AI" << "AI";
  }
  void keys() {
    QFETCH(QString, tag);
    QFETCH(QString, state);
    QFETCH(QString, group);
    QFETCH(QString, sort);
    CollapsibleSection s(QStringLiteral("Title"), nullptr, {.tag_key = tag, .summary_text = {}, .lang = "zh", .state_key = state});
    QCOMPARE(s.state_key(), state);
    QCOMPARE(s.group_key(), group);
    QCOMPARE(s.sort_key(), sort);
    // The property has to match the getter, since it can be read by name without knowing the
    // class.
    QCOMPARE(s.property("sort_key").toString(), sort);
    // The inner list carries the section's group key, so two sections have different list keys
    // although their items share one MIME type.
    QCOMPARE(s.content_list()->list_key(), group);
    QCOMPARE(s.content_list()->mime_type(), QString::fromLatin1(kDashboardItemMime));
    QVERIFY(s.content_list()->isHidden());
    QVERIFY(!s.is_expanded());
  }

  void rich_header() {
    CollapsibleSection zh(QStringLiteral("<b>VPS</b>"), nullptr, tag_group(QStringLiteral("服务器")));
    CollapsibleSection en(QStringLiteral("VPS"), nullptr, tag_group(QStringLiteral("服务器"), QStringLiteral("en")));
    CollapsibleHeaderRow* header = zh.header_row();
    QVERIFY(header);
    // A tag selects the rich header, and the button is then null; without a tag it is the other
    // way round.
    QCOMPARE(zh.header_button(), nullptr);
    QCOMPARE(header->objectName(), QStringLiteral("SubRow"));
    QCOMPARE(header->cursor().shape(), Qt::PointingHandCursor);
    const QList<QLabel*> labels = header->findChildren<QLabel*>();
    QCOMPARE(labels.size(), 3);
    // The labels let the mouse through, so a press on the text reaches the header row, which tells
    // a click from a drag.
    for (QLabel* l : labels) QVERIFY(l->testAttribute(Qt::WA_TransparentForMouseEvents));
    QVERIFY(labels[0]->text().contains(QStringLiteral("&lt;b&gt;VPS&lt;/b&gt;")));  // the title is escaped
    QVERIFY(labels[0]->text().contains(QStringLiteral("●")));
    QCOMPARE(labels[1]->text(), QStringLiteral("¥128.00"));
    QCOMPARE(labels[2]->text(), QStringLiteral("/月"));
    QCOMPARE(en.header_row()->findChildren<QLabel*>().at(2)->text(), QStringLiteral("/mo"));

    // The background follows the state: #1a1a1a while folded, #232323 once expanded.
    QVERIFY(header->styleSheet().contains(QStringLiteral("#1a1a1a")));
    zh.set_expanded(true);
    QVERIFY(header->styleSheet().contains(QStringLiteral("#232323")));
    const QString name = labels[0]->text();
    zh.set_title(QStringLiteral("Other"));  // a tag group keeps its header
    QCOMPARE(labels[0]->text(), name);
  }

  void simple_header() {
    CollapsibleSection s(QStringLiteral("Cancelled (2)"), nullptr,
                         {.tag_key = {}, .summary_text = {}, .lang = "zh", .state_key = "cancelled:cost"});
    QPushButton* button = s.header_button();
    QVERIFY(button);
    QCOMPARE(s.header_row(), nullptr);
    QCOMPARE(button->text(), QStringLiteral("▸ Cancelled (2)"));
    QSignalSpy changed(&s, &CollapsibleSection::expanded_changed);
    // A real click goes through the button's toggled signal, so this covers the path from the
    // header to the section, with one report and an animation.
    button->click();
    QVERIFY(s.is_expanded());
    QVERIFY(button->isChecked());
    QCOMPARE(button->text(), QStringLiteral("▾ Cancelled (2)"));
    QCOMPARE(changed.count(), 1);
    QVERIFY(s.running_animation());
    s.set_title(QStringLiteral("Cancelled (3)"));
    // The new title keeps the arrow of the current state.
    QCOMPARE(button->text(), QStringLiteral("▾ Cancelled (3)"));
    s.set_expanded(false);  // the button follows without a second report from its toggled signal
    QVERIFY(!button->isChecked());
    QCOMPARE(button->text(), QStringLiteral("▸ Cancelled (3)"));
    QCOMPARE(changed.count(), 2);
  }

  void header_click_and_drag_data() {
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<int>("distance");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<int>("drags");
    const int d = QApplication::startDragDistance();
    QTest::newRow("click") << Qt::LeftButton << 0 << 1 << 0;
    // One pixel below the start-drag distance the release still counts as a click; at the distance
    // itself the press becomes a drag and the release no longer toggles.
    QTest::newRow("short move is still a click") << Qt::LeftButton << d - 1 << 1 << 0;
    QTest::newRow("drag") << Qt::LeftButton << d << 0 << 1;
    QTest::newRow("right button") << Qt::RightButton << 3 * d << 0 << 0;
  }
  void header_click_and_drag() {
    QFETCH(Qt::MouseButton, button);
    QFETCH(int, distance);
    QFETCH(int, clicks);
    QFETCH(int, drags);
    CollapsibleSection s(QStringLiteral("VPS"), nullptr, tag_group(QStringLiteral("服务器")));
    // With a row in the list the animation has a real height to grow to.
    s.add_widget(new Row(QStringLiteral("a")));
    s.resize(300, 200);
    s.show();
    CollapsibleHeaderRow* header = s.header_row();
    QSignalSpy clicked(header, &CollapsibleHeaderRow::header_clicked);
    QSignalSpy dragged(&s, &CollapsibleSection::drag_requested);
    QSignalSpy changed(&s, &CollapsibleSection::expanded_changed);
    mouse(header, QEvent::MouseButtonPress, QPoint(10, 10), button, button);
    mouse(header, QEvent::MouseMove, QPoint(10 + distance, 10), Qt::NoButton, button);
    mouse(header, QEvent::MouseButtonRelease, QPoint(10 + distance, 10), button, Qt::NoButton);
    QCOMPARE(clicked.count(), clicks);
    QCOMPARE(dragged.count(), drags);
    // Only a click changes the state, so a drag must leave the section folded and report nothing.
    QCOMPARE(s.is_expanded(), clicks == 1);
    QCOMPARE(changed.count(), clicks);
    if (clicks) {
      QParallelAnimationGroup* g = s.running_animation();
      QVERIFY(g);
      QCOMPARE(g->duration(), 260);
      QCOMPARE(qobject_cast<QPropertyAnimation*>(g->animationAt(0))->easingCurve().type(), QEasingCurve::OutQuint);
      QCOMPARE(running_range(s), qMakePair(0, s.content_list()->sizeHint().height()));
      // Waits in the event loop until the animation has run out. After that the height limit has
      // to be lifted, or rows added later would be cut off.
      QTRY_COMPARE(s.running_animation(), nullptr);
      QCOMPARE(s.content_list()->maximumHeight(), QWIDGETSIZE_MAX);
    }
  }

  void interrupted_animations() {
    CollapsibleSection s(QStringLiteral("VPS"), nullptr, tag_group(QStringLiteral("服务器")));
    for (const char* k : {"a", "b", "c"}) s.add_widget(new Row(QString::fromLatin1(k)));
    s.resize(300, 300);
    s.show();
    const int full = s.content_list()->sizeHint().height();
    // Three rows of 40 px with two gaps of 3 px make 126, so the list adds no margins of its own.
    QCOMPARE(full, 3 * 40 + 2 * 3);
    QWidget* content = s.content_list();

    // A collapse during an expansion starts from the full height.
    s.set_expanded(true, true);
    // The time is set directly and no event loop runs in between, so the intermediate state does
    // not depend on how fast the test runs.
    s.running_animation()->setCurrentTime(60);
    QVERIFY(content->maximumHeight() > 0 && content->maximumHeight() < full);
    s.set_expanded(false, true);
    // The range is 126 to 0 and not the partial height to 0, and both limits jump to the full
    // height at once.
    QCOMPARE(running_range(s), qMakePair(full, 0));
    QCOMPARE(content->minimumHeight(), full);
    QCOMPARE(content->maximumHeight(), full);
    // Reaching the duration runs the finishing steps: the content is hidden only now, and both
    // limits are released for the next layout.
    s.running_animation()->setCurrentTime(260);  // finishes
    QCOMPARE(s.running_animation(), nullptr);
    QVERIFY(content->isHidden());
    QCOMPARE(content->minimumHeight(), 0);
    QCOMPARE(content->maximumHeight(), QWIDGETSIZE_MAX);

    // An expansion during a collapse starts from 0.
    s.set_expanded(true);
    // Opened without animation first, so that the collapse is the only thing running when it gets
    // interrupted.
    s.set_expanded(false, true);
    s.running_animation()->setCurrentTime(60);
    QVERIFY(content->maximumHeight() > 0 && content->maximumHeight() < full);
    s.set_expanded(true, true);
    QCOMPARE(running_range(s), qMakePair(0, full));
    // The content is visible but held at height 0, so nothing flashes up before the first step.
    QCOMPARE(content->maximumHeight(), 0);
    QVERIFY(!content->isHidden());
    s.running_animation()->setCurrentTime(260);
    QVERIFY(!content->isHidden());
    QCOMPARE(content->maximumHeight(), QWIDGETSIZE_MAX);
    QVERIFY(content->updatesEnabled());  // measuring put painting back on
  }

  void empty_section_grows_to_one_pixel() {
    CollapsibleSection s(QStringLiteral("VPS"), nullptr, tag_group(QStringLiteral("服务器")));
    s.show();
    s.set_expanded(true, true);
    // Without rows the end is 1 rather than 0, so the animation still has a distance to cover.
    QCOMPARE(running_range(s), qMakePair(0, 1));
    s.running_animation()->setCurrentTime(260);
    QCOMPARE(s.content_list()->minimumHeight(), 0);
    QCOMPARE(s.content_list()->maximumHeight(), QWIDGETSIZE_MAX);
  }

  void set_expanded_reports_only_changes() {
    CollapsibleSection s(QStringLiteral("VPS"), nullptr, tag_group(QStringLiteral("服务器")));
    QSignalSpy changed(&s, &CollapsibleSection::expanded_changed);
    s.set_expanded(false);  // the current value: nothing to report, state applied again
    QVERIFY(s.content_list()->isHidden());
    // The second argument asks for an animation, the third for a report. The value does change
    // here, but with the third one false nothing is emitted.
    s.set_expanded(true, false, false);
    QVERIFY(s.is_expanded());
    QVERIFY(!s.content_list()->isHidden());
    // Already expanded, so there is no report even though an animation is asked for; the count
    // goes up only with the real change below.
    s.set_expanded(true, true);
    QCOMPARE(changed.count(), 0);
    s.set_expanded(false);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toBool(), false);
    // Collapsing hidden content animates nothing.
    s.set_expanded(false, true);
    QCOMPARE(s.running_animation(), nullptr);
    QVERIFY(s.content_list()->isHidden());
  }

  void rows_reorder_within_their_section_only() {
    // A category column holding two tag groups, as the cost card builds it.
    ReorderableList column(QString::fromLatin1(kDashboardGroupMime), QStringLiteral("cost"));
    auto* s1 = new CollapsibleSection(QStringLiteral("One"), nullptr, tag_group(QStringLiteral("t1")));
    auto* s2 = new CollapsibleSection(QStringLiteral("Two"), nullptr, tag_group(QStringLiteral("t2")));
    QList<Row*> rows;
    for (auto [section, keys] : {qMakePair(s1, QStringList{"a", "b"}), qMakePair(s2, QStringList{"c", "d"})}) {
      for (const QString& k : keys) {
        rows << new Row(k);
        section->add_widget(rows.last());
      }
      // Opened at once and without a report, so the rows have their full height before the drags
      // and the spies start from zero.
      section->set_expanded(true, false, false);
      column.add_sortable_widget(section);
    }
    column.resize(300, column.sizeHint().height());
    column.show();
    // Layout and showing may need a pass through the event loop, and the drag positions below are
    // relative to rows that are on screen.
    QTRY_VERIFY(rows[3]->isVisible());
    QSignalSpy items1(s1, &CollapsibleSection::items_reordered);
    QSignalSpy items2(s2, &CollapsibleSection::items_reordered);
    QSignalSpy groups(&column, &ReorderableList::order_changed);

    // An item of the first section over the other section's rows is refused everywhere.
    s1->content_list()->set_drag_executor([&](QDrag* drag) {
      // A failing check leaves only this lambda, not the test method, but Qt Test still records
      // the failure.
      QVERIFY(!send_drag(QEvent::DragEnter, rows[3], QPoint(5, 30), drag->mimeData()));
      QVERIFY(!send_drag(QEvent::Drop, rows[3], QPoint(5, 30), drag->mimeData()));
      // Within its own section it moves.
      QVERIFY(send_drag(QEvent::DragEnter, rows[1], QPoint(5, 30), drag->mimeData()));
      QVERIFY(send_drag(QEvent::Drop, rows[1], QPoint(5, 30), drag->mimeData()));
    });
    // The executor runs inside this emit, so the counts can be read right after it.
    emit rows[0]->drag_requested();
    QCOMPARE(items1.count(), 2);
    // The first report has a behind b: y 30 lies in the lower half of the 40 px row, which means
    // after it.
    QCOMPARE(items1.at(0).at(0).toStringList(), (QStringList{"b", "a"}));
    QCOMPARE(items2.count(), 0);

    // A group dragged by its header over a row of the other group: the row and its list refuse
    // it, and the column list takes it at the section around them.
    column.set_drag_executor([&](QDrag* drag) {
      // The MIME data now comes from the outer list. Row d is the last one of the second section,
      // and moving from y 5 to y 38 brings the pointer near that section's lower edge, so the
      // first group lands behind it and the order becomes t2, t1.
      QVERIFY(send_drag(QEvent::DragEnter, rows[3], QPoint(5, 5), drag->mimeData()));
      QVERIFY(send_drag(QEvent::DragMove, rows[3], QPoint(5, 38), drag->mimeData()));
      QVERIFY(send_drag(QEvent::Drop, rows[3], QPoint(5, 38), drag->mimeData()));
    });
    const int d = QApplication::startDragDistance();
    mouse(s1->header_row(), QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton, Qt::LeftButton);
    // This move reaches the start-drag distance and starts the drag, so the executor has finished
    // before the release is sent.
    mouse(s1->header_row(), QEvent::MouseMove, QPoint(10 + d, 10), Qt::NoButton, Qt::LeftButton);
    mouse(s1->header_row(), QEvent::MouseButtonRelease, QPoint(10 + d, 10), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(groups.count(), 1);  // moved live; the drop lands in place
    QCOMPARE(groups.at(0).at(0).toStringList(), (QStringList{"t2", "t1"}));
    // The group passed over the second section's rows without changing their order.
    QCOMPARE(items2.count(), 0);
    QVERIFY(s1->is_expanded());  // the drag was no click
  }
};

QTEST_MAIN(TestCollapsibleSection)
#include "tst_collapsible_section.moc"
