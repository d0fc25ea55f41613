/*
 * Qt tests for turning an assistant's reply text into typed tool calls and deciding which of them
 * go through. A reply is split into a message and calls, repeated or surplus adds are dropped
 * against the count asked for in the prompt, and a last guard swaps out messages that don't match
 * the calls. Records are compared as text: describe() flattens each call into one line with its
 * fields in a fixed order, so a changed default or field order shows up in many expected strings
 * at once. Slots ending in _data supply rows for the slot of the same name, and the fuzz test runs
 * the stages in sequence on damaged text.
 */
#include <QRandomGenerator>
#include <QTest>

#include "assistant/ai_tools.h"
#include "core/lenient_json.h"
#include "core/number_text.h"

using namespace varnok;

namespace {

// Formats as a Python float repr, so a whole number keeps its decimal: 15 prints as 15.0, and the
// expected rows rely on that.
QString num(double v) { return py_float_repr_q(v); }
// A dash marks an absent value, which keeps "not given" apart from a real zero in update rows.
QString opt(const std::optional<double>& v) { return v ? num(*v) : QStringLiteral("-"); }
QString opt(const std::optional<qint64>& v) { return v ? QString::number(*v) : QStringLiteral("-"); }

// One line per record: the kind, then every field in order.
QString describe(const ToolCall& call) {
  // std::visit needs an overload for each alternative of ToolCall, so a new tool type stops this
  // from compiling until it is given a line format here.
  struct V {
    // The list of unreadable number fields is left out of the line; unreadable_numbers() checks it
    // separately.
    QString operator()(const AddSubscriptionTool& t) const {
      return QStringList{t.kind, t.name, t.category, t.billing_type, num(t.amount), t.currency, t.start_date,
                         t.end_date, QString::number(t.day_of_month), t.tag, t.notes, num(t.tax_rate),
                         QString::number(t.installment_months), num(t.interest_rate), t.settled_at}
          .join('|');
    }
    // Number fields are optional here, unlike in the add record, because an update must tell
    // "leave as it is" from "set to 0".
    QString operator()(const UpdateSubscriptionTool& t) const {
      return QStringList{t.kind, t.match_id, t.match_name, t.name, t.category, t.billing_type, opt(t.amount),
                         t.currency, t.start_date, t.end_date, opt(t.day_of_month), t.tag, t.notes,
                         opt(t.tax_rate), opt(t.installment_months), opt(t.interest_rate), t.settled_at}
          .join('|');
    }
    // One record type serves several tools, such as cancel, delete and settle_income, so the kind
    // at the front is what tells them apart.
    QString operator()(const MatchOnlyTool& t) const {
      return QStringList{t.kind, t.match_id, t.match_name, t.end_date}.join('|');
    }
    QString operator()(const AddServerTool& t) const {
      return QStringList{t.kind, t.name, t.provider, t.target, num(t.billing_amount), t.billing_cycle, t.currency,
                         t.note, t.monitor_enabled ? "true" : "false"}
          .join('|');
    }
    // An empty list still prints the separator: "set_ping_targets|" means a call with no targets,
    // not a rejected one.
    QString operator()(const SetPingTargetsTool& t) const { return t.kind + '|' + t.targets.join(','); }
    QString operator()(const PingTargetTool& t) const { return t.kind + '|' + t.target; }
    QString operator()(const SetMiniRateCurrenciesTool& t) const { return t.kind + '|' + t.currencies.join(','); }
    // The pairs print in stored order and the amounts are text, so a row can check both key order
    // and spelling such as 12.50.
    QString operator()(const SetMiniRateAmountsTool& t) const {
      QStringList parts;
      for (const auto& p : t.amounts) parts << p.first + '=' + p.second;
      return t.kind + '|' + parts.join(',');
    }
    QString operator()(const AddScheduleEventTool& t) const {
      return QStringList{t.kind, t.date, t.note, t.detail, t.color}.join('|');
    }
    QString operator()(const UpdateScheduleEventTool& t) const {
      return QStringList{t.kind, t.event_id, t.date, t.note, t.detail, t.color}.join('|');
    }
    QString operator()(const RemoveScheduleEventTool& t) const { return t.kind + '|' + t.event_id; }
    // The amount is text in this record and is printed without num(), so trailing zeros and an
    // empty value stay visible.
    QString operator()(const CreateTransactionTool& t) const {
      return QStringList{t.kind, t.direction, t.amount, t.currency, t.date, t.description, t.counterparty}.join('|');
    }
    QString operator()(const UndoCommitTool& t) const { return t.kind + '|' + t.commit_id; }
  };
  return std::visit(V{}, call);
}

// No calls gives an empty string, which is what the envelope rows put in their tools column.
QString describe_all(const ToolCalls& calls) {
  QStringList out;
  for (const auto& c : calls) out << describe(c);
  return out.join('\n');
}

// The parse result is dereferenced without a test, so callers must pass text that the lenient
// parser accepts.
ordered_json J(const char* text) { return *parse_json_lenient(text); }

QString tool_line(const char* element) {
  const auto call = _parse_tool_call(J(element));
  return call ? describe(*call) : QStringLiteral("<none>");
}

// Builds the record directly, without the parser. Fields not set here keep the struct's defaults,
// which print as day 0, tax 0.0, 1 installment and interest 0.0.
ToolCall add(const QString& name, double amount = 15.0, const QString& tag = QString()) {
  AddSubscriptionTool t;
  t.kind = "add";
  t.name = name;
  t.category = "cost";
  t.billing_type = "monthly";
  t.amount = amount;
  t.currency = "USD";
  t.tag = tag;
  return t;
}

// The target doubles as the name, so servers with different targets differ in both fields. The
// amount and the monitor flag keep their defaults, 0.0 and true.
ToolCall server(const QString& target) {
  AddServerTool t;
  t.kind = "add_server";
  t.target = target;
  t.name = target;
  t.billing_cycle = "yearly";
  t.currency = "CNY";
  return t;
}

// Two of these are identical on purpose in the sanitize rows, where repeated events must both
// survive.
ToolCall sched_event() { return AddScheduleEventTool{"add_schedule_event", "2026-01-01", "x", "", ""}; }

}  // namespace

// Lets QVariant hold a ToolCalls, which the test data columns need. The macro has to stand at
// global scope, after the anonymous namespace is closed.
Q_DECLARE_METATYPE(varnok::ToolCalls)

class TestAiTools : public QObject {
  Q_OBJECT
 private slots:
  // Qt Test runs envelope() once per row added here. The column names and types must match its
  // QFETCH lines, or the fetch fails at run time.
  void envelope_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("tools");
    QTest::addColumn<QString>("display");
    // A bare acknowledgement is kept as the message but hidden from display. The next row shows
    // the same for "done" in mixed case.
    const QString ok_env = R"({"message": "ok", "tools": []})";
    QTest::newRow("empty") << "   " << "" << "" << "";
    QTest::newRow("ok envelope") << ok_env << "ok" << "" << "";
    QTest::newRow("Done envelope") << R"({"message": "DoNe", "tools": []})" << "DoNe" << "" << "";
    // A message that is not a bare acknowledgement is shown as it stands.
    QTest::newRow("chinese message") << R"({"message": "已添加", "tools": []})" << "已添加" << "" << "已添加";
    QTest::newRow("whole reply")
        << R"( {"message": "Added.", "tools": [{"tool": "undo_commit", "commit_id": "c1"}]} )"
        << "Added." << "undo_commit|c1" << "Added.";
    // Prose in front of the fence wins over the message inside the envelope, so "m" is not used.
    // The fence label matches in capitals too.
    QTest::newRow("prose then json fence")
        << "Sure, adding it.\n```JSON\n{\"message\": \"m\", \"tools\": [{\"tool\": \"undo_commit\", "
           "\"commit_id\": \"c\"}]}\n```"
        << "Sure, adding it." << "undo_commit|c" << "Sure, adding it.";
    // With no prose before the fence, the envelope's own message is used.
    QTest::newRow("fence without label, message from envelope")
        << "```\n{\"message\": \"from env\", \"tools\": []}\n```" << "from env" << "" << "from env";
    // An envelope needs no fence when it ends the reply; the text before it is trimmed and becomes
    // the message.
    QTest::newRow("prose then bare envelope")
        << R"(Here you go {"message": "m", "tools": [{"tool": "remove_schedule_event", "event_id": "e"}]})"
        << "Here you go" << "remove_schedule_event|e" << "Here you go";
    // Text after a bare envelope means it is not taken as one: no calls result, and the reply
    // comes back whole.
    QTest::newRow("envelope then prose")
        << R"({"message": "m", "tools": [{"tool": "undo_commit", "commit_id": "c"}]} and more)"
        << R"({"message": "m", "tools": [{"tool": "undo_commit", "commit_id": "c"}]} and more)" << ""
        << R"({"message": "m", "tools": [{"tool": "undo_commit", "commit_id": "c"}]} and more)";
    // The first fence holds a list and so is passed over. It then counts as prose before the
    // second fence and stays in both message and display.
    QTest::newRow("list fence then object fence")
        << "A\n```json\n[1, 2]\n```\nB\n```json\n{\"tools\": [{\"tool\": \"undo_commit\", \"commit_id\": "
           "\"c\"}]}\n```"
        << "A\n```json\n[1, 2]\n```\nB" << "undo_commit|c" << "A\n```json\n[1, 2]\n```\nB";
    // A "tools" value that is not a list is passed over and "actions" is read instead.
    QTest::newRow("tools object, actions list")
        << R"({"message": "m", "tools": {"a": 1}, "actions": [{"tool": "undo_commit", "commit_id": "c"}]})"
        << "m" << "undo_commit|c" << "m";
    // An empty list is still a list, so "actions" is not consulted and the undo call is not made.
    QTest::newRow("tools list wins over actions")
        << R"({"tools": [], "actions": [{"tool": "undo_commit", "commit_id": "c"}]})" << "" << "" << "";
    // Without an envelope the message keeps the raw reply, while the display text loses the code
    // block.
    QTest::newRow("no envelope, fences removed for display")
        << "Text\n```python\nprint(1)\n```\nend" << "Text\n```python\nprint(1)\n```\nend" << ""
        << "Text\n\nend";
    // Removing the fence would leave nothing to show, so the display falls back to the full reply.
    QTest::newRow("only a fence") << "```\nnot json\n```" << "```\nnot json\n```" << ""
                                  << "```\nnot json\n```";
    QTest::newRow("json list is no envelope") << "[1, 2]" << "[1, 2]" << "" << "[1, 2]";
    // The lenient parser accepts NaN and Infinity, and the tool parser then turns these non-finite
    // values into the field default, 0.0.
    QTest::newRow("NaN inside envelope")
        << R"({"message": "m", "tools": [{"tool": "add", "name": "A", "amount": NaN, "tax_rate": Infinity}]})"
        << "m" << "add|A|cost|once|0.0|CNY|||0|||0.0|1|0.0|" << "m";
    // 1e999 is beyond the range of a double, so it too ends as the default: 0.0 for the amount and
    // 0 for the day.
    QTest::newRow("huge number inside envelope")
        << R"({"tools": [{"tool": "add", "name": "A", "amount": 1e999, "day_of_month": 1e999}]})" << ""
        << "add|A|cost|once|0.0|CNY|||0|||0.0|1|0.0|" << "";
    // The cut falls at the outer brace, leaving "x" as the message. A cut at the inner object
    // would have left part of the JSON in the text.
    QTest::newRow("shortest tail")
        << R"(x {"a": {"message": "inner", "tools": []}})" << "x" << "" << "x";
    // A null message reads as empty text, not as the word "null".
    QTest::newRow("message null") << R"({"message": null, "tools": []})" << "" << "" << "";
  }
  // The raw reply goes to both functions separately, so the display text does not depend on the
  // parsed result passed in by a caller.
  void envelope() {
    QFETCH(QString, reply);
    QFETCH(QString, message);
    QFETCH(QString, tools);
    QFETCH(QString, display);
    const ParsedToolEnvelope env = parse_tool_envelope(reply);
    QCOMPARE(env.message, message);
    QCOMPARE(describe_all(env.tools), tools);
    QCOMPARE(strip_tool_envelope_text(reply), display);
  }

  void tool_call_data() {
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("expected");
    // names
    QTest::newRow("not an object") << R"(["add"])" << "<none>";
    QTest::newRow("unknown name") << R"({"tool": "explode"})" << "<none>";
    // An empty "tool" falls through to "kind", and the name is trimmed and lowercased. The other
    // fields show the add defaults: cost, once, CNY and 1 installment.
    QTest::newRow("kind in caps after empty tool")
        << R"({"tool": "", "kind": " ADD ", "name": "Netflix", "amount": "15"})"
        << "add|Netflix|cost|once|15.0|CNY|||0|||0.0|1|0.0|";
    // false and 0 count as no name, so the search goes on to "operation".
    QTest::newRow("operation after false and zero")
        << R"({"tool": false, "kind": 0, "operation": "undo_commit", "commit_id": "c"})" << "undo_commit|c";
    // A single space is not empty, so it is chosen as the name before trimming; it then matches no
    // tool and "kind" is not tried.
    QTest::newRow("blank tool does not fall back") << R"({"tool": " ", "kind": "undo_commit", "commit_id": "c"})"
                                                   << "<none>";
    // add
    QTest::newRow("add full")
        << R"({"tool": "add", "name": " Rent ", "category": "Debt", "billing_type": "Monthly", "amount": 1200,
             "currency": "usd", "start_date": "2026-01-01", "end_date": "2027-01-01", "day_of_month": 15.5,
             "tag": "房贷", "notes": "n", "tax_rate": "0.1", "installment_months": 12, "interest_rate": 3.5,
             "settled_at": "2026-02-01T10:00:00"})"
        << "add|Rent|debt|monthly|1200.0|USD|2026-01-01|2027-01-01|15|房贷|n|0.1|12|3.5|2026-02-01T10:00:00";
    // An add needs a name; a missing amount alone would just become 0.0.
    QTest::newRow("add without name") << R"({"tool": "add", "amount": 3})" << "<none>";
    // A non-empty "item" object replaces the outer one as the source of fields, so the outer name
    // is not seen and the call is dropped.
    QTest::newRow("add name outside item")
        << R"({"tool": "add", "name": "A", "item": {"amount": 5}})" << "<none>";
    QTest::newRow("add from item")
        << R"({"tool": "add", "name": "ignored", "item": {"name": "B", "amount": "2.5"}})"
        << "add|B|cost|once|2.5|CNY|||0|||0.0|1|0.0|";
    // An empty item does not replace the outer object, nor does one that is not an object, as the
    // next row shows.
    QTest::newRow("add empty item ignored") << R"({"tool": "add", "name": "C", "item": {}})"
                                            << "add|C|cost|once|0.0|CNY|||0|||0.0|1|0.0|";
    QTest::newRow("add item not object") << R"({"tool": "add", "name": "C", "item": "x"})"
                                         << "add|C|cost|once|0.0|CNY|||0|||0.0|1|0.0|";
    // Installments are raised to at least 1. The text "15.5" does not read as a whole number and
    // gives day 0, while the JSON number 15.5 in the full row is cut to 15.
    QTest::newRow("add installments floor")
        << R"({"tool": "add", "name": "D", "installment_months": 0, "day_of_month": "15.5"})"
        << "add|D|cost|once|0.0|CNY|||0|||0.0|1|0.0|";
    QTest::newRow("add negative installments") << R"({"tool": "add", "name": "D", "installment_months": -3})"
                                               << "add|D|cost|once|0.0|CNY|||0|||0.0|1|0.0|";
    // A thousands separator makes the text unreadable as a number, so the amount is 0.0 and not 1
    // or 1000.
    QTest::newRow("add bad amount") << R"({"tool": "add", "name": "E", "amount": "1,000"})"
                                    << "add|E|cost|once|0.0|CNY|||0|||0.0|1|0.0|";
    // update
    QTest::newRow("update match outside item")
        << R"({"tool": "update", "match_name": "Netflix", "item": {"amount": "", "match_id": "x", "tag": "t"}})"
        << "update||Netflix||||-||||-|t||-|-|-|";
    // A number that does not read stays absent (and is noted, see unreadable_numbers).
    QTest::newRow("update letters amount") << R"({"tool": "update", "match_name": "N", "item": {"amount": "abc"}})"
                                           << "update||N||||-||||-|||-|-|-|";
    // Blank text leaves a field absent, but an explicit 0 is kept. The minimum of 1 installment
    // that applies to add does not apply here.
    QTest::newRow("update blank amount")
        << R"({"tool": "update", "match_id": "i", "amount": "  ", "installment_months": 0, "day_of_month": ""})"
        << "update|i|||||-||||-|||-|0|-|";
    // An update with nothing to match on still yields a call, so whoever runs it must cope with
    // empty match fields.
    QTest::newRow("update never dropped") << R"({"tool": "update"})" << "update||||||-||||-|||-|-|-|";
    // Category and billing type are lowercased and the currency uppercased. Fields not given stay
    // empty or absent; no add defaults are filled in.
    QTest::newRow("update cases")
        << R"({"tool": "update", "category": "INCOME", "billing_type": "Yearly", "currency": "eur", "tax_rate": 1})"
        << "update||||income|yearly|-|EUR|||-|||1.0|-|-|";
    // match only
    QTest::newRow("cancel") << R"({"tool": "cancel", "match_name": " N ", "end_date": "2026-03-01"})"
                            << "cancel||N|2026-03-01";
    // These tools accept a call with no match fields at all, just as update does.
    QTest::newRow("settle income empty") << R"({"tool": "Settle_Income"})" << "settle_income|||";
    // The match comes from the outer object even when an item is present, so the result is "y" and
    // not "x".
    QTest::newRow("match only ignores item")
        << R"({"tool": "delete", "item": {"match_id": "x"}, "match_id": "y"})" << "delete|y||";
    // add_server
    QTest::newRow("server defaults") << R"({"tool": "add_server", "target": "1.2.3.4"})"
                                     << "add_server|1.2.3.4||1.2.3.4|0.0|yearly|CNY||true";
    // With no name given, the provider is used; with neither, as in the row above, the target is.
    // The word "no" turns monitoring off.
    QTest::newRow("server name from provider")
        << R"({"tool": "add_server", "target": "h.example", "provider": "Acme", "billing_amount": "9.9",
             "billing_cycle": "Monthly", "currency": "usd", "note": "n", "monitor_enabled": "no"})"
        << "add_server|Acme|Acme|h.example|9.9|monthly|USD|n|false";
    QTest::newRow("server monitor 1") << R"({"tool": "add_server", "target": "t", "monitor_enabled": 1})"
                                      << "add_server|t||t|0.0|yearly|CNY||true";
    // A word that is neither yes nor no leaves monitoring at its default, on. The billing cycle is
    // passed along unchecked, so "weekly" survives.
    QTest::newRow("server monitor unknown word")
        << R"({"tool": "add_server", "target": "t", "monitor_enabled": "perhaps", "billing_cycle": "weekly"})"
        << "add_server|t||t|0.0|weekly|CNY||true";
    // The target is the required field; a name does not stand in for it.
    QTest::newRow("server without target") << R"({"tool": "add_server", "name": "x"})" << "<none>";
    // Unlike add, this tool does not look inside "item", so the target there is not found.
    QTest::newRow("server reads no item")
        << R"({"tool": "add_server", "item": {"target": "t"}})" << "<none>";
    // lists
    QTest::newRow("ping targets") << R"({"tool": "set_ping_targets", "targets": [" a ", "", null, 8]})"
                                  << "set_ping_targets|a,8";
    // A missing list gives an empty one and the call is kept, which differs from a value of the
    // wrong type two rows below.
    QTest::newRow("ping targets missing") << R"({"tool": "set_ping_targets"})" << "set_ping_targets|";
    // A lone string is treated as a list of one, not split into characters.
    QTest::newRow("ping targets one text") << R"({"tool": "set_ping_targets", "targets": "1.1.1.1"})"
                                           << "set_ping_targets|1.1.1.1";
    QTest::newRow("ping targets object dropped") << R"({"tool": "set_ping_targets", "targets": {"a": 1}})"
                                                 << "<none>";
    QTest::newRow("add ping target") << R"({"tool": "add_ping_target", "target": " x "})" << "add_ping_target|x";
    QTest::newRow("remove ping target empty") << R"({"tool": "remove_ping_target", "target": ""})" << "<none>";
    // Codes are uppercased and blank entries dropped.
    QTest::newRow("currencies") << R"({"tool": "set_mini_rate_currencies", "currencies": ["usd", " ", "Eur"]})"
                                << "set_mini_rate_currencies|USD,EUR";
    // Keys are trimmed and uppercased before they are stored. "USD" then overwrites the value from
    // "usd" but keeps its place, so 5 comes first and 100 is gone. The blank key is dropped, and
    // null becomes empty text.
    QTest::newRow("amounts")
        << R"({"tool": "set_mini_rate_amounts", "amounts": {"usd": 100, " eur ": "12.50", " ": 3, "USD": 5,
             "jpy": null, "cny": 2.0}})"
        << "set_mini_rate_amounts|USD=5,EUR=12.50,JPY=,CNY=2.0";
    // An empty object is a valid call with no amounts, while a list, as in the next row, drops the
    // call.
    QTest::newRow("amounts empty object") << R"({"tool": "set_mini_rate_amounts", "amounts": {}})"
                                          << "set_mini_rate_amounts|";
    QTest::newRow("amounts not object") << R"({"tool": "set_mini_rate_amounts", "amounts": [1]})" << "<none>";
    // schedule
    QTest::newRow("event") << R"({"tool": "add_schedule_event", "date": "2026-05-01", "note": "Trip",
                                "detail": "d", "color": "#ff0000"})"
                           << "add_schedule_event|2026-05-01|Trip|d|#ff0000";
    // An event needs both a date and a note; this row and the next leave out one each.
    QTest::newRow("event no note") << R"({"tool": "add_schedule_event", "date": "2026-05-01"})" << "<none>";
    QTest::newRow("event no date") << R"({"tool": "add_schedule_event", "note": "x"})" << "<none>";
    // An update needs the event id and leaves the fields not given empty.
    QTest::newRow("update event") << R"({"tool": "update_schedule_event", "event_id": "e", "note": "n"})"
                                  << "update_schedule_event|e||n||";
    QTest::newRow("update event no id") << R"({"tool": "update_schedule_event", "note": "n"})" << "<none>";
    // A numeric id is accepted and turned into text.
    QTest::newRow("remove event") << R"({"tool": "remove_schedule_event", "event_id": 7})"
                                  << "remove_schedule_event|7";
    QTest::newRow("remove event no id") << R"({"tool": "remove_schedule_event"})" << "<none>";
    // A null id counts as missing, so the call is dropped.
    QTest::newRow("undo no id") << R"({"tool": "undo_commit", "commit_id": null})" << "<none>";
    // create_transaction
    QTest::newRow("transaction defaults") << R"({"tool": "create_transaction"})"
                                          << "create_transaction|expense|0|CNY|||";
    // As a JSON number, 12.50 has already lost its last zero when the amount is turned into text.
    // The text amount in the next row keeps it.
    QTest::newRow("transaction number amount")
        << R"({"tool": "create_transaction", "amount": 12.50, "direction": "Income", "currency": "usd"})"
        << "create_transaction|income|12.5|USD|||";
    QTest::newRow("transaction text amount")
        << R"({"tool": "create_transaction", "item": {"amount": "12.50", "date": "2026-01-02",
             "description": "Lunch", "counterparty": "Cafe"}})"
        << "create_transaction|expense|12.50|CNY|2026-01-02|Lunch|Cafe";
    // An empty amount stays empty, whereas a missing one becomes "0" in the defaults row.
    QTest::newRow("transaction empty amount") << R"({"tool": "create_transaction", "amount": ""})"
                                              << "create_transaction|expense||CNY|||";
    // A whole number is written without a decimal point or an exponent.
    QTest::newRow("transaction integer amount") << R"({"tool": "create_transaction", "amount": 100000})"
                                                << "create_transaction|expense|100000|CNY|||";
  }
  // The temporary from toUtf8() lives until the end of the full expression, so the pointer stays
  // valid throughout the call to tool_line().
  void tool_call() {
    QFETCH(QString, element);
    QFETCH(QString, expected);
    QCOMPARE(tool_line(element.toUtf8().constData()), expected);
  }

  // Every number field that is present but reads as no finite number is named with its text;
  // missing, null and empty ones are no such field.
  void unreadable_numbers_data() {
    // Expected text has the form field='text', joined by commas; an empty string means that no
    // field was noted.
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("unreadable");
    QTest::newRow("update NaN") << R"({"tool":"update","match_name":"C","amount":"NaN"})"
                                << "amount='NaN'";
    QTest::newRow("update grouped") << R"({"tool":"update","match_name":"C","amount":"1,200"})"
                                    << "amount='1,200'";
    QTest::newRow("update currency sign") << R"({"tool":"update","match_name":"C","amount":"$25"})"
                                          << "amount='$25'";
    QTest::newRow("update with unit") << R"({"tool":"update","match_name":"C","amount":"25 USD"})"
                                      << "amount='25 USD'";
    // Two spaces are not the same as empty: the amount stays absent, and the field is noted with
    // its spaces.
    QTest::newRow("update blanks") << R"({"tool":"update","match_name":"C","amount":"  "})"
                                   << "amount='  '";
    // Fields come out in the parser's own order, not that of the JSON, so day_of_month is first.
    // The list value is noted as its JSON text.
    QTest::newRow("update rates and ints")
        << R"({"tool":"update","match_name":"C","tax_rate":"x","interest_rate":"inf","day_of_month":"1.5","installment_months":[2]})"
        << "day_of_month='1.5',tax_rate='x',installment_months='[2]',interest_rate='inf'";
    // 1e400 has already overflowed to infinity when it is noted, so the text is 'inf' and not the
    // original digits.
    QTest::newRow("update too large") << R"({"tool":"update","match_name":"C","amount":1e400})"
                                      << "amount='inf'";
    QTest::newRow("update fine")
        << R"({"tool":"update","match_name":"C","amount":"12.5","tax_rate":null,"day_of_month":""})"
        << "";
    QTest::newRow("add amount") << R"({"tool":"add","name":"C","amount":"12 USD"})"
                                << "amount='12 USD'";
    QTest::newRow("add rates") << R"({"tool":"add","name":"C","amount":1,"tax_rate":"ten","interest_rate":{}})"
                               << "tax_rate='ten',interest_rate='{}'";
    // Text for a whole-number field must look like an integer, so "2.0" is noted even though its
    // value is whole.
    QTest::newRow("add ints") << R"({"tool":"add","name":"C","amount":1,"day_of_month":"x","installment_months":"2.0"})"
                              << "day_of_month='x',installment_months='2.0'";
    // A boolean reads as a number and is therefore not noted.
    QTest::newRow("add booleans read") << R"({"tool":"add","name":"C","amount":true})"
                                       << "";
    QTest::newRow("server amount") << R"({"tool":"add_server","target":"t","billing_amount":"25 USD"})"
                                   << "billing_amount='25 USD'";
    QTest::newRow("server fine") << R"({"tool":"add_server","target":"t","billing_amount":"25"})"
                                 << "";
  }
  void unreadable_numbers() {
    QFETCH(QString, element);
    QFETCH(QString, unreadable);
    // Kept as an optional and checked before it is dereferenced below; QVERIFY leaves the function
    // when the call was rejected.
    const std::optional<ToolCall> call = _parse_tool_call(J(element.toUtf8().constData()));
    QVERIFY(call);
    // std::visit needs the same return type from each alternative, so both branches give a
    // QList<UnreadableField>.
    const QList<UnreadableField> fields = std::visit(
        [](const auto& t) {
          // Tool types without an "unreadable" member compile to the empty list. The test must be
          // constexpr, since naming the member would otherwise fail to compile for those types.
          if constexpr (requires { t.unreadable; })
            return t.unreadable;
          else
            return QList<UnreadableField>{};
        },
        *call);
    QStringList got;
    for (const UnreadableField& f : fields) got.append(f.field + "='" + f.text + "'");
    QCOMPARE(got.join(','), unreadable);
  }

  void known_names() {
    // Pins the number of tools, so adding or removing a name means changing this figure too.
    QCOMPARE(known_tool_names().size(), 18);
    // Every known name parses with its required fields.
    for (const QString& name : known_tool_names()) {
      // One object carries the required fields of every tool, and each parser ignores the rest. A
      // new tool with another required field needs that field added here.
      ordered_json el = J(R"({"name": "n", "target": "t", "date": "2026-01-01", "note": "x", "event_id": "e",
                              "commit_id": "c", "amounts": {}})");
      el["tool"] = name.toStdString();
      const auto call = _parse_tool_call(el);
      QVERIFY2(call.has_value(), qPrintable(name));
      // Checks that the name did not just parse but led to a call of the same kind.
      QCOMPARE(tool_kind(*call), name);
    }
  }

  // Rows pair a prompt with the number of adds it asks for. Because the test uses value_or(0), 0
  // in the limit column means that no limit was found.
  void add_limit_data() {
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<int>("limit");  // 0 = none
    QTest::newRow("empty") << "  " << 0;
    QTest::newRow("verb and one") << "帮我添加一个订阅" << 1;
    // A space between the verb and the digit is allowed.
    QTest::newRow("verb and digit") << "新增 1台服务器" << 1;
    // The verb followed by the digit 1 is enough, so the 15 in a price also gives a limit of 1.
    QTest::newRow("verb and number starting with 1") << "加15块的咖啡" << 1;
    QTest::newRow("measure word") << "记一笔支出" << 1;
    // The pattern sees "一个" inside "一个月", so a phrase about one month also counts as one item.
    QTest::newRow("one month counts") << "notion一个月266" << 1;
    QTest::newRow("english add one") << "Please ADD one subscription" << 1;
    // More than one space between the words is accepted.
    QTest::newRow("create one") << "create  one item" << 1;
    // The Chinese character counts as part of the word, so "one" does not end there and nothing
    // matches.
    QTest::newRow("add one then chinese") << "add one个" << 0;
    QTest::newRow("add someone") << "add someone" << 0;
    QTest::newRow("1 item") << "track 1 item" << 1;
    QTest::newRow("1server") << "1server please" << 1;
    // The singular word must end after "item"; the plural "s" breaks the match.
    QTest::newRow("1 items is not the word") << "1 items" << 0;
    // The 1 must not follow another digit, or 11 would be taken for 1.
    QTest::newRow("11 items") << "11 item" << 0;
    // The character before the digit counts as a word character, so there is no word start at the
    // 1.
    QTest::newRow("chinese glued digit") << "共1 item" << 0;
    QTest::newRow("two measure") << "两个订阅" << 2;
    QTest::newRow("digit two measure") << "记2笔" << 2;
    QTest::newRow("add two") << "add two servers" << 2;
    QTest::newRow("2 subscriptions") << "I have 2 subscriptions" << 2;
    // The English pattern for two wants the plural, mirroring the singular demanded after 1.
    QTest::newRow("2 subscription singular") << "2 subscription" << 0;
    // Both "两个" and "一个" appear, and the limit is 1, so the singular forms take precedence over
    // the forms for two.
    QTest::newRow("singular wins") << "两个里面选一个" << 1;
    // Counts above two are not recognised, so such a prompt sets no limit.
    QTest::newRow("three") << "add three items" << 0;
    QTest::newRow("nothing") << "what is the weather" << 0;
  }
  void add_limit() {
    QFETCH(QString, prompt);
    QFETCH(int, limit);
    const auto got = _infer_requested_add_limit(prompt);
    QCOMPARE(got.value_or(0), limit);
  }

  // The calls column is built with the helpers above, which keeps these rows independent of the
  // JSON parser.
  void sanitize_data() {
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<ToolCalls>("calls");
    QTest::addColumn<QString>("expected");
    // Names are compared without regard to case and the first spelling is kept, so "NETFLIX" goes.
    // Events are not checked for repeats and both stay.
    QTest::newRow("no limit keeps distinct, drops repeats")
        << "" << ToolCalls{add("Netflix"), add("NETFLIX"), add("Spotify"), sched_event(), sched_event()}
        << "add|Netflix|cost|monthly|15.0|USD|||0|||0.0|1|0.0|\n"
           "add|Spotify|cost|monthly|15.0|USD|||0|||0.0|1|0.0|\n"
           "add_schedule_event|2026-01-01|x||\nadd_schedule_event|2026-01-01|x||";
    // The limit keeps the first two servers in order and drops the third.
    QTest::newRow("limit two servers") << "add two servers"
                                       << ToolCalls{server("a"), server("b"), server("c")}
                                       << "add_server|a||a|0.0|yearly|CNY||true\n"
                                          "add_server|b||b|0.0|yearly|CNY||true";
    QTest::newRow("repeat under limit one")
        << "添加一个订阅" << ToolCalls{add("N"), add("N"), add("N")}
        << "add|N|cost|monthly|15.0|USD|||0|||0.0|1|0.0|";
    // Amounts are compared at six decimals: 15.0000001 rounds to 15.000000 and so repeats the
    // first call, while 15.01 in the next row does not.
    QTest::newRow("amount within six decimals") << "" << ToolCalls{add("N", 15.0), add("N", 15.0000001)}
                                                << "add|N|cost|monthly|15.0|USD|||0|||0.0|1|0.0|";
    QTest::newRow("amount differs") << "" << ToolCalls{add("N", 15.0), add("N", 15.01)}
                                    << "add|N|cost|monthly|15.0|USD|||0|||0.0|1|0.0|\n"
                                       "add|N|cost|monthly|15.01|USD|||0|||0.0|1|0.0|";
    // The tag is part of the comparison, also without regard to case. The surviving call keeps its
    // own spelling, "Ab".
    QTest::newRow("tag case folded") << "" << ToolCalls{add("N", 1, "Ab"), add("n", 1, "aB")}
                                     << "add|N|cost|monthly|1.0|USD|||0|Ab||0.0|1|0.0|";
    // With a limit of 1, B is over it and the second A is a repeat as well as over it, so the
    // first A alone remains.
    QTest::newRow("limit does not remember dropped")
        << "add one" << ToolCalls{add("A"), add("B"), add("A")}
        << "add|A|cost|monthly|15.0|USD|||0|||0.0|1|0.0|";
  }
  void sanitize() {
    QFETCH(QString, prompt);
    QFETCH(ToolCalls, calls);
    QFETCH(QString, expected);
    QCOMPARE(describe_all(sanitize_tool_calls(calls, prompt)), expected);
  }

  // The kept column is the number of calls that come back from the guard; 0 with a non-empty input
  // means that they were all withheld.
  void guard_data() {
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("message");
    QTest::addColumn<ToolCalls>("calls");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kept");
    // Must match the guard's wording character for character, as the texts are compared whole.
    const QString no_tool_en =
        "The model returned no executable tool, so nothing was synced to the dashboard. Please try again.";
    const QString no_tool_zh = "模型没有返回可执行工具，所以这次并没有真正同步到面板。请重试。";
    // A message that claims success without any call is replaced. The match ignores case.
    QTest::newRow("claim without tools") << "" << " I have ADDED it " << ToolCalls{} << "en" << no_tool_en << 0;
    QTest::newRow("claim without tools zh") << "" << "已为您添加" << ToolCalls{} << "zh" << no_tool_zh << 0;
    // The claim is found by its words and not its meaning, so a negated sentence is replaced as
    // well. A language such as "de" gets the English text.
    QTest::newRow("negated claim still counts") << "" << "Nothing was added" << ToolCalls{} << "de"
                                                << no_tool_en << 0;
    // A call backs up the claim, so the message passes and is merely trimmed.
    QTest::newRow("claim with a call passes") << "" << " added " << ToolCalls{add("A")} << "en" << "added" << 1;
    QTest::newRow("no claim, no tools") << "" << " Which one? " << ToolCalls{} << "en" << "Which one?" << 0;
    // The event is not an add, so just 1 of the 2 requested items is counted. On a mismatch every
    // call is withheld, the event included.
    QTest::newRow("count mismatch")
        << "add two items" << "ok" << ToolCalls{add("A"), sched_event()} << "en"
        << "Nothing has been synced to the dashboard yet. You requested 2 item(s), but I only parsed 1 "
           "executable add tool(s)."
        << 0;
    // "一个" sets a limit of 1 and the event counts as 0 adds, so even a request for one meeting is
    // stopped here.
    QTest::newRow("count mismatch zh event only")
        << "提醒我一个会议" << "好的" << ToolCalls{sched_event()} << "zh"
        << "我还没有同步到面板。你当前请求的是 1 个项目，但解析出的可执行新增数量是 0 个。" << 0;
    // Servers count as adds just like subscriptions, so 2 of 2 match and both calls pass.
    QTest::newRow("count matches") << "add two servers" << "m" << ToolCalls{server("a"), server("b")} << "en"
                                   << "m" << 2;
    // With no count in the prompt there is nothing to compare, so any number of adds gets through.
    QTest::newRow("no limit, no count test") << "" << "m" << ToolCalls{add("A"), add("B"), add("C")} << "en"
                                             << "m" << 3;
  }
  void guard() {
    QFETCH(QString, prompt);
    QFETCH(QString, message);
    QFETCH(ToolCalls, calls);
    QFETCH(QString, lang);
    QFETCH(QString, text);
    QFETCH(int, kept);
    const auto [shown, passed] = guard_tool_completion(prompt, message, calls, lang);
    QCOMPARE(shown, text);
    QCOMPARE(passed.size(), kept);
  }

  // Random and mutated replies: parsing never throws and always gives a message.
  void fuzz_never_throws() {
    // A fixed seed gives the same texts on each run, so a failing round can be repeated.
    QRandomGenerator rng(20261221);
    // The seeds start from different shapes: a whole envelope with nested items, a fenced one
    // using "actions" and NaN, a bare tail with numbers that overflow, and broken fences around a
    // lone surrogate escape.
    const QStringList seeds = {
        R"({"message": "m", "tools": [{"tool": "add", "name": "A", "amount": 1.5, "item": {"x": [1, {"y": null}]}}]})",
        "Prose\n```json\n{\"actions\": [{\"kind\": \"set_mini_rate_amounts\", \"amounts\": {\"usd\": NaN}}]}\n```",
        R"(tail {"tools": [{"tool": "update", "amount": -Infinity, "day_of_month": 1e999}]})",
        "```\n```json```{}``` {\"a\":\"\\ud800\"}",
    };
    // JSON punctuation, digits and exponent signs, the letters of NaN, Infinity, null, true, false
    // and json, and words that set an add limit, so that edits often land near valid syntax.
    const QString alphabet = QStringLiteral("{}[]\":,`\\ \n0123456789.eE+-NaInfityulrsjo添加一个两个\xFF");
    for (int round = 0; round < 3000; ++round) {
      QString text = seeds[round % seeds.size()];
      // bounded(8) gives 0 to 7, so each text gets 1 to 8 edits.
      const int edits = 1 + int(rng.bounded(8));
      for (int e = 0; e < edits; ++e) {
        // The upper bound is exclusive, so size + 1 lets the position fall just past the end,
        // where inserting is still valid.
        const int pos = text.isEmpty() ? 0 : int(rng.bounded(text.size() + 1));
        switch (rng.bounded(3)) {
          case 0: text.insert(pos, alphabet[int(rng.bounded(alphabet.size()))]); break;
          // Removing and replacing need an existing character, so a position at the end makes the
          // edit do nothing.
          case 1: if (pos < text.size()) text.remove(pos, 1); break;
          default: if (pos < text.size()) text[pos] = alphabet[int(rng.bounded(alphabet.size()))]; break;
        }
      }
      // Every tenth round throws the edited seed away for 0 to 199 random characters, which also
      // covers an empty reply.
      if (round % 10 == 0) {  // wholly random text
        text.clear();
        for (int i = 0, n = int(rng.bounded(200)); i < n; ++i) text += alphabet[int(rng.bounded(alphabet.size()))];
      }
      try {
        // Runs the stages in their normal order, passing on the parsed calls and message. The same
        // text also serves as the prompt, so the add-limit search sees damaged input too.
        const ParsedToolEnvelope env = parse_tool_envelope(text);
        (void)strip_tool_envelope_text(text);
        (void)sanitize_tool_calls(env.tools, text);
        (void)guard_tool_completion(text, env.message, env.tools, "zh");
      } catch (...) {
        // QFAIL returns from the test, so it stops at the first text that throws and prints it.
        QFAIL(qPrintable("threw on: " + text));
      }
    }
  }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include below must
// stay, because a Q_OBJECT class defined in a .cpp file needs its generated code in the same file.
QTEST_GUILESS_MAIN(TestAiTools)
#include "tst_ai_tools.moc"
