// The page's apply operation for the assistant's tool calls. Item and server changes are made on
// working copies and reach the cost card, the ledger and the store once, at the end of the batch
// (or before an undo); what a tool owns outside the item list is stored when it is handled.
#include <type_traits>

#include "assistant/ai_apply_steps.h"
#include "core/text_util.h"
#include "dashboard/dashboard_page_rules.h"
#include "dashboard/dashboard_store.h"
#include "dashboard/finance_plan_bridge.h"
#include "dashboard_ui/cost_income_card.h"
#include "dashboard_ui/dashboard_page.h"
#include "dashboard_ui/finance_ui_tabs.h"
#include "dashboard_ui/mini_rate_card.h"
#include "dashboard_ui/server_monitor_card.h"
#include "dashboard_ui/timeline_schedule_card.h"
#include "finance_core/service.h"

namespace varnok {

// Runs the calls in the order given. The add, update, match and server tools only edit the working
// copies in state; the other branches write to their card, store or service as soon as they run. A
// return inside the visitor ends that one call, so the loop goes on with the next.
QStringList DashboardPage::_apply_ai_finance_actions(const ToolCalls& tools) {
  AiWorkingState state{.items = _sub_card->get_items(),
                       .servers = _server_records,
                       .items_changed = false,
                       .servers_changed = false};
  QStringList notes;
  const auto note = [&notes](const std::optional<QString>& text) {
    if (text) notes.append(*text);
  };
  // The card's setters do not run its items-changed callback, so _on_subs_changed is called here
  // by hand. Clearing the flag keeps the end of the batch from handing over the same items again
  // unless a later call changes them.
  const auto hand_over_items = [&] {
    _sub_card->set_items(state.items);
    _on_subs_changed();
    state.items_changed = false;
  };
  // A step without a manual list changes no targets and only passes on its note, if it has one.
  const auto store_manual_targets = [&](const AiTargetsStep& step) {
    if (step.manual) {
      _on_targets_changed(*step.manual);
      _refresh_server_targets();
    }
    note(step.note);
  };

  for (const ToolCall& call : tools) {
    // Each tool type has its own fields, so the branch is chosen at compile time: a plain if would
    // have to compile every branch for every type.
    std::visit(
        [&](const auto& tool) {
          using T = std::decay_t<decltype(tool)>;
          if constexpr (std::is_same_v<T, AddSubscriptionTool>) {
            note(apply_ai_add(state, tool));
          } else if constexpr (std::is_same_v<T, UpdateSubscriptionTool>) {
            note(apply_ai_update(state, tool));
          } else if constexpr (std::is_same_v<T, MatchOnlyTool>) {
            note(apply_ai_match_tool(state, tool));
          } else if constexpr (std::is_same_v<T, AddServerTool>) {
            note(apply_ai_add_server(state, tool));
          } else if constexpr (std::is_same_v<T, SetPingTargetsTool>) {
            store_manual_targets(ai_set_ping_targets(tool));
          } else if constexpr (std::is_same_v<T, PingTargetTool>) {
            // The list is read from the store at each call because the working state does not
            // carry it. Any kind other than remove_ping_target is handled as an add.
            const QStringList manual = _data->get_ping_targets();
            store_manual_targets(tool.kind == QStringLiteral("remove_ping_target") ? ai_remove_ping_target(manual, tool)
                                                                                    : ai_add_ping_target(manual, tool));
          } else if constexpr (std::is_same_v<T, SetMiniRateCurrenciesTool>) {
            const std::optional<AiMiniCurrenciesStep> step = ai_mini_rate_currencies(tool);
            if (!step) return;
            // The card takes codes and amounts together, so the amounts it shows now are passed
            // back unchanged.
            _rate_card->set_currencies(step->codes, _rate_card->get_amounts());
            _data->set_mini_rate_currencies(step->codes);
            save_store();
            notes.append(step->note);
          } else if constexpr (std::is_same_v<T, SetMiniRateAmountsTool>) {
            const QMap<QString, QString> amounts = ai_mini_rate_amounts(_rate_card->get_amounts(), tool);
            _rate_card->set_currencies(_data->get_mini_rate_currencies(), amounts);
            // The map is walked in ascending key order, so amounts for USD and EUR are inserted as
            // EUR, then USD.
            OrderedMap<QString> stored;
            for (auto it = amounts.begin(); it != amounts.end(); ++it) stored.insert(it.key(), it.value());
            _data->set_mini_rate_amounts(stored);
            save_store();
            notes.append(kMiniRateAmountsNote);
          } else if constexpr (std::is_same_v<T, AddScheduleEventTool>) {
            const std::optional<ScheduleEvent> event = ai_new_schedule_event(tool);
            if (!event) return;
            _timeline_card->add_or_update_event(*event);  // the card's events_changed stores them
            notes.append(ai_schedule_note(QStringLiteral("Added"), *event));
          } else if constexpr (std::is_same_v<T, UpdateScheduleEventTool>) {
            // The event is looked up among the card's events as they stand at this point of the
            // batch. With no result the call leaves neither a change nor a note.
            const std::optional<ScheduleEvent> event = ai_updated_schedule_event(_timeline_card->get_events(), tool);
            if (!event) return;
            _timeline_card->add_or_update_event(*event);
            notes.append(ai_schedule_note(QStringLiteral("Updated"), *event));
          } else if constexpr (std::is_same_v<T, RemoveScheduleEventTool>) {
            const QString id = py_strip(tool.event_id);
            if (id.isEmpty()) return;
            _timeline_card->remove_event(id);
            notes.append(QStringLiteral("Removed schedule: ") + id);
          } else if constexpr (std::is_same_v<T, CreateTransactionTool>) {
            notes.append(apply_ai_transaction(*ensure_service(), tool));
          } else if constexpr (std::is_same_v<T, UndoCommitTool>) {
            const QString id = py_strip(tool.commit_id);
            if (id.isEmpty()) return;
            // The item list in state is replaced below when the undo makes a commit, so edits from
            // earlier calls that were not handed over by then would be lost. For add, undo, add,
            // the first item goes out here and the second with the write-back at the end.
            if (state.items_changed) hand_over_items();
            const AiUndoResult undo = apply_ai_undo(*ensure_service(), id);
            notes.append(undo.note);
            // Without a new commit the working items stay as they are; the note above still tells
            // the user the outcome.
            if (!undo.new_commit_id) return;
            // Later tools work on the undone state, and the final write-back keeps it.
            state.items = _apply_saved_item_order(_read_plan_items(), _item_order);
            state.items_changed = true;
          }
        },
        call);
  }

  // Items go before servers because the country cache below is primed from the card's items, which
  // must already be the new ones.
  if (state.items_changed) hand_over_items();
  if (state.servers_changed) {
    _server_records = state.servers;
    _data->set_servers(_server_records);
    // Priming comes before the three setters below, so both cards and the store get the same,
    // already primed cache.
    _prime_server_country_cache(_sub_card->get_items());
    _sub_card->set_server_country_cache(_server_country_cache);
    _server_card->set_country_cache(_server_country_cache);
    _data->set_server_country_cache(_server_country_cache);
    _refresh_server_targets();
    save_store();
  }
  // A batch without notes skips the refresh of the finance tabs; the write-backs above do not
  // depend on notes.
  if (notes.isEmpty()) return {kNoChangesNote};
  _finance_tabs->refresh_all();
  return notes;
}

}  // namespace varnok
