// The page's apply and verify operations for the assistant's tool calls. Until they are written
// the apply step changes nothing and the verify step refuses.
#include "dashboard_ui/dashboard_page.h"

namespace varnok {

QStringList DashboardPage::_apply_ai_finance_actions(const ToolCalls&) {
  return {QStringLiteral("No changes were applied.")};
}

std::pair<bool, QString> DashboardPage::_verify_ai_finance_actions(const ToolCalls&, const QStringList&) {
  return {false, QStringLiteral("not available")};
}

}  // namespace varnok
