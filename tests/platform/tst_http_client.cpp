/*
 * Runs http_fetch and http_fetch_lines against small servers on the loopback interface and checks
 * what each side saw. A test usually gives LoopbackHttpServer a handler that builds the response,
 * fills an HttpClientRequest, then compares the returned response or the thrown exception with the
 * requests the server recorded. HTTP error statuses come back as ordinary responses, while
 * transport failures and aborts are thrown. The first test must stay first, since a later one
 * would find the transfer library already loaded.
 */
#include <QTcpServer>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <QElapsedTimer>
#include <QTest>

#include "platform/http_client.h"
#include "support/loaded_library.h"
#include "support/loopback_http_server.h"

using namespace varnok;
using varnok::test::HttpRequest;
using varnok::test::HttpResponse;
using varnok::test::LoopbackHttpServer;
using varnok::test::closed_port;
using varnok::test::library_loaded;

class TestHttpClient : public QObject {
  Q_OBJECT
 private slots:
  // First, before any transfer: the library and its dependencies cost a start nothing.
  void transfer_library_opened_on_first_use() {
    QVERIFY(!library_loaded("libcurl.so"));
    LoopbackHttpServer server([](const HttpRequest&) { return HttpResponse::json("{}"); });
    HttpClientRequest req;
    req.url = server.base_url() + "/";
    QCOMPARE(http_fetch(req).status, 200L);
    QVERIFY(library_loaded("libcurl.so"));
  }

  // The server's header names are looked up in lower case, and the recorded path keeps its query
  // string.
  void post_sends_headers_and_body() {
    LoopbackHttpServer server([](const HttpRequest&) { return HttpResponse::json(R"({"ok":true})", 201); });
    HttpClientRequest req;
    req.method = "POST";
    req.url = server.base_url() + "/v1/x?y=1";
    req.headers = {{"Authorization", "Bearer k"}, {"Content-Type", "application/json"}};
    req.body = QByteArray(4096, 'a');  // large enough that curl would otherwise ask for 100-continue
    req.user_agent = "Varnok/1.0";
    const HttpClientResponse resp = http_fetch(req);
    QCOMPARE(resp.status, 201L);
    QVERIFY(resp.ok());
    QCOMPARE(resp.body, QByteArray(R"({"ok":true})"));
    QCOMPARE(server.request_count(), 1);
    const HttpRequest got = server.requests().first();
    QCOMPARE(got.method, QByteArray("POST"));
    QCOMPARE(got.path, QByteArray("/v1/x?y=1"));
    QCOMPARE(got.headers.value("authorization"), QByteArray("Bearer k"));
    QCOMPARE(got.headers.value("content-type"), QByteArray("application/json"));
    QCOMPARE(got.headers.value("user-agent"), QByteArray("Varnok/1.0"));
    // libcurl may add "Expect: 100-continue" to larger POST bodies and then wait for the server's
    // go-ahead; the client has to suppress that header.
    QVERIFY(!got.headers.contains("expect"));
    QCOMPARE(got.body.size(), 4096);
  }

  // A 503 is an answer, not a transport failure, so it is returned with its reason and body and
  // only ok() turns false.
  void error_status_keeps_body_and_reason() {
    LoopbackHttpServer server([](const HttpRequest&) {
      HttpResponse r = HttpResponse::text("<html>nope</html>", 503);
      r.reason = "Service Unavailable";
      return r;
    });
    const HttpClientResponse resp = http_fetch({"GET", server.base_url() + "/", {}, {}, 5, 5, {}});
    QCOMPARE(resp.status, 503L);
    QVERIFY(!resp.ok());
    QCOMPARE(resp.reason, QByteArray("Service Unavailable"));
    QCOMPARE(resp.body, QByteArray("<html>nope</html>"));
  }

  // Uses the default max_redirects. The target would answer 200, so a followed redirect would show
  // up both as another status and as a second recorded request.
  void redirect_is_not_followed() {
    LoopbackHttpServer server([](const HttpRequest& r) {
      if (r.path == "/elsewhere") return HttpResponse::text("moved here");
      HttpResponse resp = HttpResponse::text("", 302);
      resp.headers.append(qMakePair(QByteArray("Location"), QByteArray("/elsewhere")));
      return resp;
    });
    const HttpClientResponse resp = http_fetch({"GET", server.base_url() + "/start", {{"Authorization", "Bearer s"}}, {}, 5, 5, {}});
    QCOMPARE(resp.status, 302L);
    QCOMPARE(server.request_count(), 1);
  }

  // An opted-in redirect is followed only to https, so a plain-http hop is refused.
  void redirect_opt_in_is_https_only() {
    LoopbackHttpServer server([](const HttpRequest& r) {
      if (r.path == "/elsewhere") return HttpResponse::text("moved here");
      HttpResponse resp = HttpResponse::text("", 302);
      resp.headers.append(qMakePair(QByteArray("Location"), QByteArray("/elsewhere")));
      return resp;
    });
    HttpClientRequest req;
    req.url = server.base_url() + "/start";
    req.max_redirects = 3;
    // The relative Location resolves against the server's http address, so the next hop is plain
    // http. With redirects opted in this throws instead of returning the 302, and the count of 1
    // shows the target was never asked.
    QVERIFY_THROWS_EXCEPTION(HttpTransportError, http_fetch(req));
    QCOMPARE(server.request_count(), 1);
  }

  // Read whole or line by line: an endless provider cannot fill the memory.
  void body_over_cap_fails_data() {
    QTest::addColumn<bool>("streamed");
    QTest::newRow("whole") << false;
    QTest::newRow("line by line") << true;
  }
  void body_over_cap_fails() {
    QFETCH(bool, streamed);
    LoopbackHttpServer server([](const HttpRequest&) {
      HttpResponse r = HttpResponse::text("");
      // Ten chunks of ten bytes against a cap of 64: six lines make 60 bytes, the seventh makes
      // 70. No single line comes near the cap, so in streamed mode it must count the whole body,
      // not the current line.
      for (int i = 0; i < 10; ++i) r.chunks.append("123456789\n");  // 100 bytes in short lines
      return r;
    });
    HttpClientRequest req;
    req.url = server.base_url() + "/";
    req.max_body = 64;
    int lines = 0;
    try {
      if (streamed) {
        // The callback's result stays true, so the reader never asks to stop and only the cap can
        // end the transfer.
        http_fetch_lines(req, [&](const QByteArray&) { return ++lines > 0; });
      } else {
        http_fetch(req);
      }
      QFAIL("no failure");
    } catch (const HttpTransportError& e) {
      QCOMPARE(QString::fromUtf8(e.what()), QString("Request failed: the response is too large."));
    }
  }

  // The abort flag stops a stalled transfer from another thread well before its time-out.
  void abort_flag_stops_transfer() {
    LoopbackHttpServer server([](const HttpRequest&) {
      HttpResponse r;
      r.stall = true;
      return r;
    });
    HttpClientRequest req;
    req.url = server.base_url() + "/";
    // Far above the 3000 ms allowed below, so a quick end can only come from the flag that is set
    // after 200 ms, not from the time-out.
    req.idle_timeout_s = 30;
    req.abort = make_abort_flag();
    std::thread stopper([flag = req.abort] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      flag->store(true);
    });
    QElapsedTimer timer;
    timer.start();
    QVERIFY_THROWS_EXCEPTION(HttpAbortedError, http_fetch(req));
    stopper.join();
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
    // A flag already set sends nothing.
    const int before = server.request_count();
    // The same request is reused with its flag still true, so the fetch has to give up before it
    // reaches the server.
    QVERIFY_THROWS_EXCEPTION(HttpAbortedError, http_fetch(req));
    QCOMPARE(server.request_count(), before);
  }

  void connection_refused() {
    HttpClientRequest req;
    req.url = QString("http://127.0.0.1:%1/").arg(closed_port());
    try {
      http_fetch(req);
      QFAIL("no failure");
    } catch (const HttpTransportError& e) {
      const QString text = QString::fromUtf8(e.what());
      // The prefix tells a failed connection from the other transport errors, and the text must
      // stay on one line.
      QVERIFY2(text.startsWith("Connection failed: "), qPrintable(text));
      QVERIFY(!text.contains('\n'));
    }
  }

  void stalled_server_times_out() {
    LoopbackHttpServer server([](const HttpRequest&) {
      HttpResponse r;
      r.stall = true;
      return r;
    });
    HttpClientRequest req;
    req.url = server.base_url() + "/";
    req.idle_timeout_s = 1;
    // This call proves that a stall throws; the second one, which waits another second, is there
    // to compare the message.
    QVERIFY_THROWS_EXCEPTION(HttpTransportError, http_fetch(req));
    try {
      http_fetch(req);
    } catch (const HttpTransportError& e) {
      QCOMPARE(QString::fromUtf8(e.what()), QString("The request timed out: no data for 1 seconds."));
    }
  }

  // The message names the wait that happened: it fires about the named time after the request was
  // sent, whether the peer is silent from the start or after its headers.
  void idle_timeout_fires_when_it_says_data() {
    QTest::addColumn<bool>("headers_first");
    QTest::newRow("silent peer") << false;
    QTest::newRow("headers, then silence") << true;
  }
  void idle_timeout_fires_when_it_says() {
    QFETCH(bool, headers_first);
    // Two kinds of silence: stall withholds the answer altogether, while the 60000 ms chunk delay
    // leaves the client waiting after the headers. Both last far longer than the two-second limit.
    LoopbackHttpServer server([headers_first](const HttpRequest&) {
      HttpResponse r = HttpResponse::text("");
      if (headers_first) {
        r.chunks = {"data: late\n"};
        r.chunk_delay_ms = 60000;
      } else {
        r.stall = true;
      }
      return r;
    });
    HttpClientRequest req;
    req.method = "POST";
    req.url = server.base_url() + "/";
    req.body = QByteArray(2048, 'x');
    req.idle_timeout_s = 2;
    QElapsedTimer timer;
    timer.start();
    // Stays empty if nothing is thrown, so the comparison below also catches a request that
    // wrongly succeeds.
    QString text;
    try {
      http_fetch_lines(req, [](const QByteArray&) { return true; });
    } catch (const HttpTransportError& e) {
      text = QString::fromUtf8(e.what());
    }
    const qint64 waited = timer.elapsed();
    QCOMPARE(text, QString("The request timed out: no data for 2 seconds."));
    // libcurl's low-speed check fired five to seven seconds late; the wait is now timed here.
    QVERIFY2(waited >= 1900 && waited < 3600, qPrintable(QString::number(waited)));
  }

  // An error status whose body breaks off is still answered: its status line stands in.
  void cut_off_error_body_keeps_the_status() {
    // The header promises 100 bytes but the body has five, so the transfer breaks off. The five
    // bytes are dropped rather than passed on as if they were the whole message, and body_complete
    // tells the caller so.
    LoopbackHttpServer server([](const HttpRequest&) {
      HttpResponse r = HttpResponse::text("short", 503);
      r.reason = "Service Unavailable";
      r.headers.append(qMakePair(QByteArray("Content-Length"), QByteArray("100")));
      return r;
    });
    const HttpClientResponse resp = http_fetch({"GET", server.base_url() + "/", {}, {}, 5, 5, {}});
    QCOMPARE(resp.status, 503L);
    QVERIFY(!resp.body_complete);
    QVERIFY(resp.body.isEmpty());
    QCOMPARE(http_status_text(resp), QString("HTTP Error 503: Service Unavailable"));
    // A whole error body is kept as it came.
    LoopbackHttpServer whole([](const HttpRequest&) { return HttpResponse::text("nope", 502); });
    const HttpClientResponse full = http_fetch({"GET", whole.base_url() + "/", {}, {}, 5, 5, {}});
    QVERIFY(full.body_complete);
    QCOMPARE(full.body, QByteArray("nope"));
    // Without a reason phrase the text ends after the number, with no colon.
    HttpClientResponse bare;
    bare.status = 500;
    QCOMPARE(http_status_text(bare), QString("HTTP Error 500"));
  }

  // A credential goes only over https or to loopback; elsewhere nothing is sent at all.
  void credential_never_in_clear_data() {
    // The rows show that the header name is matched without regard to case, and that a value
    // counts as a credential even without the "Bearer" word.
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("bearer") << QByteArray("Authorization") << QByteArray("Bearer sk-1");
    QTest::newRow("lower-case name") << QByteArray("authorization") << QByteArray("Bearer sk-1");
    QTest::newRow("bare token") << QByteArray("Authorization") << QByteArray("sk-1");
  }
  void credential_never_in_clear() {
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, value);
    HttpClientRequest req;
    req.method = "POST";
    // The host lies in a block reserved for documentation, so no real machine should get the
    // credential even if the refusal stopped working.
    req.url = "http://192.0.2.10/v1/chat/completions";
    req.headers = {{name, value}};
    QString text;
    try {
      http_fetch(req);
    } catch (const HttpTransportError& e) {
      text = QString::fromUtf8(e.what());
    }
    QVERIFY2(text.startsWith("Request refused: "), qPrintable(text));
    // The error text may be shown or logged, so it must not repeat the credential.
    QVERIFY(!text.contains("sk-1"));

    // Any loopback address takes it.
    LoopbackHttpServer server([](const HttpRequest&) { return HttpResponse::json("{}"); }, "127.0.0.2");
    // Uses a loopback address other than the usual one, so a client that compared against a single
    // fixed address would fail here.
    QVERIFY(server.base_url().startsWith("http://127.0.0.2:"));
    req.url = server.base_url() + "/v1/chat/completions";
    QCOMPARE(http_fetch(req).status, 200L);
    QCOMPARE(server.requests().first().headers.value(name.toLower()), value);
    // Never through a proxy, where the key would travel in clear.
    qputenv("http_proxy", QString("http://127.0.0.1:%1").arg(closed_port()).toUtf8());
    QCOMPARE(http_fetch(req).status, 200L);
    // The variable belongs to the whole process and would otherwise affect the tests that follow.
    qunsetenv("http_proxy");
    QCOMPARE(server.request_count(), 2);
  }

  // The time-out bounds each wait, so a steady stream longer than it still succeeds.
  void steady_stream_outlives_idle_timeout() {
    // Seven chunks 300 ms apart take about two seconds, twice the limit, yet no single gap reaches
    // one second. A limit on the total time would fail here.
    LoopbackHttpServer server([](const HttpRequest&) {
      HttpResponse r = HttpResponse::text("");
      r.chunks = {"a\n", "b\n", "c\n", "d\n", "e\n", "f\n", "g\n"};
      r.chunk_delay_ms = 300;
      return r;
    });
    HttpClientRequest req;
    req.url = server.base_url() + "/";
    req.idle_timeout_s = 1;
    QByteArrayList lines;
    const HttpClientResponse resp = http_fetch_lines(req, [&](const QByteArray& l) {
      lines << l;
      return true;
    });
    QCOMPARE(resp.status, 200L);
    QCOMPARE(lines, (QByteArrayList{"a", "b", "c", "d", "e", "f", "g"}));
  }

  // Lines are put together across chunk borders: "da" is held until "ta: b" arrives and gives
  // "data: b". Both LF and CRLF are stripped, the blank line is delivered as an empty one, and
  // "last" comes through at the end of the body though no newline follows it.
  void lines_split_across_chunks() {
    LoopbackHttpServer server([](const HttpRequest&) {
      HttpResponse r = HttpResponse::text("");
      r.chunks = {"data: a\n\nda", "ta: b\r\n", ": comment\nlast"};
      r.chunk_delay_ms = 20;
      return r;
    });
    QByteArrayList lines;
    const HttpClientResponse resp = http_fetch_lines({"GET", server.base_url() + "/", {}, {}, 5, 5, {}},
                                                     [&](const QByteArray& l) {
                                                       lines << l;
                                                       return true;
                                                     });
    QVERIFY(resp.ok());
    // Lines handed to the callback are not also collected in the body.
    QVERIFY(resp.body.isEmpty());
    QCOMPARE(lines, (QByteArrayList{"data: a", "", "data: b", ": comment", "last"}));
  }

  // Returning false ends the transfer without an exception. "two" comes in the same chunk as
  // "one", so the client must also drop lines it has already received.
  void stop_reading_early() {
    LoopbackHttpServer server([](const HttpRequest&) {
      HttpResponse r = HttpResponse::text("");
      r.chunks = {"one\ntwo\n", "three\n"};
      r.chunk_delay_ms = 20;
      return r;
    });
    QByteArrayList lines;
    http_fetch_lines({"GET", server.base_url() + "/", {}, {}, 5, 5, {}}, [&](const QByteArray& l) {
      lines << l;
      return false;
    });
    QCOMPARE(lines, QByteArrayList{"one"});
  }

  // On an error status the callback is skipped and the payload goes to body, so a caller parsing a
  // stream does not mistake an error document for data.
  void error_status_is_not_streamed() {
    LoopbackHttpServer server([](const HttpRequest&) {
      return HttpResponse::json(R"({"error": {"message": "bad key"}})", 401);
    });
    int calls = 0;
    const HttpClientResponse resp = http_fetch_lines({"GET", server.base_url() + "/", {}, {}, 5, 5, {}},
                                                     [&](const QByteArray&) {
                                                       ++calls;
                                                       return true;
                                                     });
    QCOMPARE(calls, 0);
    QCOMPARE(resp.status, 401L);
    QCOMPARE(resp.body, QByteArray(R"({"error": {"message": "bad key"}})"));
  }

  // The callback runs in the middle of a transfer, yet its exception must reach the caller with
  // its own type, not turned into an HttpTransportError.
  void callback_exception_reaches_caller() {
    LoopbackHttpServer server([](const HttpRequest&) { return HttpResponse::text("x\ny\n"); });
    QVERIFY_THROWS_EXCEPTION(std::logic_error,
                             http_fetch_lines({"GET", server.base_url() + "/", {}, {}, 5, 5, {}},
                                              [](const QByteArray&) -> bool { throw std::logic_error("stop"); }));
  }

  // A TLS handshake answered with plain text fails as a TLS failure, in one line.
  void tls_failure_is_one_line() {
    // Serves only to open a listening socket on a port the system picks. http_fetch blocks this
    // thread, so no Qt event loop accepts connections; the peer thread does that on the raw
    // descriptor, and the listener has to outlive it.
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
    const int fd = int(listener.socketDescriptor());
    std::thread peer([fd] {
      // Both waits end after five seconds, so the join below cannot hang if the client never
      // connects or sends nothing.
      pollfd wait_for{fd, POLLIN, 0};
      if (::poll(&wait_for, 1, 5000) != 1) return;
      const int conn = ::accept(fd, nullptr, nullptr);
      if (conn < 0) return;
      pollfd hello{conn, POLLIN, 0};
      char buf[512];
      // Waits for the client's opening bytes, so the plain text arrives as the answer to a
      // handshake already begun.
      if (::poll(&hello, 1, 5000) == 1) (void)::read(conn, buf, sizeof buf);
      // The array ends with a terminating zero, which the write leaves out by sending one byte
      // less than its size.
      const char reply[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
      (void)::write(conn, reply, sizeof reply - 1);
      ::close(conn);
    });
    HttpClientRequest req;
    req.url = QString("https://127.0.0.1:%1/").arg(listener.serverPort());
    req.connect_timeout_s = 5;
    QString text;
    try {
      http_fetch(req);
    } catch (const HttpTransportError& e) {
      text = QString::fromUtf8(e.what());
    }
    // Joined before the checks, because a failed check returns from the function and destroying a
    // thread that is still joinable ends the program.
    peer.join();
    QVERIFY2(text.startsWith("TLS failure: "), qPrintable(text));
    QVERIFY(!text.contains('\n'));
  }

  // A key pasted with a line break must not write a second header into the request.
  void header_with_line_break_refused_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("CRLF in value") << QByteArray("Authorization") << QByteArray("Bearer k\r\nX-Injected: 1");
    QTest::newRow("LF in value") << QByteArray("Authorization") << QByteArray("Bearer k\nX-Injected: 1");
    // The length of 10 counts the eight characters of "Bearer k", the zero byte and the "x";
    // without it the array would stop before the zero and the row would test nothing.
    QTest::newRow("NUL in value") << QByteArray("Authorization") << QByteArray("Bearer k\0x", 10);
    // Here the name carries the break: it holds a complete header line of its own ahead of the
    // real name, so names need checking as well as values.
    QTest::newRow("colon in name") << QByteArray("X-Injected: 1\r\nAuthorization") << QByteArray("Bearer k");
  }

  void header_with_line_break_refused() {
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, value);
    LoopbackHttpServer server([](const HttpRequest&) { return HttpResponse::text("ok"); });
    HttpClientRequest req;
    req.url = server.base_url() + "/";
    req.headers = {{name, value}};
    req.connect_timeout_s = 5;
    req.idle_timeout_s = 5;
    QString text;
    try {
      http_fetch(req);
    } catch (const HttpTransportError& e) {
      text = QString::fromUtf8(e.what());
    }
    QVERIFY2(text.startsWith("Request failed: "), qPrintable(text));
    QVERIFY(!text.contains("Bearer"));
    // No recorded request means the header was refused before sending, not trimmed and sent.
    QCOMPARE(server.request_count(), 0);
  }

  // libcurl can read local files through this scheme, so unless the client limits the schemes it
  // accepts, a configured address could return a file's contents as a response body.
  void other_schemes_refused() {
    HttpClientRequest req;
    req.url = "file:///etc/passwd";
    QVERIFY_THROWS_EXCEPTION(HttpTransportError, http_fetch(req));
  }
};

// Starts the tests with a QCoreApplication, so no display is needed. The moc file has to be
// included because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_http_client.moc"
