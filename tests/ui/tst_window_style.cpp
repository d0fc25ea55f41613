// Every button kind the window style sheet styles looks different when it is disabled, and the
// card colour painted by hand is the sheet's.
#include <QFrame>
#include <QPushButton>
#include <QtTest>

#include "ui/window_style.h"

using namespace varnok;

class TestWindowStyle : public QObject {
  Q_OBJECT
 private slots:
  void disabled_buttons_look_disabled_data() {
    QTest::addColumn<QString>("name");
    for (const char* name : {"ToolButton", "TitleButton", "CloseButton", "HandleButton", "DialogButton",
                             "DialogPrimaryButton", "InlineRefreshButton", "TabIconBtn", "RemoveButton", "RowCombo",
                             "DateCalendarButton", "SettingsComboOpen"}) {
      QTest::newRow(name) << QString::fromLatin1(name);
    }
  }
  void disabled_buttons_look_disabled() {
    QFETCH(QString, name);
    // Every object name used here is one the sheet styles.
    QVERIFY(WINDOW_STYLESHEET.contains("QPushButton#" + name + " {") ||
            WINDOW_STYLESHEET.contains("QPushButton#" + name + ","));
    QWidget host;
    host.setStyleSheet(WINDOW_STYLESHEET);
    auto* enabled = new QPushButton(QStringLiteral("Save"), &host);
    auto* disabled = new QPushButton(QStringLiteral("Save"), &host);
    for (QPushButton* b : {enabled, disabled}) {
      b->setObjectName(name);
      b->resize(90, 36);
    }
    disabled->setEnabled(false);
    host.resize(200, 100);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QVERIFY(enabled->grab().toImage() != disabled->grab().toImage());
  }

  // The list viewport fills itself with CARD_BACKGROUND: it must be the colour the sheet gives
  // the card around it, or the list would show as a patch.
  void card_background_is_the_sheets() {
    QWidget host;
    host.setStyleSheet(WINDOW_STYLESHEET);
    auto* card = new QFrame(&host);
    card->setObjectName(QStringLiteral("RowsCard"));
    card->resize(120, 80);
    host.resize(200, 100);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QCOMPARE(card->grab().toImage().pixelColor(60, 40), CARD_BACKGROUND);
  }
};

QTEST_MAIN(TestWindowStyle)
#include "tst_window_style.moc"
