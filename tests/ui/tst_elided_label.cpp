#include <QFontMetrics>
#include <QHBoxLayout>
#include <QtTest>

#include "ui/elided_label.h"

using namespace varnok;

namespace {

// What the label must ask for: its whole text in its current font, one pixel to spare.
int expected_width(const ElidedLabel& label, const QString& text) {
  return QFontMetrics(label.font()).horizontalAdvance(text) + 1;
}

}  // namespace

class TestElidedLabel : public QObject {
  Q_OBJECT
 private slots:
  // Widths are measured once per text and font: every change of either is measured again.
  void width_follows_text_and_font() {
    QWidget window;
    auto* label = new ElidedLabel(&window);
    const QString short_text = QStringLiteral("Euro");
    const QString long_text = QStringLiteral("Swiss Franc of the Helvetic Confederation");

    label->set_full_text(short_text);
    QCOMPARE(label->sizeHint().width(), expected_width(*label, short_text));
    label->set_full_text(long_text);
    QCOMPARE(label->sizeHint().width(), expected_width(*label, long_text));
    label->set_content(short_text, QStringLiteral("https://example.test/"), QStringLiteral("Open"));
    QCOMPARE(label->full_width(), expected_width(*label, short_text + QStringLiteral(" \u00B7 Open")));
    label->set_full_text(short_text);
    QCOMPARE(label->full_width(), expected_width(*label, short_text));

    QFont bigger = label->font();
    bigger.setPixelSize(40);
    label->setFont(bigger);
    QCOMPARE(label->full_width(), expected_width(*label, short_text));
    QVERIFY(label->minimumSizeHint().width() > 10);

    // A style sheet's font reaches the label when it is polished.
    window.setStyleSheet(QStringLiteral("QLabel { font-size: 6px; }"));
    label->ensurePolished();
    QCOMPARE(label->font().pixelSize(), 6);
    QCOMPARE(label->full_width(), expected_width(*label, short_text));
    QCOMPARE(label->minimumSizeHint().width(),
             std::min(QFontMetrics(label->font()).horizontalAdvance(QStringLiteral("\u2026")) + 1,
                      expected_width(*label, short_text)));
  }

  // Cut while too narrow, with the whole text in the tooltip; whole again once it fits.
  void elides_to_its_room() {
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new ElidedLabel(&window);
    layout->addWidget(label);
    const QString text = QStringLiteral("New Zealand Dollar");
    label->set_full_text(text);
    window.resize(label->full_width() + 20, 30);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(!label->is_elided());
    QCOMPARE(label->text(), text);

    window.resize(label->full_width() / 2, 30);
    QTRY_VERIFY(label->is_elided());
    QVERIFY(label->text().endsWith(QStringLiteral("\u2026")));
    QCOMPARE(label->toolTip(), text);

    window.resize(label->full_width() + 20, 30);
    QTRY_VERIFY(!label->is_elided());
    QCOMPARE(label->text(), text);
    QVERIFY(label->toolTip().isEmpty());
  }
};

QTEST_MAIN(TestElidedLabel)
#include "tst_elided_label.moc"
