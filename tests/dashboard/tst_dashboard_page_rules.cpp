/*
 * Covers the dashboard page's rules for order, visibility, country caching and server lookup as
 * plain functions on lists and maps, without a window. Small builders create records and items, a
 * rule is applied, and the result is compared by id, index or key. Several rules work in place on
 * a cache or list and return whether anything changed, so the tests check the return value and the
 * remaining content together. Targets are matched by trimmed text throughout.
 */
#include <QTest>

#include "common/constants.h"
#include "dashboard/dashboard_page_rules.h"
#include "dashboard/dashboard_vocabulary.h"
#include "support/item_builder.h"

using namespace varnok;
using varnok::test::make_item;

namespace {

// Parameters after the target default to blank text and an enabled monitor, so each call names
// only what its rule looks at.
ServerRecord record(const QString& target, const QString& name = QString(), const QString& provider = QString(),
                    const QString& note = QString(), bool monitored = true) {
  ServerRecord r;
  // Joining target and name keeps ids apart for records that share one of the two.
  r.id = target + name;
  r.name = name;
  r.provider = provider;
  r.target = target;
  r.note = note;
  r.monitor_enabled = monitored;
  return r;
}

QStringList ids(const QList<SubscriptionItem>& items) {
  QStringList out;
  for (const auto& i : items) out.append(i.id);
  return out;
}

// The name repeats the id, so a list built here can be checked through ids() alone.
QList<SubscriptionItem> items_of(const QStringList& ids) {
  QList<SubscriptionItem> out;
  for (const QString& id : ids) out.append(make_item({.id = id, .name = id}));
  return out;
}

}  // namespace

class TestDashboardPageRules : public QObject {
  Q_OBJECT
 private slots:
  // A saved order is a wish, not a filter: items it names come first, the rest follow in ledger
  // order, and no item is lost or doubled.
  void saved_item_order_data() {
    QTest::addColumn<QStringList>("ledger");
    QTest::addColumn<QStringList>("saved");
    QTest::addColumn<QStringList>("expected");
    const QStringList abcd{"a", "b", "c", "d"};
    QTest::newRow("no order keeps the ledger's") << abcd << QStringList{} << abcd;
    QTest::newRow("blank ids only") << abcd << QStringList{"", "  "} << abcd;
    QTest::newRow("named first, rest in ledger order") << abcd << QStringList{"c", "a"} << QStringList{"c", "a", "b", "d"};
    // "x" is unknown, the second "d" is a repeat and " " is blank, so only d and b count. The
    // items left over, a and c, follow in ledger order.
    QTest::newRow("unknown and repeated ids") << abcd << QStringList{"x", "d", "d", " ", "b"}
                                              << QStringList{"d", "b", "a", "c"};
    QTest::newRow("one item keeps its place") << QStringList{"a"} << QStringList{"z"} << QStringList{"a"};
    QTest::newRow("nothing loaded") << QStringList{} << QStringList{"a"} << QStringList{};
  }
  void saved_item_order() {
    QFETCH(QStringList, ledger);
    QFETCH(QStringList, saved);
    QFETCH(QStringList, expected);
    QCOMPARE(ids(_apply_saved_item_order(items_of(ledger), saved)), expected);
  }

  // The result holds both known frames exactly once, whatever was stored. Unknown names are
  // dropped, repeats count once and a missing frame is appended.
  void widget_order_data() {
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("expected");
    const QStringList grid_first{"top_metrics", "subscription"};
    QTest::newRow("missing") << QStringList{} << grid_first;
    QTest::newRow("frame twice and a stranger") << QStringList{"subscription", "subscription", "x"}
                                                << QStringList{"subscription", "top_metrics"};
    // With nothing usable left, the result is the same as for an empty list.
    QTest::newRow("stranger only") << QStringList{"mini_rate"} << grid_first;
    QTest::newRow("both named") << QStringList{"top_metrics", "subscription"} << grid_first;
  }
  void widget_order() {
    QFETCH(QStringList, stored);
    QFETCH(QStringList, expected);
    QCOMPARE(resolve_widget_order(stored), expected);
  }

  void visibility_merge() {
    QMap<QString, bool> base;
    for (const QString& key : DASHBOARD_VISIBILITY_KEYS()) base[key] = true;
    // One key starts out hidden, so the merge is tested in both directions: "cost" from true to
    // false and "timeline" from false to true.
    base["timeline"] = false;
    const auto merged = merge_dashboard_visibility(base, {{"cost", false}, {"bogus", false}, {"timeline", true}});
    // Still seven keys: an override can change a known key but can't add one.
    QCOMPARE(merged.size(), 7);
    QCOMPARE(merged.value("cost"), false);
    QCOMPARE(merged.value("timeline"), true);
    QVERIFY(!merged.contains("bogus"));
    QCOMPARE(merge_dashboard_visibility(base, {}), base);
  }

  void country_cache_priming() {
    // One entry contradicts its own domain ending and one is empty, which separates "already
    // known" from "present but still to be filled".
    OrderedMap<QString> cache{{"known.de", "fr"}, {"blank.jp", ""}};
    // Covers a target with blanks, a cached one, an address whose country comes from the note, and
    // a blank target that must not become a key.
    const QList<ServerRecord> servers{record(" tokyo.example.jp "), record("known.de"), record("10.0.0.1", {}, {}, "us"),
                                      record("   ")};
    // The .co.uk name yields "uk", the domain ending as written. The bare address has neither
    // ending nor note to go by, so it is left for a network lookup.
    const QList<SubscriptionItem> items{make_item({.id = "1", .name = "  shop.example.co.uk ", .tag = SERVER_TAG}),
                                        make_item({.id = "2", .name = "blank.jp", .tag = SERVER_TAG}),
                                        make_item({.id = "3", .name = "plain.example.de"}),
                                        make_item({.id = "4", .name = "8.8.8.8", .tag = SERVER_TAG})};
    QVERIFY(_prime_server_country_cache(cache, servers, items));
    // A cached code stays, an empty one is filled, a non-server item and a bare IP give nothing.
    const OrderedMap<QString> expected{{"known.de", "fr"}, {"blank.jp", "jp"}, {"tokyo.example.jp", "jp"},
                                       {"10.0.0.1", "us"}, {"shop.example.co.uk", "uk"}};
    // Key order matters too: existing keys keep their places, then servers are added before items.
    QCOMPARE(cache.keys(), expected.keys());
    for (const auto& [key, value] : expected) QCOMPARE(cache.value(key), value);
    // A second run finds nothing new and returns false, so a caller can use the result to decide
    // whether the cache has changed.
    QVERIFY(!_prime_server_country_cache(cache, servers, items));
  }

  // The cache starts with one address mapped to "au". The result is true only if the stored value
  // really changes, so the same code in other spacing gives false.
  void country_result_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("trimmed and lower-cased") << "  8.8.8.8 " << "US" << true << "8.8.8.8" << "us";
    QTest::newRow("same code again") << "1.1.1.1" << " au " << false << "1.1.1.1" << "au";
    QTest::newRow("new code replaces") << "1.1.1.1" << "nz" << true << "1.1.1.1" << "nz";
    // Neither a blank target nor a malformed code creates an entry; the lookup afterwards yields
    // the empty default.
    QTest::newRow("blank target") << "  " << "us" << false << "" << "";
    QTest::newRow("three letters") << "9.9.9.9" << "usa" << false << "9.9.9.9" << "";
    QTest::newRow("not ASCII") << "9.9.9.9" << "ü1" << false << "9.9.9.9" << "";
  }
  void country_result() {
    QFETCH(QString, target);
    QFETCH(QString, code);
    QFETCH(bool, stored);
    QFETCH(QString, key);
    QFETCH(QString, value);
    OrderedMap<QString> cache{{"1.1.1.1", "au"}};
    QCOMPARE(cache_country_result(cache, target, code), stored);
    QCOMPARE(cache.value(key), value);
  }

  // Targets are collected from enabled servers, then server-tagged items, then the extra list,
  // each kept at its first place. The flag is true for those found in records or items and false
  // for those known only from the extra list.
  void monitor_targets() {
    const QList<ServerRecord> servers{record("a.example"), record("off.example", {}, {}, {}, false), record("b.example")};
    const QList<SubscriptionItem> items{make_item({.id = "1", .name = "b.example", .tag = SERVER_TAG}),
                                        make_item({.id = "2", .name = " c.example ", .tag = SERVER_TAG}),
                                        make_item({.id = "3", .name = "d.example"})};
    const QList<MonitorTarget> expected{{"a.example", true},  {"b.example", true},  {"c.example", true},
                                        {"manual.example", false}};
    // "c.example" is in the extra list as well, but the item was seen first, so its flag stays
    // true.
    QCOMPARE(page_monitor_targets(servers, items, {"c.example", "manual.example"}), expected);
  }

  // The target is tried first, then name and provider together. Comparison ignores case and outer
  // blanks, and -1 means no match.
  void server_record_lookup_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("provider");
    QTest::addColumn<int>("expected");
    QTest::newRow("target, case and blanks") << "  HOST.example " << "" << "" << 1;
    // Name and provider point to record 0 while the target points to record 1, which shows that
    // the target wins.
    QTest::newRow("target wins over name") << "host.example" << "Alpha" << "Acme" << 1;
    QTest::newRow("name and provider") << "other" << " alpha " << "ACME" << 0;
    QTest::newRow("name without provider") << "other" << "Alpha" << "" << -1;
    // Record 2 has no name, so its provider serves as the display name and is compared with both
    // arguments.
    QTest::newRow("display name falls back to the provider") << "zzz" << " solo" << "SOLO" << 2;
    // Record 2 has an empty name as well, yet empty arguments must not match it.
    QTest::newRow("nothing") << "other" << "" << "" << -1;
  }
  void server_record_lookup() {
    QFETCH(QString, target);
    QFETCH(QString, name);
    QFETCH(QString, provider);
    QFETCH(int, expected);
    const QList<ServerRecord> servers{record("1.2.3.4", "Alpha", "Acme"), record("host.example", "Beta", "Acme"),
                                      record("lone.example", "", "Solo")};
    QCOMPARE(_find_server_record_index(servers, target, name, provider), expected);
  }

  void server_item_lookup_and_removal() {
    // The first item has the right name but no server tag. The other two both qualify, so the
    // tests below can tell which one is taken.
    QList<SubscriptionItem> items{make_item({.id = "1", .name = "box.example"}),
                                  make_item({.id = "2", .name = " Box.Example ", .tag = SERVER_TAG}),
                                  make_item({.id = "3", .name = "box.example", .tag = SERVER_TAG})};
    // The result is the index in the full list, with the untagged item counted, not a position
    // among server items.
    QCOMPARE(_find_server_subscription_index(items, "BOX.example  "), 1);
    QCOMPARE(_find_server_subscription_index(items, "   "), -1);
    QCOMPARE(_find_server_subscription_index(items, "none.example"), -1);
    QVERIFY(_remove_server_subscription(items, "box.example"));
    // Only the first match goes; the second tagged item with the same name stays.
    QCOMPARE(ids(items), (QStringList{"1", "3"}));
    QVERIFY(!_remove_server_subscription(items, "none.example"));
    QCOMPARE(items.size(), 2);
  }
};

QTEST_GUILESS_MAIN(TestDashboardPageRules)
#include "tst_dashboard_page_rules.moc"
