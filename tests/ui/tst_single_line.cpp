/*
 * Checks how line breaks are folded out of text, first in the plain function and then in a live
 * QLineEdit. The table expects breaks at either end to vanish and a run of them inside to become
 * one blank. The field tests type and set text through the validator that keep_single_line
 * installs, and make sure a validator already present is left alone.
 */
#include <QLineEdit>
#include <QtTest>

#include "ui/single_line.h"

using namespace varnok;

class TestSingleLine : public QObject {
  Q_OBJECT
 private slots:
  void folding_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("folded");
    QTest::newRow("none") << "12.50" << "12.50";
    QTest::newRow("trailing newline of a copied cell") << "12.50\n" << "12.50";
    QTest::newRow("windows line ends around") << "\r\n12.50\r\n" << "12.50";
    QTest::newRow("inside becomes one blank") << "Cloud\r\n\nhosting" << "Cloud hosting";
    QTest::newRow("unicode separators") << QString::fromUtf8("a\u2028b\u2029c\u0085d") << "a b c d";
    QTest::newRow("only breaks") << "\n\r\n" << "";
    QTest::newRow("tabs and blanks stay") << " a\tb " << " a\tb ";
  }
  void folding() {
    QFETCH(QString, text);
    QFETCH(QString, folded);
    QCOMPARE(single_line_text(text), folded);
  }

  // Every way text gets in goes through the validator: typing or pasting (insert) and setText.
  void field_keeps_one_line() {
    QLineEdit edit;
    keep_single_line(&edit);
    QSignalSpy edited(&edit, &QLineEdit::textEdited);
    edit.insert(QStringLiteral("1,234\n"));
    QCOMPARE(edit.text(), QStringLiteral("1,234"));
    // One edit gives one signal, and it already carries the folded text, so a listener sees no
    // break.
    QCOMPARE(edited.count(), 1);
    QCOMPARE(edited.last().at(0).toString(), QStringLiteral("1,234"));
    edit.setCursorPosition(1);
    // Inserting after the "1" makes "1\n9,234"; the break turns into a blank, and the cursor ends
    // behind the 9, at 3.
    edit.insert(QStringLiteral("\n9"));
    QCOMPARE(edit.text(), QStringLiteral("1 9,234"));
    QCOMPARE(edit.cursorPosition(), 3);
    edit.setText(QStringLiteral("a\r\nb"));
    QCOMPARE(edit.text(), QStringLiteral("a b"));
    QVERIFY(edit.hasAcceptableInput());
  }

  void a_field_with_its_own_validator_keeps_it() {
    QLineEdit edit;
    auto* own = new QIntValidator(&edit);
    edit.setValidator(own);
    keep_single_line(&edit);
    QCOMPARE(edit.validator(), own);
  }
};

QTEST_MAIN(TestSingleLine)
#include "tst_single_line.moc"
