/*
 * Checks that a dialog takes the stay-on-top flag from the window its parent widget sits in. Each
 * case builds a pinned or unpinned window, hands a widget inside it to the inheriting call and
 * reads the dialog's flags back. The flag is only ever gained: an unpinned window does not strip
 * it, and a null parent changes nothing.
 */
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "ui/stay_on_top.h"

using namespace varnok;

namespace {

// A window with a card nested two levels deep, as the main window holds its cards.
struct PinnedWindow {
  explicit PinnedWindow(bool pinned) {
    // Qt::Widget is zero, so it adds no flag when the window is not pinned.
    window.setWindowFlags(Qt::FramelessWindowHint | Qt::Window | (pinned ? Qt::WindowStaysOnTopHint : Qt::Widget));
    auto* page = new QWidget(&window);
    card = new QWidget(page);
  }
  QWidget window;
  QWidget* card = nullptr;
};

}  // namespace

class TestStayOnTop : public QObject {
  Q_OBJECT

 private slots:
  void inherits_data() {
    QTest::addColumn<bool>("pinned");
    QTest::addColumn<bool>("dialog_had_flag");
    QTest::addColumn<bool>("expected");
    QTest::newRow("pinned") << true << false << true;
    QTest::newRow("unpinned") << false << false << false;
    QTest::newRow("unpinned keeps dialog's own flag") << false << true << true;
    QTest::newRow("pinned, already on top") << true << true << true;
  }
  void inherits() {
    QFETCH(bool, pinned);
    QFETCH(bool, dialog_had_flag);
    QFETCH(bool, expected);
    PinnedWindow main(pinned);
    // Declared after `main`, so it is destroyed first; the window would otherwise delete this
    // stack object as its child.
    QDialog dialog(main.card);
    const Qt::WindowFlags own = Qt::Dialog | Qt::FramelessWindowHint | (dialog_had_flag ? Qt::WindowStaysOnTopHint : Qt::Widget);
    dialog.setWindowFlags(own);
    const Qt::WindowFlags before = dialog.windowFlags();
    _inherit_stay_on_top_from_parent(&dialog, main.card);
    QCOMPARE(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint), expected);
    // Every other flag stays as it was.
    QCOMPARE(dialog.windowFlags() & ~Qt::WindowStaysOnTopHint, before & ~Qt::WindowStaysOnTopHint);
    QVERIFY(!dialog.isVisible());
  }

  void no_parent_never_gains() {
    PinnedWindow main(true);
    QDialog dialog;
    const Qt::WindowFlags before = dialog.windowFlags();
    _inherit_stay_on_top_from_parent(&dialog, nullptr);
    QCOMPARE(dialog.windowFlags(), before);
  }

  // A calendar opened from a field of a dialog follows that dialog, which followed the window.
  void two_steps() {
    for (bool pinned : {true, false}) {
      PinnedWindow main(pinned);
      QDialog item(main.card);
      _inherit_stay_on_top_from_parent(&item, main.card);
      auto* field = new QLineEdit(&item);
      QDialog calendar;
      // The calendar has no parent, so the flag can come only through `field`, whose window is the
      // dialog `item` and not the main window. This passes only if the previous step already gave
      // `item` the flag.
      _inherit_stay_on_top_from_parent(&calendar, field);
      QCOMPARE(calendar.windowFlags().testFlag(Qt::WindowStaysOnTopHint), pinned);
    }
  }
};

QTEST_MAIN(TestStayOnTop)
#include "tst_stay_on_top.moc"
