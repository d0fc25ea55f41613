// Every button kind the window style sheet styles looks different when it is disabled.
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
};

QTEST_MAIN(TestWindowStyle)
#include "tst_window_style.moc"
