// The assistant settings page in the settings dialog's scrolling tab: Save with a custom provider
// that lacks its address and model brings the message into view, wherever the page was scrolled.
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include "assistant/dashboard_ai_settings.h"
#include "assistant_ui/ai_settings_panel.h"

using namespace varnok;

class TestAiSettingsPageScroll : public QObject {
  Q_OBJECT

 private slots:
  void missing_fields_message_is_scrolled_into_view() {
    ordered_json settings = _default_settings();
    settings["active_provider"] = "Broken";
    settings["custom_providers"] =
        ordered_json::array({{{"name", "Broken"}, {"base_url", ""}, {"api_key", "k"}, {"model", ""}}});
    QScrollArea area;
    area.setWidgetResizable(true);
    auto* page = new AISettingsPanel(settings, QStringLiteral("en"));
    area.setWidget(page);
    area.resize(480, 220);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    area.verticalScrollBar()->setValue(0);
    QVERIFY(!page->apply_changes());
    QVERIFY(page->_error_label->isVisible());
    QCOMPARE(page->_error_label->text(), QStringLiteral("Please fill in: API URL / Model"));
    QTRY_VERIFY(area.verticalScrollBar()->value() > 0);
    const QRect in_view(page->_error_label->mapTo(area.viewport(), QPoint(0, 0)), page->_error_label->size());
    QVERIFY2(area.viewport()->rect().contains(in_view),
             qPrintable(
                 QStringLiteral("%1,%2 in %3").arg(in_view.y()).arg(in_view.bottom()).arg(area.viewport()->height())));
  }
};

QTEST_MAIN(TestAiSettingsPageScroll)
#include "tst_ai_settings_page_scroll.moc"
