#include "dashboard_ui/dashboard_page.h"

#include <QVBoxLayout>

#include "assistant/dashboard_ai_settings.h"
#include "common/constants.h"
#include "core/paths.h"
#include "dashboard/dashboard_store.h"

namespace varnok {

const QList<QString>& DashboardPage::VISIBILITY_KEYS() { return DASHBOARD_VISIBILITY_KEYS(); }

DashboardPage::DashboardPage(QWidget* parent, FinanceService* finance_service, const QString& language_code,
                             std::function<void()> open_app_settings)
    : QWidget(parent),
      _finance_service(finance_service),
      _language(language_code),
      _open_app_settings(std::move(open_app_settings)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addStretch(1);
  _data = std::make_unique<DashboardDataManager>();
  _visibility = _data->get_dashboard_visibility();
  _settlement_currency = _data->get_settlement_currency();
  // A key an older version left in clear is sealed at the first start that reads it.
  if (const std::optional<ordered_json> sealed = sealed_stored_form(_data->get_ai_chat_settings())) {
    _data->set_ai_chat_settings(*sealed);
    _data->save();
  }
}

DashboardPage::~DashboardPage() = default;

void DashboardPage::update_rates(const ExchangeSnapshot*) {}

void DashboardPage::set_decimal_places(int places) { _decimal_places = std::clamp(places, 1, 8); }

void DashboardPage::set_translations(Translator t, const QString& language_code) {
  _t = std::move(t);
  _language = language_code;
}

void DashboardPage::save_state() {
  _data->set_dashboard_visibility(_visibility);
  _data->set_settlement_currency(_settlement_currency);
  if (!_data->save()) throw FileSystemError("could not write " + _data->path().toStdString());
}

QMap<QString, bool> DashboardPage::get_dashboard_visibility() const { return _visibility; }

void DashboardPage::set_settlement_currency(const QString& code, bool persist) {
  _settlement_currency = normalize_settlement_currency(code);
  if (persist) {
    _data->set_settlement_currency(_settlement_currency);
    _data->save();
  }
}

void DashboardPage::apply_dashboard_visibility(const QMap<QString, bool>& flags, bool persist) {
  _visibility = _data->get_dashboard_visibility();
  for (auto it = flags.constBegin(); it != flags.constEnd(); ++it)
    if (_visibility.contains(it.key())) _visibility[it.key()] = it.value();
  if (persist) {
    _data->set_dashboard_visibility(_visibility);
    _data->save();
  }
}

ordered_json DashboardPage::get_ai_chat_settings() const {
  return _unsealed_ai_settings ? *_unsealed_ai_settings : _normalize_settings(_data->get_ai_chat_settings());
}

bool DashboardPage::_save_ai_chat_settings(const ordered_json& settings) {
  // Keys reach the file only in their protected form. A key that cannot be protected is not
  // written; this run keeps using it from memory, and the caller says so.
  const ordered_json plain = _normalize_settings(settings);
  const ordered_json stored = _ai_chat_storage_form(plain);
  const bool sealed = every_api_key_sealed(plain, stored);
  _unsealed_ai_settings = sealed ? std::nullopt : std::optional<ordered_json>(plain);
  _data->set_ai_chat_settings(stored);
  _data->save();
  return sealed;
}

}  // namespace varnok
