/*
 * Runs the commit service, the repository and the JSON image functions against a real SQLite file.
 * Every test gets a database named after its function; init builds the three members one on top of
 * the other and cleanup drops them in reverse. The tests open a commit, record before and after
 * images into it, then read the stored rows back through the repository or a plain count. The
 * exact text of an image is pinned because audit events store it and the rebuild functions at the
 * end turn it back into records.
 */
#include <QTemporaryDir>
#include <QTest>

#include "finance_core/commit.h"
#include "finance_core/db.h"
#include "finance_core/errors.h"
#include "finance_core/repository.h"
#include "finance_core/sql.h"

using namespace varnok;

namespace {
// A table name cannot be bound as an SQL parameter, so it is formatted into the text. The -1 for a
// missing row cannot be mistaken for an empty table.
qint64 count(sqlite3* db, const char* table) {
  Statement s(db, qPrintable(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)));
  return s.step() ? s.int64(0) : -1;
}
}  // namespace

class TestCommit : public QObject {
  Q_OBJECT
  QTemporaryDir dir_;
  std::unique_ptr<FinanceDB> db_;
  std::unique_ptr<FinanceRepository> repo_;
  std::unique_ptr<CommitService> commits_;

 private slots:
  void init() {
    // The folder lives as long as the test object, so the function name is what separates one
    // test's data from another's. Rows of a data-driven test share a name and so reopen the same
    // file, which is harmless for rebuild_whole_numbers because it writes nothing.
    db_ = std::make_unique<FinanceDB>(
        dir_.filePath(QStringLiteral("%1.db").arg(QTest::currentTestFunction())));
    repo_ = std::make_unique<FinanceRepository>(db_->conn());
    commits_ = std::make_unique<CommitService>(*repo_);
  }
  void cleanup() {
    // The order matters: the service was built from the repository, and the repository from the
    // connection of db_.
    commits_.reset();
    repo_.reset();
    db_.reset();
  }

  void rolled_back_write_leaves_nothing() {
    try {
      WriteTransaction txn(db_->conn());
      LedgerCommit c = commits_->begin("create_plan", "Create plan: x");
      Plan p;
      p.id = "p";
      p.name = "x";
      repo_->insert_plan(p);
      commits_->record_create(c, "plan", p.id, p);
      commits_->finalize(c, 1);
      // Leaves the block with the transaction still open, after the plan, the event and the
      // finalized commit have all been written. Unwinding destroys txn, and the three zero counts
      // show that everything went with it.
      throw InvalidArgument(QStringLiteral("late failure"));
    } catch (const InvalidArgument&) {
    }
    QCOMPARE(count(db_->conn(), "ledger_commits"), 0);
    QCOMPARE(count(db_->conn(), "audit_events"), 0);
    QCOMPARE(count(db_->conn(), "plans"), 0);
  }

  void same_key_gives_one_commit() {
    const LedgerCommit first = commits_->begin("create_account", "first", "key-1");
    // The key alone decides: a different operation and description still return the first commit
    // unchanged.
    const LedgerCommit again = commits_->begin("delete_plan", "second", "key-1");
    QCOMPARE(again, first);
    QCOMPARE(again.operation, QStringLiteral("create_account"));
    QCOMPARE(count(db_->conn(), "ledger_commits"), 1);
    // Without a key, equal arguments give separate commits. These two plus the keyed one make the
    // 3 counted below.
    const LedgerCommit a = commits_->begin("create_account");
    const LedgerCommit b = commits_->begin("create_account");
    QVERIFY(a.id != b.id);
    QCOMPARE(a.id.size(), 36);
    QCOMPARE(a.id, a.id.toLower());
    QCOMPARE(a.status, QStringLiteral("committed"));
    QCOMPARE(count(db_->conn(), "ledger_commits"), 3);
  }

  void finalize_sets_count() {
    LedgerCommit c = commits_->begin("bulk_void_posted");
    // Updates the caller's commit as well as the stored row, hence the two comparisons.
    commits_->finalize(c, 7);
    QCOMPARE(c.affected_rows, 7);
    QCOMPARE(repo_->get_commit(c.id)->affected_rows, 7);
  }

  void images_are_exact() {
    Account a;
    a.id = "id-1";
    a.name = QString::fromUtf8("默认 \"CNY\"\\钱包\n\ttab\r\b\f") + QChar(0x01) + QChar(0x1f) +
             QChar(0x7f);
    a.account_type = "cash";
    a.currency = "CNY";
    a.balance = "15.50";
    a.created_at = "2024-01-01T00:00:00";
    a.updated_at = "2024-01-01T00:00:00";
    QCOMPARE(to_json_image(a),
             QString::fromUtf8("{\"id\": \"id-1\", \"name\": \"默认 \\\"CNY\\\"\\\\钱包\\n\\ttab"
                               "\\r\\b\\f\\u0001\\u001f\x7f\", \"account_type\": \"cash\", "
                               "\"currency\": \"CNY\", \"balance\": \"15.50\", \"notes\": \"\", "
                               "\"is_active\": true, \"created_at\": \"2024-01-01T00:00:00\", "
                               "\"updated_at\": \"2024-01-01T00:00:00\"}"));
    // A default Plan has empty text for category, billing type and amount. These are not the
    // fallbacks plan_from_json uses for missing keys, which rebuild_defaults checks.
    QCOMPARE(to_json_image(Plan{}),
             QStringLiteral("{\"id\": \"\", \"name\": \"\", \"category\": \"\", "
                            "\"billing_type\": \"\", \"amount\": \"\", \"currency\": \"\", "
                            "\"start_date\": \"\", \"end_date\": \"\", \"day_of_month\": 1, "
                            "\"notes\": \"\", \"tag\": \"\", \"tax_rate\": \"0\", "
                            "\"installment_months\": 1, \"interest_rate\": \"0\", "
                            "\"settled_at\": \"\", \"is_active\": true, \"created_at\": \"\", "
                            "\"updated_at\": \"\"}"));
    // In an image of empty values this sequence follows each key once, so the count is the number
    // of fields and changes when one is added.
    QCOMPARE(to_json_image(Transaction{}).count(QStringLiteral("\": ")), 19);
    // The image reads back as the same record.
    QCOMPARE(account_from_json(*parse_json_image(to_json_image(a))), a);
  }

  void events_and_map_forms() {
    LedgerCommit c = commits_->begin("update_plan", QString::fromUtf8("Update plan: 房租"), "k");
    Plan before;
    before.id = "p";
    before.name = QString::fromUtf8("房租");
    Plan after = before;
    after.amount = "100";
    commits_->record_update(c, "plan", "p", before, after);
    commits_->record_delete(c, "plan", "p", after);
    // Inserted last but dated 2000, so it is expected at index 0, ahead of the two events recorded
    // above.
    AuditEvent broken{"e-bad", c.id, "plan", "p", "update", "{not json", "", "2000-01-01T00:00:00"};
    repo_->insert_audit_event(broken);
    const auto events = repo_->list_audit_events_for_commit(c.id);
    QCOMPARE(events.size(), 3);
    QCOMPARE(events[0].id, QStringLiteral("e-bad"));
    QCOMPARE(events[1].action, QStringLiteral("update"));
    QCOMPARE(events[1].before_json, to_json_image(before));
    // A delete has no state afterwards, so its after image is empty text.
    QCOMPARE(events[2].after_json, QString());

    const ordered_json commit_map = commit_to_map(*repo_->get_commit(c.id));
    QStringList keys;
    for (const auto& [key, value] : commit_map.items()) keys << QString::fromStdString(key);
    // ordered_json keeps insertion order, so this checks the order of the keys and not just their
    // presence.
    QCOMPARE(keys, (QStringList{"id", "operation", "description", "affected_rows", "status",
                                "created_at", "undone_at"}));
    QCOMPARE(commit_map["description"].get<std::string>(), "Update plan: 房租");

    // Text that does not parse and text that is empty both become an empty object; event_to_map
    // does not throw for either.
    const ordered_json bad = event_to_map(events[0]);
    QVERIFY(bad["before"].is_object() && bad["before"].empty());
    QVERIFY(bad["after"].is_object() && bad["after"].empty());
    const ordered_json update = event_to_map(events[1]);
    QCOMPARE(update["after"]["amount"].get<std::string>(), "100");
    QCOMPARE(update["before"]["name"].get<std::string>(), "房租");
    QCOMPARE(update["before"]["day_of_month"].get<int>(), 1);
  }

  // Whole numbers in an image are read as Python's int() reads them.
  void rebuild_whole_numbers_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("expected");  // -1: refused
    QTest::newRow("number") << QByteArray("12") << 12;
    QTest::newRow("text underscore") << QByteArray(R"("1_0")") << 10;
    QTest::newRow("text arabic-indic digit") << QByteArray(R"("\u0663")") << 3;
    QTest::newRow("text blanks") << QByteArray(R"(" 7 ")") << 7;
    QTest::newRow("text separator blank") << QByteArray(R"("\u001f7")") << 7;
    QTest::newRow("text fraction") << QByteArray(R"("3.5")") << -1;
    QTest::newRow("beyond 64 bits") << QByteArray("1e30") << -1;
  }
  void rebuild_whole_numbers() {
    QFETCH(QByteArray, value);
    QFETCH(int, expected);
    // The value is pasted in as raw JSON, so a row can supply a number or a quoted string: "1_0"
    // with its quotes gives {"day_of_month": "1_0"}, which reads as 10.
    const ordered_json image = ordered_json::parse(R"({"day_of_month": )" + value.toStdString() + "}");
    if (expected < 0) {
      QVERIFY_THROWS_EXCEPTION(InvalidArgument, plan_from_json(image));
      return;
    }
    QCOMPARE(plan_from_json(image).day_of_month, expected);
  }

  void rebuild_defaults() {
    const Plan p = plan_from_json(ordered_json::object());
    QCOMPARE(p.category, QStringLiteral("cost"));
    QCOMPARE(p.billing_type, QStringLiteral("monthly"));
    QCOMPARE(p.amount, QStringLiteral("0"));
    QCOMPARE(p.currency, QStringLiteral("CNY"));
    QVERIFY(p.is_active);
    const Transaction t = transaction_from_json(ordered_json::object());
    QCOMPARE(t.direction, QStringLiteral("expense"));
    // is_active follows truthiness: 0 and empty text are false, while "no" is true because it is
    // text that is not empty.
    const Account a = account_from_json(ordered_json::parse(R"({"is_active": 0})"));
    QCOMPARE(a.account_type, QStringLiteral("other"));
    QVERIFY(!a.is_active);
    QVERIFY(!account_from_json(ordered_json::parse(R"({"is_active": ""})")).is_active);
    QVERIFY(account_from_json(ordered_json::parse(R"({"is_active": "no"})")).is_active);
    // An empty object means defaults, but an image that is no object is refused.
    QVERIFY_THROWS_EXCEPTION(InvalidArgument, plan_from_json(ordered_json::array()));
  }
};

QTEST_GUILESS_MAIN(TestCommit)
#include "tst_commit.moc"
