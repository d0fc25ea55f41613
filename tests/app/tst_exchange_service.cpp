/*
 * Drives ExchangeRateManager against an HTTP server on the loopback address and checks what it
 * sends, emits, keeps as its snapshot and writes to the rate cache. The server lives for the whole
 * run because the source addresses are fixed on first use, while each test row gets a fresh data
 * folder, no token and the default answers. A typical test sets a handler or a cache file,
 * attaches a Recorder, calls refresh_rates(), load_rates_cache() or start(), waits with settle()
 * and compares the recorded signals. Recorders must be attached before the call under test, since
 * some signals are emitted before it returns.
 */
#include "app/exchange_service.h"

#include "common/constants.h"

#include "support/loopback_http_server.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace varnok;
using varnok::test::HttpRequest;
using varnok::test::HttpResponse;
using varnok::test::LoopbackHttpServer;

namespace {

// These serve twice: initTestCase() appends them to the server's base address, and answer_for()
// matches them against the request. The query string is part of the match.
const QByteArray kWisePath = "/v1/rates?source=EUR";
const QByteArray kOpenErPath = "/v6/latest/EUR";
const QByteArray kFrankfurterPath = "/v1/latest";

// The three bodies differ in shape on purpose. This one lists EUR itself, the Frankfurter one
// names EUR only as its base, and the Wise one is a list of source and target pairs. All of them
// must end as a table that starts with EUR.
const QByteArray kOpenErBody =
    R"({"result":"success","time_last_update_utc":"Thu, 01 Jan 2026 00:02:31 +0000",)"
    R"("rates":{"EUR":1,"USD":1.08,"CNY":7.9}})";
const QByteArray kFrankfurterBody = R"({"amount":1.0,"base":"EUR","date":"2026-01-30","rates":{"USD":1.04,"JPY":161}})";
const QByteArray kWiseBody =
    R"([{"rate":1.07,"source":"EUR","target":"USD","time":"2026-01-05T10:00:00+0000"},)"
    R"({"rate":0.86,"source":"EUR","target":"GBP","time":"2026-01-05T10:00:00+0000"}])";

// The default handler. A wrong path gets a 404, so a badly built address shows up as a failed
// refresh instead of passing unnoticed.
HttpResponse answer_for(const HttpRequest& req) {
  if (req.path == kWisePath) return HttpResponse::json(kWiseBody);
  if (req.path == kOpenErPath) return HttpResponse::json(kOpenErBody);
  if (req.path == kFrankfurterPath) return HttpResponse::json(kFrankfurterBody);
  return HttpResponse::text("no such path", 404);
}

// Every signal of the manager, in the order it arrived.
struct Recorder {
  QStringList events;
  QList<ExchangeSnapshot> snapshots;
  QList<QMap<QString, QString>> catalogs;
  // Picks the status events and cuts the seven characters of "status:", so "status:updating/info"
  // becomes "updating/info".
  QStringList statuses() const {
    QStringList out;
    for (const QString& e : events)
      if (e.startsWith("status:")) out << e.mid(7);
    return out;
  }
};

// The lambdas hold r by reference, so r has to exist for as long as m can still emit. Signals
// emitted before this call are not recorded, which tests use to leave their preparation out of the
// comparison.
void record(ExchangeRateManager& m, Recorder& r) {
  QObject::connect(&m, &ExchangeRateManager::rates_updated, &m, [&r](const ExchangeSnapshot& s) {
    r.events << "rates:" + s.source;
    r.snapshots << s;
  });
  QObject::connect(&m, &ExchangeRateManager::status_changed, &m,
                   [&r](const QString& key, const QString& level) { r.events << "status:" + key + "/" + level; });
  QObject::connect(&m, &ExchangeRateManager::catalog_updated, &m, [&r](const QMap<QString, QString>& c) {
    r.events << "catalog";
    r.catalogs << c;
  });
}

}  // namespace

class TestExchangeService : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<LoopbackHttpServer> server_;
  std::unique_ptr<QTemporaryDir> root_;
  // The server's request count when the current row began. The server keeps its log across rows,
  // so new_requests() skips that many entries: with 7 earlier requests, the first one of this row
  // is entry 7.
  int baseline_ = 0;

  QString data_dir() const { return root_->filePath("local/Varnok"); }
  QString cache_path() const { return data_dir() + "/rates_cache.json"; }
  QList<HttpRequest> new_requests() const { return server_->requests().mid(baseline_); }
  // The file is closed when f goes out of scope, so the bytes are complete on disk before the
  // manager reads them.
  void write_cache(const QByteArray& bytes) {
    QVERIFY(QDir().mkpath(data_dir()));
    QFile f(cache_path());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }
  // A missing file gives empty bytes, so "no cache before and none after" also compares as
  // unchanged.
  QByteArray read_cache() const {
    QFile f(cache_path());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // Waits until the outstanding request of `m` has been handled.
  static bool settle(ExchangeRateManager& m) {
    // Runs the event loop for up to ten seconds and returns false if the request is still out. It
    // returns true at once when nothing is outstanding, so it only means something after a call
    // that started a request.
    return QTest::qWaitFor([&m] { return !m.is_request_outstanding(); }, 10000);
  }

 private slots:
  void initTestCase() {
    server_ = std::make_unique<LoopbackHttpServer>(answer_for);
    // The rate table reads its addresses once, on first use.
    qputenv("VARNOK_WISE_RATES_URL", (server_->base_url() + kWisePath).toUtf8());
    qputenv("VARNOK_OPEN_ER_RATES_URL", (server_->base_url() + kOpenErPath).toUtf8());
    qputenv("VARNOK_FRANKFURTER_RATES_URL", (server_->base_url() + kFrankfurterPath).toUtf8());
    QVERIFY(rate_source_by_id("open_er")->rates_url.startsWith("http://127.0.0.1:"));
  }

  void cleanupTestCase() { server_.reset(); }

  // Runs before every data row, not just every test function. The new folder replaces and deletes
  // the previous one, so no cache or token file carries over.
  void init() {
    root_ = std::make_unique<QTemporaryDir>();
    QVERIFY(root_->isValid());
    qputenv("LOCALAPPDATA", QFile::encodeName(root_->filePath("local")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root_->filePath("config")));
    // Tests set this variable in the process environment, where it would otherwise stay for the
    // next row.
    qunsetenv("WISE_API_TOKEN");
    // Undoes the failing, slow or stalling handler a previous test may have installed.
    server_->set_handler(answer_for);
    baseline_ = server_->request_count();
  }

  void request_line_and_headers_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("authorization");
    QTest::newRow("open_er") << "open_er" << kOpenErPath << QByteArray();
    QTest::newRow("frankfurter") << "frankfurter" << kFrankfurterPath << QByteArray();
    QTest::newRow("wise") << "wise" << kWisePath << QByteArray("Bearer tok-ü1");
  }
  void request_line_and_headers() {
    QFETCH(QString, source);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, authorization);
    // The token is set for all three sources, so the open_er and frankfurter rows show that it is
    // not sent to them. The spaces around it must be trimmed, and the ü must arrive as its UTF-8
    // bytes.
    qputenv("WISE_API_TOKEN", QString::fromUtf8(" tok-ü1 ").toUtf8());
    ExchangeRateManager m;
    m.set_rate_source(source);
    m.refresh_rates();
    QVERIFY(settle(m));
    const auto reqs = new_requests();
    QCOMPARE(reqs.size(), 1);
    const HttpRequest& r = reqs[0];
    QCOMPARE(r.method, QByteArray("GET"));
    QCOMPARE(r.path, path);
    QCOMPARE(r.headers.value("user-agent"), QByteArray("Varnok"));
    QCOMPARE(r.headers.value("authorization"), authorization);
    // Comparing the value alone would not tell a missing header from an empty one.
    QCOMPARE(r.headers.contains("authorization"), !authorization.isEmpty());
    // No attempt to switch to HTTP/2.
    QVERIFY(!r.headers.contains("upgrade"));
    QVERIFY(!r.headers.contains("http2-settings"));
  }

  void answers_become_snapshots_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<QString>("info_suffix");
    // The date is the first ten characters of the service's own time text. "Thu, 01 Jan 2026
    // 00:02:31 +0000" therefore gives "Thu, 01 Ja", while "2026-01-05T10:00:00+0000" gives a whole
    // date. The code lists also fix the order: EUR first, then the order of the reply.
    QTest::newRow("open_er") << "open_er" << "Thu, 01 Ja" << QStringList{"EUR", "USD", "CNY"} << "/docs/overview";
    QTest::newRow("frankfurter") << "frankfurter" << "2026-01-30" << QStringList{"EUR", "USD", "JPY"}
                                 << "frankfurter.dev/";
    QTest::newRow("wise") << "wise" << "2026-01-05" << QStringList{"EUR", "USD", "GBP"} << "docs.wise.com/";
  }
  void answers_become_snapshots() {
    QFETCH(QString, source);
    QFETCH(QString, date);
    QFETCH(QStringList, codes);
    QFETCH(QString, info_suffix);
    qputenv("WISE_API_TOKEN", "tok");
    ExchangeRateManager m;
    // A fixed clock makes updated_at exact. It is the time of the fetch, separate from the date
    // the service reports.
    m.set_clock([] { return QDateTime(QDate(2026, 2, 1), QTime(8, 9, 10)); });
    Recorder rec;
    record(m, rec);
    m.set_rate_source(source);
    m.refresh_rates();
    QVERIFY(settle(m));
    QCOMPARE(rec.statuses(), QStringList({"updating/info", "updated/success"}));
    QVERIFY(m.snapshot().has_value());
    const ExchangeSnapshot& s = *m.snapshot();
    QCOMPARE(s.date, date);
    QCOMPARE(s.eur_rates.codes(), codes);
    QCOMPARE(s.updated_at, QString("2026-02-01 08:09:10"));
    QCOMPARE(s.source, source);
    QCOMPARE(s.source_id, source);
    QVERIFY2(s.source_info_url.endsWith(info_suffix), qPrintable(s.source_info_url));
    // The signal is emitted once and carries the same snapshot that the manager keeps.
    QCOMPARE(rec.snapshots.size(), 1);
    QCOMPARE(rec.snapshots[0], s);
  }

  void failed_replies_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("with_snapshot");
    QTest::addColumn<QString>("expected");
    // The expected status depends on three things. A 401 or 403 from wise is reported as a token
    // problem, even when a snapshot exists. Any other failure is "offline/info" if there are older
    // rates to show and "error/error" if there are none. The same 401 from open_er is an ordinary
    // error.
    QTest::newRow("wise 401") << "wise" << 401 << QByteArray("{}") << false << "wise_no_token/error";
    QTest::newRow("wise 403 with snapshot") << "wise" << 403 << QByteArray("{}") << true << "wise_no_token/error";
    QTest::newRow("wise 404") << "wise" << 404 << QByteArray("{}") << false << "error/error";
    QTest::newRow("wise 500 with snapshot") << "wise" << 500 << QByteArray("{}") << true << "offline/info";
    QTest::newRow("open_er 401") << "open_er" << 401 << QByteArray("{}") << false << "error/error";
    QTest::newRow("open_er 500 with snapshot") << "open_er" << 500 << QByteArray("{}") << true << "offline/info";
    QTest::newRow("frankfurter 404") << "frankfurter" << 404 << QByteArray("{}") << false << "error/error";
    QTest::newRow("not json") << "open_er" << 200 << QByteArray("<html>") << false << "error/error";
    // The byte 0xFF can't occur in UTF-8, so this reply fails even though its status is 200 and
    // the rest of it looks like a good answer.
    QTest::newRow("not utf-8") << "open_er" << 200 << QByteArray("{\"result\":\"success\",\"rates\":{\"\xff\":1}}")
                               << true << "offline/info";
    QTest::newRow("refused by the reader") << "open_er" << 200 << QByteArray(R"({"result":"error"})") << false
                                           << "error/error";
    // Status 200 with a body the wise reader refuses: only the HTTP status may lead to the token
    // message, not a failed read.
    QTest::newRow("wise reader refusal is no token issue") << "wise" << 200 << QByteArray("{}") << false
                                                           << "error/error";
  }
  void failed_replies() {
    QFETCH(QString, source);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, with_snapshot);
    QFETCH(QString, expected);
    qputenv("WISE_API_TOKEN", "tok");
    ExchangeRateManager m;
    m.set_rate_source(source);
    // A first refresh with the default answers provides the snapshot, and also a cache file that
    // the failure must leave as it is. The recorder is attached later, so these events stay out of
    // the comparison.
    if (with_snapshot) {
      m.refresh_rates();
      QVERIFY(settle(m));
      QVERIFY(m.snapshot().has_value());
    }
    const QByteArray cache_before = read_cache();
    const auto snapshot_before = m.snapshot();
    server_->set_handler([status, body](const HttpRequest&) { return HttpResponse::json(body, status); });
    Recorder rec;
    record(m, rec);
    m.refresh_rates();
    QVERIFY(settle(m));
    // Comparing all events, not just the statuses, shows that a failure emits neither rates nor a
    // catalogue.
    QCOMPARE(rec.events, QStringList({"status:updating/info", "status:" + expected}));
    QCOMPARE(m.snapshot(), snapshot_before);
    QCOMPARE(read_cache(), cache_before);
  }

  void wise_without_token_sends_nothing() {
    ExchangeRateManager m;
    m.set_rate_source("wise");
    Recorder rec;
    record(m, rec);
    m.refresh_rates();
    // Checked without waiting: the missing token is reported inside refresh_rates(), with no
    // "updating" before it.
    QCOMPARE(rec.events, QStringList({"status:wise_no_token/error"}));
    QVERIFY(!m.is_request_outstanding());
    QCOMPARE(new_requests().size(), 0);
    // A token saved a moment later counts at once.
    QVERIFY(save_wise_bearer_token("saved-token"));
    // The same manager sends the saved token, so the token is looked up at each refresh and not
    // just once at construction.
    m.refresh_rates();
    QVERIFY(settle(m));
    QCOMPARE(new_requests().size(), 1);
    QCOMPARE(new_requests()[0].headers.value("authorization"), QByteArray("Bearer saved-token"));
  }

  void token_with_line_break_is_not_sent() {
    // A line break inside a header value would end the header and turn the rest into a header of
    // its own. The token is treated as missing and no request goes out, so the result is known
    // without waiting.
    qputenv("WISE_API_TOKEN", "tok\r\nX-Injected: 1");
    ExchangeRateManager m;
    m.set_rate_source("wise");
    Recorder rec;
    record(m, rec);
    m.refresh_rates();
    QCOMPARE(rec.events, QStringList({"status:wise_no_token/error"}));
    QCOMPARE(new_requests().size(), 0);
  }

  // init() has cleared the environment variable, so the token can only come from the old text
  // file. Its trailing newline must not reach the header, and after the refresh the .txt file is
  // gone and a .bin file stands in its place.
  void legacy_token_is_sent_and_moved() {
    QVERIFY(QDir().mkpath(data_dir()));
    QFile legacy(data_dir() + "/wise_api_token.txt");
    QVERIFY(legacy.open(QIODevice::WriteOnly));
    legacy.write("legacy-tok\n");
    legacy.close();
    ExchangeRateManager m;
    m.set_rate_source("wise");
    m.refresh_rates();
    QVERIFY(settle(m));
    QCOMPARE(new_requests().value(0).headers.value("authorization"), QByteArray("Bearer legacy-tok"));
    QVERIFY(!QFile::exists(data_dir() + "/wise_api_token.txt"));
    QVERIFY(QFile::exists(data_dir() + "/wise_api_token.bin"));
  }

  void bearer_never_follows_a_redirect_elsewhere() {
    // A second server on another port counts as a different origin. It would answer with valid
    // rates, so following the redirect would show both in its request count and as
    // "updated/success" in place of the error.
    LoopbackHttpServer elsewhere(answer_for);
    const QByteArray target = (elsewhere.base_url() + kWisePath).toUtf8();
    server_->set_handler([target](const HttpRequest&) {
      HttpResponse r = HttpResponse::text("moved", 302);
      r.reason = "Found";
      r.headers.append({"Location", target});
      return r;
    });
    qputenv("WISE_API_TOKEN", "secret-tok");
    ExchangeRateManager m;
    m.set_rate_source("wise");
    Recorder rec;
    record(m, rec);
    m.refresh_rates();
    QVERIFY(settle(m));
    QCOMPARE(elsewhere.request_count(), 0);
    QCOMPARE(rec.statuses().value(1), QString("error/error"));
  }

  void stalled_fetch_frees_the_guard() {
    server_->set_handler([](const HttpRequest&) {
      HttpResponse r;
      r.stall = true;
      return r;
    });
    ExchangeRateManager m;
    // The stalled server never answers, so only this 200 ms limit can end the request, well within
    // the ten seconds settle() allows.
    m.set_transfer_timeout_ms(200);
    Recorder rec;
    record(m, rec);
    m.refresh_rates();
    QVERIFY(m.is_request_outstanding());
    QVERIFY(settle(m));
    QCOMPARE(rec.statuses(), QStringList({"updating/info", "error/error"}));
    server_->set_handler(answer_for);
    // The second refresh goes out only if the timeout has cleared the outstanding flag; otherwise
    // it would be dropped and the last status would stay "error/error".
    m.refresh_rates();
    QVERIFY(settle(m));
    QCOMPARE(rec.statuses().last(), QString("updated/success"));
  }

  void second_refresh_while_outstanding_is_dropped() {
    server_->set_handler([](const HttpRequest& req) {
      HttpResponse r = answer_for(req);
      // The delay keeps the first request out while the next two calls are made. They are dropped,
      // not queued, and emit no "updating" of their own.
      r.delay_ms = 300;
      return r;
    });
    ExchangeRateManager m;
    Recorder rec;
    record(m, rec);
    m.refresh_rates();
    m.refresh_rates();
    m.refresh_rates();
    QVERIFY(settle(m));
    QCOMPARE(new_requests().size(), 1);
    QCOMPARE(rec.statuses(), QStringList({"updating/info", "updated/success"}));
  }

  void reply_is_read_under_its_own_source() {
    server_->set_handler([](const HttpRequest& req) {
      // The follow-up fetch is made to fail, so the one snapshot and the cache file can only come
      // from the open_er reply.
      if (req.path == kFrankfurterPath) return HttpResponse::json("{}", 500);
      HttpResponse r = answer_for(req);
      r.delay_ms = 200;
      return r;
    });
    ExchangeRateManager m;
    Recorder rec;
    record(m, rec);
    m.refresh_rates();  // open_er
    m.set_rate_source("frankfurter");
    m.refresh_rates();  // dropped: one request is out
    // settle() alone could return between the first reply and the follow-up request. Four statuses
    // mean that both fetches have begun and ended.
    QVERIFY(QTest::qWaitFor([&] { return rec.statuses().size() >= 4; }, 10000));
    QVERIFY(settle(m));
    QCOMPARE(rec.snapshots.size(), 1);
    QCOMPARE(rec.snapshots[0].source, QString("open_er"));
    QCOMPARE(rec.snapshots[0].source_id, QString("open_er"));
    QVERIFY(rec.snapshots[0].source_info_url.endsWith("/docs/overview"));
    // The file has to name the source that was asked, although frankfurter was already selected
    // when the reply arrived. Otherwise the next load would take these rates for the wrong source.
    const auto cache = ordered_json::parse(read_cache().toStdString());
    QCOMPARE(cache["rate_source_id"].get<std::string>(), std::string("open_er"));
    QCOMPARE(cache["source"].get<std::string>(), std::string("open_er"));
    // The newly chosen source is fetched right after, not at the next tick.
    const auto reqs = new_requests();
    QCOMPARE(reqs.size(), 2);
    QCOMPARE(reqs[1].path, kFrankfurterPath);
    // The second fetch ends as "offline/info" and not as an error, because the open_er snapshot is
    // still held.
    QCOMPARE(rec.statuses(),
             QStringList({"updating/info", "updated/success", "updating/info", "offline/info"}));
  }

  void written_cache_bytes() {
    // The file is replaced, not merged: old_key must be gone afterwards.
    write_cache(R"({"old_key": 1, "date": "x"})");
    server_->set_handler([](const HttpRequest&) {
      return HttpResponse::json(R"({"date":"2026-01-30","rates":{"usd":1.04,"JPY":161,"IDR":17000.5,"BIG":1e15}})");
    });
    ExchangeRateManager m;
    m.set_clock([] { return QDateTime(QDate(2026, 2, 1), QTime(8, 9, 10)); });
    m.set_rate_source("frankfurter");
    m.refresh_rates();
    QVERIFY(settle(m));
    // Fixes the exact layout: two-space indent, this key order and no newline at the end. EUR is
    // put in front although the reply lacks it, "usd" becomes "USD", and the other codes keep the
    // reply's order. Whole numbers are written as decimals, so 161 becomes 161.0 and 1e15 is
    // written out in full.
    const QByteArray expected =
        "{\n"
        "  \"date\": \"2026-01-30\",\n"
        "  \"updated_at\": \"2026-02-01 08:09:10\",\n"
        "  \"source\": \"frankfurter\",\n"
        "  \"rate_source_id\": \"frankfurter\",\n"
        "  \"source_info_url\": \"" + rate_source_by_id("frankfurter")->info_url.toUtf8() + "\",\n"
        "  \"eur_rates\": {\n"
        "    \"EUR\": 1.0,\n"
        "    \"USD\": 1.04,\n"
        "    \"JPY\": 161.0,\n"
        "    \"IDR\": 17000.5,\n"
        "    \"BIG\": 1000000000000000.0\n"
        "  }\n"
        "}";
    QCOMPARE(read_cache(), expected);
    // Written whole through a temporary file: nothing else is left in the folder.
    QCOMPARE(QDir(data_dir()).entryList(QDir::Files | QDir::Hidden), QStringList({"rates_cache.json"}));
  }

  void cache_acceptance_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("taken");
    const QByteArray good = R"({"date":"2026-01-01","updated_at":"2026-01-01 10:00:00","source":"open_er",)"
                            R"("rate_source_id":"open_er","source_info_url":"https:\/\/i.example\/","eur_rates":{"EUR":1.0,"USD":1.1}})";
    // A file without a source id counts as an open_er file. It is therefore taken when open_er is
    // selected and refused for the other two.
    const QByteArray legacy = R"({"date":"2026-01-01","updated_at":"2026-01-01 10:00:00","eur_rates":{"USD":1.1}})";
    QTest::newRow("whole file") << "open_er" << good << true;
    QTest::newRow("without source id, open_er") << "open_er" << legacy << true;
    QTest::newRow("without source id, wise") << "wise" << legacy << false;
    QTest::newRow("without source id, frankfurter") << "frankfurter" << legacy << false;
    QTest::newRow("null source id, open_er")
        << "open_er" << QByteArray(R"({"date":"d","updated_at":"u","rate_source_id":null,"eur_rates":{}})") << true;
    QTest::newRow("other source") << "open_er"
                                  << QByteArray(R"({"date":"d","updated_at":"u","rate_source_id":"frankfurter","eur_rates":{}})")
                                  << false;
    QTest::newRow("frankfurter file, frankfurter")
        << "frankfurter" << QByteArray(R"({"date":"d","updated_at":"u","rate_source_id":"frankfurter","eur_rates":{}})")
        << true;
    QTest::newRow("root list") << "open_er" << QByteArray("[1,2]") << false;
    QTest::newRow("root text") << "open_er" << QByteArray(R"("x")") << false;
    QTest::newRow("root number") << "open_er" << QByteArray("5") << false;
    QTest::newRow("root null") << "open_er" << QByteArray("null") << false;
    QTest::newRow("not json") << "open_er" << QByteArray("{\"date\":") << false;
    QTest::newRow("not utf-8") << "open_er" << QByteArray("{\"date\":\"\xff\",\"updated_at\":\"u\",\"eur_rates\":{}}") << false;
    QTest::newRow("rates a list") << "open_er" << QByteArray(R"({"date":"d","updated_at":"u","eur_rates":[]})") << false;
    // One unreadable rate refuses the whole file; the good USD rate beside it is not kept.
    QTest::newRow("one bad rate") << "open_er"
                                  << QByteArray(R"({"date":"d","updated_at":"u","eur_rates":{"USD":1.1,"X":"abc"}})")
                                  << false;
    QTest::newRow("null rate") << "open_er" << QByteArray(R"({"date":"d","updated_at":"u","eur_rates":{"X":null}})") << false;
    // Text that reads as a number is accepted as a rate, unlike the "abc" above.
    QTest::newRow("numeric text rate") << "open_er"
                                       << QByteArray(R"({"date":"d","updated_at":"u","eur_rates":{"X":"2.5"}})") << true;
    QTest::newRow("without updated_at") << "open_er" << QByteArray(R"({"date":"d","eur_rates":{}})") << false;
    QTest::newRow("without date") << "open_er" << QByteArray(R"({"updated_at":"u","eur_rates":{}})") << false;
    QTest::newRow("without rates") << "open_er" << QByteArray(R"({"date":"d","updated_at":"u"})") << false;
    // The rates must be present and be an object, but the object may be empty.
    QTest::newRow("empty rates") << "open_er" << QByteArray(R"({"date":"d","updated_at":"u","eur_rates":{}})") << true;
    QTest::newRow("numeric date") << "open_er" << QByteArray(R"({"date":20260101,"updated_at":"u","eur_rates":{}})") << true;
  }
  void cache_acceptance() {
    QFETCH(QString, source);
    QFETCH(QByteArray, file);
    QFETCH(bool, taken);
    write_cache(file);
    ExchangeRateManager m;
    m.set_rate_source(source);
    Recorder rec;
    record(m, rec);
    m.load_rates_cache();
    if (taken) {
      // The source text varies between rows, so the expected event is built from the recorded
      // snapshot; the fixed parts are the order and the absence of other events. Loading works
      // within the call, so there is nothing to wait for.
      QCOMPARE(rec.events, QStringList({"rates:" + rec.snapshots.value(0).source, "status:cache/cache"}));
      QVERIFY(m.snapshot().has_value());
      QCOMPARE(m.snapshot()->source_id, source);
    } else {
      // A refused file is passed over silently, without even an error status.
      QVERIFY(rec.events.isEmpty());
      QVERIFY(!m.snapshot().has_value());
    }
    QCOMPARE(new_requests().size(), 0);
  }

  void cache_fields_repaired() {
    write_cache(R"({"date":"2026-01-01","updated_at":"2026-01-01 10:00:00","source_info_url":"",)"
                R"("eur_rates":{"usd":1.1,"cny":"7.5","EUR":1}})");
    ExchangeRateManager m;
    m.load_rates_cache();
    QVERIFY(m.snapshot().has_value());
    const ExchangeSnapshot& s = *m.snapshot();
    // Codes are put in upper case and keep the order of the file. EUR stays last here: it is put
    // in front when a reply lacks it, not moved when a file already has it.
    QCOMPARE(s.eur_rates.codes(), QStringList({"USD", "CNY", "EUR"}));
    QCOMPARE(s.eur_rates.value("CNY").value_or(0), 7.5);
    // The file names no source, so the text falls back to "cache", while the id falls back to
    // open_er.
    QCOMPARE(s.source, QString("cache"));
    QCOMPARE(s.source_id, QString("open_er"));
    QCOMPARE(s.source_info_url, rate_source_by_id("open_er")->info_url);
    QCOMPARE(s.date, QString("2026-01-01"));
    QCOMPARE(s.updated_at, QString("2026-01-01 10:00:00"));
    // Loading the cache never grows the catalogue.
    write_cache(R"({"date":"d","updated_at":"u","eur_rates":{"ZZZ":1.5}})");
    m.load_rates_cache();
    QVERIFY(!m.catalog().contains("ZZZ"));
  }

  void success_order_and_catalog_growth() {
    server_->set_handler([](const HttpRequest&) {
      return HttpResponse::json(R"({"result":"success","rates":{"USD":1.1,"XAU":0.0004,"XAG":0.03}})");
    });
    ExchangeRateManager m;
    const QMap<QString, QString> seeded = m.catalog();
    QStringList order;
    // The slot runs during the emission, so looking for the file at that moment shows whether the
    // cache had been written yet. The folder starts empty, which makes the first appearance of the
    // file meaningful.
    connect(&m, &ExchangeRateManager::catalog_updated, this,
            [&](const QMap<QString, QString>&) { order << (QFile::exists(cache_path()) ? "catalog+file" : "catalog"); });
    connect(&m, &ExchangeRateManager::rates_updated, this,
            [&](const ExchangeSnapshot&) { order << (QFile::exists(cache_path()) ? "rates+file" : "rates"); });
    connect(&m, &ExchangeRateManager::status_changed, this, [&](const QString& key, const QString&) { order << key; });
    Recorder rec;
    record(m, rec);
    m.refresh_rates();
    QVERIFY(settle(m));
    // The catalogue goes out before the file is written, and the rates after it. A listener for
    // rates_updated can thus rely on knowing the new codes and on finding the cache on disk.
    QCOMPARE(order, QStringList({"updating", "catalog", "rates+file", "updated"}));
    QCOMPARE(rec.catalogs.size(), 1);
    // Only XAU and XAG are new, so 35 seeded names become 37. A code without a known name is
    // listed under itself, and USD keeps its seeded name.
    QCOMPARE(rec.catalogs[0].size(), seeded.size() + 2);
    QCOMPARE(rec.catalogs[0].value("XAU"), QString("XAU"));
    QCOMPARE(rec.catalogs[0].value("USD"), seeded.value("USD"));
    m.refresh_rates();
    QVERIFY(settle(m));
    QCOMPARE(rec.catalogs.size(), 1);  // nothing new, no second catalogue
  }

  void start_restores_cache_then_reports_offline() {
    write_cache(R"({"date":"2026-01-01","updated_at":"2026-01-01 10:00:00","source":"open_er",)"
                R"("rate_source_id":"open_er","source_info_url":"https:\/\/i.example\/","eur_rates":{"EUR":1.0,"USD":1.1}})");
    server_->set_handler([](const HttpRequest&) { return HttpResponse::text("down", 503); });
    ExchangeRateManager m;
    Recorder rec;
    record(m, rec);
    QVERIFY(!m.is_timer_active());
    m.start();
    QVERIFY(settle(m));
    // start() announces the catalogue, then the cached rates, and only then fetches. Because the
    // cache supplied a snapshot, the 503 is reported as offline and the old USD rate stays
    // available.
    QCOMPARE(rec.events, QStringList({"catalog", "rates:open_er", "status:cache/cache", "status:updating/info",
                                      "status:offline/info"}));
    QVERIFY(m.is_timer_active());
    QCOMPARE(m.snapshot()->eur_rates.value("USD").value_or(0), 1.1);
  }

  void start_foreign_cache_then_error() {
    write_cache(R"({"date":"d","updated_at":"u","rate_source_id":"frankfurter","eur_rates":{}})");
    server_->set_handler([](const HttpRequest&) { return HttpResponse::text("down", 500); });
    ExchangeRateManager m;
    Recorder rec;
    record(m, rec);
    m.start();
    QVERIFY(settle(m));
    // The cache belongs to another source and is ignored, so there is no snapshot and the same
    // kind of failure is now an error.
    QCOMPARE(rec.events, QStringList({"catalog", "status:updating/info", "status:error/error"}));
  }

  void start_wise_without_token() {
    write_cache(R"({"date":"d","updated_at":"u","rate_source_id":"wise","eur_rates":{"USD":1.0}})");
    ExchangeRateManager m;
    m.set_rate_source("wise");
    Recorder rec;
    record(m, rec);
    m.start();
    // Cached wise rates are shown even without a token; only the fetch needs one. "rates:cache" is
    // the fallback text, as the file names no source. Nothing was sent, so no wait is needed.
    QCOMPARE(rec.events, QStringList({"catalog", "rates:cache", "status:cache/cache", "status:wise_no_token/error"}));
    QVERIFY(m.is_timer_active());
    QCOMPARE(new_requests().size(), 0);
  }

  void intervals_data() {
    QTest::addColumn<int>("minutes");
    QTest::addColumn<qint64>("ms");
    // Zero and negative values are raised to one minute, so the timer can't fire without pause.
    QTest::newRow("zero") << 0 << qint64(60000);
    QTest::newRow("negative") << -5 << qint64(60000);
    QTest::newRow("one") << 1 << qint64(60000);
    QTest::newRow("six hours") << 360 << qint64(21600000);
    // 43200 minutes times 60000 is 2592000000 ms, more than the 2147483647 a 32-bit int can hold,
    // so the interval has to be computed and returned in 64 bits.
    QTest::newRow("thirty days") << 43200 << qint64(2592000000);
  }
  void intervals() {
    QFETCH(int, minutes);
    QFETCH(qint64, ms);
    ExchangeRateManager m;
    QCOMPARE(m.refresh_interval_ms(), qint64(60000));
    m.set_refresh_interval(minutes);
    QCOMPARE(m.refresh_interval_ms(), ms);
    QVERIFY(!m.is_timer_active());  // only start() starts the timer
    QCOMPARE(new_requests().size(), 0);
  }

  void unknown_source_selects_default() {
    ExchangeRateManager m;
    QCOMPARE(m.rate_source_id(), QString("open_er"));
    m.set_rate_source("frankfurter");
    QCOMPARE(m.rate_source_id(), QString("frankfurter"));
    // Ids are matched with case. An unknown id goes back to open_er; it does not leave the earlier
    // choice in place.
    m.set_rate_source("Frankfurter");
    QCOMPARE(m.rate_source_id(), QString("open_er"));
    QCOMPARE(new_requests().size(), 0);
  }

  void catalog_seeded_with_english_names() {
    ExchangeRateManager m;
    QCOMPARE(m.catalog().value("USD"), QString("US Dollar"));
    QCOMPARE(m.catalog().value("EUR"), QString("Euro"));
    QCOMPARE(m.catalog().size(), qsizetype(CURRENCY_NAMES_ML.size()));
    // The first size check follows the name table, while this one fixes its length: adding or
    // removing a currency means changing this number too.
    QCOMPARE(m.catalog().size(), 35);
  }
};

// The manager needs an event loop for its requests and timer but no window, so this runs without a
// display.
QTEST_GUILESS_MAIN(TestExchangeService)
#include "tst_exchange_service.moc"
