/*
 * Checks FinanceRepository against a real database file rather than a mock. init() opens one
 * FinanceDB per test function and hands its connection to the repository; cleanup() drops them in
 * the reverse order. The tests insert records, read them back and pin down the behaviour callers
 * rely on: listing order, default filters, which columns an update may change, what is written
 * back into the passed object, and when DatabaseError is thrown.
 */
#include <QTemporaryDir>
#include <QTest>

#include "finance_core/db.h"
#include "finance_core/errors.h"
#include "finance_core/repository.h"
#include "finance_core/sql.h"

using namespace varnok;

namespace {

// Fills in everything a test does not vary. No account "acc-a" is inserted anywhere in these
// tests, so they also rely on a transaction being storable without a matching account row.
Transaction txn(const QString& id, const QString& date, const QString& created,
                const QString& status = QStringLiteral("posted")) {
  Transaction t;
  t.id = id;
  t.direction = QStringLiteral("expense");
  t.amount = QStringLiteral("1");
  t.currency = QStringLiteral("CNY");
  t.date = date;
  t.account_id = QStringLiteral("acc-a");
  t.status = status;
  t.created_at = created;
  t.updated_at = created;
  return t;
}

// Keeps the list's order, so comparing ids checks the sorting as well as the selection.
QStringList ids(const QList<Transaction>& list) {
  QStringList out;
  for (const auto& t : list) out << t.id;
  return out;
}

Plan plan(const QString& id, const QString& name, bool active = true) {
  Plan p;
  p.id = id;
  p.name = name;
  p.category = QStringLiteral("cost");
  p.billing_type = QStringLiteral("monthly");
  p.amount = QStringLiteral("9.90");
  p.currency = QStringLiteral("USD");
  p.start_date = QStringLiteral("2024-01-01");
  p.is_active = active;
  return p;
}

}  // namespace

class TestRepository : public QObject {
  Q_OBJECT
  QTemporaryDir dir_;
  // Declared before repo_ so that it is destroyed after it: the repository works on this object's
  // connection.
  std::unique_ptr<FinanceDB> db_;
  std::unique_ptr<FinanceRepository> repo_;

 private slots:
  void init() {
    // No function here has data rows, so each one runs once and its name gives it a database file
    // of its own.
    db_ = std::make_unique<FinanceDB>(dir_.filePath(QStringLiteral("%1.db").arg(QTest::currentTestFunction())));
    repo_ = std::make_unique<FinanceRepository>(db_->conn());
  }
  void cleanup() {
    // The repository goes first because it uses the connection that db_ owns.
    repo_.reset();
    db_.reset();
  }

  void accounts_round_trip_and_listing() {
    Account a{"a1", "Wallet", "cash", "CNY", "15.50", "", true, "", ""};
    repo_->insert_account(a);
    // The empty times were filled in on the passed object itself; 19 is the length of a time such
    // as 2024-01-01T00:00:00.
    QCOMPARE(a.created_at.size(), 19);
    QCOMPARE(a.updated_at, a.created_at);
    Account b{"a2", "bank", "bank_card", "USD", "0", "n", false, "2020-01-01T00:00:00",
              "2020-01-02T00:00:00"};
    repo_->insert_account(b);
    QCOMPARE(*repo_->get_account("a2"), b);  // set times are kept
    // By default only active accounts are listed, and "a2" is inactive; passing false below
    // includes it.
    QCOMPARE(repo_->list_accounts().size(), 1);
    const auto all = repo_->list_accounts(false);
    QCOMPARE(all.size(), 2);
    QCOMPARE(all[0].name, QStringLiteral("Wallet"));  // upper case sorts first
    b.name = "Bank";
    repo_->update_account(b);
    // An update stamps a new time on both the object and the row, while the creation time stays as
    // first stored.
    QVERIFY(b.updated_at != QStringLiteral("2020-01-02T00:00:00"));
    const Account stored = *repo_->get_account("a2");
    QCOMPARE(stored, b);
    QCOMPARE(stored.created_at, QStringLiteral("2020-01-01T00:00:00"));
    QVERIFY(!repo_->get_account("nope"));
  }

  void stored_flag_two_reads_true() {
    // Written with plain SQL because a bool field in Account cannot carry a 2. Reading it as true
    // shows the flag is not compared with 1.
    exec_sql(db_->conn(),
             "INSERT INTO accounts (id, name, account_type, currency, balance, is_active, "
             "created_at, updated_at) VALUES ('x', 'n', 'cash', 'CNY', '0', 2, 't', 't')");
    QVERIFY(repo_->get_account("x")->is_active);
  }

  void transaction_listing_order_and_filters() {
    for (const Transaction& t :
         {txn("t1", "2024-03-01", "2024-03-01T10:00:00"),
          txn("t2", "2024-03-05", "2024-03-05T09:00:00"),
          txn("t3", "2024-03-05", "2024-03-05T11:00:00"),
          txn("t4", "2024-02-28", "2024-02-28T10:00:00", "void"),
          txn("t5", "2024-04-01", "2024-04-01T10:00:00", "pending")}) {
      // Elements of the braced list are const, so each is copied into an object that the insert
      // may modify.
      Transaction copy = t;
      repo_->insert_transaction(copy);
    }
    // Without filters only "posted" counts, which leaves out t4 (void) and t5 (pending). The
    // newest date comes first, and on the same date the later creation time: t3 at 11:00 before t2
    // at 09:00.
    QCOMPARE(ids(repo_->list_transactions()), (QStringList{"t3", "t2", "t1"}));
    // An empty status switches the status filter off instead of matching an empty value.
    QCOMPARE(ids(repo_->list_transactions({.status = ""})),
             (QStringList{"t5", "t3", "t2", "t1", "t4"}));
    QCOMPARE(ids(repo_->list_transactions({.status = "", .month = "2024-03"})),
             (QStringList{"t3", "t2", "t1"}));
    // The offset applies to the sorted list: t5 is skipped, then two are taken.
    QCOMPARE(ids(repo_->list_transactions({.status = "", .limit = 2, .offset = 1})),
             (QStringList{"t3", "t2"}));
    QCOMPARE(repo_->count_transactions(), 3);
    // The only February transaction is void, so it is counted only because the status filter is
    // off.
    QCOMPARE(repo_->count_transactions({.month = "2024-02", .status = ""}), 1);
    QCOMPARE(repo_->count_transactions({.month = "2023"}), 0);
  }

  void keyword_account_and_source_filters() {
    Transaction a = txn("a", "2024-01-01", "");
    a.description = QStringLiteral("Coffee SHOP");
    Transaction b = txn("b", "2024-01-02", "");
    b.counterparty = QStringLiteral("星巴克咖啡");
    b.source = QStringLiteral("ai");
    Transaction c = txn("c", "2024-01-03", "");
    c.account_id = QStringLiteral("acc-b");
    c.to_account_id = QStringLiteral("acc-a");
    c.direction = QStringLiteral("transfer");
    c.notes = QStringLiteral("shop visit");
    Transaction e = txn("e", "2024-01-04", "");
    e.account_id = QStringLiteral("acc-c");
    for (Transaction* t : {&a, &b, &c, &e}) repo_->insert_transaction(*t);
    // The keyword ignores ASCII case and looks in several fields: "a" matches by its description,
    // "c" by its notes, and "b" below by its counterparty.
    QCOMPARE(ids(repo_->list_transactions({.keyword = "shop"})), (QStringList{"c", "a"}));
    QCOMPARE(ids(repo_->list_transactions({.keyword = QString::fromUtf8("咖啡")})),
             QStringList{"b"});
    // An account matches on either side of a transfer: "c" starts from acc-b but goes to acc-a.
    // The count at the end follows the same rule.
    QCOMPARE(ids(repo_->list_transactions({.account_id = "acc-a"})),
             (QStringList{"c", "b", "a"}));
    QCOMPARE(ids(repo_->list_transactions({.direction = "transfer"})), QStringList{"c"});
    QCOMPARE(ids(repo_->list_transactions({.source = "ai"})), QStringList{"b"});
    // A quote in a filter value is data, not SQL.
    QCOMPARE(ids(repo_->list_transactions({.keyword = "' OR 1=1 --"})), QStringList{});
    QCOMPARE(repo_->count_transactions({.account_id = "acc-a"}), 3);
  }

  void lookups_by_external_id_and_hash() {
    Transaction v = txn("v", "2024-01-01", "", "void");
    v.raw_hash = QStringLiteral("h");
    v.external_id = QStringLiteral("ext");
    v.source = QStringLiteral("wise_csv");
    repo_->insert_transaction(v);
    // The hash lookup passes over void transactions, whereas the external id lookup below still
    // finds them.
    QVERIFY(!repo_->find_transaction_by_hash("h"));
    QCOMPARE(repo_->find_transaction_by_external("wise_csv", "ext")->id, QStringLiteral("v"));
    // The external id counts only together with its source.
    QVERIFY(!repo_->find_transaction_by_external("stripe_csv", "ext"));
    QVERIFY(!repo_->find_transaction_by_external("manual", ""));
    QVERIFY(!repo_->find_transaction_by_hash(""));
    Transaction p = txn("p", "2024-01-01", "");
    p.raw_hash = QStringLiteral("h");
    repo_->insert_transaction(p);
    // "v" and "p" now share a hash, and the one that is not void is returned.
    QCOMPARE(repo_->find_transaction_by_hash("h")->id, QStringLiteral("p"));
    repo_->update_transaction_status("p", "void");
    QCOMPARE(repo_->get_transaction("p")->status, QStringLiteral("void"));
    QVERIFY(repo_->get_transaction("p")->updated_at != QString());
    repo_->delete_transaction("p");
    QVERIFY(!repo_->get_transaction("p"));
  }

  void empty_keys_never_reach_the_database() {
    // Closing the connection makes every real query fail, so an answer proves no query ran.
    FinanceRepository closed(nullptr);
    QVERIFY(!closed.find_commit_by_idempotency_key(""));
    QVERIFY(!closed.find_transaction_by_external("wise_csv", ""));
    QVERIFY(!closed.find_transaction_by_hash(""));
    QVERIFY(!closed.get_import_batch_by_commit_id(""));
  }

  void plans_round_trip_and_listing() {
    Plan a = plan("p1", "b-plan");
    Plan b = plan("p2", "A-plan", false);
    b.day_of_month = 31;
    b.installment_months = 12;
    repo_->insert_plan(a);
    repo_->insert_plan(b);
    QCOMPARE(*repo_->get_plan("p2"), b);
    // Without an argument plans are listed whether active or not, the opposite of list_accounts().
    // They are sorted by name, so "A-plan" precedes "b-plan".
    QCOMPARE(repo_->list_plans().size(), 2);
    QCOMPARE(repo_->list_plans()[0].id, QStringLiteral("p2"));
    QCOMPARE(repo_->list_plans(true).size(), 1);
    // Both times are spoiled on purpose: the update must ignore this creation time and replace the
    // update time, in the object too.
    b.created_at = QStringLiteral("ignored");
    b.updated_at = QStringLiteral("old");
    b.tax_rate = QStringLiteral("6.5");
    repo_->update_plan(b);
    const Plan stored = *repo_->get_plan("p2");
    QCOMPARE(stored.tax_rate, QStringLiteral("6.5"));
    QVERIFY(stored.created_at != QStringLiteral("ignored"));
    QCOMPARE(stored.updated_at, b.updated_at);
    QVERIFY(b.updated_at != QStringLiteral("old"));
    repo_->delete_plan("p2");
    QVERIFY(!repo_->get_plan("p2"));
    // A taken id is an error; the insert does not overwrite the stored plan.
    Plan dup = plan("p1", "again");
    QVERIFY_THROWS_EXCEPTION(DatabaseError, repo_->insert_plan(dup));
  }

  void import_batches_and_rows() {
    ImportBatch batch{"b1", "wise_csv", "pending", 2, 0, 0, "", "", "", ""};
    repo_->insert_import_batch(batch);
    ImportRow r0;
    r0.id = "r0";
    r0.batch_id = "b1";
    r0.external_source = "wise_csv";
    r0.external_id = "E1";
    // r0 is inserted first but has the higher row_index, so r1 leading the list proves it is
    // sorted by that index and not by insertion.
    r0.row_index = 1;
    r0.notes = "keep?";
    ImportRow r1 = r0;
    r1.id = "r1";
    r1.row_index = 0;
    repo_->insert_import_row(r0);
    repo_->insert_import_row(r1);
    QCOMPARE(repo_->list_import_rows("b1").first().id, QStringLiteral("r1"));
    repo_->update_import_row_status("r0", "approved");
    // A status update without notes clears the earlier "keep?" rather than keeping it.
    QCOMPARE(repo_->get_import_row("r0")->notes, QString());
    QCOMPARE(repo_->get_import_row("r0")->status, QStringLiteral("approved"));
    ImportRow edit = *repo_->get_import_row("r0");
    // Changes four fields, of which only the hash and the AI reason are saved; external_id and
    // row_index stay as they were inserted.
    edit.raw_hash = "newhash";
    edit.external_id = "CHANGED";
    edit.row_index = 9;
    edit.ai_reason = QString::fromUtf8("看起来像咖啡");
    repo_->update_import_row(edit);
    const ImportRow stored = *repo_->get_import_row("r0");
    QCOMPARE(stored.raw_hash, QStringLiteral("newhash"));
    QCOMPARE(stored.external_id, QStringLiteral("E1"));
    QCOMPARE(stored.row_index, 1);
    QCOMPARE(stored.ai_reason, edit.ai_reason);
    batch.status = "committed";
    batch.commit_id = "c1";
    // An update stores the status and commit id of a batch but not its source.
    batch.source = "ignored";
    repo_->update_import_batch(batch);
    QCOMPARE(repo_->get_import_batch_by_commit_id("c1")->source, QStringLiteral("wise_csv"));
    QCOMPARE(repo_->list_import_batches().size(), 1);
    ImportRow orphan = r0;
    orphan.id = "r9";
    // A row must belong to a stored batch; otherwise the insert throws.
    orphan.batch_id = "missing";
    QVERIFY_THROWS_EXCEPTION(DatabaseError, repo_->insert_import_row(orphan));
  }

  void commits_events_and_manifests() {
    LedgerCommit c1{"c1", "create_plan", "d", 0, "committed", "key", "2024-01-01T00:00:00", "", ""};
    LedgerCommit c2{"c2", "update_plan", "", 0, "committed", "", "2024-01-02T00:00:00", "", ""};
    repo_->insert_commit(c1);
    repo_->insert_commit(c2);
    // Newest first; the call below skips one and takes one, which leaves c1.
    QCOMPARE(repo_->list_commits()[0].id, QStringLiteral("c2"));
    QCOMPARE(repo_->list_commits(1, 1)[0].id, QStringLiteral("c1"));
    QCOMPARE(repo_->find_commit_by_idempotency_key("key")->id, QStringLiteral("c1"));
    QVERIFY(!repo_->find_commit_by_idempotency_key("other"));
    repo_->update_commit_status("c1", "undone", "2024-01-03T00:00:00", "c2");
    const LedgerCommit undone = *repo_->get_commit("c1");
    QCOMPARE(undone.status, QStringLiteral("undone"));
    QCOMPARE(undone.undone_by_commit_id, QStringLiteral("c2"));
    // Events of one second keep their recording order.
    for (const char* id : {"e3", "e1", "e2"}) {
      // All three share one time and their ids are out of alphabetical order, so sorting by time
      // or by id alone could not give the expected order.
      AuditEvent e{id, "c1", "plan", "p", "create", "", "{}", "2024-01-01T00:00:00"};
      repo_->insert_audit_event(e);
    }
    QStringList order;
    for (const auto& e : repo_->list_audit_events_for_commit("c1")) order << e.id;
    QCOMPARE(order, (QStringList{"e3", "e1", "e2"}));
    // As with import rows, an event needs its parent: no commit "nope" is stored.
    AuditEvent orphan{"e9", "nope", "plan", "p", "create", "", "", ""};
    QVERIFY_THROWS_EXCEPTION(DatabaseError, repo_->insert_audit_event(orphan));
    BackupManifest m{"m1", "/x/a.sqlite", "/x/a_manifest.json", QString(64, 'a'), 2, "", "n"};
    repo_->insert_backup_manifest(m);
    // value(0) gives a default manifest for an empty list, so a failed insert shows up as a
    // mismatch instead of an out-of-range access.
    QCOMPARE(repo_->list_backup_manifests().value(0), m);
    // Looked up by the backup's path, but deleted by id below.
    QCOMPARE(repo_->get_backup_manifest("/x/a.sqlite")->id, QStringLiteral("m1"));
    repo_->delete_backup_manifest("m1");
    QVERIFY(repo_->list_backup_manifests().isEmpty());
  }
};

QTEST_GUILESS_MAIN(TestRepository)
#include "tst_repository.moc"
