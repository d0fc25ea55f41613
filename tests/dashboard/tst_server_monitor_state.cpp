/*
 * Drives the monitor state by hand, without a pool or a window: a target list goes in, begin_sweep
 * opens a numbered round, and ping results are fed back carrying that number. The checks then read
 * what a view would show, namely summary, detail line, colours, names and tooltips. Result,
 * pending count and last refresh time hang together, so the calls inside a test depend on their
 * order. Fixed clock texts are passed in, which keeps the expected strings independent of the real
 * time.
 */
#include <QTest>

#include "dashboard/server_monitor_state.h"

using namespace varnok;

namespace {

using Use = ServerMonitorState::ResultUse;

// The false flag marks a target as manual, so remove_manual accepts these five; targets set with
// true are refused there.
ServerMonitorState five_manual() {
  ServerMonitorState s;
  s.set_targets({{"a", false}, {"b", false}, {"c", false}, {"d", false}, {"e", false}});
  return s;
}

}  // namespace

class TestServerMonitorState : public QObject {
  Q_OBJECT

 private slots:
  void summary_through_a_sweep() {
    ServerMonitorState s;
    QCOMPARE(s.summary_text("en"), QStringLiteral("No targets"));
    QCOMPARE(s.summary_text("zh"), QStringLiteral("未添加目标"));
    // With no targets a sweep is refused and the generation stays 0, so the first real sweep is
    // number 1. Later tests rely on that when they pass a literal 1 or 2.
    QVERIFY(!s.begin_sweep("en"));
    QCOMPARE(s.generation(), 0);
    QVERIFY(!s.refresh_enabled());

    s = five_manual();
    QCOMPARE(s.summary_text("en"), QStringLiteral("Online 0/5, offline 0"));
    QVERIFY(s.begin_sweep("en"));
    // Results must carry the generation current at the time of the sweep, so it is read after
    // begin_sweep, not before.
    const int g = s.generation();
    QCOMPARE(s.pending(), 5);
    QVERIFY(!s.refresh_enabled());
    QCOMPARE(s.apply_ping_result(g, "a", true, 12, "12 ms", "en", "14:03:20"), Use::Applied);
    // A failed ping is still an answer: it lowers the pending count like a success but adds
    // nothing to the online count. Two of five answered gives "Checking 2/5", and at the end 5 - 1
    // = 4 are online.
    QCOMPARE(s.apply_ping_result(g, "b", false, -1, "Offline", "en", "14:03:21"), Use::Applied);
    QCOMPARE(s.summary_text("en"), QStringLiteral("Checking 2/5"));
    QCOMPARE(s.summary_text("zh"), QStringLiteral("检测中 2/5"));
    for (const char* t : {"c", "d", "e"}) s.apply_ping_result(g, t, true, 3, "3 ms", "en", "14:03:27");
    QCOMPARE(s.pending(), 0);
    QVERIFY(s.refresh_enabled());
    QCOMPARE(s.summary_text("en"), QStringLiteral("Online 4/5 · Updated 14:03:27"));
    QCOMPARE(s.summary_text("zh"), QStringLiteral("在线 4/5 · 更新于 14:03:27"));
  }

  void stale_and_removed_results() {
    ServerMonitorState s = five_manual();
    s.begin_sweep("en");
    s.begin_sweep("en");
    // Of the first sweep: nothing changes, not even the count.
    QCOMPARE(s.apply_ping_result(1, "a", true, 5, "5 ms", "en", "x"), Use::Stale);
    // Both sweeps cover five targets, and the second starts the count afresh at 5 instead of
    // adding up to 10.
    QCOMPARE(s.pending(), 5);
    QVERIFY(!s.has_result("a"));
    // A target removed during the sweep still lowers the count, and nothing else.
    QVERIFY(s.remove_manual("e"));
    QCOMPARE(s.apply_ping_result(2, "e", true, 5, "5 ms", "en", "x"), Use::NoRow);
    QCOMPARE(s.pending(), 4);
    QVERIFY(!s.has_result("e"));
    // Pending is 4 here, so a, b, c and the first d bring it to 0. The repeated d arrives with
    // nothing outstanding and the count must stay at 0, not drop to -1.
    for (const char* t : {"a", "b", "c", "d", "d"}) s.apply_ping_result(2, t, false, -1, "Offline", "en", "09:00:00");
    QCOMPARE(s.pending(), 0);
    QCOMPARE(s.last_refresh(), QStringLiteral("09:00:00"));
  }

  void detail_line() {
    ServerMonitorState s;
    s.set_targets({{"1.1.1.1", true}, {"b", false}});
    s.set_country_cache({{" 1.1.1.1 ", "DE"}, {"b", "usa"}, {" ", "us"}});
    // No status yet: the country alone, or the target itself.
    QCOMPARE(s.detail_text("1.1.1.1", "en"), QStringLiteral("Germany"));
    QCOMPARE(s.detail_text("b", "en"), QStringLiteral("b"));
    QCOMPARE(s.detail_colour("b"), kMonitorIdleColour);
    s.begin_sweep("en");
    QCOMPARE(s.detail_text("1.1.1.1", "en"), QStringLiteral("Checking... · Germany"));
    QCOMPARE(s.detail_colour("b"), kMonitorCheckingColour);
    s.apply_ping_result(1, "1.1.1.1", false, -1, "Offline", "en", "x");
    // A latency of -1 means no time is known; a live target then reads plain "Online" with no
    // second part.
    s.apply_ping_result(1, "b", true, -1, "Online", "en", "x");
    // Without a recognised class a failure reads "Offline · Offline".
    QCOMPARE(s.detail_text("1.1.1.1", "en"), QStringLiteral("Offline · Offline · Germany"));
    QCOMPARE(s.detail_text("1.1.1.1", "zh"), QStringLiteral("离线 · Offline · 德国"));
    QCOMPARE(s.detail_colour("1.1.1.1"), kMonitorDownColour);
    QCOMPARE(s.detail_text("b", "en"), QStringLiteral("Online"));
    // A new sweep's waiting text covers the cached result.
    s.begin_sweep("zh");
    QCOMPARE(s.detail_text("b", "zh"), QStringLiteral("检测中..."));
  }

  void localized_ping_text() {
    QCOMPARE(_localized_ping_text("en", true, 23, "23 ms"), QStringLiteral("Online · 23 ms"));
    QCOMPARE(_localized_ping_text("zh", true, -1, "Online"), QStringLiteral("在线"));
    QCOMPARE(_localized_ping_text("en", false, -1, "Host unreachable"), QStringLiteral("Offline · Host unreachable"));
  }

  void target_lists() {
    ServerMonitorState s;
    // The first entry for a trimmed name wins, so a stays automatic although a manual a follows,
    // and the blank entry is dropped.
    s.set_targets({{" a ", true}, {"", false}, {"a", false}, {"m", false}, {"n", false}});
    QCOMPARE(s.targets(), QStringList({"a", "m", "n"}));
    QVERIFY(s.is_automatic("a"));
    QCOMPARE(s.manual_targets(), QStringList({"m", "n"}));
    s.begin_sweep("en");
    // These results are stored for the checks at the end, which follow what happens to them when
    // the target list changes.
    s.apply_ping_result(1, "m", true, 1, "1 ms", "en", "x");
    s.apply_ping_result(1, "n", true, 1, "1 ms", "en", "x");

    // Adding: trimmed, never a repeat of a manual or an automatic target.
    QVERIFY(!s.add_manual(" a "));
    QVERIFY(!s.add_manual("m"));
    QVERIFY(!s.add_manual("  "));
    QVERIFY(s.add_manual(" z "));
    QCOMPARE(s.targets(), QStringList({"a", "m", "n", "z"}));

    // Editing: in place, never onto another target, never an automatic one.
    QVERIFY(!s.replace_manual("a", "q"));
    QVERIFY(!s.replace_manual("m", "n"));
    QVERIFY(!s.replace_manual("m", " "));
    // Saving an edit without a change counts as success; the duplicate check must not trip over
    // the target's own name.
    QVERIFY(s.replace_manual("m", "m"));
    QVERIFY(s.replace_manual("m", " k "));
    QCOMPARE(s.targets(), QStringList({"a", "k", "n", "z"}));

    QVERIFY(!s.remove_manual("a"));
    QVERIFY(!s.remove_manual("nope"));
    QVERIFY(s.remove_manual("z"));

    // Plain texts make every target manual; results survive for the remaining targets only.
    s.set_targets({{"n", false}, {"a", false}});
    QVERIFY(!s.is_automatic("a"));
    QVERIFY(s.has_result("n"));
    // n is left out for one call and then returns. Its result must be gone by then, which shows
    // that it is discarded when the target goes and not merely hidden.
    s.set_targets({{"a", false}});
    s.set_targets({{"a", false}, {"n", false}});
    QVERIFY(!s.has_result("n"));
  }

  void metadata_and_names() {
    ServerMonitorState s;
    s.set_targets({{"web", true}, {"1.1.1.1", false}});
    // Keys and fields are both padded here to show trimming, and the entry under a blank key has
    // no target to belong to. A target without metadata shows its own text as name and tooltip.
    s.set_target_metadata({{" web ", ServerTargetMetadata{" Web box ", "Web box\nweb", " Tokyo "}},
                           {"  ", ServerTargetMetadata{"x", "y", "z"}}});
    QCOMPARE(s.name_text("web"), QStringLiteral("Web box"));
    QCOMPARE(s.name_tooltip("web"), QStringLiteral("Web box\nweb"));
    QCOMPARE(s.note_hint("web"), QStringLiteral("Tokyo"));
    QCOMPARE(s.name_text("1.1.1.1"), QStringLiteral("1.1.1.1"));
    QCOMPARE(s.name_tooltip("1.1.1.1"), QStringLiteral("1.1.1.1"));
    // The text is escaped before the line break becomes a <br>; in the other order the break
    // itself would be shown as text.
    QCOMPARE(_plain_lines_tooltip_html("a<b>\n\"c\" & d"),
             QStringLiteral("<div>a&lt;b&gt;<br>&quot;c&quot; &amp; d</div>"));

    // The return value is the normalised code that was stored, " JP " giving "jp". An empty code
    // returns an empty string and leaves the target without a country.
    QCOMPARE(s.store_country("web", " JP "), QStringLiteral("jp"));
    QCOMPARE(s.store_country("1.1.1.1", ""), QString());
    QVERIFY(s.has_country("web"));
    QVERIFY(!s.has_country("1.1.1.1"));
  }
};

// Runs on a core application without a window system, which is enough because the state is plain
// text and data.
QTEST_GUILESS_MAIN(TestServerMonitorState)
#include "tst_server_monitor_state.moc"
