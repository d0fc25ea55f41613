/*
 * Compares dump_json_py() with the common writer dump_json(). Documents without floats must come
 * out the same from both, including escapes and replaced invalid UTF-8. Floats are checked against
 * fixed texts instead, since they follow Python's notation.
 */
#include "core/py_json.h"

#include <QtTest>
#include <limits>

using namespace varnok;

class TestPyJson : public QObject {
  Q_OBJECT

 private slots:
  // Without floats the text is byte for byte the common writer's.
  void same_layout_as_dump_json() {
    const auto doc = ordered_json::parse(
        "{\"b\": 1, \"a\": {\"x\": [1, [], {}, {\"y\": null}], \"z\": \"\u00fc\\n\\\"q\\\"\"},"
        " \"e\": {}, \"l\": [], \"t\": true, \"n\": -5, \"s\": \"\u65e5\u672c\"}");
    QCOMPARE(QString::fromStdString(dump_json_py(doc)), QString::fromStdString(dump_json(doc)));
    const ordered_json scalar = "plain";
    QCOMPARE(dump_json_py(scalar), std::string("\"plain\""));
  }

  // Texts are written as the common writer writes them, escapes and replaced bytes included.
  void texts_as_dump_json_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("plain") << QByteArray("Netflix costs 15 USD");
    QTest::newRow("quote") << QByteArray("say \"hi\"");
    QTest::newRow("backslash") << QByteArray("a\\b");
    QTest::newRow("controls") << QByteArray("a\nb\tc\x01\x1f\x7f");
    QTest::newRow("non-ascii") << QByteArray("\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80");
    // The literal is split so that the hex escape \xff does not take in the "b".
    QTest::newRow("invalid byte") << QByteArray(
        "a\xff"
        "b");
    // An overlong two-byte form of "/", which UTF-8 forbids.
    QTest::newRow("overlong") << QByteArray("\xc0\xaf");
    // These three bytes would encode the surrogate U+D800, which is not valid in UTF-8 either.
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80x");
    // The first two bytes of a three-byte character, with the text ending before the third.
    QTest::newRow("cut short") << QByteArray("ab\xe6\x97");
  }
  void texts_as_dump_json() {
    QFETCH(QByteArray, text);
    ordered_json doc = ordered_json::object();
    // The text serves as key, as value and as list entry, so its escaping is compared in all three
    // places.
    doc[text.toStdString()] = text.toStdString();
    doc["list"] = ordered_json::array({text.toStdString()});
    QCOMPARE(dump_json_py(doc), dump_json(doc));
  }

  void floats_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("one") << 1.0 << "1.0";
    QTest::newRow("rate") << 7.8265 << "7.8265";
    QTest::newRow("1e15") << 1e15 << "1000000000000000.0";
    QTest::newRow("1.5e15") << 1.5e15 << "1500000000000000.0";
    QTest::newRow("1e16") << 1e16 << "1e+16";
    QTest::newRow("1e-5") << 1e-5 << "1e-05";
    QTest::newRow("sum") << 0.1 + 0.2 << "0.30000000000000004";
    // JSON has no infinity, so null is written.
    QTest::newRow("inf") << std::numeric_limits<double>::infinity() << "null";
  }
  void floats() {
    QFETCH(double, value);
    QFETCH(QString, text);
    ordered_json doc = ordered_json::object();
    doc["r"] = {{"EUR", value}};
    // The whole text is spelled out, which also pins the two-space indent around a nested float.
    QCOMPARE(QString::fromStdString(dump_json_py(doc)), "{\n  \"r\": {\n    \"EUR\": " + text + "\n  }\n}");
  }

  void invalid_utf8_replaced() {
    const ordered_json doc = {{"k", std::string("a\xff" "b")}};
    QCOMPARE(dump_json_py(doc), dump_json(doc));
  }
};

QTEST_GUILESS_MAIN(TestPyJson)
#include "tst_py_json.moc"
