/*
 * Turns a language model's free reply text into typed tool calls and checks them before they are
 * applied. parse_tool_envelope gets the visible text and the JSON object from _extract_payload,
 * then hands the elements of the tool list one by one to _parse_tool_call, which gives a record or
 * drops the element. Numbers that do not read travel on inside the record instead of becoming a
 * silent zero. sanitize_tool_calls and guard_tool_completion work on the parsed list afterwards:
 * both take the wanted number of additions from the prompt through _infer_requested_add_limit, the
 * first to trim the list, the second to refuse it as a whole.
 */
#include "assistant/ai_tools.h"

#include <QRegularExpression>
#include <QSet>
#include <cmath>
#include <limits>

#include "common/bilingual.h"
#include "core/lenient_json.h"
#include "core/number_text.h"
#include "core/py_value.h"
#include "core/text_util.h"

namespace varnok {

namespace {

// Makes classes such as \s follow Unicode, so the full-width space of a Chinese text counts as
// white space too.
constexpr auto kRegexOptions = QRegularExpression::UseUnicodePropertiesOption;

QString from_std(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

bool is_empty_text(const ordered_json* v) {
  return v != nullptr && v->is_string() && v->get_ref<const std::string&>().empty();
}

bool is_missing(const ordered_json* v) { return v == nullptr || v->is_null(); }

// The lazy capture ends at the nearest closing fence, so two blocks in one reply give two matches.
// The dot must match line breaks, as the JSON usually spans several lines.
const QRegularExpression& fence_re() {
  thread_local const QRegularExpression re(
      QStringLiteral("```(?:json)?\\s*(.*?)\\s*```"),
      kRegexOptions | QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  return re;
}

const QRegularExpression& any_fence_re() {
  thread_local const QRegularExpression re(QStringLiteral("```.*?```"),
                                           kRegexOptions | QRegularExpression::DotMatchesEverythingOption);
  return re;
}

// Anything but an object at the top level, such as an array or a bare number, is no envelope. The
// bytes stay in a named variable because the string_view only points into them.
std::optional<ordered_json> parse_object(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  auto v = parse_json_lenient(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
  if (v && v->is_object()) return v;
  return std::nullopt;
}

// The whole text must be the word: "Done" counts, "Done, 2 items added" does not.
bool is_ack_word(const QString& text) {
  const QString lower = text.toLower();
  return lower == QLatin1String("ok") || lower == QLatin1String("done") || lower == QLatin1String("success");
}

QString str_of(const ordered_json& obj, const char* key, const QString& fallback = QString()) {
  return _str(json_member(obj, key), fallback);
}

// An empty value takes the fallback just as a missing one does. The fallback is returned as given,
// so callers pass it in lower case already.
QString lower_or(const ordered_json& obj, const char* key, const QString& fallback) {
  const QString v = str_of(obj, key).toLower();
  return v.isEmpty() ? fallback : v;
}

QString upper_or(const ordered_json& obj, const char* key, const QString& fallback) {
  const QString v = str_of(obj, key).toUpper();
  return v.isEmpty() ? fallback : v;
}

// A number member that is present but no finite number is noted, never read as 0. Missing,
// null and the empty text count as absent.
std::optional<double> read_float(const ordered_json& obj, const char* key, QList<UnreadableField>& unreadable) {
  const ordered_json* v = json_member(obj, key);
  if (is_missing(v) || is_empty_text(v)) return std::nullopt;
  // Infinity and NaN fail the test below like plain words do: an amount of "abc" gives nothing
  // here and the entry {amount, abc} in unreadable, which lets a later step tell it from an amount
  // that was never given.
  const std::optional<double> d = py_float(*v);
  if (d && std::isfinite(*d)) return d;
  unreadable.append({QString::fromLatin1(key), py_str(*v)});
  return std::nullopt;
}

std::optional<qint64> read_int(const ordered_json& obj, const char* key, QList<UnreadableField>& unreadable) {
  const ordered_json* v = json_member(obj, key);
  if (is_missing(v) || is_empty_text(v)) return std::nullopt;
  // Whatever py_int gives no number for, with overflow set to Refuse, ends up in unreadable with
  // its text.
  if (const std::optional<qint64> n = py_int(*v, IntOverflow::Refuse)) return n;
  unreadable.append({QString::fromLatin1(key), py_str(*v)});
  return std::nullopt;
}

// Elements of a text list; nothing when the member is present but neither a list nor a text,
// so a malformed reply never clears a whole list.
std::optional<QStringList> text_list(const ordered_json& obj, const char* key, bool upper) {
  const ordered_json* v = json_member(obj, key);
  QStringList out;
  auto add = [&](const ordered_json& e) {
    QString t = _str(&e);
    if (upper) t = t.toUpper();
    if (!t.isEmpty()) out.append(t);
  };
  if (is_missing(v)) return out;
  if (v->is_array()) {
    for (const auto& e : *v) add(e);
    return out;
  }
  // A single text stands for a list of one, so "usd" with upper set gives the list with just USD.
  if (v->is_string()) {
    add(*v);
    return out;
  }
  return std::nullopt;
}

// These kinds share one record type and one branch in _parse_tool_call; a kind added here also
// belongs in known_tool_names.
const QSet<QString>& match_only_kinds() {
  static const QSet<QString> kinds = {QStringLiteral("cancel"), QStringLiteral("delete"),
                                      QStringLiteral("uncancel"), QStringLiteral("settle_income"),
                                      QStringLiteral("mark_unsettled")};
  return kinds;
}

}  // namespace

// _parse_tool_call does not consult this list but has its own branches, so a new tool needs an
// entry here and a branch there.
const QStringList& known_tool_names() {
  static const QStringList names = {
      QStringLiteral("add"), QStringLiteral("update"), QStringLiteral("cancel"),
      QStringLiteral("uncancel"), QStringLiteral("delete"), QStringLiteral("settle_income"),
      QStringLiteral("mark_unsettled"), QStringLiteral("add_server"), QStringLiteral("set_ping_targets"),
      QStringLiteral("add_ping_target"), QStringLiteral("remove_ping_target"),
      QStringLiteral("set_mini_rate_currencies"), QStringLiteral("set_mini_rate_amounts"),
      QStringLiteral("add_schedule_event"), QStringLiteral("update_schedule_event"),
      QStringLiteral("remove_schedule_event"), QStringLiteral("create_transaction"),
      QStringLiteral("undo_commit")};
  return names;
}

// Works because each alternative of the variant has a kind member; a new alternative without one
// does not compile.
QString tool_kind(const ToolCall& call) {
  return std::visit([](const auto& t) { return t.kind; }, call);
}

// Tries three places in turn and stops at the first object. What "visible" holds depends on the
// place: the message member when the whole reply is the object, the text in front of the object
// when it is fenced or at the end, and the entire stripped reply when no object is found.
ExtractedPayload _extract_payload(const QString& reply) {
  const QString text = py_strip(reply);
  if (text.isEmpty()) return {};

  // The whole reply.
  if (auto whole = parse_object(text)) {
    // Must be read before the object is moved into the result.
    const QString message = _str(json_member(*whole, "message"));
    return {message, std::move(whole)};
  }

  // The first fenced block that holds an object.
  auto it = fence_re().globalMatch(text);
  while (it.hasNext()) {
    const auto m = it.next();
    const QString block = py_strip(m.captured(1));
    if (block.isEmpty()) continue;
    // Only the text before the block becomes visible; what follows it is dropped. A block that
    // holds no object is passed over and the next one is tried.
    if (auto obj = parse_object(block)) return {py_strip(text.left(m.capturedStart(0))), std::move(obj)};
  }

  // The shortest tail that is one object. Only a reply ending in "}" can have one.
  if (text.endsWith(QLatin1Char('}'))) {
    // Offsets are counted in UTF-8 bytes. The byte of "{" never occurs inside a multi-byte
    // character, so cutting the text there cannot split one.
    const QByteArray utf8 = text.toUtf8();
    // Walks from the last "{" back to the first. In a reply like: Sure {"tools":[{"tool":"add"}]}
    // the inner brace comes first, but its tail goes on with "]}" after the object, so the outer
    // brace has its turn and "Sure" becomes the visible text. The test i > 0 is needed because
    // lastIndexOf with a start of -1 begins again at the end, and the loop would not finish.
    for (qsizetype i = utf8.lastIndexOf('{'); i >= 0; i = i > 0 ? utf8.lastIndexOf('{', i - 1) : -1) {
      auto v = parse_json_lenient(std::string_view(utf8.constData() + i, static_cast<std::size_t>(utf8.size() - i)));
      if (v && v->is_object()) return {py_strip(QString::fromUtf8(utf8.constData(), i)), std::move(v)};
    }
  }

  return {text, std::nullopt};
}

// Picks the kind first, then lets one branch per kind fill its record. A kind with no branch, or a
// record without the member its branch insists on, gives nothing, and parse_tool_envelope leaves
// that element out.
std::optional<ToolCall> _parse_tool_call(const ordered_json& el) {
  if (!el.is_object()) return std::nullopt;
  const ordered_json* name_value = json_member(el, "tool");
  // A falsy value such as an empty text or null counts as not given, so the next member name is
  // tried.
  if (name_value == nullptr || !py_truthy(*name_value)) name_value = json_member(el, "kind");
  if (name_value == nullptr || !py_truthy(*name_value)) name_value = json_member(el, "operation");
  const QString kind = _str(name_value).toLower();

  // Field values may sit in a nested "item" object or directly on the element. An empty "item" is
  // ignored, so the fields beside it still count. Only the branches that read from src honour the
  // nesting; the others look at the element itself.
  const ordered_json* item = json_member(el, "item");
  const bool nested = item != nullptr && item->is_object() && !item->empty();
  const ordered_json& src = nested ? *item : el;

  if (kind == QLatin1String("add")) {
    AddSubscriptionTool t;
    t.kind = kind;
    t.name = str_of(src, "name");
    if (t.name.isEmpty()) return std::nullopt;
    t.category = lower_or(src, "category", QStringLiteral("cost"));
    t.billing_type = lower_or(src, "billing_type", QStringLiteral("once"));
    // The default covers both an absent and an unreadable amount; only the entry in unreadable
    // tells the two apart.
    t.amount = read_float(src, "amount", t.unreadable).value_or(0.0);
    t.currency = upper_or(src, "currency", QStringLiteral("CNY"));
    t.start_date = str_of(src, "start_date");
    t.end_date = str_of(src, "end_date");
    t.day_of_month = read_int(src, "day_of_month", t.unreadable).value_or(0);
    t.tag = str_of(src, "tag");
    t.notes = str_of(src, "notes");
    t.tax_rate = read_float(src, "tax_rate", t.unreadable).value_or(0.0);
    // Never below one: 0 and -3 both become 1.
    t.installment_months = std::max<qint64>(1, read_int(src, "installment_months", t.unreadable).value_or(1));
    t.interest_rate = read_float(src, "interest_rate", t.unreadable).value_or(0.0);
    t.settled_at = str_of(src, "settled_at");
    return t;
  }
  if (kind == QLatin1String("update")) {
    UpdateSubscriptionTool t;
    t.kind = kind;
    // The match members say which entry to change and are read from the element, while the new
    // values come from src. With "item" present, match_name and the new name therefore do not get
    // mixed up.
    t.match_id = str_of(el, "match_id");
    t.match_name = str_of(el, "match_name");
    t.name = str_of(src, "name");
    t.category = str_of(src, "category").toLower();
    t.billing_type = str_of(src, "billing_type").toLower();
    // Numbers stay optional here and have no default, so an amount of 0 that was given differs
    // from none at all. For the text fields, an empty text is what remains when nothing was given.
    t.amount = read_float(src, "amount", t.unreadable);
    t.currency = str_of(src, "currency").toUpper();
    t.start_date = str_of(src, "start_date");
    t.end_date = str_of(src, "end_date");
    t.day_of_month = read_int(src, "day_of_month", t.unreadable);
    t.tag = str_of(src, "tag");
    t.notes = str_of(src, "notes");
    t.tax_rate = read_float(src, "tax_rate", t.unreadable);
    t.installment_months = read_int(src, "installment_months", t.unreadable);
    t.interest_rate = read_float(src, "interest_rate", t.unreadable);
    t.settled_at = str_of(src, "settled_at");
    return t;
  }
  if (match_only_kinds().contains(kind)) {
    return MatchOnlyTool{kind, str_of(el, "match_id"), str_of(el, "match_name"), str_of(el, "end_date")};
  }
  if (kind == QLatin1String("add_server")) {
    AddServerTool t;
    t.kind = kind;
    t.target = str_of(el, "target");
    if (t.target.isEmpty()) return std::nullopt;
    t.provider = str_of(el, "provider");
    t.name = str_of(el, "name");
    // The name falls back to the provider and then to the target, which is known to be filled at
    // this point, so the record always has a name.
    if (t.name.isEmpty()) t.name = t.provider;
    if (t.name.isEmpty()) t.name = t.target;
    t.billing_amount = read_float(el, "billing_amount", t.unreadable).value_or(0.0);
    t.billing_cycle = lower_or(el, "billing_cycle", QStringLiteral("yearly"));
    t.currency = upper_or(el, "currency", QStringLiteral("CNY"));
    t.note = str_of(el, "note");
    t.monitor_enabled = _bool(json_member(el, "monitor_enabled"), true);
    return t;
  }
  if (kind == QLatin1String("set_ping_targets")) {
    // No list means the member had an unusable type, and the call is dropped rather than applied
    // with an empty list.
    auto targets = text_list(el, "targets", false);
    if (!targets) return std::nullopt;
    return SetPingTargetsTool{kind, *targets};
  }
  if (kind == QLatin1String("add_ping_target") || kind == QLatin1String("remove_ping_target")) {
    const QString target = str_of(el, "target");
    if (target.isEmpty()) return std::nullopt;
    return PingTargetTool{kind, target};
  }
  if (kind == QLatin1String("set_mini_rate_currencies")) {
    auto currencies = text_list(el, "currencies", true);
    if (!currencies) return std::nullopt;
    return SetMiniRateCurrenciesTool{kind, *currencies};
  }
  if (kind == QLatin1String("set_mini_rate_amounts")) {
    const ordered_json* amounts = json_member(el, "amounts");
    if (amounts == nullptr || !amounts->is_object()) return std::nullopt;
    SetMiniRateAmountsTool t;
    t.kind = kind;
    for (auto it = amounts->begin(); it != amounts->end(); ++it) {
      const QString code = py_strip(from_std(it.key())).toUpper();
      if (code.isEmpty()) continue;
      const QString amount = _str(&it.value());
      // Codes are compared after stripping and upper-casing, so "usd" and " USD" are one entry.
      // The later amount wins but keeps the earlier position, which leaves one entry per code in
      // the list.
      auto same = std::find_if(t.amounts.begin(), t.amounts.end(), [&](const auto& p) { return p.first == code; });
      if (same != t.amounts.end()) same->second = amount;
      else t.amounts.append({code, amount});
    }
    return t;
  }
  if (kind == QLatin1String("add_schedule_event")) {
    AddScheduleEventTool t{kind, str_of(el, "date"), str_of(el, "note"), str_of(el, "detail"), str_of(el, "color")};
    if (t.date.isEmpty() || t.note.isEmpty()) return std::nullopt;
    return t;
  }
  if (kind == QLatin1String("update_schedule_event")) {
    UpdateScheduleEventTool t{kind,           str_of(el, "event_id"), str_of(el, "date"),
                              str_of(el, "note"), str_of(el, "detail"), str_of(el, "color")};
    if (t.event_id.isEmpty()) return std::nullopt;
    return t;
  }
  if (kind == QLatin1String("remove_schedule_event")) {
    const QString id = str_of(el, "event_id");
    if (id.isEmpty()) return std::nullopt;
    return RemoveScheduleEventTool{kind, id};
  }
  if (kind == QLatin1String("create_transaction")) {
    CreateTransactionTool t;
    t.kind = kind;
    t.direction = lower_or(src, "direction", QStringLiteral("expense"));
    // Read as text and never turned into a double, so no binary rounding touches the amount.
    t.amount = str_of(src, "amount", QStringLiteral("0"));
    t.currency = upper_or(src, "currency", QStringLiteral("CNY"));
    t.date = str_of(src, "date");
    t.description = str_of(src, "description");
    t.counterparty = str_of(src, "counterparty");
    return t;
  }
  if (kind == QLatin1String("undo_commit")) {
    const QString id = str_of(el, "commit_id");
    if (id.isEmpty()) return std::nullopt;
    return UndoCommitTool{kind, id};
  }
  return std::nullopt;
}

// Elements that do not parse are skipped without a trace in the result; the rest keep their order.
ParsedToolEnvelope parse_tool_envelope(const QString& reply) {
  ExtractedPayload payload = _extract_payload(reply);
  if (!payload.envelope) return {payload.visible, {}};
  const ordered_json& env = *payload.envelope;
  const ordered_json* list = json_member(env, "tools");
  // "actions" is looked at only when "tools" is absent or no array. An empty "tools" array is
  // taken as it is.
  if (list == nullptr || !list->is_array()) list = json_member(env, "actions");
  ParsedToolEnvelope out;
  if (list != nullptr && list->is_array()) {
    for (const auto& element : *list) {
      if (auto call = _parse_tool_call(element)) out.tools.append(std::move(*call));
    }
  }
  // Text written around the object goes before the message member inside it.
  out.message = payload.visible.isEmpty() ? _str(json_member(env, "message")) : payload.visible;
  return out;
}

QString strip_tool_envelope_text(const QString& reply) {
  const QString text = py_strip(reply);
  if (text.isEmpty()) return QString();
  const ExtractedPayload payload = _extract_payload(text);
  if (payload.envelope) {
    // A bare acknowledgement ("ok", "Done") is no text to show.
    const QString shown =
        payload.visible.isEmpty() ? _str(json_member(*payload.envelope, "message")) : payload.visible;
    return is_ack_word(shown) ? QString() : shown;
  }
  // Without an envelope the fenced blocks are cut out. If the reply was nothing but such blocks,
  // the full text is returned, so a filled reply does not turn into an empty one here.
  QString without = text;
  without.replace(any_fence_re(), QString());
  without = py_strip(without);
  return without.isEmpty() ? text : without;
}

// --- Sanitising and the completion guard -----------------------------------------------------

namespace {

const char* const kSingularPatterns[] = {
    "(?:加|添加|新增|创建)\\s*(?:一|1)(?:个|台|条|笔)?",
    "一个|一台|一条|一笔",
    "\\b(?:add|create)\\s+one\\b",
    "\\b1\\s*(?:item|server|subscription)\\b",
};

const char* const kPluralPatterns[] = {
    "(?:两|2)(?:个|台|条|笔)",
    "两个|两台|两条|两笔",
    "\\b(?:add|create)\\s+two\\b",
    "\\b2\\s*(?:items|servers|subscriptions)\\b",
};

// Taking the array by reference lets the compiler deduce its length, so patterns can be added
// without keeping a count.
template <std::size_t N>
QList<QRegularExpression> compile_all(const char* const (&patterns)[N]) {
  QList<QRegularExpression> res;
  for (const char* p : patterns)
    res.append(QRegularExpression(QString::fromUtf8(p), kRegexOptions | QRegularExpression::CaseInsensitiveOption));
  return res;
}

bool any_match(const QString& text, const QList<QRegularExpression>& res) {
  return std::any_of(res.begin(), res.end(), [&](const auto& re) { return re.match(text).hasMatch(); });
}

// One compiled set per thread: the extraction stage runs on a worker thread.
const QList<QRegularExpression>& singular_res() {
  thread_local const QList<QRegularExpression> res = compile_all(kSingularPatterns);
  return res;
}

const QList<QRegularExpression>& plural_res() {
  thread_local const QList<QRegularExpression> res = compile_all(kPluralPatterns);
  return res;
}

// Looked up as substrings of the lower-cased message, so English entries must be written in lower
// case.
const char* const kSuccessMarkers[] = {"已添加", "添加了", "已为您添加", "已为你添加", "已同步", "已记录", "已提醒",
                                       "提醒已添加", "added", "applied", "synced", "recorded", "scheduled",
                                       "reminder added"};

QString fixed6(double v) { return py_format_fixed_q(v, 6); }

// Two additions with equal signatures count as the same one. Only the joined fields matter: two
// "add" calls that differ in notes or end date alone are duplicates. Other tools have no signature
// and so are never dropped as repeats.
std::optional<QString> addition_signature(const ToolCall& call) {
  // The control character keeps neighbouring fields apart; without it "ab" + "c" and "a" + "bc"
  // would join to the same text.
  const QChar sep(0x1f);
  if (const auto* a = std::get_if<AddSubscriptionTool>(&call)) {
    return QStringList{a->kind, a->name.toCaseFolded(), a->category, a->billing_type, a->currency,
                       fixed6(a->amount), a->start_date, a->tag.toCaseFolded()}
        .join(sep);
  }
  if (const auto* s = std::get_if<AddServerTool>(&call)) {
    return QStringList{s->kind, s->target.toCaseFolded(), s->name.toCaseFolded(), s->provider.toCaseFolded(),
                       s->billing_cycle, s->currency, fixed6(s->billing_amount)}
        .join(sep);
  }
  return std::nullopt;
}

bool is_addition(const ToolCall& call) {
  return std::holds_alternative<AddSubscriptionTool>(call) || std::holds_alternative<AddServerTool>(call);
}

}  // namespace

std::optional<int> _infer_requested_add_limit(const QString& prompt) {
  const QString text = py_strip(prompt).toLower();
  if (text.isEmpty()) return std::nullopt;
  // The singular patterns go first, so a prompt that matches both sets gives 1. "Add two servers"
  // matches only the plural set and gives 2.
  if (any_match(text, singular_res())) return 1;
  if (any_match(text, plural_res())) return 2;
  return std::nullopt;
}

// Keeps the first of equal additions and the earliest ones up to the limit. With a limit of 1, the
// list add A, add B, update C becomes add A, update C, since only additions are counted.
ToolCalls sanitize_tool_calls(const ToolCalls& calls, const QString& prompt) {
  const std::optional<int> limit = _infer_requested_add_limit(prompt);
  QSet<QString> seen;
  int count = 0;
  ToolCalls out;
  for (const ToolCall& call : calls) {
    const std::optional<QString> signature = addition_signature(call);
    if (signature) {
      // Repeats are skipped before they are counted, so with a limit of 2 the list A, A, B still
      // yields A and B.
      if (seen.contains(*signature)) continue;
      if (limit && count >= *limit) continue;
      seen.insert(*signature);
      ++count;
    }
    out.append(call);
  }
  return out;
}

// Passes the message and calls through unless one of two checks fails; a failed check replaces the
// message and returns no calls at all, including those that are not additions.
std::pair<QString, ToolCalls> guard_tool_completion(const QString& prompt, const QString& message,
                                                    const ToolCalls& calls, const QString& lang) {
  const bool zh = is_chinese(lang);
  const QString text = py_strip(message);
  const std::optional<int> requested = _infer_requested_add_limit(prompt);
  const auto actual = std::count_if(calls.begin(), calls.end(), is_addition);
  // A success claim is tested only when there are no calls, and before the count, so this text is
  // shown even when the number would differ as well.
  if (calls.isEmpty()) {
    const QString lower = text.toLower();
    for (const char* marker : kSuccessMarkers) {
      if (lower.contains(QString::fromUtf8(marker))) {
        return {zh ? QStringLiteral("模型没有返回可执行工具，所以这次并没有真正同步到面板。请重试。")
                   : QStringLiteral("The model returned no executable tool, so nothing was synced to the "
                                    "dashboard. Please try again."),
                {}};
      }
    }
  }
  // The count must match exactly: a prompt for two with one parsed addition is refused instead of
  // being half applied. Without a number in the prompt this check does not run.
  if (requested && *requested != actual) {
    const QString count_text =
        zh ? QStringLiteral("我还没有同步到面板。你当前请求的是 %1 个项目，但解析出的可执行新增数量是 %2 个。")
           : QStringLiteral("Nothing has been synced to the dashboard yet. You requested %1 item(s), but I only "
                            "parsed %2 executable add tool(s).");
    return {count_text.arg(QString::number(*requested), QString::number(actual)), {}};
  }
  return {text, calls};
}

}  // namespace varnok
