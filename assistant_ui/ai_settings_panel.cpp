#include "assistant_ui/ai_settings_panel.h"

#include <QLabel>
#include <QStringList>
#include <QVBoxLayout>

#include "assistant/dashboard_ai_settings.h"
#include "core/text_util.h"

namespace varnok {

AISettingsPanel::AISettingsPanel(const ordered_json& settings, const QString& language_code, QWidget* parent)
    : QWidget(parent), _settings(_normalize_settings(settings)), _language(language_code) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  _hint = new QLabel(this);
  _hint->setObjectName(QStringLiteral("DialogText"));
  _hint->setTextFormat(Qt::PlainText);
  _hint->setWordWrap(true);
  _hint->hide();
  layout->addWidget(_hint);
  layout->addStretch(1);
}

bool AISettingsPanel::apply_changes() {
  const std::string active = _settings.value("active_provider", "openrouter");
  if (active == "openrouter") {
    _hint->hide();
    return true;
  }
  QStringList missing;
  for (const auto& p : _settings["custom_providers"]) {
    if (!p.is_object() || p.value("name", "") != active) continue;
    const auto blank = [&](const char* key) {
      auto it = p.find(key);
      return it == p.end() || !it->is_string() || is_blank(to_q(it->get<std::string>()));
    };
    if (blank("base_url")) missing << QStringLiteral("API URL");
    if (blank("api_key")) missing << QStringLiteral("API Key");
    if (blank("model")) missing << QStringLiteral("Model");
    if (p.value("protocol", "") == "gateway_action" && blank("action")) missing << QStringLiteral("Action");
    break;
  }
  if (missing.isEmpty()) {
    _hint->hide();
    return true;
  }
  const bool zh = _language == QLatin1String("zh");
  _hint->setText((zh ? QStringLiteral("请补全：") : QStringLiteral("Please fill in: ")) + missing.join(QStringLiteral(" / ")));
  _hint->show();
  return false;
}

ordered_json AISettingsPanel::selected_settings() const { return _settings; }

}  // namespace varnok
