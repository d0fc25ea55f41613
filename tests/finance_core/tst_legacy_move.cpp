/*
 * Runs migrate_from_dashboard_json against real files: it moves the "subscriptions" list of
 * dashboard.json into the plans of finance.db in the same directory. A case writes the JSON as raw
 * bytes, runs the move and checks up to three results: the returned count, the plans read back
 * through plans(), and the bytes left in the JSON file. init() gives every run a new, empty
 * directory, so a ledger left by one case cannot change the count of the next.
 */
#include <QDate>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "core/clock.h"
#include "core/json_file.h"
#include "finance_core/db.h"
#include "finance_core/legacy_move.h"
#include "finance_core/repository.h"
#include "finance_core/sql.h"
#include "support/temp_ledger.h"

using namespace varnok;

namespace {
// "Now" for the tests whose results depend on today.
const QDateTime kFixedNow(QDate(2026, 3, 10), QTime(12, 0));

void write(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write");
  f.write(bytes);
}

// An unreadable file gives empty bytes; no expected content here is empty, so a missing file still
// fails the comparison.
QByteArray read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

using varnok::test::query_number;

}  // namespace

class TestLegacyMove : public QObject {
  Q_OBJECT
  QTemporaryDir dir_;
  QString data_;

  QString dashboard() const { return data_ + "/dashboard.json"; }
  // Opens the ledger anew on each call and closes it on return, so it sees what the move stored on
  // disk and holds no connection while the next move runs.
  QList<Plan> plans() {
    FinanceDB db(data_ + "/finance.db");
    return FinanceRepository(db.conn()).list_plans();
  }

 private slots:
  void init() {
    // Qt Test calls init() before each function and each data row, while dir_ lives as long as the
    // class; the static counter therefore keeps run1, run2 and so on apart.
    static int run = 0;
    data_ = dir_.filePath(QStringLiteral("run%1").arg(++run));
    QDir().mkpath(data_);
  }

  void no_file_still_creates_the_ledger() {
    QCOMPARE(migrate_from_dashboard_json(data_), 0);
    QVERIFY(QFile::exists(data_ + "/finance.db"));
    QVERIFY(plans().isEmpty());
  }

  void moves_entries_with_ids() {
    const ScopedTestClock clock(kFixedNow);
    // Five entries give three plans: the one without an id is skipped, and the second "a" loses to
    // the first. The trailing keys check that order ("z" before "a") survives the rewrite.
    write(dashboard(), QString::fromUtf8(R"({"version": 3, "subscriptions": [
      {"id": "a", "name": "网费", "category": "cost", "billing_type": "yearly", "amount": 9.99,
       "currency": "usd", "start_date": "2024-01-02", "day_of_month": 45,
       "installment_months": 0, "tax_rate": "6.50", "interest_rate": 15},
      {"name": "no id", "amount": 1},
      {"id": "b", "amount": 15.0, "day_of_month": "  7 ", "installment_months": 2.9},
      {"id": "a", "name": "second a"},
      {"id": "c", "amount": "letters"}
    ], "modules": {"z": 1, "a": 2}, "rate": 1e16})").toUtf8());
    QCOMPARE(migrate_from_dashboard_json(data_), 3);
    QList<Plan> stored = plans();
    QCOMPARE(stored.size(), 3);
    // Sorted by id so that stored[0], stored[1] and stored[2] are a, b and c whatever order the
    // listing uses.
    std::sort(stored.begin(), stored.end(), [](const Plan& x, const Plan& y) { return x.id < y.id; });
    const Plan a = stored[0];
    QCOMPARE(a.id, QStringLiteral("a"));
    QCOMPARE(a.name, QString::fromUtf8("网费"));
    QCOMPARE(a.billing_type, QStringLiteral("yearly"));
    QCOMPARE(a.amount, QStringLiteral("9.99"));
    QCOMPARE(a.currency, QStringLiteral("usd"));
    // The day is copied without clamping to the length of a month.
    QCOMPARE(a.day_of_month, 45);
    QCOMPARE(a.installment_months, 0);
    QCOMPARE(a.tax_rate, QStringLiteral("6.50"));
    QCOMPARE(a.interest_rate, QStringLiteral("15"));
    const Plan b = stored[1];
    // Number text survives: 15.0 stays "15.0" and the 15 above stays "15", which a trip through a
    // double would not keep apart.
    QCOMPARE(b.amount, QStringLiteral("15.0"));
    QCOMPARE(b.category, QStringLiteral("cost"));
    QCOMPARE(b.billing_type, QStringLiteral("monthly"));
    QCOMPARE(b.currency, QStringLiteral("CNY"));
    // A missing start date becomes today; the pinned clock keeps this check from failing around
    // midnight.
    QCOMPARE(b.start_date, clock_today().toString(Qt::ISODate));
    QCOMPARE(b.day_of_month, 7);
    // 2.9 is cut to 2, not rounded to 3.
    QCOMPARE(b.installment_months, 2);
    QCOMPARE(b.tax_rate, QStringLiteral("0"));
    QCOMPARE(stored[2].amount, QStringLiteral("letters"));
    for (const Plan& p : stored) {
      QVERIFY(p.is_active);
      QCOMPARE(p.created_at, a.created_at);
      QCOMPARE(p.updated_at, a.created_at);
    }
    // The key is gone, the other keys keep their order and values; no commit, no snapshot.
    QCOMPARE(read(dashboard()),
             QByteArray("{\n  \"version\": 3,\n  \"modules\": {\n    \"z\": 1,\n    \"a\": 2\n  "
                        "},\n  \"rate\": 1e+16\n}"));
    {
      FinanceDB db(data_ + "/finance.db");
      QCOMPARE(query_number(db.conn(), "SELECT COUNT(*) FROM ledger_commits"), 0);
      QCOMPARE(query_number(db.conn(), "SELECT COUNT(*) FROM backup_manifests"), 0);
    }
    QCOMPARE(migrate_from_dashboard_json(data_), 0);
    QCOMPARE(plans().size(), 3);
  }

  // Whole numbers are read as Python's int() reads them.
  void whole_number_text_data() {
    QTest::addColumn<QByteArray>("day");
    QTest::addColumn<int>("expected");
    QTest::newRow("underscore") << QByteArray(R"("1_0")") << 10;
    QTest::newRow("arabic-indic digit") << QByteArray(R"("\u0663")") << 3;
    QTest::newRow("blanks") << QByteArray(R"(" 7 ")") << 7;
    QTest::newRow("unicode blanks") << QByteArray(R"("\u3000 7\u001f")") << 7;
  }
  void whole_number_text() {
    QFETCH(QByteArray, day);
    QFETCH(int, expected);
    write(dashboard(), R"({"subscriptions": [{"id": "a", "day_of_month": )" + day + "}]}");
    QCOMPARE(migrate_from_dashboard_json(data_), 1);
    QCOMPARE(plans()[0].day_of_month, expected);
  }

  // Only inserted plans are counted. The stored "a" wins over the file, yet the key is still
  // removed, so the file ends as "{}".
  void existing_plan_is_untouched() {
    write(dashboard(), R"({"subscriptions": [{"id": "a", "name": "old"}]})");
    QCOMPARE(migrate_from_dashboard_json(data_), 1);
    write(dashboard(), R"({"subscriptions": [{"id": "a", "name": "new"}]})");
    QCOMPARE(migrate_from_dashboard_json(data_), 0);
    QCOMPARE(plans()[0].name, QStringLiteral("old"));
    QCOMPARE(read(dashboard()), QByteArray("{}"));
  }

  // One bad entry stops the whole move: "ok" comes before the null name and is still not stored.
  void unstorable_entry_changes_nothing_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("null name") << QByteArray(
        R"({"subscriptions": [{"id": "ok", "name": "x"}, {"id": "b", "name": null}]})");
    QTest::newRow("list text") << QByteArray(R"({"subscriptions": [{"id": "b", "tag": [1]}]})");
    // Text must be a whole number, although the JSON number 2.9 is accepted above.
    QTest::newRow("bad day") << QByteArray(
        R"({"subscriptions": [{"id": "b", "day_of_month": "3.5"}]})");
    QTest::newRow("not an object") << QByteArray(R"({"subscriptions": [{"id": "a"}, 5]})");
  }
  void unstorable_entry_changes_nothing() {
    QFETCH(QByteArray, content);
    write(dashboard(), content);
    QCOMPARE(migrate_from_dashboard_json(data_), 0);
    QCOMPARE(read(dashboard()), content);
    QVERIFY(plans().isEmpty());
  }

  // The bytes must match exactly; a needless rewrite would show, since rewriting changes the
  // layout.
  void nothing_to_move_leaves_file_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty list") << QByteArray(R"({"subscriptions": []})");
    // The word also occurs as a plain value, and the empty list holds line breaks and a tab, so
    // neither may be taken for entries to move.
    QTest::newRow("empty list, spaced, among events")
        << QByteArray("{\n  \"schedule_events\": [{\"note\": \"subscriptions\"}],\n  \"subscriptions\" :\n [\r\n\t] }");
    QTest::newRow("no key") << QByteArray(R"({"a": 1})");
    QTest::newRow("null") << QByteArray(R"({"subscriptions": null})");
    QTest::newRow("text") << QByteArray(R"({"subscriptions": "abc"})");
    QTest::newRow("object") << QByteArray(R"({"subscriptions": {"id": "a"}})");
    QTest::newRow("not json") << QByteArray("{\"subscriptions\": [");
    QTest::newRow("not object") << QByteArray(R"([{"id": "a"}])");
    QTest::newRow("bad utf-8") << QByteArray("{\"subscriptions\": [{\"id\": \"\xff\"}]}");
    QTest::newRow("bom") << QByteArray("\xEF\xBB\xBF{\"subscriptions\": [{\"id\": \"a\"}]}");
  }
  void nothing_to_move_leaves_file() {
    QFETCH(QByteArray, content);
    write(dashboard(), content);
    QCOMPARE(migrate_from_dashboard_json(data_), 0);
    QCOMPARE(read(dashboard()), content);
  }

  // A key written with escapes is still the key.
  void escaped_key_still_moves() {
    write(dashboard(), R"({"\u0073ubscriptions": [{"id": "a", "name": "A"}], "x": 1})");
    QCOMPARE(migrate_from_dashboard_json(data_), 1);
    QCOMPARE(read(dashboard()), QByteArray("{\n  \"x\": 1\n}"));
  }

  // Unlike an empty list, a filled list whose entries all lack a usable id is still removed,
  // though nothing is stored and the count is 0.
  void entries_without_id_still_drop_the_key() {
    write(dashboard(), R"({"subscriptions": [{"name": "no id"}, {"id": ""}, {"id": null}]})");
    QCOMPARE(migrate_from_dashboard_json(data_), 0);
    QCOMPARE(read(dashboard()), QByteArray("{}"));
  }
};

// The class is declared in a .cpp file, so the moc output has to be included after it for its
// meta-object to exist.
QTEST_GUILESS_MAIN(TestLegacyMove)
#include "tst_legacy_move.moc"
