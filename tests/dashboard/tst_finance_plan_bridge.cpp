/*
 * Tests the bridge between the ledger's plans and the dashboard's subscription items. Plans are
 * read as items, with decimal texts turned into doubles; a sync then turns the items back into
 * stored texts, compares them with the plans, and creates, updates or deletes where they differ.
 * The sync tests run against a real ledger in a temporary folder and count its commits, since a
 * sync with nothing to change must add none. Later tests compare whole commit histories of two
 * ledgers that were given the same work.
 */
#include <QDate>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <functional>

#include "core/clock.h"
#include "dashboard/finance_plan_bridge.h"
#include "finance_core/db.h"
#include "finance_core/decimal.h"
#include "finance_core/errors.h"
#include "finance_core/legacy_move.h"
#include "finance_core/service.h"
#include "finance_core/sql.h"
#include "support/item_builder.h"
#include "support/temp_ledger.h"
#include "support/thrown_message.h"

using namespace varnok;
using varnok::test::make_item;

namespace {
// "Now" for the tests whose results depend on today.
const QDateTime kFixedNow(QDate(2026, 3, 10), QTime(12, 0));

// Builds a plan in memory, outside a ledger. The rates are "0.0", the text the bridge itself
// writes for zero; with "0" a plan would not match the item read from it. Fields not set here keep
// the defaults of Plan.
Plan plan(const QString& id, const QString& amount) {
  Plan p;
  p.id = id;
  p.name = QStringLiteral("Plan ") + id;
  p.category = QStringLiteral("cost");
  p.billing_type = QStringLiteral("monthly");
  p.amount = amount;
  p.currency = QStringLiteral("USD");
  p.start_date = QStringLiteral("2026-01-10");
  p.tax_rate = QStringLiteral("0.0");
  p.interest_rate = QStringLiteral("0.0");
  return p;
}

// A real ledger in a temporary folder, with the bridge's view of its plans.
struct Ledger : varnok::test::TempLedger {
  // Short name for the base's service. The base is built before this reference is bound and
  // outlives it.
  FinanceService& svc = service;

  // Returns the first column of the first row, or an empty string when there is no row. A
  // statement that fails to prepare ends the same way: st stays null, sqlite3_step reports misuse
  // and sqlite3_finalize does nothing. The text is copied into the QString before finalize,
  // because SQLite owns the buffer.
  QString query(const char* sql) const {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db.conn(), sql, -1, &st, nullptr);
    QString out;
    if (sqlite3_step(st) == SQLITE_ROW) out = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return out;
  }
  // Commits made within one second tie on their time: the row order tells them apart.
  QString last_commit_operation() const {
    return query("SELECT operation FROM ledger_commits ORDER BY rowid DESC LIMIT 1");
  }
  // Passing false brings inactive plans along. A sync deletes plans that its list lacks, so
  // leaving them out here would make a read-back sync remove them.
  QList<SubscriptionItem> items() {
    QList<SubscriptionItem> out;
    for (const Plan& p : svc.list_plans(false)) out.append(subscription_item_from_plan(p));
    return out;
  }
};

// A second connection to the same file, as another program would hold it.
struct RawOther {
  sqlite3* db = nullptr;
  // The handle must be closed even if opening failed, so the destructor does not ask about the
  // result.
  explicit RawOther(const QString& path) { sqlite3_open(QFile::encodeName(path).constData(), &db); }
  ~RawOther() { sqlite3_close(db); }
  // A copy would hold the same handle, and its destructor would close the connection a second
  // time.
  RawOther(const RawOther&) = delete;
  RawOther& operator=(const RawOther&) = delete;
};

// Every commit's operation and description (an undo's names a commit id), oldest first, then
// every plan's stored fields.
QStringList ledger_story(Ledger& l) {
  QStringList out;
  Statement commits(l.db.conn(), "SELECT operation, description FROM ledger_commits ORDER BY rowid");
  while (commits.step())
    out << commits.text(0) + " " + (commits.text(0) == u"undo_commit" ? QString() : commits.text(1));
  // Inactive plans are included, as nothing filters on is_active. Sorting by id makes the lists of
  // two ledgers comparable line by line.
  Statement plans(l.db.conn(),
                  "SELECT id, name, category, amount, currency, end_date, tax_rate, is_active FROM plans ORDER BY id");
  while (plans.step()) {
    QStringList row;
    // The limit is the number of columns selected above; adding a column there means raising it
    // here.
    for (int c = 0; c < 8; ++c) row << plans.text(c);
    out << row.join('|');
  }
  return out;
}

}  // namespace

// The sync tests build their own Ledger, which starts with no commits, so expected counts are
// totals for that test unless it takes a "before" value.
class TestFinancePlanBridge : public QObject {
  Q_OBJECT

 private slots:
  // The digits are the fewest that read back as the same double. Whole numbers below 1e16 get
  // ".0"; larger ones do not. Small values stay positional down to a leading digit at the sixth
  // decimal place, then switch to an exponent.
  void decimal_text_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << 15.0 << "15.0";
    QTest::newRow("half") << 12.5 << "12.5";
    QTest::newRow("cents") << 19.99 << "19.99";
    QTest::newRow("zero") << 0.0 << "0.0";
    QTest::newRow("negative zero") << -0.0 << "-0.0";
    QTest::newRow("1e-4") << 0.0001 << "0.0001";
    QTest::newRow("1e15") << 1e15 << "1000000000000000.0";
    QTest::newRow("1e-5") << 0.00001 << "0.00001";
    // The leading digit 2 stands at 1e-6, so the value is still written out; 1e-7 in the next row
    // is one place further and takes the exponent form.
    QTest::newRow("2.5e-6") << 0.0000025 << "0.0000025";
    QTest::newRow("1e-7") << 1e-7 << "1E-7";
    QTest::newRow("1.234e-7") << 1.234e-7 << "1.234E-7";
    QTest::newRow("1e16") << 1e16 << "1E+16";
    QTest::newRow("1.5e16") << 1.5e16 << "1.5E+16";
    // With 17 significant digits the last one falls on the units place, so there are no zeros to
    // express as an exponent. 1e17 has one digit followed by zeros and becomes "1E+17".
    QTest::newRow("17 digits whole") << 12345678901234568.0 << "12345678901234568";
    QTest::newRow("1e17") << 1e17 << "1E+17";
    QTest::newRow("negative") << -1234.5 << "-1234.5";
    QTest::newRow("negative tiny") << -1.5e-9 << "-1.5E-9";
    // The sum is not the double nearest to 0.3, so it needs all 17 digits to be told apart from
    // it.
    QTest::newRow("shortest digits") << 0.1 + 0.2 << "0.30000000000000004";
    QTest::newRow("max") << 1.7976931348623157e308 << "1.7976931348623157E+308";
    QTest::newRow("inf") << double(INFINITY) << "Infinity";
    QTest::newRow("-inf") << double(-INFINITY) << "-Infinity";
    QTest::newRow("nan") << double(NAN) << "NaN";
  }
  void decimal_text() {
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(_decimal_text_of_double(value), text);
    // The ledger's decimal check returns the text unchanged, and it reads back as the same double.
    const auto dec = Decimal::parse(text);
    QVERIFY(dec.has_value());
    QCOMPARE(dec->to_string(), text);
    // NaN is not equal to itself, so the read-back check is limited to the other values.
    if (!std::isnan(value)) {
      const double back = subscription_item_from_plan(plan("x", text)).amount;
      QCOMPARE(back, value);
      // -0.0 and 0.0 compare equal, so the sign has to be checked on its own.
      QCOMPARE(std::signbit(back), std::signbit(value));
    }
  }

  // Reading is more lenient than writing: outer blanks, underscores and exponents are accepted.
  // Text that is no number, a signalling NaN and an empty string give 0.0 instead of an error.
  void from_plan_reads_decimals_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    QTest::newRow("legacy whole") << "15" << 15.0;
    QTest::newRow("trailing zeros") << "15.50" << 15.5;
    QTest::newRow("blanks") << " 12.5 " << 12.5;
    QTest::newRow("underscores") << "1_000" << 1000.0;
    QTest::newRow("exponent") << "1E+3" << 1000.0;
    QTest::newRow("infinity") << "-Infinity" << double(-INFINITY);
    QTest::newRow("no number") << "abc" << 0.0;
    QTest::newRow("signalling nan") << "sNaN" << 0.0;
    QTest::newRow("empty") << "" << 0.0;
  }
  void from_plan_reads_decimals() {
    QFETCH(QString, text);
    QFETCH(double, value);
    // The same text goes into the amount and both rates, so one row covers the three decimal
    // fields.
    Plan p = plan("a", text);
    p.tax_rate = text;
    p.interest_rate = text;
    const SubscriptionItem item = subscription_item_from_plan(p);
    QCOMPARE(item.amount, value);
    QCOMPARE(item.tax_rate, value);
    QCOMPARE(item.interest_rate, value);
  }

  void from_plan_copies_fields() {
    Plan p = plan("id-7", "19.99");
    // The outer blanks here and the lower-case "eur" below must come through unchanged: reading a
    // plan does not tidy its texts.
    p.name = QStringLiteral(" Spaced ");
    p.category = QStringLiteral("income");
    p.billing_type = QStringLiteral("quarterly");
    p.currency = QStringLiteral("eur");
    // Needed because the plan is made inactive below. Without an end date the item would be given
    // today's, and the match at the end would fail.
    p.end_date = QStringLiteral("2026-09-30");
    // Zero is kept as it is, not replaced by a day taken from the start date.
    p.day_of_month = 0;
    p.notes = QStringLiteral("n");
    p.tag = QString::fromUtf8("工资");
    p.installment_months = 3;
    p.settled_at = QStringLiteral("2026-01-02T03:04:05");
    p.is_active = false;
    const SubscriptionItem item = subscription_item_from_plan(p);
    QCOMPARE(item.id, p.id);
    QCOMPARE(item.name, p.name);
    QCOMPARE(item.category, p.category);
    QCOMPARE(item.billing_type, p.billing_type);
    QCOMPARE(item.currency, p.currency);
    QCOMPARE(item.start_date, p.start_date);
    QCOMPARE(item.end_date, p.end_date);
    QCOMPARE(item.day_of_month, 0);
    QCOMPARE(item.notes, p.notes);
    QCOMPARE(item.tag, p.tag);
    QCOMPARE(item.installment_months, 3);
    QCOMPARE(item.settled_at, p.settled_at);
    QVERIFY(_plan_matches_item(p, item));  // a plan read as an item matches it
  }

  // An inactive plan without an end date is read as an item that ends today, 2026-03-10 under the
  // fixed clock, and so counts as cancelled. The stored plan is left alone until a sync writes the
  // date.
  void inactive_plan_without_end_ends_today() {
    const ScopedTestClock clock(kFixedNow);
    Plan p = plan("b", "15.0");
    p.is_active = false;
    const SubscriptionItem item = subscription_item_from_plan(p);
    QCOMPARE(item.end_date, clock_today().toString(Qt::ISODate));
    QVERIFY(item.is_cancelled());
    // Differs from the plan only by the end date, which the next sync writes.
    Plan with_end = p;
    with_end.end_date = item.end_date;
    QVERIFY(!_plan_matches_item(p, item));
    QVERIFY(_plan_matches_item(with_end, item));
    // An active plan without an end date keeps it empty.
    QCOMPARE(subscription_item_from_plan(plan("c", "1")).end_date, QString());
  }

  // Matching compares the decimal text that the bridge would store, not the number. "15" and
  // "15.0" are the same amount but do not match, which is what makes a sync rewrite old texts.
  void match_compares_stored_texts() {
    const Plan p = plan("d", "15.0");
    SubscriptionItem item = subscription_item_from_plan(p);
    QVERIFY(_plan_matches_item(p, item));
    Plan legacy = p;
    legacy.amount = QStringLiteral("15");
    QVERIFY(!_plan_matches_item(legacy, item));
    // The ledger's own default "0" is not the text the bridge stores for 0.
    Plan ledger_default = p;
    ledger_default.tax_rate = QStringLiteral("0");
    QVERIFY(!_plan_matches_item(ledger_default, item));
    Plan other_day = p;
    // The 2 has to differ from the default day in Plan, which plan() leaves in place.
    other_day.day_of_month = 2;
    QVERIFY(!_plan_matches_item(other_day, item));
  }

  // ---- sync through the real ledger ----

  void sync_writes_only_changes() {
    // Three unknown items cost one commit each. A second sync with the same items adds nothing,
    // and a single changed amount adds one update.
    Ledger l;
    QList<SubscriptionItem> items{
        make_item({.id = "a",
                   .name = "Hosting",
                   .amount = 15.0,
                   .start_date = "2026-01-10",
                   .day_of_month = 10,
                   .tag = "软件"}),
        SubscriptionItem::create("Salary", "income", "monthly", 5000, "CNY", "2026-01-01", "", 25, "", "工资", 20),
        SubscriptionItem::create("Loan", "debt", "monthly", 1200, "CNY", "2026-01-10", "2026-12-09", 10, "", "花呗", 0,
                                 12, 10)};
    sync_plans_to_service(l.svc, items);
    QCOMPARE(l.commits(), 3);
    const Plan stored = l.svc.get_plan("a").value();
    QCOMPARE(stored.amount, QStringLiteral("15.0"));
    QCOMPARE(stored.tax_rate, QStringLiteral("0.0"));
    QCOMPARE(stored.interest_rate, QStringLiteral("0.0"));
    // The last three arguments of the loan were 0, 12 and 10: tax rate, instalment months and
    // interest rate. The whole 10 is stored as "10.0".
    QCOMPARE(l.svc.get_plan(items[2].id)->interest_rate, QStringLiteral("10.0"));
    QCOMPARE(l.svc.get_plan(items[2].id)->installment_months, 12);

    sync_plans_to_service(l.svc, items);
    QCOMPARE(l.commits(), 3);
    // Items read back from the plans match them too.
    sync_plans_to_service(l.svc, l.items());
    QCOMPARE(l.commits(), 3);

    // One item changes, so the count goes from 3 to 4 and the other two plans stay untouched.
    items[1].amount = 5200.75;
    sync_plans_to_service(l.svc, items);
    QCOMPARE(l.commits(), 4);
    QCOMPARE(l.svc.get_plan(items[1].id)->amount, QStringLiteral("5200.75"));
    QCOMPARE(l.last_commit_operation(), QStringLiteral("update_plan"));
    sync_plans_to_service(l.svc, items);
    QCOMPARE(l.commits(), 4);
  }

  // Sends fourteen doubles through create, stored text and read-back, each as amount and as both
  // rates. The final sync must find the read-back items equal to the stored texts, including those
  // with an exponent.
  void sync_round_trips_decimal_table() {
    Ledger l;
    QList<SubscriptionItem> items;
    int n = 0;
    for (double v : {15.0, 12.5, 19.99, 0.0, -0.0, 0.0001, 1e15, 0.00001, 0.0000025, 1e-7, 1.234e-7, 1e16, 1.5e16,
                     12345678901234568.0}) {
      ++n;
      // The loop below pairs back[i] with items[i], so the ledger must list the plans in this
      // order. Padding keeps the names in order as text, P02 before P10, which the bare ids would
      // not be.
      SubscriptionItem it = make_item({.id = QString::number(n),
                                       .name = QStringLiteral("P%1").arg(n, 2, 10, QChar('0')),
                                       .amount = v,
                                       .start_date = "2026-01-10",
                                       .day_of_month = 10,
                                       .tag = "软件"});
      it.tax_rate = v;
      it.interest_rate = v;
      items.append(it);
    }
    sync_plans_to_service(l.svc, items);
    QCOMPARE(l.commits(), 14);
    const QList<SubscriptionItem> back = l.items();
    QCOMPARE(back.size(), 14);
    for (int i = 0; i < back.size(); ++i) {
      QCOMPARE(back[i].amount, items[i].amount);
      // Tells -0.0 from 0.0, which the line before accepts as equal.
      QCOMPARE(std::signbit(back[i].amount), std::signbit(items[i].amount));
      QCOMPARE(back[i].tax_rate, items[i].tax_rate);
    }
    sync_plans_to_service(l.svc, back);
    QCOMPARE(l.commits(), 14);
  }

  void legacy_whole_number_updated_once() {
    Ledger l;
    // The rates are left out, so the ledger fills in its own "0". The first sync therefore changes
    // three texts, "15" and two "0", in a single update.
    PlanOptions o;
    o.plan_id = QStringLiteral("legacy");
    l.svc.create_plan("Old", "cost", "monthly", "15", "USD", "2025-01-01", o);
    QCOMPARE(l.svc.get_plan("legacy")->amount, QStringLiteral("15"));
    // Creating the plan has already made a commit, so the checks below count from here.
    const int before = l.commits();
    sync_plans_to_service(l.svc, l.items());
    QCOMPARE(l.commits(), before + 1);
    QCOMPARE(l.svc.get_plan("legacy")->amount, QStringLiteral("15.0"));
    QCOMPARE(l.svc.get_plan("legacy")->tax_rate, QStringLiteral("0.0"));
    sync_plans_to_service(l.svc, l.items());
    QCOMPARE(l.commits(), before + 1);
  }

  void inactive_plan_gets_todays_end_date() {
    const ScopedTestClock clock(kFixedNow);
    Ledger l;
    PlanOptions o;
    o.plan_id = QStringLiteral("off");
    // Rates in the bridge's own text, like the amount "9.5", leave the missing end date as the one
    // difference for the sync to write.
    o.tax_rate = "0.0";
    o.interest_rate = "0.0";
    l.svc.create_plan("Stopped", "cost", "monthly", "9.5", "USD", "2025-01-01", o);
    // Deactivating through the service sets no end date, which gives the state this test needs.
    l.svc.update_plan("off", ordered_json{{"is_active", false}});
    const int before = l.commits();
    const QList<SubscriptionItem> items = l.items();
    QVERIFY(items[0].is_cancelled());
    sync_plans_to_service(l.svc, items);
    QCOMPARE(l.commits(), before + 1);
    const Plan p = l.svc.get_plan("off").value();
    QCOMPARE(p.end_date, clock_today().toString(Qt::ISODate));
    QVERIFY(!p.is_active);
    // The end date is now stored, so reading the plan again yields the same item and no further
    // write.
    sync_plans_to_service(l.svc, l.items());
    QCOMPARE(l.commits(), before + 1);
  }

  // A plan is created active even if its item is already cancelled. The second sync sees the
  // difference and deactivates it, and the third has nothing left to do, so a cancelled new item
  // takes two syncs to settle.
  void cancelled_new_item_created_active_then_deactivated() {
    Ledger l;
    SubscriptionItem it = make_item(
        {.id = "c", .name = "Gone", .amount = 3.0, .start_date = "2026-01-10", .day_of_month = 10, .tag = "软件"});
    it.end_date = QStringLiteral("2026-02-09");
    sync_plans_to_service(l.svc, {it});
    QVERIFY(l.svc.get_plan("c")->is_active);
    QCOMPARE(l.commits(), 1);
    sync_plans_to_service(l.svc, {it});
    QVERIFY(!l.svc.get_plan("c")->is_active);
    QCOMPARE(l.commits(), 2);
    sync_plans_to_service(l.svc, {it});
    QCOMPARE(l.commits(), 2);
  }

  // Creating a plan trims the name and upper-cases the currency, but an update stores them as
  // given. The second sync finds "Padded" and "USD" unlike the item, writes "  Padded  " and "usd"
  // back, and after that the texts agree.
  void ledger_normalisation_is_undone_by_next_sync() {
    Ledger l;
    SubscriptionItem it = make_item({.id = "n",
                                     .name = "  Padded  ",
                                     .amount = 1.0,
                                     .start_date = "2026-01-10",
                                     .day_of_month = 10,
                                     .tag = "软件"});
    it.currency = QStringLiteral("usd");
    sync_plans_to_service(l.svc, {it});
    QCOMPARE(l.svc.get_plan("n")->name, QStringLiteral("Padded"));
    QCOMPARE(l.svc.get_plan("n")->currency, QStringLiteral("USD"));
    sync_plans_to_service(l.svc, {it});
    QCOMPARE(l.commits(), 2);
    QCOMPARE(l.svc.get_plan("n")->name, QStringLiteral("  Padded  "));
    QCOMPARE(l.svc.get_plan("n")->currency, QStringLiteral("usd"));
    sync_plans_to_service(l.svc, {it});
    QCOMPARE(l.commits(), 2);
  }

  // The list passed to a sync is the complete set: a plan whose id is not in it is deleted, at one
  // commit per plan.
  void removed_items_delete_their_plans() {
    Ledger l;
    SubscriptionItem keep = make_item(
        {.id = "k", .name = "Keep", .amount = 1.0, .start_date = "2026-01-10", .day_of_month = 10, .tag = "软件"});
    SubscriptionItem gone = make_item(
        {.id = "g", .name = "Gone", .amount = 2.0, .start_date = "2026-01-10", .day_of_month = 10, .tag = "软件"});
    SubscriptionItem off = make_item(
        {.id = "o", .name = "Off", .amount = 3.0, .start_date = "2026-01-10", .day_of_month = 10, .tag = "软件"});
    off.end_date = QStringLiteral("2026-01-31");
    sync_plans_to_service(l.svc, {keep, gone, off});
    sync_plans_to_service(l.svc, {keep, gone, off});  // makes "o" inactive
    QVERIFY(!l.svc.get_plan("o")->is_active);
    const int before = l.commits();
    sync_plans_to_service(l.svc, {keep});
    // One commit for "g" and one for "o", so an inactive plan is deleted as well.
    QCOMPARE(l.commits(), before + 2);
    QCOMPARE(l.svc.list_plans().size(), 1);
    // An empty list is taken literally and removes the last plan. A caller whose items failed to
    // load must not pass one.
    sync_plans_to_service(l.svc, {});
    QCOMPARE(l.commits(), before + 3);
    QVERIFY(l.svc.list_plans().isEmpty());
    QCOMPARE(l.last_commit_operation(), QStringLiteral("delete_plan"));
  }

  // Items are written in list order with a commit each, not as one unit. The ledger refuses the
  // category of the second item, the exception reaches the caller, the first plan stays and the
  // third is not created.
  void refused_write_ends_sync() {
    Ledger l;
    SubscriptionItem bad = make_item(
        {.id = "b", .name = "Bad", .amount = 1.0, .start_date = "2026-01-10", .day_of_month = 10, .tag = "软件"});
    bad.category = QStringLiteral("gift");
    const QList<SubscriptionItem> items{
        make_item(
            {.id = "1", .name = "First", .amount = 1.0, .start_date = "2026-01-10", .day_of_month = 10, .tag = "软件"}),
        bad,
        make_item({.id = "3",
                   .name = "Third",
                   .amount = 3.0,
                   .start_date = "2026-01-10",
                   .day_of_month = 10,
                   .tag = "软件"})};
    QCOMPARE(varnok::test::thrown_message<InvalidArgument>([&] { sync_plans_to_service(l.svc, items); }),
             QStringLiteral("Invalid category 'gift'"));
    QCOMPARE(l.commits(), 1);
    QVERIFY(l.svc.get_plan("1").has_value());
    QVERIFY(!l.svc.get_plan("3").has_value());
  }

  void legacy_move_plans_read_and_settle() {
    Ledger l;
    const QString path = l.dir.filePath(QStringLiteral("dashboard.json"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Several fields are left out so that the move has to fill in defaults, such as the currency
    // CNY for "m1". Amounts come as whole, fractional and exponent numbers.
    f.write(R"({"timeline_zoom": 7, "subscriptions": [
      {"id": "m1", "name": "Whole", "amount": 15},
      {"id": "m2", "name": "Half", "category": "income", "billing_type": "yearly", "amount": 12.5, "tax_rate": 20},
      {"id": "m3", "name": "Tiny", "amount": 1e-07, "end_date": "2026-03-01"},
      {"id": "m4", "name": "Huge", "category": "debt", "amount": 1e16, "installment_months": 6, "interest_rate": 2.5}
    ]})");
    // Closing writes out the buffered text before the move opens the file by its path.
    f.close();
    QCOMPARE(migrate_from_dashboard_json(l.db, path), 4);
    // The move writes plans without recording commits, so the sync below counts from zero.
    QCOMPARE(l.commits(), 0);
    const QList<SubscriptionItem> items = l.items();
    QCOMPARE(items.size(), 4);
    // Looked up by id, so the checks do not depend on the order in which the plans are listed.
    QHash<QString, SubscriptionItem> by_id;
    for (const auto& it : items) by_id.insert(it.id, it);
    QCOMPARE(by_id.value("m1").amount, 15.0);
    QCOMPARE(by_id.value("m1").currency, QStringLiteral("CNY"));
    QCOMPARE(by_id.value("m2").amount, 12.5);
    QCOMPARE(by_id.value("m2").tax_rate, 20.0);
    // 12.5 less 20 percent tax is 10.0, which shows the rate is read as a percentage.
    QCOMPARE(by_id.value("m2").net_amount(), 10.0);
    QCOMPARE(by_id.value("m3").amount, 1e-7);
    QVERIFY(by_id.value("m3").is_cancelled());
    QCOMPARE(by_id.value("m4").amount, 1e16);
    QCOMPARE(by_id.value("m4").interest_rate, 2.5);
    // A debt with instalment months takes its end from the payment schedule, so it needs no stored
    // end date.
    QVERIFY(by_id.value("m4").uses_schedule_end_date());
    // The move's texts ("15", "0") are not the bridge's ("15.0", "0.0"): one update each, then quiet.
    sync_plans_to_service(l.svc, items);
    QCOMPARE(l.commits(), 4);
    QCOMPARE(l.svc.get_plan("m1")->amount, QStringLiteral("15.0"));
    QVERIFY(!l.svc.get_plan("m3")->is_active);
    sync_plans_to_service(l.svc, l.items());
    QCOMPARE(l.commits(), 4);
  }

  // A cached sync writes what an uncached one writes, also after writes the bridge did not make:
  // another connection's, the service's own, an undo and a schema change.
  void cached_sync_writes_the_same() {
    Ledger plain;
    Ledger cached;
    // Holds what the bridge remembers between syncs. It must outlive the calls and is passed for
    // one ledger alone; the plain ledger is synced without it.
    PlanSyncCache cache;
    QList<SubscriptionItem> items{make_item({.id = "a",
                                             .name = "Alpha",
                                             .amount = 15.0,
                                             .start_date = "2026-01-10",
                                             .day_of_month = 10,
                                             .tag = "软件"}),
                                  make_item({.id = "b",
                                             .name = "  Beta  ",
                                             .amount = 2.5,
                                             .start_date = "2026-01-10",
                                             .day_of_month = 10,
                                             .tag = "软件"}),
                                  make_item({.id = "c",
                                             .name = "Gamma",
                                             .amount = 7.0,
                                             .start_date = "2026-01-10",
                                             .day_of_month = 10,
                                             .tag = "软件"})};
    // Applies the same outside write to both ledgers, so a later difference can come from the
    // cache alone.
    auto both = [&](const std::function<void(Ledger&)>& outside) {
      outside(plain);
      outside(cached);
    };
    int step = 0;
    // Syncs both ledgers and compares their histories. It returns a bool because QVERIFY contains
    // a bare return and has to stand in the test slot itself; the step number in the warning shows
    // which call failed.
    auto sync = [&] {
      ++step;
      sync_plans_to_service(plain.svc, items);
      sync_plans_to_service(cached.svc, items, &cache);
      const QStringList want = ledger_story(plain);
      const QStringList got = ledger_story(cached);
      if (got != want) qWarning("step %d:\n%s\n---\n%s", step, qPrintable(got.join('\n')), qPrintable(want.join('\n')));
      return got == want;
    };
    QVERIFY(sync());
    QVERIFY(sync());  // "  Beta  " is stored trimmed, then written back as given
    QVERIFY(sync());
    items[0].amount = 16.25;
    QVERIFY(sync());

    both([](Ledger& l) {
      // The write goes past the service, which therefore cannot tell the cache about it. The block
      // closes the connection before the next sync, and that sync has to notice "99" and restore
      // 16.25.
      RawOther other(l.dir.filePath("finance.db"));
      exec_sql(other.db, "UPDATE plans SET amount = '99' WHERE id = 'a'");
    });
    QVERIFY(sync());
    QCOMPARE(cached.svc.get_plan("a")->amount, QStringLiteral("16.25"));

    both([](Ledger& l) { l.svc.update_plan("c", ordered_json{{"name", "Renamed"}}); });
    QVERIFY(sync());
    // The newest commit is the one in which the last sync put "Gamma" back. Undoing it brings
    // "Renamed" back, so the next sync must write again.
    both([](Ledger& l) { l.svc.undo_commit(l.query("SELECT id FROM ledger_commits ORDER BY rowid DESC LIMIT 1")); });
    QVERIFY(sync());
    // With the table renamed away, the cached sync must fail like the plain one. The items have
    // not changed, so answering from memory would show up here as a missing exception.
    both([](Ledger& l) { exec_sql(l.db.conn(), "ALTER TABLE plans RENAME TO plans_away"); });
    QVERIFY_THROWS_EXCEPTION(DatabaseError, sync_plans_to_service(plain.svc, items));
    QVERIFY_THROWS_EXCEPTION(DatabaseError, sync_plans_to_service(cached.svc, items, &cache));
    // After the failed call the same cache is used again and must still give the right writes.
    both([](Ledger& l) { exec_sql(l.db.conn(), "ALTER TABLE plans_away RENAME TO plans"); });
    QVERIFY(sync());

    // A removal and a new item in one sync: the histories also compare the order in which the
    // delete and the create were recorded.
    items.removeAt(1);
    items.append(make_item(
        {.id = "d", .name = "Delta", .amount = 1.0, .start_date = "2026-01-10", .day_of_month = 10, .tag = "软件"}));
    QVERIFY(sync());
    items.clear();
    QVERIFY(sync());
    QVERIFY(cached.svc.list_plans().isEmpty());
  }

  // A changed item is one update through the typed door whose commit and events are those of
  // the JSON form with all fifteen fields in the ledger's order.
  void changed_item_writes_the_json_form_s_commit() {
    // Both ledgers get the same first plan through the bridge. One is then updated by a sync and
    // the other by hand, so the last commits can be compared.
    Ledger bridge;
    Ledger json;
    SubscriptionItem it = make_item(
        {.id = "a", .name = "Alpha", .amount = 15.0, .start_date = "2026-01-10", .day_of_month = 10, .tag = "软件"});
    sync_plans_to_service(bridge.svc, {it});
    sync_plans_to_service(json.svc, {it});
    it.name = QStringLiteral("  Alpha 2 ");
    // This amount and the 1e16 tax rate below lie on either side of the change to exponent form,
    // giving "0.0000025" and "1E+16".
    it.amount = 0.0000025;
    it.end_date = QStringLiteral("2026-03-10");
    it.tax_rate = 1e16;
    it.interest_rate = 12.5;
    it.settled_at = QStringLiteral("2026-03-10T08:00:00");
    sync_plans_to_service(bridge.svc, {it});
    // ordered_json keeps the keys as written, so their order is part of what is compared. Fields
    // the item did not set, such as category, currency and instalment months, repeat what
    // make_item fills in and must follow if that changes. The false at the end follows from the
    // end date set on the item.
    json.svc.update_plan("a", ordered_json{{"name", "  Alpha 2 "},
                                           {"category", "cost"},
                                           {"billing_type", "monthly"},
                                           {"amount", "0.0000025"},
                                           {"currency", "USD"},
                                           {"start_date", "2026-01-10"},
                                           {"end_date", "2026-03-10"},
                                           {"day_of_month", 10},
                                           {"notes", ""},
                                           {"tag", "软件"},
                                           {"tax_rate", "1E+16"},
                                           {"installment_months", 1},
                                           {"interest_rate", "12.5"},
                                           {"settled_at", "2026-03-10T08:00:00"},
                                           {"is_active", false}});
    // Expects the ledger to hold at least one commit, since the result of get_commit is
    // dereferenced without a check.
    const auto last_commit = [](Ledger& l) {
      return *l.svc.get_commit(l.query("SELECT id FROM ledger_commits ORDER BY rowid DESC LIMIT 1"));
    };
    QCOMPARE(bridge.commits(), json.commits());
    QCOMPARE(last_commit(bridge).operation, QStringLiteral("update_plan"));
    QCOMPARE(test::commit_trace(bridge.svc, last_commit(bridge)), test::commit_trace(json.svc, last_commit(json)));
  }

  // An empty ledger gets a cash account in CNY, and a repeated call returns its id without another
  // commit.
  void default_account() {
    Ledger l;
    const QString id = ensure_default_account(l.svc);
    QCOMPARE(l.commits(), 1);
    const Account acc = l.svc.get_account(id).value();
    QCOMPARE(acc.name, QString::fromUtf8("默认 CNY"));
    QCOMPARE(acc.account_type, QStringLiteral("cash"));
    QCOMPARE(acc.currency, QStringLiteral("CNY"));
    QCOMPARE(ensure_default_account(l.svc), id);
    QCOMPARE(l.commits(), 1);
    const QString first = l.svc.create_account("Alipay", "alipay", "CNY").first.id;
    // With a second account present the call returns that one, not the default it made earlier, so
    // callers must not assume the id stays the same. The two commits are the two account
    // creations.
    QCOMPARE(ensure_default_account(l.svc), first);
    QCOMPARE(l.commits(), 2);
  }
};

// Runs without a GUI application, as nothing here opens a window.
QTEST_GUILESS_MAIN(TestFinancePlanBridge)
#include "tst_finance_plan_bridge.moc"
