/*
 * Checks how service addresses are accepted or refused: over https to a named host, over plain
 * http only to this computer. Most slots come in pairs, where Qt Test calls the _data slot first
 * to fill a table and then runs its partner once per row. The environment test has no table. It is
 * one sequence of steps on a process-wide variable, so the order of its lines matters.
 */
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
    // Spaces and the line break around the text are stripped, while the query string stays part of
    // the result.
    QTest::newRow("https trimmed") << "  https://a.example/x?q=1 \n" << "https://a.example/x?q=1";
    // The scheme is matched without regard to case, but the text comes back as typed and is not
    // lowered.
    QTest::newRow("upper-case scheme") << "HTTPS://a.example/" << "HTTPS://a.example/";
    QTest::newRow("http 127.0.0.1") << "http://127.0.0.1:8080/v6/latest/EUR" << "http://127.0.0.1:8080/v6/latest/EUR";
    QTest::newRow("http ::1") << "http://[::1]:9/x" << "http://[::1]:9/x";
    QTest::newRow("http localhost") << "http://LocalHost:1/x" << "http://LocalHost:1/x";
    QTest::newRow("http remote") << "http://rates.example.org/x" << "";
    // The host only begins like a loopback address. It is an ordinary DNS name that can point
    // anywhere, so a prefix test on the host would be wrong here.
    QTest::newRow("http other loopback-looking") << "http://127.0.0.1.example.org/x" << "";
    // Every address of 127.0.0.0/8 stays on this computer.
    QTest::newRow("http 127.0.0.2") << "http://127.0.0.2/x"
                                    << "http://127.0.0.2/x";
    QTest::newRow("http 127.255.255.254") << "http://127.255.255.254:9/v1"
                                          << "http://127.255.255.254:9/v1";
    QTest::newRow("http 128.0.0.1") << "http://128.0.0.1/x"
                                    << "";
    QTest::newRow("http 0.0.0.0") << "http://0.0.0.0/x"
                                  << "";
    QTest::newRow("http documentation net") << "http://192.0.2.10/v1"
                                            << "";
    QTest::newRow("http private net") << "http://192.168.1.5:11434/v1"
                                      << "";
    QTest::newRow("http ipv6 remote") << "http://[2001:db8::1]/v1"
                                      << "";
    QTest::newRow("http 127 as a name part") << "http://127.example/x"
                                             << "";
    // Everything before the @ is user info, so the host that would be contacted is evil.example
    // and not localhost.
    QTest::newRow("http userinfo trick") << "http://localhost@evil.example/x" << "";
    QTest::newRow("ftp") << "ftp://127.0.0.1/x" << "";
    QTest::newRow("file") << "file:///etc/passwd" << "";
    QTest::newRow("no scheme") << "rates.example.org/x" << "";
    // An https scheme is not enough by itself; the address must also name a host.
    QTest::newRow("no host") << "https:///x" << "";
    QTest::newRow("blank") << "   " << "";
    QTest::newRow("empty") << "" << "";
  }
  void accepted() {
    // QFETCH looks a column up by the variable's name and type, so both must match the addColumn
    // calls.
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const auto got = accepted_service_url(text);
    if (expected.isEmpty()) {
      // On failure the message shows the address that was wrongly accepted.
      QVERIFY2(!got.has_value(), qPrintable(got.value_or(QString())));
    } else {
      // The marker equals no expected text, so a refusal fails the comparison with a readable
      // value.
      QCOMPARE(got.value_or("<refused>"), expected);
    }
  }

  void loopback_hosts_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("loopback");
    QTest::newRow("localhost") << "localhost" << true;
    QTest::newRow("LOCALHOST") << "LOCALHOST" << true;
    QTest::newRow("127.0.0.1") << "127.0.0.1" << true;
    QTest::newRow("127.0.0.2") << "127.0.0.2" << true;
    QTest::newRow("127.1.2.3") << "127.1.2.3" << true;
    QTest::newRow("::1") << "::1" << true;
    // The bracketed spelling, as an IPv6 host appears inside a URL, counts the same as the bare
    // one.
    QTest::newRow("[::1]") << "[::1]" << true;
    QTest::newRow("mapped") << "::ffff:127.0.0.9" << true;
    QTest::newRow("mapped remote") << "::ffff:192.0.2.1" << false;
    // A part above 255 makes this no address at all, although it starts with 127. The rows after
    // it do the same with three parts and with five.
    QTest::newRow("127.0.0.256") << "127.0.0.256" << false;
    QTest::newRow("127.0.0") << "127.0.0" << false;
    QTest::newRow("127.0.0.1.5") << "127.0.0.1.5" << false;
    // Number parsers often take a leading plus sign, so the parts have to be checked for more than
    // converting to a number.
    QTest::newRow("signed part") << "127.+0.0.1" << false;
    QTest::newRow("126.0.0.1") << "126.0.0.1" << false;
    QTest::newRow("localhost.example") << "localhost.example" << false;
    QTest::newRow("empty") << "" << false;
  }
  void loopback_hosts() {
    QFETCH(QString, host);
    QFETCH(bool, loopback);
    QCOMPARE(is_loopback_host(host), loopback);
  }

  void secrets_only_over_https_or_loopback_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("https") << "https://api.example.com/v1" << true;
    QTest::newRow("http loopback") << "http://127.0.0.2:8080/v1" << true;
    QTest::newRow("http localhost") << "http://localhost:11434/v1" << true;
    QTest::newRow("http remote") << "http://192.0.2.10/v1" << false;
    QTest::newRow("no scheme") << "api.example.com/v1" << false;
    QTest::newRow("userinfo trick") << "http://127.0.0.1@192.0.2.10/v1" << false;
  }
  void secrets_only_over_https_or_loopback() {
    QFETCH(QString, url);
    QFETCH(bool, allowed);
    QCOMPARE(may_carry_secret(url), allowed);
  }

  void environment_or_default() {
    const QString fallback = "https://default.example/x";
    // Clears a value inherited from the shell, which would otherwise decide the first comparison.
    qunsetenv("VARNOK_TEST_SERVICE_URL");
    QCOMPARE(service_url("VARNOK_TEST_SERVICE_URL", fallback), fallback);
    qputenv("VARNOK_TEST_SERVICE_URL", "http://127.0.0.1:5/y");
    QCOMPARE(service_url("VARNOK_TEST_SERVICE_URL", fallback), QString("http://127.0.0.1:5/y"));
    // A set but refused address, plain http to a remote host, gives the default just as an unset
    // variable does.
    qputenv("VARNOK_TEST_SERVICE_URL", "http://example.org/y");
    QCOMPARE(service_url("VARNOK_TEST_SERVICE_URL", fallback), fallback);
    qunsetenv("VARNOK_TEST_SERVICE_URL");
  }
};

QTEST_GUILESS_MAIN(TestServiceUrl)
#include "tst_service_url.moc"
