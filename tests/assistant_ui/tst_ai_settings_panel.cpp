#include <QtTest>
#include <QLabel>

#include "assistant_ui/ai_settings_panel.h"

using namespace varnok;

class TestAiSettingsPanel : public QObject {
  Q_OBJECT

 private slots:
  void repairs_and_keeps_sessions() {
    const ordered_json stored = ordered_json::parse(
        "{\"sessions\": [{\"id\": \"a\", \"title\": \"t\", \"updated_at\": \"\", \"messages\": []}], "
        "\"current_session_id\": \"a\"}");
    AISettingsPanel panel(stored, "en");
    const ordered_json out = panel.selected_settings();
    QCOMPARE(out["active_provider"], "openrouter");
    QVERIFY(!out["openrouter_model"].get<std::string>().empty());
    QCOMPARE(out["openrouter_models"].size(), 1u);
    QCOMPARE(out["current_session_id"], "a");
    QCOMPARE(out["sessions"].size(), 1u);
    QVERIFY(panel.apply_changes());
  }

  void incomplete_custom_provider_is_refused_data() {
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("hint");
    QTest::newRow("en") << "en" << "Please fill in: API Key / Model";
    QTest::newRow("zh") << "zh" << "请补全：API Key / Model";
  }
  void incomplete_custom_provider_is_refused() {
    QFETCH(QString, lang);
    QFETCH(QString, hint);
    const ordered_json stored = ordered_json::parse(
        "{\"active_provider\": \"mine\", \"custom_providers\": [{\"name\": \"mine\", \"base_url\": \"https://x.test/v1\"}]}");
    AISettingsPanel panel(stored, lang);
    QVERIFY(!panel.apply_changes());
    const QLabel* label = panel.findChild<QLabel*>();
    QCOMPARE(label->text(), hint);
  }
};

QTEST_MAIN(TestAiSettingsPanel)
#include "tst_ai_settings_panel.moc"
