/*
 * Decides whether a batch of tool calls really took effect, by comparing each call with the state
 * read after the apply step. verify_ai_tool_batch visits the calls in order, asks unreadable first
 * and then the check overload for the call's type, and stops at the first reason it gets. Only
 * when no call fails does it read the notes of the apply step for reported failures. The result is
 * a flag with the reason, which is empty on success.
 */
#include "assistant/ai_verify_rules.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "assistant/ai_apply_steps.h"
#include "core/text_util.h"
#include "dashboard/server_targets.h"

namespace varnok {

namespace {

using Verdict = std::optional<QString>;  // a failure reason, or nothing when the check passes

// Both sides of a comparison must go through this, so that " Host.A " and "host.a" are equal.
QString folded(const QString& text) { return py_strip(text).toCaseFolded(); }

// An added server must show up twice: as a server record and as a subscription item. The item is
// looked up by the target, not by the tool's name.
Verdict check(const AddServerTool& tool, const AiVerifyState& state) {
  const QString target = folded(tool.target);
  const bool recorded = std::any_of(state.servers.begin(), state.servers.end(),
                                    [&](const ServerRecord& r) { return folded(r.target) == target; });
  if (!recorded) return QStringLiteral("server not found after apply: ") + tool.target;
  const bool itemised = std::any_of(state.items.begin(), state.items.end(), [&](const SubscriptionItem& item) {
    return _is_server_subscription(item) && folded(item.name) == target;
  });
  if (!itemised) return QStringLiteral("server subscription not found after apply: ") + tool.target;
  return std::nullopt;
}

// Date and title must both match; the title is compared without outer spaces but with its case.
Verdict check(const AddScheduleEventTool& tool, const AiVerifyState& state) {
  const QString date = py_strip(tool.date);
  const QString title = py_strip(tool.note);
  const bool found = std::any_of(state.events.begin(), state.events.end(), [&](const ScheduleEvent& e) {
    return e.date == date && py_strip(e.note) == title;
  });
  if (found) return std::nullopt;
  return QStringLiteral("schedule not found after apply: ") + tool.date + u' ' + tool.note;
}

Verdict check(const AddSubscriptionTool& tool, const AiVerifyState& state) {
  const QString name = py_strip(tool.name);
  QString currency = py_strip(tool.currency).toUpper();
  // An empty currency is looked up as CNY, the same default the parser gives to "add".
  if (currency.isEmpty()) currency = QStringLiteral("CNY");
  const bool found = std::any_of(state.items.begin(), state.items.end(), [&](const SubscriptionItem& item) {
    // Amounts are doubles, so a small tolerance replaces equality: 9.99 matches 9.99005 but not
    // 9.9902.
    return py_strip(item.name) == name && item.category == tool.category &&
           py_strip(item.currency).toUpper() == currency && std::fabs(item.amount - tool.amount) < 0.0001;
  });
  if (found) return std::nullopt;
  return QStringLiteral("item not found after apply: ") + tool.name;
}

Verdict check(const SetPingTargetsTool& tool, const AiVerifyState& state) {
  // As sets, order and repeats do not matter: "a", " a " and an empty text ask for just "a". The
  // stored set must equal it, so an extra stored target fails as well.
  QSet<QString> wanted;
  for (const QString& t : tool.targets)
    if (!py_strip(t).isEmpty()) wanted.insert(py_strip(t));
  if (wanted == state.manual_targets) return std::nullopt;
  return QStringLiteral("monitor targets did not match requested set");
}

// One record type serves both directions, so the kind decides whether presence is the success or
// the failure.
Verdict check(const PingTargetTool& tool, const AiVerifyState& state) {
  const QString target = py_strip(tool.target);
  const bool present = state.manual_targets.contains(target);
  if (tool.kind == QStringLiteral("remove_ping_target")) {
    if (!present) return std::nullopt;
    return QStringLiteral("monitor target still present after remove: ") + target;
  }
  if (present) return std::nullopt;
  return QStringLiteral("monitor target missing after add: ") + target;
}

Verdict check(const SetMiniRateCurrenciesTool& tool, const AiVerifyState& state) {
  QStringList wanted;
  for (const QString& c : tool.currencies)
    if (!py_strip(c).isEmpty()) wanted.append(py_strip(c).toUpper());
  // Only the first four codes are compared, and only the same number of leading codes in the
  // state: two wanted codes pass whatever stands third.
  wanted = wanted.mid(0, 4);
  if (state.mini_rate_currencies.mid(0, wanted.size()) == wanted) return std::nullopt;
  return QStringLiteral("mini rate currencies did not update");
}

Verdict check(const SetMiniRateAmountsTool& tool, const AiVerifyState& state) {
  for (const auto& [code, value] : tool.amounts) {
    const QString key = py_strip(code).toUpper();
    if (key.isEmpty()) continue;  // the apply step skips blank codes too
    // A code missing from the state reads as empty text, which equals only a blank wanted amount.
    // The comparison is on text, so "1" and "1.0" differ.
    if (py_strip(state.mini_rate_amounts.value(key)) != py_strip(value))
      return QStringLiteral("mini rate amount mismatch: ") + key;
  }
  return std::nullopt;
}

// Overload resolution prefers the plain functions above, so this serves just the types without
// one. A new tool type lands here and passes until it gets its own overload.
template <typename Tool>
Verdict check(const Tool&, const AiVerifyState&) {
  return std::nullopt;  // no state to look for (ledger writes, undo, item edits, schedule edits)
}

// A number the model gave that did not read was never applied.
template <typename Tool>
Verdict unreadable(const Tool& tool) {
  // Settled at compile time: records without such a member skip the test, so they need no empty
  // list.
  if constexpr (requires { tool.unreadable; }) {
    if (!tool.unreadable.isEmpty()) return kUnreadablePrefix + unreadable_fields_text(tool.unreadable);
  }
  return std::nullopt;
}

// The two words count anywhere in the note and in any case, the prefixes only at its start and as
// written.
bool reports_failure(const QString& note) {
  const QString lower = note.toLower();
  return lower.contains(QStringLiteral("error")) || lower.contains(QStringLiteral("failed")) ||
         note.startsWith(kTargetNotFoundPrefix) || note.startsWith(kUnreadablePrefix);
}

// Removing a target that is already gone changes nothing and still succeeds. An empty batch also
// gives true here.
bool only_removes_targets(const ToolCalls& tools) {
  return std::all_of(tools.begin(), tools.end(), [](const ToolCall& call) {
    return tool_kind(call) == QStringLiteral("remove_ping_target");
  });
}

}  // namespace

std::pair<bool, QString> verify_ai_tool_batch(const ToolCalls& tools, const QStringList& notes,
                                              const AiVerifyState& state) {
  for (const ToolCall& call : tools) {
    const Verdict reason = std::visit(
        [&](const auto& tool) {
          // Goes first, because an amount that did not read holds its default and the state could
          // match that by chance.
          const Verdict bad = unreadable(tool);
          return bad ? bad : check(tool, state);
        },
        call);
    if (reason) return {false, *reason};
  }
  for (const QString& note : notes)
    if (reports_failure(note)) return {false, note};
  // A batch that changed nothing did not do what it was asked, unless all it asked was absence.
  if (notes == QStringList{kNoChangesNote} && !only_removes_targets(tools)) return {false, kNoChangesNote};
  return {true, QString()};
}

}  // namespace varnok
