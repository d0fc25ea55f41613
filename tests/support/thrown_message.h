#pragma once
// The message of the exception a call throws, so a test compares it in one line.
#include <QString>
#include <utility>

namespace varnok::test {

// The text of an exception: its message() or text() where it has one, else what().
template <typename E>
QString exception_text(const E& e) {
  if constexpr (requires { e.message(); }) {
    return e.message();
  } else if constexpr (requires { e.text(); }) {
    return e.text();
  } else {
    return QString::fromUtf8(e.what());
  }
}

// The text of the E that `call` throws; "<no exception>" when it returns. Other exceptions pass.
template <typename E, typename F>
QString thrown_message(F&& call) {
  try {
    std::forward<F>(call)();
  } catch (const E& e) {
    return exception_text(e);
  }
  return QStringLiteral("<no exception>");
}

}  // namespace varnok::test
