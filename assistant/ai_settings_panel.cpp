/*
 * Holds a normalised copy of the assistant settings and checks that the active custom provider has
 * its required fields filled. The constructor runs the stored settings through normalized, and the
 * later steps rely on the shape this gives: apply_changes reads the provider fields from it, and
 * selected_settings hands out a copy. All the panel shows is one hint label, hidden until a check
 * finds blank fields.
 */
#include "assistant/ai_settings_panel.h"

#include <QLabel>
#include <QStringList>
#include <QVBoxLayout>

#include "core/text_util.h"

namespace varnok {

namespace {

constexpr const char* kDefaultOpenRouterModel = "kwaipilot/kat-coder-pro-v2";

// Only the seven keys written below survive, and a value of the wrong type counts as absent. Input
// that is not an object gives the full set of defaults.
ordered_json normalized(const ordered_json& in) {
  ordered_json out = ordered_json::object();
  const ordered_json src = in.is_object() ? in : ordered_json::object();
  const auto text_or = [&](const char* key, const std::string& fallback) {
    auto it = src.find(key);
    return (it != src.end() && it->is_string()) ? it->get<std::string>() : fallback;
  };
  const auto list_or_empty = [&](const char* key) {
    auto it = src.find(key);
    return (it != src.end() && it->is_array()) ? *it : ordered_json::array();
  };
  std::string model = to_std(py_strip(to_q(text_or("openrouter_model", ""))));
  if (model.empty()) model = kDefaultOpenRouterModel;
  std::string provider = to_std(py_strip(to_q(text_or("active_provider", ""))));
  if (provider.empty()) provider = "openrouter";
  ordered_json models = list_or_empty("openrouter_models");
  // An absent or empty list is seeded with the chosen model, so the list has at least one entry.
  if (models.empty()) models.push_back(model);
  out["active_provider"] = provider;
  out["openrouter_model"] = model;
  out["openrouter_models"] = models;
  out["openrouter_api_key"] = text_or("openrouter_api_key", "");
  out["custom_providers"] = list_or_empty("custom_providers");
  out["sessions"] = list_or_empty("sessions");
  out["current_session_id"] = text_or("current_session_id", "");
  return out;
}

}  // namespace

AISettingsPanel::AISettingsPanel(const ordered_json& settings, const QString& language_code, QWidget* parent)
    : QWidget(parent), _settings(normalized(settings)), _language(language_code) {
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
  // normalized made this an array, so it can be walked without a check. The first entry with the
  // active name decides; later namesakes are not looked at.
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
  // Hiding matters here too, as the message of an earlier refused call may still be showing.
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
