/*
 * Tests the finance service from the outside: what a write stores, what it refuses, how a key
 * replays it and how undo reverses it. A fresh temporary ledger is made for each test and each
 * data row, and the helpers count its commits, audit events and snapshots. Most tests follow one
 * pattern: note the counts, call the service, then compare the returned record, the commit text
 * and the counts. A refused call must leave the number of commits as it was, which is how partial
 * writes are caught.
 */
#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <limits>

#include "core/clock.h"
#include "finance_core/backup.h"
#include "finance_core/db.h"
#include "finance_core/errors.h"
#include "finance_core/service.h"
#include "finance_core/sql.h"
#include "support/temp_ledger.h"
#include "support/thrown_message.h"

using namespace varnok;

namespace {
// "Now" for the tests whose results depend on today.
const QDateTime kFixedNow(QDate(2026, 3, 10), QTime(12, 0));
}  // namespace

using varnok::test::TempLedger;
using varnok::test::thrown_message;

namespace {

// One change through both doors of update_plan; a non-empty fault is the refusal both give.
struct DoorCase {
  const char* name;
  ordered_json json;
  // Fields left out of the initializer must behave like keys missing from the JSON object, down to
  // PlanUpdate{} matching an empty object.
  PlanUpdate typed;
  QString fault{};
};

// The list is static, so the references and name pointers that the data function and the test take
// from it stay valid. Among the cases, the one with odd values covers unknown codes, a day and a
// month count below 1, and amounts such as " 1_000.50 " that need normalising; the last two carry
// a fault.
const QList<DoorCase>& door_cases() {
  static const QList<DoorCase> cases{
      {"all fifteen fields",
       ordered_json{{"name", "Gym"},
                    {"category", "income"},
                    {"billing_type", "yearly"},
                    {"amount", "15.0"},
                    {"currency", "USD"},
                    {"start_date", "2024-02-01"},
                    {"end_date", "2024-12-31"},
                    {"day_of_month", 31},
                    {"notes", "note"},
                    {"tag", "健身"},
                    {"tax_rate", "0.0"},
                    {"installment_months", 12},
                    {"interest_rate", "1E-7"},
                    {"settled_at", "2024-03-01T10:00:00"},
                    {"is_active", false}},
       PlanUpdate{.name = "Gym",
                  .category = "income",
                  .billing_type = "yearly",
                  .amount = "15.0",
                  .currency = "USD",
                  .start_date = "2024-02-01",
                  .end_date = "2024-12-31",
                  .day_of_month = 31,
                  .notes = "note",
                  .tag = QString::fromUtf8("健身"),
                  .tax_rate = "0.0",
                  .installment_months = 12,
                  .interest_rate = "1E-7",
                  .settled_at = "2024-03-01T10:00:00",
                  .is_active = false}},
      {"values the rules change or ignore",
       ordered_json{{"name", "  Spaced  "},
                    {"category", "weird"},
                    {"billing_type", "daily"},
                    {"amount", " 1_000.50 "},
                    {"currency", "usd"},
                    {"day_of_month", 0},
                    {"installment_months", -3},
                    {"tax_rate", ".5"}},
       PlanUpdate{.name = "  Spaced  ",
                  .category = "weird",
                  .billing_type = "daily",
                  .amount = " 1_000.50 ",
                  .currency = "usd",
                  .day_of_month = 0,
                  .tax_rate = ".5",
                  .installment_months = -3}},
      {"day past the month's end", ordered_json{{"day_of_month", 40}}, PlanUpdate{.day_of_month = 40}},
      {"one field", ordered_json{{"notes", "only this"}}, PlanUpdate{.notes = "only this"}},
      {"nothing", ordered_json::object(), PlanUpdate{}},
      {"bad decimal", ordered_json{{"name", "x"}, {"tax_rate", "1,5"}}, PlanUpdate{.name = "x", .tax_rate = "1,5"},
       "tax_rate must be a valid decimal, got '1,5'"},
      {"not finite", ordered_json{{"amount", "NaN"}}, PlanUpdate{.amount = "NaN"},
       "amount must be a valid decimal, got 'NaN'"},
  };
  return cases;
}

}  // namespace

class TestFinanceService : public QObject {
  Q_OBJECT
  std::unique_ptr<TempLedger> ledger_;
  // Borrowed from ledger_, like service_ below; neither pointer may be used after ledger_ is
  // reset.
  FinanceDB* db_ = nullptr;
  FinanceService* service_ = nullptr;
  QString backups_;

  sqlite3* conn() { return db_->conn(); }
  qint64 commits() { return ledger_->commits(); }
  qint64 events() { return ledger_->number("SELECT COUNT(*) FROM audit_events"); }
  // Counts the manifest rows in the database, not the files in the backup folder.
  qint64 snapshots() { return ledger_->number("SELECT COUNT(*) FROM backup_manifests"); }
  // Returns the plan alone. The call still leaves one commit and one event in the ledger, which
  // later counts have to allow for.
  Plan make_plan(const QString& name = "Rent", PlanOptions options = {}) {
    return service_->create_plan(name, "cost", "monthly", "100", "cny", "2024-01-05", options).first;
  }

  template <typename F>
  QString invalid_message(F&& call) {
    return thrown_message<InvalidArgument>(std::forward<F>(call));
  }
  // Undo failures have a type of their own that InvalidArgument handlers do not catch, so they
  // need a second helper.
  template <typename F>
  QString undo_message(F&& call) {
    return thrown_message<UndoError>(std::forward<F>(call));
  }

 private slots:
  void init() {
    ledger_ = std::make_unique<TempLedger>();
    db_ = &ledger_->db;
    service_ = &ledger_->service;
    backups_ = ledger_->backups;
  }
  void cleanup() {
    // The borrowed pointers go first, so they do not dangle once the ledger is destroyed.
    service_ = nullptr;
    db_ = nullptr;
    ledger_.reset();
  }

  void each_write_makes_one_commit_and_one_snapshot() {
    const ScopedTestClock clock(kFixedNow);
    // The stored name is trimmed and the currency put in capitals, but the commit text uses the
    // name as it was passed: the three spaces after the colon are one from the text and two from
    // the argument.
    const auto [account, c1] = service_->create_account("  Wallet ", "cash", "cny", "15.50");
    QCOMPARE(account.name, QStringLiteral("Wallet"));
    QCOMPARE(account.currency, QStringLiteral("CNY"));
    QCOMPARE(account.balance, QStringLiteral("15.50"));
    QCOMPARE(c1.description, QStringLiteral("Create account:   Wallet "));
    QCOMPARE(c1.affected_rows, 1);
    QCOMPARE(commits(), 1);
    QCOMPARE(events(), 1);
    QCOMPARE(snapshots(), 1);

    // The empty description makes the commit text fall back to the counterparty, and ".5" tests
    // that the amount is normalised before it is stored.
    const auto [txn, c2] = service_->create_transaction(
        "expense", ".5", "usd", "2024-02-03", account.id,
        {.counterparty = " Café ", .description = "", .source = "ai"});
    QCOMPARE(txn.amount, QStringLiteral("0.5"));
    QCOMPARE(txn.currency, QStringLiteral("USD"));
    QCOMPARE(txn.counterparty, QStringLiteral("Café"));
    // The amount appears in its normalised form, while the currency and counterparty appear as
    // passed, in small letters and with their blanks.
    QCOMPARE(c2.description, QString::fromUtf8("expense 0.5 usd — ") + " Café ");
    // The hash covers source, date, normalised amount, capital currency and the trimmed
    // counterparty in small letters, joined by bars. Changing any of these forms would give the
    // same transaction a different hash.
    const QByteArray hashed = QString::fromUtf8("ai|2024-02-03|0.5|USD|café").toUtf8();
    QCOMPARE(txn.raw_hash,
             QString::fromLatin1(QCryptographicHash::hash(hashed, QCryptographicHash::Sha256).toHex()));
    const auto [plan, c3] = service_->create_plan("Rent", "cost", "monthly", "1e3", "eur", "",
                                                  {.day_of_month = 40, .installment_months = 0});
    // The amount keeps its decimal form, so 1e3 is stored as 1E+3 and not as 1000.
    QCOMPARE(plan.amount, QStringLiteral("1E+3"));
    QCOMPARE(plan.start_date, clock_today().toString(Qt::ISODate));
    // Values out of range are moved to the nearest limit instead of being refused: day 40 becomes
    // 31, and 0 installment months become 1.
    QCOMPARE(plan.day_of_month, 31);
    QCOMPARE(plan.installment_months, 1);
    QCOMPARE(commits(), 3);
    QCOMPARE(events(), 3);
    QCOMPARE(snapshots(), 3);
    for (const BackupManifest& m : service_->list_backups()) {
      QVERIFY(QFile::exists(m.backup_path));
      QVERIFY(QFile::exists(m.manifest_path));
      // Hashes the copied file again, so the recorded sum is checked against what is really on
      // disk.
      QCOMPARE(m.sha256, sha256_of_file(m.backup_path));
      QCOMPARE(m.notes, QStringLiteral("post_commit"));
      QCOMPARE(m.schema_version, 2);
    }
  }

  void empty_description_ends_with_dash() {
    const ScopedTestClock clock(kFixedNow);
    // An integer amount prints without a point. With neither description nor counterparty the
    // commit text stops after the dash and its blank, and the empty date becomes today.
    const auto [txn, commit] = service_->create_transaction("income", 10, "CNY", "", "acc");
    QCOMPARE(commit.description, QString::fromUtf8("income 10 CNY — "));
    QCOMPARE(txn.date, clock_today().toString(Qt::ISODate));
    // A double keeps its ".0" where the integer 10 above does not, so the type of the argument
    // shows in the stored text.
    QCOMPARE(service_->create_transaction("income", 15.0, "CNY", "", "acc").first.amount,
             QStringLiteral("15.0"));
    // The braces pick the 64-bit integer type explicitly. A negative amount is accepted and stored
    // with its sign.
    QCOMPARE(service_->create_transaction("income", std::int64_t{-3}, "CNY", "", "acc").first.amount,
             QStringLiteral("-3"));
    QCOMPARE(service_->create_transaction("income", 9.99, "CNY", "", "acc").first.amount,
             QStringLiteral("9.99"));
  }

  void refusals_write_nothing_data() {
    // The number selects a case of the switch in refusals_write_nothing, so a row and its case
    // have to be added or moved together.
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("message");
    QTest::newRow("account type") << 0 << "Invalid account_type 'bank'";
    QTest::newRow("balance") << 1 << "initial_balance must be a valid decimal, got '1,000'";
    QTest::newRow("direction") << 2 << "Invalid direction 'sideways'";
    // Quoting follows Python's repr: text with an apostrophe is put in double quotes. The newline
    // in the "update missing" row is likewise shown as a backslash and an n.
    QTest::newRow("status") << 3 << "Invalid status \"it's\"";
    QTest::newRow("source") << 4 << "Invalid source 'Manual'";
    QTest::newRow("amount empty") << 5 << "amount must be a valid decimal, got ''";
    QTest::newRow("category") << 6 << "Invalid category 'rent'";
    QTest::newRow("billing") << 7 << "Invalid billing_type 'weekly'";
    QTest::newRow("tax") << 8 << "tax_rate must be a valid decimal, got 'x'";
    QTest::newRow("interest nan text") << 9 << "interest_rate must be a valid decimal, got 'nan'";
    QTest::newRow("void missing") << 10 << "Transaction 'nope' not found";
    QTest::newRow("update missing") << 11 << "Plan 'a\\nb' not found";
    QTest::newRow("delete missing") << 12 << "Plan 'nope' not found";
    QTest::newRow("nothing to void") << 13 << QString::fromUtf8("没有已入账流水可作废");
    // Money is always finite: every non-finite form is refused like text that is no number.
    QTest::newRow("amount Infinity") << 14 << "amount must be a valid decimal, got 'Infinity'";
    // A double is reported without quotes, unlike the text 'Infinity' in the row above, so the
    // message shows which kind of argument was given.
    QTest::newRow("amount double inf") << 15 << "amount must be a valid decimal, got inf";
    QTest::newRow("balance sNaN") << 16 << "initial_balance must be a valid decimal, got 'sNaN'";
    QTest::newRow("plan amount -inf") << 17 << "amount must be a valid decimal, got '-inf'";
    QTest::newRow("tax double nan") << 18 << "tax_rate must be a valid decimal, got nan";
  }
  void refusals_write_nothing() {
    QFETCH(int, which);
    QFETCH(QString, message);
    FinanceService& s = *service_;
    // Each case starts on an empty ledger, so the missing records are truly missing and there is
    // no posted transaction to void.
    const QString got = invalid_message([&] {
      switch (which) {
        case 0: s.create_account("A", "bank", "CNY"); break;
        case 1: s.create_account("A", "cash", "CNY", "1,000"); break;
        case 2: s.create_transaction("sideways", "1", "CNY", "", "a"); break;
        case 3: s.create_transaction("income", "1", "CNY", "", "a", {.status = "it's"}); break;
        case 4: s.create_transaction("income", "1", "CNY", "", "a", {.source = "Manual"}); break;
        case 5: s.create_transaction("income", "", "CNY", "", "a"); break;
        case 6: s.create_plan("P", "rent", "monthly", "1", "CNY", ""); break;
        case 7: s.create_plan("P", "cost", "weekly", "1", "CNY", ""); break;
        case 8: s.create_plan("P", "cost", "monthly", "1", "CNY", "", {.tax_rate = "x"}); break;
        case 9: s.create_plan("P", "cost", "monthly", "1", "CNY", "", {.interest_rate = "nan"}); break;
        case 10: s.void_transaction("nope"); break;
        case 11: s.update_plan("a\nb", ordered_json::object()); break;
        case 12: s.delete_plan("nope"); break;
        // With nothing posted, the bulk void is refused instead of making a commit that affects no
        // rows.
        case 13: s.void_all_posted_transactions(); break;
        case 14: s.create_transaction("income", "Infinity", "CNY", "", "a"); break;
        case 15: s.create_transaction("income", std::numeric_limits<double>::infinity(), "CNY", "", "a"); break;
        case 16: s.create_account("A", "cash", "CNY", "sNaN"); break;
        case 17: s.create_plan("P", "cost", "monthly", "-inf", "CNY", ""); break;
        case 18:
          s.create_plan("P", "cost", "monthly", "1", "CNY", "", {.tax_rate = std::nan("")});
          break;
      }
    });
    QCOMPARE(got, message);
    // The ledger began without commits, so zero means that the refused call left none behind.
    QCOMPARE(commits(), 0);
  }

  void replay_by_key() {
    const auto [plan, first] = service_->create_plan("Gym", "cost", "monthly", "30", "CNY", "",
                                                     {.idempotency_key = "k1"});
    // Noted so that the replay below can be shown to take no new snapshot, in addition to making
    // no new commit.
    const qint64 snaps = snapshots();
    // Other, even invalid, arguments: the stored result comes back, nothing is written.
    const auto [again, second] =
        service_->create_plan("Other", "nonsense", "x", "bad", "CNY", "", {.idempotency_key = "k1"});
    // The whole commit is compared, not just its id. The invalid arguments pass because the key is
    // looked up before they are checked.
    QCOMPARE(second, first);
    QCOMPARE(again.id, plan.id);
    QCOMPARE(commits(), 1);
    QCOMPARE(snapshots(), snaps);
    // The replay answers with the plan as it is now.
    service_->update_plan(plan.id, ordered_json{{"name", "Gym+"}});
    QCOMPARE(service_->create_plan("x", "cost", "monthly", "1", "CNY", "", {.idempotency_key = "k1"})
                 .first.name,
             QStringLiteral("Gym+"));
    // A key of another operation is refused before anything is written.
    const qint64 before = commits();
    // A key belongs to the operation that first used it: k1 was used by create_plan, so
    // create_account may not return that commit.
    QCOMPARE(invalid_message([&] { service_->create_account("A", "cash", "CNY", "0", "", "k1"); }),
             QStringLiteral("Idempotency key 'k1' already belongs to commit %1 (create_plan) and "
                            "cannot be replayed")
                 .arg(first.id));
    // A key whose record is gone cannot be replayed either.
    service_->delete_plan(plan.id);
    // The commit still exists but its plan is deleted, so there is no record to answer with. The
    // call is refused and does not create a new plan under the old key.
    QVERIFY(invalid_message([&] {
              service_->create_plan("x", "cost", "monthly", "1", "CNY", "", {.idempotency_key = "k1"});
            }).startsWith("Idempotency key 'k1'"));
    // The one extra commit is the delete. Neither refused replay added anything.
    QCOMPARE(commits(), before + 1);
  }

  void void_and_bulk_void() {
    const auto t1 = service_->create_transaction("income", "10", "USD", "2024-03-01", "a").first;
    service_->create_transaction("expense", "3", "CNY", "2024-03-02", "a");
    // Voiding changes the status and keeps the row, so the transaction can still be fetched by its
    // id afterwards.
    const auto [voided, commit] = service_->void_transaction(t1.id, "v1");
    QCOMPARE(voided.status, QStringLiteral("void"));
    QCOMPARE(service_->get_transaction(t1.id)->status, QStringLiteral("void"));
    // Voiding again is a new commit whose before image shows void.
    const auto again = service_->void_transaction(t1.id).second;
    const ordered_json detail = service_->get_commit_detail(again.id);
    // The before image is read from the record at the time of the call, so the second void shows
    // void on both sides and not the original posted.
    QCOMPARE(detail["events"][0]["before"]["status"].get<std::string>(), "void");
    // No transaction has the id "other"; the key is found first and returns the commit it was used
    // for.
    QCOMPARE(service_->void_transaction("other", "v1").second, commit);  // replay
    // Of the two transactions just the expense is still posted, which gives the count of 1.
    const auto [n, bulk] = service_->void_all_posted_transactions();
    QCOMPARE(n, 1);
    QCOMPARE(bulk.description, QStringLiteral("Void 1 posted transactions"));
    QCOMPARE(bulk.affected_rows, 1);
  }

  // Whole numbers are read as Python's int() reads them.
  void update_plan_whole_number_text_data() {
    QTest::addColumn<QString>("text");
    // 0 can stand for a refusal because an accepted day is at least 1.
    QTest::addColumn<int>("day");  // 0: refused
    QTest::newRow("underscore") << "1_0" << 10;
    QTest::newRow("arabic-indic digit") << QStringLiteral("\u0663") << 3;
    QTest::newRow("blanks") << " 7 " << 7;
    // An ideographic space in front and a unit separator behind; both count as blanks and are
    // trimmed.
    QTest::newRow("unicode blanks") << QStringLiteral("\u30007\u001f") << 7;
    QTest::newRow("double underscore") << "1__0" << 0;
    QTest::newRow("beyond 64 bits") << "99999999999999999999" << 0;
  }
  void update_plan_whole_number_text() {
    QFETCH(QString, text);
    QFETCH(int, day);
    const Plan plan = make_plan();
    // The value goes in as a JSON string, so the text reader is tested and not the one for JSON
    // numbers.
    const ordered_json update{{"day_of_month", text.toStdString()}};
    if (day == 0) {
      QVERIFY(invalid_message([&] { service_->update_plan(plan.id, update); })
                  .startsWith(QStringLiteral("day_of_month must be a whole number")));
      return;
    }
    QCOMPARE(service_->update_plan(plan.id, update).first.day_of_month, day);
  }

  void update_plan_rules() {
    const Plan plan = make_plan();
    // An update is looser than a creation. An unknown category is ignored and the old one kept,
    // numbers below 1 are raised to 1, and keys such as id and created_at have no effect. The name
    // is not trimmed and the currency not put in capitals, though create_plan trims and
    // capitalises such values.
    const auto [updated, commit] = service_->update_plan(
        plan.id, ordered_json{{"amount", 12.5},
                              {"category", "weird"},
                              {"billing_type", "yearly"},
                              {"day_of_month", "0"},
                              {"installment_months", -3},
                              {"name", "  Spaced  "},
                              {"currency", "usd"},
                              {"id", "hijack"},
                              {"created_at", "x"},
                              {"is_active", 0}});
    QCOMPARE(updated.amount, QStringLiteral("12.5"));
    QCOMPARE(updated.category, QStringLiteral("cost"));
    QCOMPARE(updated.billing_type, QStringLiteral("yearly"));
    // The text "0" is read as the number 0 first and then raised to 1.
    QCOMPARE(updated.day_of_month, 1);
    QCOMPARE(updated.installment_months, 1);
    QCOMPARE(updated.name, QStringLiteral("  Spaced  "));
    QCOMPARE(updated.currency, QStringLiteral("usd"));
    QCOMPARE(updated.id, plan.id);
    QCOMPARE(updated.created_at, plan.created_at);
    QVERIFY(!updated.is_active);
    // The commit text takes the plan's name after the update, not the Rent it had before.
    QCOMPARE(commit.description, QStringLiteral("Update plan:   Spaced  "));
    // The returned plan must equal the stored one in every field, so a caller may use it without
    // reading again.
    QCOMPARE(*service_->get_plan(plan.id), updated);
    // A fault anywhere in the map writes nothing.
    const qint64 before = commits();
    // The valid name comes before the bad rate in the map, so this would catch an update that
    // stored fields one by one as it checked them.
    QCOMPARE(invalid_message([&] {
               service_->update_plan(plan.id, ordered_json{{"name", "x"}, {"tax_rate", "1,5"}});
             }),
             QStringLiteral("tax_rate must be a valid decimal, got '1,5'"));
    QCOMPARE(invalid_message([&] { service_->update_plan(plan.id, ordered_json{{"amount", "NaN"}}); }),
             QStringLiteral("amount must be a valid decimal, got 'NaN'"));
    QCOMPARE(invalid_message([&] { service_->update_plan(plan.id, ordered_json{{"interest_rate", "inf"}}); }),
             QStringLiteral("interest_rate must be a valid decimal, got 'inf'"));
    QCOMPARE(invalid_message([&] {
               // Text with a fraction is refused; it is not cut down to 3.
               service_->update_plan(plan.id, ordered_json{{"day_of_month", "3.5"}});
             }),
             QStringLiteral("day_of_month must be a whole number, got '3.5'"));
    QCOMPARE(commits(), before);
    // An update that changes nothing is still a commit.
    service_->update_plan(plan.id, ordered_json::object());
    // Exactly one more than before: the three refusals and the bad day added nothing, and the
    // empty update added one.
    QCOMPARE(commits(), before + 1);
  }

  // The typed door and the JSON door make the same commit with the same events for the same
  // change, and refuse the same faults with the same message.
  void typed_update_matches_json_update_data() {
    QTest::addColumn<int>("index");
    const QList<DoorCase>& cases = door_cases();
    // The row carries the index, and the test fetches the case from the same list, so both see the
    // same order.
    for (int i = 0; i < cases.size(); ++i) QTest::newRow(cases[i].name) << i;
  }
  void typed_update_matches_json_update() {
    QFETCH(int, index);
    const DoorCase& c = door_cases()[index];
    // Two separate ledgers, so that the same plan id and the same key can be used in both without
    // meeting each other.
    TempLedger json_ledger;
    TempLedger typed_ledger;
    for (TempLedger* l : {&json_ledger, &typed_ledger})
      l->service.create_plan("Rent", "cost", "monthly", "100", "cny", "2024-01-05", {.plan_id = "p"});
    if (!c.fault.isEmpty()) {
      QCOMPARE(invalid_message([&] { json_ledger.service.update_plan("p", c.json); }), c.fault);
      QCOMPARE(invalid_message([&] { typed_ledger.service.update_plan("p", c.typed); }), c.fault);
      // Both refusals must leave the same number of commits; the plan's creation is the same in
      // each ledger.
      QCOMPARE(typed_ledger.commits(), json_ledger.commits());
      return;
    }
    // Both doors get the same key, so the commits can be compared with the key included and the
    // replay below has something to find.
    const auto [json_plan, json_commit] = json_ledger.service.update_plan("p", c.json, "key");
    const auto [typed_plan, typed_commit] = typed_ledger.service.update_plan("p", c.typed, "key");
    QCOMPARE(test::commit_trace(typed_ledger.service, typed_commit),
             test::commit_trace(json_ledger.service, json_commit));
    // The two ledgers were written at slightly different times, so the time stamps are copied over
    // before all other fields are compared.
    Plan masked = typed_plan;
    masked.created_at = json_plan.created_at;
    masked.updated_at = json_plan.updated_at;
    QCOMPARE(masked, json_plan);
    // The key replays through the typed door as through the other.
    QCOMPARE(typed_ledger.service.update_plan("p", PlanUpdate{}, "key").second.id, typed_commit.id);
    QCOMPARE(typed_ledger.commits(), json_ledger.commits());
  }

  void duplicate_plan_id_rolls_back() {
    // The given id is trimmed before it is stored, which is why the next line finds the plan
    // without the blanks.
    make_plan("A", {.plan_id = " fixed "});
    QCOMPARE(service_->get_plan("fixed")->name, QStringLiteral("A"));
    const qint64 before = commits();
    // The id passes as an argument and fails in the database on the primary key. The exception has
    // to undo whatever was written for the commit by then.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, make_plan("B", {.plan_id = "fixed"}));
    QCOMPARE(commits(), before);
    // One plan so far means one commit and one event, so the same number serves for both counts.
    QCOMPARE(events(), before);
  }

  // Undo depends on what the commit did: an update gets its old values back, a created transaction
  // is removed, and a created account stays but becomes inactive.
  void undo_each_kind() {
    const auto [account, ca] = service_->create_account("A", "cash", "CNY");
    const auto [txn, ct] = service_->create_transaction("income", "5", "CNY", "", account.id);
    const Plan plan = make_plan();
    const auto cu = service_->update_plan(plan.id, ordered_json{{"amount", "200"}}).second;

    const LedgerCommit undo = service_->undo_commit(cu.id);
    QCOMPARE(undo.operation, QStringLiteral("undo_commit"));
    // The text names the undone commit by id and repeats its description, so it can be read
    // without looking the target up.
    QCOMPARE(undo.description, QStringLiteral("Undo commit %1: Update plan: Rent").arg(cu.id));
    QCOMPARE(undo.affected_rows, 1);
    QCOMPARE(service_->get_plan(plan.id)->amount, QStringLiteral("100"));
    const LedgerCommit target = *service_->get_commit(cu.id);
    QCOMPARE(target.status, QStringLiteral("undone"));
    // The link runs from the undone commit to the one that undid it, and this status is what makes
    // a second undo fail just below.
    QCOMPARE(target.undone_by_commit_id, undo.id);
    QVERIFY(!target.undone_at.isEmpty());

    QCOMPARE(undo_message([&] { service_->undo_commit(cu.id); }),
             QStringLiteral("Commit '%1' is already undone").arg(cu.id));
    // An undo cannot itself be undone, so returning to the later state takes a new write.
    QCOMPARE(undo_message([&] { service_->undo_commit(undo.id); }),
             QStringLiteral("Cannot undo an undo commit"));
    QCOMPARE(undo_message([&] { service_->undo_commit("it's"); }),
             QStringLiteral("Commit \"it's\" not found"));

    service_->undo_commit(ct.id);
    // The row is gone, not marked void: undoing a creation differs from voiding.
    QVERIFY(!service_->get_transaction(txn.id));
    const LedgerCommit undo_account = service_->undo_commit(ca.id);
    QVERIFY(!service_->get_account(account.id)->is_active);
    const ordered_json events = service_->get_commit_detail(undo_account.id)["events"];
    // Undo writes audit events of its own, with the images in the direction of the undo: active
    // before, inactive after.
    QCOMPARE(events[0]["before"]["is_active"].get<bool>(), true);
    QCOMPARE(events[0]["after"]["is_active"].get<bool>(), false);
    // An undo error is no invalid-argument error.
    bool caught_as_invalid = false;
    // InvalidArgument is listed first, so it would catch the error if UndoError were derived from
    // it, and the flag would then be set.
    try {
      service_->undo_commit(ca.id);
    } catch (const InvalidArgument&) {
      caught_as_invalid = true;
    } catch (const UndoError&) {
    }
    QVERIFY(!caught_as_invalid);
  }

  void undo_delete_and_skips() {
    const auto [plan, created] =
        service_->create_plan("Rent", "cost", "monthly", "100", "cny", "2024-01-05");
    const LedgerCommit deleted = service_->delete_plan(plan.id);
    // The plan is written again from the image stored with the delete, so it returns with its id
    // and its first creation time.
    const LedgerCommit undo_delete = service_->undo_commit(deleted.id);
    const Plan restored = *service_->get_plan(plan.id);
    QCOMPARE(restored.name, plan.name);
    QCOMPARE(restored.created_at, plan.created_at);
    QCOMPARE(undo_delete.affected_rows, 1);
    // Creation undone after a later delete: skipped, but still a commit and a marked target.
    service_->delete_plan(plan.id);
    // The plan is already gone, so there is nothing to remove. The undo still succeeds with 0 rows
    // and no events, and the target is marked so that it cannot be undone again.
    const LedgerCommit skipped = service_->undo_commit(created.id);
    QCOMPARE(skipped.affected_rows, 0);
    QVERIFY(service_->get_commit_detail(skipped.id)["events"].empty());
    QCOMPARE(service_->get_commit(created.id)->status, QStringLiteral("undone"));
  }

  void undo_bulk_void_restores_status() {
    service_->create_transaction("income", "1", "CNY", "2024-01-01", "a");
    service_->create_transaction("income", "2", "CNY", "2024-01-02", "a");
    const auto bulk = service_->void_all_posted_transactions().second;
    // The plain list leaves out void transactions, so after the bulk void it is empty although
    // both rows still exist.
    QCOMPARE(service_->list_transactions().size(), 0);
    // One commit covers both transactions, and undoing it puts back each one's earlier status.
    QCOMPARE(service_->undo_commit(bulk.id).affected_rows, 2);
    QCOMPARE(service_->list_transactions().size(), 2);
  }

  void undo_without_events_is_refused() {
    // Written straight into the table, because this test needs a commit that has no audit events.
    exec_sql(conn(),
             "INSERT INTO ledger_commits (id, operation, created_at) VALUES ('c0', 'import_batch', "
             "'2024-01-01T00:00:00')");
    QCOMPARE(undo_message([&] { service_->undo_commit("c0"); }),
             QStringLiteral("No audit events found for commit 'c0'"));
  }

  void summary() {
    const ScopedTestClock clock(kFixedNow);
    ordered_json empty = service_->get_finance_summary("2030-01");
    // Compares the whole text, which fixes the order of the keys and shows that a month without
    // transactions gives "0" sums and not missing ones.
    QCOMPARE(empty.dump(), std::string(R"({"month":"2030-01","income":"0","expense":"0","net":"0","transaction_count":0})"));
    // Sums ignore the currency: 10 USD in and 3 CNY out give a net of 7, with no conversion.
    service_->create_transaction("income", "10", "USD", "2024-05-01", "a");
    service_->create_transaction("expense", "3", "CNY", "2024-05-02", "a");
    service_->create_transaction("transfer", "50", "CNY", "2024-05-03", "a");
    service_->create_transaction("expense", "99", "CNY", "2024-06-01", "a");
    const ordered_json may = service_->get_finance_summary("2024-05");
    QCOMPARE(may["income"].get<std::string>(), "10");
    QCOMPARE(may["expense"].get<std::string>(), "3");
    QCOMPARE(may["net"].get<std::string>(), "7");
    // The transfer is counted here but enters neither sum. The June expense is left out entirely.
    QCOMPARE(may["transaction_count"].get<int>(), 3);
    // Non-finite amounts never reach the ledger, so the month stays finite.
    for (const char* odd : {"sNaN", "Infinity", "-inf", "NaN"}) {
      QVERIFY_THROWS_EXCEPTION(InvalidArgument,
                               service_->create_transaction("income", odd, "CNY", "2024-07-01", "a"));
    }
    service_->create_transaction("expense", "2.5", "CNY", "2024-07-02", "a");
    const ordered_json july = service_->get_finance_summary("2024-07");
    QCOMPARE(july["income"].get<std::string>(), "0");
    // The refused amounts left no trace, so July holds a single expense: 0 less 2.5.
    QCOMPARE(july["net"].get<std::string>(), "-2.5");
    // Without an argument the month is the current one, which the fixed clock sets to 2026-03.
    QCOMPARE(service_->get_finance_summary()["month"].get<std::string>(),
             clock_today().toString("yyyy-MM").toStdString());
  }

  void failed_snapshot_keeps_the_write() {
    // Replaces the backup folder with a plain file of the same name, so that no snapshot can be
    // written there.
    QDir(backups_).removeRecursively();
    QFile blocker(backups_);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The snapshot is taken after the commit, so its failure cannot undo the plan and is not
    // reported to the caller.
    const auto [plan, commit] = service_->create_plan("Kept", "cost", "once", "1", "CNY", "");
    QCOMPARE(service_->get_plan(plan.id)->name, QStringLiteral("Kept"));
    QCOMPARE(snapshots(), 0);
    // A backup the caller asks for by itself does report the failure, unlike the one that follows
    // a write.
    QVERIFY_THROWS_EXCEPTION(std::exception, service_->create_backup("asked"));
  }

  void replays_after_undo_and_duplicate_external_ids() {
    const auto [account, created] =
        service_->create_account("A", "cash", "CNY", "0", "", "acc-key");
    service_->undo_commit(created.id);
    const auto replayed = service_->create_account("B", "cash", "CNY", "0", "", "acc-key");
    QCOMPARE(replayed.second.id, created.id);
    // The replay answers with the account as it is now. Undoing the creation made it inactive, and
    // the key does not bring it back.
    QVERIFY(!replayed.first.is_active);

    const Transaction txn = service_->create_transaction("income", "1", "CNY", "2024-01-01", "a",
                                                         {.source = "wise_csv", .external_id = "E1"})
                                .first;
    const LedgerCommit voided = service_->void_transaction(txn.id, "void-key").second;
    service_->undo_commit(voided.id);
    // The key returns the old commit without voiding again, so the transaction stays posted after
    // the undo. A caller who wants it void needs a new key.
    QCOMPARE(service_->void_transaction(txn.id, "void-key").first.status, QStringLiteral("posted"));

    const qint64 before = commits();
    // Source and external id together must be unique, and the database enforces it. The failed
    // insert also takes its commit with it, as the count below shows.
    QVERIFY_THROWS_EXCEPTION(DatabaseError,
                             service_->create_transaction("income", "2", "CNY", "", "a",
                                                          {.source = "wise_csv", .external_id = "E1"}));
    QCOMPARE(commits(), before);
    // An empty status turns the filter off, so a void row would be counted as well.
    QCOMPARE(service_->list_transactions({.status = ""}).size(), 1);
  }

  void summary_overflow_is_infinity() {
    for (int i = 0; i < 2; ++i) {
      // Each amount is finite and is accepted on its own. Their sum is 1.8E+1000000, beyond the
      // largest exponent of 999999, so it becomes Infinity.
      service_->create_transaction("income", "9E+999999", "CNY", "2024-08-01", "a");
    }
    service_->create_transaction("expense", "1", "CNY", "2024-08-01", "a");
    const ordered_json august = service_->get_finance_summary("2024-08");
    QCOMPARE(august["income"].get<std::string>(), "Infinity");
    // Taking 1 from Infinity leaves Infinity, so the summary returns a result and does not throw.
    QCOMPARE(august["net"].get<std::string>(), "Infinity");
  }

  void commit_detail_of_unknown_id_is_empty() {
    // An unknown commit gives an empty object, neither null nor an exception, so callers have to
    // test for emptiness.
    QVERIFY(service_->get_commit_detail("nope").is_object());
    QVERIFY(service_->get_commit_detail("nope").empty());
  }

  void closed_service_fails_with_database_error() {
    service_->close();
    // After close, reads and writes both fail with the database's own error type; a read does not
    // return an empty list.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, service_->list_plans());
    QVERIFY_THROWS_EXCEPTION(DatabaseError, make_plan());
  }
};

QTEST_GUILESS_MAIN(TestFinanceService)
#include "tst_finance_service.moc"
