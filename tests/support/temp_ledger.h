#pragma once
// A real ledger in a temporary folder: "finance.db", its service and the snapshot folder beside it.
// Header-only: it needs the ledger library, which the support library does not link.
#include <QString>
#include <QTemporaryDir>
#include <sqlite3.h>

#include "finance_core/db.h"
#include "finance_core/service.h"
#include "finance_core/sql.h"

namespace varnok::test {

// The first column of the first row of `sql` as a number; -1 when there is no row.
inline qint64 query_number(sqlite3* conn, const char* sql) {
  Statement s(conn, sql);
  return s.step() ? s.int64(0) : -1;
}

struct TempLedger {
  QTemporaryDir dir;
  QString backups = dir.filePath(QStringLiteral("finance_backups"));
  FinanceDB db{dir.filePath(QStringLiteral("finance.db"))};
  FinanceService service{db, backups};

  qint64 number(const char* sql) const { return query_number(db.conn(), sql); }
  qint64 commits() const { return number("SELECT COUNT(*) FROM ledger_commits"); }
};

}  // namespace varnok::test
