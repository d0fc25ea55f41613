#include "platform/ping_command.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace varnok {

namespace {
constexpr int kSliceMs = 100;
constexpr int kPingThreadNice = 10;

// Starting a process copies the caller's page tables; a sweep starts many at once. The waiting
// thread (and the command it starts) yields to the interface thread on a small machine. Linux
// keeps a nice value per thread; the threads that run pings run nothing else.
void lower_this_thread_once() {
  thread_local bool lowered = false;
  if (lowered) return;
  lowered = true;
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  const int current = ::getpriority(PRIO_PROCESS, tid);
  if (current < kPingThreadNice) ::setpriority(PRIO_PROCESS, tid, kPingThreadNice);
}
}  // namespace

QStringList ping_command_arguments(const QString& target) {
  return {QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-W"), QStringLiteral("1"), target};
}

PingCommandResult run_ping_command(const QString& target, const PingCommandOptions& options) {
  PingCommandResult result;
  if (target.isEmpty() || target.startsWith(u'-') || target.startsWith(u'/')) return result;

  lower_this_thread_once();
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The classifier reads English words; LANGUAGE would override LC_ALL for message catalogues.
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
  env.remove(QStringLiteral("LANGUAGE"));
  process.setProcessEnvironment(env);
  process.setStandardInputFile(QProcess::nullDevice());
  process.setProcessChannelMode(QProcess::SeparateChannels);
  process.start(QStringLiteral("ping"), ping_command_arguments(target), QIODevice::ReadOnly);
  if (!process.waitForStarted(options.bound_ms)) return result;

  QElapsedTimer elapsed;
  elapsed.start();
  bool finished = false;
  while (!finished) {
    if (options.stop && options.stop->load()) {
      result.end = PingCommandResult::End::Stopped;
      break;
    }
    const qint64 left = options.bound_ms - elapsed.elapsed();
    if (left <= 0) {
      result.end = PingCommandResult::End::TimedOut;
      break;
    }
    finished = process.waitForFinished(int(std::min<qint64>(kSliceMs, left)));
    if (!finished && process.state() == QProcess::NotRunning) finished = true;
  }
  if (!finished) {
    process.kill();
    process.waitForFinished(1000);
    return result;
  }
  result.end = PingCommandResult::End::Exited;
  result.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  result.out = process.readAllStandardOutput();
  result.err = process.readAllStandardError();
  return result;
}

}  // namespace varnok
