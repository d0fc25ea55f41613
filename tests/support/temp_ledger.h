#pragma once
// A real ledger in a temporary folder: "finance.db", its service and the snapshot folder beside it.
// Header-only: it needs the ledger library, which the support library does not link.
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <sqlite3.h>

#include "finance_core/db.h"
#include "finance_core/models.h"
#include "finance_core/repository.h"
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

// A commit and its audit events as lines, without what differs between two ledgers doing the
// same thing (ids of commits and events, times): two equal traces are the same write.
inline QStringList commit_trace(FinanceService& svc, const LedgerCommit& commit) {
  const auto image = [](const QString& text) {
    std::optional<ordered_json> parsed = parse_json_image(text);
    if (!parsed || !parsed->is_object()) return text;
    parsed->erase("created_at");
    parsed->erase("updated_at");
    return QString::fromStdString(parsed->dump());
  };
  QStringList out{commit.operation + '|' + commit.description + '|' + QString::number(commit.affected_rows) + '|' +
                  commit.status + '|' + commit.idempotency_key};
  for (const AuditEvent& e : svc.repository().list_audit_events_for_commit(commit.id))
    out << e.entity_type + '|' + e.entity_id + '|' + e.action + '|' + image(e.before_json) + '|' + image(e.after_json);
  return out;
}

}  // namespace varnok::test
