#include "finance_core/service.h"

#include <QFileInfo>

#include "core/paths.h"
#include "finance_core/db.h"

namespace varnok {

FinanceService::FinanceService(FinanceDB& db, std::optional<QString> backup_dir)
    : db_(db),
      backup_dir_(backup_dir ? *backup_dir
                             : QFileInfo(db.path()).path() + QStringLiteral("/backups")) {
  // Snapshots are copies of the whole ledger: the folder is the owner's alone.
  make_dirs(backup_dir_, 0700);
}

FinanceService::~FinanceService() = default;

}  // namespace varnok
