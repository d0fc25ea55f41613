/*
 * Checks the rules that turn an assistant's tool object into a subscription item, merge it into an
 * existing one, or pick the item it means. In the build, merge and target tests, JSON text runs
 * through the real envelope parser, and the typed tool it yields goes to the rule under test.
 * Built and merged items are flattened to one line of text, so a row shows the whole result at
 * once. The duplicate and server note tests skip the parser and make their records directly. Slots
 * get their rows from the slot of the same name ending in _data.
 */
#include <QTest>

#include "assistant/ai_item_rules.h"
#include "core/clock.h"
#include "core/number_text.h"
#include "support/item_builder.h"

using namespace varnok;
using varnok::test::make_item;

namespace {

// Rows without a usable start date expect 2026-05-10 or day 10, so this moment and those rows must
// change together.
const QDateTime kNow(QDate(2026, 5, 10), QTime(12, 0, 0));

// The single tool of a reply holding one tool object.
ToolCall tool_of(const QString& object) {
  // A row that does not parse stops the whole run through qFatal, because QCOMPARE and QVERIFY
  // leave with a bare return and cannot be used in a function that returns a value.
  const ToolCalls tools = parse_tool_envelope(QStringLiteral("{\"tools\":[") + object + QStringLiteral("]}")).tools;
  if (tools.size() != 1) qFatal("tool did not parse: %s", qPrintable(object));
  return tools.first();
}

// Every field but the id, in one line.
QString describe(const SubscriptionItem& i) {
  // The order here fixes the order in the expected strings, and a new field means editing those
  // strings too. Amounts and rates print as Python floats, so 15 shows as 15.0. A string ending in
  // a bar has an empty settled_at.
  return QStringList{i.name, i.category, i.billing_type, py_float_repr_q(i.amount), i.currency, i.start_date,
                     i.end_date, QString::number(i.day_of_month), i.notes, i.tag, py_float_repr_q(i.tax_rate),
                     QString::number(i.installment_months), py_float_repr_q(i.interest_rate), i.settled_at}
      .join(u'|');
}

}  // namespace

class TestAiItemRules : public QObject {
  Q_OBJECT
 private slots:
  void build_data() {
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("expected");
    // The given day 3 wins over the 17 of the start date. Padding around the name and notes goes,
    // and usd becomes USD.
    QTest::newRow("full")
        << R"({"tool":"add","name":" Netflix ","category":"cost","tag":"AI","billing_type":"monthly","amount":15,"currency":"usd","start_date":"2026-03-17","day_of_month":3,"notes":" n ","end_date":"2026-12-31"})"
        << "Netflix|cost|monthly|15.0|USD|2026-03-17|2026-12-31|3|n|AI|0.0|1|0.0|";
    QTest::newRow("day from start date")
        << R"({"tool":"add","name":"A","amount":1,"start_date":"2026-03-17"})"
        << "A|cost|once|1.0|CNY|2026-03-17||17||其他|0.0|1|0.0|";
    // A day above 31 is cut to 31 and does not fall back to the 17 of the start date.
    QTest::newRow("day capped")
        << R"({"tool":"add","name":"A","amount":1,"start_date":"2026-03-17","day_of_month":40})"
        << "A|cost|once|1.0|CNY|2026-03-17||31||其他|0.0|1|0.0|";
    QTest::newRow("no start: today")
        << R"({"tool":"add","name":"A","amount":1})" << "A|cost|once|1.0|CNY|2026-05-10||10||其他|0.0|1|0.0|";
    // The unreadable text stays in start_date as it came; only the day falls back to the clock,
    // giving 10.
    QTest::newRow("start not iso: today's day")
        << R"({"tool":"add","name":"A","amount":1,"start_date":"next week"})"
        << "A|cost|once|1.0|CNY|next week||10||其他|0.0|1|0.0|";
    // The tag is checked against the category after its fallback: food becomes cost, and AI is
    // accepted there.
    QTest::newRow("unknown category and billing")
        << R"({"tool":"add","name":"A","amount":2,"category":"food","billing_type":"weekly","tag":"AI"})"
        << "A|cost|once|2.0|CNY|2026-05-10||10||AI|0.0|1|0.0|";
    // AI is no debt tag, so it is replaced. The replacement depends on the category: 花呗 for debt,
    // 其他 in the cost and income rows.
    QTest::newRow("tag of another category")
        << R"({"tool":"add","name":"Debt","amount":2,"category":"debt","tag":"AI"})"
        << "Debt|debt|once|2.0|CNY|2026-05-10||10||花呗|0.0|1|0.0|";
    // Tax 150 drops to 100, interest -3 rises to 0 and 0 installment months become 1.
    QTest::newRow("clamps")
        << R"({"tool":"add","name":"Pay","category":"income","amount":9,"tax_rate":150,"interest_rate":-3,"installment_months":0,"settled_at":" 2026-05-01T08:00:00 "})"
        << "Pay|income|once|9.0|CNY|2026-05-10||10||其他|100.0|1|0.0|2026-05-01T08:00:00";
  }
  void build() {
    QFETCH(QString, tool);
    QFETCH(QString, expected);
    // Must stay a named variable: a temporary would end with its own statement, before the item is
    // built.
    ScopedTestClock clock(kNow);
    // std::get throws if a row holds another kind of tool, so the rows for this slot must all be
    // add tools.
    const SubscriptionItem built = _build_ai_subscription(std::get<AddSubscriptionTool>(tool_of(tool)));
    QCOMPARE(describe(built), expected);
    // 36 characters is a UUID in text form without braces. The id changes on each build, so it is
    // checked here and left out of describe.
    QCOMPARE(built.id.size(), 36);
    QVERIFY(built.id != _build_ai_subscription(std::get<AddSubscriptionTool>(tool_of(tool))).id);
  }

  void merge_data() {
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("expected");
    // The item: a cancelled AI cost with notes, settled time, tax and interest.
    const QString base = "Old|cost|monthly|15.0|USD|2026-01-05|2026-06-04|5|keep|AI|7.5|1|2.0|2026-02-01T00:00:00";
    // Fields missing from the tool keep the item's values, so only 15.0 turns into 20.0.
    QTest::newRow("amount only keeps the rest")
        << R"({"tool":"update","match_name":"Old","amount":20})"
        << "Old|cost|monthly|20.0|USD|2026-01-05|2026-06-04|5|keep|AI|7.5|1|2.0|2026-02-01T00:00:00";
    // A given zero is a real amount, unlike a missing one, so the parsed tool has to keep the two
    // apart.
    QTest::newRow("amount zero sets zero") << R"({"tool":"update","match_name":"Old","amount":0})"
                                           << QString(base).replace("|15.0|", "|0.0|");
    // For the day, zero counts as not given, the opposite of the amount above.
    QTest::newRow("day zero keeps the day") << R"({"tool":"update","match_name":"Old","day_of_month":0})" << base;
    QTest::newRow("day capped") << R"({"tool":"update","match_name":"Old","day_of_month":45})"
                                << QString(base).replace("|5|keep", "|31|keep");
    // food is dropped and the item stays a cost. 花呗 is then no valid cost tag, and the result is
    // 其他, not the item's earlier AI.
    QTest::newRow("unknown category keeps the item's, tag checked against it")
        << R"({"tool":"update","match_name":"Old","category":"food","tag":"花呗"})"
        << QString(base).replace("|AI|", "|其他|");
    // The tool names no tag, but the old AI does not fit debt, so a change of category alone can
    // change the tag.
    QTest::newRow("new category: its last tag")
        << R"({"tool":"update","match_name":"Old","category":"debt"})"
        << QString(base).replace("Old|cost", "Old|debt").replace("|AI|", "|花呗|");
    // Building turns an unknown billing type into once; merging leaves the item's monthly alone.
    QTest::newRow("unknown billing keeps the item's") << R"({"tool":"update","match_name":"Old","billing_type":"weekly"})"
                                                      << base;
    // Tax 250 and interest -1 pass straight through here, while build would limit them to 100 and
    // 0.
    QTest::newRow("rates unclamped, texts trimmed")
        << R"({"tool":"update","match_name":"Old","name":" New ","currency":"eur","tax_rate":250,"interest_rate":-1,"installment_months":3,"notes":" n "})"
        << "New|cost|monthly|15.0|EUR|2026-01-05|2026-06-04|5|n|AI|250.0|3|-1.0|2026-02-01T00:00:00";
  }
  void merge() {
    QFETCH(QString, tool);
    QFETCH(QString, expected);
    // Must describe to exactly the base string of merge_data. Category, billing type, currency and
    // installment months are not set here, so make_item has to supply cost, monthly, USD and 1.
    SubscriptionItem current = make_item({.id = QStringLiteral("id-1"),
                                          .name = QStringLiteral("Old"),
                                          .amount = 15,
                                          .start_date = "2026-01-05",
                                          .end_date = QStringLiteral("2026-06-04"),
                                          .day_of_month = 5,
                                          .tag = "AI"});
    current.notes = QStringLiteral("keep");
    current.tax_rate = 7.5;
    current.interest_rate = 2.0;
    current.settled_at = QStringLiteral("2026-02-01T00:00:00");
    const SubscriptionItem merged = _merge_ai_subscription(current, std::get<UpdateSubscriptionTool>(tool_of(tool)));
    QCOMPARE(describe(merged), expected);
    // describe leaves the id out, so keeping it through a merge needs its own check.
    QCOMPARE(merged.id, QStringLiteral("id-1"));
  }

  // The change column is a key that duplicate() turns into one edit. A key without a matching
  // branch there would silently test the unchanged pair.
  void duplicate_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("expected");
    QTest::newRow("same") << "" << true;
    QTest::newRow("name in other case, padded") << "name" << true;
    // This row and the next close in on the tolerance: a gap of 0.0000001 still matches, a gap of
    // 0.000001 does not.
    QTest::newRow("amount within 6 places") << "amount-close" << true;
    QTest::newRow("amount differs at 6 places") << "amount-far" << false;
    QTest::newRow("other tag") << "tag" << false;
    QTest::newRow("other start") << "start" << false;
    QTest::newRow("currency case") << "currency" << true;
    QTest::newRow("existing one cancelled") << "cancelled" << false;
  }
  void duplicate() {
    QFETCH(QString, change);
    QFETCH(bool, expected);
    // The first item differs in name, so a match has to be found beyond the start of the list.
    // Edits to a stored item go to index 1, the one that matches.
    QList<SubscriptionItem> items{make_item({.id = QStringLiteral("a"),
                                             .name = QStringLiteral("Other"),
                                             .amount = 15,
                                             .start_date = "2026-01-05",
                                             .day_of_month = 5,
                                             .tag = "AI"}),
                                  make_item({.id = QStringLiteral("b"),
                                             .name = QStringLiteral("Netflix"),
                                             .amount = 15,
                                             .start_date = "2026-01-05",
                                             .day_of_month = 5,
                                             .tag = "AI"})};
    SubscriptionItem candidate = make_item({.id = QStringLiteral("c"),
                                            .name = QStringLiteral("Netflix"),
                                            .amount = 15,
                                            .start_date = "2026-01-05",
                                            .day_of_month = 5,
                                            .tag = "AI"});
    if (change == "name") candidate.name = QStringLiteral(" NETFLIX ");
    if (change == "amount-close") candidate.amount = 15.0000001;
    if (change == "amount-far") candidate.amount = 15.000001;
    if (change == "tag") candidate.tag = QStringLiteral("生活");
    if (change == "start") candidate.start_date = QStringLiteral("2026-01-06");
    // The leading space makes this row cover trimming as well as case.
    if (change == "currency") items[1].currency = QStringLiteral(" usd");
    if (change == "cancelled") items[1].end_date = QStringLiteral("2026-02-04");
    QCOMPARE(_has_equivalent_ai_subscription(items, candidate), expected);
  }

  // Expected values are positions in the list of find_target: 0 is a cancelled Netflix, 1 a
  // running Netflix, 2 Spotify, 3 a cancelled Gym, and -1 means no match. Reordering that list
  // breaks these rows.
  void find_target_data() {
    QTest::addColumn<QString>("tool");
    QTest::addColumn<int>("expected");
    // The id points at Spotify and the name at Netflix; the id decides.
    QTest::newRow("id wins over name") << R"({"tool":"cancel","match_id":"c","match_name":"Netflix"})" << 2;
    QTest::newRow("unknown id falls back to name") << R"({"tool":"cancel","match_id":"zz","match_name":"Netflix"})" << 1;
    QTest::newRow("running item before cancelled one") << R"({"tool":"delete","match_name":" Netflix "})" << 1;
    // Names are compared with case here, while the duplicate check ignores it.
    QTest::newRow("case counts") << R"({"tool":"delete","match_name":"netflix"})" << -1;
    QTest::newRow("only a cancelled one") << R"({"tool":"uncancel","match_name":"Gym"})" << 3;
    QTest::newRow("blank name") << R"({"tool":"delete","match_name":"  "})" << -1;
    // Without match_name, an update is matched by its name field, which otherwise carries the new
    // name.
    QTest::newRow("update by its new name") << R"({"tool":"update","name":"Gym","amount":3})" << 3;
    QTest::newRow("update match name first") << R"({"tool":"update","match_name":"Netflix","name":"Gym"})" << 1;
  }
  void find_target() {
    QFETCH(QString, tool);
    QFETCH(int, expected);
    const QList<SubscriptionItem> items{
        make_item({.id = QStringLiteral("a"),
                   .name = QStringLiteral("Netflix"),
                   .amount = 15,
                   .start_date = "2026-01-05",
                   .end_date = QStringLiteral("2026-02-04"),
                   .day_of_month = 5,
                   .tag = "AI"}),
        make_item({.id = QStringLiteral("b"),
                   .name = QStringLiteral("Netflix"),
                   .amount = 15,
                   .start_date = "2026-01-05",
                   .day_of_month = 5,
                   .tag = "AI"}),
        make_item({.id = QStringLiteral("c"),
                   .name = QStringLiteral("Spotify"),
                   .amount = 15,
                   .start_date = "2026-01-05",
                   .day_of_month = 5,
                   .tag = "AI"}),
        make_item({.id = QStringLiteral("d"),
                   .name = QStringLiteral("Gym"),
                   .amount = 15,
                   .start_date = "2026-01-05",
                   .end_date = QStringLiteral("2026-02-04"),
                   .day_of_month = 5,
                   .tag = "AI"}),
    };
    const ToolCall call = tool_of(tool);
    // Cancel, delete and uncancel rows all arrive as MatchOnlyTool, so one other branch is enough;
    // an add tool would make std::get throw.
    if (const auto* update = std::get_if<UpdateSubscriptionTool>(&call))
      QCOMPARE(_find_ai_target_index(items, *update), expected);
    else
      QCOMPARE(_find_ai_target_index(items, std::get<MatchOnlyTool>(call)), expected);
  }

  void server_notes_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("expected");
    QTest::newRow("name and note") << "Box" << "Host" << "Tokyo" << "Box · Tokyo";
    // A name that equals the server's address says nothing new, so the provider takes its place.
    QTest::newRow("name is the target: provider") << "1.2.3.4" << "Host" << "" << "Host";
    QTest::newRow("nothing but the target") << "" << "" << "" << "";
    // The provider is dropped too when it only repeats the address, leaving the note without a
    // separator.
    QTest::newRow("note only") << "" << "1.2.3.4" << "Tokyo" << "Tokyo";
    QTest::newRow("note equal to the name") << "Box" << "" << "Box" << "Box";
  }
  void server_notes() {
    QFETCH(QString, name);
    QFETCH(QString, provider);
    QFETCH(QString, note);
    QFETCH(QString, expected);
    const ServerRecord record = ServerRecord::create(name, provider, QStringLiteral("1.2.3.4"), 5.0, QString(),
                                                     QString(), note);
    QCOMPARE(_server_subscription_notes(record), expected);
  }
};

// Runs on a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestAiItemRules)
#include "tst_ai_item_rules.moc"
