/*
 * Carries out the assistant's tool requests and words a note about the outcome. Functions that
 * take an AiWorkingState edit its lists in place and raise items_changed or servers_changed for
 * the caller. The target, currency, amount and schedule functions leave their inputs alone and
 * return new values for the caller to put in place. Transactions and undo go straight to the
 * FinanceService, whose exceptions become note text. Most texts are trimmed first, so blank input
 * counts as absent.
 */
#include "assistant/ai_apply_steps.h"

#include "assistant/ai_item_rules.h"
#include "core/clock.h"
#include "core/number_text.h"
#include "core/text_util.h"
#include "dashboard/dashboard_page_rules.h"
#include "dashboard/dashboard_vocabulary.h"
#include "dashboard/finance_plan_bridge.h"
#include "finance_core/decimal.h"
#include "finance_core/service.h"

namespace varnok {

namespace {

const QString kIncome = QStringLiteral("income");

// Tests for empty, not blank, so callers strip the text first.
QString or_else(const QString& text, const QString& fallback) { return text.isEmpty() ? fallback : text; }

}  // namespace

// Gives a list such as: amount 'abc', price 'x'. The original text is quoted so the user can see
// what was not understood.
QString unreadable_fields_text(const QList<UnreadableField>& fields) {
  QStringList parts;
  for (const UnreadableField& f : fields) parts.append(f.field + QStringLiteral(" '") + f.text + u'\'');
  return parts.join(QStringLiteral(", "));
}

// The order of checks decides which reason is reported: an unreadable amount is named as such
// before the zero test could call it missing. Each outcome, refusals included, returns a note.
std::optional<QString> apply_ai_add(AiWorkingState& state, const AddSubscriptionTool& tool) {
  const QString name = py_strip(tool.name);
  if (is_placeholder_item_name(name)) return QStringLiteral("Skipped add: missing item name (not a financial item)");
  // A number that did not read would be stored as 0: nothing is added.
  if (!tool.unreadable.isEmpty())
    return kUnreadablePrefix + unreadable_fields_text(tool.unreadable) + QStringLiteral(": skipped add '") + name +
           u'\'';
  if (tool.amount == 0.0)
    return QStringLiteral("Skipped add '%1': no amount (use add_schedule_event for activities)").arg(name);
  // The item is built before the duplicate test, so the comparison sees it in the form it would be
  // stored in.
  const SubscriptionItem item = _build_ai_subscription(tool);
  if (_has_equivalent_ai_subscription(state.items, item)) return QStringLiteral("Skipped duplicate item: ") + item.name;
  state.items.append(item);
  state.items_changed = true;
  return QStringLiteral("Added item: ") + item.name;
}

namespace {

// Names the request's kind when it gave no name to match.
QString not_found_note(const QString& match_name, const QString& kind) {
  return kTargetNotFoundPrefix + or_else(py_strip(match_name), kind);
}

}  // namespace

// Returns a list because one request can give two notes, one for the fields that were applied and
// one for those that could not be read.
QStringList apply_ai_update(AiWorkingState& state, const UpdateSubscriptionTool& tool) {
  const int index = _find_ai_target_index(state.items, tool);
  if (index < 0) return {not_found_note(tool.match_name, tool.kind)};
  // Fields that did not read stay absent, so they keep the item's values.
  const SubscriptionItem merged = _merge_ai_subscription(state.items[index], tool);
  QStringList notes;
  // If some fields were unreadable and the rest changed nothing, the item is not reported as
  // updated. A fully readable request is reported as updated even when the merged item equals the
  // old one.
  if (tool.unreadable.isEmpty() || merged != state.items[index]) {
    state.items[index] = merged;
    state.items_changed = true;
    notes.append(QStringLiteral("Updated item: ") + merged.name);
  }
  if (!tool.unreadable.isEmpty())
    notes.append(kUnreadablePrefix + unreadable_fields_text(tool.unreadable) + QStringLiteral(" for ") + merged.name +
                 QStringLiteral(": left unchanged"));
  return notes;
}

std::optional<QString> apply_ai_match_tool(AiWorkingState& state, const MatchOnlyTool& tool) {
  const int index = _find_ai_target_index(state.items, tool);
  if (index < 0) return not_found_note(tool.match_name, tool.kind);
  // The changes are made on a copy that is written back at the end, so a refused or unknown kind
  // returns with the state untouched.
  SubscriptionItem item = state.items[index];
  QString note;
  if (tool.kind == QStringLiteral("cancel")) {
    // A given end date is stored as trimmed text without being parsed; without one, the item is
    // cancelled as of today.
    const QString end = py_strip(tool.end_date);
    if (end.isEmpty())
      item.cancel(clock_today());
    else
      item.end_date = end;
    note = QStringLiteral("Cancelled item: ");
  } else if (tool.kind == QStringLiteral("uncancel")) {
    item.end_date.clear();
    note = QStringLiteral("Restored item: ");
  } else if (tool.kind == QStringLiteral("delete")) {
    // Delete returns by itself: after the removal `index` means the next item or lies past the
    // end, so the write-back below must not run.
    state.items.removeAt(index);
    state.items_changed = true;
    return QStringLiteral("Deleted item: ") + item.name;
  } else if (tool.kind == QStringLiteral("settle_income")) {
    // Settling applies to income only; for another category the result is empty, without even a
    // note. Marking as unsettled follows the same rule.
    if (item.category != kIncome) return std::nullopt;
    item.settled_at = local_now_iso();
    note = QStringLiteral("Settled income: ");
  } else if (tool.kind == QStringLiteral("mark_unsettled")) {
    if (item.category != kIncome) return std::nullopt;
    item.settled_at.clear();
    note = QStringLiteral("Marked income unsettled: ");
  } else {
    return std::nullopt;
  }
  state.items[index] = item;
  state.items_changed = true;
  return note + item.name;
}

std::optional<QString> apply_ai_add_server(AiWorkingState& state, const AddServerTool& tool) {
  const QString target = py_strip(tool.target);
  if (target.isEmpty()) return QStringLiteral("Skipped server add: missing target");
  if (!tool.unreadable.isEmpty())
    return kUnreadablePrefix + unreadable_fields_text(tool.unreadable) + QStringLiteral(": skipped server add ") +
           target;
  const QString name = py_strip(tool.name);
  const QString provider = py_strip(tool.provider);
  // The search comes first so that a known server is not added twice. Its stored record is then
  // used to bring the linked item up to date, and the request's own price and cycle are ignored.
  const int found = _find_server_record_index(state.servers, target, name, provider);
  if (found >= 0) {
    if (_upsert_server_subscription(state.items, state.servers[found])) state.items_changed = true;
    return QStringLiteral("Server already exists: ") + target;
  }
  QString cycle = py_strip(tool.billing_cycle).toLower();
  // A billing cycle that is blank or not in BILLING_KEYS becomes yearly.
  if (!BILLING_KEYS().contains(cycle)) cycle = QStringLiteral("yearly");
  const ServerRecord record =
      ServerRecord::create(or_else(name, or_else(provider, target)), provider, target, tool.billing_amount, cycle,
                           or_else(py_strip(tool.currency).toUpper(), QStringLiteral("CNY")), py_strip(tool.note),
                           tool.monitor_enabled);
  state.servers.append(record);
  state.servers_changed = true;
  if (_upsert_server_subscription(state.items, record)) state.items_changed = true;
  const QString dot = QStringLiteral(" · ");
  return QStringLiteral("Added server: ") + record.display_name() + dot + record.target + dot + record.billing_cycle +
         dot + record.currency + u' ' + c_format_general_q(record.billing_amount);
}

// Replaces the whole list. When no usable target is left, the result is an empty list rather than
// an absent one, so the request clears the targets. Duplicates are kept.
AiTargetsStep ai_set_ping_targets(const SetPingTargetsTool& tool) {
  QStringList targets;
  for (const QString& t : tool.targets) {
    const QString clean = py_strip(t);
    if (!clean.isEmpty()) targets.append(clean);
  }
  const QString listed = targets.isEmpty() ? QStringLiteral("empty") : targets.join(QStringLiteral(", "));
  return {.manual = targets, .note = QStringLiteral("Updated monitor targets: ") + listed};
}

// An absent `manual` tells the caller to leave the list as it is. A target already present,
// compared with case, gives only a note; a blank one gives nothing at all.
AiTargetsStep ai_add_ping_target(const QStringList& manual, const PingTargetTool& tool) {
  const QString target = py_strip(tool.target);
  if (target.isEmpty()) return {.manual = std::nullopt, .note = std::nullopt};
  if (manual.contains(target))
    return {.manual = std::nullopt, .note = QStringLiteral("Monitor target already exists: ") + target};
  return {.manual = manual + QStringList{target}, .note = QStringLiteral("Added monitor target: ") + target};
}

AiTargetsStep ai_remove_ping_target(const QStringList& manual, const PingTargetTool& tool) {
  const QString target = py_strip(tool.target);
  if (target.isEmpty() || !manual.contains(target)) return {.manual = std::nullopt, .note = std::nullopt};
  QStringList kept = manual;
  // Removes every equal entry, since ai_set_ping_targets can leave the same target in the list
  // twice.
  kept.removeAll(target);
  return {.manual = kept, .note = QStringLiteral("Removed monitor target: ") + target};
}

std::optional<AiMiniCurrenciesStep> ai_mini_rate_currencies(const SetMiniRateCurrenciesTool& tool) {
  QStringList codes;
  for (const QString& c : tool.currencies) {
    const QString code = py_strip(c).toUpper();
    if (!code.isEmpty()) codes.append(code);
  }
  // With no usable code the result is empty, so the present selection is not replaced by a blank
  // one.
  if (codes.isEmpty()) return std::nullopt;
  // The limit applies after blanks are dropped: usd, blank, eur, gbp, jpy, chf gives USD, EUR,
  // GBP, JPY. A repeated code uses up a place.
  codes = codes.mid(0, 4);
  return AiMiniCurrenciesStep{.codes = codes,
                              .note = QStringLiteral("Updated mini rate currencies: ") + codes.join(QStringLiteral(", "))};
}

// Works on its own copy of the map: codes not mentioned keep their amounts, and a later entry for
// the same code wins. A blank amount is stored as empty text and does not remove the code.
QMap<QString, QString> ai_mini_rate_amounts(QMap<QString, QString> current, const SetMiniRateAmountsTool& tool) {
  for (const auto& [code, value] : tool.amounts) {
    const QString key = py_strip(code).toUpper();
    if (!key.isEmpty()) current.insert(key, py_strip(value));
  }
  return current;
}

std::optional<ScheduleEvent> ai_new_schedule_event(const AddScheduleEventTool& tool) {
  if (py_strip(tool.date).isEmpty() || py_strip(tool.note).isEmpty()) return std::nullopt;
  return ScheduleEvent::create(tool.date, tool.note, tool.detail, tool.color);
}

// Id, date and title are required, but a blank detail or colour keeps the old value, so neither
// can be emptied this way. The result is a changed copy; the list itself stays as it was.
std::optional<ScheduleEvent> ai_updated_schedule_event(const QList<ScheduleEvent>& events,
                                                       const UpdateScheduleEventTool& tool) {
  const QString id = py_strip(tool.event_id);
  const QString date = py_strip(tool.date);
  const QString title = py_strip(tool.note);
  if (id.isEmpty() || date.isEmpty() || title.isEmpty()) return std::nullopt;
  for (const ScheduleEvent& old : events) {
    if (old.id != id) continue;
    ScheduleEvent event = old;
    event.date = date;
    event.note = title;
    event.detail = or_else(py_strip(tool.detail), old.detail);
    event.color = or_else(py_strip(tool.color), old.color);
    return event;
  }
  return std::nullopt;
}

QString ai_schedule_note(const QString& verb, const ScheduleEvent& event) {
  return verb + QStringLiteral(" schedule: ") + event.date + QStringLiteral(" · ") + event.note;
}

// The amount stays text, so its digits never pass through a binary floating-point number. A blank
// direction means expense, a blank amount 0, a blank currency CNY and a blank date today.
AiTransactionArgs ai_transaction_args(const CreateTransactionTool& tool) {
  return {
      .direction = or_else(py_strip(tool.direction).toLower(), QStringLiteral("expense")),
      .amount = or_else(py_strip(tool.amount), QStringLiteral("0")),
      .currency = or_else(py_strip(tool.currency).toUpper(), QStringLiteral("CNY")),
      .date = or_else(py_strip(tool.date), clock_today().toString(Qt::ISODate)),
      .description = py_strip(tool.description),
      .counterparty = py_strip(tool.counterparty),
  };
}

// Refuses only text that parses to a non-finite value, such as NaN or infinity. Text that does not
// parse gives no error here and goes on to create_transaction.
std::optional<QString> ai_non_finite_amount_error(const QString& amount) {
  const std::optional<Decimal> parsed = Decimal::parse(amount);
  if (!parsed || parsed->is_finite()) return std::nullopt;
  return QStringLiteral("amount must be a valid decimal, got ") + DecimalInput(amount).quoted();
}


QString apply_ai_transaction(FinanceService& service, const CreateTransactionTool& tool) {
  const QString failure = QStringLiteral("transaction error: ");
  const AiTransactionArgs args = ai_transaction_args(tool);
  // This comes before the first use of the service, so a refused amount leaves the finance data
  // untouched.
  if (const std::optional<QString> refusal = ai_non_finite_amount_error(args.amount)) return failure + *refusal;
  try {
    // Inside the try block, so a failure to get the account ends up in the note just like a failed
    // transaction.
    const QString account_id = ensure_default_account(service);
    TransactionOptions options;
    options.counterparty = args.counterparty;
    options.description = args.description;
    options.source = QStringLiteral("ai");
    const auto [txn, commit] = service.create_transaction(args.direction, DecimalInput(args.amount), args.currency,
                                                          args.date, account_id, options);
    // The note carries the commit id, which is what apply_ai_undo needs to reverse the
    // transaction.
    return QStringLiteral("create_transaction commit_id=") + commit.id;
  } catch (const std::exception& e) {
    return failure + QString::fromUtf8(e.what());
  }
}

// Undoing gives a commit with an id of its own, returned both as a value and in the note. On
// failure the id is absent and the note holds the reason.
AiUndoResult apply_ai_undo(FinanceService& service, const QString& commit_id) {
  try {
    const QString id = service.undo_commit(commit_id).id;
    return {.new_commit_id = id, .note = QStringLiteral("undo_commit new_commit_id=") + id};
  } catch (const std::exception& e) {
    return {.new_commit_id = std::nullopt, .note = QStringLiteral("undo failed: ") + QString::fromUtf8(e.what())};
  }
}

}  // namespace varnok
