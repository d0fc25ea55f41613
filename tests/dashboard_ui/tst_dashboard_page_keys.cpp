// The assistant's API keys in "dashboard.json": a key an older version left in clear is sealed
// at the first start, and a key that cannot be sealed is never lost without a word.
#include <QDir>
#include <QFile>
#include <QTest>

#include "core/json_file.h"
#include "core/paths.h"
#include "core/state_file_writer.h"
#include "dashboard_ui/dashboard_page.h"

using namespace varnok;

namespace {
QString dashboard_file() { return app_data_dir() + "/dashboard.json"; }
QByteArray read_bytes() {
  StateFileWriter::instance().flush();  // the saves queued so far are on disk
  QFile f(dashboard_file());
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}  // namespace

class TestDashboardPageKeys : public QObject {
  Q_OBJECT
 private slots:
  void init() { QFile::remove(dashboard_file()); }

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

};

QTEST_MAIN(TestDashboardPageKeys)
#include "tst_dashboard_page_keys.moc"
