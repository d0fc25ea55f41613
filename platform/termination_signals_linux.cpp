/*
 * Turns SIGTERM and SIGHUP into Qt signals by way of a pipe. The handler writes one byte per
 * signal, the notifier wakes the event loop, and drain() empties the pipe and emits requested()
 * for each byte. The pipe outlives the object, and a later object uses it again.
 */
#include "platform/termination_signals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace varnok {
namespace {

// The self-pipe: the handler may only make async-signal-safe calls, so it writes the signal's
// number and the event loop does the rest.
int g_pipe[2] = {-1, -1};

void on_signal(int signal_number) {
  // write() may change errno while the interrupted code is about to read it.
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal_number);
  [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

void set_action(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(signal_number, &action, nullptr);
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
  // Non-blocking, so that a full pipe cannot hang the handler and drain() ends on an empty one.
  if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::drain);
  set_action(SIGTERM, on_signal);
  set_action(SIGHUP, on_signal);
}

TerminationSignals::~TerminationSignals() {
  if (!notifier_) return;
  set_action(SIGTERM, SIG_DFL);
  set_action(SIGHUP, SIG_DFL);
}

void TerminationSignals::drain() {
  unsigned char bytes[16];
  for (;;) {
    const ssize_t n = ::read(g_pipe[0], bytes, sizeof bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (ssize_t i = 0; i < n; ++i) emit requested(bytes[i]);
  }
}

}  // namespace varnok
