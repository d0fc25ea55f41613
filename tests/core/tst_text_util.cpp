/*
 * Checks that strings are ordered by Unicode code point, which differs from comparing UTF-16 units
 * once surrogates meet U+E000 to U+FFFF. The table gives the sign for a against b, and each row is
 * then also checked with its arguments swapped and through the less-than form.
 */
#include <QtTest>

#include "core/text_util.h"

using namespace varnok;

class TestTextUtil : public QObject {
  Q_OBJECT

 private slots:
  void code_point_compare_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("expected");
    // 0xD835 is also the high half of U+1D7D8, which is stored as 0xD835 0xDFD8.
    const QString lone_high(QChar(0xD835));
    const QString lone_low(QChar(0xDC00));
    QTest::newRow("equal") << QStringLiteral("abc") << QStringLiteral("abc") << 0;
    QTest::newRow("both empty") << QString() << QString() << 0;
    QTest::newRow("empty first") << QString() << QStringLiteral("a") << -1;
    QTest::newRow("prefix") << QStringLiteral("ab") << QStringLiteral("abc") << -1;
    QTest::newRow("BMP") << QStringLiteral("b") << QStringLiteral("a") << 1;
    // By units 0xFFFF is greater than 0xD835 and the answer would be 1; by code points U+FFFF
    // comes first.
    QTest::newRow("U+FFFF before U+1D7D8") << QString::fromUtf8("\uffffz") << QString::fromUtf8("\U0001d7d8x") << -1;
    QTest::newRow("U+1D7D8 after U+E000") << QString::fromUtf8("\U0001d7d8") << QString::fromUtf8("\ue000") << 1;
    QTest::newRow("pairs by their code points")
        << QString::fromUtf8("\U0001d7d8") << QString::fromUtf8("\U0001d7d9") << -1;
    QTest::newRow("low halves differ, after a common start")
        << QString::fromUtf8("x\U0001d7d9") << QString::fromUtf8("x\U0001d7d8") << 1;
    // The first units are equal and the second ones, 0xDFD8 and 0xE000, would say less. Read as
    // code points, U+1D7D8 is compared with the lone 0xD835 and is greater.
    QTest::newRow("pair against a lone high surrogate and U+E000")
        << QString::fromUtf8("\U0001d7d8") << lone_high + QString::fromUtf8("\ue000") << 1;
    QTest::newRow("lone high surrogate against U+E000") << lone_high << QString::fromUtf8("\ue000") << -1;
    QTest::newRow("lone low surrogate against U+FFFF") << lone_low << QString::fromUtf8("\uffff") << -1;
    QTest::newRow("lone high surrogate before its pair") << lone_high << QString::fromUtf8("\U0001d7d8") << -1;
  }
  void code_point_compare() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, expected);
    QCOMPARE(varnok::code_point_compare(a, b), expected);
    // The result must be exactly -1, 0 or 1, not just any number of the right sign.
    QCOMPARE(varnok::code_point_compare(b, a), -expected);
    QCOMPARE(code_point_less(a, b), expected < 0);
  }
};

QTEST_GUILESS_MAIN(TestTextUtil)
#include "tst_text_util.moc"
