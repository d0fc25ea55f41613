#pragma once
// The commit log and audit trail: one commit row per ledger write, one event per touched record.
// It opens no transaction: callers bracket begin ... finalize themselves.
#include <QString>

#include "core/json_file.h"
#include "finance_core/models.h"

namespace varnok {

class FinanceRepository;

class CommitService {
 public:
  explicit CommitService(FinanceRepository& repo) : repo_(repo) {}

  static QString new_commit_id() { return new_ledger_id(); }

  // A new commit, or the stored commit unchanged when a non-empty key is already taken.
  LedgerCommit begin(const QString& operation, const QString& description = {},
                     const QString& idempotency_key = {});
  // Sets affected_rows on the record and in its row.
  void finalize(LedgerCommit& commit, qint64 affected_rows);

  // One event each; images are taken from the records as they are now.
  template <typename Record>
  void record_create(const LedgerCommit& commit, const QString& entity_type,
                     const QString& entity_id, const Record& after) {
    insert_event(commit, entity_type, entity_id, QStringLiteral("create"), {},
                 to_json_image(after));
  }
  template <typename Record>
  void record_update(const LedgerCommit& commit, const QString& entity_type,
                     const QString& entity_id, const Record& before, const Record& after) {
    insert_event(commit, entity_type, entity_id, QStringLiteral("update"), to_json_image(before),
                 to_json_image(after));
  }
  template <typename Record>
  void record_delete(const LedgerCommit& commit, const QString& entity_type,
                     const QString& entity_id, const Record& before) {
    insert_event(commit, entity_type, entity_id, QStringLiteral("delete"), to_json_image(before),
                 {});
  }
  template <typename Record>
  void record_void(const LedgerCommit& commit, const QString& entity_type,
                   const QString& entity_id, const Record& before) {
    insert_event(commit, entity_type, entity_id, QStringLiteral("void"), to_json_image(before),
                 {});
  }

 private:
  void insert_event(const LedgerCommit& commit, const QString& entity_type,
                    const QString& entity_id, const QString& action, const QString& before_json,
                    const QString& after_json);

  FinanceRepository& repo_;
};

// Map forms for the commit detail view. A commit: id, operation, description, affected_rows,
// status, created_at, undone_at. An event: entity_type, entity_id, action, before, after (the
// parsed images, an empty object when empty or not valid JSON).
ordered_json commit_to_map(const LedgerCommit& commit);
ordered_json event_to_map(const AuditEvent& event);

}  // namespace varnok
