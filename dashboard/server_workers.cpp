/*
 * Runs pings and country lookups as thread-pool tasks and turns raw ping output into an alive
 * flag, a latency and a short detail. A worker is built on the interface thread, runs once on a
 * pool thread, emits its result through the carrier and is then deleted by the pool. Pings watch
 * one shared stop flag; lookups watch either that flag or one made for their owner and kept in a
 * registry. At quit, stop_server_tasks empties the queues before it sets the flags, so waiting
 * tasks are dropped and running ones are told to end.
 */
#include "dashboard/server_workers.h"

#include <QCoreApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QThread>
#include <QThreadPool>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <langinfo.h>
#include <mutex>
#include <string>
#include <vector>

#include "core/text_util.h"
#include "platform/http_client.h"
#include "platform/ping_command.h"

namespace varnok {

namespace {

constexpr int kPingBoundMs = 4000;
constexpr int kMinPingThreads = 16;

const QString kPingFailed = QStringLiteral("Ping failed");
const QString kTimedOut = QStringLiteral("Request timed out");

// The Unicode option widens \d, \w and \s beyond ASCII, so a captured number may hold digits of
// another script; read_number converts them.
QRegularExpression pattern(const QString& re) {
  return QRegularExpression(re, QRegularExpression::CaseInsensitiveOption |
                                    QRegularExpression::UseUnicodePropertiesOption);
}

// A captured run of digits (any script, as Unicode-aware \d matches) with an optional fraction.
std::optional<double> read_number(const QString& text) {
  std::string ascii;
  for (const QChar c : text) {
    if (c == u'.') {
      ascii.push_back('.');
    } else if (c.isDigit() && c.digitValue() >= 0) {
      ascii.push_back(char('0' + c.digitValue()));
    } else {
      return std::nullopt;
    }
  }
  // A dot needs a digit on both sides, although strtod alone would accept ".5" or "5.".
  if (ascii.empty() || ascii.front() == '.' || ascii.back() == '.') return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(ascii.c_str(), &end);
  // The whole text must be consumed, so "1.2.3" is refused, and a digit run too large for a double
  // becomes infinity and is refused as well.
  if (end != ascii.c_str() + ascii.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Takes the first reply time in the text, else the average of a Chinese summary line, else -1.
// Fractions are cut off, not rounded: "time=23.7 ms" gives 23, "time=0.045 ms" gives 0 and
// "time<1ms" gives 1.
int parse_latency(const QString& text) {
  static const QRegularExpression kLatency[] = {
      pattern(QStringLiteral("time[=<]\\s*(\\d+(?:\\.\\d+)?)\\s*ms")),
      pattern(QStringLiteral("平均 = (\\d+)\\w*")),
  };
  for (const QRegularExpression& re : kLatency) {
    const auto m = re.match(text);
    if (!m.hasMatch()) continue;
    const auto v = read_number(m.captured(1));
    if (!v) continue;
    const double truncated = std::trunc(*v);
    // The limit is tested on the double, because converting a value beyond the range of int is
    // undefined behaviour.
    if (truncated >= double(INT_MAX)) return INT_MAX;
    return std::max(0, int(truncated));
  }
  return -1;
}

// The order of the tests sets the answer when several match. Output with both "Destination Host
// Unreachable" and "100% packet loss" reads as unreachable, since the words are tried before the
// loss figures. Words in the lists must be in lower case, as they are sought in the lower-cased
// text.
QString failure_class(const QString& joined) {
  static const QStringList kDns{"could not find host", "name or service not known",
                                "temporary failure in name resolution", "unknown host",
                                QStringLiteral("找不到主机"), QStringLiteral("无法解析")};
  static const QStringList kTimeout{"timed out", "request timeout", QStringLiteral("请求超时"),
                                    QStringLiteral("超时")};
  static const QStringList kUnreachable{"unreachable", "destination host unreachable", "general failure",
                                        QStringLiteral("无法访问目标主机"), QStringLiteral("目标主机不可达"),
                                        QStringLiteral("一般故障")};
  // The iputils summary ("100% packet loss") comes last, so a silent host reads as timed out.
  static const QRegularExpression kLoss[] = {
      pattern(QStringLiteral("(\\d+)\\s*%\\s*loss")),
      pattern(QStringLiteral("丢失\\s*=\\s*\\d+\\s*\\((\\d+)\\s*%\\)")),
      pattern(QStringLiteral("(\\d+)(?:\\.\\d+)?%\\s+packet\\s+loss")),
  };
  const QString lower = joined.toLower();
  auto any = [&lower](const QStringList& words) {
    for (const QString& w : words) {
      if (lower.contains(w)) return true;
    }
    return false;
  };
  if (any(kDns)) return QStringLiteral("DNS lookup failed");
  if (any(kTimeout)) return kTimedOut;
  if (any(kUnreachable)) return QStringLiteral("Host unreachable");
  // Only total loss counts as a timeout: "66.6667% packet loss" captures 66, fails the test and
  // ends as "Offline".
  for (const QRegularExpression& re : kLoss) {
    const auto m = re.match(joined);
    if (!m.hasMatch()) continue;
    const auto v = read_number(m.captured(1));
    if (v && *v >= 100) return kTimedOut;
  }
  return QStringLiteral("Offline");
}

QString try_decode(QStringDecoder& decoder, const QByteArray& bytes, bool* ok) {
  // decode() returns a proxy, and the conversion to QString is what runs the decoder. With auto
  // here the error flag would be read before any byte was decoded.
  QString text = decoder.decode(bytes);
  *ok = !decoder.hasError();
  return text;
}

// The QPointer becomes null when the application object deletes the pool it owns, so no dangling
// pool is used at shutdown.
struct QuitHook {
  QPointer<QThreadPool> ping_pool;
  bool connected = false;
};

QuitHook& quit_hook() {
  static QuitHook hook;
  return hook;
}

// Interface thread: the first task made connects the quit handling.
void ensure_quit_hook() {
  QuitHook& hook = quit_hook();
  QCoreApplication* app = QCoreApplication::instance();
  // Without an application object the hook stays unconnected, and the next task or pool request
  // tries again.
  if (hook.connected || !app) return;
  hook.connected = true;
  QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { stop_server_tasks(); });
}

// Deferred deletion on the interface thread; once the application is closing no event loop
// will run again, and the carrier, disconnected from everything, is deleted at once.
void release_carrier(QObject* carrier) {
  if (!QCoreApplication::instance() || QCoreApplication::closingDown()) {
    delete carrier;
  } else {
    carrier->deleteLater();
  }
}

}  // namespace

QString decode_ping_output(const QByteArray& bytes) {
  if (bytes.isEmpty()) return QString();
  const QByteArray locale_name = QByteArray(nl_langinfo(CODESET));
  QStringDecoder locale_decoder(locale_name.constData(), QStringConverter::Flag::Stateless);
  const bool locale_is_utf8 = locale_name.compare("UTF-8", Qt::CaseInsensitive) == 0 ||
                              locale_name.compare("UTF8", Qt::CaseInsensitive) == 0;
  bool ok = false;
  // A UTF-8 locale goes straight to the UTF-8 step below, which would make the same attempt. An
  // encoding name Qt does not know leaves the decoder invalid and also falls through.
  if (locale_decoder.isValid() && !locale_is_utf8) {
    QString text = try_decode(locale_decoder, bytes, &ok);
    if (ok) return text;
  }
  // The Stateless flag makes a sequence cut off at the end an error instead of input held back for
  // a next call, so truncated output reaches the lenient step.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
  QString text = try_decode(utf8, bytes, &ok);
  if (ok) return text;
  // Invalid sequences are dropped, not replaced: they become NUL here, which ping output never
  // holds as text; the decoder keeps state, so an unfinished sequence at the end is dropped too.
  QStringDecoder lenient(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInvalidToNull);
  text = lenient.decode(bytes);
  text.remove(QChar(u'\0'));
  return text;
}

// Exit code 0 with "time=23.4 ms" gives alive, 23 and "23 ms"; exit code 0 without a readable time
// gives alive, -1 and "Online". After any other code no time is sought, even if the text holds
// one.
PingOutcome classify_ping_output(int exit_code, const QByteArray& out, const QByteArray& err) {
  QStringList parts;
  for (const QByteArray* bytes : {&out, &err}) {
    const QString text = py_strip(decode_ping_output(*bytes));
    if (!text.isEmpty()) parts.append(text);
  }
  const QString joined = parts.join(u'\n');
  if (exit_code != 0) return PingOutcome{.alive = false, .latency_ms = -1, .detail = failure_class(joined)};
  const int latency = parse_latency(joined);
  return PingOutcome{.alive = true,
                     .latency_ms = latency,
                     .detail = latency >= 0 ? QStringLiteral("%1 ms").arg(latency) : QStringLiteral("Online")};
}

QThreadPool* ping_thread_pool() {
  QuitHook& hook = quit_hook();
  // Null on the first call, and again if the application object has already deleted the pool.
  if (!hook.ping_pool) {
    QCoreApplication* app = QCoreApplication::instance();
    hook.ping_pool = new QThreadPool(app);
    hook.ping_pool->setMaxThreadCount(std::max(kMinPingThreads, QThread::idealThreadCount()));
    ensure_quit_hook();
  }
  return hook.ping_pool;
}

std::shared_ptr<std::atomic_bool> server_tasks_stop_flag() {
  static const auto flag = make_abort_flag();
  return flag;
}

namespace {

// Weak pointers let a flag die with its owner and lookups. The mutex guards the list against a
// stop that runs while a flag is being added.
struct LookupFlags {
  std::mutex mutex;
  std::vector<std::weak_ptr<std::atomic_bool>> flags;
};

LookupFlags& lookup_flags() {
  static LookupFlags registry;
  return registry;
}

}  // namespace

std::shared_ptr<std::atomic_bool> make_lookup_flag() {
  auto flag = make_abort_flag();
  LookupFlags& registry = lookup_flags();
  std::lock_guard lock(registry.mutex);
  // Dropping dead entries at each addition keeps the list from growing with every owner that ever
  // existed.
  std::erase_if(registry.flags, [](const std::weak_ptr<std::atomic_bool>& f) { return f.expired(); });
  registry.flags.push_back(flag);
  // The stop flag is read after the new flag is registered, while stop_server_tasks sets it before
  // walking the list. Whichever side takes the lock first, the new flag ends up set; checking
  // before registering would leave a gap.
  if (server_tasks_stop_flag()->load()) flag->store(true);
  return flag;
}

void stop_server_tasks() {
  // Clearing a pool deletes its waiting auto-delete tasks without running them, so those send no
  // result. The global pool is emptied of all waiting tasks, whoever queued them.
  if (QThreadPool* pool = quit_hook().ping_pool) pool->clear();
  QThreadPool::globalInstance()->clear();
  server_tasks_stop_flag()->store(true);
  LookupFlags& registry = lookup_flags();
  std::lock_guard lock(registry.mutex);
  for (const std::weak_ptr<std::atomic_bool>& f : registry.flags) {
    if (const auto flag = f.lock()) flag->store(true);
  }
}

// ---- PingWorker ----

PingWorker::PingWorker(int generation, const QString& target, std::shared_ptr<const std::atomic_int> latest_generation)
    : generation(generation),
      target(target),
      latest_(std::move(latest_generation)),
      stop_(server_tasks_stop_flag()),
      signals_(new PingSignals) {
  setAutoDelete(true);
  ensure_quit_hook();
}

// After a run this executes on a pool thread while the carrier belongs to the interface thread,
// hence release_carrier instead of a plain delete.
PingWorker::~PingWorker() { release_carrier(signals_); }

void PingWorker::run() {
  // Starts as a failure so that a skipped ping, or a command that did not start, still has a
  // complete result to emit.
  PingOutcome outcome{.alive = false, .latency_ms = -1, .detail = kPingFailed};
  // Without a counter no task is stale. With one, a task of sweep 4 that starts when the counter
  // reads 5 skips the command; one overtaken while already running still reports its real outcome
  // under number 4.
  const bool stale = latest_ && latest_->load() != generation;
  if (!stale && !stop_->load()) {
    try {
      const PingCommandResult r =
          run_ping_command(target, PingCommandOptions{.bound_ms = kPingBoundMs, .stop = stop_});
      switch (r.end) {
        case PingCommandResult::End::Exited:
          outcome = classify_ping_output(r.exit_code, r.out, r.err);
          break;
        case PingCommandResult::End::TimedOut:
        case PingCommandResult::End::Stopped:
          outcome.detail = kTimedOut;
          break;
        case PingCommandResult::End::FailedToStart:
          break;
      }
    } catch (...) {
      // An exception must not leave run() on a pool thread. The whole outcome is reset, since it
      // may have been half filled.
      outcome = PingOutcome{.alive = false, .latency_ms = -1, .detail = kPingFailed};
    }
  }
  // A receiver living on another thread gets this as a queued call with copied arguments, so it
  // outlives the worker.
  emit signals_->result(generation, target, outcome.alive, outcome.latency_ms, outcome.detail);
}

// ---- GeoWorker ----

GeoWorker::GeoWorker(const QString& target, const QString& note_hint, std::shared_ptr<std::atomic_bool> stop)
    : target(target), note_hint(note_hint), options_(country_lookup_options()), signals_(new GeoSignals) {
  // Falling back to the shared flag lets run() read abort without a null test.
  options_.abort = stop ? std::move(stop) : server_tasks_stop_flag();
  setAutoDelete(true);
  ensure_quit_hook();
}

GeoWorker::~GeoWorker() { release_carrier(signals_); }

void GeoWorker::run() {
  QString code;
  // A lookup whose owner went while it was queued is dropped: unresolvable names cost seconds each.
  if (!options_.abort->load()) {
    try {
      code = _resolve_target_country_code(target, note_hint, options_);
    } catch (...) {
      code.clear();
    }
  }
  // An empty code stands alike for a dropped lookup, a failed one and an unknown country, so the
  // receiver gets an answer in each case.
  emit signals_->result(target, code);
}

}  // namespace varnok
