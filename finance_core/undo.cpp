/*
 * Reverses a recorded commit by writing a new one made of inverse changes. undo_commit refuses
 * unsuitable targets before opening a transaction, then passes the audit events one at a time to
 * apply_inverse and finalizes with the number that took effect. apply_inverse compares each event
 * with what is stored now, and an inverse that no longer fits is skipped instead of failing the
 * whole undo.
 */
#include "finance_core/undo.h"

#include "core/py_repr.h"
#include "finance_core/commit.h"
#include "finance_core/errors.h"
#include "finance_core/repository.h"
#include "finance_core/sql.h"

namespace varnok {

LedgerCommit UndoService::undo_commit(const QString& commit_id) {
  const std::optional<LedgerCommit> target = repo_.get_commit(commit_id);
  if (!target) throw UndoError("Commit " + py_repr(commit_id) + " not found");
  if (target->status == QLatin1String("undone")) {
    throw UndoError("Commit " + py_repr(commit_id) + " is already undone");
  }
  if (target->operation == QLatin1String("undo_commit")) {
    throw UndoError(QStringLiteral("Cannot undo an undo commit"));
  }
  const QList<AuditEvent> events = repo_.list_audit_events_for_commit(commit_id);
  if (events.isEmpty()) {
    throw UndoError("No audit events found for commit " + py_repr(commit_id));
  }

  WriteTransaction txn(repo_.conn());
  LedgerCommit undo = commits_.begin(
      QStringLiteral("undo_commit"),
      QStringLiteral("Undo commit %1: %2").arg(commit_id, target->description));
  // May end below the number of events, even at 0; the target is still marked undone.
  qint64 applied = 0;
  // Newest first matters when one entity appears twice. For a plan created and then deleted, the
  // delete's inverse reinserts it and the create's inverse removes it again. In forward order the
  // create's inverse would find nothing, and the reinserted plan would be left behind.
  for (auto it = events.crbegin(); it != events.crend(); ++it) applied += apply_inverse(undo, *it);
  commits_.finalize(undo, applied);
  repo_.update_commit_status(commit_id, QStringLiteral("undone"), ledger_now(), undo.id);
  // An exception before this point leaves txn uncommitted, so its destructor also rolls back the
  // status change.
  txn.commit();
  return undo;
}

int UndoService::apply_inverse(const LedgerCommit& undo, const AuditEvent& e) {
  const QString& type = e.entity_type;
  const QString& action = e.action;
  const QString& id = e.entity_id;
  const QLatin1String transaction("transaction"), plan("plan"), account("account");

  if (action == QLatin1String("create")) {
    if (type == transaction) {
      const auto stored = repo_.get_transaction(id);
      if (!stored) return 0;
      // Records the row as it stands now, including edits made since the create, so it has to be
      // read before the deletion.
      commits_.record_delete(undo, type, id, *stored);
      repo_.delete_transaction(id);
      return 1;
    }
    if (type == plan) {
      const auto stored = repo_.get_plan(id);
      if (!stored) return 0;
      commits_.record_delete(undo, type, id, *stored);
      repo_.delete_plan(id);
      return 1;
    }
    if (type == account) {
      const auto stored = repo_.get_account(id);
      if (!stored) return 0;
      // An account is switched off rather than deleted, so its row stays. One already inactive
      // still counts as applied.
      Account deactivated = *stored;
      deactivated.is_active = false;
      // Both images precede the write, so the after image keeps the old updated_at.
      commits_.record_update(undo, type, id, *stored, deactivated);
      repo_.update_account(deactivated);
      return 1;
    }
    return 0;
  }

  // Creates are handled above without an image; the inverses below need the earlier state and are
  // skipped when there is none.
  const std::optional<ordered_json> before = parse_json_image(e.before_json);
  if (type == transaction && action == QLatin1String("void")) {
    if (!before) return 0;
    const auto stored = repo_.get_transaction(id);
    if (!stored) return 0;
    const Transaction rebuilt = transaction_from_json(*before);
    Transaction written = rebuilt;
    // The event's id overrides the one in the image, so the write targets the row just looked up.
    // Only this written copy gets the new time; the audit event receives rebuilt with the image's
    // own updated_at.
    written.id = id;
    written.updated_at = ledger_now();
    commits_.record_update(undo, type, id, *stored, rebuilt);
    repo_.restore_transaction(written);
    return 1;
  }
  if (type == plan && action == QLatin1String("delete")) {
    // A plan already stored under this id is left alone instead of being overwritten or causing a
    // duplicate insert.
    if (!before || repo_.get_plan(id)) return 0;
    Plan rebuilt = plan_from_json(*before);
    repo_.insert_plan(rebuilt);
    commits_.record_create(undo, type, id, rebuilt);
    return 1;
  }
  if (type == plan && action == QLatin1String("update")) {
    if (!before) return 0;
    const auto stored = repo_.get_plan(id);
    if (!stored) return 0;
    // Built from the before image alone; nothing is merged from the stored plan, which serves only
    // as the audit's before side.
    Plan rebuilt = plan_from_json(*before);
    rebuilt.id = id;
    repo_.update_plan(rebuilt);
    commits_.record_update(undo, type, id, *stored, rebuilt);
    return 1;
  }
  // Combinations without an inverse, such as an account update, count as skipped.
  return 0;
}

}  // namespace varnok
