/*
 * Tests the lenient JSON reader, which accepts the non-standard words NaN, Infinity and -Infinity
 * but otherwise holds to JSON syntax. Accepted texts are parsed and dumped again, so that one
 * comparison covers member order, decoded escapes and number kinds. Non-finite numbers get their
 * own test, as they need checks on the value itself. Refused texts must give no value at all, and
 * a helper that turns decimal literals into doubles is checked at the end.
 */
#include <QTest>
#include <cmath>

#include "core/lenient_json.h"

using namespace varnok;

class TestLenientJson : public QObject {
  Q_OBJECT
 private slots:
  void accepts_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("dumped");
    QTest::newRow("object order") << QByteArray(R"({"b":1,"a":2})") << QByteArray(R"({"b":1,"a":2})");
    // A repeated key keeps the place of its first appearance and takes the value of its last, so a
    // stays in front but becomes 3.
    QTest::newRow("repeated key keeps first place") << QByteArray(R"({"a":1,"b":2,"a":3})")
                                                    << QByteArray(R"({"a":3,"b":2})");
    // The rule works within each object separately: x in a goes from 1 to 4, while x in b stays 3.
    QTest::newRow("objects within objects")
        << QByteArray(R"({"a":{"x":1,"y":{"p":[{"q":1},{"q":2,"r":{}}]},"x":4},"b":{"x":3}})")
        << QByteArray(R"({"a":{"x":4,"y":{"p":[{"q":1},{"q":2,"r":{}}]}},"b":{"x":3}})");
    // Plain runs before, between and after the escapes must join without loss. The literal is
    // split after \xa9 because the following e would otherwise be read as another hex digit.
    QTest::newRow("text around escapes") << QByteArray(
                                                "\"ab\\ncd\xc3\xa9"
                                                "e\\u0041f\"")
                                         << QByteArray(
                                                "\"ab\\ncd\xc3\xa9"
                                                "eAf\"");
    QTest::newRow("white space") << QByteArray(" \r\n\t[1 , 2]\n") << QByteArray("[1,2]");
    QTest::newRow("escapes") << QByteArray("\"a\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\"")
                             << QByteArray("\"a\\\"\\\\/\\b\\f\\n\\r\\t\xc3\xa9\"");
    QTest::newRow("surrogate pair") << QByteArray("\"\\ud83d\\ude00\"") << QByteArray("\"\xf0\x9f\x98\x80\"");
    // Half of a surrogate pair becomes the replacement character U+FFFD and the x after it is
    // kept. The strict reader refuses this same text.
    QTest::newRow("lone surrogate") << QByteArray("\"\\ud83dx\"") << QByteArray("\"\xef\xbf\xbdx\"");
    // This is 2^64 - 1, the largest unsigned 64-bit value, and it stays exact. The longer number
    // in the next row no longer fits and becomes a double, with the rounding that brings.
    QTest::newRow("big integer") << QByteArray("18446744073709551615") << QByteArray("18446744073709551615");
    QTest::newRow("huge integer is a double") << QByteArray("123456789012345678901234567890")
                                              << QByteArray("1.2345678901234568e+29");
    // The result is a zero of floating type, hence 0.0 and not 0 in the dump.
    QTest::newRow("tiny underflows to zero") << QByteArray("1e-400") << QByteArray("0.0");
    QTest::newRow("negative int") << QByteArray("-7") << QByteArray("-7");
    QTest::newRow("float") << QByteArray("12.50") << QByteArray("12.5");
  }
  void accepts() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, dumped);
    const auto v = parse_json_lenient(std::string_view(text.constData(), text.size()));
    QVERIFY(v.has_value());
    QCOMPARE(QByteArray::fromStdString(v->dump()), dumped);
  }

  // Large objects are built through an index: the first-place, last-value rule still holds.
  void large_object_keeps_first_place_last_value() {
    QByteArray text = "{";
    for (int i = 0; i < 200; ++i) text += "\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ",";
    text += "\"k7\":\"late\",\"k150\":null,\"new\":{\"a\":1,\"a\":2}}";
    const auto v = parse_json_lenient(std::string_view(text.constData(), text.size()));
    QVERIFY(v.has_value());
    // k0 to k199 make 200 members. The repeated k7 and k150 add none and new adds one, giving 201.
    QCOMPARE(v->size(), 201u);
    auto it = v->begin();
    // Members are counted from 0, so seven steps from the start reach k7 only if its late value
    // did not move it to the end.
    std::advance(it, 7);
    QCOMPARE(it.key(), std::string("k7"));
    QVERIFY(it.value() == "late");
    QVERIFY(v->at("k150").is_null());
    QCOMPARE(std::prev(v->end()).key(), std::string("new"));
    QCOMPARE(v->at("new").dump(), std::string(R"({"a":2})"));
  }

  void non_finite_data() {
    QTest::addColumn<QByteArray>("text");
    // The sign is multiplied by infinity to give the expected value. NaN has no such value, so 0
    // marks it.
    QTest::addColumn<int>("sign");  // 0 = NaN
    QTest::newRow("NaN") << QByteArray("NaN") << 0;
    QTest::newRow("Infinity") << QByteArray("Infinity") << 1;
    QTest::newRow("-Infinity") << QByteArray("-Infinity") << -1;
    QTest::newRow("overflow") << QByteArray("1e400") << 1;
    QTest::newRow("negative overflow") << QByteArray("-2.5e999") << -1;
  }
  void non_finite() {
    QFETCH(QByteArray, text);
    QFETCH(int, sign);
    const auto v = parse_json_lenient(std::string_view(text.constData(), text.size()));
    QVERIFY(v && v->is_number_float());
    const double d = v->get<double>();
    // NaN is unequal even to itself, so an ordinary comparison could not confirm it.
    if (sign == 0) QVERIFY(std::isnan(d));
    else QCOMPARE(d, sign * std::numeric_limits<double>::infinity());
  }

  void integers_stay_integers() {
    // A whole number written with a decimal point stays a float, so callers can still tell 1 from
    // 1.0. The array shows that the special words also work inside containers.
    const auto v = parse_json_lenient(R"({"a": 1, "b": 1.0, "c": [NaN, Infinity]})");
    QVERIFY(v);
    QVERIFY((*v)["a"].is_number_integer());
    QVERIFY((*v)["b"].is_number_float());
    QVERIFY(std::isnan((*v)["c"][0].get<double>()));
  }

  void rejects_data() {
    QTest::addColumn<QByteArray>("text");
    // The rows mark where leniency ends: the special words must have their exact spelling, numbers
    // follow the JSON grammar, and nothing but white space may follow the value.
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("trailing data") << QByteArray("{} x");
    QTest::newRow("two values") << QByteArray("{}{}");
    QTest::newRow("leading zero") << QByteArray("01");
    QTest::newRow("bare point") << QByteArray("1.");
    QTest::newRow("bare exponent") << QByteArray("1e");
    QTest::newRow("plus sign") << QByteArray("+1");
    QTest::newRow("lower nan") << QByteArray("nan");
    QTest::newRow("single quotes") << QByteArray("{'a': 1}");
    QTest::newRow("trailing comma") << QByteArray("[1,]");
    QTest::newRow("control char") << QByteArray("\"a\tb\"");
    QTest::newRow("bad escape") << QByteArray("\"\\x\"");
    QTest::newRow("short unicode escape") << QByteArray("\"\\u12\"");
    QTest::newRow("unterminated") << QByteArray("{\"a\": \"b");
    // 600 levels are closed properly, so depth is the only reason to refuse this text.
    QTest::newRow("too deep") << QByteArray(600, '[') + QByteArray(600, ']');
    // A byte order mark is not skipped as white space; a caller whose text may start with one has
    // to remove it first.
    QTest::newRow("bom") << QByteArray("\xef\xbb\xbf{}");
  }
  void rejects() {
    QFETCH(QByteArray, text);
    QVERIFY(!parse_json_lenient(std::string_view(text.constData(), text.size())).has_value());
  }

  void decimal_literals() {
    // A leading plus is accepted here although the reader refuses +1, so this helper's grammar is
    // wider than that of JSON numbers.
    QCOMPARE(decimal_literal_to_double("+1.5"), 1.5);
    QCOMPARE(decimal_literal_to_double("1e999"), std::numeric_limits<double>::infinity());
    // A zero mantissa stays zero whatever the exponent says.
    QCOMPARE(decimal_literal_to_double("-0.000e-999"), -0.0);
    // The value is 1e-404, far below the smallest positive double of about 4.9e-324, so it ends as
    // zero and not as an error.
    QCOMPARE(decimal_literal_to_double("0.0001e-400"), 0.0);
  }
};

QTEST_GUILESS_MAIN(TestLenientJson)
#include "tst_lenient_json.moc"
