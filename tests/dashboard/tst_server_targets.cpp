/*
 * Checks the free functions that turn subscriptions and server records into ping targets and into
 * the texts shown beside them. The country guess, the literal address test and the country label
 * run from data tables, one row per rule, while the rest build small lists by hand. Target lists
 * come from item names or record targets, and the merge then combines an automatic list with a
 * manual one. Most expectations concern precedence and duplicates: which source wins, which entry
 * is kept and in what order.
 */
#include <QTest>

#include "dashboard/server_targets.h"
#include "support/item_builder.h"

using namespace varnok;
using varnok::test::make_item;

namespace {

// Billing amounts are in CNY and the id is the same for each record, so the tests that use several
// records cannot depend on the id to tell them apart.
ServerRecord record(const QString& name, const QString& provider, const QString& target, double amount,
                    const QString& cycle = QStringLiteral("monthly"), const QString& note = QString(),
                    bool monitor = true) {
  ServerRecord r;
  r.id = QStringLiteral("r");
  r.name = name;
  r.provider = provider;
  r.target = target;
  r.billing_amount = amount;
  r.billing_cycle = cycle;
  r.currency = QStringLiteral("CNY");
  r.note = note;
  r.monitor_enabled = monitor;
  return r;
}

}  // namespace

class TestServerTargets : public QObject {
  Q_OBJECT

 private slots:
  // The rows fix the order of the guess: the note is tried first, then the last label of the host
  // name. An empty expected value means no guess, which is preferred to a wrong one.
  void inference_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("expected");
    QTest::newRow("place word") << "1.2.3.4" << "Tokyo, Japan" << "jp";
    // The note holds both place names, so the order of the lookup decides. China is matched first
    // and the result is cn, not hk; the next row pins the same for Chinese text.
    QTest::newRow("china before hong kong") << "h" << "Hong Kong, China" << "cn";
    QTest::newRow("chinese before hong kong") << "h" << QStringLiteral("中国香港") << "cn";
    QTest::newRow("traditional") << "h" << QStringLiteral("韓國首爾") << "kr";
    // Place words match as substrings: "Duke" contains "uk", so the note yields gb. Changing to
    // whole words would alter this result.
    QTest::newRow("uk inside a word") << "h" << "Duke street" << "gb";
    // A two-letter note counts as a code when it is the whole note after trimming. The host "h"
    // has no domain to help, so us can come from the note alone.
    QTest::newRow("whole note is a code") << "h" << " US " << "us";
    QTest::newRow("note wins over domain") << "a.example.de" << "Paris, France" << "fr";
    QTest::newRow("country-code domain") << "a.example.de" << "" << "de";
    // Two letters at the end are not enough: io is treated as a generic ending and gives no
    // country.
    QTest::newRow("generic domain") << "a.example.io" << "" << "";
    // Scheme, port and path have to come off before the last label is read, otherwise it would be
    // "fr:8443/p" and match nothing.
    QTest::newRow("url with port and path") << "https://a.example.fr:8443/p" << "" << "fr";
    QTest::newRow("upper-case host") << " NODE.EXAMPLE.JP " << "" << "jp";
    QTest::newRow("host with port") << "a.example.nl:22" << "" << "nl";
    QTest::newRow("literal ip") << "203.0.113.7" << "" << "";
    // The address ends in "ca", which would look like a country code if literal addresses were not
    // ruled out before the suffix is examined.
    QTest::newRow("literal ipv6 ending in letters") << "2001:db8::ca" << "" << "";
    // The last label is two characters long but not ASCII, so a length check alone would let it
    // through.
    QTest::newRow("non-ascii label") << QStringLiteral("a.example.рф") << "" << "";
    QTest::newRow("three letters in note") << "h" << "fra" << "";
    QTest::newRow("only dots") << "..." << "" << "";
    QTest::newRow("empty") << "" << "  " << "";
  }
  void inference() {
    QFETCH(QString, target);
    QFETCH(QString, note);
    QFETCH(QString, expected);
    QCOMPARE(_infer_target_country_code(target, note), expected);
  }

  // The test is strict about form, since its answer decides whether a target is treated as an
  // address or as a host name.
  void literal_ip_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");
    QTest::newRow("ipv4") << "8.8.8.8" << true;
    QTest::newRow("ipv4 leading zero") << "8.8.8.08" << false;
    QTest::newRow("ipv4 three parts") << "8.8.8" << false;
    QTest::newRow("ipv4 out of range") << "256.1.1.1" << false;
    // A zone after % belongs to IPv6 only. There it must not be empty, as the "fe80::1%" row
    // shows.
    QTest::newRow("ipv4 with zone") << "8.8.8.8%eth0" << false;
    QTest::newRow("ipv6 short") << "::1" << true;
    QTest::newRow("ipv6 full") << "2606:4700:0:0:0:0:0:1111" << true;
    QTest::newRow("ipv6 embedded ipv4") << "::ffff:1.2.3.4" << true;
    QTest::newRow("ipv6 zone") << "fe80::1%eth0" << true;
    QTest::newRow("ipv6 empty zone") << "fe80::1%" << false;
    // The double colon stands for a run of zero groups; with two of them the length of each run
    // would be ambiguous.
    QTest::newRow("ipv6 two double colons") << "1::2::3" << false;
    QTest::newRow("bracketed") << "[::1]" << false;
    QTest::newRow("host") << "example.com" << false;
    // No trimming happens here, so a caller has to trim first. The full-width digit in the next
    // row must fail too, although Unicode classes it as a digit.
    QTest::newRow("padded") << " 8.8.8.8" << false;
    QTest::newRow("full-width digits") << QStringLiteral("８.8.8.8") << false;
  }
  void literal_ip() {
    QFETCH(QString, text);
    QFETCH(bool, expected);
    QCOMPARE(_is_literal_ip(text), expected);
  }

  void country_label_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("expected");
    QTest::newRow("en") << "de" << "en" << "Germany";
    // Languages other than zh fall back to the English name, and the code is trimmed and
    // lower-cased before the lookup.
    QTest::newRow("other language") << "DE " << "fr" << "Germany";
    QTest::newRow("zh") << "hk" << "zh" << QStringLiteral("中国香港");
    // A well-formed code without a table entry is shown in capitals, whatever the language; a
    // malformed one such as "usa" gives an empty label.
    QTest::newRow("outside table") << "fi" << "zh" << "FI";
    QTest::newRow("invalid") << "usa" << "en" << "";
  }
  void country_label() {
    QFETCH(QString, code);
    QFETCH(QString, lang);
    QFETCH(QString, expected);
    QCOMPARE(_country_label(code, lang), expected);
  }

  void server_items() {
    QVERIFY(_is_server_subscription(
        make_item({.id = "id", .name = "a", .amount = 5, .start_date = "2026-01-10", .tag = SERVER_TAG})));
    QVERIFY(!_is_server_subscription(make_item(
        {.id = "id", .name = "a", .category = "income", .amount = 5, .start_date = "2026-01-10", .tag = SERVER_TAG})));
    QVERIFY(!_is_server_subscription(
        make_item({.id = "id", .name = "a", .amount = 5, .start_date = "2026-01-10", .tag = QStringLiteral("域名")})));
    // The list keeps first-seen order: " a " is trimmed to a, the empty name is dropped, b is
    // skipped as income and the second a is a repeat. The items share one id, so repeats are
    // recognised by name.
    const QList<SubscriptionItem> items{
        make_item({.id = "id", .name = " a ", .amount = 5, .start_date = "2026-01-10", .tag = SERVER_TAG}),
        make_item({.id = "id", .name = "", .amount = 5, .start_date = "2026-01-10", .tag = SERVER_TAG}),
        make_item({.id = "id",
                   .name = "b",
                   .category = "income",
                   .amount = 5,
                   .start_date = "2026-01-10",
                   .tag = SERVER_TAG}),
        make_item({.id = "id", .name = "a", .amount = 5, .start_date = "2026-01-10", .tag = SERVER_TAG}),
        make_item({.id = "id", .name = "c", .amount = 5, .start_date = "2026-01-10", .tag = SERVER_TAG})};
    QCOMPARE(_subscription_server_targets(items), QStringList({"a", "c"}));
  }

  void row_texts() {
    // Zero is a real latency and must be shown; a check for "greater than zero" would lose it. The
    // value for "unknown" is -1.
    QCOMPARE(_server_item_status_text("en", true, 0, ""), QStringLiteral("0 ms"));
    QCOMPARE(_server_item_status_text("zh", true, -1, ""), QStringLiteral("在线"));
    QCOMPARE(_server_item_status_text("en", false, -1, "  "), QStringLiteral("Offline"));
    QCOMPARE(_server_item_status_text("zh", false, -1, " Request timed out "), QStringLiteral("Request timed out"));

    // The note and the country label for "de" are both "Germany", so the word appears once instead
    // of twice.
    QCOMPARE(_server_item_meta_text(make_item({.id = "id",
                                               .name = "h",
                                               .amount = 5,
                                               .start_date = "2026-01-10",
                                               .notes = " Germany ",
                                               .tag = SERVER_TAG}),
                                    "de", "en", "23 ms"),
             QStringLiteral("Germany · 23 ms"));
    QCOMPARE(_server_item_meta_text(make_item({.id = "id",
                                               .name = "h",
                                               .amount = 5,
                                               .start_date = "2026-01-10",
                                               .notes = "backup",
                                               .tag = SERVER_TAG}),
                                    "", "en"),
             QStringLiteral("backup"));
    QCOMPARE(
        _server_item_meta_text(
            make_item({.id = "id", .name = "h", .amount = 5, .start_date = "2026-01-10", .tag = SERVER_TAG}), "", "en"),
        QStringLiteral("Server node"));
    // "xx1" is not a valid code and there is no note or status, so the generic text is used, here
    // in Chinese.
    QCOMPARE(_server_item_meta_text(
                 make_item({.id = "id", .name = "h", .amount = 5, .start_date = "2026-01-10", .tag = SERVER_TAG}),
                 "xx1", "zh"),
             QStringLiteral("服务器节点"));
  }

  void tooltip() {
    // A fixed day keeps the renewal part the same whenever the test runs; the same day goes to the
    // tooltip and to the comparison below.
    const QDate today(2026, 3, 1);
    const SubscriptionItem item = make_item(
        {.id = "id", .name = "h", .amount = 5, .start_date = "2026-01-10", .notes = "a<b & \"c\"", .tag = SERVER_TAG});
    // The heading joins status, country and note in that order. The note contains <, & and quotes,
    // so it must be escaped before it enters the markup.
    const QString html = _server_item_tooltip(item, "jp", "en", "Offline", today);
    QVERIFY2(html.startsWith(QStringLiteral("<div style=\"white-space:nowrap;\"><div style=\"color:#f5f5f4; "
                                            "font-weight:600;\">Offline · Japan · a&lt;b &amp; &quot;c&quot;"
                                            "</div><div style=\"margin-top:4px;\">")),
             qPrintable(html));
    QVERIFY(html.contains(item.next_renewal_tooltip_html("en", today)));
    QVERIFY(html.endsWith(QStringLiteral("</div></div>")));

    // A one-time payment from 2025-01-01 has no renewal after 2026-03-01, so the tooltip shows its
    // "no expiry" line. With status, country and note empty as well, the heading falls back to the
    // word for server.
    SubscriptionItem ended =
        make_item({.id = "id", .name = "h", .amount = 5, .start_date = "2026-01-10", .tag = SERVER_TAG});
    ended.billing_type = QStringLiteral("once");
    ended.start_date = QStringLiteral("2025-01-01");
    const QString none = _server_item_tooltip(ended, "", "zh", "", today);
    QVERIFY2(none.contains(QStringLiteral("font-weight:600;\">服务器</div>")), qPrintable(none));
    QVERIFY(none.contains(QStringLiteral("<div style=\"color:#a8a29e; margin-top:4px;\">无到期信息</div>")));
  }

  void record_targets() {
    // A is trimmed, B has no target, C is not monitored, and D repeats A's address, which leaves
    // the addresses of A and E in record order.
    const QList<ServerRecord> servers{record("A", "", " 1.1.1.1 ", 1), record("B", "", "", 1),
                                      record("C", "", "2.2.2.2", 1, "monthly", "", false),
                                      record("D", "", "1.1.1.1", 1), record("E", "", "3.3.3.3", 1)};
    QCOMPARE(_server_record_targets(servers), QStringList({"1.1.1.1", "3.3.3.3"}));
  }

  void metadata() {
    // Each record covers one case: a name equal to the target, no name, an amount and cycle
    // outside the usual, and two records for one address.
    const QList<ServerRecord> servers{
        record("web", "Hoster", "web", 12.5, "monthly", " Tokyo "),
        record("", "", "10.0.0.1", 100, "yearly", "", false),
        record("box", "", "box.example.de", 1e6, "weekly"),
        record("old", "", "5.5.5.5", 1),
        record("new", "", "5.5.5.5", 2),
    };
    const auto meta = _server_record_target_metadata(servers, "en");
    QCOMPARE(meta.keys(), QStringList({"web", "10.0.0.1", "box.example.de", "5.5.5.5"}));
    // Name equals the target: provider first in the parts; the name appears twice.
    QCOMPARE(meta.value("web"), (ServerTargetMetadata{.label = "web",
                                                      .tooltip = "web\nweb\nHoster\nHoster · Monthly · CNY 12.5\nTokyo",
                                                      .note_hint = "Tokyo"}));
    // Unmonitored records count; the label falls back to the target.
    QCOMPARE(meta.value("10.0.0.1").tooltip, QStringLiteral("10.0.0.1\n10.0.0.1\nYearly · CNY 100"));
    // The target leads the parts but is left out of the joined line; an unknown cycle stays a key.
    QCOMPARE(meta.value("box.example.de").tooltip, QStringLiteral("box\nbox.example.de\nweekly · CNY 1e+06"));
    // Both "old" and "new" use this address; the later record replaces the metadata of the earlier
    // one, while the key stays single.
    QCOMPARE(meta.value("5.5.5.5").label, QStringLiteral("new"));

    // Billing labels: Chinese for "zh", the key for any language but "en".
    QVERIFY(_server_record_target_metadata(servers, "zh").value("web").tooltip.contains(
        QStringLiteral(" · ") + _billing_label("monthly", "zh") + QStringLiteral(" · ")));
    QVERIFY(_server_record_target_metadata(servers, "fr").value("web").tooltip.contains(" · monthly · "));
  }

  void merge() {
    const auto merged = _merge_monitor_targets({"a", "b", "a"}, {"c", "b", "c", "d"});
    // b is in both lists and keeps the automatic flag, because the first list is taken before the
    // second. Repeats inside either list collapse to the first one.
    const QList<MonitorTarget> expected{{"a", true}, {"b", true}, {"c", false}, {"d", false}};
    QCOMPARE(merged, expected);
  }
};

QTEST_GUILESS_MAIN(TestServerTargets)
#include "tst_server_targets.moc"
