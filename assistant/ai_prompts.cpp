/*
 * Builds the message list for one chat reply: a system message, the recent history, then the
 * user's prompt. build_messages is the outer step, and the route's intent steers it twice: it
 * picks the system prompt, and it decides whether the user text goes through the exchange-rate
 * rewriting. The prompts are put together anew on each call because they carry live summaries from
 * the context; the tool contract holds no such data and is built once. A prompt carries either
 * that contract or the line forbidding JSON, so the model gets one clear instruction about tools.
 */
#include "assistant/ai_prompts.h"

#include <QRegularExpression>

#include "common/bilingual.h"
#include "core/text_util.h"

namespace varnok {

namespace {

// These four spellings are compared exactly with the route's intent and with segment intents. One
// that differs from what the router sets raises no error: the route falls through to the general
// prompt, and a segment adds no data section to the mixed prompt.
const QString kFinance = QStringLiteral("finance_action");
const QString kFx = QStringLiteral("fx_question");
const QString kClock = QStringLiteral("world_clock_question");
const QString kMixed = QStringLiteral("mixed");
// The counterpart of the tool contract, for prompts whose reply is plain text. Adding it to a
// prompt that holds the contract would give the model two opposite orders.
const QString kNoJson = QStringLiteral("Do not output JSON or tools.");

// A language that is_chinese does not accept gets the English line, whatever the language is.
QString reply_language_line(const QString& lang) {
  return is_chinese(lang) ? QStringLiteral("请用简洁中文回答。") : QStringLiteral("Reply in concise English.");
}

// Breaks go only between the parts, with none after the last. A part that already ends in a break
// is therefore followed by a blank line, which the contract and the sections of the mixed prompt
// rely on.
QString joined(const QStringList& lines) { return lines.join(QLatin1Char('\n')); }

// False for an empty list, so a mixed route without segments is treated as having no finance,
// exchange-rate or clock part.
bool any_segment(const QList<AgentSegment>& segments, const QString& intent) {
  return std::any_of(segments.begin(), segments.end(), [&](const AgentSegment& s) { return s.intent == intent; });
}

// One list entry is one line of the contract, even where its literal is split over several source
// lines or the address is spliced in with +. Tool names and field keys in the text are what the
// model will write back, so renaming one here has to go together with the code that reads the
// reply.
QString build_tool_contract() {
  // A provider and an address for the server examples; the address is from a documentation range.
  const QString address = QStringLiteral("203.0.113.10");
  // The order carries meaning: the reply shape comes first, then the choice between a schedule
  // event and a financial item, then the tool list, the field rules and the examples. The two code
  // fence marks are entries of their own so that each stands alone on its line.
  const QStringList lines{
      QStringLiteral("Always respond with:"),
      QStringLiteral("1. A short conversational reply."),
      QStringLiteral("2. Immediately after, a JSON code block with this shape:"),
      QStringLiteral("```json"),
      QStringLiteral("{\"message\":\"done\",\"tools\":[{\"tool\":\"add_server\",\"name\":\"Aliyun\",\"provider\":\"阿里云\","
                     "\"target\":\"") +
          address +
          QStringLiteral("\",\"billing_amount\":88,\"billing_cycle\":\"yearly\",\"currency\":\"CNY\","
                         "\"monitor_enabled\":true}]}"),
      QStringLiteral("```"),
      QStringLiteral("If the request is ambiguous or informational only, return tools as []."),
      QStringLiteral("For financial add/update/create_transaction tools, you may place fields either directly on the "
                     "tool object or under item. Both are accepted."),
      QStringLiteral("OPERATION SELECTION (read carefully before choosing):"),
      QStringLiteral("  add_schedule_event  → user mentions an ACTIVITY or EVENT tied to a DATE "
                     "(上班/约会/出差/会议/旅行/提醒…). No amount needed. THIS IS THE DEFAULT for date+activity input."),
      QStringLiteral("  add                 → user explicitly adds a RECURRING or ONE-TIME FINANCIAL item "
                     "(订阅/支出/收入/欠债) WITH a money amount. NEVER use 'add' for plain activities."),
      QStringLiteral("  RULE: if the message contains a date/time word (今天/明天/后天/下周/X月Y日…) AND an activity, "
                     "ALWAYS use add_schedule_event, NOT add."),
      QStringLiteral("Supported tools:"),
      QStringLiteral("- add, update, cancel, uncancel, delete  [financial items only — must have name + amount]"),
      QStringLiteral("- add_server  [server records only — use for a real server/VPS/IP/domain with billing info]"),
      QStringLiteral("- settle_income, mark_unsettled"),
      QStringLiteral("- set_ping_targets, add_ping_target, remove_ping_target"),
      QStringLiteral("- set_mini_rate_currencies, set_mini_rate_amounts"),
      QStringLiteral("- add_schedule_event, update_schedule_event, remove_schedule_event  "
                     "[calendar events — date + activity]"),
      QStringLiteral("  Schedule fields: date(YYYY-MM-DD, required), note(event title, required), detail(optional), "
                     "color(optional hex)."),
      QStringLiteral("  Color semantics — pick the best fit automatically:"),
      QStringLiteral("    #60a5fa blue   = default / general"),
      QStringLiteral("    #4ade80 green  = travel / outing / trip"),
      QStringLiteral("    #fbbf24 yellow = business / work / e-commerce / startup / meeting"),
      QStringLiteral("    #f472b6 pink   = romance / date / relationship / love"),
      QStringLiteral("    #a78bfa purple = other / personal / misc"),
      QStringLiteral("  For update_schedule_event include event_id; omitted color/detail keeps existing value."),
      QStringLiteral("  SCHEDULE CREATION RULES (CRITICAL):"),
      QStringLiteral("  - When the user mentions ANY activity + a date/time reference, immediately create "
                     "add_schedule_event. Do NOT ask for more info."),
      QStringLiteral("  - date is REQUIRED; infer it from natural language: 今天=today, 明天=tomorrow, "
                     "后天=day-after-tomorrow, 大后天=today+3, 下周X=next weekday, X月Y日=month/day of current or "
                     "next year."),
      QStringLiteral("  - note = a short description of the activity (e.g. '约会', '出差上海', '公司会议')."),
      QStringLiteral("  - Infer color from context: romantic/date→pink, travel→green, work/biz→yellow, else→blue."),
      QStringLiteral("  - If you already asked a confirmation question and included a concrete inferred date/note, "
                     "then a short user reply like '加' / '是' / '确认' / 'ok' / 'yes' means: execute that exact "
                     "pending add_schedule_event immediately."),
      QStringLiteral("  - Never ask the same confirmation twice. Once the previous turn already proposed a concrete "
                     "event, the next affirmative reply must return the tool."),
      QStringLiteral("  - Examples: '明天约会' → add date=tomorrow note='约会' color=#f472b6; '下周一去北京出差' → add "
                     "date=next-monday note='出差北京' color=#4ade80."),
      QStringLiteral("For update/cancel/delete/settle_income/mark_unsettled/uncancel, include match_id when possible; "
                     "otherwise include match_name."),
      QStringLiteral("Item fields: name, category(cost/income/debt), tag, billing_type(monthly/quarterly/yearly/once), "
                     "amount, currency(default CNY), start_date(default today), end_date, day_of_month, notes, "
                     "tax_rate, installment_months, interest_rate, settled_at."),
      QStringLiteral("Rules:"),
      QStringLiteral("- Default missing currency to CNY."),
      QStringLiteral("- Default missing start_date to today."),
      QStringLiteral("- Default missing day_of_month to the day from start_date."),
      QStringLiteral("- When the user adds a server/VPS/host/node/IP/domain with provider and billing, prefer "
                     "add_server instead of add."),
      QStringLiteral("- add_server fields: name, provider, target, billing_amount, "
                     "billing_cycle(monthly/quarterly/yearly/once), currency(default CNY), note, "
                     "monitor_enabled(default true)."),
      QStringLiteral("- For add_server, target is required and should be the IP or domain. Name should be a "
                     "human-friendly label such as provider or alias."),
      QStringLiteral("- For exchange-rate questions or currency conversion, answer using the app's current rate cache "
                     "when available."),
      QStringLiteral("- If the user only asks about exchange rates or conversion, explain the result and return tools "
                     "as []."),
      QStringLiteral("- For world-clock questions, answer using the app's current world-clock data when available."),
      QStringLiteral("- If the user asks what time it is in a supported city or when it gets dark, use the provided "
                     "local_time / next_sunset fields."),
      QStringLiteral("- Quantity discipline: create exactly the number of items the user clearly asked for."),
      QStringLiteral("- If the user asked to add one item, return exactly one add action."),
      QStringLiteral("- Chinese quantity words like 一, 一个, 1 all mean exactly one item, never two."),
      QStringLiteral("- Phrases like '加一服务器X' or '添加一个服务器X' mean add one server named X."),
      QStringLiteral("- Do not duplicate equivalent add actions with the same name/purpose unless the user explicitly "
                     "asked for multiple copies."),
      QStringLiteral("- If quantity is ambiguous, ask a short follow-up question and return tools as []."),
      QStringLiteral("Examples:"),
      QStringLiteral("- \"ai支出 notion一个月266\" -> {\"tool\":\"add\",\"name\":\"Notion\",\"category\":\"cost\","
                     "\"tag\":\"AI\",\"billing_type\":\"monthly\",\"amount\":266,\"currency\":\"CNY\"}"),
      QStringLiteral("- \"软件支出 Cursor 每月 20 美元\" -> {\"tool\":\"add\",\"name\":\"Cursor\",\"category\":\"cost\","
                     "\"tag\":\"软件\",\"billing_type\":\"monthly\",\"amount\":20,\"currency\":\"USD\"}"),
      QStringLiteral("- \"收入 Google AdSense 每月 3000\" -> {\"tool\":\"add\",\"name\":\"Google AdSense\","
                     "\"category\":\"income\",\"tag\":\"副业\",\"billing_type\":\"monthly\",\"amount\":3000,"
                     "\"currency\":\"CNY\"}"),
      QStringLiteral("- \"副业收入 咨询费 一次 5000\" -> {\"tool\":\"add\",\"name\":\"咨询费\",\"category\":\"income\","
                     "\"tag\":\"副业\",\"billing_type\":\"once\",\"amount\":5000,\"currency\":\"CNY\"}"),
      QStringLiteral("- \"欠债 花呗 每月还 800\" -> {\"tool\":\"add\",\"name\":\"花呗\",\"category\":\"debt\","
                     "\"tag\":\"花呗\",\"billing_type\":\"monthly\",\"amount\":800,\"currency\":\"CNY\"}"),
      QStringLiteral("- \"我欠债信用卡2000000\" -> {\"tool\":\"add\",\"name\":\"信用卡\",\"category\":\"debt\","
                     "\"tag\":\"信用卡\",\"billing_type\":\"once\",\"amount\":2000000,\"currency\":\"CNY\"}"),
      QStringLiteral("- \"欠债 信用卡 分12期 12000\" -> {\"tool\":\"add\",\"name\":\"信用卡\",\"category\":\"debt\","
                     "\"tag\":\"信用卡\",\"billing_type\":\"once\",\"amount\":12000,\"currency\":\"CNY\","
                     "\"installment_months\":12}"),
      QStringLiteral("- \"花了 89 买域名\" -> {\"tool\":\"add\",\"name\":\"域名\",\"category\":\"cost\",\"tag\":\"域名\","
                     "\"billing_type\":\"once\",\"amount\":89,\"currency\":\"CNY\"}"),
      QStringLiteral("- \"明天下午和客户开会\" -> {\"tool\":\"add_schedule_event\",\"date\":\"<tomorrow>\","
                     "\"note\":\"客户开会\",\"color\":\"#fbbf24\"}"),
      QStringLiteral("- assistant: \"我需要确认以下信息：- 具体日期：下周三（2026-04-15）- 事件类型：上班 "
                     "请确认是否需要添加这个日程提醒？\"  user: \"加\" -> {\"tool\":\"add_schedule_event\","
                     "\"date\":\"2026-04-15\",\"note\":\"上班\",\"color\":\"#fbbf24\"}"),
      QStringLiteral("- \"加入服务器") + address +
          QStringLiteral(" 阿里云的一年88\" -> {\"tool\":\"add_server\",\"name\":\"阿里云\",\"provider\":\"阿里云\","
                         "\"target\":\"") +
          address +
          QStringLiteral("\",\"billing_amount\":88,\"billing_cycle\":\"yearly\",\"currency\":\"CNY\","
                         "\"monitor_enabled\":true}"),
  };
  // Unlike joined(), this also ends the last line with a break. When a prompt joins the contract
  // with its next part, the second break leaves a blank line between them.
  QString text;
  for (const QString& line : lines) text += line + QLatin1Char('\n');
  return text;
}

// Adds no break after the summary; a caller that wants a blank line below the section appends its
// own.
QString titled(const QString& title, const QString& summary) { return title + QLatin1Char('\n') + summary; }

}  // namespace

const QString& _tool_contract_prompt() {
  // Built on the first call and kept for the rest of the run; the language guarantees that
  // concurrent first calls build it once. Sharing one text works only while the contract holds
  // nothing that depends on the request, so dates, language and user data belong in the prompts
  // around it.
  static const QString text = build_tool_contract();
  return text;
}

// The fullest of the prompts: the fixed instructions and the contract come first, the live data
// after them. The plan items are the caller's list, while the schedule and the servers are read
// through the store, so unsaved differences in the caller's list show up in the items section
// only.
QString _system_prompt(const QList<SubscriptionItem>& items, const QString& lang, const PromptContext& ctx) {
  // Opened once and shared by the schedule and the server summaries. The optional is passed on
  // untested, so both summaries also receive it when it holds no store.
  const std::optional<DashboardDataManager> store = open_prompt_store(ctx);
  return joined({
      QStringLiteral("You are the AI control panel for the Varnok desktop finance dashboard."),
      is_chinese(lang) ? QStringLiteral("Reply in concise Simplified Chinese.")
                       : QStringLiteral("Reply in concise English."),
      QStringLiteral("You can help with finance dashboard operations, exchange-rate questions/calculations, and "
                     "world-clock questions."),
      _tool_contract_prompt(),
      tag_context_lines(),
      _today_context_line(ctx),
      QStringLiteral("App data dir: ") + ctx.data_dir,
      QStringLiteral("Finance DB: finance.db"),
      titled(QStringLiteral("Current schedule events:"), _schedule_summary(store)),
      titled(QStringLiteral("Current exchange rates cache:"), _rates_summary(ctx)),
      titled(QStringLiteral("Current world clock data:"), _world_clock_summary(ctx, lang)),
      titled(QStringLiteral("Current plan items:"), _items_summary(items, lang, true)),
      titled(QStringLiteral("Current servers:"), _servers_summary(store)),
  });
}

// The rates are quoted against EUR, so a pair without EUR has to be derived. With 1.10 USD and
// 7.70 CNY per EUR, one USD is 7.70 / 1.10 = 7.00 CNY; the lines about the base keep the model
// from answering in EUR instead. The CNY default is stated here as well as applied in
// _normalize_fx_user_prompt because that function leaves “美元多少钱” unchanged: it holds no currency
// code, so this prompt has to settle the target.
QString _fx_prompt(const QString& lang, const PromptContext& ctx) {
  return joined({
      reply_language_line(lang),
      QStringLiteral("You are the Varnok exchange-rate assistant."),
      QStringLiteral("Answer exchange-rate and currency-conversion questions using the app's current rate cache."),
      _today_context_line(ctx),
      QStringLiteral("The internal cache is EUR-based reference data. EUR is only the cache base, not the default "
                     "quote currency."),
      QStringLiteral("Never default to EUR unless the user explicitly asked about EUR."),
      QStringLiteral("For Simplified Chinese queries, if the user asks about one foreign currency with phrases like "
                     "“多少钱/多少/汇率” and does not specify the target currency, default to CNY."),
      QStringLiteral("Examples: 美元多少钱 -> USD/CNY, 英镑多少 -> GBP/CNY."),
      QStringLiteral("If a short follow-up like “人民币呢” appears after a recent FX question, continue the previous "
                     "foreign currency and quote it in CNY."),
      QStringLiteral("If the cache is unavailable, say so clearly."),
      kNoJson,
      titled(QStringLiteral("Current exchange rates cache:"), _rates_summary(ctx)),
  });
}

// The language is used twice, for the reply instruction and for the summary itself. The summary is
// the model's source for local times and sunsets, hence the order to say so when a city is not in
// it.
QString _world_clock_prompt(const QString& lang, const PromptContext& ctx) {
  return joined({
      reply_language_line(lang),
      QStringLiteral("You are the Varnok world-clock assistant."),
      _today_context_line(ctx),
      QStringLiteral("Answer time-zone, local-time, sunrise, and sunset questions using the app's current world clock "
                     "data."),
      QStringLiteral("If the requested city is not in the provided data, say that clearly."),
      kNoJson,
      titled(QStringLiteral("Current world clock data:"), _world_clock_summary(ctx, lang)),
  });
}

// Also serves as the fallback for an intent that matches none of the others. The sentence about
// “the provided Today line above” holds only while _today_context_line stays ahead of it in the
// list. The text ends with a break of its own, which the exchange-rate and clock prompts do not
// add.
QString _general_prompt(const QString& lang, const PromptContext& ctx) {
  return joined({
             reply_language_line(lang),
             QStringLiteral("You are the Varnok assistant."),
             _today_context_line(ctx),
             QStringLiteral("When the user asks about today's date, answer strictly from the provided Today line above."),
             QStringLiteral("Handle brief general conversation naturally."),
             kNoJson,
         }) +
         QLatin1Char('\n');
}

// Adds a data section only when a segment needs it, so a request made of a rate and a clock
// question opens no store and sends no plan items. The sub-tasks come last, after the data they
// refer to.
QString _mixed_prompt(const QList<SubscriptionItem>& items, const QString& lang, const QList<AgentSegment>& segments,
                      const PromptContext& ctx) {
  QStringList lines{
      reply_language_line(lang),
      QStringLiteral("You are the Varnok assistant handling a mixed user request split into sub-tasks."),
      QStringLiteral("Answer each sub-task in order."),
  };
  // Appended to a section, this break and the one from joined() together leave a blank line before
  // the next part.
  const QString nl(QLatin1Char('\n'));
  // The store is opened inside this branch because only its sections read from it. The first line
  // speaks of the contract “below”, so the contract must stay after it. A single combined JSON
  // block is asked for even when several segments are about finance.
  if (any_segment(segments, kFinance)) {
    const std::optional<DashboardDataManager> store = open_prompt_store(ctx);
    lines << QStringLiteral("For finance-related sub-tasks, use the exact same tool JSON contract below and append one "
                            "combined JSON code block at the end.")
          << _tool_contract_prompt()
          << QStringLiteral("If finance details are missing, ask a short follow-up and return tools as [].")
          << titled(QStringLiteral("Current plan items:"), _items_summary(items, lang, true)) + nl
          << titled(QStringLiteral("Current servers:"), _servers_summary(store)) + nl
          << titled(QStringLiteral("Current schedule events:"), _schedule_summary(store)) + nl;
  } else {
    // Without a finance segment the model never sees the contract, so it is told not to produce
    // tools at all.
    lines << kNoJson;
  }
  // This test and the next are independent of the finance branch: a request with all three kinds
  // of segment gets the contract, the rates and the clock data in one prompt.
  if (any_segment(segments, kFx)) lines << titled(QStringLiteral("Current exchange rates cache:"), _rates_summary(ctx)) + nl;
  if (any_segment(segments, kClock))
    lines << titled(QStringLiteral("Current world clock data:"), _world_clock_summary(ctx, lang)) + nl;
  lines << QStringLiteral("Sub-tasks:");
  for (qsizetype i = 0; i < segments.size(); ++i) {
    // Numbering starts at 1: a first segment with intent "fx_question" and text "USD/CNY" becomes
    // "1. [fx_question] USD/CNY". The text is the segment's own, without the rewriting that a pure
    // exchange-rate route gets.
    lines << QString::number(i + 1) + QStringLiteral(". [") + segments[i].intent + QStringLiteral("] ") +
                 segments[i].text;
  }
  return joined(lines);
}

QString _build_system_prompt(const AgentRoute& route, const QList<SubscriptionItem>& items, const QString& lang,
                             const PromptContext& ctx) {
  // The first exact match wins, and an empty or unknown intent reaches the general prompt instead
  // of failing. The plan items go only into the finance and mixed prompts, and only the mixed one
  // reads the route's segments.
  if (route.intent == kFinance) return _system_prompt(items, lang, ctx);
  if (route.intent == kFx) return _fx_prompt(lang, ctx);
  if (route.intent == kClock) return _world_clock_prompt(lang, ctx);
  if (route.intent == kMixed) return _mixed_prompt(items, lang, route.segments, ctx);
  return _general_prompt(lang, ctx);
}

QStringList _extract_currency_codes(const QString& text) {
  // Unicode word edges: a code written against a Chinese character is no word of its own.
  thread_local const QRegularExpression word(QStringLiteral("\\b[A-Z]{3}\\b"),
                                             QRegularExpression::UseUnicodePropertiesOption);
  // Raising the text to capitals turns ordinary words such as "the" into three-letter matches, so
  // this list is what separates currencies from words. A further currency has to be added here
  // before the functions below can notice it.
  static const QStringList known{QStringLiteral("CNY"), QStringLiteral("EUR"), QStringLiteral("GBP"),
                                 QStringLiteral("HKD"), QStringLiteral("JPY"), QStringLiteral("TWD"),
                                 QStringLiteral("USD")};
  QStringList out;
  // The pattern accepts capitals only, so the text is raised first and "usd" counts as USD. Codes
  // come out in reading order with repeats: "usd to cny, usd" gives USD, CNY, USD. Repeats matter
  // to the caller that asks for exactly one code.
  auto it = word.globalMatch(text.toUpper());
  while (it.hasNext()) {
    const QString code = it.next().captured(0);
    if (known.contains(code)) out.append(code);
  }
  return out;
}

QString _recent_non_cny_currency(const ChatMessages& history) {
  // With 20 messages this is 12, so indices 19 down to 12 are searched; with 3 messages size() - 8
  // is negative and the limit becomes 0. An empty history starts at -1 and skips the loop, which
  // needs the signed index type.
  const qsizetype stop = std::max<qsizetype>(0, history.size() - 8);
  for (qsizetype i = history.size() - 1; i >= stop; --i) {
    // The role is not looked at, so a code in an assistant's reply counts like one in a user's
    // message. Within a message the leftmost match wins: "CNY to GBP or USD" gives GBP.
    for (const QString& code : _extract_currency_codes(history[i].content)) {
      // CNY is passed over because the callers' questions already have it as the quote currency;
      // returning it would ask for CNY against itself.
      if (code != QLatin1String("CNY")) return code;
    }
  }
  return QString();
}

// Tries three rewritings in turn and returns at the first that applies: a Chinese follow-up about
// CNY, a bare "cny?" style question, and a Chinese text with a single currency code. The
// follow-ups go first because their currency comes from the history and not from the text.
QString _normalize_fx_user_prompt(const QString& prompt, const QString& lang, const ChatMessages& history) {
  const QString text = py_strip(prompt);
  // A lambda so that the history is searched only once a follow-up has matched. USD stands in when
  // the recent messages name no other foreign currency.
  const auto recent_or_usd = [&] {
    const QString code = _recent_non_cny_currency(history);
    return code.isEmpty() ? QStringLiteral("USD") : code;
  };
  const auto zh_question = [](const QString& code) { return code + QStringLiteral(" 兑 CNY 汇率是多少？"); };
  if (is_chinese(lang)) {
    // A substring test, so punctuation or words around the phrase do not prevent a match. The
    // whole text is then replaced: “那人民币呢？” after a message about GBP becomes “GBP 兑 CNY 汇率是多少？”.
    for (const char* follow_up : {"人民币呢", "那人民币呢", "换成人民币呢", "那 cny 呢", "那cny呢"}) {
      if (text.contains(QString::fromUtf8(follow_up))) return zh_question(recent_or_usd());
    }
  }
  const QString lower = text.toLower();
  // The whole trimmed text must match, question mark included, so a longer sentence mentioning RMB
  // is left alone. This runs for any language and gives an English question: "RMB?" with no
  // foreign currency in the recent history becomes "What is the USD/CNY exchange rate?".
  if (lower == QLatin1String("cny?") || lower == QLatin1String("rmb?") || lower == QLatin1String("renminbi?"))
    return QStringLiteral("What is the %1/CNY exchange rate?").arg(recent_or_usd());
  if (is_chinese(lang)) {
    const QStringList codes = _extract_currency_codes(text);
    // Two codes already name a pair, and none leaves nothing to build on, so only a single code is
    // completed: “USD 多少” becomes “USD 兑 CNY 汇率是多少？”.
    if (codes.size() == 1) {
      // A text that also names a currency in words may already state its target, so it stays as
      // typed. “USD 换欧元” holds one code, but the quote is EUR, and rewriting it to CNY would
      // change the question.
      bool names_quote = false;
      for (const char* word : {"CNY", "人民币", "元", "台币", "港币", "欧元", "英镑", "日元", "美元"})
        names_quote = names_quote || text.contains(QString::fromUtf8(word));
      if (!names_quote) return zh_question(codes.first());
    }
  }
  return text;
}

QString _normalize_user_prompt(const QString& prompt, const AgentRoute& route, const QString& lang,
                               const ChatMessages& history) {
  // A mixed route keeps the prompt as typed even when one of its segments is an exchange-rate
  // question. Outside "fx_question" the text is not trimmed either.
  return route.intent == kFx ? _normalize_fx_user_prompt(prompt, lang, history) : prompt;
}

// The history must run from oldest to newest, since the recent part is taken from its end. It must
// not yet hold the current prompt, which is appended here and would otherwise be sent twice.
ChatMessages build_messages(const QString& prompt, const AgentRoute& route, const QString& lang,
                            const QList<SubscriptionItem>& items, const ChatMessages& history,
                            const PromptContext& ctx) {
  ChatMessages out;
  // Counts single messages, not question and answer pairs: with 42 messages the copy starts at
  // index 12, with 30 or fewer at 0.
  const qsizetype start = std::max<qsizetype>(0, history.size() - 30);
  // The two extra places are for the system message in front and the user message at the end.
  out.reserve(history.size() - start + 2);
  out.append({.role = QStringLiteral("system"), .content = _build_system_prompt(route, items, lang, ctx)});
  for (qsizetype i = start; i < history.size(); ++i) out.append(history[i]);
  // Gets the whole history, but the currency search looks at the last 8 messages, which lie within
  // the 30 sent. A currency picked up from there is thus also visible to the model.
  out.append({.role = QStringLiteral("user"), .content = _normalize_user_prompt(prompt, route, lang, history)});
  return out;
}

}  // namespace varnok
