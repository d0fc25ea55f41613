#pragma once
// The assistant's apply and verify operations over the dashboard's state: the tools of one reply
// run in order against the state (item and server changes on working copies, handed over once at
// the end of the batch or before an undo), each effect leaving one English note; the verdict then
// reads the state once. No widgets: the views follow the state's notice.
#include <QString>
#include <QStringList>
#include <utility>

#include "assistant/ai_tools.h"

namespace varnok {

class DashboardState;

// The notes of the batch, never empty ("No changes were applied." when nothing happened). A
// ledger refusal while the items are handed over ends the batch with the ledger's error; what
// was stored or committed before stays.
QStringList apply_dashboard_tools(DashboardState& state, const ToolCalls& tools);

// (true, "") when every effect is in the state and no note reports a failure; else false and the
// reason. Changes nothing.
std::pair<bool, QString> verify_dashboard_tools(const DashboardState& state, const ToolCalls& tools,
                                                const QStringList& notes);

}  // namespace varnok
