// The chat popup on the dashboard page: opened by the page's "AI" button over a real ledger and
// data folder, talking to a scripted model on loopback.
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>

#include "assistant/dashboard_ai_settings.h"
#include "assistant_ui/ai_composer_widgets.h"
#include "assistant_ui/finance_ai_dialog.h"
#include "core/json_file.h"
#include "core/paths.h"
#include "core/state_file_writer.h"
#include "dashboard/dashboard_state.h"
#include "dashboard_ui/cost_income_card.h"
#include "dashboard_ui/dashboard_page.h"
#include "finance_core/db.h"
#include "finance_core/service.h"
#include "finance_core/sql.h"
#include "support/chat_turn_script.h"
#include "support/scripted_model.h"

using namespace varnok;
using varnok::test::ScriptedModel;
using varnok::test::kHel;
using varnok::test::kLo;
using varnok::test::local_settings;
using varnok::test::push_conversational_preamble;

namespace {

const char* const kKey = "sk-popup-secret-0815";

QString data_file(const char* name) { return QDir(app_data_dir()).filePath(QString::fromLatin1(name)); }

QString text_of(const ordered_json& v) { return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString(); }

// The file's bytes with the sealed key of its one provider left out.
QByteArray without_sealed_key(QByteArray bytes) {
  const std::optional<ordered_json> doc = parse_json(bytes.toStdString());
  if (!doc) return bytes;
  const QByteArray blob =
      QByteArray::fromStdString((*doc)["ai_chat"]["custom_providers"][0].value("api_key_protected", ""));
  if (!blob.isEmpty()) bytes.replace(blob, "sealed");
  return bytes;
}

struct Fixture {
  FinanceDB db{data_file("finance.db")};
  FinanceService svc{db, data_file("finance_backups")};
  DashboardPage page{nullptr, &svc, "en"};

  Fixture() {
    register_finance_ai_dialog();
    // The main window hands the page its language after construction.
    page.set_translations([](const QString& key) { return key; }, "en");
    page.resize(1000, 700);
    page.show();
  }
  ~Fixture() { set_ai_popup_factory({}); }
  FinanceAIDialog* click_ai() {
    page.floating_ai_button()->click();
    return qobject_cast<FinanceAIDialog*>(page.ai_dialog());
  }
  void send(FinanceAIDialog* popup, const QString& text) {
    auto* input = popup->findChild<ComposerEdit*>("_input");
    input->setPlainText(text);
    QTest::keyClick(input, Qt::Key_Return);
  }
};

}  // namespace

class TestDashboardAiPopup : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    QDir(app_data_dir()).removeRecursively();
    QDir().mkpath(app_data_dir());
  }

  // A streamed turn through the page: the session reaches dashboard.json, the key only protected.
  void turn_is_stored_through_the_page() {
    ScriptedModel model;
    push_conversational_preamble(model);
    model.push_stream({kHel, kLo, "data: [DONE]"});
    Fixture f;
    f.page._save_ai_chat_settings(local_settings(model.base_url(), kKey));
    FinanceAIDialog* popup = f.click_ai();
    QVERIFY(popup && popup->isVisible());
    QCOMPARE(popup->active_provider().label(), "Local: m-1");
    f.send(popup, "tell me");
    QVERIFY(QTest::qWaitFor([&] { return !popup->turn_running(); }, 20000));

    const ordered_json doc = read_json_file(data_file("dashboard.json")).value_or(ordered_json());
    const ordered_json& chat = doc["ai_chat"];
    QCOMPARE(text_of(chat["current_session_id"]), popup->current_session_id());
    const ordered_json& messages = chat["sessions"][0]["messages"];
    QCOMPARE(messages.size(), 2u);
    QCOMPARE(text_of(messages[1]["content"]), "Hello");
    QCOMPARE(text_of(chat["sessions"][0]["title"]), "tell me");
    QCOMPARE(text_of(chat["custom_providers"][0]["api_key"]), "");
    QVERIFY(!text_of(chat["custom_providers"][0]["api_key_protected"]).isEmpty());
    StateFileWriter::instance().flush();
    for (const QString& name : QDir(app_data_dir()).entryList(QDir::Files)) {
      QFile file(QDir(app_data_dir()).filePath(name));
      QVERIFY(file.open(QIODevice::ReadOnly));
      QVERIFY2(!file.readAll().contains(kKey), qPrintable(name));
    }

    // The button toggles: a second press closes the popup.
    f.page.floating_ai_button()->click();
    QVERIFY(QTest::qWaitFor([&] { return !popup->isVisible(); }));

    // A popup built afresh (a restart) opens the same session.
    const QString open = popup->current_session_id();
    Fixture again;
    FinanceAIDialog* second = again.click_ai();
    QCOMPARE(second->current_session_id(), open);
    QCOMPARE(second->history().size(), 2u);
  }

  // The popup's saves take the stored sessions over instead of copying them: the file is the one
  // a whole save of the same sessions writes, byte for byte (but for the sealed key, sealed anew
  // with a fresh nonce by each whole save), turn after turn.
  void popup_saves_write_what_a_whole_save_writes() {
    ScriptedModel model;
    for (int turn = 0; turn < 2; ++turn) {
      push_conversational_preamble(model);
      model.push_stream({kHel, kLo, "data: [DONE]"});
    }
    Fixture f;
    ordered_json settings = local_settings(model.base_url(), kKey);
    ordered_json open = new_chat_session("en", QDateTime(QDate(2026, 3, 1), QTime(9, 0)));
    for (int i = 0; i < 40; ++i)
      open["messages"].push_back({{"role", i % 2 ? "assistant" : "user"},
                                  {"content", "message number " + std::to_string(i) + " of the open chat"}});
    ordered_json other = new_chat_session("en", QDateTime(QDate(2026, 2, 1), QTime(9, 0)));
    other["messages"].push_back({{"role", "user"}, {"content", "  padded, repaired when stored  "}});
    settings["sessions"] = ordered_json::array({open, other});
    settings["current_session_id"] = open["id"];
    f.page._save_ai_chat_settings(settings);
    FinanceAIDialog* popup = f.click_ai();
    QVERIFY(popup);
    for (int turn = 0; turn < 2; ++turn) {
      f.send(popup, turn == 0 ? "tell me" : "  and more  ");
      QVERIFY(QTest::qWaitFor([&] { return !popup->turn_running(); }, 20000));
      popup->hide();
      StateFileWriter::instance().flush();
      QFile file(data_file("dashboard.json"));
      QVERIFY(file.open(QIODevice::ReadOnly));
      const QByteArray by_popup = without_sealed_key(file.readAll());
      file.close();
      QVERIFY(by_popup.contains("and more") == (turn == 1));
      ordered_json whole = f.page.get_ai_provider_settings();
      whole["sessions"] = popup->sessions();
      whole["current_session_id"] = popup->current_session_id().toStdString();
      f.page._save_ai_chat_settings(whole);
      StateFileWriter::instance().flush();
      QVERIFY(file.open(QIODevice::ReadOnly));
      QCOMPARE(without_sealed_key(file.readAll()), by_popup);
      file.close();
      popup->show();
    }
  }

  // One extraction reply with a call: applied to the cost card and the ledger, then reported.
  void add_netflix_through_the_chat() {
    ScriptedModel model;
    model.push_reply(R"({"message":"Added Netflix.","tools":[{"tool":"add","name":"Netflix","category":"cost",)"
                     R"("tag":"AI","billing_type":"monthly","amount":15,"currency":"USD"}]})");
    Fixture f;
    f.page._save_ai_chat_settings(local_settings(model.base_url(), kKey));
    const auto commits = [&] {
      Statement st(f.db.conn(), "SELECT COUNT(*) FROM ledger_commits WHERE operation = 'create_plan'");
      return st.step() ? st.int64(0) : -1;
    };
    const qint64 creates = commits();
    const qsizetype snapshots = f.svc.list_backups(1000).size();
    FinanceAIDialog* popup = f.click_ai();
    f.send(popup, "add Netflix 15 USD monthly");
    QVERIFY(QTest::qWaitFor([&] { return !popup->turn_running(); }, 20000));
    QCOMPARE(model.request_count(), 1);
    bool shown = false;
    for (const SubscriptionItem& item : f.page.sub_card()->get_items()) shown |= item.name == "Netflix";
    QVERIFY(shown);
    QCOMPARE(commits(), creates + 1);
    QCOMPARE(f.svc.list_backups(1000).size(), snapshots + 1);
    QStringList stored;
    for (const ordered_json& m : popup->history()) stored << text_of(m["role"]) + "|" + text_of(m["content"]);
    QCOMPARE(stored, (QStringList{"user|add Netflix 15 USD monthly", "assistant|Added Netflix.",
                                  "assistant|Applied to dashboard:\nAdded item: Netflix"}));
  }

  // A turn whose change did not happen, or was not stored, never reads as applied.
  void turns_that_did_not_happen_data() {
    QTest::addColumn<QString>("tools");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("store_fails");
    QTest::newRow("amount that is no number") << R"({"tool":"update","match_name":"Cursor","amount":"NaN"})"
                                              << "Unreadable amount 'NaN'" << false;
    QTest::newRow("amount with a currency sign") << R"({"tool":"update","match_name":"Cursor","amount":"$25"})"
                                                 << "Unreadable amount '$25'" << false;
    QTest::newRow("event that is not there") << R"({"tool":"remove_schedule_event","event_id":"no-such-id"})"
                                             << "Target not found: no-such-id" << false;
    QTest::newRow("dashboard.json cannot be written")
        << R"({"tool":"add_schedule_event","date":"2026-06-01","note":"Dentist"})"
        << "Saving dashboard.json failed: the change is not stored yet" << true;
  }
  void turns_that_did_not_happen() {
    QFETCH(QString, tools);
    QFETCH(QString, reason);
    QFETCH(bool, store_fails);
    ScriptedModel model;
    model.push_reply(QStringLiteral(R"({"message":"Done it.","tools":[%1]})").arg(tools));
    Fixture f;
    f.page._save_ai_chat_settings(local_settings(model.base_url(), kKey));
    SubscriptionItem cursor = SubscriptionItem::create("Cursor", "cost", "monthly", 20.0, "USD", "2026-01-10", "");
    f.page.state().set_items({cursor});
    if (store_fails) {
      StateFileWriter::instance().flush();  // the saves so far are written before the file goes
      QFile::remove(data_file("dashboard.json"));
      QVERIFY(QDir().mkpath(data_file("dashboard.json")));  // every write of the file fails
    }
    FinanceAIDialog* popup = f.click_ai();
    f.send(popup, "do it");
    QVERIFY(QTest::qWaitFor([&] { return !popup->turn_running(); }, 20000));
    QStringList stored;
    for (const ordered_json& m : popup->history()) stored << text_of(m["role"]) + "|" + text_of(m["content"]);
    QCOMPARE(stored,
             (QStringList{"user|do it", "assistant|I executed the action, but verification failed: " + reason}));
    QCOMPARE(f.svc.list_plans(false).at(0).amount, QString("20.0"));
    if (store_fails) QVERIFY(QDir(data_file("dashboard.json")).removeRecursively());
  }

  // Closed by the window system during a stalled turn, the popup is kept: the button reopens the
  // same one, and the late reply is stored once, in the session that sent it.
  void closed_during_a_turn_the_same_popup_reopens() {
    ScriptedModel model;
    push_conversational_preamble(model);
    model.push_stream({kHel, kLo, "data: [DONE]"}, 700);
    Fixture f;
    f.page._save_ai_chat_settings(local_settings(model.base_url(), kKey));
    QPointer<FinanceAIDialog> popup = f.click_ai();
    f.send(popup, "tell me");
    const QString session = popup->current_session_id();
    QVERIFY(QTest::qWaitFor([&] { return model.request_count() >= 5; }, 20000));
    popup->close();  // what Alt+F4 does
    QVERIFY(!popup->isVisible());
    QCOMPARE(f.page.ai_dialog(), popup.data());
    QCOMPARE(f.click_ai(), popup.data());
    QVERIFY(popup->isVisible());
    popup->close();
    QVERIFY(popup->turn_running());
    // When the turn has ended the page forgets and deletes the closed popup.
    QVERIFY(QTest::qWaitFor([&] { return popup.isNull(); }, 20000));
    QVERIFY(f.page.ai_dialog() == nullptr);

    const ordered_json doc = read_json_file(data_file("dashboard.json")).value_or(ordered_json());
    const ordered_json& sessions = doc["ai_chat"]["sessions"];
    int replies = 0;
    for (const ordered_json& s : sessions) {
      for (const ordered_json& m : s["messages"]) replies += text_of(m["content"]) == "Hello";
    }
    QCOMPARE(replies, 1);
    QCOMPARE(text_of(sessions[0]["id"]), session);
    QCOMPARE(text_of(sessions[0]["messages"][1]["content"]), "Hello");

    FinanceAIDialog* fresh = f.click_ai();
    QVERIFY(fresh);
    QCOMPARE(fresh->current_session_id(), session);
    QCOMPARE(fresh->history().size(), 2u);
  }
};

QTEST_MAIN(TestDashboardAiPopup)
#include "tst_dashboard_ai_popup.moc"
