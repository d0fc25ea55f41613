#pragma once
// The ledger's one entry point: accounts, transactions, plans, commits, undo and snapshots.
// Every write is one commit in one database transaction, followed by an automatic snapshot
// whose failure leaves the write standing.
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/json_file.h"
#include "finance_core/import_review.h"
#include "finance_core/models.h"
#include "finance_core/repository.h"

namespace varnok {

class BackupService;
class CommitService;
class FinanceDB;
class UndoService;

// An amount, balance or rate as a caller hands it over: text, a double or a whole number.
// Doubles go through their shortest round-trip text (15.0 stays 15.0).
class DecimalInput {
 public:
  DecimalInput(const QString& text) : value_(text) {}
  DecimalInput(const char* text) : value_(QString::fromUtf8(text)) {}
  DecimalInput(double value) : value_(value) {}
  // Any integer type (int, long, qint64, ...); a boolean is no amount.
  template <typename Integer,
            std::enable_if_t<std::is_integral_v<Integer> && !std::is_same_v<Integer, bool>, int> = 0>
  DecimalInput(Integer value) : value_(static_cast<qint64>(value)) {}
  DecimalInput(bool) = delete;
  // A JSON value: strings, numbers; anything else reads as its Python text ("None", "True").
  static DecimalInput from_json(const ordered_json& value);

  // The value's plain text (Python str) and quoted form (Python repr) for messages.
  QString text() const;
  QString quoted() const;

 private:
  struct Other {
    QString text;
  };
  std::variant<QString, double, qint64, Other> value_;
};

// Every member of the option structs has a default, so callers name only the ones they set.
struct TransactionOptions {
  QString to_account_id{};
  QString counterparty{};
  QString description{};
  QString category{};
  QString tag{};
  QString status = QStringLiteral("posted");
  QString source = QStringLiteral("manual");
  QString notes{};
  QString external_id{};
  QString import_batch_id{};
  QString idempotency_key{};
};

struct PlanOptions {
  QString end_date{};
  qint64 day_of_month = 1;
  QString notes{};
  QString tag{};
  DecimalInput tax_rate = "0";
  qint64 installment_months = 1;
  DecimalInput interest_rate = "0";
  QString settled_at{};
  QString idempotency_key{};
  QString plan_id{};  // empty: a new id
};

// The typed form of a plan update: each field that is set replaces the plan's by the rules of
// the JSON form (decimals normalised, the day clamped to 1..31, the month count raised to at
// least 1, a category or billing type outside its table ignored, texts taken unchanged), applied
// in the members' order. The JSON form stays for callers whose values arrive loosely typed.
struct PlanUpdate {
  std::optional<QString> name{};
  std::optional<QString> category{};
  std::optional<QString> billing_type{};
  std::optional<DecimalInput> amount{};
  std::optional<QString> currency{};
  std::optional<QString> start_date{};
  std::optional<QString> end_date{};
  std::optional<qint64> day_of_month{};
  std::optional<QString> notes{};
  std::optional<QString> tag{};
  std::optional<DecimalInput> tax_rate{};
  std::optional<qint64> installment_months{};
  std::optional<DecimalInput> interest_rate{};
  std::optional<QString> settled_at{};
  std::optional<bool> is_active{};
};

class FinanceService {
 public:
  // Works on `db`'s connection; snapshots go to `backup_dir`, by default "backups" beside the
  // database file. Creates that folder with its parents; throws FileSystemError when it cannot.
  explicit FinanceService(FinanceDB& db, std::optional<QString> backup_dir = std::nullopt);
  ~FinanceService();
  FinanceService(const FinanceService&) = delete;
  FinanceService& operator=(const FinanceService&) = delete;

  // Accounts.
  std::pair<Account, LedgerCommit> create_account(const QString& name, const QString& account_type,
                                                  const QString& currency,
                                                  const DecimalInput& initial_balance = "0",
                                                  const QString& notes = {},
                                                  const QString& idempotency_key = {});
  QList<Account> list_accounts(bool active_only = true);
  std::optional<Account> get_account(const QString& account_id);

  // Transactions. An empty date is today.
  std::pair<Transaction, LedgerCommit> create_transaction(const QString& direction,
                                                          const DecimalInput& amount,
                                                          const QString& currency,
                                                          const QString& date,
                                                          const QString& account_id,
                                                          const TransactionOptions& options = {});
  std::pair<Transaction, LedgerCommit> void_transaction(const QString& txn_id,
                                                        const QString& idempotency_key = {});
  std::pair<qint64, LedgerCommit> void_all_posted_transactions(const QString& idempotency_key = {});
  QList<Transaction> list_transactions(const TransactionFilter& filter = {});
  std::optional<Transaction> get_transaction(const QString& txn_id);

  // Plans. An empty start_date is today.
  std::pair<Plan, LedgerCommit> create_plan(const QString& name, const QString& category,
                                            const QString& billing_type,
                                            const DecimalInput& amount, const QString& currency,
                                            const QString& start_date,
                                            const PlanOptions& options = {});
  // `updates` maps plan field names to values, applied in the map's order; a value reads as
  // Python would read it (int("3"), truthiness for is_active).
  std::pair<Plan, LedgerCommit> update_plan(const QString& plan_id, const ordered_json& updates,
                                            const QString& idempotency_key = {});
  // The same write with typed fields: the same commit and events as the JSON form would make.
  std::pair<Plan, LedgerCommit> update_plan(const QString& plan_id, const PlanUpdate& updates,
                                            const QString& idempotency_key = {});
  LedgerCommit delete_plan(const QString& plan_id, const QString& idempotency_key = {});
  QList<Plan> list_plans(bool active_only = false);
  std::optional<Plan> get_plan(const QString& plan_id);

  // Commits and undo.
  QList<LedgerCommit> list_commits(qint64 limit = 50, qint64 offset = 0);
  std::optional<LedgerCommit> get_commit(const QString& commit_id);
  // {"commit": ..., "events": [...]}, or an empty object for an unknown id.
  ordered_json get_commit_detail(const QString& commit_id);
  // Throws UndoError when refused.
  LedgerCommit undo_commit(const QString& commit_id);

  // {"month", "income", "expense", "net" (decimal texts), "transaction_count"} of the posted
  // transactions of a month (YYYY-MM, empty: this month). Never throws for odd amounts.
  ordered_json get_finance_summary(const QString& month = {});

  // Statement imports (import_review.cpp): staging writes no commit; posting is one
  // "import_batch" commit followed by the automatic snapshot. The caller's rows carry their
  // ids, batch id, index, status and duplicate reference once the batch is stored.
  ImportBatch create_import_batch(const QString& source, QList<ImportRow>& rows,
                                  const QString& notes = {});
  QList<ImportBatch> list_import_batches(qint64 limit = 50);
  std::optional<ImportBatch> get_import_batch(const QString& batch_id);
  QList<ImportRow> list_import_rows(const QString& batch_id);
  std::optional<ImportRow> get_import_row(const QString& row_id);
  void update_import_row(const QString& row_id, const QString& status, const QString& notes = {});
  ImportRow review_import_row(const QString& row_id, const ImportRowReview& review);
  std::pair<ImportBatch, LedgerCommit> commit_import_batch(const QString& batch_id,
                                                           const QString& account_id,
                                                           const QString& idempotency_key = {});

  // Snapshots. A requested snapshot's failure reaches the caller.
  BackupManifest create_backup(const QString& notes = {});
  QList<BackupManifest> list_backups(qint64 limit = 20);

  // Closes the connection; every later call fails with a DatabaseError.
  void close();

  // ---- Building blocks for further write operations of the ledger (statement imports).
  FinanceDB& db() const { return db_; }
  FinanceRepository& repository() { return *repo_; }
  CommitService& commits() { return *commits_; }
  BackupService& backups() { return *backups_; }
  const QString& backup_dir() const;
  // The commit that carries a non-empty key when it has `operation`; absent when no commit
  // carries the key. Throws InvalidArgument when the key belongs to another operation.
  std::optional<LedgerCommit> commit_for_key(const QString& idempotency_key,
                                             const QString& operation);
  // The refusal for a key whose commit cannot answer a replay.
  [[noreturn]] static void refuse_key(const QString& idempotency_key, const LedgerCommit& commit);
  // The automatic snapshot after a committed write; its failure is swallowed.
  void auto_backup() noexcept;
  // Normalised decimal text, or InvalidArgument "{field} must be a valid decimal, got {value!r}"
  // for a value that is no decimal or not finite.
  static QString validate_decimal(const DecimalInput& value, const QString& field_name);

 private:
  template <typename Body>
  auto write(Body&& body);
  // update_plan's replay, read, commit and snapshot around `apply`, which changes the plan.
  std::pair<Plan, LedgerCommit> write_plan_update(const QString& plan_id, const QString& idempotency_key,
                                                  const std::function<void(Plan&)>& apply);

  FinanceDB& db_;
  std::unique_ptr<FinanceRepository> repo_;
  std::unique_ptr<CommitService> commits_;
  std::unique_ptr<UndoService> undo_;
  std::unique_ptr<BackupService> backups_;
};

// The raw hash of a manually made transaction: SHA-256 hex of
// "source|date|amount|CURRENCY|counterparty (trimmed, lower-cased)".
QString transaction_raw_hash(const QString& source, const QString& date, const QString& amount,
                         const QString& currency, const QString& counterparty);

}  // namespace varnok
