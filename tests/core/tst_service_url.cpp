#include "core/service_url.h"

#include <QtTest>

using namespace varnok;

class TestServiceUrl : public QObject {
  Q_OBJECT

 private slots:
  void accepted_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");  // empty: refused
    QTest::newRow("https") << "https://rates.example.org/v1/latest" << "https://rates.example.org/v1/latest";
    QTest::newRow("https trimmed") << "  https://a.example/x?q=1 \n" << "https://a.example/x?q=1";
    QTest::newRow("upper-case scheme") << "HTTPS://a.example/" << "HTTPS://a.example/";
    QTest::newRow("http 127.0.0.1") << "http://127.0.0.1:8080/v6/latest/EUR" << "http://127.0.0.1:8080/v6/latest/EUR";
    QTest::newRow("http ::1") << "http://[::1]:9/x" << "http://[::1]:9/x";
    QTest::newRow("http localhost") << "http://LocalHost:1/x" << "http://LocalHost:1/x";
    QTest::newRow("http remote") << "http://rates.example.org/x" << "";
    QTest::newRow("http other loopback-looking") << "http://127.0.0.1.example.org/x" << "";
    QTest::newRow("http 127.0.0.2") << "http://127.0.0.2/x" << "";
    QTest::newRow("http userinfo trick") << "http://localhost@evil.example/x" << "";
    QTest::newRow("ftp") << "ftp://127.0.0.1/x" << "";
    QTest::newRow("file") << "file:///etc/passwd" << "";
    QTest::newRow("no scheme") << "rates.example.org/x" << "";
    QTest::newRow("no host") << "https:///x" << "";
    QTest::newRow("blank") << "   " << "";
    QTest::newRow("empty") << "" << "";
  }
  void accepted() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const auto got = accepted_service_url(text);
    if (expected.isEmpty()) {
      QVERIFY2(!got.has_value(), qPrintable(got.value_or(QString())));
    } else {
      QCOMPARE(got.value_or("<refused>"), expected);
    }
  }

  void environment_or_default() {
    const QString fallback = "https://default.example/x";
    qunsetenv("VARNOK_TEST_SERVICE_URL");
    QCOMPARE(service_url("VARNOK_TEST_SERVICE_URL", fallback), fallback);
    qputenv("VARNOK_TEST_SERVICE_URL", "http://127.0.0.1:5/y");
    QCOMPARE(service_url("VARNOK_TEST_SERVICE_URL", fallback), QString("http://127.0.0.1:5/y"));
    qputenv("VARNOK_TEST_SERVICE_URL", "http://example.org/y");
    QCOMPARE(service_url("VARNOK_TEST_SERVICE_URL", fallback), fallback);
    qunsetenv("VARNOK_TEST_SERVICE_URL");
  }
};

QTEST_GUILESS_MAIN(TestServiceUrl)
#include "tst_service_url.moc"
