#pragma once
// Statement imports through review into the ledger: staging a batch with duplicate marks,
// reviewing its rows and posting it as one commit.
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

#include "finance_core/models.h"

namespace varnok {

class CommitService;
class FinanceRepository;

// The fields review_import_row may change; an absent field is left alone.
struct ImportRowReview {
  std::optional<QString> category;
  std::optional<QString> tag;
  std::optional<QString> status;
  std::optional<QString> notes;
  std::optional<QString> ai_confidence;
  std::optional<QString> ai_reason;
  std::optional<QString> ai_question;
  std::optional<QString> amount;
  std::optional<QString> currency;
  std::optional<QString> direction;
  std::optional<QString> counterparty;
  std::optional<QString> description;
  std::optional<QString> date;
};

// The import operations of the finance service, on its repository and commit log. Staging and
// review write no commit; posting writes one "import_batch" commit and then calls `after_commit`
// (the service's automatic snapshot, which swallows its own failures).
class ImportReview {
 public:
  ImportReview(FinanceRepository& repo, CommitService& commits, std::function<void()> after_commit);

  // Stores the rows as a batch in review; the caller's rows then carry their ids, batch id,
  // index, status and duplicate reference. Throws InvalidArgument for an unknown source.
  ImportBatch create_import_batch(const QString& source, QList<ImportRow>& rows,
                                  const QString& notes = {});
  QList<ImportBatch> list_import_batches(qint64 limit = 50);
  std::optional<ImportBatch> get_import_batch(const QString& batch_id);
  QList<ImportRow> list_import_rows(const QString& batch_id);
  std::optional<ImportRow> get_import_row(const QString& row_id);
  // Sets the row's status and replaces its notes.
  void update_import_row(const QString& row_id, const QString& status, const QString& notes = {});
  // Applies the given fields (the duplicate key follows date, amount, currency and counterparty).
  ImportRow review_import_row(const QString& row_id, const ImportRowReview& review);
  // Posts every pending or approved row as a transaction on `account_id`, in one commit.
  std::pair<ImportBatch, LedgerCommit> commit_import_batch(const QString& batch_id,
                                                           const QString& account_id,
                                                           const QString& idempotency_key = {});

 private:
  FinanceRepository& repo_;
  CommitService& commits_;
  std::function<void()> after_commit_;
};

}  // namespace varnok
