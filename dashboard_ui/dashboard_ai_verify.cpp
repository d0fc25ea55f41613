// The page's verify operation for an applied batch of tool calls: reads the page's state once
// and hands it to the verdict rules. Changes nothing.
#include <QSet>

#include "assistant/ai_verify_rules.h"
#include "dashboard/dashboard_store.h"
#include "dashboard_ui/cost_income_card.h"
#include "dashboard_ui/dashboard_page.h"
#include "dashboard_ui/timeline_schedule_card.h"

namespace varnok {

std::pair<bool, QString> DashboardPage::_verify_ai_finance_actions(const ToolCalls& tools, const QStringList& notes) {
  const QStringList manual = _data->get_ping_targets();
  QStringList currencies;
  for (const QString& code : _data->get_mini_rate_currencies()) currencies.append(code.toUpper());
  const AiVerifyState state{.items = _sub_card->get_items(),
                            .events = _timeline_card->get_events(),
                            .servers = _server_records,
                            .manual_targets = QSet<QString>(manual.begin(), manual.end()),
                            .mini_rate_currencies = currencies,
                            .mini_rate_amounts = _data->get_mini_rate_amounts()};
  return verify_ai_tool_batch(tools, notes, state);
}

}  // namespace varnok
