/*
 * Drives the import path of the finance service end to end: parsed or hand-built rows are staged
 * into a batch, edited row by row, then posted as ledger transactions under one commit that can be
 * undone. Staging fills in ids and statuses in the caller's own row list, so the tests read
 * results both from that list and back from the database. Each test gets a fresh ledger, and
 * direct SQL counts check that refused or failed calls leave nothing behind.
 */
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "finance_core/db.h"
#include "finance_core/errors.h"
#include "finance_core/importers/base.h"
#include "finance_core/repository.h"
#include "finance_core/service.h"
#include "finance_core/sql.h"
#include "support/temp_ledger.h"
#include "support/thrown_message.h"

using namespace varnok;
using varnok::test::TempLedger;
using varnok::test::thrown_message;

namespace {

// The path is joined to the macro by literal concatenation, so VARNOK_TEST_DATA_DIR has to be
// defined as a string literal by the build.
QString fixture(const char* name) {
  return QStringLiteral(VARNOK_TEST_DATA_DIR "/importers/") + QLatin1String(name);
}

// The hash is taken from the values passed in and is not refreshed when a test changes a field
// afterwards. The external id is not part of it, so make_row("W-1", "5") and make_row("", "5")
// carry the same raw_hash, which the duplicate test relies on.
ImportRow make_row(const QString& external_id, const QString& amount, const QString& date = "2024-01-02") {
  ImportRow row;
  row.external_source = QStringLiteral("wise_csv");
  row.external_id = external_id;
  row.amount = amount;
  row.currency = QStringLiteral("EUR");
  row.direction = QStringLiteral("expense");
  row.date = date;
  row.counterparty = QStringLiteral("Shop");
  row.raw_hash = compute_raw_hash(row.external_source, date, amount, row.currency, row.counterparty);
  return row;
}

QStringList statuses(const QList<ImportRow>& rows) {
  QStringList out;
  for (const ImportRow& r : rows) out.append(r.status);
  return out;
}

}  // namespace

class TestImportReview : public QObject {
  Q_OBJECT

  std::unique_ptr<TempLedger> ledger_;
  // Both pointers borrow from ledger_ and are valid only between init() and cleanup().
  FinanceDB* db_ = nullptr;
  FinanceService* service_ = nullptr;

  FinanceRepository& repo() { return service_->repository(); }
  qsizetype snapshots() { return service_->list_backups().size(); }

  qint64 count(const char* sql) { return ledger_->number(sql); }

  // On a mismatch QCOMPARE by default returns from this helper only, so the calling test records
  // the failure and carries on with its next line.
  template <typename F>
  void expect_invalid(F&& call, const QString& message) {
    QCOMPARE(thrown_message<InvalidArgument>(std::forward<F>(call)), message);
  }

 private slots:
  // Qt Test runs init() before and cleanup() after each test function, so no batch, key or
  // transaction carries over from one test to the next.
  void init() {
    ledger_ = std::make_unique<TempLedger>();
    db_ = &ledger_->db;
    service_ = &ledger_->service;
  }
  void cleanup() {
    service_ = nullptr;
    db_ = nullptr;
    ledger_.reset();
  }

  void stage_and_post_an_export() {
    ParsedStatement parsed = parse_csv_file(fixture("wechat_tab_gbk.csv"));
    const qsizetype n = parsed.rows.size();
    // The rows are passed by reference and come back with batch id, index, row id and status
    // filled in. That is why the stored rows can be compared directly with parsed.rows below.
    const ImportBatch batch = service_->create_import_batch(parsed.source, parsed.rows, "March");
    QCOMPARE(batch.status, QStringLiteral("reviewing"));
    QCOMPARE(batch.row_count, n);
    QCOMPARE(batch.notes, QStringLiteral("March"));
    QCOMPARE(service_->get_import_batch(batch.id), std::optional(batch));
    QCOMPARE(service_->list_import_rows(batch.id), parsed.rows);
    for (qsizetype i = 0; i < n; ++i) {
      QCOMPARE(parsed.rows[i].row_index, i);
      QCOMPARE(parsed.rows[i].batch_id, batch.id);
      QCOMPARE(parsed.rows[i].id.size(), 36);
      QCOMPARE(parsed.rows[i].status, QStringLiteral("pending"));
    }
    // Staging alone writes no ledger commit and takes no backup; the posting below adds exactly
    // one of each.
    QCOMPARE(count("SELECT COUNT(*) FROM ledger_commits"), 0);
    QCOMPARE(snapshots(), 0);

    const auto [posted, commit] = service_->commit_import_batch(batch.id, "acct-1");
    QCOMPARE(commit.operation, QStringLiteral("import_batch"));
    QCOMPARE(commit.description, QStringLiteral("Commit import batch %1 (wechat_csv)").arg(batch.id));
    QCOMPARE(commit.affected_rows, n);
    QCOMPARE(posted.status, QStringLiteral("committed"));
    QCOMPARE(posted.committed_count, n);
    QCOMPARE(posted.skipped_count, 0);
    QCOMPARE(posted.commit_id, commit.id);
    QCOMPARE(service_->get_import_batch(batch.id), std::optional(posted));
    QCOMPARE(snapshots(), 1);
    QCOMPARE(count("SELECT COUNT(*) FROM ledger_commits"), 1);

    const QList<AuditEvent> events = repo().list_audit_events_for_commit(commit.id);
    QCOMPARE(events.size(), n);
    const QList<ImportRow> rows = service_->list_import_rows(batch.id);
    // Audit events come back in row order, so events[i] belongs to rows[i].
    for (qsizetype i = 0; i < n; ++i) {
      QCOMPARE(rows[i].status, QStringLiteral("committed"));
      const std::optional<Transaction> t =
          repo().find_transaction_by_external("wechat_csv", rows[i].external_id);
      QVERIFY(t.has_value());
      QCOMPARE(events[i].entity_id, t->id);
      QCOMPARE(events[i].action, QStringLiteral("create"));
      QCOMPARE(t->amount, rows[i].amount);
      QCOMPARE(t->currency, QStringLiteral("CNY"));
      QCOMPARE(t->account_id, QStringLiteral("acct-1"));
      QCOMPARE(t->status, QStringLiteral("posted"));
      QCOMPARE(t->source, QStringLiteral("wechat_csv"));
      QCOMPARE(t->import_batch_id, batch.id);
      QCOMPARE(t->raw_hash, rows[i].raw_hash);
      QCOMPARE(t->direction, rows[i].direction);
    }

    // The same export again: every row repeats a posted transaction.
    ParsedStatement again = parse_csv_file(fixture("wechat_tab_utf8bom.csv"));
    const ImportBatch second = service_->create_import_batch(again.source, again.rows);
    // These rows were read from a different file, yet their external ids match the transactions
    // posted above, and each row points at the transaction it repeats.
    QCOMPARE(statuses(again.rows), QStringList(n, QStringLiteral("duplicate")));
    for (const ImportRow& r : again.rows) {
      QCOMPARE(r.duplicate_of_id, repo().find_transaction_by_external("wechat_csv", r.external_id)->id);
    }
    // A batch with nothing to post still becomes a ledger commit, with zero affected rows and no
    // audit events.
    const auto [nothing, empty_commit] = service_->commit_import_batch(second.id, "acct-1");
    QCOMPARE(empty_commit.affected_rows, 0);
    QCOMPARE(nothing.committed_count, 0);
    QCOMPARE(nothing.skipped_count, n);
    QVERIFY(repo().list_audit_events_for_commit(empty_commit.id).isEmpty());

    // Undo works from audit events, so a commit that has none raises UndoError rather than
    // succeeding silently.
    try {
      service_->undo_commit(empty_commit.id);
      QFAIL("undo of an empty posting");
    } catch (const UndoError& e) {
      QCOMPARE(e.message(), QStringLiteral("No audit events found for commit '%1'").arg(empty_commit.id));
    }

    // Posting twice is refused; nothing more is written.
    expect_invalid([&] { service_->commit_import_batch(batch.id, "acct-1"); },
                   QStringLiteral("Batch '%1' is already committed").arg(batch.id));
    // The two commits are the first posting and the empty one; the refused call added none.
    QCOMPARE(count("SELECT COUNT(*) FROM ledger_commits"), 2);

    // Undoing the posting removes its transactions; the batch stays committed and cannot be
    // posted again.
    service_->undo_commit(commit.id);
    QCOMPARE(count("SELECT COUNT(*) FROM transactions"), 0);
    QCOMPARE(service_->get_import_batch(batch.id)->status, QStringLiteral("committed"));
    QCOMPARE(statuses(service_->list_import_rows(batch.id)), QStringList(n, QStringLiteral("committed")));
    expect_invalid([&] { service_->commit_import_batch(batch.id, "acct-1"); },
                   QStringLiteral("Batch '%1' is already committed").arg(batch.id));
  }

  void a_key_of_another_write_is_refused() {
    // The last argument is the idempotency key. Using "k" again for a different kind of write must
    // throw instead of replaying the account creation, and the batch stays open for posting.
    const auto [account, account_commit] = service_->create_account("Wallet", "cash", "CNY", "0", {}, "k");
    QList<ImportRow> rows = {make_row("A", "1")};
    const ImportBatch batch = service_->create_import_batch("wise_csv", rows);
    QVERIFY_THROWS_EXCEPTION(InvalidArgument, service_->commit_import_batch(batch.id, account.id, "k"));
    QCOMPARE(service_->get_import_batch(batch.id)->status, QStringLiteral("reviewing"));
    QCOMPARE(count("SELECT COUNT(*) FROM transactions"), 0);
  }

  // Duplicates are looked up among transactions in the ledger, not among rows waiting in other
  // batches, so two staged copies of one export both stay pending.
  void staging_twice_before_posting_marks_nothing() {
    QList<ImportRow> first = parse_csv_file(fixture("alipay_gbk.csv")).rows;
    // Copied before the first staging call, so the second list does not carry the row ids that
    // call writes into the first.
    QList<ImportRow> second = first;
    service_->create_import_batch("alipay_csv", first);
    service_->create_import_batch("alipay_csv", second);
    QCOMPARE(statuses(second), QStringList(second.size(), QStringLiteral("pending")));
    QCOMPARE(service_->list_import_batches().size(), 2);
  }

  void duplicates_by_id_and_hash() {
    Transaction voided;
    voided.id = "t-void";
    voided.direction = "expense";
    voided.amount = "5";
    voided.currency = "EUR";
    voided.date = "2024-01-02";
    voided.account_id = "a";
    voided.counterparty = "Shop";
    voided.status = "void";
    voided.source = "wise_csv";
    voided.external_id = "W-1";
    // Same hash as the rows below with amount 5, since the external id does not enter it.
    voided.raw_hash = make_row("", "5").raw_hash;
    repo().insert_transaction(voided);
    Transaction live = voided;
    live.id = "t-live";
    live.status = "posted";
    live.external_id = "W-2";
    live.amount = "7";
    live.raw_hash = make_row("", "7").raw_hash;
    repo().insert_transaction(live);

    // Row by row: W-1 matches the voided transaction by id, and a void still counts there. The
    // second row has no id and its hash matches only the void, which is ignored. The third matches
    // the live one by hash, giving just a warning. W-9 has an id of its own, so its equal hash is
    // not held against it. W-2 exists, but under another source.
    QList<ImportRow> rows = {make_row("W-1", "5"), make_row("", "5"), make_row("", "7"), make_row("W-9", "7"),
                             make_row("W-2", "1")};
    rows[4].external_source = "stripe_csv";  // same id, other source
    service_->create_import_batch("api", rows);
    QCOMPARE(statuses(rows),
             (QStringList{"duplicate", "pending", "duplicate_warning", "pending", "pending"}));
    QCOMPARE(rows[0].duplicate_of_id, QStringLiteral("t-void"));
    QCOMPARE(rows[2].duplicate_of_id, QStringLiteral("t-live"));
    QVERIFY(rows[3].duplicate_of_id.isEmpty());
  }

  // Six rows cover the outcomes of posting. A gets a malformed amount by review, B has no amount
  // and E no date, so these three are rejected while posting. D was rejected by hand, C is already
  // marked committed, and only F is posted.
  void posting_counts_and_rejections() {
    QList<ImportRow> rows = {make_row("A", "1"), make_row("B", ""),      make_row("C", "2"),
                             make_row("D", "3"), make_row("E", "4", ""), make_row("F", "5")};
    const ImportBatch batch = service_->create_import_batch("wise_csv", rows);
    service_->update_import_row(rows[2].id, "committed");
    service_->update_import_row(rows[3].id, "rejected", "not mine");
    service_->update_import_row(rows[5].id, "approved", "checked");
    ImportRowReview bad_amount;
    bad_amount.amount = "12,50";
    service_->review_import_row(rows[0].id, bad_amount);

    const auto [posted, commit] = service_->commit_import_batch(batch.id, "acct");
    QCOMPARE(posted.committed_count, 1);
    // Skipped counts A, B, D and E. C is in neither total, so 1 + 4 covers five of the six rows.
    QCOMPARE(posted.skipped_count, 4);
    QCOMPARE(commit.affected_rows, 1);
    const QList<ImportRow> after = service_->list_import_rows(batch.id);
    QCOMPARE(statuses(after),
             (QStringList{"rejected", "rejected", "committed", "rejected", "rejected", "committed"}));
    // A malformed amount such as "12,50" gets the same note as an absent one, while the reason
    // given by hand for D is kept.
    for (int i : {0, 1, 4}) QCOMPARE(after[i].notes, QStringLiteral("Missing required fields"));
    QCOMPARE(after[3].notes, QStringLiteral("not mine"));
    // The reviewer's note for F is found on the transaction, and the row's own notes are empty
    // after posting.
    QVERIFY(after[5].notes.isEmpty());
    const std::optional<Transaction> t = repo().find_transaction_by_external("wise_csv", "F");
    QVERIFY(t.has_value());
    QCOMPARE(t->notes, QStringLiteral("checked"));
    QVERIFY(!repo().find_transaction_by_external("wise_csv", "C").has_value());
    QCOMPARE(count("SELECT COUNT(*) FROM transactions"), 1);
  }

  // Non-finite and huge amounts are never posted, even when a review puts one in.
  void non_finite_amounts_are_not_posted() {
    // A, B, C and F are unusable from the start; E and G are staged with good amounts and spoiled
    // by review. Only D, with amount 2, can reach the ledger.
    QList<ImportRow> rows = {make_row("A", "NaN"), make_row("B", "Infinity"), make_row("C", "sNaN"),
                             make_row("D", "2"),   make_row("E", "3"),        make_row("F", "1e+2147483648"),
                             make_row("G", "4")};
    const ImportBatch batch = service_->create_import_batch("wise_csv", rows);
    // Only the amount is ever set, so reusing the object for the second row changes nothing else
    // there.
    ImportRowReview review;
    review.amount = "-inf";
    service_->review_import_row(rows[4].id, review);
    review.amount = "1E+999999999999999999";
    service_->review_import_row(rows[6].id, review);
    const auto [posted, commit] = service_->commit_import_batch(batch.id, "acct");
    QCOMPARE(posted.committed_count, 1);
    QCOMPARE(statuses(service_->list_import_rows(batch.id)),
             (QStringList{"rejected", "rejected", "rejected", "committed", "rejected", "rejected", "rejected"}));
    QCOMPARE(count("SELECT COUNT(*) FROM transactions"), 1);
    // The monthly total is checked as well, because one NaN or infinity in the sum would spoil it.
    const ordered_json month = service_->get_finance_summary("2024-01");
    QCOMPARE(month["expense"].get<std::string>(), "2");
  }

  // A leading U+FEFF in a value is data, kept through the ledger's text columns.
  void byte_order_mark_survives_the_ledger() {
    // The mark is invisible when printed, so it is built from its code point. The lookups below
    // show that the id with the mark and the id without it are different keys.
    const QString id = QString(QChar(0xFEFF)) + "REF-9";
    QList<ImportRow> rows = {make_row(id, "1")};
    const ImportBatch batch = service_->create_import_batch("wise_csv", rows);
    QCOMPARE(service_->list_import_rows(batch.id)[0].external_id, id);
    service_->commit_import_batch(batch.id, "acct");
    QVERIFY(repo().find_transaction_by_external("wise_csv", id).has_value());
    QVERIFY(!repo().find_transaction_by_external("wise_csv", "REF-9").has_value());
  }

  void review_fields() {
    QList<ImportRow> rows = {make_row("A", "1")};
    // Cleared after make_row took the hash, so the stored hash still reflects EUR until a review
    // of a hashed field replaces it.
    rows[0].currency.clear();
    service_->create_import_batch("wise_csv", rows);
    const QString id = rows[0].id;
    const QString hash = rows[0].raw_hash;

    // Description, category and confidence are not inputs of the hash, so editing them must leave
    // it unchanged.
    ImportRowReview text_only;
    text_only.description = "lunch";
    text_only.category = "food";
    text_only.ai_confidence = "0.8";
    ImportRow r = service_->review_import_row(id, text_only);
    QCOMPARE(r.description, QStringLiteral("lunch"));
    QCOMPARE(r.category, QStringLiteral("food"));
    QCOMPARE(r.ai_confidence, QStringLiteral("0.8"));
    QCOMPARE(r.raw_hash, hash);

    // The currency is trimmed and upper-cased. An unknown direction and a blank amount are ignored
    // and the old values kept, yet the hash is recomputed because the currency changed.
    ImportRowReview money;
    money.currency = " usd ";
    money.direction = "sideways";
    money.amount = "  ";
    r = service_->review_import_row(id, money);
    QCOMPARE(r.currency, QStringLiteral("USD"));
    QCOMPARE(r.direction, QStringLiteral("expense"));
    QCOMPARE(r.amount, QStringLiteral("1"));
    QCOMPARE(r.raw_hash, compute_raw_hash("wise_csv", "2024-01-02", "1", "USD", "Shop"));

    // Values are normalised first and then cut: the currency to 16 characters, the date to 32.
    // Since trimming comes before the cut, the date may end in a space, and the hash is built from
    // the stored, shortened values.
    ImportRowReview more;
    more.amount = " 9.90 ";
    more.direction = " INCOME ";
    more.currency = "averyveryverylongcurrency";
    more.date = QStringLiteral(" 2024-02-03T00:00:00 plus a long tail ");
    r = service_->review_import_row(id, more);
    QCOMPARE(r.amount, QStringLiteral("9.90"));
    QCOMPARE(r.direction, QStringLiteral("income"));
    QCOMPARE(r.currency, QStringLiteral("AVERYVERYVERYLON"));
    QCOMPARE(r.date, QStringLiteral("2024-02-03T00:00:00 plus a long "));  // trimmed, then cut
    QCOMPARE(r.raw_hash, compute_raw_hash("wise_csv", r.date, "9.90", r.currency, "Shop"));
    QCOMPARE(service_->get_import_row(id), std::optional(r));

    // Without a date the hash stays, and an empty currency hashes as CNY.
    QList<ImportRow> undated = {make_row("B", "1", "")};
    undated[0].currency.clear();
    service_->create_import_batch("wise_csv", undated);
    ImportRowReview who;
    // An empty counterparty does overwrite the old one, unlike the blank amount above, which was
    // ignored.
    who.counterparty = "";
    r = service_->review_import_row(undated[0].id, who);
    QVERIFY(r.counterparty.isEmpty());
    QCOMPARE(r.raw_hash, undated[0].raw_hash);
    ImportRowReview when;
    when.date = "2024-05-06";
    // Once the row has a date the hash is computed again, and it now also picks up the
    // counterparty cleared earlier.
    r = service_->review_import_row(undated[0].id, when);
    QCOMPARE(r.raw_hash, compute_raw_hash("wise_csv", "2024-05-06", "1", "CNY", ""));
  }

  // Besides the messages, this pins the order of the checks. update_import_row tests the status
  // before it looks up the row, so "nope" with "bogus" reports the status; review_import_row looks
  // up the row first and reports the missing row.
  void refusals() {
    QList<ImportRow> rows = {make_row("A", "1")};
    expect_invalid([&] { service_->create_import_batch("paypal_csv", rows); },
                   QStringLiteral("Invalid source 'paypal_csv'"));
    QCOMPARE(count("SELECT COUNT(*) FROM import_batches"), 0);
    service_->create_import_batch("wise_csv", rows);

    expect_invalid([&] { service_->update_import_row("nope", "bogus"); },
                   QStringLiteral("Invalid import row status 'bogus'"));
    expect_invalid([&] { service_->update_import_row("nope", "approved"); },
                   QStringLiteral("Import row 'nope' not found"));
    ImportRowReview bogus;
    bogus.status = "bogus";
    expect_invalid([&] { service_->review_import_row("nope", bogus); },
                   QStringLiteral("Import row 'nope' not found"));
    expect_invalid([&] { service_->review_import_row(rows[0].id, bogus); },
                   QStringLiteral("Invalid import row status 'bogus'"));
    // The apostrophe makes the message switch to double quotes around the id.
    expect_invalid([&] { service_->commit_import_batch("it's", "a"); },
                   QStringLiteral("Import batch \"it's\" not found"));
    QCOMPARE(service_->get_import_row(rows[0].id)->status, QStringLiteral("pending"));
  }

  // Repeating a posting with the same key returns the first result unchanged, with no second
  // backup or commit. Without a key the repeat is refused as already committed.
  void replay_by_key() {
    QList<ImportRow> rows = {make_row("A", "1")};
    const ImportBatch batch = service_->create_import_batch("wise_csv", rows);
    const auto first = service_->commit_import_batch(batch.id, "acct", "key-1");
    const auto again = service_->commit_import_batch(batch.id, "acct", "key-1");
    QCOMPARE(again.first, first.first);
    QCOMPARE(again.second, first.second);
    QCOMPARE(snapshots(), 1);
    QCOMPARE(count("SELECT COUNT(*) FROM ledger_commits"), 1);
  }

  // Both rows share source and external id. Staging accepts them, because neither is in the ledger
  // yet, and the clash appears only when the second is inserted. The whole posting is then rolled
  // back: row A with amount 1 does not stay, and no commit or backup is left.
  void unique_external_id_fails_the_whole_posting() {
    QList<ImportRow> rows = {make_row("A", "1"), make_row("A", "2")};
    const ImportBatch batch = service_->create_import_batch("wise_csv", rows);
    QVERIFY_THROWS_EXCEPTION(DatabaseError, service_->commit_import_batch(batch.id, "acct"));
    QCOMPARE(service_->get_import_batch(batch.id)->status, QStringLiteral("reviewing"));
    QCOMPARE(statuses(service_->list_import_rows(batch.id)), (QStringList{"pending", "pending"}));
    QCOMPARE(count("SELECT COUNT(*) FROM transactions"), 0);
    QCOMPARE(count("SELECT COUNT(*) FROM ledger_commits"), 0);
    QCOMPARE(snapshots(), 0);
  }

  void failed_staging_leaves_the_rows_alone() {
    QList<ImportRow> rows = {make_row("A", "1"), make_row("B", "2")};
    // Two equal row ids make the insert fail partway through staging. The caller's list must then
    // look as it did before the call, with no batch id or index filled in, and the batch record
    // must be gone too.
    rows[1].id = rows[0].id = "same-id";
    const QList<ImportRow> before = rows;
    QVERIFY_THROWS_EXCEPTION(DatabaseError, service_->create_import_batch("wise_csv", rows));
    QCOMPARE(rows, before);
    QCOMPARE(count("SELECT COUNT(*) FROM import_batches"), 0);
  }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include has to follow
// the class, because Q_OBJECT is used inside a source file.
QTEST_GUILESS_MAIN(TestImportReview)
#include "tst_import_review.moc"
