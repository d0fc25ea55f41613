#pragma once
// Applying and verifying one reply's tool calls through the dashboard's callbacks.
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>

#include "assistant/ai_tools.h"

namespace varnok {

struct ToolExecutionResult {
  bool attempted = false;  // the apply callback was started
  bool verified = false;   // the verify callback ran and passed
  QStringList notes;       // apply notes, trimmed, empty ones left out
  QString error;           // a callback's failure message, or the verify reason (trimmed)
};

using ApplyToolsFn = std::function<QStringList(const ToolCalls&)>;
using VerifyToolsFn = std::function<std::pair<bool, QString>(const ToolCalls&, const QStringList&)>;

// Runs apply, then verify, and folds every failure into the result. Never throws.
ToolExecutionResult execute_and_verify_tools(const ToolCalls& calls, const ApplyToolsFn& apply,
                                             const VerifyToolsFn& verify);

}  // namespace varnok
