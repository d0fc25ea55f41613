#pragma once
// The only holder of the ledger's SQL. No rules and no transactions of its own: it runs inside
// its caller's bracket or in autocommit. Every value is a bound parameter.
#include <QList>
#include <QSet>
#include <QString>
#include <optional>
#include <sqlite3.h>

#include "finance_core/models.h"

namespace varnok {

// Filters of list_transactions; an empty text applies no filter.
// Every member of the filters has a default, so callers name only the ones they set.
struct TransactionFilter {
  QString status = QStringLiteral("posted");
  QString account_id{};  // matches account_id or to_account_id
  QString direction{};
  QString month{};    // date prefix, LIKE 'value%'
  QString keyword{};  // in description, counterparty or notes, LIKE '%value%'
  QString source{};
  qint64 limit = 500;
  qint64 offset = 0;
};

struct TransactionCountFilter {
  QString month{};
  QString account_id{};
  QString status = QStringLiteral("posted");
};

class FinanceDB;

class FinanceRepository {
 public:
  // On the database's connection, followed through close() (then every statement fails).
  explicit FinanceRepository(FinanceDB& db) : db_(&db) {}
  // On a bare connection.
  explicit FinanceRepository(sqlite3* conn) : raw_(conn) {}

  // The shared connection, for the services that bracket their own writes.
  sqlite3* conn() const;

  // Accounts (never deleted).
  void insert_account(Account& account);
  void update_account(Account& account);
  std::optional<Account> get_account(const QString& account_id);
  QList<Account> list_accounts(bool active_only = true);

  // Transactions.
  void insert_transaction(Transaction& txn);
  void update_transaction_status(const QString& txn_id, const QString& status);
  // Writes every column but id and created_at as given (updated_at included).
  void restore_transaction(const Transaction& txn);
  std::optional<Transaction> get_transaction(const QString& txn_id);
  QList<Transaction> list_transactions(const TransactionFilter& filter = {});
  qint64 count_transactions(const TransactionCountFilter& filter = {});
  std::optional<Transaction> find_transaction_by_external(const QString& source,
                                                          const QString& external_id);
  // A transaction with this hash that is not void.
  std::optional<Transaction> find_transaction_by_hash(const QString& raw_hash);
  void delete_transaction(const QString& txn_id);

  // Plans.
  void insert_plan(Plan& plan);
  void update_plan(Plan& plan);
  std::optional<Plan> get_plan(const QString& plan_id);
  QList<Plan> list_plans(bool active_only = false);
  void delete_plan(const QString& plan_id);

  // Import batches and rows (never deleted).
  void insert_import_batch(ImportBatch& batch);
  void update_import_batch(ImportBatch& batch);
  std::optional<ImportBatch> get_import_batch(const QString& batch_id);
  std::optional<ImportBatch> get_import_batch_by_commit_id(const QString& commit_id);
  QList<ImportBatch> list_import_batches(qint64 limit = 50);
  void insert_import_row(const ImportRow& row);
  void update_import_row_status(const QString& row_id, const QString& status,
                                const QString& notes = {});
  void update_import_row(const ImportRow& row);
  std::optional<ImportRow> get_import_row(const QString& row_id);
  QList<ImportRow> list_import_rows(const QString& batch_id);

  // Commits and audit events.
  void insert_commit(LedgerCommit& commit);
  void update_commit_status(const QString& commit_id, const QString& status,
                            const QString& undone_at = {}, const QString& undone_by = {});
  void update_commit_affected_rows(const QString& commit_id, qint64 affected_rows);
  std::optional<LedgerCommit> get_commit(const QString& commit_id);
  QList<LedgerCommit> list_commits(qint64 limit = 50, qint64 offset = 0);
  std::optional<LedgerCommit> find_commit_by_idempotency_key(const QString& key);
  void insert_audit_event(AuditEvent& event);
  // Oldest first; events of one second in the order they were recorded.
  QList<AuditEvent> list_audit_events_for_commit(const QString& commit_id);

  // Snapshot manifests.
  void insert_backup_manifest(BackupManifest& manifest);
  QList<BackupManifest> list_backup_manifests(qint64 limit = 20);
  std::optional<BackupManifest> get_backup_manifest(const QString& id_or_backup_path);
  void delete_backup_manifest(const QString& manifest_id);
  // Every snapshot and manifest file path that a row names.
  QSet<QString> list_backup_file_paths();

 private:
  FinanceDB* db_ = nullptr;
  sqlite3* raw_ = nullptr;
};

}  // namespace varnok
