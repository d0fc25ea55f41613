/*
 * Runs a batch of the assistant's tool calls against the dashboard and afterwards checks the
 * result. Item and server tools edit working copies and mark them as changed; the other tools act
 * on the dashboard or its finance service at once. The copies go back at the end of the batch,
 * with the items also going back before an undo, which may replace them with what the ledger then
 * holds. Verification belongs after the apply step and takes the same tools and the notes it
 * returned.
 */
#include "assistant/dashboard_tool_apply.h"

#include <QSet>
#include <type_traits>

#include "assistant/ai_apply_steps.h"
#include "assistant/ai_verify_rules.h"
#include "core/text_util.h"
#include "dashboard/dashboard_state.h"

namespace varnok {

QStringList apply_dashboard_tools(DashboardState& dash, const ToolCalls& tools) {
  AiWorkingState state{
      .items = dash.items(), .servers = dash.server_records(), .items_changed = false, .servers_changed = false};
  // Taken before any change, so that only save failures during this batch count at the end.
  const quint64 failed_saves = dash.store_failures();
  QStringList notes;
  // An empty optional means the tool has nothing to report and leaves no note.
  const auto note = [&notes](const std::optional<QString>& text) {
    if (text) notes.append(*text);
  };
  const auto hand_over_items = [&] {
    // The flag is cleared only after the hand-over, and then keeps the end of the batch from
    // storing the same items twice.
    dash.set_items(state.items);
    state.items_changed = false;
  };
  const auto store_manual_targets = [&](const AiTargetsStep& step) {
    // Without a new list the stored targets stay untouched, yet the step may still leave a note.
    if (step.manual) dash.set_manual_targets(*step.manual);
    note(step.note);
  };

  for (const ToolCall& call : tools) {
    // A return inside this visitor ends only the current tool; the loop goes on with the next one.
    std::visit(
        [&](const auto& tool) {
          using T = std::decay_t<decltype(tool)>;
          if constexpr (std::is_same_v<T, AddSubscriptionTool>) {
            note(apply_ai_add(state, tool));
          } else if constexpr (std::is_same_v<T, UpdateSubscriptionTool>) {
            notes.append(apply_ai_update(state, tool));
          } else if constexpr (std::is_same_v<T, MatchOnlyTool>) {
            note(apply_ai_match_tool(state, tool));
          } else if constexpr (std::is_same_v<T, AddServerTool>) {
            note(apply_ai_add_server(state, tool));
          } else if constexpr (std::is_same_v<T, SetPingTargetsTool>) {
            store_manual_targets(ai_set_ping_targets(tool));
          } else if constexpr (std::is_same_v<T, PingTargetTool>) {
            // Read anew for each call, so two additions in one batch build on each other. Any kind
            // other than "remove_ping_target" is handled as an addition.
            const QStringList manual = dash.manual_targets();
            store_manual_targets(tool.kind == QStringLiteral("remove_ping_target") ? ai_remove_ping_target(manual, tool)
                                                                                   : ai_add_ping_target(manual, tool));
          } else if constexpr (std::is_same_v<T, SetMiniRateCurrenciesTool>) {
            const std::optional<AiMiniCurrenciesStep> step = ai_mini_rate_currencies(tool);
            if (!step) return;
            dash.set_mini_rate_currencies(step->codes);
            notes.append(step->note);
          } else if constexpr (std::is_same_v<T, SetMiniRateAmountsTool>) {
            dash.set_mini_rate_amounts(ai_mini_rate_amounts(dash.mini_rate_values().amounts, tool));
            notes.append(kMiniRateAmountsNote);
          } else if constexpr (std::is_same_v<T, AddScheduleEventTool>) {
            const std::optional<ScheduleEvent> event = ai_new_schedule_event(tool);
            if (!event) return;
            dash.add_or_update_event(*event);
            notes.append(ai_schedule_note(QStringLiteral("Added"), *event));
          } else if constexpr (std::is_same_v<T, UpdateScheduleEventTool>) {
            const std::optional<ScheduleEvent> event = ai_updated_schedule_event(dash.events(), tool);
            if (!event) return;
            dash.add_or_update_event(*event);
            notes.append(ai_schedule_note(QStringLiteral("Updated"), *event));
          } else if constexpr (std::is_same_v<T, RemoveScheduleEventTool>) {
            const QString id = py_strip(tool.event_id);
            if (id.isEmpty()) return;
            // Only a removal that happened is reported as one.
            notes.append(dash.remove_event(id) ? QStringLiteral("Removed schedule: ") + id
                                               : kTargetNotFoundPrefix + id);
          } else if constexpr (std::is_same_v<T, CreateTransactionTool>) {
            notes.append(apply_ai_transaction(dash.finance_service(), tool));
          } else if constexpr (std::is_same_v<T, UndoCommitTool>) {
            const QString id = py_strip(tool.commit_id);
            if (id.isEmpty()) return;
            // Pending edits must be stored before the undo, because the reload below replaces the
            // working items. With an added plan followed by an undo, the plan would otherwise be
            // lost in the reload.
            if (state.items_changed) hand_over_items();
            const AiUndoResult undo = apply_ai_undo(dash.finance_service(), id);
            notes.append(undo.note);
            // Without a new commit id there is no reload, and the working items stay as they are.
            if (!undo.new_commit_id) return;
            // Later tools work on the undone state, and the final write-back keeps it.
            state.items = dash.read_plan_items_in_saved_order();
            state.items_changed = true;
          }
        },
        call);
  }

  if (state.items_changed) hand_over_items();
  if (state.servers_changed) dash.set_server_records(state.servers);
  // A change that is only in memory must not read as done.
  dash.wait_for_saves();
  // Read after the wait, since a save still running could fail later. Both conditions are needed:
  // a failure made good by a later save leaves nothing unsaved and gets no note.
  if (dash.store_failures() != failed_saves && dash.store_unsaved()) notes.append(kStoreFailedNote);
  if (notes.isEmpty()) return {kNoChangesNote};
  return notes;
}

std::pair<bool, QString> verify_dashboard_tools(const DashboardState& dash, const ToolCalls& tools,
                                                const QStringList& notes) {
  // Kept in one variable because the begin() and end() used for the set must come from the same
  // list. The set drops order and duplicates.
  const QStringList manual = dash.manual_targets();
  QStringList currencies;
  // Codes enter the check in upper case, so "usd" counts as "USD".
  for (const QString& code : dash.mini_rate_currencies()) currencies.append(code.toUpper());
  const AiVerifyState state{.items = dash.items(),
                            .events = dash.events(),
                            .servers = dash.server_records(),
                            .manual_targets = QSet<QString>(manual.begin(), manual.end()),
                            .mini_rate_currencies = currencies,
                            .mini_rate_amounts = dash.stored_mini_rate_amounts()};
  return verify_ai_tool_batch(tools, notes, state);
}

}  // namespace varnok
