// Runs one action of each kind through the dashboard page as a user and the assistant do (add,
// edit, cancel and delete an item; add and remove a server; add an event; a chat turn with tools;
// the window's save) over a fresh data folder, and prints after each action "dashboard.json" and
// the ledger's plans, commits and audit events. Random ids become "<id N>" (numbered by first
// appearance), wall-clock stamps of the ledger "<time>", the scripted model's port "<port>" and
// sealed keys "<sealed>", so two builds of the program can be
// compared with diff. Only what every build of the page offers is used.
//
//   dashboard_actions > out.txt     (LOCALAPPDATA, HOME, XDG_* set to fresh folders)
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <cstdio>
#include <sqlite3.h>

#include "assistant_ui/ai_composer_widgets.h"
#include "assistant_ui/finance_ai_dialog.h"
#include "core/clock.h"
#include "core/paths.h"
#include "core/state_file_writer.h"
#include "dashboard/dashboard_records.h"
#include "dashboard_ui/cost_income_card.h"
#include "dashboard_ui/dashboard_page.h"
#include "dashboard_ui/item_dialog.h"
#include "dashboard_ui/server_monitor_card.h"
#include "dashboard_ui/timeline_schedule_card.h"
#include "finance_core/db.h"
#include "finance_core/service.h"
#include "support/chat_turn_script.h"
#include "support/scripted_model.h"
#include "ui/dialog_runner.h"

using namespace varnok;

namespace {

QString data_file(const char* name) { return QDir(app_data_dir()).filePath(QString::fromLatin1(name)); }

class Canon {
 public:
  // Ids, the scripted model's port and sealed keys (a fresh nonce each time) as fixed words.
  QString text(QString s) {
    static const QRegularExpression port(QStringLiteral("127\\.0\\.0\\.1:\\d+"));
    static const QRegularExpression sealed(QStringLiteral("(_protected\": \")[^\"]*"));
    s.replace(port, QStringLiteral("127.0.0.1:<port>"));
    s.replace(sealed, QStringLiteral("\\1<sealed>"));
    static const QRegularExpression uuid(QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"));
    QString out;
    qsizetype at = 0;
    for (auto it = uuid.globalMatch(s); it.hasNext();) {
      const auto m = it.next();
      out += s.mid(at, m.capturedStart() - at);
      auto found = ids_.constFind(m.captured());
      if (found == ids_.cend()) found = ids_.insert(m.captured(), QStringLiteral("<id %1>").arg(ids_.size() + 1));
      out += *found;
      at = m.capturedEnd();
    }
    return out + s.mid(at);
  }

 private:
  QHash<QString, QString> ids_;
};

QString rows(sqlite3* db, const char* sql) {
  static const QRegularExpression stamp(QStringLiteral("\\d{4}-\\d\\d-\\d\\d[T ]\\d\\d:\\d\\d:\\d\\d(\\.\\d+)?"));
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
  QStringList out;
  while (st && sqlite3_step(st) == SQLITE_ROW) {
    QStringList cols;
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
      const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
      cols.append(t ? QString::fromUtf8(t) : QStringLiteral("NULL"));
    }
    out.append(cols.join(u'|'));
  }
  sqlite3_finalize(st);
  return out.join(u'\n').replace(stamp, QStringLiteral("<time>"));
}

struct Driver {
  FinanceDB db{data_file("finance.db")};
  FinanceService svc{db, data_file("finance_backups")};
  Canon canon;
  int step = 0;

  void dump(const char* action) {
    StateFileWriter::instance().flush();  // the saves queued so far are on disk
    QFile f(data_file("dashboard.json"));
    const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(no file)");
    QString out = QStringLiteral("==== %1. %2\n---- dashboard.json (%3 bytes)\n").arg(++step).arg(action).arg(bytes.size());
    out += QString::fromUtf8(bytes) + QStringLiteral("\n---- plans\n");
    out += rows(db.conn(), "SELECT * FROM plans ORDER BY name, id");
    out += QStringLiteral("\n---- ledger_commits\n") + rows(db.conn(), "SELECT * FROM ledger_commits ORDER BY rowid");
    out += QStringLiteral("\n---- audit_events\n") + rows(db.conn(), "SELECT * FROM audit_events ORDER BY rowid");
    out += QStringLiteral("\n---- transactions\n") + rows(db.conn(), "SELECT * FROM transactions ORDER BY rowid");
    out += QStringLiteral("\n---- accounts\n") + rows(db.conn(), "SELECT * FROM accounts ORDER BY rowid");
    out += QStringLiteral("\n---- snapshots: %1\n").arg(svc.list_backups(100000).size());
    std::fputs(canon.text(out).toUtf8().constData(), stdout);
  }
};

QString id_of(const CostIncomeCard* card, const QString& name) {
  for (const SubscriptionItem& item : card->get_items())
    if (item.name == name) return item.id;
  qFatal("no item %s", qPrintable(name));
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ScopedTestClock clock(QDateTime(QDate(2026, 5, 10), QTime(9, 0, 0)));
  register_finance_ai_dialog();
  test::ScriptedModel model;
  Driver d;
  DashboardPage page(nullptr, &d.svc, QStringLiteral("en"));
  page.set_translations([](const QString& key) { return key; }, QStringLiteral("en"));
  page.set_settlement_currency(QStringLiteral("USD"), false);
  page.resize(1000, 700);
  page.show();
  d.dump("page built");

  // The item dialog, filled as a user fills it.
  QString name = QStringLiteral("Netflix");
  QString amount = QStringLiteral("15.5");
  DialogHooks hooks;
  hooks.exec = [&](QDialog* dialog) {
    auto* item = qobject_cast<AddSubscriptionDialog*>(dialog);
    if (!item) return int(QDialog::Rejected);
    item->name_edit()->setText(name);
    item->amount_edit()->setText(amount);
    item->save_button()->click();
    return item->result();
  };
  hooks.question = [](const QuestionRequest&) { return true; };
  hooks.text_input = [](const TextInputRequest&) { return std::optional<QString>(QStringLiteral("198.51.100.7")); };
  ScopedDialogHooks scope(hooks);

  page.sub_card()->add_button(QStringLiteral("cost"))->click();
  d.dump("add an item (dialog)");
  name = QStringLiteral("Netflix HD");
  amount = QStringLiteral("19.99");
  page.sub_card()->_on_edit(id_of(page.sub_card(), QStringLiteral("Netflix")));
  d.dump("edit the item (dialog)");
  page.sub_card()->_on_cancel(id_of(page.sub_card(), QStringLiteral("Netflix HD")));
  d.dump("cancel the item");
  name = QStringLiteral("Gym");
  amount = QStringLiteral("30");
  page.sub_card()->add_button(QStringLiteral("cost"))->click();
  page.sub_card()->_on_delete(id_of(page.sub_card(), QStringLiteral("Netflix HD")));
  d.dump("add a second item, delete the first");

  page.server_card()->_on_add();
  d.dump("add a server to the monitor");
  page.server_card()->_remove(QStringLiteral("198.51.100.7"));
  d.dump("remove that server");

  page.timeline_card()->add_or_update_event(ScheduleEvent::create(QStringLiteral("2026-06-01"), QStringLiteral("Dentist"),
                                                                  QStringLiteral("10:00"), QStringLiteral("#fbbf24")));
  d.dump("add an event");

  // A chat turn whose reply carries tools of several kinds.
  page._save_ai_chat_settings(test::local_settings(model.base_url(), "sk-driver"));
  model.push_reply(QStringLiteral(
      R"({"message":"Done.","tools":[{"tool":"add","name":"Cursor","amount":20,"currency":"USD","billing_type":"monthly"},)"
      R"({"tool":"update","match_name":"Gym","amount":35,"notes":"pool"},)"
      R"({"tool":"add_server","name":"Box","target":"vps.example.com","billing_amount":60,"currency":"usd"},)"
      R"({"tool":"add_schedule_event","date":"2026-06-02","note":"Renew"},)"
      R"({"tool":"set_mini_rate_amounts","amounts":{"usd":"100"}},)"
      R"({"tool":"add_ping_target","target":"192.0.2.1"},)"
      R"({"tool":"create_transaction","direction":"expense","amount":"12.50","currency":"USD","date":"2026-05-09"}]})"));
  page.floating_ai_button()->click();
  auto* popup = qobject_cast<FinanceAIDialog*>(page.ai_dialog());
  if (!popup) qFatal("no popup");
  auto* input = popup->findChild<ComposerEdit*>(QStringLiteral("_input"));
  input->setPlainText(QStringLiteral("add Cursor 20 USD monthly and more"));
  QTest::keyClick(input, Qt::Key_Return);
  if (!QTest::qWaitFor([&] { return !popup->turn_running(); }, 30000)) qFatal("the turn did not end");
  d.dump("a chat turn with tools");

  emit page.server_card()->server_remove_requested(QStringLiteral("vps.example.com"));  // its row's Delete
  d.dump("remove the assistant's server");

  page.save_state();
  d.dump("the window's save");
  // DASHBOARD_ACTIONS_GRAB=file.png keeps a picture of the page as it ends.
  if (const QString grab = qEnvironmentVariable("DASHBOARD_ACTIONS_GRAB"); !grab.isEmpty()) {
    popup->hide();
    page.resize(1200, 1400);
    QCoreApplication::processEvents();
    page.grab().save(grab);
  }
  set_ai_popup_factory({});
  return 0;
}
