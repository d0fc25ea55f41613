#include <QTest>

#include "core/ordered_map.h"

using namespace varnok;

class TestOrderedMap : public QObject {
  Q_OBJECT
 private slots:
  // Small maps scan, large ones keep an index: both must give the same answers.
  void order_and_lookups_data() {
    QTest::addColumn<int>("size");
    QTest::newRow("small") << 5;
    QTest::newRow("at the index size") << 32;
    QTest::newRow("large") << 1000;
  }
  void order_and_lookups() {
    QFETCH(int, size);
    OrderedMap<int> map;
    for (int i = 0; i < size; ++i) map.insert(QString::number(size - i), i);
    // A repeated key keeps its place and takes the new value.
    map.insert(QString::number(size), -1);
    QCOMPARE(map.size(), size);
    QCOMPARE(map.keys().first(), QString::number(size));
    QCOMPARE(map.value(QString::number(size)), -1);
    QCOMPARE(map.value(QStringLiteral("1")), size - 1);
    QVERIFY(!map.contains(QStringLiteral("0")));
    QCOMPARE(map.value(QStringLiteral("0"), 7), 7);

    // Removing moves the later keys up; lookups still find each one.
    QVERIFY(map.remove(QString::number(size)));
    QVERIFY(!map.remove(QString::number(size)));
    QCOMPARE(map.size(), size - 1);
    for (int i = 1; i < size; ++i) QCOMPARE(map.value(QString::number(size - i)), i);
    map.insert(QString::number(size), 42);
    QCOMPARE(map.keys().last(), QString::number(size));
    QCOMPARE(map.value(QString::number(size)), 42);
  }

  void equality_ignores_how_it_was_built() {
    OrderedMap<int> a;
    OrderedMap<int> b;
    for (int i = 0; i < 40; ++i) a.insert(QString::number(i), i);
    for (int i = 0; i < 45; ++i) b.insert(QString::number(i), i);
    for (int i = 40; i < 45; ++i) b.remove(QString::number(i));
    QVERIFY(a == b);
    b.insert(QStringLiteral("x"), 0);
    QVERIFY(!(a == b));
  }
};

QTEST_GUILESS_MAIN(TestOrderedMap)
#include "tst_ordered_map.moc"
