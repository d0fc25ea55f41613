/*
 * Tests how a server's country code is worked out from its note, its domain or, failing those, two
 * geolocation services asked in turn. The services are loopback HTTP servers whose handlers each
 * test can replace, and the recorded requests show what was sent as well as what came back. Most
 * cases call the lookup directly with explicit options; the last two go through environment
 * variables, and the final one through worker tasks on the thread pool. An empty string is the
 * result whenever no country is found, while an abort is reported by an exception.
 */
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include "dashboard/country_lookup.h"
#include "dashboard/server_workers.h"
#include "platform/http_client.h"
#include "support/loopback_http_server.h"

using namespace varnok;
using varnok::test::HttpRequest;
using varnok::test::HttpResponse;
using varnok::test::LoopbackHttpServer;

namespace {

// Two stand-in services; every test sets their answers.
struct Services {
  // Until a test calls set_handler, a service answers 500, which the lookup treats as a failure of
  // that service.
  LoopbackHttpServer one{[](const HttpRequest&) { return HttpResponse::json("{}", 500); }};
  LoopbackHttpServer two{[](const HttpRequest&) { return HttpResponse::json("{}", 500); }};

  // The lookup appends "/<ip>/json/" to the first base but only the bare address to the second,
  // which is why the second base has to end in a slash.
  CountryLookupOptions options(std::function<std::optional<QString>(const QString&)> resolver = {}) const {
    return CountryLookupOptions{.service1_base = one.base_url(),
                                .service2_base = two.base_url() + QStringLiteral("/geoip/"),
                                .abort = nullptr,
                                .resolve_ipv4 = std::move(resolver)};
  }
  // Paths come back in the order of arrival, so comparing the whole list checks order, number and
  // form of the requests at once.
  QList<QByteArray> paths(const LoopbackHttpServer& s) const {
    QList<QByteArray> out;
    for (const HttpRequest& r : s.requests()) out.append(r.path);
    return out;
  }
};

// JSON written with single quotes, which moc reads more safely than raw strings.
QByteArray j(const char* text) { return QByteArray(text).replace('\'', '"'); }

HttpResponse answer(const QByteArray& body, int status = 200) { return HttpResponse::json(body, status); }

}  // namespace

class TestCountryLookup : public QObject {
  Q_OBJECT

 private slots:
  void first_service_answers() {
    Services s;
    s.one.set_handler([](const HttpRequest&) { return answer(j("{'country_code':'US'}")); });
    // The reply says "US" and the result is lower case, the form in which codes are handled from
    // here on.
    QCOMPARE(_resolve_target_country_code("8.8.8.8", "", s.options()), QStringLiteral("us"));
    const auto reqs = s.one.requests();
    QCOMPARE(reqs.size(), 1);
    QCOMPARE(reqs[0].method, QByteArray("GET"));
    QCOMPARE(reqs[0].path, QByteArray("/8.8.8.8/json/"));
    QCOMPARE(reqs[0].headers.value("user-agent"), QByteArray("Varnok/1.0"));
    // A usable code from the first service ends the lookup, so the second one must see no traffic.
    QCOMPARE(s.two.request_count(), 0);
  }

  // Each row makes the first service fail in another way, and the second service must then be
  // asked. Several bodies hold a usable code on purpose, so that only the one property named in
  // the row can cause the failure.
  void second_service_after_a_failure_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("stall");
    QTest::newRow("error status") << QByteArray(j("{'country_code':'US'}")) << 500 << false;
    QTest::newRow("three letters") << QByteArray(j("{'country_code':'USA'}")) << 200 << false;
    QTest::newRow("no member") << QByteArray(j("{'country':'United States'}")) << 200 << false;
    QTest::newRow("not json") << QByteArray("<html>") << 200 << false;
    // The byte 0xff can't occur in UTF-8, so the reply fails on its encoding although its JSON
    // structure is complete.
    QTest::newRow("not utf-8") << QByteArray("{\"country_code\":\"U\xff\"}") << 200 << false;
    // The 600 nested arrays are well-formed, but they count as unreadable. A short array behaves
    // differently: it parses, is no object, and ends the lookup without asking the second service.
    QTest::newRow("nested too deep") << QByteArray(600, '[') + QByteArray(600, ']') << 200 << false;
    // The body starts with a valid code and closes properly, but 70000 filler bytes exceed the
    // limit of 65536.
    QTest::newRow("over 64 KiB") << QByteArray(j("{'country_code':'US','pad':'")) + QByteArray(70000, 'x') +
                                        QByteArray("\"}")
                                 << 200 << false;
    QTest::newRow("redirect to http") << QByteArray() << 302 << false;
    // A stalled server takes the request and holds back its reply, so this row lasts as long as
    // the lookup's own time-out.
    QTest::newRow("time-out") << QByteArray() << 200 << true;
  }
  void second_service_after_a_failure() {
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(bool, stall);
    Services s;
    // The redirect points at the second server, so following it would show up there as an extra
    // path.
    const QString elsewhere = s.two.base_url() + QStringLiteral("/elsewhere");
    // Captured by copy because `elsewhere` is declared after the server and is destroyed before
    // it.
    s.one.set_handler([=](const HttpRequest&) {
      HttpResponse r = answer(body, status);
      if (status == 302) r.headers.append({"Location", elsewhere.toUtf8()});
      r.stall = stall;
      return r;
    });
    // The first member is null, so the code has to come from country_code_iso3166.
    s.two.set_handler(
        [](const HttpRequest&) { return answer(j("{'country_code':null,'country_code_iso3166':'DE'}")); });
    QCOMPARE(_resolve_target_country_code("100.64.0.1", "", s.options()), QStringLiteral("de"));
    QCOMPARE(s.paths(s.one), QList<QByteArray>{"/100.64.0.1/json/"});
    // Exactly one request arrived at each service: nothing was retried and the redirect was not
    // followed.
    QCOMPARE(s.paths(s.two), QList<QByteArray>{"/geoip/100.64.0.1"});
  }

  void both_fail_or_reply_is_not_an_object() {
    Services s;
    // Both services give their default 500, and the result is an empty string, not an exception.
    QCOMPARE(_resolve_target_country_code("1.1.1.1", "", s.options()), QString());
    QCOMPARE(s.two.request_count(), 1);

    Services t;
    t.one.set_handler([](const HttpRequest&) { return answer(j("['US']")); });
    QCOMPARE(_resolve_target_country_code("1.1.1.1", "", t.options()), QString());
    QCOMPARE(t.one.request_count(), 1);
    // A reply that parses but isn't an object is final. Unlike the unreadable replies above, it
    // does not pass the question on to the second service.
    QCOMPARE(t.two.request_count(), 0);
  }

  // Targets that are not global, or don't resolve to a global address, must stay on this machine.
  // The .invalid domain is reserved and never resolves, so those rows don't depend on the
  // network's DNS.
  void nothing_is_sent_data() {
    QTest::addColumn<QString>("target");
    QTest::newRow("private") << "10.0.0.5";
    QTest::newRow("loopback") << "127.0.0.1";
    QTest::newRow("home network") << "192.168.1.1";
    QTest::newRow("link-local with zone") << "fe80::1%eth0";
    QTest::newRow("unique-local") << "fd00::1";
    QTest::newRow("does not resolve") << "x.invalid";
    QTest::newRow("url does not resolve") << "https://x.invalid:8443/p";
    QTest::newRow("resolves to loopback") << "localhost";
  }
  void nothing_is_sent() {
    QFETCH(QString, target);
    Services s;
    // The service would answer with a code, so a request sent by mistake would change the result
    // as well as the counter.
    s.one.set_handler([](const HttpRequest&) { return answer(j("{'country_code':'US'}")); });
    QCOMPARE(_resolve_target_country_code(target, "", s.options()), QString());
    QCOMPARE(s.one.request_count() + s.two.request_count(), 0);
  }

  void addresses_sent() {
    Services s;
    s.one.set_handler([](const HttpRequest&) { return answer(j("{'country_code':'nl'}")); });
    // The zone is dropped; the address goes as one path segment.
    QCOMPARE(_resolve_target_country_code("2606:4700::1111%a/b?c", "", s.options()), QStringLiteral("nl"));
    // A host name goes as its resolved IPv4 address.
    QStringList asked;
    auto resolver = [&asked](const QString& host) -> std::optional<QString> {
      asked.append(host);
      // One host maps to a global address and the other to a private one, so the check on the
      // resolved address is covered both ways.
      return host == u"node.example.io" ? std::optional<QString>("1.0.0.1") : std::optional<QString>("10.1.1.1");
    };
    QCOMPARE(_resolve_target_country_code("node.example.io", "", s.options(resolver)), QStringLiteral("nl"));
    QCOMPARE(_resolve_target_country_code("intranet.example.com", "", s.options(resolver)), QString());
    QCOMPARE(asked, QStringList({"node.example.io", "intranet.example.com"}));
    // Two requests for three lookups: the host that resolved to a private address was dropped
    // after the resolver ran.
    QCOMPARE(s.paths(s.one), QList<QByteArray>({"/2606:4700::1111/json/", "/1.0.0.1/json/"}));
    // A telling note or domain never asks anything.
    QCOMPARE(_resolve_target_country_code("1.1.1.1", "Tokyo, Japan", s.options()), QStringLiteral("jp"));
    QCOMPARE(_resolve_target_country_code("box.example.de", "", s.options(resolver)), QStringLiteral("de"));
    QCOMPARE(s.one.request_count(), 2);
    // The counters are unchanged by the last two lookups, so note and domain are consulted before
    // any name is resolved or request sent.
    QCOMPARE(asked.size(), 2);
  }

  // Many rows sit on the edges of a reserved range. The 172.16/12 block, for example, has second
  // octets 16 to 31, so 32 is already global.
  void global_addresses_data() {
    QTest::addColumn<QString>("ip");
    QTest::addColumn<bool>("global");
    QTest::newRow("public v4") << "8.8.8.8" << true;
    // Shared carrier address space counts as global here, which is why the fallback test above can
    // use such an address as its target.
    QTest::newRow("shared space") << "100.64.0.1" << true;
    QTest::newRow("this network") << "0.1.2.3" << false;
    QTest::newRow("172.16/12 low") << "172.16.0.1" << false;
    QTest::newRow("172.16/12 high") << "172.31.255.255" << false;
    QTest::newRow("outside 172.16/12") << "172.32.0.1" << true;
    QTest::newRow("link-local v4") << "169.254.1.1" << false;
    QTest::newRow("ietf protocol block") << "192.0.0.8" << false;
    // Two single addresses are exceptions inside a block that is otherwise not global, so they
    // have to be tested before the block as a whole.
    QTest::newRow("192.0.0.9 is global") << "192.0.0.9" << true;
    QTest::newRow("192.0.0.10 is global") << "192.0.0.10" << true;
    QTest::newRow("test-net-1") << "192.0.2.1" << false;
    QTest::newRow("benchmarking") << "198.19.255.1" << false;
    QTest::newRow("test-net-2") << "198.51.100.1" << false;
    QTest::newRow("test-net-3") << "203.0.113.1" << false;
    QTest::newRow("multicast") << "224.0.0.1" << false;
    QTest::newRow("broadcast") << "255.255.255.255" << false;
    QTest::newRow("public v6") << "2606:4700::1111" << true;
    QTest::newRow("v6 loopback") << "::1" << false;
    // The embedded IPv4 address is public, but the mapped form is judged as IPv6 and refused.
    QTest::newRow("v4-mapped") << "::ffff:8.8.8.8" << false;
    QTest::newRow("documentation") << "2001:db8::1" << false;
    QTest::newRow("ietf protocol v6") << "2001:1ff::1" << false;
    // The /23 ends at 2001:1ff, so 2001:200 is the first group outside it.
    QTest::newRow("past 2001::/23") << "2001:200::1" << true;
    QTest::newRow("multicast v6") << "ff02::1" << false;
    QTest::newRow("reserved v6") << "4000::1" << false;
    QTest::newRow("not an address") << "example.com" << false;
  }
  void global_addresses() {
    QFETCH(QString, ip);
    QFETCH(bool, global);
    QCOMPARE(is_global_ip_address(ip), global);
  }

  // The lookup blocks its thread, so it runs on a pool while the test thread raises the abort
  // flag.
  void abort_stops_a_stalled_lookup() {
    Services s;
    s.one.set_handler([](const HttpRequest&) {
      HttpResponse r;
      r.stall = true;
      return r;
    });
    CountryLookupOptions options = s.options();
    options.abort = make_abort_flag();
    QThreadPool pool;
    QElapsedTimer t;
    t.start();
    // Written by the pool thread and read by the test thread, hence atomic. The task captures
    // locals by reference, so waitForDone has to come before they leave scope.
    std::atomic_bool threw{false};
    pool.start([&] {
      try {
        _resolve_target_country_code("1.1.1.1", "", options);
      } catch (const HttpAbortedError&) {
        threw = true;
      }
    });
    // Waits until the request has reached the server, so the flag interrupts a lookup that is
    // really waiting and not one that has yet to start.
    QTRY_COMPARE(s.one.request_count(), 1);
    options.abort->store(true);
    pool.waitForDone();
    QVERIFY(threw);
    QVERIFY2(t.elapsed() < 2500, qPrintable(QString::number(t.elapsed())));
    // An abort is not a failure of the first service, so the fallback must not start.
    QCOMPARE(s.two.request_count(), 0);
  }

  void addresses_come_from_the_environment() {
    qputenv(kGeo1EnvName, "http://127.0.0.1:4711");
    qputenv(kGeo2EnvName, "http://example.com");  // refused: not https, not loopback
    const CountryLookupOptions o = country_lookup_options();
    QCOMPARE(o.service1_base, QStringLiteral("http://127.0.0.1:4711"));
    // A refused value is replaced by the default address, as if the variable had not been set.
    QCOMPARE(o.service2_base, kGeo2DefaultBaseUrl);
    qunsetenv(kGeo1EnvName);
    qunsetenv(kGeo2EnvName);
    // The variables are read at each call: once they are removed, the defaults apply at once.
    QCOMPARE(country_lookup_options().service1_base, kGeo1DefaultBaseUrl);
  }

  void worker_reports_once() {
    Services s;
    s.two.set_handler([](const HttpRequest&) { return answer(j("{'country_code':'SG'}")); });
    // The workers take no options, so the environment is the only way to point them at the test
    // servers. It has to be set before they start.
    qputenv(kGeo1EnvName, s.one.base_url().toUtf8());
    qputenv(kGeo2EnvName, s.two.base_url().toUtf8());
    auto* ok = new GeoWorker("1.1.1.1", "");
    auto* failing = new GeoWorker("10.0.0.1", "");
    // Spies and the guarded pointer are set up before the start, because the pool deletes a
    // finished task and `ok` must not be touched after that.
    QSignalSpy ok_spy(ok->carrier(), &GeoSignals::result);
    QSignalSpy failing_spy(failing->carrier(), &GeoSignals::result);
    QPointer<GeoSignals> carrier = ok->carrier();
    QThreadPool::globalInstance()->start(ok);
    QThreadPool::globalInstance()->start(failing);
    QTRY_COMPARE(ok_spy.size(), 1);
    QTRY_COMPARE(failing_spy.size(), 1);
    QCOMPARE(ok_spy[0], QVariantList({"1.1.1.1", "sg"}));
    // A target that may not be sent still produces one signal, with an empty code, so a listener
    // is never left waiting.
    QCOMPARE(failing_spy[0], QVariantList({"10.0.0.1", ""}));
    // The carrier goes once the task is done.
    QTRY_VERIFY(carrier.isNull());
    // Cleared only after both tasks have reported, since they read these variables while running.
    qunsetenv(kGeo1EnvName);
    qunsetenv(kGeo2EnvName);
  }
};

QTEST_GUILESS_MAIN(TestCountryLookup)
#include "tst_country_lookup.moc"
