#pragma once
// What one tool call of the assistant does to the dashboard's working state, without widgets:
// the working copies of items and server records, the new manual monitor targets, mini-rate
// settings and schedule events a tool asks for, the checked arguments of a transaction, and the
// note each effect leaves. The applier (dashboard_tool_apply) hands the results to the state.
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

#include "assistant/ai_tools.h"
#include "dashboard/dashboard_records.h"

namespace varnok {

class FinanceService;

inline const QString kNoChangesNote = QStringLiteral("No changes were applied.");
inline const QString kTargetNotFoundPrefix = QStringLiteral("Target not found: ");
// Notes of number fields that did not read: "Unreadable amount 'NaN' for Cursor: left unchanged".
inline const QString kUnreadablePrefix = QStringLiteral("Unreadable ");
// The batch's changes could not be written to "dashboard.json" (they are tried again at the
// next save): no success may be claimed.
inline const QString kStoreFailedNote = QStringLiteral("Saving dashboard.json failed: the change is not stored yet");

// "amount 'NaN'", or several joined by ", ".
QString unreadable_fields_text(const QList<UnreadableField>& fields);

// Copies of the page's items and server records that one apply call changes; nothing reaches
// the page until it hands them over.
struct AiWorkingState {
  QList<SubscriptionItem> items;
  QList<ServerRecord> servers;
  bool items_changed = false;
  bool servers_changed = false;
};

// Each step returns its note, or nothing when the tool is skipped.
std::optional<QString> apply_ai_add(AiWorkingState& state, const AddSubscriptionTool& tool);
// "Updated item: <name>", then a note for the fields that did not read (left unchanged); only
// that note when nothing else changes.
QStringList apply_ai_update(AiWorkingState& state, const UpdateSubscriptionTool& tool);
// cancel, uncancel, delete, settle_income and mark_unsettled.
std::optional<QString> apply_ai_match_tool(AiWorkingState& state, const MatchOnlyTool& tool);
// add_server: a new record (named by the tool's name, else provider, else target) and its cost
// item, or, for a server already recorded, its cost item refreshed from the record.
std::optional<QString> apply_ai_add_server(AiWorkingState& state, const AddServerTool& tool);

// A new manual target list to store (when any) and the note (when any).
struct AiTargetsStep {
  std::optional<QStringList> manual;
  std::optional<QString> note;
};
AiTargetsStep ai_set_ping_targets(const SetPingTargetsTool& tool);
AiTargetsStep ai_add_ping_target(const QStringList& manual, const PingTargetTool& tool);
AiTargetsStep ai_remove_ping_target(const QStringList& manual, const PingTargetTool& tool);

// The mini rate card's new codes (at most four) and the note; nothing without a code.
struct AiMiniCurrenciesStep {
  QStringList codes;
  QString note;
};
std::optional<AiMiniCurrenciesStep> ai_mini_rate_currencies(const SetMiniRateCurrenciesTool& tool);
// The card's amounts with the tool's entries laid over them (codes trimmed and upper-cased,
// blank codes skipped, values trimmed).
QMap<QString, QString> ai_mini_rate_amounts(QMap<QString, QString> current, const SetMiniRateAmountsTool& tool);
inline const QString kMiniRateAmountsNote = QStringLiteral("Updated mini rate amounts.");

// The event an add asks for (fresh id, created now); nothing without a date or a title.
std::optional<ScheduleEvent> ai_new_schedule_event(const AddScheduleEventTool& tool);
// The replacement of the event an update names, keeping its id and creation time; nothing when
// the id, date or title is blank or no event has the id.
std::optional<ScheduleEvent> ai_updated_schedule_event(const QList<ScheduleEvent>& events,
                                                       const UpdateScheduleEventTool& tool);
// "Added schedule: <date> · <title>", "Updated schedule: ..." of a finished event.
QString ai_schedule_note(const QString& verb, const ScheduleEvent& event);

// A transaction's arguments as the ledger gets them.
struct AiTransactionArgs {
  QString direction;  // lower case, "expense" when empty
  QString amount;     // trimmed text, "0" when empty
  QString currency;   // upper case, "CNY" when empty
  QString date;       // today when empty
  QString description;
  QString counterparty;
};
AiTransactionArgs ai_transaction_args(const CreateTransactionTool& tool);
// The refusal of an amount that reads as NaN or an infinity, in the ledger's wording ("amount
// must be a valid decimal, got 'NaN'"); the ledger's own check lets those through.
std::optional<QString> ai_non_finite_amount_error(const QString& amount);

// The ledger's part of create_transaction: the default account found or created and the
// transaction written with source "ai". The note: "create_transaction commit_id=<id>", or
// "transaction error: " and the refusal (a NaN or infinite amount is refused here).
QString apply_ai_transaction(FinanceService& service, const CreateTransactionTool& tool);

// The ledger's part of undo_commit: the undo commit's id, or the note "undo failed: " and the
// ledger's refusal.
struct AiUndoResult {
  std::optional<QString> new_commit_id;
  QString note;
};
AiUndoResult apply_ai_undo(FinanceService& service, const QString& commit_id);

}  // namespace varnok
