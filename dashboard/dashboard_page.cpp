/*
 * Keeps the dashboard page's settings behind an empty layout: visibility flags, language,
 * translator, currency, decimal places and chat settings. The constructor switches on each
 * visibility key, and that seeding fixes the set of keys later calls can change. Setters bring
 * their input into range or replace it with a default instead of reporting an error.
 */
#include "dashboard/dashboard_page.h"

#include <QVBoxLayout>

#include "core/text_util.h"

namespace varnok {

const QList<QString>& DashboardPage::VISIBILITY_KEYS() {
  static const QList<QString> keys = {"mini_rate", "server_monitor", "timeline", "finance_group",
                                      "cost",      "income",         "debt"};
  return keys;
}

DashboardPage::DashboardPage(QWidget* parent, FinanceService* finance_service, const QString& language_code,
                             std::function<void()> open_app_settings)
    : QWidget(parent),
      _finance_service(finance_service),
      _language(language_code),
      _open_app_settings(std::move(open_app_settings)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addStretch(1);
  for (const QString& key : VISIBILITY_KEYS()) _visibility.insert(key, true);
}

void DashboardPage::update_rates(const ExchangeSnapshot*) {}

// Out-of-range values are pulled in, not refused: 0 becomes 1 and 12 becomes 8.
void DashboardPage::set_decimal_places(int places) { _decimal_places = std::clamp(places, 1, 8); }

void DashboardPage::set_translations(Translator t, const QString& language_code) {
  _t = std::move(t);
  _language = language_code;
}

void DashboardPage::save_state() {}

QMap<QString, bool> DashboardPage::get_dashboard_visibility() const { return _visibility; }

void DashboardPage::set_settlement_currency(const QString& code, bool) {
  // " eur " becomes "EUR", and a blank code falls back to USD below.
  const QString c = py_strip(code).toUpper();
  _settlement_currency = c.isEmpty() ? QStringLiteral("USD") : c;
}

void DashboardPage::apply_dashboard_visibility(const QMap<QString, bool>& flags, bool) {
  // Keys that are not in _visibility are dropped, and those absent from flags keep their value.
  for (auto it = flags.constBegin(); it != flags.constEnd(); ++it)
    if (_visibility.contains(it.key())) _visibility[it.key()] = it.value();
}

void DashboardPage::_save_ai_chat_settings(const ordered_json& settings) {
  // Null, arrays and plain values become an empty object, so _ai_chat is an object after each
  // call.
  _ai_chat = settings.is_object() ? settings : ordered_json::object();
}

}  // namespace varnok
