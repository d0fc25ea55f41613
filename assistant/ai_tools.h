#pragma once
// Tool calls that a language model returns inside a JSON envelope, the parser that finds them in
// free reply text, and the guards that stand between the parsed calls and their application.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <variant>

#include "core/json_file.h"
#include "core/py_value.h"

namespace varnok {

// A number field whose value is present but reads as no finite number: the member's name and the
// value's text. The field then keeps its default (or, in an update, stays absent).
struct UnreadableField {
  QString field;
  QString text;
  bool operator==(const UnreadableField&) const = default;
};

// add
struct AddSubscriptionTool {
  QString kind;
  QString name;
  QString category;
  QString billing_type;
  double amount = 0.0;
  QString currency;
  QString start_date;
  QString end_date;
  qint64 day_of_month = 0;
  QString tag;
  QString notes;
  double tax_rate = 0.0;
  qint64 installment_months = 1;
  double interest_rate = 0.0;
  QString settled_at;
  QList<UnreadableField> unreadable;
  bool operator==(const AddSubscriptionTool&) const = default;
};

// update; an absent optional means the reply did not give the field.
struct UpdateSubscriptionTool {
  QString kind;
  QString match_id;
  QString match_name;
  QString name;
  QString category;
  QString billing_type;
  std::optional<double> amount;
  QString currency;
  QString start_date;
  QString end_date;
  std::optional<qint64> day_of_month;
  QString tag;
  QString notes;
  std::optional<double> tax_rate;
  std::optional<qint64> installment_months;
  std::optional<double> interest_rate;
  QString settled_at;
  QList<UnreadableField> unreadable;
  bool operator==(const UpdateSubscriptionTool&) const = default;
};

// cancel, delete, uncancel, settle_income, mark_unsettled
struct MatchOnlyTool {
  QString kind;
  QString match_id;
  QString match_name;
  QString end_date;
  bool operator==(const MatchOnlyTool&) const = default;
};

// add_server
struct AddServerTool {
  QString kind;
  QString name;
  QString provider;
  QString target;
  double billing_amount = 0.0;
  QString billing_cycle;
  QString currency;
  QString note;
  bool monitor_enabled = true;
  QList<UnreadableField> unreadable;
  bool operator==(const AddServerTool&) const = default;
};

// set_ping_targets
struct SetPingTargetsTool {
  QString kind;
  QStringList targets;
  bool operator==(const SetPingTargetsTool&) const = default;
};

// add_ping_target, remove_ping_target
struct PingTargetTool {
  QString kind;
  QString target;
  bool operator==(const PingTargetTool&) const = default;
};

// set_mini_rate_currencies
struct SetMiniRateCurrenciesTool {
  QString kind;
  QStringList currencies;
  bool operator==(const SetMiniRateCurrenciesTool&) const = default;
};

// set_mini_rate_amounts: upper-case code to amount text, in reply order.
struct SetMiniRateAmountsTool {
  QString kind;
  QList<QPair<QString, QString>> amounts;
  bool operator==(const SetMiniRateAmountsTool&) const = default;
};

// add_schedule_event
struct AddScheduleEventTool {
  QString kind;
  QString date;
  QString note;
  QString detail;
  QString color;
  bool operator==(const AddScheduleEventTool&) const = default;
};

// update_schedule_event
struct UpdateScheduleEventTool {
  QString kind;
  QString event_id;
  QString date;
  QString note;
  QString detail;
  QString color;
  bool operator==(const UpdateScheduleEventTool&) const = default;
};

// remove_schedule_event
struct RemoveScheduleEventTool {
  QString kind;
  QString event_id;
  bool operator==(const RemoveScheduleEventTool&) const = default;
};

// create_transaction; the amount stays decimal text.
struct CreateTransactionTool {
  QString kind;
  QString direction;
  QString amount;
  QString currency;
  QString date;
  QString description;
  QString counterparty;
  bool operator==(const CreateTransactionTool&) const = default;
};

// undo_commit
struct UndoCommitTool {
  QString kind;
  QString commit_id;
  bool operator==(const UndoCommitTool&) const = default;
};

using ToolCall = std::variant<AddSubscriptionTool, UpdateSubscriptionTool, MatchOnlyTool, AddServerTool,
                              SetPingTargetsTool, PingTargetTool, SetMiniRateCurrenciesTool,
                              SetMiniRateAmountsTool, AddScheduleEventTool, UpdateScheduleEventTool,
                              RemoveScheduleEventTool, CreateTransactionTool, UndoCommitTool>;
using ToolCalls = QList<ToolCall>;

// The tool name a call was parsed from.
QString tool_kind(const ToolCall& call);

// Every tool name the parser knows, in a fixed order.
const QStringList& known_tool_names();

struct ParsedToolEnvelope {
  QString message;
  ToolCalls tools;  // reply order; unknown or incomplete tool objects left out
};

// Finds the envelope in any reply text and parses its tool calls. Never throws.
ParsedToolEnvelope parse_tool_envelope(const QString& reply);

// The reply as the user sees it: without its envelope (or its fenced blocks).
QString strip_tool_envelope_text(const QString& reply);

// --- Pieces of the parser, shared with the extraction stage -------------------------------------

// json_member and the coercions _str, _float, _int and _bool live in core/py_value.h.

// The visible text of a reply and its envelope object, when one is found.
struct ExtractedPayload {
  QString visible;
  std::optional<ordered_json> envelope;
};
ExtractedPayload _extract_payload(const QString& reply);

// One element of the tool list as a record, or nothing.
std::optional<ToolCall> _parse_tool_call(const ordered_json& element);

// --- Sanitising and the completion guard -----------------------------------------------------

// How many additions the prompt asks for: 1, 2 or no telling.
std::optional<int> _infer_requested_add_limit(const QString& prompt);

// Drops repeated additions and additions beyond the number the prompt asks for.
ToolCalls sanitize_tool_calls(const ToolCalls& calls, const QString& prompt);

// Refuses a success claim without tools and an addition count that differs from the request.
// Returns the text to show and the calls to apply.
std::pair<QString, ToolCalls> guard_tool_completion(const QString& prompt, const QString& message,
                                                    const ToolCalls& calls, const QString& lang);

}  // namespace varnok
