/*
 * Checks the table of exchange-rate sources, the conversion of amounts through euro rates, and the
 * parser that turns a source's JSON answer into rates and a date. The answers are literals in the
 * test rows, so nothing is fetched. Accepted answers are compared as one line of text that shows
 * codes, values and order together; refused ones must end in a RateParseError. The sources differ
 * in how strict they are, so a row for one source says nothing about the others. The last test
 * covers the reading of a single rate value by itself.
 */
#include "common/rate_sources.h"

#include "core/number_text.h"

#include <QtTest>

using namespace varnok;

namespace {
// Passed to the parser as the current day, so results do not depend on the clock. No answer below
// carries this date, so seeing it in a result means that the parser fell back to it.
const QDate kToday(2026, 3, 4);

// "EUR=1.0 USD=1.08": the map in its order, rates as Python prints them.
QString rates_text(const RateMap& rates) {
  QStringList parts;
  // Whole numbers print with ".0", so a JSON 161 is expected as "161.0".
  for (const auto& [code, rate] : rates) parts << code + "=" + py_float_repr_q(rate);
  return parts.join(' ');
}
}  // namespace

class TestRateSources : public QObject {
  Q_OBJECT

 private slots:
  // The position in the table is part of what is checked, so a new or moved source changes this
  // test.
  void table_in_settings_order() {
    QCOMPARE(RATE_SOURCES.size(), std::size_t(3));
    QCOMPARE(RATE_SOURCES[0].id, QString("wise"));
    QCOMPARE(RATE_SOURCES[1].id, QString("open_er"));
    QCOMPARE(RATE_SOURCES[2].id, QString("frankfurter"));
    QVERIFY(RATE_SOURCES[0].uses_wise_bearer);
    QVERIFY(!RATE_SOURCES[1].uses_wise_bearer);
    QVERIFY(!RATE_SOURCES[2].uses_wise_bearer);
    // Only the ends of the URLs are fixed here. This one and the next ask for rates based on EUR,
    // the base that the snapshot's `eur_rates` and the conversion rely on.
    QVERIFY(RATE_SOURCES[0].rates_url.endsWith("/v1/rates?source=EUR"));
    QVERIFY(RATE_SOURCES[1].rates_url.endsWith("/v6/latest/EUR"));
    QVERIFY(RATE_SOURCES[2].rates_url.endsWith("/v1/latest"));
    QVERIFY(RATE_SOURCES[1].info_url.endsWith("/docs/overview"));
    for (const RateSourceSpec& spec : RATE_SOURCES) {
      QVERIFY(spec.rates_url.startsWith("https://"));
      QVERIFY(spec.info_url.startsWith("https://"));
    }
    // The default is the second entry, not the first.
    QCOMPARE(DEFAULT_RATE_SOURCE_ID, QString("open_er"));
  }

  void lookup_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("found");
    QTest::newRow("wise") << "wise" << true;
    QTest::newRow("open_er") << "open_er" << true;
    QTest::newRow("frankfurter") << "frankfurter" << true;
    // Ids are matched exactly: neither letter case nor blanks are forgiven.
    QTest::newRow("upper case") << "OPEN_ER" << false;
    QTest::newRow("leading blank") << " open_er" << false;
    QTest::newRow("empty") << "" << false;
  }
  void lookup() {
    QFETCH(QString, id);
    QFETCH(bool, found);
    const auto spec = rate_source_by_id(id);
    QCOMPARE(spec.has_value(), found);
    if (found) QCOMPARE(spec->id, id);
  }

  // `source` and `source_id` are separate: setting the first to "cache" leaves the second at its
  // default.
  void snapshot_defaults() {
    ExchangeSnapshot s;
    s.date = "2026-01-02";
    s.updated_at = "2026-01-02 03:04:05";
    s.source = "cache";
    QCOMPARE(s.source_id, QString("open_er"));
    QVERIFY(s.source_info_url.isEmpty());
  }

  void conversion_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<double>("amount");
    QTest::addColumn<double>("expected");  // -1: no value
    // Rates are units per euro, so an amount is divided by the source rate and multiplied by the
    // target rate: 2 USD / 1.1 * 7.8 is about 14.18 CNY.
    QTest::newRow("usd to cny") << "USD" << "CNY" << 2.0 << 2.0 * 7.8 / 1.1;
    // The snapshot holds upper-case codes, so the conversion has to fold the case of both
    // arguments.
    QTest::newRow("lower-case codes") << "usd" << "eur" << 1.1 << 1.0;
    QTest::newRow("missing target") << "USD" << "XAU" << 1.0 << -1.0;
    // A zero rate gives no value on either side: as source it would divide by zero, and as target
    // it would turn any amount into 0.
    QTest::newRow("zero source rate") << "ZZZ" << "USD" << 1.0 << -1.0;
    QTest::newRow("zero target rate") << "USD" << "ZZZ" << 1.0 << -1.0;
  }
  void conversion() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(double, amount);
    QFETCH(double, expected);
    ExchangeSnapshot s;
    s.date = "d";
    s.updated_at = "u";
    s.source = "open_er";
    s.eur_rates.set("EUR", 1.0);
    s.eur_rates.set("USD", 1.1);
    s.eur_rates.set("CNY", 7.8);
    // Present with a zero rate, unlike XAU, which is absent; the two cases are tested apart.
    s.eur_rates.set("ZZZ", 0.0);
    const auto got = convert_amount(s, amount, from, to);
    if (expected < 0) {
      QVERIFY(!got.has_value());
    } else {
      QVERIFY(got.has_value());
      // QCOMPARE allows doubles a tiny relative difference, so the order of multiplying and
      // dividing does not matter.
      QCOMPARE(*got, expected);
    }
  }

  // The rates start from EUR=1.0, and codes are upper-cased as they are added. The date is the
  // first ten characters of the answer's time text, or the given day when there are fewer.
  void parse_accepts_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("rates");
    QTest::addColumn<QString>("date");
    const QString today = "2026-03-04";

    // The time is cut, not read as a date, so this form yields "Mon, 01 Ja".
    QTest::newRow("open_er typical")
        << "open_er"
        << QByteArray(R"({"result":"success","time_last_update_utc":"Mon, 01 Jan 2026 00:02:31 +0000",
                         "rates":{"EUR":1,"USD":1.0823,"JPY":161}})")
        << "EUR=1.0 USD=1.0823 JPY=161.0" << "Mon, 01 Ja";
    QTest::newRow("open_er empty rates") << "open_er" << QByteArray(R"({"result":"success","rates":{}})")
                                         << "EUR=1.0" << today;
    // "usd" puts USD at 1.1 in second place; the later "USD" changes the value to 1.2 but not the
    // place, so GBP stays behind it.
    QTest::newRow("open_er lower case, later duplicate wins in first place")
        << "open_er" << QByteArray(R"({"result":"success","rates":{"usd":1.1,"gbp":0.8,"USD":1.2}})")
        << "EUR=1.0 USD=1.2 GBP=0.8" << today;
    // The answer's own EUR value replaces the starting 1.0, and EUR keeps its first place.
    QTest::newRow("open_er EUR given another value")
        << "open_er" << QByteArray(R"({"result":"success","rates":{"USD":1.1,"EUR":0.99}})")
        << "EUR=0.99 USD=1.1" << today;
    QTest::newRow("open_er numeric text")
        << "open_er" << QByteArray(R"({"result":"success","rates":{"USD":"1.25","JPY":" 1.6e2 ","X":"-.5"}})")
        << "EUR=1.0 USD=1.25 JPY=160.0 X=-0.5" << today;
    // The parser lets zero and negative rates through; a zero is caught later, by convert_amount.
    QTest::newRow("open_er zero and negative kept")
        << "open_er" << QByteArray(R"({"result":"success","rates":{"A":0,"B":-2.5}})")
        << "EUR=1.0 A=0.0 B=-2.5" << today;
    // An empty or null last update makes way for the next update.
    QTest::newRow("open_er next update when last is empty")
        << "open_er"
        << QByteArray(R"({"result":"success","rates":{},"time_last_update_utc":"","time_next_update_utc":"2026-02-03T00:00"})")
        << "EUR=1.0" << "2026-02-03";
    QTest::newRow("open_er next update when last is null")
        << "open_er"
        << QByteArray(R"({"result":"success","rates":{},"time_last_update_utc":null,"time_next_update_utc":"2026-02-03"})")
        << "EUR=1.0" << "2026-02-03";
    // The number 5 counts as present, so the next update is not looked at, yet it is no text to
    // cut a date from.
    QTest::newRow("open_er last is a non-zero number: today, next ignored")
        << "open_er"
        << QByteArray(R"({"result":"success","rates":{},"time_last_update_utc":5,"time_next_update_utc":"2026-02-03"})")
        << "EUR=1.0" << today;
    // Nine characters are too few for a date, but the text is not empty, so here too the next
    // update is not tried.
    QTest::newRow("open_er last is nine characters: today")
        << "open_er"
        << QByteArray(R"({"result":"success","rates":{},"time_last_update_utc":"2026-02-0","time_next_update_utc":"2026-02-03"})")
        << "EUR=1.0" << today;
    // Each of these characters takes three bytes in UTF-8, so a cut after ten bytes would fall
    // inside the fourth.
    QTest::newRow("open_er date counts characters, not bytes")
        << "open_er" << QByteArray(R"({"result":"success","rates":{},"time_last_update_utc":"日日日日日日日日日日日"})")
        << "EUR=1.0" << QString::fromUtf8("日日日日日日日日日日");

    QTest::newRow("frankfurter typical")
        << "frankfurter" << QByteArray(R"({"amount":1.0,"base":"EUR","date":"2026-01-30","rates":{"AUD":1.6,"USD":1.04}})")
        << "EUR=1.0 AUD=1.6 USD=1.04" << "2026-01-30";
    // Missing rates are accepted for this source, whereas open_er refuses them. A null in their
    // place is refused for both.
    QTest::newRow("frankfurter without rates") << "frankfurter" << QByteArray(R"({"date":"2026-01-30"})") << "EUR=1.0"
                                               << "2026-01-30";
    // "2026-1-3" has only eight characters, so the given day is used.
    QTest::newRow("frankfurter short date") << "frankfurter" << QByteArray(R"({"date":"2026-1-3","rates":{}})")
                                            << "EUR=1.0" << today;
    QTest::newRow("frankfurter numeric text") << "frankfurter" << QByteArray(R"({"rates":{"usd":"+1.5"}})")
                                              << "EUR=1.0 USD=1.5" << today;

    // The date comes from the first element, although the second one is a day later.
    QTest::newRow("wise typical")
        << "wise"
        << QByteArray(R"([{"rate":1.08,"source":"EUR","target":"USD","time":"2026-01-05T10:00:00+0000"},
                         {"rate":0.85,"source":"EUR","target":"gbp","time":"2026-01-06T10:00:00+0000"}])")
        << "EUR=1.0 USD=1.08 GBP=0.85" << "2026-01-05";
    QTest::newRow("wise empty array") << "wise" << QByteArray("[]") << "EUR=1.0" << today;
    // Bad elements are skipped one by one and the rest is kept. Rates must be JSON numbers here:
    // the text "1.5" is skipped, though the other two sources accept numeric text.
    QTest::newRow("wise skips bad elements")
        << "wise"
        << QByteArray(R"(["x", 5, null, {"rate":1.0}, {"target":"AAA","rate":"1.5"}, {"target":"BBB"},
                         {"target":"","rate":2}, {"target":"CCC","rate":true}, {"target":"DDD","rate":3}])")
        << "EUR=1.0 DDD=3.0" << today;
    // The first time text has seven characters and is passed over. The second is long enough and
    // is used, even though the rate beside it is not, and the third no longer matters.
    QTest::newRow("wise date from second element even when its rate was skipped")
        << "wise"
        << QByteArray(R"([{"target":"USD","rate":1.1,"time":"2026-01"},
                         {"target":"GBP","rate":"x","time":"2026-02-07 09:00"},
                         {"target":"JPY","rate":160,"time":"2026-02-08 09:00"}])")
        << "EUR=1.0 USD=1.1 JPY=160.0" << "2026-02-07";
    QTest::newRow("wise EUR given another value") << "wise" << QByteArray(R"([{"target":"eur","rate":1.01}])")
                                                  << "EUR=1.01" << today;
  }
  void parse_accepts() {
    QFETCH(QString, source);
    QFETCH(QByteArray, payload);
    QFETCH(QString, rates);
    QFETCH(QString, date);
    // ordered_json keeps the keys in the order of the answer, which the expected text depends on;
    // the library's plain json type would sort them.
    const ParsedRates parsed = parse_rates_json(source, ordered_json::parse(payload.toStdString()), kToday);
    QCOMPARE(rates_text(parsed.rates), rates);
    QCOMPARE(parsed.date, date);
  }

  void parse_refusals_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("message");  // empty: any message
    // The result field decides first: valid rates do not rescue an answer that is not marked
    // "success".
    QTest::newRow("open_er result error with rates")
        << "open_er" << QByteArray(R"({"result":"error","rates":{"USD":1}})") << "open_er: not success";
    QTest::newRow("open_er result missing") << "open_er" << QByteArray(R"({"rates":{"USD":1}})")
                                            << "open_er: not success";
    QTest::newRow("open_er result not text") << "open_er" << QByteArray(R"({"result":true,"rates":{}})")
                                             << "open_er: not success";
    QTest::newRow("open_er array") << "open_er" << QByteArray("[]") << "";
    QTest::newRow("open_er null") << "open_er" << QByteArray("null") << "";
    QTest::newRow("open_er rates missing") << "open_er" << QByteArray(R"({"result":"success"})") << "";
    QTest::newRow("open_er rates a list") << "open_er" << QByteArray(R"({"result":"success","rates":[]})") << "";
    // One unreadable rate refuses the whole answer, even with good rates before and after it.
    QTest::newRow("open_er one text rate without a number")
        << "open_er" << QByteArray(R"({"result":"success","rates":{"A":1,"B":"n/a","C":2}})") << "";
    QTest::newRow("open_er null rate") << "open_er" << QByteArray(R"({"result":"success","rates":{"A":null}})") << "";
    QTest::newRow("open_er object rate") << "open_er" << QByteArray(R"({"result":"success","rates":{"A":{}}})") << "";
    QTest::newRow("open_er array rate") << "open_er" << QByteArray(R"({"result":"success","rates":{"A":[1]}})") << "";
    QTest::newRow("open_er boolean rate") << "open_er" << QByteArray(R"({"result":"success","rates":{"A":true}})") << "";
    QTest::newRow("open_er infinite text") << "open_er" << QByteArray(R"({"result":"success","rates":{"A":"inf"}})") << "";
    QTest::newRow("open_er empty text") << "open_er" << QByteArray(R"({"result":"success","rates":{"A":""}})") << "";
    QTest::newRow("frankfurter rates null") << "frankfurter" << QByteArray(R"({"rates":null})") << "";
    QTest::newRow("frankfurter rates a number") << "frankfurter" << QByteArray(R"({"rates":5})") << "";
    QTest::newRow("frankfurter array") << "frankfurter" << QByteArray("[{}]") << "";
    QTest::newRow("frankfurter bad text rate") << "frankfurter" << QByteArray(R"({"rates":{"A":"1.2.3"}})") << "";
    QTest::newRow("wise object") << "wise" << QByteArray(R"({"target":"USD","rate":1})") << "wise: expected JSON array";
    QTest::newRow("wise text") << "wise" << QByteArray(R"("[]")") << "wise: expected JSON array";
    // The message repeats the id as it was passed, in its own letter case.
    QTest::newRow("unknown source") << "Open_ER" << QByteArray("{}") << "unknown source_id: Open_ER";
    QTest::newRow("empty source") << "" << QByteArray("{}") << "unknown source_id: ";
  }
  void parse_refusals() {
    QFETCH(QString, source);
    QFETCH(QByteArray, payload);
    QFETCH(QString, message);
    try {
      // Any other exception type, such as one from the JSON library, would pass the handler below
      // and fail the test.
      parse_rates_json(source, ordered_json::parse(payload.toStdString()), kToday);
      // QFAIL records the failure and returns from the slot.
      QFAIL("parse accepted the answer");
    } catch (const RateParseError& e) {
      if (!message.isEmpty()) QCOMPARE(QString::fromUtf8(e.what()), message);
    }
  }

  void rate_values_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("expected");  // empty: refused
    QTest::newRow("integer") << QByteArray("7") << "7.0";
    QTest::newRow("fraction") << QByteArray("0.125") << "0.125";
    QTest::newRow("text") << QByteArray(R"("7.5")") << "7.5";
    // Blanks, tabs and line breaks around the number are ignored.
    QTest::newRow("text blanks") << QByteArray(R"(" \t7.5\n")") << "7.5";
    QTest::newRow("text exponent") << QByteArray(R"("1E-2")") << "0.01";
    QTest::newRow("text trailing point") << QByteArray(R"("5.")") << "5.0";
    // The whole text must be one plain decimal number: a decimal comma, a hex form or an
    // unfinished exponent is refused, not read up to the first bad character.
    QTest::newRow("text comma") << QByteArray(R"("1,5")") << "";
    QTest::newRow("text nan") << QByteArray(R"("nan")") << "";
    QTest::newRow("text hex") << QByteArray(R"("0x10")") << "";
    // 1e400 is beyond the range of a double (about 1.8e308) and is refused, not turned into
    // infinity.
    QTest::newRow("text overflow") << QByteArray(R"("1e400")") << "";
    QTest::newRow("text lone sign") << QByteArray(R"("-")") << "";
    QTest::newRow("text lone exponent") << QByteArray(R"("1e")") << "";
    QTest::newRow("null") << QByteArray("null") << "";
    // A boolean is not taken as 0 or 1.
    QTest::newRow("bool") << QByteArray("false") << "";
  }
  void rate_values() {
    QFETCH(QByteArray, value);
    QFETCH(QString, expected);
    const auto got = rate_value(ordered_json::parse(value.toStdString()));
    // If a value is refused by mistake, the -999 makes the comparison fail with a readable
    // difference instead of reading an empty optional.
    if (expected.isEmpty()) QVERIFY(!got.has_value());
    else QCOMPARE(py_float_repr_q(got.value_or(-999)), expected);
  }
};

QTEST_GUILESS_MAIN(TestRateSources)
#include "tst_rate_sources.moc"
