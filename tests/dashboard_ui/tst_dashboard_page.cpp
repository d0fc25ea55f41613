#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <QTest>

#include "core/json_file.h"
#include "core/paths.h"
#include "dashboard_ui/dashboard_page.h"

using namespace varnok;

namespace {
QString dashboard_file() { return app_data_dir() + "/dashboard.json"; }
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
