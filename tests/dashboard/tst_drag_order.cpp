/*
 * Checks the logic behind reordering a list by dragging, without any widgets. One half concerns
 * the payload, JSON bytes naming a list and an item key, and whether a given list accepts it. The
 * other half works out the place a dragged item takes from the centres of the items, its current
 * index and a y position.
 */
#include <QTest>

#include "dashboard/drag_order.h"

using namespace varnok;

class TestDragOrder : public QObject {
  Q_OBJECT
 private slots:
  void payload_round_trip() {
    const QByteArray payload = make_drag_payload(QStringLiteral("cost"), QStringLiteral("服务器"));
    QCOMPARE(payload, QByteArray("{\"list\":\"cost\",\"key\":\"服务器\"}"));
    QVERIFY(drag_payload_accepted(payload, QStringLiteral("cost")));
    QVERIFY(!drag_payload_accepted(payload, QStringLiteral("income")));
  }

  // A missing list member reads as empty text, so it matches an empty list key and no other. The
  // number 0 as key becomes the text "0", which is not empty and is accepted.
  void payload_test_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("list_key");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("own list") << QByteArray("{\"list\": \"g1\", \"key\": \"a\"}") << "g1" << true;
    QTest::newRow("another list") << QByteArray("{\"list\": \"g2\", \"key\": \"a\"}") << "g1" << false;
    QTest::newRow("no list member, empty list key") << QByteArray("{\"key\": \"a\"}") << "" << true;
    QTest::newRow("no list member, list key set") << QByteArray("{\"key\": \"a\"}") << "g1" << false;
    QTest::newRow("empty key") << QByteArray("{\"list\": \"g1\", \"key\": \"\"}") << "g1" << false;
    QTest::newRow("no key") << QByteArray("{\"list\": \"g1\"}") << "g1" << false;
    QTest::newRow("key read as text") << QByteArray("{\"list\": \"g1\", \"key\": 0}") << "g1" << true;
    QTest::newRow("JSON array") << QByteArray("[\"g1\", \"a\"]") << "g1" << false;
    QTest::newRow("JSON text") << QByteArray("\"a\"") << "g1" << false;
    QTest::newRow("not JSON") << QByteArray("a") << "g1" << false;
    QTest::newRow("empty bytes") << QByteArray() << "" << false;
    QTest::newRow("not UTF-8") << QByteArray("{\"list\": \"g1\", \"key\": \"\xff\"}") << "g1" << false;
    // List and key would be accepted as they are, so only the nesting of 600 arrays can cause the
    // refusal.
    const QByteArray deep = QByteArray("{\"list\": \"g1\", \"key\": \"a\", \"x\": ") + QByteArray(600, '[') +
                            QByteArray(600, ']') + "}";
    QTest::newRow("nested deeper than 512") << deep << "g1" << false;
  }
  void payload_test() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, list_key);
    QFETCH(bool, accepted);
    QCOMPARE(drag_payload_accepted(bytes, list_key), accepted);
  }

  // An item moves only once y passes a neighbour's centre. From place 0, y 60 has not reached 63
  // and stays, while 70 gives place 1. Its own centre does not count, and an empty list gives 0.
  void target_index_data() {
    QTest::addColumn<QList<int>>("centres");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("target");
    const QList<int> three{19, 63, 107};
    QTest::newRow("above the next centre: stays") << three << 0 << 60 << 0;
    QTest::newRow("below the next centre: one down") << three << 0 << 70 << 1;
    QTest::newRow("past the last: last place") << three << 0 << 500 << 2;
    QTest::newRow("far up in one move") << three << 2 << 5 << 0;
    QTest::newRow("own centre, upper side") << three << 1 << 60 << 1;
    QTest::newRow("above the first centre") << three << 1 << 10 << 0;
    QTest::newRow("one widget") << QList<int>{19} << 0 << 500 << 0;
    QTest::newRow("none") << QList<int>{} << 0 << 5 << 0;
  }
  void target_index() {
    QFETCH(QList<int>, centres);
    QFETCH(int, current);
    QFETCH(int, y);
    QFETCH(int, target);
    // QCOMPARE needs the same type on both sides, hence the conversion.
    QCOMPARE(drag_target_index(centres, current, y), qsizetype(target));
  }
};

QTEST_GUILESS_MAIN(TestDragOrder)
#include "tst_drag_order.moc"
