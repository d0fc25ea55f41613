#pragma once
// The ledger's one entry point: accounts, transactions, plans, commits, undo and snapshots.
#include <QString>
#include <optional>

namespace varnok {

class FinanceDB;

class FinanceService {
 public:
  // Works on `db`'s connection; snapshots go to `backup_dir`, by default "backups" beside the
  // database file. Creates that folder with its parents; throws FileSystemError when it cannot.
  explicit FinanceService(FinanceDB& db, std::optional<QString> backup_dir = std::nullopt);
  ~FinanceService();
  FinanceService(const FinanceService&) = delete;
  FinanceService& operator=(const FinanceService&) = delete;

  FinanceDB& db() const { return db_; }
  const QString& backup_dir() const { return backup_dir_; }

 private:
  FinanceDB& db_;
  QString backup_dir_;
};

}  // namespace varnok
