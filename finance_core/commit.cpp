/*
 * Records ledger changes as a commit with audit events under it, and turns both into JSON objects.
 * A commit is stored first, since its id ties each event to it; the row count is filled in
 * afterwards, once known. The two map functions only read their argument and leave out the
 * idempotency key and the event's own ids.
 */
#include "finance_core/commit.h"

#include "finance_core/repository.h"

namespace varnok {

LedgerCommit CommitService::begin(const QString& operation, const QString& description,
                                  const QString& idempotency_key) {
  // A repeated key yields the commit stored earlier, with its old id and description; the new
  // arguments are ignored and nothing is inserted.
  if (auto stored = repo_.find_commit_by_idempotency_key(idempotency_key)) return *stored;
  LedgerCommit commit;
  commit.id = new_commit_id();
  commit.operation = operation;
  commit.description = description;
  commit.idempotency_key = idempotency_key;
  commit.created_at = ledger_now();
  repo_.insert_commit(commit);
  return commit;
}

void CommitService::finalize(LedgerCommit& commit, qint64 affected_rows) {
  // The caller's copy and the stored row are both set, so they agree.
  commit.affected_rows = affected_rows;
  repo_.update_commit_affected_rows(commit.id, affected_rows);
}

void CommitService::insert_event(const LedgerCommit& commit, const QString& entity_type,
                                 const QString& entity_id, const QString& action,
                                 const QString& before_json, const QString& after_json) {
  // Values go by position, and swapped strings would still compile.
  AuditEvent event{new_ledger_id(), commit.id,  entity_type,  entity_id,
                   action,          before_json, after_json, ledger_now()};
  repo_.insert_audit_event(event);
}

ordered_json commit_to_map(const LedgerCommit& c) {
  ordered_json out = ordered_json::object();
  out["id"] = c.id.toStdString();
  out["operation"] = c.operation.toStdString();
  out["description"] = c.description.toStdString();
  out["affected_rows"] = c.affected_rows;
  out["status"] = c.status.toStdString();
  out["created_at"] = c.created_at.toStdString();
  out["undone_at"] = c.undone_at.toStdString();
  return out;
}

ordered_json event_to_map(const AuditEvent& e) {
  // Text that yields no value becomes an empty object, so both keys are present in the result.
  auto image = [](const QString& text) {
    std::optional<ordered_json> parsed = parse_json_image(text);
    return parsed ? *parsed : ordered_json::object();
  };
  ordered_json out = ordered_json::object();
  out["entity_type"] = e.entity_type.toStdString();
  out["entity_id"] = e.entity_id.toStdString();
  out["action"] = e.action.toStdString();
  out["before"] = image(e.before_json);
  out["after"] = image(e.after_json);
  return out;
}

}  // namespace varnok
