/*
 * Checks the text the assistant sends to the model: whole system prompts against stored files, the
 * message list around them, and the helpers that supply rates, city times and currency codes. A
 * PromptContext carries the date, the moment and the data folder into the code, so results do not
 * hang on the real clock or a user's files. The golden tests read a fixed fixture folder, while
 * the rate and city tests use a temporary folder and write at most one small file into it.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include "assistant/ai_prompts.h"
#include "assistant/ai_tool_extractor.h"

using namespace varnok;

namespace {

// The macro must expand to a string literal, since it is joined to the text next to it at compile
// time.
const QString kFixture = QStringLiteral(VARNOK_TEST_DATA_DIR "/assistant_context");
const QString kGolden = QStringLiteral(VARNOK_TEST_DATA_DIR "/assistant_prompts");

QString u(const char* text) { return QString::fromUtf8(text); }

// 01:30 UTC on 15 April is still the evening of the 14th in San Francisco and already mid-morning
// in Tokyo, so the city tests see two local dates.
PromptContext context(const QString& dir = kFixture) {
  return {.today = QDate(2026, 4, 15), .now_utc = QDateTime(QDate(2026, 4, 15), QTime(1, 30), QTimeZone::utc()),
          .data_dir = dir};
}

// The golden files depend on these values. The second item has an empty id, start date and tag,
// day 0 and an amount with three decimals, so the prompts also cover sparse items.
QList<SubscriptionItem> fixture_items() {
  SubscriptionItem cost{.id = "it-1", .name = "Notion", .category = "cost", .billing_type = "monthly",
                        .amount = 266, .currency = "CNY", .start_date = "2026-01-05", .end_date = "",
                        .day_of_month = 5, .notes = "", .tag = "AI", .tax_rate = 0, .installment_months = 1,
                        .interest_rate = 0, .settled_at = ""};
  SubscriptionItem debt{.id = "", .name = u("信用卡"), .category = "debt", .billing_type = "once",
                        .amount = 12000.125, .currency = "CNY", .start_date = "", .end_date = "2026-03-31",
                        .day_of_month = 0, .notes = "", .tag = "", .tax_rate = 0, .installment_months = 12,
                        .interest_rate = 0, .settled_at = ""};
  return {cost, debt};
}

// The default text can end up in prompts, so treat it as part of the test data. Only
// finance_action and mixed are marked as needing tools.
AgentRoute route(const QString& intent, const QString& text = u("明天上班")) {
  const bool tools = intent == "finance_action" || intent == "mixed";
  return {.intent = intent, .confidence = 0.9, .segments = {{intent, text}}, .requires_tools = tools};
}

// A failed QVERIFY leaves only this helper; the calling test is marked failed but carries on. The
// file closes when f goes out of scope, so its bytes are on disk before the code under test reads
// them.
void write_file(const QString& dir, const QString& name, const QByteArray& bytes) {
  QFile f(QDir(dir).filePath(name));
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

}  // namespace

class TestAiPrompts : public QObject {
  Q_OBJECT
 private slots:
  // Every system prompt, whole, in both languages, from the fixture folder and a fixed moment.
  // VARNOK_WRITE_GOLDEN=1 rewrites the files (review the difference before committing it).
  void golden_system_prompts_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("lang");
    // Two languages times ten names give 20 rows, such as extraction.zh, which is compared with
    // extraction.zh.txt. A new name also needs a branch in golden_system_prompts and two stored
    // files.
    for (const char* lang : {"zh", "en"}) {
      for (const char* name : {"extraction", "retry", "final_retry", "judge", "finance", "fx", "world_clock",
                               "general", "mixed", "mixed_sections"}) {
        QTest::addRow("%s.%s", name, lang) << QString::fromLatin1(name) << QString::fromLatin1(lang);
      }
    }
  }
  void golden_system_prompts() {
    QFETCH(QString, name);
    QFETCH(QString, lang);
    const PromptContext ctx = context();
    const QList<SubscriptionItem> items = fixture_items();
    // Stays empty if no branch below matches the name, and the check after the branches then fails
    // the row.
    QString text;
    if (name == "extraction") text = _structured_tool_system_prompt(lang, items, ctx);
    if (name == "retry") text = _retry_extraction_system_prompt(lang);
    if (name == "final_retry") text = _final_retry_system_prompt(lang);
    if (name == "judge") text = _tool_requirement_judge_prompt(lang);
    if (name == "finance") text = _build_system_prompt(route("finance_action"), items, lang, ctx);
    if (name == "fx") text = _build_system_prompt(route("fx_question"), items, lang, ctx);
    if (name == "world_clock") text = _build_system_prompt(route("world_clock_question"), items, lang, ctx);
    if (name == "general") text = _build_system_prompt(route("general"), items, lang, ctx);
    if (name == "mixed") text = _build_system_prompt(route("mixed"), items, lang, ctx);
    if (name == "mixed_sections") {
      const QList<AgentSegment> segments{{"finance_action", u("加一个订阅 Notion 266")},
                                         {"fx_question", u("美元多少钱")},
                                         {"world_clock_question", u("东京几点")}};
      text = _mixed_prompt(items, lang, segments, ctx);
    }
    // Has to come before the rewrite, so that an empty prompt cannot replace a stored file.
    QVERIFY(!text.isEmpty());
    // The fixture path differs between machines, so it is swapped for a fixed mark before the text
    // is written or compared.
    text.replace(kFixture, QStringLiteral("{DATA_DIR}"));
    const QString path = QDir(kGolden).filePath(name + '.' + lang + ".txt");
    // Being set is enough, even to 0. The comparison below then reads back what was just written,
    // so a rewriting run passes without proving the prompts right.
    if (qEnvironmentVariableIsSet("VARNOK_WRITE_GOLDEN")) {
      QFile out(path);
      QVERIFY(out.open(QIODevice::WriteOnly));
      out.write(text.toUtf8());
    }
    // Opened without text mode, so line endings count: a stored file converted to CRLF fails on
    // Windows too.
    QFile f(path);
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(path));
    QCOMPARE(text, QString::fromUtf8(f.readAll()));
  }

  void tool_contract_layout() {
    const QStringList lines = _tool_contract_prompt().split('\n');
    QCOMPARE(lines.size(), 67);  // 66 lines, each ending with a line break
    QVERIFY(lines.last().isEmpty());
    // Indexes count from zero. The arrows of these two neighbouring lines must stand in the same
    // column, which an edit to the padding can break.
    QCOMPARE(lines[10].indexOf(u("→")), lines[9].indexOf(u("→")));
    QVERIFY(lines[10].startsWith("  add "));
    // In these five lines the equals sign must stand at column 19, counted from zero.
    for (int i = 21; i <= 25; ++i) QCOMPARE(lines[i].indexOf("= "), 4 + 15);
    QCOMPARE(lines[54], QString("Examples:"));
  }

  void build_messages_window() {
    ChatMessages history;
    // Each message holds its own index as text, with the user on even numbers, so a shifted window
    // shows up in the comparison.
    for (int i = 0; i < 40; ++i) history.append({i % 2 ? "assistant" : "user", QString::number(i)});
    // Index 20 lies inside the window of 10 to 39; a filter on roles or blank text would drop it
    // and change the count below.
    history[20] = {"system", " "};  // the chat prompt's history is not filtered
    const ChatMessages out = build_messages(" hi ", route("general"), "en", {}, history, context());
    // One system prompt, the last 30 of the 40 history messages and the new prompt make 32.
    QCOMPARE(out.size(), 32);
    QCOMPARE(out.first().role, QString("system"));
    QCOMPARE(out.first().content, _general_prompt("en", context()));
    QCOMPARE(out.mid(1, 30), history.mid(10));
    // The new prompt keeps its outer spaces. The extra parentheses stop the comma inside the
    // braces from splitting the macro's arguments.
    QCOMPARE(out.last(), (ChatMessage{"user", " hi "}));
  }

  void mixed_prompt_for_the_router() {
    const QString prompt = u("明天上班，顺便问美元汇率");
    const ChatMessages out = build_messages(prompt, route("mixed", prompt), "zh", fixture_items(), {}, context());
    // The route has a single segment, itself marked mixed, so the whole prompt becomes the only
    // numbered sub-task.
    QVERIFY(out.first().content.endsWith(u("Do not output JSON or tools.\nSub-tasks:\n1. [mixed] ") + prompt));
    // Items are passed in on purpose, to show that this prompt leaves them out.
    QVERIFY(!out.first().content.contains("Current plan items:"));
    QCOMPARE(out.last().content, prompt);
  }

  void rates_summary_data() {
    QTest::addColumn<QByteArray>("cache");  // empty: no file
    QTest::addColumn<QString>("summary");
    // The output order is fixed in the code, not taken from the file: CNY comes first in the JSON
    // but last in the summary. Rates print with six decimals.
    QTest::newRow("two codes, fixed order") << QByteArray(R"({"eur_rates": {"CNY": 7.8123, "USD": 1.085}})")
                                            << "USD=1.085000, CNY=7.812300";
    // The whole number 1 is accepted, but the text "0.85" and the value true are skipped, even for
    // codes that could be listed.
    QTest::newRow("whole numbers, texts and other codes")
        << QByteArray(R"({"eur_rates": {"EUR": 1, "GBP": "0.85", "KRW": 1450, "TWD": true, "HKD": 8.5}})")
        << "HKD=8.500000, EUR=1.000000";
    QTest::newRow("none of the seven") << QByteArray(R"({"eur_rates": {"KRW": 1450}})") << "(unavailable)";
    QTest::newRow("no eur_rates") << QByteArray(R"({"rates": {"USD": 1.1}})") << "(unavailable)";
    QTest::newRow("not an object") << QByteArray(R"([1, 2])") << "(unavailable)";
    // The cut-off file already contains a USD rate, yet nothing is salvaged from it.
    QTest::newRow("half written") << QByteArray(R"({"eur_rates": {"USD": 1.0)") << "(unavailable)";
    QTest::newRow("no file") << QByteArray() << "(unavailable)";
  }
  void rates_summary() {
    QFETCH(QByteArray, cache);
    QFETCH(QString, summary);
    QTemporaryDir dir;
    if (!cache.isEmpty()) write_file(dir.path(), "rates_cache.json", cache);
    QCOMPARE(_rates_summary(context(dir.path())), summary);
  }

  void world_clock_city_ids_data() {
    QTest::addColumn<QByteArray>("state");  // empty: no file
    QTest::addColumn<QStringList>("ids");
    const QStringList first8{"san_francisco", "new_york", "london", "paris",
                             "tokyo",         "hong_kong", "sydney", "melbourne"};
    QTest::newRow("no file") << QByteArray() << first8;
    // Offset entries are not cities here, and a list left with nothing usable falls back to the
    // default eight.
    QTest::newRow("only UTC offsets")
        << QByteArray(R"({"world_clock": {"city_ids": ["utc_plus_03", "utc_minus_05"]}})") << first8;
    QTest::newRow("not a list") << QByteArray(R"({"world_clock": {"city_ids": "tokyo"}})") << first8;
    // The number 7 and the unknown atlantis are dropped without failing the list; order and the
    // second tokyo survive.
    QTest::newRow("trimmed, duplicates kept")
        << QByteArray(R"({"world_clock": {"city_ids": [" tokyo ", 7, "atlantis", "london", "tokyo"]}})")
        << QStringList{"tokyo", "london", "tokyo"};
  }
  void world_clock_city_ids() {
    QFETCH(QByteArray, state);
    QFETCH(QStringList, ids);
    QTemporaryDir dir;
    if (!state.isEmpty()) write_file(dir.path(), "ui_state.json", state);
    QCOMPARE(_world_clock_city_ids(context(dir.path())), ids);
  }

  void world_clock_summary_defaults() {
    QTemporaryDir dir;
    const QStringList lines = _world_clock_summary(context(dir.path()), "en").split('\n');
    QCOMPARE(lines.size(), 8);
    // San Francisco is seven hours behind UTC in April, so 01:30 becomes 18:30 the day before and
    // the next sunrise falls on the 15th. In Tokyo it is 10:30, past that day's sunrise, so the
    // next one is on the 16th.
    QVERIFY(lines[0].startsWith("1. San Francisco | local_time=2026-04-14 18:30 | next_sunrise=2026-04-15 "));
    QVERIFY(lines[4].startsWith("5. Tokyo | local_time=2026-04-15 10:30 | next_sunrise=2026-04-16 "));
    QVERIFY(lines[7].startsWith("8. Melbourne | "));
    QVERIFY(_world_clock_summary(context(dir.path()), "zh").startsWith(u("1. 旧金山 | ")));
  }

  void fx_follow_ups_data() {
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("history");  // one message
    QTest::addColumn<QString>("sent");
    // A question about CNY alone lacks the other currency, which is taken from the history: GBP
    // here.
    QTest::newRow("CNY after GBP") << u("那人民币呢") << "zh" << "GBP is 9.2 CNY" << u("GBP 兑 CNY 汇率是多少？");
    // With no code in the history, USD is assumed.
    QTest::newRow("CNY without a code") << u(" 人民币呢？") << "zh" << u("你好") << u("USD 兑 CNY 汇率是多少？");
    // JPY is in the history, yet the prompt with upper-case CNY goes out as typed.
    QTest::newRow("lower-case cny form only") << u("那 CNY 呢") << "zh" << "JPY" << u("那 CNY 呢");
    QTest::newRow("JPY alone") << "JPY?" << "zh" << "" << u("JPY 兑 CNY 汇率是多少？");
    QTest::newRow("JPY with its name") << u("JPY 日元") << "zh" << "" << u("JPY 日元");
    QTest::newRow("code against Chinese") << u("JPY多少") << "zh" << "" << u("JPY多少");
    QTest::newRow("two codes") << "USD JPY" << "zh" << "" << "USD JPY";
    QTest::newRow("RMB? in English") << "RMB?" << "en" << "" << "What is the USD/CNY exchange rate?";
    // A language other than zh, here fr, gets the English sentence. The lower-case hkd in the
    // history is recognised, and cny is passed over.
    QTest::newRow("renminbi? after HKD") << " Renminbi? " << "fr" << "hkd to cny please"
                                         << "What is the HKD/CNY exchange rate?";
    // The same text is rewritten under zh above; in English a lone foreign code is left alone.
    QTest::newRow("English code alone") << "JPY?" << "en" << "" << "JPY?";
  }
  void fx_follow_ups() {
    QFETCH(QString, prompt);
    QFETCH(QString, lang);
    QFETCH(QString, history);
    QFETCH(QString, sent);
    const ChatMessages h{{"assistant", history}};
    QCOMPARE(build_messages(prompt, route("fx_question", prompt), lang, {}, h, context()).last().content, sent);
    // Only the exchange-rate intent rewrites the prompt.
    QCOMPARE(build_messages(prompt, route("general", prompt), lang, {}, h, context()).last().content, prompt);
  }

  void recent_code_looks_back_eight() {
    ChatMessages history{{"user", "GBP please"}};
    // Seven messages after the GBP one put it eighth from the end, the last place still searched.
    // Their CNY does not count as a find.
    for (int i = 0; i < 7; ++i) history.append(ChatMessage{"assistant", "CNY only"});
    QCOMPARE(_recent_non_cny_currency(history), QString("GBP"));
    // One more message pushes GBP to ninth from the end, and the result is an empty string.
    history.append(ChatMessage{"user", "nothing"});
    QCOMPARE(_recent_non_cny_currency(history), QString());
    // Codes are found in any case and returned in upper case, in order and with repeats. HKD
    // counts although a Chinese character touches it.
    QCOMPARE(_extract_currency_codes(u("usd→cny, eur/USD 和HKD")), (QStringList{"USD", "CNY", "EUR", "USD"}));
  }
};

QTEST_GUILESS_MAIN(TestAiPrompts)
#include "tst_ai_prompts.moc"
