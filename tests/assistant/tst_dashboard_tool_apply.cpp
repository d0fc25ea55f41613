// The assistant's apply and verify operations over the dashboard's state, without widgets: each
// row runs its earlier batches, then one batch of tool JSON as the tool-execution step does
// (apply, then verify with the same notes) over a temporary ledger and "dashboard.json", and
// reads back what changed.
#include <QDir>
#include <QTest>
#include <sqlite3.h>

#include "assistant/ai_apply_steps.h"
#include "assistant/dashboard_tool_apply.h"
#include "core/clock.h"
#include "core/json_file.h"
#include "dashboard/dashboard_state.h"
#include "dashboard/dashboard_store.h"
#include "support/temp_ledger.h"

using namespace varnok;

namespace {

// The fixed "today". An item added without any date gets its day from here, the 10th, as in the
// row for an unknown category.
const QDateTime kNow(QDate(2026, 5, 10), QTime(9, 0, 0));

const char* const kNetflix =
    R"({"tool":"add","name":"Netflix","category":"cost","tag":"AI","billing_type":"monthly","amount":15,"currency":"USD"})";
// Fills nearly every optional field, so the update rows can show which ones survive. The start
// date on the 3rd gives the item day 3.
const char* const kPay =
    R"({"tool":"add","name":"Pay","category":"income","amount":900,"start_date":"2026-01-03","notes":"bonus","tax_rate":10,)"
    R"("interest_rate":2,"settled_at":"2026-05-03T08:00:00","end_date":"2026-09-30","billing_type":"monthly"})";
const char* const kCursor = R"({"tool":"add","name":"Cursor","amount":20,"currency":"USD","billing_type":"monthly"})";
// Has no name and no currency: the target then serves as the name and the currency becomes CNY,
// which explains the doubled address in the expected note.
const char* const kServer =
    R"({"tool":"add_server","target":"203.0.113.10","billing_amount":22,"billing_cycle":"yearly"})";
// "weekly" is no cycle that servers take and ends up as yearly; "usd" ends up in capitals. The
// amount has seven digits to show how notes and items print it differently.
const char* const kBox =
    R"({"tool":"add_server","name":"Box","target":"vps.example.com","billing_amount":1234567,"currency":"usd","billing_cycle":"weekly"})";
const char* const kEvent = R"({"tool":"add_schedule_event","date":"2026-04-16","note":"上班","color":"#fbbf24"})";
// The amount is a string, and its trailing zero must survive: the ledger is expected to hold
// 12.50.
const char* const kTransaction =
    R"({"tool":"create_transaction","direction":"expense","amount":"12.50","currency":"usd"})";

// Takes tool objects separated by commas, so one string can hold a batch of several calls. Aborts
// when nothing was parsed, since a mistyped row would otherwise run as an empty batch.
ToolCalls tools_of(const QString& objects) {
  const ToolCalls tools = parse_tool_envelope(QStringLiteral("{\"tools\":[") + objects + QStringLiteral("]}")).tools;
  if (tools.isEmpty()) qFatal("no tool parsed: %s", qPrintable(objects));
  return tools;
}

// Strings come without quotes, everything else as compact JSON, so a missing value reads "null".
// The last argument of dump keeps non-ASCII text as it is.
QString text_of(const ordered_json& v) {
  if (v.is_string()) return QString::fromStdString(v.get<std::string>());
  return QString::fromStdString(v.dump(-1, ' ', false));
}

// 17 significant digits tell any two doubles apart, and 'g' drops trailing zeros: 20.0 gives "20"
// and 1234567 stays whole, where six digits would give 1.23457e+06.
QString number(double v) { return QString::number(v, 'g', 17); }

// The order of the members matters: the path is built from the ledger's folder and the state takes
// the ledger's service, so the ledger must be constructed first and destroyed last.
struct Fixture {
  test::TempLedger ledger;
  QString store_path = ledger.dir.filePath(QStringLiteral("dashboard.json"));
  DashboardState state{&ledger.service, std::make_unique<DashboardDataManager>(store_path)};

  // The rows of `sql`, columns joined by "|", rows by ";".
  QString rows(const QString& sql) const {
    // Stays null when the SQL does not compile. The loop is then skipped, finalizing null does
    // nothing, and the result is empty text.
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(ledger.db.conn(), sql.toUtf8().constData(), -1, &st, nullptr);
    QStringList out;
    while (st && sqlite3_step(st) == SQLITE_ROW) {
      QStringList cols;
      // SQLite turns the values into text itself, so a real column reads "15.0" here, while the
      // item probe prints the same amount as "15".
      for (int i = 0; i < sqlite3_column_count(st); ++i)
        cols.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i))));
      out.append(cols.join(u'|'));
    }
    sqlite3_finalize(st);
    return out.join(u';');
  }
  // Read from disk at each call, so the probes see what was stored and not what the state holds in
  // memory. Without a readable file the result is an empty object.
  ordered_json file() const { return read_json_file(store_path).value_or(ordered_json::object()); }

  // %create_plan%: the first plan creation's commit; %event%: the first event's id.
  QString resolve(QString text) const {
    // Ids are made at run time, so rows name them by placeholder. The earlier batches must have
    // run before a text is resolved.
    if (text.contains(QStringLiteral("%create_plan%")))
      text.replace(
          QStringLiteral("%create_plan%"),
          rows(QStringLiteral("SELECT id FROM ledger_commits WHERE operation = 'create_plan' ORDER BY rowid LIMIT 1")));
    // With no events left the placeholder stays in the text, so a row that removes the event has
    // to be resolved before its batch is applied.
    if (text.contains(QStringLiteral("%event%")) && !state.events().isEmpty())
      text.replace(QStringLiteral("%event%"), state.events().first().id);
    return text;
  }

  // The name must match exactly and the first hit wins. Null means no such item, which the probe
  // shows as "-".
  const SubscriptionItem* item(const QString& name) const {
    for (const SubscriptionItem& item : state.items())
      if (item.name == name) return &item;
    return nullptr;
  }

  // One probe "what=expected" of a row, read as "what=actual".
  QString probe(const QString& what, qint64 commits_before) const {
    // The first word chooses the reader and the rest is its argument, which may itself contain
    // spaces, as SQL does.
    const QString kind = what.section(u' ', 0, 0);
    const QString arg = what.section(u' ', 1);
    // Counts only what the tested batch added, not the commits of the earlier batches.
    if (kind == u"commits") return QString::number(ledger.commits() - commits_before);
    if (kind == u"sql") return rows(arg);
    if (kind == u"names") {
      QStringList names;
      for (const SubscriptionItem& item : state.items()) names.append(item.name);
      return names.join(u',');
    }
    if (kind == u"item") {  // item <name> <field,field,...>
      // The name ends at the next space, so only items with a one-word name can be probed.
      const SubscriptionItem* found = item(arg.section(u' ', 0, 0));
      if (!found) return QStringLiteral("-");
      QStringList values;
      // Values come in the order the row asks for: "category,day" gives "cost|17". A field name
      // not listed here adds nothing, so the result comes out shorter.
      for (const QString& field : arg.section(u' ', 1).split(u',', Qt::SkipEmptyParts)) {
        if (field == u"category") values.append(found->category);
        if (field == u"billing") values.append(found->billing_type);
        if (field == u"amount") values.append(number(found->amount));
        if (field == u"day") values.append(QString::number(found->day_of_month));
        if (field == u"end") values.append(found->end_date);
        if (field == u"notes") values.append(found->notes);
        if (field == u"settled") values.append(found->settled_at);
        if (field == u"tax") values.append(number(found->tax_rate));
        if (field == u"interest") values.append(number(found->interest_rate));
        if (field == u"tag") values.append(found->tag);
      }
      return values.join(u'|');
    }
    if (kind == u"servers") return QString::number(state.server_records().size());
    if (kind == u"monitor") {
      QStringList targets;
      for (const MonitorTarget& t : state.monitor_targets()) targets.append(t.target);
      return targets.join(u',');
    }
    if (kind == u"shown_codes") return state.shown_mini_rate_codes().join(u',');
    if (kind == u"events") {
      QStringList events;
      for (const ScheduleEvent& e : state.events()) events.append(e.date + u' ' + e.note + u' ' + e.color);
      return events.join(u';');
    }
    if (kind == u"file") {  // file <key> [index] [member], or file <key> # for its size
      if (arg.endsWith(QStringLiteral(" #")))
        return QString::number(file()[arg.section(u' ', 0, 0).toStdString()].size());
      // The object is a fresh non-const copy, so operator[] on an absent key yields null, printed
      // as "null". On a const object that access would be undefined.
      ordered_json v = file()[arg.section(u' ', 0, 0).toStdString()];
      if (!arg.section(u' ', 1, 1).isEmpty()) {
        bool is_index = false;
        // The second word is an index if it reads as a number, otherwise a key: "servers 0 target"
        // takes the first element's target, "mini_rate_amounts USD" the member USD. An index past
        // the end gives null.
        const int index = arg.section(u' ', 1, 1).toInt(&is_index);
        v = is_index ? (v.is_array() && v.size() > size_t(index) ? v[size_t(index)] : ordered_json())
                     : v[arg.section(u' ', 1, 1).toStdString()];
      }
      if (!arg.section(u' ', 2, 2).isEmpty()) v = v[arg.section(u' ', 2, 2).toStdString()];
      return text_of(v);
    }
    // Matches no expected value, so a misspelt probe fails its row and shows its own text.
    return QStringLiteral("unknown probe ") + what;
  }
};

// A note ending in "*" stands for every note that begins with the rest.
bool notes_match(const QStringList& got, const QStringList& want) {
  // An extra or missing note is a mismatch even if all the others agree.
  if (got.size() != want.size()) return false;
  for (qsizetype i = 0; i < got.size(); ++i) {
    // The star is for ids made at run time: "create_transaction commit_id=*" accepts any commit id
    // after the equals sign.
    if (want[i].endsWith(u'*') ? !got[i].startsWith(want[i].chopped(1)) : got[i] != want[i]) return false;
  }
  return true;
}

}  // namespace

// Runs without widgets or an event loop of its own: the operations are called directly and the
// results read back in the same function.
class TestDashboardToolApply : public QObject {
  Q_OBJECT
 private slots:
  void batches_data() {
    QTest::addColumn<QStringList>("before");  // earlier batches, each of which must verify
    QTest::addColumn<QString>("tools");
    QTest::addColumn<QStringList>("notes");
    QTest::addColumn<QString>("reason");      // empty: the batch verifies
    QTest::addColumn<QStringList>("probes");  // "what=expected"
    QTest::addColumn<bool>("store_fails");

    // Items
    QTest::newRow("add reaches the items and the ledger")
        << QStringList{} << kNetflix << QStringList{"Added item: Netflix"} << ""
        << QStringList{"item Netflix category=cost",
                       "sql SELECT name, category, billing_type, amount, currency FROM "
                       "plans=Netflix|cost|monthly|15.0|USD",
                       "sql SELECT group_concat(operation) FROM ledger_commits=create_plan", "commits=1"}
        << false;
    // Skipping is not a failure: the item asked for is there, so the batch verifies although no
    // commit was written.
    QTest::newRow("the same add again is a duplicate")
        << QStringList{kNetflix} << kNetflix << QStringList{"Skipped duplicate item: Netflix"} << ""
        << QStringList{"commits=0", "names=Netflix"} << false;
    // Without a day the start date gives it, here 17, and without a category the item is a cost.
    QTest::newRow("day from the start date")
        << QStringList{} << R"({"tool":"add","name":"Gym","amount":30,"start_date":"2026-03-17"})"
        << QStringList{"Added item: Gym"} << ""
        << QStringList{"item Gym category,day=cost|17", "sql SELECT COUNT(*) FROM plans=1"} << false;
    // The explicit day wins over the 17 of the start date and is capped from 40 to 31.
    QTest::newRow("day capped")
        << QStringList{} << R"({"tool":"add","name":"Gym","amount":30,"start_date":"2026-03-17","day_of_month":40})"
        << QStringList{"Added item: Gym"} << ""
        << QStringList{"item Gym category,day=cost|31", "sql SELECT COUNT(*) FROM plans=1"} << false;
    // The item is stored as a cost and the note says added, yet verification does not accept it as
    // the one asked for. The day 10 is that of kNow.
    QTest::newRow("unknown category added as cost")
        << QStringList{} << R"({"tool":"add","name":"Lunch","category":"food","amount":30})"
        << QStringList{"Added item: Lunch"} << "item not found after apply: Lunch"
        << QStringList{"item Lunch category,day=cost|10", "sql SELECT COUNT(*) FROM plans=1"} << false;
    // Zero is readable but counts as no amount for an add, so nothing is written. In an update, as
    // in the next row, zero is a real value.
    QTest::newRow("no amount") << QStringList{} << R"({"tool":"add","name":"Walk","amount":0})"
                               << QStringList{"Skipped add 'Walk': no amount (use add_schedule_event for activities)"}
                               << "item not found after apply: Walk"
                               << QStringList{"item Walk category=-", "sql SELECT COUNT(*) FROM plans=0"} << false;
    // The amount 0 is written, but a day of 0 leaves the day at 3. Fields the call does not name
    // keep their values in the item and in the ledger.
    QTest::newRow("update with only an amount keeps the rest")
        << QStringList{kPay} << R"({"tool":"update","match_name":"Pay","amount":0,"day_of_month":0})"
        << QStringList{"Updated item: Pay"} << ""
        << QStringList{"item Pay amount,day,end,notes,settled,tax,interest=0|3|2026-09-30|bonus|2026-05-03T08:00:00|10|2",
                       "sql SELECT amount, end_date, notes FROM plans=0.0|2026-09-30|bonus"}
        << false;
    // The second call works on an item the first has just cancelled. Both are noted, the batch
    // makes one commit, and the stored order no longer lists the item.
    QTest::newRow("cancel, then delete")
        << QStringList{kNetflix}
        << R"({"tool":"cancel","match_name":"Netflix"},{"tool":"delete","match_name":"Netflix"})"
        << QStringList{"Cancelled item: Netflix", "Deleted item: Netflix"} << ""
        << QStringList{"names=", "sql SELECT COUNT(*) FROM plans=0", "commits=1", "file item_order=[]"} << false;

    // Numbers that do not read are never taken as 0.
    for (const char* text : {"NaN", "1,200", "$25", "25 USD", "Infinity", " "}) {
      // One row for each text, the lone blank included. The old amount of 20 must stay in both
      // item and ledger, and the reason is the note without its " for Cursor" part.
      QTest::addRow("update amount %s", text)
          << QStringList{kCursor}
          << QStringLiteral(R"({"tool":"update","match_name":"Cursor","amount":"%1"})").arg(text)
          << QStringList{QStringLiteral("Unreadable amount '%1' for Cursor: left unchanged").arg(text)}
          << QStringLiteral("Unreadable amount '%1'").arg(text)
          << QStringList{"item Cursor amount=20", "sql SELECT amount FROM plans=20.0", "commits=0"} << false;
    }
    // The two unreadable fields share one note, and a list counts as unreadable like a word does.
    // The new notes text is applied, but the batch still does not verify.
    QTest::newRow("update: the readable fields apply, the others stay")
        << QStringList{kPay}
        << R"({"tool":"update","match_name":"Pay","notes":"new","tax_rate":"ten","interest_rate":[1]})"
        << QStringList{"Updated item: Pay", "Unreadable tax_rate 'ten', interest_rate '[1]' for Pay: left unchanged"}
        << "Unreadable tax_rate 'ten', interest_rate '[1]'"
        << QStringList{"item Pay notes,tax,interest=new|10|2", "sql SELECT notes, tax_rate FROM plans=new|10.0"}
        << false;
    // A day must be a whole number: 15.5 is refused, not rounded.
    QTest::newRow("update: a day that does not read")
        << QStringList{kCursor} << R"({"tool":"update","match_name":"Cursor","day_of_month":"15.5"})"
        << QStringList{"Unreadable day_of_month '15.5' for Cursor: left unchanged"} << "Unreadable day_of_month '15.5'"
        << QStringList{"commits=0"} << false;
    // An update keeps what it could read, but an add with an unreadable number is dropped as a
    // whole, so no half-filled item appears.
    QTest::newRow("add with an amount that does not read")
        << QStringList{} << R"({"tool":"add","name":"Cursor","amount":"$25"})"
        << QStringList{"Unreadable amount '$25': skipped add 'Cursor'"} << "Unreadable amount '$25'"
        << QStringList{"names=", "commits=0"} << false;
    // The same holds for an optional field: the amount of 900 is fine, and still the unreadable
    // tax rate stops the add.
    QTest::newRow("add with a tax rate that does not read")
        << QStringList{} << R"({"tool":"add","name":"Pay","category":"income","amount":900,"tax_rate":"1,5"})"
        << QStringList{"Unreadable tax_rate '1,5': skipped add 'Pay'"} << "Unreadable tax_rate '1,5'"
        << QStringList{"names=", "commits=0"} << false;
    // Nothing may be left behind in any of the three places: no server record, no item, and no
    // "servers" key in the file, hence null.
    QTest::newRow("server with an amount that does not read")
        << QStringList{} << R"({"tool":"add_server","target":"203.0.113.10","billing_amount":"25 USD"})"
        << QStringList{"Unreadable billing_amount '25 USD': skipped server add 203.0.113.10"}
        << "Unreadable billing_amount '25 USD'" << QStringList{"servers=0", "names=", "file servers=null"} << false;

    // Servers
    QTest::newRow("server added") << QStringList{} << kServer
                                  << QStringList{"Added server: 203.0.113.10 · 203.0.113.10 · yearly · CNY 22"} << ""
                                  << QStringList{"servers=1", "file servers 0 target=203.0.113.10",
                                                 "item 203.0.113.10 tag,billing,amount=服务器|yearly|22",
                                                 "sql SELECT name, tag FROM plans=203.0.113.10|服务器"}
                                  << false;
    // The note shortens the amount to six significant digits. The next row reads the item and
    // finds 1234567 unharmed.
    QTest::newRow("server named, cycle unknown")
        << QStringList{kServer} << kBox << QStringList{"Added server: Box · vps.example.com · yearly · USD 1.23457e+06"}
        << "" << QStringList{"servers=2"} << false;
    // Targets are compared without regard to case. The 99 is not taken over, and the item is found
    // under its target, not under the name "Box".
    QTest::newRow("server already recorded in other capitals")
        << QStringList{kServer, kBox} << R"({"tool":"add_server","target":"VPS.example.com","billing_amount":99})"
        << QStringList{"Server already exists: VPS.example.com"} << ""
        << QStringList{"servers=2", "item vps.example.com amount=1234567"} << false;

    // Monitor targets and mini rates
    QTest::newRow("manual target added once")
        << QStringList{kServer}
        << R"({"tool":"add_ping_target","target":"1.1.1.1"},{"tool":"add_ping_target","target":"1.1.1.1"})"
        << QStringList{"Added monitor target: 1.1.1.1", "Monitor target already exists: 1.1.1.1"} << ""
        << QStringList{"monitor=203.0.113.10,1.1.1.1"} << false;
    // Only the manual targets are cleared. The server's address stays, because it comes from the
    // server record and not from the stored list.
    QTest::newRow("manual targets cleared")
        << QStringList{kServer, R"({"tool":"add_ping_target","target":"1.1.1.1"})"}
        << R"({"tool":"set_ping_targets","targets":[]})" << QStringList{"Updated monitor targets: empty"} << ""
        << QStringList{"monitor=203.0.113.10", "file ping_targets=[]"} << false;
    // The target belongs to a server, so this call cannot remove it. Nothing changes, and the
    // batch counts as verified all the same.
    QTest::newRow("removing an automatic target")
        << QStringList{kServer} << R"({"tool":"remove_ping_target","target":"203.0.113.10"})"
        << QStringList{"No changes were applied."} << "" << QStringList{"monitor=203.0.113.10"} << false;
    // Of six codes the first four are kept, in capitals and in the order given. File and display
    // must agree on them.
    QTest::newRow("mini rate currencies")
        << QStringList{} << R"({"tool":"set_mini_rate_currencies","currencies":["usd","eur","jpy","gbp","cny","hkd"]})"
        << QStringList{"Updated mini rate currencies: USD, EUR, JPY, GBP"} << ""
        << QStringList{"file mini_rate_currencies=[\"USD\",\"EUR\",\"JPY\",\"GBP\"]", "shown_codes=USD,EUR,JPY,GBP"}
        << false;
    // The key is stored in capitals although the call writes it small.
    QTest::newRow("mini rate amounts") << QStringList{} << R"({"tool":"set_mini_rate_amounts","amounts":{"usd":"100"}})"
                                       << QStringList{"Updated mini rate amounts."} << ""
                                       << QStringList{"file mini_rate_amounts USD=100"} << false;

    // Schedule events
    QTest::newRow("event added") << QStringList{} << kEvent << QStringList{"Added schedule: 2026-04-16 · 上班"} << ""
                                 << QStringList{"file schedule_events #=1", "file schedule_events 0 note=上班"}
                                 << false;
    // The call names no colour, so the event keeps the one it was created with.
    QTest::newRow("event updated, colour kept")
        << QStringList{kEvent}
        << R"({"tool":"update_schedule_event","event_id":"%event%","date":"2026-04-17","note":"休息"})"
        << QStringList{"Updated schedule: 2026-04-17 · 休息"} << "" << QStringList{"events=2026-04-17 休息 #fbbf24"}
        << false;
    QTest::newRow("event removed") << QStringList{kEvent} << R"({"tool":"remove_schedule_event","event_id":"%event%"})"
                                   << QStringList{"Removed schedule: %event%"} << ""
                                   << QStringList{"file schedule_events #=0", "events="} << false;
    // Unlike a monitor target that is not a manual one, an unknown event id is reported and fails
    // the batch.
    QTest::newRow("removing an event that is not there")
        << QStringList{kEvent} << R"({"tool":"remove_schedule_event","event_id":"no-such-id"})"
        << QStringList{"Target not found: no-such-id"} << "Target not found: no-such-id"
        << QStringList{"file schedule_events #=1"} << false;

    // The ledger's transactions and undo
    QTest::newRow("transaction") << QStringList{} << kTransaction << QStringList{"create_transaction commit_id=*"} << ""
                                 << QStringList{"sql SELECT t.amount, t.currency, t.source, a.name FROM transactions t JOIN "
                                                "accounts a ON a.id = t.account_id=12.50|USD|ai|默认 CNY"}
                                 << false;
    // The refused call does not stop the ones after it: Rent is added. The batch as a whole still
    // fails, with the transaction's error as reason.
    QTest::newRow("a refused transaction beside an add")
        << QStringList{kTransaction}
        << R"({"tool":"create_transaction","direction":"gift","amount":"5"},{"tool":"add","name":"Rent","amount":800})"
        << QStringList{"transaction error: Invalid direction 'gift'", "Added item: Rent"}
        << "transaction error: Invalid direction 'gift'" << QStringList{"names=Rent"} << false;
    // 1e400 is beyond the range of a double and arrives as infinity. Each call gets its own note,
    // but the reason carries only the first. Both counts stay at 1, from the earlier batch.
    QTest::newRow("transactions that are no numbers")
        << QStringList{kTransaction}
        << R"({"tool":"create_transaction","amount":"NaN"},{"tool":"create_transaction","amount":1e400})"
        << QStringList{"transaction error: amount must be a valid decimal, got 'NaN'",
                       "transaction error: amount must be a valid decimal, got 'inf'"}
        << "transaction error: amount must be a valid decimal, got 'NaN'"
        << QStringList{"sql SELECT COUNT(*) FROM transactions=1", "sql SELECT COUNT(*) FROM accounts=1"} << false;
    // The placeholder picks the oldest plan commit, Netflix's, even though Gym is added first in
    // this batch. The undo must take back Netflix only and leave the adds on both sides of it
    // standing.
    QTest::newRow("undo then add in one batch")
        << QStringList{R"({"tool":"add","name":"Netflix","amount":15,"currency":"USD","billing_type":"monthly"})"}
        << R"({"tool":"add","name":"Gym","amount":30},{"tool":"undo_commit","commit_id":"%create_plan%"},{"tool":"add","name":"Book","amount":9})"
        << QStringList{"Added item: Gym", "undo_commit new_commit_id=*", "Added item: Book"} << ""
        << QStringList{"names=Gym,Book", "sql SELECT name FROM plans ORDER BY name=Book;Gym"} << false;
    // Undoing does not remove the old commit from the ledger, so the placeholder still finds it
    // and the second undo is refused by name.
    QTest::newRow("undo of an undone commit")
        << QStringList{R"({"tool":"add","name":"Netflix","amount":15,"currency":"USD","billing_type":"monthly"})",
                       R"({"tool":"undo_commit","commit_id":"%create_plan%"})"}
        << R"({"tool":"undo_commit","commit_id":"%create_plan%"})"
        << QStringList{"undo failed: Commit '%create_plan%' is already undone"}
        << "undo failed: Commit '%create_plan%' is already undone" << QStringList{} << false;

    // Batches that did not happen
    QTest::newRow("cancel of nothing") << QStringList{} << R"({"tool":"cancel","match_name":"Nope"})"
                                       << QStringList{"Target not found: Nope"} << "Target not found: Nope"
                                       << QStringList{} << false;
    // Has the same note as the next row but verifies: the target is not on the manual list
    // afterwards, which is all the call asked for.
    QTest::newRow("removing a target that is no manual one")
        << QStringList{} << R"({"tool":"remove_ping_target","target":"y"})" << QStringList{"No changes were applied."}
        << "" << QStringList{} << false;
    // Here the same note is a failure, because the event that should carry the new date and text
    // does not exist.
    QTest::newRow("updating an event that is not there")
        << QStringList{} << R"({"tool":"update_schedule_event","event_id":"none","date":"2026-01-01","note":"x"})"
        << QStringList{"No changes were applied."} << "No changes were applied." << QStringList{} << false;

    // A change that could not be stored is not claimed as done.
    QTest::newRow("event while dashboard.json cannot be written")
        << QStringList{} << kEvent << QStringList{"Added schedule: 2026-04-16 · 上班", kStoreFailedNote}
        << kStoreFailedNote << QStringList{"events=2026-04-16 上班 #fbbf24"} << true;
    // The record and the ledger's plan exist in spite of the failed write, so the first note
    // stands. The second one, added after it, is what fails the batch.
    QTest::newRow("server while dashboard.json cannot be written")
        << QStringList{} << kServer
        << QStringList{"Added server: 203.0.113.10 · 203.0.113.10 · yearly · CNY 22", kStoreFailedNote}
        << kStoreFailedNote << QStringList{"servers=1", "sql SELECT COUNT(*) FROM plans=1"} << true;
  }

  void batches() {
    QFETCH(QStringList, before);
    QFETCH(QString, tools);
    QFETCH(QStringList, notes);
    QFETCH(QString, reason);
    QFETCH(QStringList, probes);
    QFETCH(bool, store_fails);
    // Set before the fixture is built, so everything the row creates sees the same date.
    ScopedTestClock clock(kNow);
    Fixture f;
    for (const QString& batch : before) {
      // Resolved batch by batch, since a placeholder may stand for an id that the batch before it
      // has just made.
      const ToolCalls earlier = tools_of(f.resolve(batch));
      const QStringList earlier_notes = apply_dashboard_tools(f.state, earlier);
      // Takes the same calls and the notes that apply returned for them. Fresh or altered notes
      // would hide errors that only the notes record.
      const auto [passed, why] = verify_dashboard_tools(f.state, earlier, earlier_notes);
      QVERIFY2(passed, qPrintable(why));
    }
    if (store_fails) {
      // The file has to go first, because a folder cannot be created where a file of that name
      // exists.
      QFile::remove(f.store_path);
      QVERIFY(QDir().mkpath(f.store_path));  // a folder in the file's place: every write fails
      // Besides keeping the log quiet, this fails the test if the warning does not come, so the
      // write is known to have been tried.
      QTest::ignoreMessage(QtWarningMsg, QRegularExpression("could not write"));
    }
    const qint64 commits = f.ledger.commits();
    const ToolCalls calls = tools_of(f.resolve(tools));
    // Has to happen before the batch runs: after "Removed schedule: %event%" there is no event
    // left to take the id from.
    for (QString& note : notes) note = f.resolve(note);
    const QStringList got = apply_dashboard_tools(f.state, calls);
    QVERIFY2(notes_match(got, notes), qPrintable(got.join(QStringLiteral(" / "))));
    const auto [passed, why] = verify_dashboard_tools(f.state, calls, got);
    // The text is compared before the flag, so a failing row shows the reason and not just true
    // against false.
    QCOMPARE(why, f.resolve(reason));
    QCOMPARE(passed, reason.isEmpty());
    for (const QString& probe : probes) {
      // Split at the last equals sign, since SQL contains some of its own, as in "a.id =
      // t.account_id=12.50|USD|ai|默认 CNY". An expected value can therefore not contain one.
      const qsizetype eq = probe.lastIndexOf(u'=');
      // Both sides carry the question, so a mismatch names the probe that failed.
      QCOMPARE(probe.left(eq) + u'=' + f.probe(probe.left(eq), commits), probe);
    }
  }

  // The batch never changes the state through anything but the state's operations: one notice
  // per operation, the items' notice naming the rows.
  void notices_name_the_rows() {
    ScopedTestClock clock(kNow);
    Fixture f;
    // Applied before the signal is connected, so the notices of this setup are not counted.
    apply_dashboard_tools(f.state, tools_of(QString(kNetflix) + u',' + kCursor));
    // The ids are copied now, because Netflix can no longer be looked up after the next batch
    // deletes it.
    const QString cursor = f.item(QStringLiteral("Cursor"))->id;
    const QString netflix = f.item(QStringLiteral("Netflix"))->id;
    QList<DashboardChange> seen;
    connect(&f.state, &DashboardState::changed, this, [&seen](const DashboardChange& c) { seen.append(c); });
    apply_dashboard_tools(
        f.state, tools_of(R"({"tool":"update","match_name":"Cursor","amount":21},)"
                          R"({"tool":"delete","match_name":"Netflix"},{"tool":"add","name":"Gym","amount":30})"));
    // Update, delete and add in one batch arrive together as a single notice.
    QCOMPARE(seen.size(), 1);
    QVERIFY(seen[0].has(DashboardAspect::Items));
    QCOMPARE(seen[0].items.changed, QStringList{cursor});
    QCOMPARE(seen[0].items.removed, QStringList{netflix});
    // Gym's id is known only after the batch, so it is looked up here.
    QCOMPARE(seen[0].items.added, QStringList{f.item(QStringLiteral("Gym"))->id});
    // The flag must be off: the three lists above say exactly which rows are concerned.
    QVERIFY(!seen[0].items.all);
    QCOMPARE(seen[0].source, nullptr);
  }
};

QTEST_GUILESS_MAIN(TestDashboardToolApply)
#include "tst_dashboard_tool_apply.moc"
