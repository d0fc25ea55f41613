/*
 * Runs the apply callback, cleans its notes and passes them to the verify callback. An exception
 * in apply ends the run before verify; one in verify still leaves the notes in the result.
 */
#include "assistant/ai_executor.h"

#include <exception>

#include "core/text_util.h"

namespace varnok {

namespace {

// The message of the exception in flight; empty for one without a message.
QString current_failure_message() {
  // Rethrows the exception being handled to reach its type, so call this only inside a catch
  // block; elsewhere a bare throw ends the program.
  try {
    throw;
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QString();
  }
}

}  // namespace

ToolExecutionResult execute_and_verify_tools(const ToolCalls& calls, const ApplyToolsFn& apply,
                                             const VerifyToolsFn& verify) {
  ToolExecutionResult result;
  if (calls.isEmpty()) return result;
  result.attempted = true;

  QStringList raw;
  try {
    if (apply) raw = apply(calls);
  } catch (...) {
    result.error = current_failure_message();
    return result;
  }
  for (const QString& note : raw) {
    const QString kept = py_strip(note);
    if (!kept.isEmpty()) result.notes.append(kept);
  }

  // Without a verify callback this stays false, so the result is never reported as verified.
  std::pair<bool, QString> outcome{false, QString()};
  try {
    if (verify) outcome = verify(calls, result.notes);
  } catch (...) {
    result.error = current_failure_message();
    return result;
  }
  result.verified = outcome.first;
  result.error = py_strip(outcome.second);
  return result;
}

}  // namespace varnok
