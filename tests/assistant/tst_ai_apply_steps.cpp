/*
 * Tests the functions that carry out parsed AI tool calls, and the check that compares a finished
 * batch with the resulting state. Tool calls are written as JSON and go through the real parser,
 * or are built directly as structs where one function is tested alone. Item steps change a shared
 * working state in order, while the monitor, rate and schedule functions return a new value, or
 * none when there is nothing to store. Ledger steps run against a temporary ledger. The verdict
 * test does not run the steps: it sets up state and notes by hand, so that the two can disagree.
 * Where a result depends on the date, a fixed clock must be in scope first.
 */
#include <QTest>

#include "assistant/ai_apply_steps.h"
#include "assistant/ai_verify_rules.h"
#include "core/clock.h"
#include "finance_core/service.h"
#include "support/item_builder.h"
#include "support/temp_ledger.h"

using namespace varnok;
using varnok::test::make_item;

namespace {

// The day lies after the items' billing day, the 5th, which decides the end date of a cancelled
// item. The odd seconds make timestamps taken from this clock easy to tell from the fixed ones in
// the test data.
const QDateTime kNow(QDate(2026, 5, 10), QTime(12, 30, 5));

// Takes one or more JSON objects separated by commas and wraps them in the envelope the parser
// expects. Only the parsed tools are returned, so text that fails to parse could show up as a
// shorter or empty list.
ToolCalls tools_of(const QString& objects) {
  return parse_tool_envelope(QStringLiteral("{\"tools\":[") + objects + QStringLiteral("]}")).tools;
}

// Runs the item steps of a batch on `state`; the notes in order.
QStringList run_item_steps(AiWorkingState& state, const ToolCalls& tools) {
  // Later calls see what earlier ones did to `state`, which is how a repeated add within one batch
  // is found.
  QStringList notes;
  for (const ToolCall& call : tools) {
    std::optional<QString> note;
    // A call holds one alternative of the variant, so at most one of the three branches runs;
    // other kinds of tool pass through without a note.
    if (const auto* add = std::get_if<AddSubscriptionTool>(&call)) note = apply_ai_add(state, *add);
    // An update's result goes straight into the list, while add and match return an optional note
    // that may be absent.
    if (const auto* update = std::get_if<UpdateSubscriptionTool>(&call)) notes.append(apply_ai_update(state, *update));
    if (const auto* match = std::get_if<MatchOnlyTool>(&call)) note = apply_ai_match_tool(state, *match);
    if (note) notes.append(*note);
  }
  return notes;
}

}  // namespace

// Tests with a _data partner run once for each row and build their state anew each time, so rows
// cannot affect one another and can be reordered freely.
class TestAiApplySteps : public QObject {
  Q_OBJECT
 private slots:
  void item_steps_data() {
    QTest::addColumn<QString>("tools");
    QTest::addColumn<QStringList>("notes");
    QTest::addColumn<QString>("state");  // name:end:settled of each item, then the changed mark
    // The second add differs only in the case of its name and currency and still counts as a
    // duplicate. The changed mark stays set by the first add.
    QTest::newRow("add, then the same again")
        << R"({"tool":"add","name":"Netflix","amount":15,"currency":"USD"},{"tool":"add","name":"netflix","amount":15,"currency":"usd"})"
        << QStringList{"Added item: Netflix", "Skipped duplicate item: netflix"}
        << "Gym::;Pay::2026-04-01T00:00:00;Old:2026-02-04:;Netflix::;changed";
    // A placeholder name is refused even with an amount, and a real name is refused when the
    // amount is 0. The name is trimmed before it goes into the note, and the state keeps its
    // unchanged mark.
    QTest::newRow("placeholder names and no amount")
        << R"({"tool":"add","name":"Unnamed","amount":3},{"tool":"add","name":"undefined","amount":3},{"tool":"add","name":" Walk ","amount":0})"
        << QStringList{"Skipped add: missing item name (not a financial item)",
                       "Skipped add: missing item name (not a financial item)",
                       "Skipped add 'Walk': no amount (use add_schedule_event for activities)"}
        << "Gym::;Pay::2026-04-01T00:00:00;Old:2026-02-04:;unchanged";
    // The note names the trimmed match_name. Without one it falls back to the tool's name: in the
    // update call "name" is the new name and not a search key, so the note ends in "update".
    QTest::newRow("targets not found")
        << R"({"tool":"cancel","match_name":" Nope "},{"tool":"update","name":"Nope","amount":2},{"tool":"delete","match_id":"zz"})"
        << QStringList{"Target not found: Nope", "Target not found: update", "Target not found: delete"}
        << "Gym::;Pay::2026-04-01T00:00:00;Old:2026-02-04:;unchanged";
    // Without an end date the item runs to the day before its next billing day: billed on the 5th
    // and cancelled on 2026-05-10, Gym ends on 2026-06-04. A given end_date is used as it is,
    // restoring clears the end, and Pay keeps its settled time throughout.
    QTest::newRow("cancel by rule and by date, restore")
        << R"({"tool":"cancel","match_name":"Gym"},{"tool":"cancel","match_name":"Pay","end_date":"2026-07-01"},{"tool":"uncancel","match_name":"Old"})"
        << QStringList{"Cancelled item: Gym", "Cancelled item: Pay", "Restored item: Old"}
        << "Gym:2026-06-04:;Pay:2026-07-01:2026-04-01T00:00:00;Old::;changed";
    // Three calls give one note, because settling or unsettling Gym, which is not built as an
    // income, does nothing and says nothing. Pay's earlier settled time is replaced by the
    // clock's.
    QTest::newRow("settle only incomes")
        << R"({"tool":"settle_income","match_name":"Gym"},{"tool":"settle_income","match_name":"Pay"},{"tool":"mark_unsettled","match_name":"Gym"})"
        << QStringList{"Settled income: Pay"} << "Gym::;Pay::2026-05-10T12:30:05;Old:2026-02-04:;changed";
    // The update finds the item by match_name and reports it under its new name. Deleting Old
    // removes it from the list, so only two items are described, and unsettling Pay empties its
    // settled time.
    QTest::newRow("update and delete")
        << R"({"tool":"update","match_name":"Gym","name":"Gym+","amount":20},{"tool":"delete","match_name":"Old"},{"tool":"mark_unsettled","match_name":"Pay"})"
        << QStringList{"Updated item: Gym+", "Deleted item: Old", "Marked income unsettled: Pay"}
        << "Gym+::;Pay::;changed";
  }
  void item_steps() {
    QFETCH(QString, tools);
    QFETCH(QStringList, notes);
    QFETCH(QString, state);
    // Must be in place before the steps run, since cancelling and settling take the current time
    // from it.
    ScopedTestClock clock(kNow);
    AiWorkingState work;
    work.items = {
        make_item(
            {.name = QStringLiteral("Gym"), .amount = 15, .start_date = "2026-01-05", .day_of_month = 5, .tag = "AI"}),
        make_item({.name = QStringLiteral("Pay"),
                   .category = QStringLiteral("income"),
                   .amount = 15,
                   .start_date = "2026-01-05",
                   .day_of_month = 5,
                   .tag = "AI"}),
        make_item({.name = QStringLiteral("Old"),
                   .amount = 15,
                   .start_date = "2026-01-05",
                   .end_date = QStringLiteral("2026-02-04"),
                   .day_of_month = 5,
                   .tag = "AI"})};
    // Pay starts out settled at an older time, so both settling it again and clearing the mark are
    // visible in the described state.
    work.items[1].settled_at = QStringLiteral("2026-04-01T00:00:00");
    // This comparison also performs the steps; the description below has to come after it.
    QCOMPARE(run_item_steps(work, tools_of(tools)), notes);
    QStringList described;
    // Empty fields keep their colons, so an item with neither end nor settled time reads "Gym::".
    for (const SubscriptionItem& i : work.items) described.append(i.name + u':' + i.end_date + u':' + i.settled_at);
    described.append(work.items_changed ? QStringLiteral("changed") : QStringLiteral("unchanged"));
    QCOMPARE(described.join(u';'), state);
  }

  void ping_targets() {
    const AiTargetsStep cleared = ai_set_ping_targets(SetPingTargetsTool{"set_ping_targets", {}});
    // An empty list is a value here and means that the manual targets are to be cleared; an absent
    // `manual` means that there is no new list to store.
    QCOMPARE(cleared.manual, QStringList());
    QCOMPARE(cleared.note, QStringLiteral("Updated monitor targets: empty"));
    // Targets are trimmed and blank ones dropped, so three entries become two.
    const AiTargetsStep set = ai_set_ping_targets(SetPingTargetsTool{"set_ping_targets", {" a ", "", "b"}});
    QCOMPARE(set.manual, (QStringList{"a", "b"}));
    QCOMPARE(set.note, QStringLiteral("Updated monitor targets: a, b"));

    // "a" is listed twice on purpose: adding "c" keeps both copies, while removing "a" takes out
    // both and leaves only "b".
    const QStringList manual{"a", "b", "a"};
    const AiTargetsStep added = ai_add_ping_target(manual, PingTargetTool{"add_ping_target", " c "});
    QCOMPARE(added.manual, (QStringList{"a", "b", "a", "c"}));
    QCOMPARE(added.note, QStringLiteral("Added monitor target: c"));
    // An existing target gives a note but no new list.
    const AiTargetsStep again = ai_add_ping_target(manual, PingTargetTool{"add_ping_target", "b"});
    QVERIFY(!again.manual);
    QCOMPARE(again.note, QStringLiteral("Monitor target already exists: b"));
    const AiTargetsStep removed = ai_remove_ping_target(manual, PingTargetTool{"remove_ping_target", "a"});
    QCOMPARE(removed.manual, QStringList{"b"});
    QCOMPARE(removed.note, QStringLiteral("Removed monitor target: a"));
    // A target that is only automatic is not in the manual list: nothing to do, no note.
    const AiTargetsStep absent = ai_remove_ping_target(manual, PingTargetTool{"remove_ping_target", "auto.example"});
    QVERIFY(!absent.manual && !absent.note);
  }

  void mini_rates() {
    // Codes are trimmed and put in upper case, and the first four that are not blank are kept. The
    // blank entry does not use up a place, so GBP still gets in while CNY and HKD are cut.
    const auto six = ai_mini_rate_currencies(
        SetMiniRateCurrenciesTool{"set_mini_rate_currencies", {"usd", " eur", "", "jpy", "gbp", "cny", "hkd"}});
    QVERIFY(six);
    QCOMPARE(six->codes, (QStringList{"USD", "EUR", "JPY", "GBP"}));
    QCOMPARE(six->note, QStringLiteral("Updated mini rate currencies: USD, EUR, JPY, GBP"));
    // With only blank codes there is no result at all, rather than an empty selection.
    QVERIFY(!ai_mini_rate_currencies(SetMiniRateCurrenciesTool{"set_mini_rate_currencies", {" ", ""}}));

    // The new amounts are merged into the old ones: " usd" replaces the value of USD, EUR keeps
    // its own, XAU is added, and the entry with a blank code is dropped.
    const QMap<QString, QString> amounts = ai_mini_rate_amounts(
        {{"USD", "1"}, {"EUR", "0.92"}},
        SetMiniRateAmountsTool{"set_mini_rate_amounts", {{" usd", " 100 "}, {" ", "5"}, {"XAU", "2"}}});
    QCOMPARE(amounts, (QMap<QString, QString>{{"USD", "100"}, {"EUR", "0.92"}, {"XAU", "2"}}));
  }

  void schedule_events() {
    ScopedTestClock clock(kNow);
    // A note made only of spaces yields no event.
    QVERIFY(!ai_new_schedule_event(AddScheduleEventTool{"add_schedule_event", "2026-04-16", " ", "", ""}));
    const auto added = ai_new_schedule_event(AddScheduleEventTool{"add_schedule_event", "2026-04-16", "上班", "", "#fbbf24"});
    QVERIFY(added);
    QCOMPARE(ai_schedule_note(QStringLiteral("Added"), *added), QStringLiteral("Added schedule: 2026-04-16 · 上班"));
    QCOMPARE(added->color, QStringLiteral("#fbbf24"));
    // The creation time comes from the test clock, to the second.
    QCOMPARE(added->created_at, QStringLiteral("2026-05-10T12:30:05"));

    // The copy gets a detail of its own so that the update below, which passes an empty detail and
    // colour, can show that the old values are kept.
    ScheduleEvent old = *added;
    old.detail = QStringLiteral("desk");
    const QList<ScheduleEvent> events{old};
    const auto updated = ai_updated_schedule_event(
        events, UpdateScheduleEventTool{"update_schedule_event", old.id, "2026-04-17", " 休息 ", "", ""});
    QVERIFY(updated);
    // An update keeps the event's id and creation time; only the date and the trimmed note change
    // here.
    QCOMPARE(updated->id, old.id);
    QCOMPARE(updated->created_at, old.created_at);
    QCOMPARE(updated->date + u'|' + updated->note + u'|' + updated->detail + u'|' + updated->color,
             QStringLiteral("2026-04-17|休息|desk|#fbbf24"));
    // Both an unknown id and an empty date give no event, so the caller has nothing to store.
    QVERIFY(!ai_updated_schedule_event(events, UpdateScheduleEventTool{"update_schedule_event", "other", "2026-04-17", "x", "", ""}));
    QVERIFY(!ai_updated_schedule_event(events, UpdateScheduleEventTool{"update_schedule_event", old.id, "", "x", "", ""}));
  }

  void transaction_args() {
    ScopedTestClock clock(kNow);
    // Blank fields get defaults: the direction becomes expense, the amount 0 and the date the
    // clock's day. The other fields are trimmed, and the currency is put in upper case.
    const AiTransactionArgs args =
        ai_transaction_args(CreateTransactionTool{"create_transaction", " ", " ", " usd ", "", " lunch ", " cafe "});
    QCOMPARE(QStringList({args.direction, args.amount, args.currency, args.date, args.description, args.counterparty}),
             (QStringList{"expense", "0", "USD", "2026-05-10", "lunch", "cafe"}));
  }

  void non_finite_amounts_data() {
    // An empty error means that the amount passes this check, which looks only for NaN and
    // infinities in their various spellings.
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("error");
    QTest::newRow("NaN") << "NaN" << "amount must be a valid decimal, got 'NaN'";
    QTest::newRow("json NaN text") << "nan" << "amount must be a valid decimal, got 'nan'";
    QTest::newRow("Infinity") << "Infinity" << "amount must be a valid decimal, got 'Infinity'";
    QTest::newRow("json 1e400 text") << "inf" << "amount must be a valid decimal, got 'inf'";
    QTest::newRow("negative") << "-Infinity" << "amount must be a valid decimal, got '-Infinity'";
    QTest::newRow("signalling") << "sNaN" << "amount must be a valid decimal, got 'sNaN'";
    QTest::newRow("plain") << "12.50" << "";
    // Text that is no number at all passes here, so this check alone does not prove that an amount
    // is valid.
    QTest::newRow("not a number: the ledger says so") << "abc" << "";
  }
  void non_finite_amounts() {
    QFETCH(QString, amount);
    QFETCH(QString, error);
    // An absent error becomes an empty string, which lets the passing rows use "" as their
    // expected value.
    QCOMPARE(ai_non_finite_amount_error(amount).value_or(QString()), error);
  }

  void ledger_steps() {
    ScopedTestClock clock(kNow);
    varnok::test::TempLedger ledger;
    // The empty date is filled from the clock and "usd" is stored as "USD", as the row read back
    // below shows. The note carries the commit id that the undo steps need.
    const QString spent = apply_ai_transaction(
        ledger.service, CreateTransactionTool{"create_transaction", "expense", "12.50", "usd", "", "lunch", ""});
    QVERIFY2(spent.startsWith("create_transaction commit_id="), qPrintable(spent));
    const QList<Transaction> rows = ledger.service.list_transactions();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].amount + u'|' + rows[0].currency + u'|' + rows[0].source + u'|' + rows[0].date,
             QStringLiteral("12.50|USD|ai|2026-05-10"));
    // There is one account at this point, named for CNY although the transaction is in USD.
    QCOMPARE(ledger.service.list_accounts().size(), 1);
    QCOMPARE(ledger.service.list_accounts()[0].name, QStringLiteral("默认 CNY"));

    // A refusal by the ledger comes back as a note and not as an exception. The word "error" in it
    // matters, because the batch check looks for it.
    QCOMPARE(apply_ai_transaction(ledger.service, CreateTransactionTool{"create_transaction", "gift", "1", "CNY", "", "", ""}),
             QStringLiteral("transaction error: Invalid direction 'gift'"));
    // These amounts must be stopped before anything is written, so the commit count is compared as
    // well as the note.
    for (const char* amount : {"NaN", "Infinity", "inf"}) {
      const qint64 commits = ledger.commits();
      QCOMPARE(apply_ai_transaction(ledger.service, CreateTransactionTool{"create_transaction", "expense", amount, "CNY", "", "", ""}),
               QStringLiteral("transaction error: amount must be a valid decimal, got '%1'").arg(amount));
      QCOMPARE(ledger.commits(), commits);
    }
    // After four refused calls there is still only the first transaction and the one account.
    QCOMPARE(ledger.service.list_transactions().size(), 1);
    QCOMPARE(ledger.service.list_accounts().size(), 1);

    // Takes everything after the first '=': "create_transaction commit_id=abc" gives "abc".
    const QString commit_id = spent.section(u'=', 1);
    const AiUndoResult undone = apply_ai_undo(ledger.service, commit_id);
    QVERIFY(undone.new_commit_id);
    QCOMPARE(undone.note, QStringLiteral("undo_commit new_commit_id=") + *undone.new_commit_id);
    // An undo is a commit of its own and can be made once: the same id is refused the second time,
    // and the undo commit cannot itself be undone. Neither refusal returns a new commit id.
    const AiUndoResult again = apply_ai_undo(ledger.service, commit_id);
    QVERIFY(!again.new_commit_id);
    QCOMPARE(again.note, QStringLiteral("undo failed: Commit '%1' is already undone").arg(commit_id));
    QCOMPARE(apply_ai_undo(ledger.service, *undone.new_commit_id).note, QStringLiteral("undo failed: Cannot undo an undo commit"));
  }

  void verdict_data() {
    QTest::addColumn<QString>("tools");
    QTest::addColumn<QStringList>("notes");
    QTest::addColumn<bool>("passed");
    QTest::addColumn<QString>("reason");
    // Each row pairs a batch with the notes it is supposed to have left. The state is the same for
    // all rows, so a row passes or fails by its tools and notes alone. Here "usd" matches the
    // stored "USD".
    QTest::newRow("add found") << R"({"tool":"add","name":"Netflix","amount":15,"currency":"usd"})"
                               << QStringList{"Added item: Netflix"} << true << "";
    // The difference of 0.00009 is below 0.0001, so the amounts count as equal.
    QTest::newRow("add within a ten-thousandth") << R"({"tool":"add","name":"Netflix","amount":15.00009,"currency":"USD"})"
                                                  << QStringList{"Added item: Netflix"} << true << "";
    QTest::newRow("add: other category") << R"({"tool":"add","name":"Netflix","category":"food","amount":15,"currency":"USD"})"
                                         << QStringList{"Added item: Netflix"} << false
                                         << "item not found after apply: Netflix";
    // Here the case of the name matters, unlike in the duplicate test of the add step.
    QTest::newRow("add: name case counts") << R"({"tool":"add","name":"netflix","amount":15,"currency":"USD"})"
                                           << QStringList{"Added item: netflix"} << false
                                           << "item not found after apply: netflix";
    // A call without a currency is looked up as CNY, which is how the Rent item in the state is
    // stored.
    QTest::newRow("add: no currency is CNY") << R"({"tool":"add","name":"Rent","amount":3000})"
                                             << QStringList{"Added item: Rent"} << true << "";
    // The server's name is compared without regard to case, and a subscription item for it must
    // exist too.
    QTest::newRow("server and its item") << R"({"tool":"add_server","target":"VPS.example.com"})"
                                         << QStringList{"Server already exists: VPS.example.com"} << true << "";
    QTest::newRow("server without item") << R"({"tool":"add_server","target":"bare.example"})"
                                         << QStringList{"Added server: bare.example"} << false
                                         << "server subscription not found after apply: bare.example";
    // Neither the server nor its item exists, and the reason names the server, so that is checked
    // before the item.
    QTest::newRow("server missing") << R"({"tool":"add_server","target":"none.example"})" << QStringList{"x"} << false
                                    << "server not found after apply: none.example";
    QTest::newRow("schedule") << R"({"tool":"add_schedule_event","date":"2026-04-16","note":"上班"})"
                              << QStringList{"Added schedule: 2026-04-16 · 上班"} << true << "";
    // The date and the note must both match: the same note is in the state, but on the 16th.
    QTest::newRow("schedule missing") << R"({"tool":"add_schedule_event","date":"2026-04-17","note":"上班"})"
                                      << QStringList{"Added schedule: 2026-04-17 · 上班"} << false
                                      << "schedule not found after apply: 2026-04-17 上班";
    // Order, repeats and surrounding spaces do not count: "b", " a" and "a" are the same set as
    // the stored "a" and "b".
    QTest::newRow("ping set equal as sets") << R"({"tool":"set_ping_targets","targets":["b"," a","a"]})"
                                            << QStringList{"Updated monitor targets: b, a, a"} << true << "";
    QTest::newRow("ping set differs") << R"({"tool":"set_ping_targets","targets":[]})"
                                      << QStringList{"Updated monitor targets: empty"} << false
                                      << "monitor targets did not match requested set";
    QTest::newRow("ping add missing") << R"({"tool":"add_ping_target","target":"c"})" << QStringList{"n"} << false
                                      << "monitor target missing after add: c";
    QTest::newRow("ping remove still there") << R"({"tool":"remove_ping_target","target":"a"})" << QStringList{"n"}
                                             << false << "monitor target still present after remove: a";
    // The target is not among the manual ones, so the removal already holds and the "No changes"
    // note is accepted. The same note fails the batch in the schedule update row further down.
    QTest::newRow("only removing an automatic target") << R"({"tool":"remove_ping_target","target":"auto.example"})"
                                                       << QStringList{"No changes were applied."} << true << "";
    // The request has to match the beginning of the stored list USD, EUR, JPY, CNY. In the next
    // row "eur" comes first, where USD is stored, so it fails.
    QTest::newRow("currencies prefix") << R"({"tool":"set_mini_rate_currencies","currencies":["usd","eur"]})"
                                       << QStringList{"n"} << true << "";
    QTest::newRow("currencies differ") << R"({"tool":"set_mini_rate_currencies","currencies":["eur"]})"
                                       << QStringList{"n"} << false << "mini rate currencies did not update";
    QTest::newRow("amounts") << R"({"tool":"set_mini_rate_amounts","amounts":{"usd":" 100 "}})"
                             << QStringList{"Updated mini rate amounts."} << true << "";
    // USD matches, but GBP has no stored amount, so the reason names GBP.
    QTest::newRow("amount of a code without a value") << R"({"tool":"set_mini_rate_amounts","amounts":{"usd":"100","gbp":"3"}})"
                                                      << QStringList{"Updated mini rate amounts."} << false
                                                      << "mini rate amount mismatch: GBP";
    // The first note that signals a failure becomes the reason, word for word: "ok" is passed over
    // and the later undo failure is not reported.
    QTest::newRow("error in any case") << R"({"tool":"create_transaction","amount":"1"})"
                                       << QStringList{"ok", "transaction ERROR: Invalid direction 'gift'", "undo failed: x"}
                                       << false << "transaction ERROR: Invalid direction 'gift'";
    QTest::newRow("failed note") << R"({"tool":"undo_commit","commit_id":"c1"})"
                                 << QStringList{"undo failed: Commit 'c1' is already undone"} << false
                                 << "undo failed: Commit 'c1' is already undone";
    // The word is looked for anywhere in a note, so this batch fails although the item is in the
    // state.
    QTest::newRow("an item named like an error") << R"({"tool":"add","name":"Terrors","amount":15,"currency":"USD"})"
                                                 << QStringList{"Added item: Terrors"} << false << "Added item: Terrors";
    QTest::newRow("target not found fails") << R"({"tool":"cancel","match_name":"Nope"})"
                                            << QStringList{"Target not found: Nope"} << false << "Target not found: Nope";
    QTest::newRow("nothing applied fails") << R"({"tool":"update_schedule_event","event_id":"zz","date":"d","note":"n"})"
                                           << QStringList{"No changes were applied."} << false
                                           << "No changes were applied.";
    // The state checked here holds no ledger data, so a transaction is judged by its note alone.
    QTest::newRow("transaction passes") << R"({"tool":"create_transaction","amount":"1"})"
                                        << QStringList{"create_transaction commit_id=abc"} << true << "";
  }
  void verdict() {
    QFETCH(QString, tools);
    QFETCH(QStringList, notes);
    QFETCH(bool, passed);
    QFETCH(QString, reason);
    // Built by hand to stand for the state after the batch was applied.
    AiVerifyState state;
    SubscriptionItem netflix = make_item(
        {.name = QStringLiteral("Netflix"), .amount = 15, .start_date = "2026-01-05", .day_of_month = 5, .tag = "AI"});
    SubscriptionItem terrors = make_item(
        {.name = QStringLiteral("Terrors"), .amount = 15, .start_date = "2026-01-05", .day_of_month = 5, .tag = "AI"});
    SubscriptionItem rent = SubscriptionItem::create(QStringLiteral("Rent"), QStringLiteral("cost"),
                                                     QStringLiteral("monthly"), 3000.0, QStringLiteral("CNY"),
                                                     QStringLiteral("2026-01-01"), QString());
    SubscriptionItem vps = make_item({.name = QStringLiteral("vps.example.com"),
                                      .amount = 15,
                                      .start_date = "2026-01-05",
                                      .day_of_month = 5,
                                      .tag = "AI"});
    // Replaces the tag given above; this item is the one that lets the server row pass.
    vps.tag = QStringLiteral("服务器");
    state.items = {netflix, terrors, rent, vps};
    // The second server deliberately has no item with its name, for the row that reports a missing
    // subscription.
    state.servers = {ServerRecord::create(QString(), QString(), QStringLiteral("vps.example.com")),
                     ServerRecord::create(QString(), QString(), QStringLiteral("bare.example"))};
    state.events = {ScheduleEvent::create(QStringLiteral("2026-04-16"), QStringLiteral("上班"))};
    state.manual_targets = {"a", "b"};
    state.mini_rate_currencies = {"USD", "EUR", "JPY", "CNY"};
    // Only USD gets an amount; the row that asks for GBP depends on this.
    state.mini_rate_amounts.insert("USD", "100");
    const ToolCalls calls = tools_of(tools);
    // Guards against a row whose JSON does not parse, which would otherwise check an empty batch.
    QVERIFY(!calls.isEmpty());
    const auto [ok, why] = verify_ai_tool_batch(calls, notes, state);
    // The reason is compared first, so that a failing row prints the text and not just true
    // against false.
    QCOMPARE(why, reason);
    QCOMPARE(ok, passed);
  }
};

QTEST_GUILESS_MAIN(TestAiApplySteps)
#include "tst_ai_apply_steps.moc"
