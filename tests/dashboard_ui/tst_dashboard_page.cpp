#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <sys/stat.h>
#include <QTest>

#include "core/json_file.h"
#include "core/paths.h"
#include "dashboard_ui/dashboard_page.h"

using namespace varnok;

namespace {
QString dashboard_file() { return app_data_dir() + "/dashboard.json"; }
QByteArray read_bytes() {
  QFile f(dashboard_file());
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}  // namespace

class TestDashboardPage : public QObject {
  Q_OBJECT
 private slots:
  void init() { QFile::remove(dashboard_file()); }

  void visibility_and_settlement_persist() {
    {
      DashboardPage page(nullptr, nullptr, "en");
      page.apply_dashboard_visibility({{"cost", false}, {"bogus", false}}, false);
      QCOMPARE(page.get_dashboard_visibility().value("cost"), false);
      QVERIFY(!QFile::exists(dashboard_file()));  // a preview stores nothing
      page.apply_dashboard_visibility({{"timeline", false}}, true);
      // A new call lays its flags over the stored ones, so the unstored preview is gone.
      QCOMPARE(page.get_dashboard_visibility().value("cost"), true);
      page.set_settlement_currency(" eur ", true);
    }
    DashboardPage again(nullptr, nullptr, "en");
    QCOMPARE(again.get_dashboard_visibility().value("timeline"), false);
    QCOMPARE(again.get_dashboard_visibility().size(), 7);
    QCOMPARE(again.get_settlement_currency(), QStringLiteral("EUR"));
  }

  void assistant_keys_are_stored_protected() {
    {
      DashboardPage page(nullptr, nullptr, "en");
      ordered_json s = page.get_ai_chat_settings();
      s["openrouter_api_key"] = "sk-or-very-secret";
      page._save_ai_chat_settings(s);
    }
    QFile f(dashboard_file());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(!f.readAll().contains("sk-or-very-secret"));
    DashboardPage again(nullptr, nullptr, "en");
    QCOMPARE(again.get_ai_chat_settings()["openrouter_api_key"].get<std::string>(), "sk-or-very-secret");
  }

  // An older file holds keys in clear: the first start that reads it seals them.
  void plain_keys_are_sealed_at_first_start() {
    QVERIFY(write_file_atomic(dashboard_file(), R"({"timeline_zoom": 3, "ai_chat": {"openrouter_api_key": "sk-plain-1",
        "custom_providers": [{"name": "mine", "api_key": " sk-plain-2 "}, {"name": "open", "api_key": ""}]}})"));
    {
      DashboardPage page(nullptr, nullptr, "en");
      QCOMPARE(page.get_ai_chat_settings()["openrouter_api_key"].get<std::string>(), "sk-plain-1");
    }
    const QByteArray bytes = read_bytes();
    QVERIFY(!bytes.contains("sk-plain"));
    const ordered_json ai = read_json_file(dashboard_file())->at("ai_chat");
    QVERIFY(!ai.value("openrouter_api_key_protected", std::string()).empty());
    QVERIFY(!ai["custom_providers"][0].value("api_key_protected", std::string()).empty());
    QVERIFY(!ai["custom_providers"][1].contains("api_key_protected"));
    QCOMPARE(read_json_file(dashboard_file())->value("timeline_zoom", 0), 3);
    DashboardPage again(nullptr, nullptr, "en");
    QCOMPARE(again.get_ai_chat_settings()["custom_providers"][0]["api_key"].get<std::string>(), "sk-plain-2");
  }

  // Without a way to protect keys nothing is lost: the file keeps its plain key, and a Save that
  // cannot store a key says so and keeps it for this run.
  void keys_that_cannot_be_sealed_are_kept() {
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    QVERIFY(write_file_atomic(QDir(app_data_dir()).filePath("blocker"), "x"));
    qputenv("XDG_CONFIG_HOME", (QDir(app_data_dir()).filePath("blocker") + "/config").toUtf8());
    const QByteArray old = R"({"ai_chat": {"openrouter_api_key": "sk-plain-1"}})";
    QVERIFY(write_file_atomic(dashboard_file(), old));
    {
      DashboardPage page(nullptr, nullptr, "en");
      QCOMPARE(read_bytes(), old);
      ordered_json s = page.get_ai_chat_settings();
      s["openrouter_api_key"] = "sk-new";
      QVERIFY(!page._save_ai_chat_settings(s));
      QVERIFY(!read_bytes().contains("sk-new"));
      QCOMPARE(page.get_ai_chat_settings()["openrouter_api_key"].get<std::string>(), "sk-new");
    }
    qputenv("XDG_CONFIG_HOME", config);
    DashboardPage page(nullptr, nullptr, "en");
    ordered_json s = page.get_ai_chat_settings();
    s["openrouter_api_key"] = "sk-new";
    QVERIFY(page._save_ai_chat_settings(s));
  }

  void unchanged_state_is_not_rewritten() {
    DashboardPage page(nullptr, nullptr, "en");
    page.save_state();
    const auto inode = [] { struct stat st {}; ::stat(QFile::encodeName(dashboard_file()).constData(), &st); return st.st_ino; };
    const auto before = inode();
    page.save_state();
    QCOMPARE(inode(), before);  // a rewrite would rename a new file into place
    QFile::remove(dashboard_file());
    page.save_state();  // a removed file is written again
    QVERIFY(QFile::exists(dashboard_file()));
    page.apply_dashboard_visibility({{"debt", false}}, true);
    QCOMPARE(read_json_file(dashboard_file())->at("dashboard_visibility").value("debt", true), false);
  }

  void unknown_keys_survive_a_save() {
    QVERIFY(write_file_atomic(dashboard_file(), R"({"servers_note": "mine", "timeline_zoom": 3})"));
    DashboardPage page(nullptr, nullptr, "en");
    page.save_state();
    const ordered_json doc = *read_json_file(dashboard_file());
    QCOMPARE(doc.value("servers_note", std::string()), "mine");
    QCOMPARE(doc.value("timeline_zoom", 0), 3);
  }
};

QTEST_MAIN(TestDashboardPage)
#include "tst_dashboard_page.moc"
