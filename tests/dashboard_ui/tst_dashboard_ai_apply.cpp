/*
 * Checks what happens when tool calls from the assistant are applied to a dashboard page over a
 * real SQLite ledger. Each test fixes the clock, opens a ledger and builds a page on its service,
 * then feeds JSON tool objects through `run`, which parses them, applies them and asks the page
 * for a verdict. The notes and the verdict are compared with literal text, and the effects are
 * looked up in the page's cards, in dashboard.json and in the ledger's tables. All tests share one
 * data folder, so `init` has to empty it before a ledger is opened.
 */
#include <QDir>
#include <QFile>
#include <QTest>
#include <sqlite3.h>

#include "assistant/ai_tools.h"
#include "core/clock.h"
#include "core/json_file.h"
#include "core/paths.h"
#include "dashboard/dashboard_store.h"
#include "dashboard_ui/cost_income_card.h"
#include "dashboard_ui/dashboard_page.h"
#include "dashboard_ui/mini_rate_card.h"
#include "dashboard_ui/server_monitor_card.h"
#include "dashboard_ui/timeline_schedule_card.h"
#include "finance_core/db.h"
#include "finance_core/service.h"

using namespace varnok;

namespace {

// Expected values depend on this date: an add that gives no day and no start date is expected to
// land on day 10.
const QDateTime kNow(QDate(2026, 5, 10), QTime(9, 0, 0));

QString data_file(const char* name) { return QDir(app_data_dir()).filePath(QString::fromLatin1(name)); }
// Reads the file anew on each call, so assertions see what has reached the disk and not what the
// page holds in memory. A file that cannot be read counts as an empty object.
ordered_json dashboard_doc() {
  return read_json_file(data_file("dashboard.json")).value_or(ordered_json::object());
}

// The ledger in the test's data folder.
struct Ledger {
  // Must stay above `svc`: members are built in declaration order and destroyed in reverse, and
  // the service is constructed with this database.
  FinanceDB db{data_file("finance.db")};
  FinanceService svc{db, data_file("finance_backups")};

  // The rows of `sql`, columns joined by "|", rows by ";".
  QString rows(const char* sql) const {
    // Stays null when the statement does not compile. The loop is then skipped and the result is
    // an empty string, the same as for a query without rows.
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db.conn(), sql, -1, &st, nullptr);
    QStringList out;
    while (st && sqlite3_step(st) == SQLITE_ROW) {
      QStringList cols;
      // A NULL column becomes an empty string between the separators, because `fromUtf8` turns a
      // null pointer into a null QString.
      for (int i = 0; i < sqlite3_column_count(st); ++i)
        cols.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i))));
      out.append(cols.join(u'|'));
    }
    sqlite3_finalize(st);
    return out.join(u';');
  }
  int commits() const { return rows("SELECT COUNT(*) FROM ledger_commits").toInt(); }
};

// Takes one or more JSON objects separated by commas and wraps them in the envelope the parser
// expects, so `{a},{b}` becomes one batch of two calls. A batch from which nothing parses aborts
// the whole test run, since a mistyped literal would otherwise test nothing.
ToolCalls tools_of(const QString& objects) {
  const ToolCalls tools = parse_tool_envelope(QStringLiteral("{\"tools\":[") + objects + QStringLiteral("]}")).tools;
  if (tools.isEmpty()) qFatal("no tool parsed: %s", qPrintable(objects));
  return tools;
}

// One batch as the tool-execution step runs it: apply, then verify with the same notes.
struct Outcome {
  QStringList notes;
  bool passed = false;
  QString reason;
};
Outcome run(DashboardPage& page, const QString& objects) {
  const ToolCalls tools = tools_of(objects);
  Outcome out;
  // Applying has to come first: the verification takes the notes it returns as well as the tools.
  out.notes = page._apply_ai_finance_actions(tools);
  std::tie(out.passed, out.reason) = page._verify_ai_finance_actions(tools, out.notes);
  return out;
}

// Returns the first exact, case-sensitive match, or null. The pointer leads into the list's own
// storage, so look the item up again after another batch has run.
const SubscriptionItem* find_item(const QList<SubscriptionItem>& items, const QString& name) {
  for (const SubscriptionItem& item : items)
    if (item.name == name) return &item;
  return nullptr;
}

QStringList json_texts(const ordered_json& array) {
  QStringList out;
  for (const auto& v : array) out.append(QString::fromStdString(v.get<std::string>()));
  return out;
}

}  // namespace

class TestDashboardAiApply : public QObject {
  Q_OBJECT
 private slots:
  // Qt Test calls this before every test function and before every data row. The -wal and -shm
  // files must go together with finance.db, because SQLite would otherwise find a journal that
  // belongs to a deleted database.
  void init() {
    QFile::remove(data_file("dashboard.json"));
    for (const char* name : {"finance.db", "finance.db-wal", "finance.db-shm", "ui_state.json"})
      QFile::remove(data_file(name));
    QDir(data_file("finance_backups")).removeRecursively();
  }

  void add_reaches_card_ledger_and_skips_duplicates() {
    // Declared first so that the ledger and the page are both built and destroyed under the fixed
    // time.
    ScopedTestClock clock(kNow);
    Ledger ledger;
    DashboardPage page(nullptr, &ledger.svc, "en");
    const QString netflix =
        "{\"tool\":\"add\",\"name\":\"Netflix\",\"category\":\"cost\",\"tag\":\"AI\",\"billing_type\":\"monthly\",\"amount\":15,\"currency\":\"USD\"}";
    const int before = ledger.commits();
    Outcome out = run(page, netflix);
    QCOMPARE(out.notes, QStringList{"Added item: Netflix"});
    QVERIFY2(out.passed, qPrintable(out.reason));
    QVERIFY(find_item(page.sub_card()->get_items(), "Netflix"));
    // The JSON number 15 is stored as the text 15.0.
    QCOMPARE(ledger.rows("SELECT name, category, billing_type, amount, currency FROM plans"),
             QStringLiteral("Netflix|cost|monthly|15.0|USD"));
    // The concatenation runs over all commits, so a single word also shows that neither opening
    // the ledger nor building the page recorded an operation.
    QCOMPARE(ledger.rows("SELECT group_concat(operation) FROM ledger_commits"), QStringLiteral("create_plan"));
    QCOMPARE(ledger.commits(), before + 1);

    // The same add a second time must pass verification, because the wanted item is there, yet it
    // must not write another commit.
    out = run(page, netflix);
    QCOMPARE(out.notes, QStringList{"Skipped duplicate item: Netflix"});
    QVERIFY2(out.passed, qPrintable(out.reason));
    QCOMPARE(ledger.commits(), before + 1);
  }

  // An empty `reason` stands for a batch that passes; `add_edge_cases` derives the expected
  // verdict from it.
  void add_edge_cases_data() {
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QStringList>("notes");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("stored");  // the item's category|day, or "-" for none
    QTest::newRow("day from the start date")
        << "{\"tool\":\"add\",\"name\":\"Gym\",\"amount\":30,\"start_date\":\"2026-03-17\"}" << QStringList{"Added item: Gym"} << ""
        << "cost|17";
    // The explicit day wins over the 17 of the start date, and 40 is cut to 31.
    QTest::newRow("day capped") << "{\"tool\":\"add\",\"name\":\"Gym\",\"amount\":30,\"start_date\":\"2026-03-17\",\"day_of_month\":40}"
                                << QStringList{"Added item: Gym"} << "" << "cost|31";
    // Applying and verifying answer differently here: the item is stored under cost, on day 10
    // from the fixed clock, while the verdict is still a failure with a reason.
    QTest::newRow("unknown category added as cost")
        << "{\"tool\":\"add\",\"name\":\"Lunch\",\"category\":\"food\",\"amount\":30}" << QStringList{"Added item: Lunch"}
        << "item not found after apply: Lunch" << "cost|10";
    // Zero is refused for an add, whereas the update test below expects a zero amount to be
    // stored.
    QTest::newRow("no amount") << "{\"tool\":\"add\",\"name\":\"Walk\",\"amount\":0}"
                               << QStringList{"Skipped add 'Walk': no amount (use add_schedule_event for activities)"}
                               << "item not found after apply: Walk" << "-";
  }
  void add_edge_cases() {
    QFETCH(QString, tool);
    QFETCH(QStringList, notes);
    QFETCH(QString, reason);
    QFETCH(QString, stored);
    ScopedTestClock clock(kNow);
    Ledger ledger;
    DashboardPage page(nullptr, &ledger.svc, "en");
    const Outcome out = run(page, tool);
    QCOMPARE(out.notes, notes);
    QCOMPARE(out.reason, reason);
    QCOMPARE(out.passed, reason.isEmpty());
    const QString name = tools_of(tool).size() ? std::get<AddSubscriptionTool>(tools_of(tool)[0]).name : QString();
    const SubscriptionItem* item = find_item(page.sub_card()->get_items(), name);
    QCOMPARE(item ? item->category + u'|' + QString::number(item->day_of_month) : QStringLiteral("-"), stored);
    // Keeps card and ledger in step: an item on the card needs exactly one plan, and a refused one
    // must leave none.
    QCOMPARE(ledger.rows("SELECT COUNT(*) FROM plans"), stored == "-" ? "0" : "1");
  }

  void update_with_only_an_amount_keeps_the_rest() {
    ScopedTestClock clock(kNow);
    Ledger ledger;
    DashboardPage page(nullptr, &ledger.svc, "en");
    Outcome out = run(page, "{\"tool\":\"add\",\"name\":\"Pay\",\"category\":\"income\",\"amount\":900,\"start_date\":\"2026-01-03\","
                            "\"notes\":\"bonus\",\"tax_rate\":10,\"interest_rate\":2,\"settled_at\":\"2026-05-03T08:00:00\","
                            "\"end_date\":\"2026-09-30\",\"billing_type\":\"monthly\"}");
    QVERIFY2(out.passed, qPrintable(out.reason));
    // The two zeros mean different things: amount 0 is a real new value, while day 0 leaves the
    // day alone. Day 3, taken from the start date 2026-01-03, must therefore survive.
    out = run(page, "{\"tool\":\"update\",\"match_name\":\"Pay\",\"amount\":0,\"day_of_month\":0}");
    QCOMPARE(out.notes, QStringList{"Updated item: Pay"});
    QVERIFY2(out.passed, qPrintable(out.reason));
    const SubscriptionItem* pay = find_item(page.sub_card()->get_items(), "Pay");
    QVERIFY(pay);
    QCOMPARE(QStringList({QString::number(pay->amount), QString::number(pay->day_of_month), pay->end_date, pay->notes,
                          pay->settled_at, QString::number(pay->tax_rate), QString::number(pay->interest_rate)}),
             (QStringList{"0", "3", "2026-09-30", "bonus", "2026-05-03T08:00:00", "10", "2"}));
    QCOMPARE(ledger.rows("SELECT amount, end_date, notes FROM plans"), QStringLiteral("0.0|2026-09-30|bonus"));
  }

  void servers() {
    ScopedTestClock clock(kNow);
    Ledger ledger;
    DashboardPage page(nullptr, &ledger.svc, "en");
    Outcome out = run(page, "{\"tool\":\"add_server\",\"target\":\"203.0.113.10\",\"billing_amount\":22,\"billing_cycle\":\"yearly\"}");
    // Without a name the target serves as the name, which is why it appears twice, and without a
    // currency CNY is used.
    QCOMPARE(out.notes, QStringList{"Added server: 203.0.113.10 · 203.0.113.10 · yearly · CNY 22"});
    QVERIFY2(out.passed, qPrintable(out.reason));
    QCOMPARE(page.server_records().size(), 1);
    QCOMPARE(QString::fromStdString(dashboard_doc()["servers"][0]["target"].get<std::string>()),
             QStringLiteral("203.0.113.10"));
    // Adding a server also creates a cost item named after its target, and that item is mirrored
    // as a plan in the ledger.
    const SubscriptionItem* item = find_item(page.sub_card()->get_items(), "203.0.113.10");
    QVERIFY(item);
    QCOMPARE(item->tag + u'|' + item->billing_type + u'|' + QString::number(item->amount),
             QStringLiteral("服务器|yearly|22"));
    QCOMPARE(ledger.rows("SELECT name, tag FROM plans"), QStringLiteral("203.0.113.10|服务器"));

    // The unknown cycle "weekly" becomes yearly and "usd" is upper-cased. The note shows the
    // amount with six significant digits, 1.23457e+06, but the stored value keeps all seven, as
    // the last check of this test shows.
    out = run(page, "{\"tool\":\"add_server\",\"name\":\"Box\",\"target\":\"vps.example.com\",\"billing_amount\":1234567,\"currency\":\"usd\",\"billing_cycle\":\"weekly\"}");
    QCOMPARE(out.notes, QStringList{"Added server: Box · vps.example.com · yearly · USD 1.23457e+06"});
    // Targets are compared without regard to case, so this is a duplicate. Its amount of 99 must
    // not replace the stored one.
    out = run(page, "{\"tool\":\"add_server\",\"target\":\"VPS.example.com\",\"billing_amount\":99}");
    QCOMPARE(out.notes, QStringList{"Server already exists: VPS.example.com"});
    QVERIFY2(out.passed, qPrintable(out.reason));
    QCOMPARE(page.server_records().size(), 2);
    // The item is found by its target, not by the server's name "Box".
    QCOMPARE(find_item(page.sub_card()->get_items(), "vps.example.com")->amount, 1234567.0);
  }

  void monitor_targets_and_mini_rates() {
    ScopedTestClock clock(kNow);
    Ledger ledger;
    DashboardPage page(nullptr, &ledger.svc, "en");
    run(page, "{\"tool\":\"add_server\",\"target\":\"203.0.113.10\",\"billing_amount\":22}");
    // The second call must already see the effect of the first, although both are in one batch.
    Outcome out = run(page, "{\"tool\":\"add_ping_target\",\"target\":\"1.1.1.1\"},{\"tool\":\"add_ping_target\",\"target\":\"1.1.1.1\"}");
    QCOMPARE(out.notes, (QStringList{"Added monitor target: 1.1.1.1", "Monitor target already exists: 1.1.1.1"}));
    QVERIFY2(out.passed, qPrintable(out.reason));
    QCOMPARE(page.server_card()->state().targets(), (QStringList{"203.0.113.10", "1.1.1.1"}));

    // An empty list clears the manually added targets only. The one that comes from the server
    // record stays on the card and is not part of `ping_targets` in the file.
    out = run(page, "{\"tool\":\"set_ping_targets\",\"targets\":[]}");
    QCOMPARE(out.notes, QStringList{"Updated monitor targets: empty"});
    QVERIFY2(out.passed, qPrintable(out.reason));
    QCOMPARE(page.server_card()->state().targets(), QStringList{"203.0.113.10"});
    QCOMPARE(json_texts(dashboard_doc()["ping_targets"]), QStringList());

    out = run(page, "{\"tool\":\"remove_ping_target\",\"target\":\"203.0.113.10\"}");
    QCOMPARE(out.notes, QStringList{"No changes were applied."});
    QVERIFY2(out.passed, qPrintable(out.reason));

    // Of the six currencies given, the first four are kept, upper-cased and in the order given.
    out = run(page, "{\"tool\":\"set_mini_rate_currencies\",\"currencies\":[\"usd\",\"eur\",\"jpy\",\"gbp\",\"cny\",\"hkd\"]}");
    QCOMPARE(out.notes, QStringList{"Updated mini rate currencies: USD, EUR, JPY, GBP"});
    QVERIFY2(out.passed, qPrintable(out.reason));
    QCOMPARE(json_texts(dashboard_doc()["mini_rate_currencies"]), (QStringList{"USD", "EUR", "JPY", "GBP"}));
    QCOMPARE(page.rate_card()->currencies(), (QStringList{"USD", "EUR", "JPY", "GBP"}));

    out = run(page, "{\"tool\":\"set_mini_rate_amounts\",\"amounts\":{\"usd\":\"100\"}}");
    QCOMPARE(out.notes, QStringList{"Updated mini rate amounts."});
    QVERIFY2(out.passed, qPrintable(out.reason));
    // The key "usd" is stored as "USD", and the amount stays a JSON string; `get` would throw on a
    // number.
    QCOMPARE(QString::fromStdString(dashboard_doc()["mini_rate_amounts"]["USD"].get<std::string>()), QStringLiteral("100"));
  }

  void schedule_events() {
    ScopedTestClock clock(kNow);
    Ledger ledger;
    DashboardPage page(nullptr, &ledger.svc, "en");
    Outcome out = run(page, "{\"tool\":\"add_schedule_event\",\"date\":\"2026-04-16\",\"note\":\"上班\",\"color\":\"#fbbf24\"}");
    QCOMPARE(out.notes, QStringList{"Added schedule: 2026-04-16 · 上班"});
    QVERIFY2(out.passed, qPrintable(out.reason));
    QCOMPARE(dashboard_doc()["schedule_events"].size(), 1u);
    QCOMPARE(QString::fromStdString(dashboard_doc()["schedule_events"][0]["note"].get<std::string>()), QStringLiteral("上班"));
    // The id is not known in advance, so it is read back from the card for the update.
    const QString id = page.timeline_card()->get_events()[0].id;

    // No colour is given, so the event must keep the one it was added with.
    out = run(page, QStringLiteral("{\"tool\":\"update_schedule_event\",\"event_id\":\"%1\",\"date\":\"2026-04-17\",\"note\":\"休息\"}").arg(id));
    QCOMPARE(out.notes, QStringList{"Updated schedule: 2026-04-17 · 休息"});
    QCOMPARE(page.timeline_card()->get_events()[0].color, QStringLiteral("#fbbf24"));

    // An id that matches no event is still noted as removed and passes, since no such event exists
    // afterwards. The count of one shows that the other event was left alone.
    out = run(page, "{\"tool\":\"remove_schedule_event\",\"event_id\":\"no-such-id\"}");
    QCOMPARE(out.notes, QStringList{"Removed schedule: no-such-id"});
    QVERIFY2(out.passed, qPrintable(out.reason));
    QCOMPARE(dashboard_doc()["schedule_events"].size(), 1u);
  }

  void transactions() {
    ScopedTestClock clock(kNow);
    Ledger ledger;
    DashboardPage page(nullptr, &ledger.svc, "en");
    Outcome out = run(page, "{\"tool\":\"create_transaction\",\"direction\":\"expense\",\"amount\":\"12.50\",\"currency\":\"usd\"}");
    QCOMPARE(out.notes.size(), 1);
    // The commit id differs from run to run, so only the text before it is compared.
    QVERIFY(out.notes[0].startsWith("create_transaction commit_id="));
    QVERIFY2(out.passed, qPrintable(out.reason));
    // The amount was sent as a string and keeps its trailing zero. The call names no account, and
    // the join shows which one the transaction was booked to.
    QCOMPARE(ledger.rows("SELECT t.amount, t.currency, t.source, a.name FROM transactions t JOIN accounts a ON a.id = t.account_id"),
             QStringLiteral("12.50|USD|ai|默认 CNY"));

    // A failed call does not stop the batch: Rent is still added, but the verdict is a failure and
    // its reason is the error note.
    out = run(page, "{\"tool\":\"create_transaction\",\"direction\":\"gift\",\"amount\":\"5\"},{\"tool\":\"add\",\"name\":\"Rent\",\"amount\":800}");
    QCOMPARE(out.notes, (QStringList{"transaction error: Invalid direction 'gift'", "Added item: Rent"}));
    QVERIFY(!out.passed);
    QCOMPARE(out.reason, QStringLiteral("transaction error: Invalid direction 'gift'"));
    QVERIFY(find_item(page.sub_card()->get_items(), "Rent"));

    // 1e400 is too large for a double and arrives as infinity, hence 'inf' in the message. With
    // two errors in the batch, the first one becomes the reason.
    out = run(page, "{\"tool\":\"create_transaction\",\"amount\":\"NaN\"},{\"tool\":\"create_transaction\",\"amount\":1e400}");
    QCOMPARE(out.notes, (QStringList{"transaction error: amount must be a valid decimal, got 'NaN'",
                                     "transaction error: amount must be a valid decimal, got 'inf'"}));
    QCOMPARE(out.reason, out.notes[0]);
    // Both counts are still those of the first transaction, so rejected calls leave neither a
    // transaction nor an extra account behind.
    QCOMPARE(ledger.rows("SELECT COUNT(*) FROM transactions"), QStringLiteral("1"));
    QCOMPARE(ledger.rows("SELECT COUNT(*) FROM accounts"), QStringLiteral("1"));
  }

  void undo_then_add_in_one_batch() {
    ScopedTestClock clock(kNow);
    Ledger ledger;
    DashboardPage page(nullptr, &ledger.svc, "en");
    run(page, "{\"tool\":\"add\",\"name\":\"Netflix\",\"amount\":15,\"currency\":\"USD\",\"billing_type\":\"monthly\"}");
    // Netflix is the only plan created so far, so the query yields exactly one id.
    const QString commit = ledger.rows("SELECT id FROM ledger_commits WHERE operation = 'create_plan'");
    // The undo sits between two adds to show that it reverts only the Netflix commit: Gym, added
    // just before it, and Book, added after it, must both remain.
    const QString batch = QStringLiteral("{\"tool\":\"add\",\"name\":\"Gym\",\"amount\":30},{\"tool\":\"undo_commit\",\"commit_id\":\"%1\"},"
                                         "{\"tool\":\"add\",\"name\":\"Book\",\"amount\":9}")
                              .arg(commit);
    Outcome out = run(page, batch);
    QCOMPARE(out.notes.size(), 3);
    QCOMPARE(out.notes[0], QStringLiteral("Added item: Gym"));
    QVERIFY(out.notes[1].startsWith("undo_commit new_commit_id="));
    QCOMPARE(out.notes[2], QStringLiteral("Added item: Book"));
    QVERIFY2(out.passed, qPrintable(out.reason));
    QStringList names;
    for (const SubscriptionItem& item : page.sub_card()->get_items()) names.append(item.name);
    // The card lists the items in the order they were added and has dropped Netflix; the ledger
    // query below sorts by name, so the same two appear the other way round.
    QCOMPARE(names, (QStringList{"Gym", "Book"}));
    QCOMPARE(ledger.rows("SELECT name FROM plans ORDER BY name"), QStringLiteral("Book;Gym"));

    // A commit can be undone only once; the second attempt changes nothing and fails the batch.
    out = run(page, QStringLiteral("{\"tool\":\"undo_commit\",\"commit_id\":\"%1\"}").arg(commit));
    QCOMPARE(out.notes, QStringList{QStringLiteral("undo failed: Commit '%1' is already undone").arg(commit)});
    QVERIFY(!out.passed);
  }

  void batches_that_did_not_happen_fail() {
    ScopedTestClock clock(kNow);
    Ledger ledger;
    DashboardPage page(nullptr, &ledger.svc, "en");
    Outcome out = run(page, "{\"tool\":\"cancel\",\"match_name\":\"Nope\"}");
    QCOMPARE(out.notes, QStringList{"Target not found: Nope"});
    QCOMPARE(out.reason, QStringLiteral("Target not found: Nope"));
    QVERIFY(!out.passed);

    // Removing a target that is not a manual one: its goal, absence, holds.
    out = run(page, "{\"tool\":\"remove_ping_target\",\"target\":\"y\"}");
    QCOMPARE(out.notes, QStringList{"No changes were applied."});
    QVERIFY2(out.passed, qPrintable(out.reason));

    // The note is the same as for the removal above, but the verdict differs: an update needs its
    // event to exist, so doing nothing does not meet its goal.
    out = run(page, "{\"tool\":\"update_schedule_event\",\"event_id\":\"none\",\"date\":\"2026-01-01\",\"note\":\"x\"}");
    QCOMPARE(out.notes, QStringList{"No changes were applied."});
    QCOMPARE(out.reason, QStringLiteral("No changes were applied."));
    QVERIFY(!out.passed);
  }
};

// The page is a widget and needs a QApplication, which this macro creates when Qt Widgets is
// linked. The .moc include has to follow because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestDashboardAiApply)
#include "tst_dashboard_ai_apply.moc"
