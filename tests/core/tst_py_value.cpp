/*
 * Checks the functions that read text and JSON values by Python's rules. The py_ readers for
 * numbers return an optional that is empty when the input is refused, whereas _str, _float, _int
 * and _bool take a pointer to a JSON value and return the caller's default instead. The coercion
 * tests pick defaults that no successful row of theirs produces, or try both, so a fallback cannot
 * be mistaken for a parsed value. The last test covers truth value and text form.
 */
#include <QTest>
#include <cmath>
#include <limits>

#include "core/lenient_json.h"
#include "core/py_value.h"

using namespace varnok;

namespace {
// A JSON value as Python's json module reads it (NaN and Infinity tokens included).
ordered_json J(const char* text) { return *parse_json_lenient(text); }
}  // namespace

class TestPyValue : public QObject {
  Q_OBJECT

 private slots:
  void float_from_text_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("value");
    QTest::newRow("plain") << "12.5" << true << 12.5;
    QTest::newRow("blanks") << " \t-3\n" << true << -3.0;
    QTest::newRow("unicode blanks") << QString::fromUtf8("\u30001.5\u2003") << true << 1.5;
    QTest::newRow("separator blanks") << QStringLiteral("\u001c1.5\u001f") << true << 1.5;
    QTest::newRow("exponent") << "1E3" << true << 1000.0;
    QTest::newRow("trailing point") << "1." << true << 1.0;
    QTest::newRow("leading point") << "-.5" << true << -0.5;
    // An underscore is accepted between two digits, also after the point; the rows further down
    // refuse it when doubled, leading or next to the point.
    QTest::newRow("underscores") << "1_000.2_5" << true << 1000.25;
    QTest::newRow("fullwidth digits") << QString::fromUtf8("\uff11\uff12") << true << 12.0;
    // Mathematical bold digits 1, 2 and 5, which take two UTF-16 units each, so the reader has to
    // work by code point.
    QTest::newRow("digits beyond the BMP") << QString::fromUtf8("\U0001D7CF\U0001D7D0.\U0001D7D3") << true << 12.5;
    // Too large a number is no failure here but becomes infinity, and too small a one becomes 0.
    // _float is stricter and returns its default for infinity.
    QTest::newRow("overflow") << "1e400" << true << double(INFINITY);
    QTest::newRow("underflow") << "1e-400" << true << 0.0;
    QTest::newRow("inf word") << "-Infinity" << true << double(-INFINITY);
    QTest::newRow("inf short") << "+iNF" << true << double(INFINITY);
    QTest::newRow("double underscore") << "1__0" << false << 0.0;
    QTest::newRow("leading underscore") << "_1" << false << 0.0;
    QTest::newRow("underscore before point") << "1_.5" << false << 0.0;
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("point only") << "." << false << 0.0;
    QTest::newRow("bare exponent") << "1e" << false << 0.0;
    QTest::newRow("inner blank") << "1 2" << false << 0.0;
    QTest::newRow("hex") << "0x10" << false << 0.0;
    QTest::newRow("unit") << "12 USD" << false << 0.0;
    QTest::newRow("comma") << "1,5" << false << 0.0;
    // U+FEFF is not white space, so it is not stripped and spoils the number.
    QTest::newRow("byte-order mark is no blank") << QString(QChar(0xFEFF)) + "12.50" << false << 0.0;
  }
  void float_from_text() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(double, value);
    const auto got = py_float_from_text(text);
    QCOMPARE(got.has_value(), ok);
    // In refused rows the value column is a filler and is not compared.
    if (ok) QCOMPARE(*got, value);
  }

  void int_from_text_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("value");
    QTest::newRow("plain") << "42" << true << qint64(42);
    QTest::newRow("signs") << "-7" << true << qint64(-7);
    QTest::newRow("plus") << "+7" << true << qint64(7);
    QTest::newRow("leading zeros") << "007" << true << qint64(7);
    QTest::newRow("blanks") << " 7 " << true << qint64(7);
    QTest::newRow("unicode blanks") << QStringLiteral("\u3000\u00a07\u2003") << true << qint64(7);
    QTest::newRow("separator blanks") << QStringLiteral("\u001c7\u001f") << true << qint64(7);
    // Underscores need not mark thousands: any single one between digits will do, so this reads as
    // 10000.
    QTest::newRow("underscores") << "1_000_0" << true << qint64(10000);
    QTest::newRow("arabic-indic digit") << QStringLiteral("\u0663") << true << qint64(3);
    // Digits from different scripts may be mixed: ASCII 1, fullwidth 2 and Arabic-Indic 3 give
    // 123.
    QTest::newRow("mixed scripts") << QStringLiteral("1\uff12\u0663") << true << qint64(123);
    QTest::newRow("digit beyond the BMP") << QStringLiteral("\U0001D7D7") << true << qint64(9);
    QTest::newRow("int64 max") << "9223372036854775807" << true << std::numeric_limits<qint64>::max();
    QTest::newRow("int64 min") << "-9223372036854775808" << true << std::numeric_limits<qint64>::min();
    // One above the maximum. Without a policy argument the result is clamped to the nearest limit
    // and still counts as read.
    QTest::newRow("above max saturates") << "9223372036854775808" << true << std::numeric_limits<qint64>::max();
    QTest::newRow("below min saturates") << "-99999999999999999999" << true << std::numeric_limits<qint64>::min();
    QTest::newRow("empty") << "" << false << qint64(0);
    QTest::newRow("sign only") << "-" << false << qint64(0);
    QTest::newRow("blank after sign") << "- 7" << false << qint64(0);
    QTest::newRow("two signs") << "+-7" << false << qint64(0);
    QTest::newRow("leading underscore") << "_7" << false << qint64(0);
    QTest::newRow("underscore after sign") << "-_7" << false << qint64(0);
    QTest::newRow("trailing underscore") << "7_" << false << qint64(0);
    QTest::newRow("double underscore") << "1__0" << false << qint64(0);
    // Text with a point is refused even when the number is whole, while py_int() of a JSON float
    // cuts off the fraction.
    QTest::newRow("fraction") << "7.0" << false << qint64(0);
    QTest::newRow("exponent") << "1e3" << false << qint64(0);
    QTest::newRow("inner blank") << "1 0" << false << qint64(0);
    // This character has a numeric value but is no decimal digit, and the same goes for the
    // superscript below.
    QTest::newRow("roman numeral") << QStringLiteral("\u2167") << false << qint64(0);
    QTest::newRow("superscript") << QStringLiteral("\u00b2") << false << qint64(0);
  }
  void int_from_text() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(qint64, value);
    const auto got = py_int_from_text(text);
    QCOMPARE(got.has_value(), ok);
    if (ok) QCOMPARE(*got, value);
  }

  // IntOverflow::Refuse turns a value outside qint64 into an empty result; by default it is
  // clamped.
  void int_overflow_policy() {
    QCOMPARE(py_int_from_text("9223372036854775808", IntOverflow::Refuse), std::nullopt);
    // The minimum has a magnitude one larger than the maximum, so a reader that parses the digits
    // first and negates later must not refuse it.
    QCOMPARE(py_int_from_text("-9223372036854775808", IntOverflow::Refuse),
             std::optional<qint64>(std::numeric_limits<qint64>::min()));
    // This is 2^64 - 1, which JSON holds as an unsigned number; a plain cast to qint64 would give
    // -1.
    QCOMPARE(py_int(ordered_json(18446744073709551615ull), IntOverflow::Refuse), std::nullopt);
    QCOMPARE(py_int(ordered_json(18446744073709551615ull)), std::optional<qint64>(std::numeric_limits<qint64>::max()));
    QCOMPARE(py_int(ordered_json(-1e30)), std::optional<qint64>(std::numeric_limits<qint64>::min()));
    QCOMPARE(py_int(ordered_json(1e30), IntOverflow::Refuse), std::nullopt);
    // int() of an infinity or NaN fails whatever the policy.
    QCOMPARE(py_int(ordered_json(std::numeric_limits<double>::infinity())), std::nullopt);
    QCOMPARE(py_int(ordered_json(std::numeric_limits<double>::quiet_NaN())), std::nullopt);
    // The fraction is cut toward zero, so -2.9 gives -2 and not -3.
    QCOMPARE(py_int(ordered_json(-2.9)), std::optional<qint64>(-2));
  }

  void member_lookup() {
    const ordered_json obj = ordered_json::parse(R"({"a": null, "b": 1})");
    // A member that is present but null gives a valid pointer to a JSON null, which keeps it apart
    // from a missing member.
    QVERIFY(json_member(obj, "a") != nullptr && json_member(obj, "a")->is_null());
    QCOMPARE(json_member(obj, "b")->get<int>(), 1);
    QCOMPARE(json_member(obj, "c"), nullptr);
    // A value that is not an object has no members, so the lookup gives a null pointer and does
    // not throw.
    QCOMPARE(json_member(ordered_json::array({1}), "a"), nullptr);
  }

  void str_coercion_data() {
    QTest::addColumn<QString>("value");  // JSON, or "<missing>"
    QTest::addColumn<QString>("expected");
    QTest::newRow("missing") << "<missing>" << "DEF";
    QTest::newRow("null") << "null" << "DEF";
    QTest::newRow("text trimmed") << R"("  a b \u3000")" << "a b";
    QTest::newRow("integer") << "42" << "42";
    QTest::newRow("negative integer") << "-3" << "-3";
    QTest::newRow("whole double") << "88.0" << "88.0";
    // The text is made from the parsed double, so the spelling in the source is lost: 12.50
    // becomes "12.5" and 1e5 becomes "100000.0".
    QTest::newRow("double trailing zero") << "12.50" << "12.5";
    QTest::newRow("hundred thousand") << "100000.0" << "100000.0";
    QTest::newRow("exponent") << "1e5" << "100000.0";
    QTest::newRow("big exponent") << "1e22" << "1e+22";
    QTest::newRow("nan token") << "NaN" << "nan";
    QTest::newRow("boolean") << "true" << "True";
    // Empty text is a value of its own and does not bring in the default, unlike null or a missing
    // member.
    QTest::newRow("empty text stays empty") << R"("")" << "";
  }
  void str_coercion() {
    QFETCH(QString, value);
    QFETCH(QString, expected);
    if (value == "<missing>") {
      // A null pointer is how a missing member arrives, the same result json_member() gives for
      // one.
      QCOMPARE(_str(nullptr, "DEF"), expected);
      return;
    }
    const ordered_json v = J(value.toUtf8().constData());
    QCOMPARE(_str(&v, "DEF"), expected);
  }

  void float_coercion_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<double>("expected");  // default is -1
    QTest::newRow("integer") << "3" << 3.0;
    QTest::newRow("double") << "2.5" << 2.5;
    // Booleans count as the numbers 1 and 0, as they do in Python.
    QTest::newRow("true") << "true" << 1.0;
    QTest::newRow("false") << "false" << 0.0;
    QTest::newRow("text") << R"(" -12.5e1 ")" << -125.0;
    QTest::newRow("text plus") << R"("+7")" << 7.0;
    QTest::newRow("text leading point") << R"(".5")" << 0.5;
    QTest::newRow("text digits") << R"("15")" << 15.0;
    QTest::newRow("text underscore") << R"("1_0")" << 10.0;
    QTest::newRow("text arabic-indic digits") << R"("\u0663.5")" << 3.5;
    QTest::newRow("text separator blank") << R"("\u001f7")" << 7.0;
    // No locale rules apply: a thousands comma or a currency sign makes the whole text unreadable.
    QTest::newRow("thousands separator") << R"("1,000")" << -1.0;
    QTest::newRow("currency sign") << R"("$15")" << -1.0;
    QTest::newRow("byte-order mark") << R"("\ufeff12.50")" << -1.0;
    QTest::newRow("words") << R"("abc")" << -1.0;
    QTest::newRow("blank text") << R"("   ")" << -1.0;
    // py_float_from_text() accepts this word, but _float returns finite numbers, so NaN and
    // infinity end in the default whether they come as text, token or overflow.
    QTest::newRow("nan text") << R"("nan")" << -1.0;
    QTest::newRow("inf text") << R"("Infinity")" << -1.0;
    QTest::newRow("overflow text") << R"("1e999")" << -1.0;
    QTest::newRow("NaN token") << "NaN" << -1.0;
    QTest::newRow("Infinity token") << "-Infinity" << -1.0;
    QTest::newRow("overflow number") << "1e400" << -1.0;
    QTest::newRow("null") << "null" << -1.0;
    QTest::newRow("list") << "[1]" << -1.0;
    QTest::newRow("object") << "{}" << -1.0;
  }
  void float_coercion() {
    QFETCH(QString, value);
    QFETCH(double, expected);
    const ordered_json v = J(value.toUtf8().constData());
    QCOMPARE(_float(&v, -1.0), expected);
  }

  void int_coercion_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<qint64>("expected");  // default is -99
    QTest::newRow("integer") << "15" << qint64(15);
    // A JSON number loses its fraction, whereas the text "15.5" below is refused and gives the
    // default.
    QTest::newRow("fraction truncated") << "15.9" << qint64(15);
    QTest::newRow("negative truncated") << "-2.5" << qint64(-2);
    QTest::newRow("true") << "true" << qint64(1);
    QTest::newRow("text digits") << R"(" -12 ")" << qint64(-12);
    QTest::newRow("text plus") << R"("+3")" << qint64(3);
    QTest::newRow("text underscore") << R"("1_0")" << qint64(10);
    QTest::newRow("text arabic-indic digit") << R"("\u0663")" << qint64(3);
    QTest::newRow("text unicode blanks") << R"("\u3000 7 \u00a0")" << qint64(7);
    QTest::newRow("text with point") << R"("15.5")" << qint64(-99);
    QTest::newRow("text with words") << R"("15 days")" << qint64(-99);
    QTest::newRow("byte-order mark") << R"("\ufeff12")" << qint64(-99);
    // Values out of range give the default and are not clamped, for text, unsigned numbers and
    // doubles alike.
    QTest::newRow("text overflow") << R"("99999999999999999999")" << qint64(-99);
    QTest::newRow("unsigned overflow") << "18446744073709551615" << qint64(-99);
    QTest::newRow("huge double") << "1e30" << qint64(-99);
    QTest::newRow("NaN") << "NaN" << qint64(-99);
    QTest::newRow("Infinity") << "Infinity" << qint64(-99);
    QTest::newRow("null") << "null" << qint64(-99);
    QTest::newRow("list") << "[]" << qint64(-99);
  }
  void int_coercion() {
    QFETCH(QString, value);
    QFETCH(qint64, expected);
    const ordered_json v = J(value.toUtf8().constData());
    QCOMPARE(_int(&v, -99), expected);
  }

  void bool_coercion_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("expected");  // default false -> 0, else 1; -1: same as default
    QTest::newRow("true") << "true" << 1;
    QTest::newRow("false") << "false" << 0;
    QTest::newRow("number 1") << "1" << 1;
    QTest::newRow("number 0") << "0" << 0;
    // The integer 1 means true, but the float 1.0 does not and leaves the default in force, as
    // does any other number such as 2.
    QTest::newRow("number 1.0") << "1.0" << -1;
    QTest::newRow("number 2") << "2" << -1;
    // Case and outer blanks do not matter for the words.
    QTest::newRow("yes caps") << R"(" YES ")" << 1;
    QTest::newRow("on") << R"("on")" << 1;
    QTest::newRow("off") << R"("off")" << 0;
    QTest::newRow("no") << R"("no")" << 0;
    QTest::newRow("text False") << R"("False")" << 0;
    QTest::newRow("other word") << R"("maybe")" << -1;
    QTest::newRow("null") << "null" << -1;
  }
  void bool_coercion() {
    QFETCH(QString, value);
    QFETCH(int, expected);
    const ordered_json v = J(value.toUtf8().constData());
    // Both defaults are tried: a recognised value must win over either one, and a row marked -1
    // must follow whichever is passed.
    for (bool fallback : {false, true}) {
      const bool want = expected < 0 ? fallback : expected == 1;
      QCOMPARE(_bool(&v, fallback), want);
    }
  }

  // Kept out of the table because NaN is checked with isnan() and not by equality. A sign, any
  // case and outer blanks are accepted.
  void nan_words() {
    for (const char* t : {"nan", "NaN", "-nan", " +NAN "}) {
      const auto got = py_float_from_text(QString::fromLatin1(t));
      // The word is passed as the message, so a failure names the input that caused it.
      QVERIFY2(got && std::isnan(*got), t);
    }
  }

  void truthy_and_str_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<bool>("truthy");
    QTest::addColumn<QString>("text");
    QTest::newRow("null") << "null" << false << "None";
    QTest::newRow("false") << "false" << false << "False";
    QTest::newRow("true") << "true" << true << "True";
    QTest::newRow("zero") << "0" << false << "0";
    QTest::newRow("zero float") << "0.0" << false << "0.0";
    QTest::newRow("float") << "1e16" << true << "1e+16";
    QTest::newRow("empty text") << "\"\"" << false << "";
    // Text is true as soon as it is not empty, whatever it says; _bool, in contrast, reads the
    // word "False" as false.
    QTest::newRow("text false") << "\"false\"" << true << "false";
    QTest::newRow("empty array") << "[]" << false << "[]";
    QTest::newRow("empty object") << "{}" << false << "{}";
    // Containers come out as compact JSON, not in Python's own form, which would be [1, 'a'].
    QTest::newRow("array") << "[1,\"a\"]" << true << "[1,\"a\"]";
  }
  void truthy_and_str() {
    QFETCH(QString, json);
    QFETCH(bool, truthy);
    QFETCH(QString, text);
    // The strict parser is enough here, as no row uses a NaN or Infinity token.
    const ordered_json v = ordered_json::parse(json.toStdString());
    QCOMPARE(py_truthy(v), truthy);
    QCOMPARE(py_str(v), text);
  }
};

QTEST_GUILESS_MAIN(TestPyValue)
#include "tst_py_value.moc"
