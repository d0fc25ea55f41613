/*
 * Checks the helpers that write doubles the way Python's repr, Python's fixed formatting and C's
 * %g do, and then the text helpers for stripping, code points, UTF-8 and HTML escaping. The number
 * tests are tables of a value and its exact text, with rows on both sides of the points where the
 * notation changes. The %g table is also run through snprintf, so a wrong row shows up as well as
 * a wrong helper.
 */
#include <QTest>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/json_file.h"
#include "core/number_text.h"
#include "core/text_util.h"

using namespace varnok;

class TestNumberText : public QObject {
  Q_OBJECT
 private slots:
  void repr_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("whole") << 123.0 << "123.0";
    QTest::newRow("zero") << 0.0 << "0.0";
    QTest::newRow("negzero") << -0.0 << "-0.0";
    QTest::newRow("tenth") << 0.1 << "0.1";
    // The sum is not the double nearest to 0.3, so it takes 17 digits to tell the two apart.
    QTest::newRow("sum") << 0.1 + 0.2 << "0.30000000000000004";
    QTest::newRow("small fixed") << 0.0001 << "0.0001";
    // Below 0.0001 the exponent form starts, with at least two exponent digits; at the upper end
    // it starts at 1e16.
    QTest::newRow("small sci") << 0.00001 << "1e-05";
    QTest::newRow("big fixed") << 1e15 << "1000000000000000.0";
    QTest::newRow("big sci") << 1e16 << "1e+16";
    QTest::newRow("big sci digits") << 1.2345e20 << "1.2345e+20";
    QTest::newRow("neg") << -7.25 << "-7.25";
    QTest::newRow("inf") << std::numeric_limits<double>::infinity() << "inf";
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << "nan";
  }
  void repr() {
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(py_float_repr_q(value), expected);
  }

  void fixed_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("places");
    QTest::addColumn<bool>("grouping");
    QTest::addColumn<QString>("expected");
    // The double nearest to 2.675 lies slightly below it, so this is no tie and rounds down.
    QTest::newRow("half-even on binary") << 2.675 << 2 << false << "2.67";
    // 0.125 is exact in binary, a true tie, and goes to the even digit 2; 0.375 below goes to the
    // even 8.
    QTest::newRow("exact half") << 0.125 << 2 << false << "0.12";
    QTest::newRow("exact half up") << 0.375 << 2 << false << "0.38";
    QTest::newRow("grouped") << 1234567.891 << 2 << true << "1,234,567.89";
    // Another exact tie: 1234.5 goes to the even 1234.
    QTest::newRow("grouped neg") << -1234.5 << 0 << true << "-1,234";
    QTest::newRow("small grouped") << 999.0 << 1 << true << "999.0";
  }
  void fixed() {
    QFETCH(double, value);
    QFETCH(int, places);
    QFETCH(bool, grouping);
    QFETCH(QString, expected);
    QCOMPARE(py_format_fixed_q(value, places, grouping), expected);
  }

  void general_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("whole") << 88.0 << "88";
    QTest::newRow("fraction") << 12.5 << "12.5";
    QTest::newRow("six digits") << 123456.0 << "123456";
    // %g keeps six significant digits, and a decimal exponent of 6 or more switches to the
    // exponent form.
    QTest::newRow("seven digits") << 1234567.0 << "1.23457e+06";
    QTest::newRow("million") << 1e6 << "1e+06";
    QTest::newRow("rounded") << 0.1 + 0.2 << "0.3";
    QTest::newRow("small fixed") << 0.0001 << "0.0001";
    QTest::newRow("small sci") << 0.00001234 << "1.234e-05";
    QTest::newRow("zero") << 0.0 << "0";
    QTest::newRow("neg") << -2.5 << "-2.5";
    QTest::newRow("inf") << std::numeric_limits<double>::infinity() << "inf";
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << "nan";
  }
  void general() {
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(c_format_general_q(value), expected);
    // The C library may spell infinity and NaN in more than one way, so the comparison covers
    // finite values.
    if (std::isfinite(value)) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%g", value);
      QCOMPARE(QString::fromLatin1(buf), expected);
    }
  }

  void text_rules() {
    QCOMPARE(py_strip(QString::fromUtf8("\u3000 a b\u00a0\n")), QStringLiteral("a b"));
    // The emoji takes two UTF-16 units, so the QString has size 4 but three code points.
    QCOMPARE(code_point_length(QString::fromUtf8("a😀b")), 3);
    QCOMPARE(code_point_left(QString::fromUtf8("😀😀😀"), 2), QString::fromUtf8("😀😀"));
    // U+FEFF is no white space, and a leading one survives both helpers.
    const QString bom(QChar(0xFEFF));
    const QString marked = bom + QStringLiteral("REF-9 ");
    QCOMPARE(py_strip(marked), bom + QStringLiteral("REF-9"));
    // The U+FEFF counts as one of the four code points, which leaves room for "REF".
    QCOMPARE(code_point_left(marked, 4), bom + QStringLiteral("REF"));
    QCOMPARE(code_point_length(marked), 7);
    // QString::fromUtf8 would drop it as a byte-order mark; data keeps it.
    QCOMPARE(utf8_to_q(std::string("\xEF\xBB\xBF" "12.50")), bom + QStringLiteral("12.50"));
    QCOMPARE(to_q(std::string("\xEF\xBB\xBF")), bom);
    QCOMPARE(utf8_to_q(std::string("\xC3\xA9")), QStringLiteral("\u00e9"));
    // A lone surrogate is kept as it is and counts as one code point.
    const QString lone = QString(QChar(0xD800)) + QStringLiteral("ab");
    QCOMPARE(py_strip(lone), lone);
    QCOMPARE(code_point_left(lone, 2), lone.left(2));
    QCOMPARE(code_point_length(lone), 3);
  }

  // Python's html.escape(s, quote=True).
  void html_escape() {
    // An "&amp;" already in the text is escaped again to "&amp;amp;"; existing entities get no
    // special treatment.
    QCOMPARE(py_html_escape(QStringLiteral("a<b>&\"c\" 'd' &amp;")),
             QStringLiteral("a&lt;b&gt;&amp;&quot;c&quot; &#x27;d&#x27; &amp;amp;"));
    QCOMPARE(py_html_escape(QString::fromUtf8("日本 😀")), QString::fromUtf8("日本 😀"));
  }
};

QTEST_GUILESS_MAIN(TestNumberText)
#include "tst_number_text.moc"
