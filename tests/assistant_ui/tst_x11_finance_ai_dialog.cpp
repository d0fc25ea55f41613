// The chat popup on a real X server: where it opens beside the main window and the screen
// edges, and how real pointer presses dismiss it or leave it open.
#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include "assistant/dashboard_ai_settings.h"
#include "assistant_ui/ai_sessions_dialog.h"
#include "assistant_ui/finance_ai_dialog.h"
#include "platform/compositor.h"
#include "support/x11_peer.h"
#include "ui/window_shape.h"

using namespace varnok;

namespace {

AiPopupCallbacks callbacks(ordered_json& stored) {
  return {
      .items_getter = [] { return QList<SubscriptionItem>(); },
      .language_getter = [] { return QStringLiteral("en"); },
      .apply = [](const ToolCalls&) { return QStringList(); },
      .verify = [](const ToolCalls&, const QStringList&) { return std::pair<bool, QString>(false, QString()); },
      .settings_getter = [&stored] { return stored; },
      .settings_saver = [&stored](const ordered_json& s) { stored = _ai_chat_storage_form(s); },
      .open_settings = {},
  };
}

QPoint centre_of(QWidget* w) { return w->mapToGlobal(QPoint(w->width() / 2, w->height() / 2)); }

}  // namespace

class TestX11FinanceAIDialog : public QObject {
  Q_OBJECT

  bool settle(FinanceAIDialog* p) {
    return QTest::qWaitFor([p] { return !p->animating(); }, 3000);
  }

 private slots:
  void stays_inside_the_available_area_data() {
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("middle") << QRect(200, 100, 1000, 800);
    QTest::newRow("against the right and bottom edges") << QRect(900, 400, 700, 600);
    QTest::newRow("beyond the bottom-right corner") << QRect(1200, 700, 900, 700);
  }
  void stays_inside_the_available_area() {
    QFETCH(QRect, geometry);
    ordered_json stored;
    QWidget main;
    main.setGeometry(geometry);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    FinanceAIDialog* p = new FinanceAIDialog(callbacks(stored), &main);
    p->open_animated();
    QVERIFY(settle(p));
    QTest::qWait(50);
    const QRect area = main.screen()->availableGeometry();
    const QRect frame = main.frameGeometry();
    const QRect got(p->pos(), p->size());
    // The popup's own last column and row: one pixel left of and above the gaps' ends.
    QCOMPARE(got.right(), std::min(frame.right() - 24, area.right() - 12) - 1);
    QCOMPARE(got.bottom(), std::min(frame.bottom() - 26, area.bottom() - 12) - 1);
    QVERIFY(area.adjusted(12, 12, -12, -12).contains(got));
    // Translucent where a compositing manager runs; on this bare server opaque and masked instead.
    QCOMPARE(p->testAttribute(Qt::WA_TranslucentBackground), desktop_composites());
    QCOMPARE(window_is_masked(p), !desktop_composites());
    QVERIFY(p->windowFlags() & Qt::Tool);
    QVERIFY(p->windowFlags() & Qt::FramelessWindowHint);
  }

  void real_presses_dismiss_or_keep() {
    test::X11Peer x;
    QVERIFY(x.ok());
    ordered_json stored;
    QWidget main;
    main.setGeometry(100, 100, 1200, 850);
    auto* ai = new QPushButton("AI", &main);
    ai->setObjectName("_floating_ai_btn");
    ai->setGeometry(20, 760, 56, 56);
    auto* other = new QPushButton("other", &main);
    other->setGeometry(200, 60, 120, 40);
    QSignalSpy pressed(other, &QPushButton::pressed);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    FinanceAIDialog* p = new FinanceAIDialog(callbacks(stored), &main);
    p->open_animated();
    QVERIFY(settle(p));
    QVERIFY(QTest::qWaitForWindowExposed(p));

    // The AI button and the sessions list are safe; a press on the popup itself too.
    QPoint at = centre_of(ai);
    x.click(at.x(), at.y());
    QTest::qWait(100);
    QVERIFY(p->isVisible() && !p->animating());
    p->findChild<QPushButton*>("_history_btn")->click();
    AISessionsDialog* list = p->sessions_dialog();
    QVERIFY(QTest::qWaitForWindowExposed(list));
    QTest::qWait(50);
    // The list sits above the "≡" button, inside the screen.
    const QPoint btn = p->findChild<QPushButton*>("_history_btn")->mapToGlobal(QPoint(0, 0));
    QCOMPARE(list->pos().x(), btn.x());
    QVERIFY(list->pos().y() + list->height() <= btn.y() || list->pos().y() >= btn.y());
    at = list->mapToGlobal(QPoint(list->width() / 2, 30));
    x.click(at.x(), at.y());
    QTest::qWait(100);
    QVERIFY(p->isVisible() && !p->animating());

    // A press elsewhere in the main window closes the popup and still reaches its target.
    at = centre_of(other);
    x.click(at.x(), at.y());
    QVERIFY(QTest::qWaitFor([&] { return !p->isVisible(); }, 3000));
    QCOMPARE(pressed.count(), 1);
    QVERIFY(!list->isVisible());
  }
};

QTEST_MAIN(TestX11FinanceAIDialog)
#include "tst_x11_finance_ai_dialog.moc"
