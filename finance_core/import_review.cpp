/*
 * Stages parsed statement rows for review and then posts the accepted ones to the ledger as one
 * commit. create_import_batch stores a batch with its rows and marks those that match a
 * transaction already in the ledger. The update and review calls then change single rows, and
 * commit_import_batch turns pending and approved rows into transactions. The steps share state
 * only through the repository, and a row's status decides what the commit does with it.
 */
#include "finance_core/import_review.h"

#include "core/py_repr.h"
#include "core/text_util.h"
#include "finance_core/commit.h"
#include "finance_core/decimal.h"
#include "finance_core/errors.h"
#include "finance_core/importers/base.h"
#include "finance_core/repository.h"
#include "finance_core/service.h"
#include "finance_core/sql.h"

namespace varnok {
namespace {

const QString kPending = QStringLiteral("pending");
const QString kCommitted = QStringLiteral("committed");

// Runs before a status is handed to the repository, so an unknown one is refused with nothing
// written.
void require_row_status(const QString& status) {
  if (!IMPORT_ROW_STATUSES.contains(status)) {
    throw InvalidArgument(QStringLiteral("Invalid import row status %1").arg(py_repr(status)));
  }
}

InvalidArgument row_not_found(const QString& row_id) {
  return InvalidArgument(QStringLiteral("Import row %1 not found").arg(py_repr(row_id)));
}

// Posting needs an amount the ledger takes, a date and a direction.
bool has_required_fields(const ImportRow& row) {
  // Decimal::parse gives no value for text that is no decimal, so such an amount counts as missing
  // rather than raising an error.
  const std::optional<Decimal> amount = Decimal::parse(row.amount);
  return amount && amount->is_ledger_amount() && !row.date.isEmpty() && !row.direction.isEmpty();
}

}  // namespace

// Stores the batch and its rows in one transaction and hands the stored rows back through `rows`.
// The source is checked first, so a refused one leaves the caller's list and the database as they
// were.
ImportBatch FinanceService::create_import_batch(const QString& source, QList<ImportRow>& rows,
                                                const QString& notes) {
  if (!TRANSACTION_SOURCES.contains(source)) {
    throw InvalidArgument(QStringLiteral("Invalid source %1").arg(py_repr(source)));
  }
  ImportBatch batch;
  batch.id = new_ledger_id();
  batch.source = source;
  batch.status = QStringLiteral("reviewing");
  batch.row_count = rows.size();
  batch.notes = notes;
  batch.created_at = batch.updated_at = ledger_now();

  // The caller's rows change only once the whole batch is stored.
  QList<ImportRow> staged = rows;
  WriteTransaction txn(repo_->conn());
  repo_->insert_import_batch(batch);
  for (qsizetype i = 0; i < staged.size(); ++i) {
    ImportRow& row = staged[i];
    // An id the caller already set is kept; only rows without one get a new id.
    if (row.id.isEmpty()) row.id = new_ledger_id();
    row.batch_id = batch.id;
    // The position in this list replaces whatever index the parser gave, so the indexes run from 0
    // without gaps even where a parser dropped records.
    row.row_index = i;
    row.status = kPending;
    // The service's own id outranks the hash: a row with an external id is matched by source and
    // id alone, and its hash is not looked up even when the id finds nothing. A hash match is
    // weaker evidence, since two real payments can agree in date, amount and counterparty, hence
    // the separate warning status. Both statuses are skipped at the commit unless a review changes
    // them.
    if (!row.external_id.isEmpty()) {
      if (auto existing = repo_->find_transaction_by_external(row.external_source, row.external_id)) {
        row.status = QStringLiteral("duplicate");
        row.duplicate_of_id = existing->id;
      }
    } else if (!row.raw_hash.isEmpty()) {
      if (auto existing = repo_->find_transaction_by_hash(row.raw_hash)) {
        row.status = QStringLiteral("duplicate_warning");
        row.duplicate_of_id = existing->id;
      }
    }
    repo_->insert_import_row(row);
  }
  txn.commit();
  rows = std::move(staged);
  return batch;
}

QList<ImportBatch> FinanceService::list_import_batches(qint64 limit) {
  return repo_->list_import_batches(limit);
}

std::optional<ImportBatch> FinanceService::get_import_batch(const QString& batch_id) {
  return repo_->get_import_batch(batch_id);
}

QList<ImportRow> FinanceService::list_import_rows(const QString& batch_id) {
  return repo_->list_import_rows(batch_id);
}

std::optional<ImportRow> FinanceService::get_import_row(const QString& row_id) {
  return repo_->get_import_row(row_id);
}

void FinanceService::update_import_row(const QString& row_id, const QString& status, const QString& notes) {
  require_row_status(status);
  if (!repo_->get_import_row(row_id)) throw row_not_found(row_id);
  repo_->update_import_row_status(row_id, status, notes);
}

// Edits a copy of the stored row and writes it back once at the end. An unknown row or status
// throws before that, so a refused review changes nothing.
ImportRow FinanceService::review_import_row(const QString& row_id, const ImportRowReview& review) {
  std::optional<ImportRow> found = repo_->get_import_row(row_id);
  if (!found) throw row_not_found(row_id);
  if (review.status) require_row_status(*review.status);
  ImportRow row = *found;

  // A present value is copied as it stands, so an empty string clears the field. Amount, currency,
  // direction and date below differ: a blank value there leaves the old one in place.
  for (auto [value, field] : {std::pair{&review.category, &row.category},
                              {&review.tag, &row.tag},
                              {&review.status, &row.status},
                              {&review.notes, &row.notes},
                              {&review.ai_confidence, &row.ai_confidence},
                              {&review.ai_reason, &row.ai_reason},
                              {&review.ai_question, &row.ai_question},
                              {&review.description, &row.description}}) {
    if (*value) *field = **value;
  }
  bool hash_changed = false;
  if (review.amount && !is_blank(*review.amount)) {
    // The text is trimmed but not parsed here; whether it is a ledger amount is decided by
    // has_required_fields at the commit.
    row.amount = py_strip(*review.amount);
    hash_changed = true;
  }
  if (review.currency && !is_blank(*review.currency)) {
    // " usd " becomes "USD"; at most 16 code points are kept.
    row.currency = code_point_left(py_strip(*review.currency).toUpper(), 16);
    hash_changed = true;
  }
  if (review.direction && !is_blank(*review.direction)) {
    const QString direction = py_strip(*review.direction).toLower();
    // An unknown direction is ignored without an error and the old one stays. Direction is not
    // part of the duplicate key, so hash_changed is left alone.
    if (TRANSACTION_DIRECTIONS.contains(direction)) row.direction = direction;
  }
  if (review.counterparty) {
    row.counterparty = *review.counterparty;
    hash_changed = true;
  }
  if (review.date && !is_blank(*review.date)) {
    row.date = code_point_left(py_strip(*review.date), 32);
    hash_changed = true;
  }
  // The hash must follow the edited fields, because the commit copies it to the transaction, where
  // later imports look for it. A row without a date keeps its old hash. The currency falls back to
  // CNY just as in commit_import_batch, so the key describes the transaction that would be posted.
  if (hash_changed && !row.date.isEmpty()) {
    row.raw_hash =
        compute_raw_hash(row.external_source, row.date, row.amount,
                         row.currency.isEmpty() ? QStringLiteral("CNY") : row.currency, row.counterparty);
  }
  repo_->update_import_row(row);
  return row;
}

// Posts a batch at most once. When the key already belongs to an import commit, the batch posted
// by that commit is returned with it, found by commit id and not by `batch_id`; if no committed
// batch goes with it, the key is refused.
std::pair<ImportBatch, LedgerCommit> FinanceService::commit_import_batch(const QString& batch_id,
                                                                         const QString& account_id,
                                                                         const QString& idempotency_key) {
  if (auto done = commit_for_key(idempotency_key, QStringLiteral("import_batch"))) {
    std::optional<ImportBatch> posted = repo_->get_import_batch_by_commit_id(done->id);
    if (posted && posted->status == kCommitted) return {*posted, *done};
    refuse_key(idempotency_key, *done);
  }
  std::optional<ImportBatch> found = repo_->get_import_batch(batch_id);
  if (!found) {
    throw InvalidArgument(QStringLiteral("Import batch %1 not found").arg(py_repr(batch_id)));
  }
  ImportBatch batch = *found;
  // Stops a second posting under a new key or none, which the key lookup above does not catch.
  if (batch.status == kCommitted) {
    throw InvalidArgument(QStringLiteral("Batch %1 is already committed").arg(py_repr(batch_id)));
  }
  const QList<ImportRow> rows = repo_->list_import_rows(batch_id);

  WriteTransaction txn(repo_->conn());
  // The commit is opened before the loop because record_create needs it for each transaction.
  LedgerCommit commit = commits_->begin(
      QStringLiteral("import_batch"),
      QStringLiteral("Commit import batch %1 (%2)").arg(batch_id, batch.source), idempotency_key);
  qint64 committed = 0;
  qint64 skipped = 0;
  for (const ImportRow& row : rows) {
    if (row.status == QLatin1String("rejected") || row.status == QLatin1String("duplicate") ||
        row.status == QLatin1String("duplicate_warning")) {
      ++skipped;
      continue;
    }
    // Rows in other statuses are passed over without being counted, so the two counts need not add
    // up to row_count. With two complete pending rows, one approved row lacking a date, one
    // duplicate and one row already committed, the result is 2 committed and 2 skipped out of 5.
    if (row.status != kPending && row.status != QLatin1String("approved")) continue;
    // An incomplete row is rejected with a reason and the loop goes on, so it does not hold up the
    // rest of the batch.
    if (!has_required_fields(row)) {
      repo_->update_import_row_status(row.id, QStringLiteral("rejected"),
                                      QStringLiteral("Missing required fields"));
      ++skipped;
      continue;
    }
    Transaction t;
    t.id = new_ledger_id();
    t.direction = row.direction;
    t.amount = row.amount;
    t.currency = row.currency.isEmpty() ? QStringLiteral("CNY") : row.currency;
    t.date = row.date;
    t.account_id = account_id;
    t.counterparty = row.counterparty;
    t.description = row.description;
    t.category = row.category;
    t.tag = row.tag;
    t.status = QStringLiteral("posted");
    t.source = row.external_source;
    t.import_batch_id = batch.id;
    // The external id, with the source set above, and the raw hash are what create_import_batch
    // searches for, so dropping them here would let the same statement row in again.
    t.external_id = row.external_id;
    t.raw_hash = row.raw_hash;
    t.notes = row.notes;
    t.created_at = t.updated_at = ledger_now();
    repo_->insert_transaction(t);
    commits_->record_create(commit, QStringLiteral("transaction"), t.id, t);
    repo_->update_import_row_status(row.id, kCommitted);
    ++committed;
  }
  batch.status = kCommitted;
  batch.committed_count = committed;
  batch.skipped_count = skipped;
  // Ties the batch to its commit; a repeated call with the same key finds the batch through this
  // id.
  batch.commit_id = commit.id;
  repo_->update_import_batch(batch);
  commits_->finalize(commit, committed);
  txn.commit();
  // Runs after the transaction is committed, so the posted batch is already in the database by
  // then.
  auto_backup();
  return {batch, commit};
}

}  // namespace varnok
