// Every button kind the window style sheet styles looks different when it is disabled, the card
// colour painted by hand is the sheet's, and line icons painted ahead are the icons painted then.
#include <QFrame>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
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

  // A list hundreds of screens long keeps a handle to see and grab, as tall as a sideways
  // bar's is wide, not one squeezed to nothing.
  void long_lists_keep_a_handle_data() {
    QTest::addColumn<int>("range");
    QTest::newRow("a few screens") << 1000;
    QTest::newRow("ten thousand events") << 492158;
  }
  void long_lists_keep_a_handle() {
    QFETCH(int, range);
    QWidget host;
    host.setStyleSheet(WINDOW_STYLESHEET);
    auto* bar = new QScrollBar(Qt::Vertical, &host);
    bar->setRange(0, range);
    bar->setPageStep(336);
    bar->setGeometry(0, 0, 6, 336);
    host.resize(40, 340);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QStyleOptionSlider opt;
    opt.initFrom(bar);
    opt.orientation = Qt::Vertical;
    opt.minimum = bar->minimum();
    opt.maximum = bar->maximum();
    opt.pageStep = bar->pageStep();
    opt.singleStep = bar->singleStep();
    opt.sliderPosition = bar->sliderPosition();
    const QRect handle = bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, bar);
    QVERIFY2(handle.height() >= 24, qPrintable(QString::number(handle.height())));
  }

  // Painted ahead on a thread or at the call: the same pixels at every size asked, once each.
  void prefetched_icons_are_the_painted_ones() {
    const QColor grey(QStringLiteral("#c4c4c4"));
    const QStringList names = {"refresh", "gear", "min", "max", "close", "clock", "money", "dashboard", "pin"};
    QList<FlatIconSpec> specs;
    for (const QString& name : names) specs.append({16, grey, name});
    specs.append({18, Qt::red, QStringLiteral("pin")});
    QList<QIcon> ahead;
    {
      FlatIconPrefetch prefetch(specs);
      for (const FlatIconSpec& spec : specs) ahead.append(_make_flat_icon(spec.size, spec.color, spec.name));
      // Taken once: the same icon again is painted at the call, and a size not asked for too.
      QCOMPARE(_make_flat_icon(16, grey, QStringLiteral("gear")).pixmap(64).toImage(),
               _make_flat_icon(16, grey, QStringLiteral("gear")).pixmap(64).toImage());
      QVERIFY(!_make_flat_icon(20, grey, QStringLiteral("gear")).isNull());
    }
    for (qsizetype i = 0; i < specs.size(); ++i) {
      const QIcon now = _make_flat_icon(specs[i].size, specs[i].color, specs[i].name);
      for (const int px : {specs[i].size, 2 * specs[i].size, 4 * specs[i].size}) {
        const QPixmap a = ahead[i].pixmap(px), b = now.pixmap(px);
        QCOMPARE(a.devicePixelRatio(), b.devicePixelRatio());
        QCOMPARE(a.toImage(), b.toImage());
      }
    }
    // A different colour is a different icon.
    QVERIFY(ahead[3].pixmap(64).toImage() != _make_flat_icon(16, Qt::red, QStringLiteral("max")).pixmap(64).toImage());
  }
};

QTEST_MAIN(TestWindowStyle)
#include "tst_window_style.moc"
