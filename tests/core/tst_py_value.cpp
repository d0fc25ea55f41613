#include <QTest>
#include <cmath>

#include "core/py_value.h"

using namespace varnok;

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
    QTest::newRow("exponent") << "1E3" << true << 1000.0;
    QTest::newRow("trailing point") << "1." << true << 1.0;
    QTest::newRow("leading point") << "-.5" << true << -0.5;
    QTest::newRow("underscores") << "1_000.2_5" << true << 1000.25;
    QTest::newRow("fullwidth digits") << QString::fromUtf8("\uff11\uff12") << true << 12.0;
    QTest::newRow("digits beyond the BMP") << QString::fromUtf8("\U0001D7CF\U0001D7D0.\U0001D7D3") << true << 12.5;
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
    QTest::newRow("byte-order mark is no blank") << QString(QChar(0xFEFF)) + "12.50" << false << 0.0;
  }
  void float_from_text() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(double, value);
    const auto got = py_float_from_text(text);
    QCOMPARE(got.has_value(), ok);
    if (ok) QCOMPARE(*got, value);
  }

  void nan_words() {
    for (const char* t : {"nan", "NaN", "-nan", " +NAN "}) {
      const auto got = py_float_from_text(QString::fromLatin1(t));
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
    QTest::newRow("text false") << "\"false\"" << true << "false";
    QTest::newRow("empty array") << "[]" << false << "[]";
    QTest::newRow("empty object") << "{}" << false << "{}";
    QTest::newRow("array") << "[1,\"a\"]" << true << "[1,\"a\"]";
  }
  void truthy_and_str() {
    QFETCH(QString, json);
    QFETCH(bool, truthy);
    QFETCH(QString, text);
    const ordered_json v = ordered_json::parse(json.toStdString());
    QCOMPARE(py_truthy(v), truthy);
    QCOMPARE(py_str(v), text);
  }
};

QTEST_GUILESS_MAIN(TestPyValue)
#include "tst_py_value.moc"
