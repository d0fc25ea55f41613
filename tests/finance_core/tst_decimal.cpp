/*
 * Pins the decimal type's parsing, printing, arithmetic and comparison through text, because two
 * equal values can print differently and the printed form matters here. The tables hold input and
 * expected text; each paired test parses the input, applies the operation and compares to_string.
 * Results are rounded to 28 significant digits, while parsing keeps the digits it is given.
 */
#include <QTest>
#include <limits>

#include "finance_core/decimal.h"

using namespace varnok;

namespace {
// Stops the whole run on a literal that does not parse, so a typing mistake in a test cannot end
// in reading an empty optional.
Decimal d(const char* text) {
  const auto value = Decimal::parse(QString::fromUtf8(text));
  if (!value) qFatal("not a decimal: %s", text);
  return *value;
}
}  // namespace

class TestDecimal : public QObject {
  Q_OBJECT
 private slots:
  // Printing is plain while the exponent is not positive and the first digit stands no lower than
  // the sixth decimal place: 0.000001 stays plain and 0.0000001 becomes 1E-7. The digits and
  // exponent are kept otherwise, so 1e3 prints as 1E+3 and 15.50 keeps its zero. Underscores are
  // skipped wherever they stand, and digits of other scripts are read as digits, though a
  // superscript two is not.
  void parse_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");  // empty: refused
    const std::pair<const char*, const char*> rows[] = {
        {"15.50", "15.50"},     {".5", "0.5"},           {"5.", "5"},
        {"1e3", "1E+3"},        {"0.0000001", "1E-7"},   {"+7", "7"},
        {"-3", "-3"},           {" 12 ", "12"},          {"1_000", "1000"},
        {"_1__0_", "10"},       {"１２３", "123"},       {"१२", "12"},
        {"\u00a012\u2003", "12"}, {"inf", "Infinity"},   {"-Infinity", "-Infinity"},
        {"INF", "Infinity"},    {"nan", "NaN"},          {"NaN12", "NaN12"},
        {"sNaN", "sNaN"},       {"-snan007", "-sNaN7"},  {"0.00", "0.00"},
        {"-0", "-0"},           {"1E-7", "1E-7"},        {"123e-10", "1.23E-8"},
        {"0.000001", "0.000001"}, {"1e-6", "0.000001"},  {"0E+3", "0E+3"},
        {"00012.300", "12.300"}, {"1e+2", "1E+2"},       {"12.5E-2", "0.125"},
        {"7E+20", "7E+20"},     {"1e999999999999999999", "1E+999999999999999999"},
        {"12a", ""},            {"", ""},                {".", ""},
        {"1,000", ""},          {"e5", ""},              {"1e", ""},
        {"nan.5", ""},          {"Infinit", ""},         {"1 2", ""},
        {"١٫٢", ""},            {"--1", ""},             {"1e1000000000000000000000", ""},
        {"²", ""},              {"12.50\ufeff", ""},
    };
    for (const auto& [text, expected] : rows) {
      QTest::newRow(text) << QString::fromUtf8(text) << QString::fromUtf8(expected);
    }
  }
  // Built from a QChar because QString::fromUtf8 drops a byte order mark at the start of its
  // input. The table above covers the mark at the end.
  void byte_order_mark_is_no_blank() { QVERIFY(!Decimal::parse(QString(QChar(0xFEFF)) + "12.50")); }

  void parse() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const auto value = Decimal::parse(text);
    if (expected.isEmpty()) {
      QVERIFY(!value);
    } else {
      QVERIFY(value);
      QCOMPARE(value->to_string(), expected);
    }
  }

  void from_numbers() {
    QCOMPARE(Decimal::from_double(15.0).to_string(), QStringLiteral("15.0"));
    QCOMPARE(Decimal::from_double(9.99).to_string(), QStringLiteral("9.99"));
    // A double becomes the shortest text that reads back as the same double, so the rounding error
    // of 0.1 + 0.2 shows up instead of being hidden.
    QCOMPARE(Decimal::from_double(0.1 + 0.2).to_string(), QStringLiteral("0.30000000000000004"));
    QCOMPARE(Decimal::from_double(1e16).to_string(), QStringLiteral("1E+16"));
    QCOMPARE(Decimal::from_double(1e-5).to_string(), QStringLiteral("0.00001"));
    QCOMPARE(Decimal::from_double(std::numeric_limits<double>::infinity()).to_string(),
             QStringLiteral("Infinity"));
    QCOMPARE(Decimal::from_double(std::numeric_limits<double>::quiet_NaN()).to_string(),
             QStringLiteral("NaN"));
    QCOMPARE(Decimal::from_int(15).to_string(), QStringLiteral("15"));
    // The smallest 64-bit integer has no positive counterpart of that type, so negating it to find
    // the digits would overflow.
    QCOMPARE(Decimal::from_int(std::numeric_limits<std::int64_t>::min()).to_string(),
             QStringLiteral("-9223372036854775808"));
  }

  // Each row gives both the sum and the difference of one pair. Ties round to the even digit: at
  // 28 digits, ...678 + 0.5 stays ...678, while ...679 + 0.5 goes up to ...680. The result keeps
  // the finer exponent of the two where it fits, so 1.00 + -1 is 0.00. For 1E+100 + 1 the exact
  // sum has 101 digits, so it is cut to a 1 and 27 zeros.
  void arithmetic_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<QString>("sum");
    QTest::addColumn<QString>("difference");
    // Expected values as the General Decimal Arithmetic reference gives them at 28 digits.
    const char* rows[][4] = {
        {"1.10", "2.205", "3.305", "-1.105"},
        {"0.1", "0.2", "0.3", "-0.1"},
        {"1E+100", "1", "1.000000000000000000000000000E+100",
         "1.000000000000000000000000000E+100"},
        {"1E+100", "-1E-100", "1.000000000000000000000000000E+100",
         "1.000000000000000000000000000E+100"},
        {"9999999999999999999999999999", "1", "1.000000000000000000000000000E+28",
         "9999999999999999999999999998"},
        {"1", "-1", "0", "2"},
        {"-0", "-0", "-0", "0"},
        {"-0", "0", "0", "-0"},
        {"0", "1E+100", "1.000000000000000000000000000E+100",
         "-1.000000000000000000000000000E+100"},
        {"1.00", "-1", "0.00", "2.00"},
        {"5E+999999", "5E+999999", "Infinity", "0E+999999"},
        {"-9.999999999999999999999999999E+999999", "-1E+999972", "-Infinity",
         "-9.999999999999999999999999998E+999999"},
        {"NaN", "1", "NaN", "NaN"},
        {"1", "sNaN", "NaN", "NaN"},
        {"-NaN5", "sNaN7", "NaN7", "NaN7"},
        {"Infinity", "-Infinity", "NaN", "Infinity"},
        {"Infinity", "1", "Infinity", "Infinity"},
        {"1E-1000020", "1E-1000020", "2E-1000020", "0E-1000020"},
        {"12345678901234567890123456789", "0", "1.234567890123456789012345679E+28",
         "1.234567890123456789012345679E+28"},
        {"2.5", "0.0000000000000000000000000005", "2.500000000000000000000000000",
         "2.500000000000000000000000000"},
        {"1234567890123456789012345678", "0.5", "1234567890123456789012345678",
         "1234567890123456789012345678"},
        {"1234567890123456789012345679", "0.5", "1234567890123456789012345680",
         "1234567890123456789012345678"},
        {"-1E+50", "1E-50", "-1.000000000000000000000000000E+50",
         "-1.000000000000000000000000000E+50"},
        {"0.00", "0", "0.00", "0.00"},
        {"1E+3", "1", "1001", "999"},
        {"100", "-0.001", "99.999", "100.001"},
        // A gap of a billion places is not filled digit by digit.
        {"1E+999999", "1E-999999", "1.000000000000000000000000000E+999999",
         "1.000000000000000000000000000E+999999"},
    };
    for (const auto& row : rows) {
      QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(row[0], row[1])))
          << row[0] << row[1] << row[2] << row[3];
    }
  }
  void arithmetic() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(QString, sum);
    QFETCH(QString, difference);
    // Dereferenced without a check, so every operand in the table has to be one that parses.
    const Decimal x = *Decimal::parse(a);
    const Decimal y = *Decimal::parse(b);
    QCOMPARE((x + y).to_string(), sum);
    QCOMPARE((x - y).to_string(), difference);
  }

  void divide_by_hundred_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    // Zeros that the shift pushes behind the point are dropped, so 1200 gives 12 and -250 gives
    // -2.5, yet 0.00 keeps its own two places. The last row has 32 digits and is rounded to 28 on
    // the way, and a signalling NaN comes out quiet with its number kept.
    const char* rows[][2] = {{"1234", "12.34"}, {"1000", "10"},      {"1200", "12"},
                             {"0", "0"},        {"0.00", "0.00"},    {"5", "0.05"},
                             {"-250", "-2.5"},  {"1E+3", "1E+1"},    {"-Infinity", "-Infinity"},
                             {"sNaN3", "NaN3"},
                             {"12345678901234567890123456789012",
                              "1.234567890123456789012345679E+29"}};
    for (const auto& row : rows) QTest::newRow(row[0]) << row[0] << row[1];
  }
  void divide_by_hundred() {
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QCOMPARE(Decimal::parse(value)->divided_by_power_of_ten(2).to_string(), expected);
  }

  void compare_and_signs() {
    QCOMPARE(Decimal::compare(d("1.0"), d("1")), 0);
    QCOMPARE(Decimal::compare(d("-0"), d("0")), 0);
    QCOMPARE(Decimal::compare(d("0.1"), d("0.09")), 1);
    // Among negatives the larger magnitude is the smaller number; comparing digits alone would
    // give the opposite sign.
    QCOMPARE(Decimal::compare(d("-2"), d("-10")), 1);
    QCOMPARE(Decimal::compare(d("1E+3"), d("999.99")), 1);
    QCOMPARE(Decimal::compare(d("-Infinity"), d("-1E+999999")), -1);
    QCOMPARE(Decimal::compare(d("Infinity"), d("Infinity")), 0);
    // Comparing with NaN gives no result at all rather than an order, and so NaN is not equal even
    // to itself.
    QVERIFY(!Decimal::compare(d("NaN"), d("1")));
    QVERIFY(!(d("NaN") == d("NaN")));
    QVERIFY(d("2.50") == d("2.5"));
    QCOMPARE(d("-15.50").abs().to_string(), QStringLiteral("15.50"));
    QCOMPARE(d("15.50").negated().to_string(), QStringLiteral("-15.50"));
    QCOMPARE(d("0").negated().to_string(), QStringLiteral("-0"));
    // Dropping the sign does not quiet a signalling NaN, unlike the sums in the arithmetic table.
    QCOMPARE(d("-sNaN4").abs().to_string(), QStringLiteral("sNaN4"));
    // Scaling moves just the exponent: 12.5 is 125 with exponent -1, so scaled(3) makes it 2,
    // printed as 1.25E+4.
    QCOMPARE(d("12.5").scaled(3).to_string(), QStringLiteral("1.25E+4"));
    QCOMPARE(d("12.5").scaled(-2).to_string(), QStringLiteral("0.125"));
    QVERIFY(d("sNaN").is_nan() && d("sNaN").is_snan() && !d("NaN").is_snan());
    QVERIFY(d("-0").is_zero() && d("-0").is_signed());
    QVERIFY(d("-Inf").is_infinite() && !d("-Inf").is_finite());
  }
};

QTEST_GUILESS_MAIN(TestDecimal)
#include "tst_decimal.moc"
