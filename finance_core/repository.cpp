/*
 * Turns ledger records into rows of the SQLite tables and rows back into records. A write binds
 * the record's fields to a prepared statement in placeholder order and runs it. A read binds its
 * keys, steps the statement and hands the current row to one of the row_to_* converters, through
 * one() for a single record or all() for a list. The column-list macros tie both directions
 * together, because INSERT, SELECT and converter rely on the same column order. Several inserts
 * and updates also fill in timestamps on the caller's record before writing it, so the caller
 * holds what was sent to the table.
 */
#include "finance_core/repository.h"

#include "finance_core/db.h"
#include "finance_core/sql.h"

namespace varnok {

namespace {

// These lists are macros and not string constants so that the compiler can join them with the
// neighbouring SQL literals. Their order is a contract: the INSERT's bind_all arguments and the
// row_to_* column indexes follow it. For accounts, is_active is the seventh name, so it is the
// seventh value bound on insert and index 6 on reading. Adding a column means changing the list,
// the number of question marks, the bind_all call, the converter and, where the column can change,
// the UPDATE.
#define ACCOUNT_COLUMNS \
  "id, name, account_type, currency, balance, notes, is_active, created_at, updated_at"
#define TRANSACTION_COLUMNS                                                                \
  "id, direction, amount, currency, date, account_id, to_account_id, counterparty, "      \
  "description, category, tag, status, source, import_batch_id, external_id, raw_hash, " \
  "notes, created_at, updated_at"
#define PLAN_COLUMNS                                                                          \
  "id, name, category, billing_type, amount, currency, start_date, end_date, day_of_month, " \
  "notes, tag, tax_rate, installment_months, interest_rate, settled_at, is_active, "         \
  "created_at, updated_at"
#define BATCH_COLUMNS                                                                    \
  "id, source, status, row_count, committed_count, skipped_count, notes, created_at, " \
  "updated_at, commit_id"
// row_index stands last, after 21 text columns, so that row_to_import_row can read the texts in
// one loop from index 0 to 20 and take the integer at 21. A new text column belongs before it, and
// then that 21 has to move as well.
#define ROW_COLUMNS                                                                           \
  "id, batch_id, external_source, external_id, raw_hash, amount, currency, direction, date, " \
  "counterparty, description, category, tag, raw_text, status, duplicate_of_id, "            \
  "suggested_account_id, notes, ai_confidence, ai_reason, ai_question, row_index"
#define COMMIT_COLUMNS                                                                    \
  "id, operation, description, affected_rows, status, idempotency_key, created_at, " \
  "undone_at, undone_by_commit_id"
#define EVENT_COLUMNS \
  "id, commit_id, entity_type, entity_id, action, before_json, after_json, created_at"
#define MANIFEST_COLUMNS "id, backup_path, manifest_path, sha256, schema_version, created_at, notes"

// Widens a bool to the integer form used by the is_active columns. Writing exactly 1 for true
// matters, because the active-only lists compare with is_active = 1, while the converters accept
// any non-zero value as true.
qint64 flag(bool value) { return value ? 1 : 0; }

// Aggregate initialisation fills the fields in their declaration order in models.h, so the struct
// and ACCOUNT_COLUMNS must agree. Most neighbours are QString, so swapping two of them, such as
// currency and balance, would still compile and would silently exchange their values.
Account row_to_account(const Statement& s) {
  return Account{s.text(0), s.text(1), s.text(2),      s.text(3), s.text(4),
                 s.text(5), s.int64(6) != 0, s.text(7), s.text(8)};
}

Transaction row_to_transaction(const Statement& s) {
  Transaction t;
  // The pointer table works because all 19 fields are QString. Its order must equal
  // TRANSACTION_COLUMNS: the position in the table is the column index, so &t.status, twelfth in
  // the list, receives column 11. A field of another type needs its own read outside the loop.
  QString* fields[] = {&t.id,       &t.direction,   &t.amount,          &t.currency,
                       &t.date,     &t.account_id,  &t.to_account_id,   &t.counterparty,
                       &t.description, &t.category, &t.tag,             &t.status,
                       &t.source,   &t.import_batch_id, &t.external_id, &t.raw_hash,
                       &t.notes,    &t.created_at,  &t.updated_at};
  int i = 0;
  // Stored text replaces the member defaults too, so a freshly built record's "posted" and
  // "manual" do not survive the read.
  for (QString* f : fields) *f = s.text(i++);
  return t;
}

// Text and integer columns are mixed here, so the indexes are written out one by one. Inserting a
// name in the middle of PLAN_COLUMNS shifts each index after it: a column added after notes (9)
// would move tag from 10 to 11 and settled_at from 14 to 15.
Plan row_to_plan(const Statement& s) {
  Plan p;
  p.id = s.text(0);
  p.name = s.text(1);
  p.category = s.text(2);
  p.billing_type = s.text(3);
  p.amount = s.text(4);
  p.currency = s.text(5);
  p.start_date = s.text(6);
  p.end_date = s.text(7);
  p.day_of_month = s.int64(8);
  p.notes = s.text(9);
  p.tag = s.text(10);
  p.tax_rate = s.text(11);
  p.installment_months = s.int64(12);
  p.interest_rate = s.text(13);
  p.settled_at = s.text(14);
  p.is_active = s.int64(15) != 0;
  p.created_at = s.text(16);
  p.updated_at = s.text(17);
  return p;
}

// Positional like the account converter: the three counters sit at indexes 3 to 5, between status
// and notes, both in BATCH_COLUMNS and in the struct.
ImportBatch row_to_import_batch(const Statement& s) {
  return ImportBatch{s.text(0),  s.text(1), s.text(2), s.int64(3), s.int64(4),
                     s.int64(5), s.text(6), s.text(7), s.text(8),  s.text(9)};
}

ImportRow row_to_import_row(const Statement& s) {
  ImportRow r;
  // The 21 text fields in ROW_COLUMNS order. The loop below covers exactly these, which leaves the
  // integer row_index to be read on its own.
  QString* fields[] = {&r.id,          &r.batch_id,    &r.external_source, &r.external_id,
                       &r.raw_hash,    &r.amount,      &r.currency,        &r.direction,
                       &r.date,        &r.counterparty, &r.description,    &r.category,
                       &r.tag,         &r.raw_text,    &r.status,          &r.duplicate_of_id,
                       &r.suggested_account_id, &r.notes, &r.ai_confidence, &r.ai_reason,
                       &r.ai_question};
  int i = 0;
  for (QString* f : fields) *f = s.text(i++);
  r.row_index = s.int64(21);
  return r;
}

LedgerCommit row_to_commit(const Statement& s) {
  return LedgerCommit{s.text(0), s.text(1), s.text(2), s.int64(3), s.text(4),
                      s.text(5), s.text(6), s.text(7), s.text(8)};
}

AuditEvent row_to_audit_event(const Statement& s) {
  return AuditEvent{s.text(0), s.text(1), s.text(2), s.text(3),
                    s.text(4), s.text(5), s.text(6), s.text(7)};
}

BackupManifest row_to_manifest(const Statement& s) {
  return BackupManifest{s.text(0), s.text(1),  s.text(2), s.text(3),
                        s.int64(4), s.text(5), s.text(6)};
}

// Fetches the first row, or nullopt when the query yields none. Further rows are ignored without
// notice, so a query that can match several needs its own ORDER BY if the choice matters. Record
// has to be named by the caller, as in one<Account>, since it appears in no parameter; Convert is
// deduced.
template <typename Record, typename Convert>
std::optional<Record> one(Statement& s, Convert convert) {
  if (!s.step()) return std::nullopt;
  // Conversion comes before the reset because the column values belong to the row the statement
  // currently stands on. The reset then ends the read early instead of leaving the statement on an
  // unfinished result.
  Record r = convert(s);
  s.reset();
  return r;
}

// Steps to the end of the result and keeps the query's row order. No match gives an empty list,
// not an error, and the whole result is held in memory, so the size is bounded only by the query's
// own LIMIT where it has one.
template <typename Record, typename Convert>
QList<Record> all(Statement& s, Convert convert) {
  QList<Record> out;
  while (s.step()) out.append(convert(s));
  return out;
}

// Fills in missing timestamps and keeps those already set, so a record that carries its earlier
// times can be inserted again without losing them. The clock is read once: when both are empty
// they get the same value, even if a second passes between the two lines.
void stamp_new(QString& created_at, QString& updated_at) {
  const QString now = ledger_now();
  if (created_at.isEmpty()) created_at = now;
  if (updated_at.isEmpty()) updated_at = now;
}

}  // namespace

// Looks the handle up on each call when a FinanceDB was given, so a change of its connection is
// seen by the next statement. The two constructors set one pointer each, and raw_ is used when
// there is no FinanceDB. Storing the result for later would lose that link.
sqlite3* FinanceRepository::conn() const { return db_ ? db_->conn() : raw_; }

// ---- accounts

void FinanceRepository::insert_account(Account& a) {
  stamp_new(a.created_at, a.updated_at);
  Statement s(conn(), "INSERT INTO accounts (" ACCOUNT_COLUMNS ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
  s.bind_all(a.id, a.name, a.account_type, a.currency, a.balance, a.notes, flag(a.is_active),
             a.created_at, a.updated_at)
      .run();
}

// Stamps the caller's record before the write and leaves created_at out of the UPDATE. No count of
// changed rows is examined here, so a caller that must know whether the id exists has to look it
// up with get_account.
void FinanceRepository::update_account(Account& a) {
  a.updated_at = ledger_now();
  Statement s(conn(),
              "UPDATE accounts SET name = ?, account_type = ?, currency = ?, balance = ?, "
              "notes = ?, is_active = ?, updated_at = ? WHERE id = ?");
  // The id comes last because its placeholder is in the WHERE clause, unlike in the INSERT, where
  // it is first. The other updates follow the same pattern.
  s.bind_all(a.name, a.account_type, a.currency, a.balance, a.notes, flag(a.is_active),
             a.updated_at, a.id)
      .run();
}

std::optional<Account> FinanceRepository::get_account(const QString& account_id) {
  Statement s(conn(), "SELECT " ACCOUNT_COLUMNS " FROM accounts WHERE id = ?");
  s.bind(1, account_id);
  return one<Account>(s, row_to_account);
}

QList<Account> FinanceRepository::list_accounts(bool active_only) {
  Statement s(conn(), active_only
                         ? "SELECT " ACCOUNT_COLUMNS " FROM accounts WHERE is_active = 1 ORDER BY name"
                         : "SELECT " ACCOUNT_COLUMNS " FROM accounts ORDER BY name");
  return all<Account>(s, row_to_account);
}

// ---- transactions

void FinanceRepository::insert_transaction(Transaction& t) {
  stamp_new(t.created_at, t.updated_at);
  Statement s(conn(), "INSERT INTO transactions (" TRANSACTION_COLUMNS
                     ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  s.bind_all(t.id, t.direction, t.amount, t.currency, t.date, t.account_id, t.to_account_id,
             t.counterparty, t.description, t.category, t.tag, t.status, t.source,
             t.import_batch_id, t.external_id, t.raw_hash, t.notes, t.created_at, t.updated_at)
      .run();
}

// Changes the status and the update time without touching the other columns, so a caller needs
// just the id and not a loaded record. The status text is written as given, with no check against
// TRANSACTION_STATUSES.
void FinanceRepository::update_transaction_status(const QString& txn_id, const QString& status) {
  Statement s(conn(), "UPDATE transactions SET status = ?, updated_at = ? WHERE id = ?");
  s.bind_all(status, ledger_now(), txn_id).run();
}

// Differs from the other full updates in not reading the clock: the record is const and its own
// updated_at goes back into the row, which lets an earlier state be put back unchanged. It is an
// UPDATE, so a transaction whose row has been deleted is not recreated; that takes
// insert_transaction.
void FinanceRepository::restore_transaction(const Transaction& t) {
  Statement s(conn(),
              "UPDATE transactions SET direction = ?, amount = ?, currency = ?, date = ?, "
              "account_id = ?, to_account_id = ?, counterparty = ?, description = ?, "
              "category = ?, tag = ?, status = ?, source = ?, import_batch_id = ?, "
              "external_id = ?, raw_hash = ?, notes = ?, updated_at = ? WHERE id = ?");
  s.bind_all(t.direction, t.amount, t.currency, t.date, t.account_id, t.to_account_id,
             t.counterparty, t.description, t.category, t.tag, t.status, t.source,
             t.import_batch_id, t.external_id, t.raw_hash, t.notes, t.updated_at, t.id)
      .run();
}

std::optional<Transaction> FinanceRepository::get_transaction(const QString& txn_id) {
  Statement s(conn(), "SELECT " TRANSACTION_COLUMNS " FROM transactions WHERE id = ?");
  s.bind(1, txn_id);
  return one<Transaction>(s, row_to_transaction);
}

namespace {

// The WHERE clause of the transaction filters; only fixed SQL text, the values are bound.
struct FilterClause {
  // sql and values grow together in add(), so the nth question mark belongs to the nth value.
  // Adding a condition in any other way would shift the bindings of those after it.
  QString sql;
  QStringList values;
  // The first condition opens with WHERE and later ones join with AND; with no condition, sql
  // stays empty and the query covers the whole table. `repeat` must equal the number of question
  // marks in `condition`, so that one value can serve several columns.
  void add(const QString& condition, const QString& value, int repeat = 1) {
    sql += sql.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ");
    sql += condition;
    for (int i = 0; i < repeat; ++i) values << value;
  }
};

// Builds the filter shared by listing and counting, so both select by the same rules. Status
// "posted" with account "A1" gives " WHERE status = ? AND (account_id = ? OR to_account_id = ?)"
// and the values posted, A1, A1. An empty argument adds nothing.
FilterClause transaction_clause(const QString& status, const QString& account_id,
                                const QString& direction, const QString& month,
                                const QString& keyword, const QString& source) {
  FilterClause c;
  if (!status.isEmpty()) c.add(QStringLiteral("status = ?"), status);
  // The parentheses are required, since AND binds tighter than OR in SQL: without them a match on
  // to_account_id would bypass the other filters. Looking at both columns makes a transfer show up
  // under its source and its target account.
  if (!account_id.isEmpty())
    c.add(QStringLiteral("(account_id = ? OR to_account_id = ?)"), account_id, 2);
  if (!direction.isEmpty()) c.add(QStringLiteral("direction = ?"), direction);
  // A prefix match on the date text: "2024-03" becomes "2024-03%" and finds 2024-03-15, and "2024"
  // would cover the whole year.
  if (!month.isEmpty()) c.add(QStringLiteral("date LIKE ?"), month + QLatin1Char('%'));
  if (!keyword.isEmpty()) {
    // The wildcards are part of the bound value and not of the SQL text, because a question mark
    // inside quotes would be a literal character and not a parameter. One pattern is bound three
    // times, once per column.
    c.add(QStringLiteral("(description LIKE ? OR counterparty LIKE ? OR notes LIKE ?)"),
          QLatin1Char('%') + keyword + QLatin1Char('%'), 3);
  }
  if (!source.isEmpty()) c.add(QStringLiteral("source = ?"), source);
  return c;
}

}  // namespace

QList<Transaction> FinanceRepository::list_transactions(const TransactionFilter& f) {
  const FilterClause c =
      transaction_clause(f.status, f.account_id, f.direction, f.month, f.keyword, f.source);
  // The finished text is kept in a named QByteArray so that the pointer passed to Statement stays
  // valid for the rest of the function.
  const QByteArray sql = (QStringLiteral("SELECT " TRANSACTION_COLUMNS " FROM transactions") +
                          c.sql +
                          QStringLiteral(" ORDER BY date DESC, created_at DESC LIMIT ? OFFSET ?"))
                             .toUtf8();
  Statement s(conn(), sql.constData());
  // SQLite numbers parameters from 1, while result columns start at 0. The filter values come
  // first, then limit and offset; with three filter values these land on 4 and 5. In SQLite a
  // negative limit means no upper bound, and a limit of 0 returns no rows.
  int i = 1;
  for (const QString& v : c.values) s.bind(i++, v);
  s.bind(i++, f.limit);
  s.bind(i, f.offset);
  return all<Transaction>(s, row_to_transaction);
}

// Counts the matches without any paging. Direction, keyword and source are passed empty and so do
// not restrict the count; a list filtered by one of those can be shorter than this number
// suggests.
qint64 FinanceRepository::count_transactions(const TransactionCountFilter& f) {
  const FilterClause c = transaction_clause(f.status, f.account_id, {}, f.month, {}, {});
  const QByteArray sql = (QStringLiteral("SELECT COUNT(*) FROM transactions") + c.sql).toUtf8();
  Statement s(conn(), sql.constData());
  int i = 1;
  for (const QString& v : c.values) s.bind(i++, v);
  // COUNT(*) yields one row even for an empty table, so the 0 after the colon is just the fallback
  // for a step that returns no row.
  return s.step() ? s.int64(0) : 0;
}

std::optional<Transaction> FinanceRepository::find_transaction_by_external(
    const QString& source, const QString& external_id) {
  // An empty external id means that there is nothing to compare. Without this exit the query could
  // match an unrelated transaction of the same source that was also stored without one.
  if (external_id.isEmpty()) return std::nullopt;
  Statement s(conn(), "SELECT " TRANSACTION_COLUMNS
                     " FROM transactions WHERE external_id = ? AND source = ?");
  // The binding order follows the SQL, external_id before source, which is the reverse of the
  // parameter order. Void transactions can be found here as well, unlike in the lookup by hash.
  s.bind_all(external_id, source);
  return one<Transaction>(s, row_to_transaction);
}

// Voided transactions do not count as a match, so a hash seen only on those gives nullopt. If
// several others share the hash, any one of them may be returned, as the query sets no order.
std::optional<Transaction> FinanceRepository::find_transaction_by_hash(const QString& raw_hash) {
  if (raw_hash.isEmpty()) return std::nullopt;
  Statement s(conn(), "SELECT " TRANSACTION_COLUMNS
                     " FROM transactions WHERE raw_hash = ? AND status != 'void' LIMIT 1");
  s.bind(1, raw_hash);
  return one<Transaction>(s, row_to_transaction);
}

// Removes the row itself, whereas update_transaction_status can mark a transaction void and keep
// it. After this get_transaction finds nothing for the id, so a caller that needs the old state
// must read it beforehand.
void FinanceRepository::delete_transaction(const QString& txn_id) {
  Statement s(conn(), "DELETE FROM transactions WHERE id = ?");
  s.bind(1, txn_id).run();
}

// ---- plans

void FinanceRepository::insert_plan(Plan& p) {
  stamp_new(p.created_at, p.updated_at);
  Statement s(conn(), "INSERT INTO plans (" PLAN_COLUMNS
                     ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  s.bind_all(p.id, p.name, p.category, p.billing_type, p.amount, p.currency, p.start_date,
             p.end_date, p.day_of_month, p.notes, p.tag, p.tax_rate, p.installment_months,
             p.interest_rate, p.settled_at, flag(p.is_active), p.created_at, p.updated_at)
      .run();
}

// Replaces all columns except id and created_at, so the record should come from get_plan or be
// filled completely: a field left at its default overwrites the stored value, for instance
// tax_rate with "0".
void FinanceRepository::update_plan(Plan& p) {
  p.updated_at = ledger_now();
  Statement s(conn(),
              "UPDATE plans SET name = ?, category = ?, billing_type = ?, amount = ?, "
              "currency = ?, start_date = ?, end_date = ?, day_of_month = ?, notes = ?, tag = ?, "
              "tax_rate = ?, installment_months = ?, interest_rate = ?, settled_at = ?, "
              "is_active = ?, updated_at = ? WHERE id = ?");
  s.bind_all(p.name, p.category, p.billing_type, p.amount, p.currency, p.start_date, p.end_date,
             p.day_of_month, p.notes, p.tag, p.tax_rate, p.installment_months, p.interest_rate,
             p.settled_at, flag(p.is_active), p.updated_at, p.id)
      .run();
}

std::optional<Plan> FinanceRepository::get_plan(const QString& plan_id) {
  Statement s(conn(), "SELECT " PLAN_COLUMNS " FROM plans WHERE id = ?");
  s.bind(1, plan_id);
  return one<Plan>(s, row_to_plan);
}

// Plans default to listing inactive ones too, whereas list_accounts defaults to active ones. Both
// queries sort by name.
QList<Plan> FinanceRepository::list_plans(bool active_only) {
  Statement s(conn(), active_only
                         ? "SELECT " PLAN_COLUMNS " FROM plans WHERE is_active = 1 ORDER BY name"
                         : "SELECT " PLAN_COLUMNS " FROM plans ORDER BY name");
  return all<Plan>(s, row_to_plan);
}

void FinanceRepository::delete_plan(const QString& plan_id) {
  Statement s(conn(), "DELETE FROM plans WHERE id = ?");
  s.bind(1, plan_id).run();
}

// ---- import batches and rows

void FinanceRepository::insert_import_batch(ImportBatch& b) {
  stamp_new(b.created_at, b.updated_at);
  Statement s(conn(), "INSERT INTO import_batches (" BATCH_COLUMNS
                     ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  s.bind_all(b.id, b.source, b.status, b.row_count, b.committed_count, b.skipped_count, b.notes,
             b.created_at, b.updated_at, b.commit_id)
      .run();
}

// Rewrites the progress of a batch: status, counters, notes and the commit it led to. source and
// created_at stay as inserted, even if the caller changed them in the record.
void FinanceRepository::update_import_batch(ImportBatch& b) {
  b.updated_at = ledger_now();
  Statement s(conn(),
              "UPDATE import_batches SET status = ?, row_count = ?, committed_count = ?, "
              "skipped_count = ?, notes = ?, updated_at = ?, commit_id = ? WHERE id = ?");
  s.bind_all(b.status, b.row_count, b.committed_count, b.skipped_count, b.notes, b.updated_at,
             b.commit_id, b.id)
      .run();
}

std::optional<ImportBatch> FinanceRepository::get_import_batch(const QString& batch_id) {
  Statement s(conn(), "SELECT " BATCH_COLUMNS " FROM import_batches WHERE id = ?");
  s.bind(1, batch_id);
  return one<ImportBatch>(s, row_to_import_batch);
}

std::optional<ImportBatch> FinanceRepository::get_import_batch_by_commit_id(
    const QString& commit_id) {
  // A batch not linked to a commit has an empty commit_id by default, so an empty argument must
  // not reach the query, where it could pick out such a batch.
  if (commit_id.isEmpty()) return std::nullopt;
  Statement s(conn(), "SELECT " BATCH_COLUMNS " FROM import_batches WHERE commit_id = ?");
  s.bind(1, commit_id);
  return one<ImportBatch>(s, row_to_import_batch);
}

// Newest first. Sorting the text works as sorting by time because ledger_now writes fixed-width
// values from year down to second.
QList<ImportBatch> FinanceRepository::list_import_batches(qint64 limit) {
  Statement s(conn(), "SELECT " BATCH_COLUMNS
                     " FROM import_batches ORDER BY created_at DESC LIMIT ?");
  s.bind(1, limit);
  return all<ImportBatch>(s, row_to_import_batch);
}

void FinanceRepository::insert_import_row(const ImportRow& r) {
  Statement s(conn(), "INSERT INTO import_rows (" ROW_COLUMNS
                     ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  s.bind_all(r.id, r.batch_id, r.external_source, r.external_id, r.raw_hash, r.amount,
             r.currency, r.direction, r.date, r.counterparty, r.description, r.category, r.tag,
             r.raw_text, r.status, r.duplicate_of_id, r.suggested_account_id, r.notes,
             r.ai_confidence, r.ai_reason, r.ai_question, r.row_index)
      .run();
}

// notes is part of the UPDATE, so leaving out that argument replaces the stored notes with the
// empty default. A caller that wants to keep them has to pass them in.
void FinanceRepository::update_import_row_status(const QString& row_id, const QString& status,
                                                 const QString& notes) {
  Statement s(conn(), "UPDATE import_rows SET status = ?, notes = ? WHERE id = ?");
  s.bind_all(status, notes, row_id).run();
}

// Leaves batch_id, external_source, external_id and row_index alone, so an edited row keeps its
// batch, its origin and its place in the list. raw_hash is rewritten from the record as given;
// nothing here recomputes it after amount or date changes.
void FinanceRepository::update_import_row(const ImportRow& r) {
  Statement s(conn(),
              "UPDATE import_rows SET amount = ?, currency = ?, direction = ?, date = ?, "
              "counterparty = ?, description = ?, category = ?, tag = ?, raw_text = ?, "
              "status = ?, duplicate_of_id = ?, suggested_account_id = ?, notes = ?, "
              "ai_confidence = ?, ai_reason = ?, ai_question = ?, raw_hash = ? WHERE id = ?");
  s.bind_all(r.amount, r.currency, r.direction, r.date, r.counterparty, r.description,
             r.category, r.tag, r.raw_text, r.status, r.duplicate_of_id, r.suggested_account_id,
             r.notes, r.ai_confidence, r.ai_reason, r.ai_question, r.raw_hash, r.id)
      .run();
}

std::optional<ImportRow> FinanceRepository::get_import_row(const QString& row_id) {
  Statement s(conn(), "SELECT " ROW_COLUMNS " FROM import_rows WHERE id = ?");
  s.bind(1, row_id);
  return one<ImportRow>(s, row_to_import_row);
}

// row_index gives back the sequence assigned by whoever filled the rows, independent of the order
// in which they were inserted.
QList<ImportRow> FinanceRepository::list_import_rows(const QString& batch_id) {
  Statement s(conn(), "SELECT " ROW_COLUMNS
                     " FROM import_rows WHERE batch_id = ? ORDER BY row_index ASC");
  s.bind(1, batch_id);
  return all<ImportRow>(s, row_to_import_row);
}

// ---- commits and audit events

void FinanceRepository::insert_commit(LedgerCommit& c) {
  if (c.created_at.isEmpty()) c.created_at = ledger_now();
  Statement s(conn(), "INSERT INTO ledger_commits (" COMMIT_COLUMNS
                     ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
  s.bind_all(c.id, c.operation, c.description, c.affected_rows, c.status, c.idempotency_key,
             c.created_at, c.undone_at, c.undone_by_commit_id)
      .run();
}

// Writes the three columns together. Omitting the undo arguments overwrites undone_at and
// undone_by_commit_id with empty defaults, so a plain status change on an undone commit also drops
// its link to the undoing commit.
void FinanceRepository::update_commit_status(const QString& commit_id, const QString& status,
                                             const QString& undone_at, const QString& undone_by) {
  Statement s(conn(),
              "UPDATE ledger_commits SET status = ?, undone_at = ?, undone_by_commit_id = ? "
              "WHERE id = ?");
  s.bind_all(status, undone_at, undone_by, commit_id).run();
}

// Touches the count alone, so it can be set after insert_commit without disturbing the status or
// the undo columns.
void FinanceRepository::update_commit_affected_rows(const QString& commit_id,
                                                    qint64 affected_rows) {
  Statement s(conn(), "UPDATE ledger_commits SET affected_rows = ? WHERE id = ?");
  s.bind_all(affected_rows, commit_id).run();
}

std::optional<LedgerCommit> FinanceRepository::get_commit(const QString& commit_id) {
  Statement s(conn(), "SELECT " COMMIT_COLUMNS " FROM ledger_commits WHERE id = ?");
  s.bind(1, commit_id);
  return one<LedgerCommit>(s, row_to_commit);
}

QList<LedgerCommit> FinanceRepository::list_commits(qint64 limit, qint64 offset) {
  Statement s(conn(), "SELECT " COMMIT_COLUMNS
                     " FROM ledger_commits ORDER BY created_at DESC LIMIT ? OFFSET ?");
  s.bind_all(limit, offset);
  return all<LedgerCommit>(s, row_to_commit);
}

// Finds a commit recorded earlier under the same key, whatever its status, so an undone one is
// returned too and the caller has to look at status.
std::optional<LedgerCommit> FinanceRepository::find_commit_by_idempotency_key(const QString& key) {
  // Commits made without a key carry an empty one by default; the early return keeps a request
  // without a key from being taken for a repeat of one of those.
  if (key.isEmpty()) return std::nullopt;
  Statement s(conn(), "SELECT " COMMIT_COLUMNS " FROM ledger_commits WHERE idempotency_key = ?");
  s.bind(1, key);
  return one<LedgerCommit>(s, row_to_commit);
}

// The before and after images are stored as the caller supplies them, without parsing. Events are
// tied to their commit by commit_id, which list_audit_events_for_commit uses to collect them.
void FinanceRepository::insert_audit_event(AuditEvent& e) {
  if (e.created_at.isEmpty()) e.created_at = ledger_now();
  Statement s(conn(), "INSERT INTO audit_events (" EVENT_COLUMNS ") VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  s.bind_all(e.id, e.commit_id, e.entity_type, e.entity_id, e.action, e.before_json,
             e.after_json, e.created_at)
      .run();
}

QList<AuditEvent> FinanceRepository::list_audit_events_for_commit(const QString& commit_id) {
  // rowid keeps the recording order among events of the same second.
  Statement s(conn(), "SELECT " EVENT_COLUMNS
                     " FROM audit_events WHERE commit_id = ? ORDER BY created_at ASC, rowid ASC");
  s.bind(1, commit_id);
  return all<AuditEvent>(s, row_to_audit_event);
}

// ---- snapshot manifests

void FinanceRepository::insert_backup_manifest(BackupManifest& m) {
  if (m.created_at.isEmpty()) m.created_at = ledger_now();
  Statement s(conn(), "INSERT INTO backup_manifests (" MANIFEST_COLUMNS
                     ") VALUES (?, ?, ?, ?, ?, ?, ?)");
  s.bind_all(m.id, m.backup_path, m.manifest_path, m.sha256, m.schema_version, m.created_at,
             m.notes)
      .run();
}

QList<BackupManifest> FinanceRepository::list_backup_manifests(qint64 limit) {
  Statement s(conn(), "SELECT " MANIFEST_COLUMNS
                     " FROM backup_manifests ORDER BY created_at DESC LIMIT ?");
  s.bind(1, limit);
  return all<BackupManifest>(s, row_to_manifest);
}

// Accepts either key in one argument by binding the same text to both placeholders. The path must
// equal the stored text exactly; no normalising of separators or relative parts takes place here.
std::optional<BackupManifest> FinanceRepository::get_backup_manifest(
    const QString& id_or_backup_path) {
  Statement s(conn(), "SELECT " MANIFEST_COLUMNS
                     " FROM backup_manifests WHERE id = ? OR backup_path = ? LIMIT 1");
  s.bind_all(id_or_backup_path, id_or_backup_path);
  return one<BackupManifest>(s, row_to_manifest);
}

// Reads the two path columns directly instead of through row_to_manifest, and puts snapshots and
// manifests into one set, where equal paths merge. The result says what the table names, not which
// files exist on disk.
QSet<QString> FinanceRepository::list_backup_file_paths() {
  Statement s(conn(), "SELECT backup_path, manifest_path FROM backup_manifests");
  QSet<QString> out;
  while (s.step()) {
    out.insert(s.text(0));
    out.insert(s.text(1));
  }
  return out;
}

// Deletes the table row and leaves the files on disk alone. Their paths then drop out of
// list_backup_file_paths unless another row names them, so a caller that also removes the files
// should take the paths from the record first.
void FinanceRepository::delete_backup_manifest(const QString& manifest_id) {
  Statement s(conn(), "DELETE FROM backup_manifests WHERE id = ?");
  s.bind(1, manifest_id).run();
}

}  // namespace varnok
