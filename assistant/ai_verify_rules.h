#pragma once
// The verdict on an applied batch of tool calls, without widgets: whether the dashboard's state
// as read after the apply holds what each tool asked for, and whether a note reports a failure.
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <utility>

#include "assistant/ai_tools.h"
#include "core/ordered_map.h"
#include "dashboard/dashboard_records.h"

namespace varnok {

// The dashboard's state as the verdict reads it, once.
struct AiVerifyState {
  QList<SubscriptionItem> items;
  QList<ScheduleEvent> events;
  QList<ServerRecord> servers;
  QSet<QString> manual_targets;
  QStringList mini_rate_currencies;  // upper case
  OrderedMap<QString> mini_rate_amounts;
};

// (true, "") when every tool's effect is found and no note reports a failure; else false and the
// first reason: a number field that did not read, a missing effect, a note with "error" or
// "failed" in it, a note of a field that did not read, a note that the named
// item was not found, or a batch that changed nothing although it asked for more than removing
// monitor targets.
std::pair<bool, QString> verify_ai_tool_batch(const ToolCalls& tools, const QStringList& notes,
                                              const AiVerifyState& state);

}  // namespace varnok
