#pragma once
// The start-up move of the dashboard file's legacy `subscriptions` list into the ledger's plans.
// It sits above the database and the repository: it uses both, neither knows it.
#include <QString>

namespace varnok {

class FinanceDB;

// Moves the legacy `subscriptions` list of the dashboard file at `dashboard_path` into plans on
// `db`'s connection (no commit, no snapshot) and removes the key from the file. Returns the
// number of plans inserted; 0 when there is nothing to move or an entry cannot be stored (then
// nothing changes).
qint64 migrate_from_dashboard_json(FinanceDB& db, const QString& dashboard_path);

// The legacy move on "dashboard.json" of `data_dir`, through a FinanceDB of its own on
// "finance.db" there (created or migrated), closed again. Throws DatabaseError when the ledger
// cannot be opened.
qint64 migrate_from_dashboard_json(const QString& data_dir);

}  // namespace varnok
