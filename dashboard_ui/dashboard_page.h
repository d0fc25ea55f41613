#pragma once
// The dashboard page of the main window. This first form holds the page's settings (decimal
// places, settlement currency, module visibility, the assistant's settings), keeps them in
// "dashboard.json" through the dashboard store, and shows an empty page.
#include <QMap>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "common/translations.h"
#include "core/json_file.h"

class QLabel;

namespace varnok {

class DashboardDataManager;
class FinanceService;
struct ExchangeSnapshot;

class DashboardPage : public QWidget {
  Q_OBJECT

 public:
  // The seven module flags in their order.
  static const QList<QString>& VISIBILITY_KEYS();

  DashboardPage(QWidget* parent, FinanceService* finance_service, const QString& language_code = QStringLiteral("zh"),
                std::function<void()> open_app_settings = {});
  ~DashboardPage() override;

  // A new snapshot (or none) for the page's rate cards.
  void update_rates(const ExchangeSnapshot* snapshot);
  void set_decimal_places(int places);
  void set_translations(Translator t, const QString& language_code);
  // Writes the page's state; throws on a failed write.
  void save_state();
  QMap<QString, bool> get_dashboard_visibility() const;
  QString get_settlement_currency() const { return _settlement_currency; }
  void set_settlement_currency(const QString& code, bool persist = false);
  void apply_dashboard_visibility(const QMap<QString, bool>& flags, bool persist = false);
  // The assistant's settings as last stored, repaired, with plain keys in memory only.
  ordered_json get_ai_chat_settings() const;
  // Stores the settings; false when an API key could not be protected and so was not written.
  bool _save_ai_chat_settings(const ordered_json& settings);

  int decimal_places() const { return _decimal_places; }
  QString language_code() const { return _language; }
  FinanceService* finance_service() const { return _finance_service; }

 private:
  FinanceService* _finance_service;
  QString _language;
  std::function<void()> _open_app_settings;
  Translator _t;
  int _decimal_places = 1;
  QString _settlement_currency = QStringLiteral("USD");
  QMap<QString, bool> _visibility;
  std::unique_ptr<DashboardDataManager> _data;
  // The settings last saved while a key in them could not be protected (it lives only here).
  std::optional<ordered_json> _unsealed_ai_settings;
};

}  // namespace varnok
