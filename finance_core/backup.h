#pragma once
// Snapshots of the ledger: an online-backup copy of the database file, its SHA-256, a manifest
// file and a manifest row.
#include <QList>
#include <QString>
#include <optional>

#include "finance_core/models.h"

namespace varnok {

class FinanceRepository;

class BackupService {
 public:
  // Snapshots of `db_path` go to `backup_dir`, by default "backups" beside the database file.
  // Creates the folder with its parents (throws FileSystemError when it cannot) and removes the
  // temporary files of snapshots that were interrupted.
  BackupService(FinanceRepository& repo, const QString& db_path,
                std::optional<QString> backup_dir = std::nullopt);

  const QString& backup_dir() const { return backup_dir_; }

  // "finance_{ts}_{id8}.sqlite" and its "_manifest.json", plus the manifest row. The copy is
  // written under a temporary name and renamed once complete. Throws on any failure.
  BackupManifest create_backup(const QString& notes, qint64 schema_version);
  // Newest first.
  QList<BackupManifest> list_backups(qint64 limit = 20);
  // Copies a verified snapshot (by manifest id or exact backup_path) into the live database.
  // Throws InvalidArgument when it is unknown, missing or its SHA-256 differs.
  void restore_from_backup(const QString& manifest_id_or_path, const QString& current_db_path);
  // Deletes all but the `keep` newest snapshots (of the 1000 newest); returns how many. Snapshot
  // files that no row names and that are older than the oldest snapshot kept go too, uncounted.
  qint64 prune_old_backups(qint64 keep = 30);

 private:
  // Removes what interrupted snapshots left under temporary names.
  void remove_leftovers();

  FinanceRepository& repo_;
  QString db_path_;
  QString backup_dir_;
};

// SHA-256 of a file as 64 lower-case hex digits. Throws FileSystemError when unreadable.
QString sha256_of_file(const QString& path);

}  // namespace varnok
