// The chat-turn worker against a loopback model that answers at once:
//   BM_ConversationalTurn: one turn of four one-shot calls (extraction, retry, judge, classifier)
//     and a streamed reply of 50 chunks; counters turn_ms (start to the completed slot),
//     server_ms (time the model spent answering) and overhead_ms (the difference).
//   BM_DeltaLatency: a stream of 50 chunks 2 ms apart; latency_ms_median is the time from the
//     model's write of a line to the delta slot on this (the interface) thread.
// After the benchmarks, turns through the chat popup of a dashboard page (printed figures):
//   - a streamed reply of 200 chunks 2 ms apart over an open 200-message transcript: the CPU each
//     chunk costs the interface thread, the whole process and the process without the bench's own
//     model thread (against the same turn of 1 chunk);
//   - Return -> reply row painted for a plain chat turn and for a tool turn that adds one item,
//     on an empty dashboard and on one of 500 items (VARNOK_BENCH_ITEMS), less the model's time.
// VARNOK_BENCH_ONLY=stream or =turns runs one of the two alone; VARNOK_BENCH_ROUNDS sets the
// stream's rounds (at least 3).
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QKeyEvent>
#include <QMutex>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <pthread.h>
#include <vector>

#include "assistant/dashboard_ai_workers.h"
#include "assistant_ui/ai_composer_widgets.h"
#include "chat_bench_support.h"
#include "finance_core/legacy_move.h"

using namespace varnok;

namespace {

qint64 now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

QByteArray completion(const QByteArray& content_json) {
  return R"({"choices":[{"message":{"role":"assistant","content":)" + content_json + "}}]}";
}

// The scripted model: the four one-shot replies of a conversational turn, then a stream whose
// chunks carry the moment they were written.
class BenchModel : public QObject {
 public:
  std::atomic<int> chunks{50};
  std::atomic<int> spacing_ms{0};
  // When set, the extraction answers with this tool envelope (a tool turn, no stream).
  QMutex tool_mutex;
  QByteArray tool_reply;
  std::atomic<qint64> server_ns{0};

  // CPU time of the model's own thread, in milliseconds.
  double cpu_ms() const {
    timespec ts{};
    clock_gettime(clock_, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
  }

  quint16 listen() {
    pthread_getcpuclockid(pthread_self(), &clock_);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) accept(s);
    });
    server_.listen(QHostAddress::LocalHost, 0);
    return server_.serverPort();
  }

 private:
  void accept(QTcpSocket* s) {
    auto buffer = std::make_shared<QByteArray>();
    connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
      buffer->append(s->readAll());
      const qsizetype head_end = buffer->indexOf("\r\n\r\n");
      if (head_end < 0) return;
      const QByteArray head = buffer->left(head_end).toLower();
      const qsizetype at = head.indexOf("content-length:");
      const qsizetype len = at < 0 ? 0 : head.mid(at + 15, head.indexOf('\n', at) - at - 15).trimmed().toLongLong();
      if (buffer->size() - head_end - 4 < len) return;
      const QByteArray body = buffer->mid(head_end + 4, len);
      buffer->clear();
      answer(s, body);
    });
  }

  void answer(QTcpSocket* s, const QByteArray& body) {
    const qint64 t0 = now_ns();
    if (!body.contains("\"stream\":true")) {
      // Extraction, retry, judge and classifier, told apart by their token limits.
      QByteArray reply = completion(R"("general")");
      if (body.contains("\"max_tokens\":700")) {
        QMutexLocker lock(&tool_mutex);
        reply = tool_reply.isEmpty() ? completion(R"("{\"message\":\"\",\"tools\":[]}")") : completion(tool_reply);
      }
      if (body.contains("\"max_tokens\":400")) reply = completion(R"("")");
      if (body.contains("\"max_tokens\":120")) reply = completion(R"("{\"requires_tool\":false}")");
      s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
               QByteArray::number(reply.size()) + "\r\n\r\n" + reply);
      s->disconnectFromHost();
      server_ns += now_ns() - t0;
      return;
    }
    s->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n");
    if (spacing_ms == 0) {
      for (int i = 0; i < chunks; ++i) write_chunk(s);
      finish_stream(s);
      server_ns += now_ns() - t0;
      return;
    }
    QPointer<QTcpSocket> sock(s);
    auto left = std::make_shared<int>(chunks);
    auto* timer = new QTimer(s);
    timer->setInterval(spacing_ms);
    server_ns += now_ns() - t0;
    connect(timer, &QTimer::timeout, s, [this, sock, left, timer] {
      if (!sock) return;
      if ((*left)-- > 0) {
        write_chunk(sock);
        return;
      }
      timer->stop();
      finish_stream(sock);
    });
    timer->start();
  }

  void write_chunk(QTcpSocket* s) {
    s->write(R"(data: {"choices":[{"delta":{"content":")" + QByteArray::number(now_ns()) + " \"}}]}\n\n");
    s->flush();
  }

  void finish_stream(QTcpSocket* s) {
    s->write("data: [DONE]\n\n");
    s->disconnectFromHost();
  }

  QTcpServer server_{this};
  clockid_t clock_ = CLOCK_THREAD_CPUTIME_ID;
};

class ModelThread {
 public:
  ModelThread() {
    model_ = new BenchModel;
    model_->moveToThread(&thread_);
    thread_.start();
    QMetaObject::invokeMethod(model_, [this] { port_ = model_->listen(); }, Qt::BlockingQueuedConnection);
  }
  ~ModelThread() {
    QMetaObject::invokeMethod(model_, [m = model_] { delete m; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
  }
  BenchModel& model() { return *model_; }
  QString base_url() const { return QStringLiteral("http://127.0.0.1:%1/v1").arg(port_); }

 private:
  QThread thread_;
  BenchModel* model_ = nullptr;
  quint16 port_ = 0;
};

ProviderConfig provider_at(const QString& url) {
  ProviderConfig p;
  p.key = p.name = QStringLiteral("Bench");
  p.model = QStringLiteral("m");
  p.api_key = QStringLiteral("k");
  p.base_url = url;
  return p;
}

struct TurnResult {
  qint64 wall_ns = 0;
  std::vector<qint64> latencies_ns;
  bool ok = false;
};

// One turn through the registry, timed on this thread up to the completed slot.
TurnResult run_turn(const ProviderConfig& provider) {
  TurnResult result;
  QObject receiver;
  auto* worker = new OpenRouterStreamThread(provider, QStringLiteral("tell me a story"), QStringLiteral("en"), {}, {});
  QObject::connect(worker, &OpenRouterStreamThread::delta, &receiver, [&](const QString& text) {
    result.latencies_ns.push_back(now_ns() - text.trimmed().toLongLong());
  });
  bool done = false;
  const qint64 t0 = now_ns();
  QObject::connect(worker, &OpenRouterStreamThread::completed, &receiver, [&] {
    result.wall_ns = now_ns() - t0;
    result.ok = true;
    done = true;
  });
  QObject::connect(worker, &OpenRouterStreamThread::failed, &receiver, [&](const QString&) { done = true; });
  QPointer<OpenRouterStreamThread> alive(worker);
  WorkerRegistry::instance().start(worker);
  QElapsedTimer waited;
  waited.start();
  while (!(done && alive.isNull()) && waited.elapsed() < 30000) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return result;
}

double median_ms(std::vector<qint64> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return double(values[values.size() / 2]) / 1e6;
}

void BM_ConversationalTurn(benchmark::State& state) {
  ModelThread model;
  const ProviderConfig provider = provider_at(model.base_url());
  run_turn(provider);  // warm-up: first connection, library set-up
  double turn_ms = 0.0, server_ms = 0.0;
  int turns = 0;
  for (auto _ : state) {
    model.model().server_ns = 0;
    const TurnResult r = run_turn(provider);
    if (!r.ok || r.latencies_ns.size() != 50) {
      state.SkipWithError("turn failed");
      break;
    }
    turn_ms += double(r.wall_ns) / 1e6;
    server_ms += double(model.model().server_ns.load()) / 1e6;
    ++turns;
  }
  if (turns == 0) return;
  state.counters["turn_ms"] = turn_ms / turns;
  state.counters["server_ms"] = server_ms / turns;
  state.counters["overhead_ms"] = (turn_ms - server_ms) / turns;
}
BENCHMARK(BM_ConversationalTurn)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_DeltaLatency(benchmark::State& state) {
  ModelThread model;
  model.model().spacing_ms = 2;
  const ProviderConfig provider = provider_at(model.base_url());
  std::vector<qint64> all;
  for (auto _ : state) {
    const TurnResult r = run_turn(provider);
    if (!r.ok) {
      state.SkipWithError("turn failed");
      break;
    }
    all.insert(all.end(), r.latencies_ns.begin(), r.latencies_ns.end());
  }
  std::vector<qint64> sorted = all;
  std::sort(sorted.begin(), sorted.end());
  state.counters["latency_ms_median"] = median_ms(all);
  state.counters["latency_ms_p95"] = sorted.empty() ? 0.0 : double(sorted[sorted.size() * 95 / 100]) / 1e6;
  state.counters["lines"] = double(all.size());
}
BENCHMARK(BM_DeltaLatency)->Unit(benchmark::kMillisecond)->Iterations(10);

// ---- Turns through the chat popup ------------------------------------------------------------

using namespace varnok::bench;

// The ledger of the data folder with `count` cost plans, moved in as an old dashboard list.
void seed_plans(int count) {
  if (count <= 0) return;
  ordered_json list = ordered_json::array();
  for (int i = 0; i < count; ++i)
    list.push_back({{"id", QStringLiteral("plan-%1").arg(i).toStdString()},
                    {"name", QStringLiteral("Plan %1").arg(i, 3, 10, QLatin1Char('0')).toStdString()},
                    {"amount", 10.5 + i},
                    {"tax_rate", 0.5},
                    {"interest_rate", 0.5},
                    {"currency", "USD"},
                    {"start_date", "2026-01-10"}});
  const QString dashboard = QDir(app_data_dir()).filePath(QStringLiteral("dashboard.json"));
  write_file_atomic(dashboard, QByteArray::fromStdString(dump_json(ordered_json{{"subscriptions", list}})));
  FinanceDB db(QDir(app_data_dir()).filePath(QStringLiteral("finance.db")));
  migrate_from_dashboard_json(db, dashboard);
}

// Calls `seen` after each paint of `target`.
class PaintWatch : public QObject {
 public:
  PaintWatch(QWidget* target, std::function<void()> seen) : target_(target), seen_(std::move(seen)) {
    target->installEventFilter(this);
  }
  ~PaintWatch() override {
    if (target_) target_->removeEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == target_ && event->type() == QEvent::Paint) {
      target_->removeEventFilter(this);
      QApplication::sendEvent(target_, event);  // the paint itself, then the look
      target_->installEventFilter(this);
      seen_();
      return true;
    }
    return false;
  }

 private:
  QPointer<QWidget> target_;
  std::function<void()> seen_;
};

struct TurnFigures {
  double wall_ms = 0.0;   // Return -> the reply's row painted
  double model_ms = 0.0;  // the model's own time
  double ui_cpu_ms = 0.0;
  double process_cpu_ms = 0.0;
  double model_cpu_ms = 0.0;  // the bench's model thread, part of the process figure
  bool ok = false;
};

// One turn from the Return key until the transcript has painted the stored reply.
TurnFigures popup_turn(ChatPage& page, BenchModel& model, const QString& prompt) {
  TurnFigures f;
  FinanceAIDialog* popup = page.popup();
  auto* input = popup->findChild<ComposerEdit*>(QStringLiteral("_input"));
  auto* view = popup->findChild<QWidget*>(QStringLiteral("_conversation_browser"));
  input->setPlainText(prompt);
  QApplication::processEvents();
  const std::size_t before = popup->history().size();
  model.server_ns = 0;
  // The first paint of the transcript once the reply is stored.
  QElapsedTimer t;
  double painted_ms = -1.0;
  PaintWatch watch(static_cast<QAbstractScrollArea*>(view)->viewport(), [&] {
    if (painted_ms < 0 && !popup->busy() && popup->history().size() >= before + 2)
      painted_ms = double(t.nsecsElapsed()) / 1e6;
  });
  const double cpu0 = thread_cpu_ms(), proc0 = process_cpu_ms(), model0 = model.cpu_ms();
  t.start();
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  QApplication::sendEvent(input, &enter);
  f.ok = run_until([&] { return painted_ms >= 0; });
  f.wall_ms = painted_ms;
  f.ui_cpu_ms = thread_cpu_ms() - cpu0;
  f.process_cpu_ms = process_cpu_ms() - proc0;
  f.model_cpu_ms = model.cpu_ms() - model0;
  f.model_ms = double(model.server_ns.load()) / 1e6;
  run_until([&] { return !popup->turn_running(); });
  idle_for(50);
  return f;
}

void stream_figures(ModelThread& model_thread) {
  BenchModel& model = model_thread.model();
  write_chat_store(chat_settings(model_thread.base_url(), {200}));
  ChatPage page;
  page.press_ai();
  idle_for(300);
  page.popup()->findChild<QPushButton*>(QStringLiteral("_conversation_toggle"))->click();
  idle_for(500);
  model.spacing_ms = 2;
  std::vector<double> ui, proc, program;
  const int rounds = std::max(3, qEnvironmentVariableIntValue("VARNOK_BENCH_ROUNDS"));
  for (int round = 0; round < rounds; ++round) {
    model.chunks = 1;
    const TurnFigures one = popup_turn(page, model, QStringLiteral("tell me a story"));
    model.chunks = 200;
    const TurnFigures many = popup_turn(page, model, QStringLiteral("tell me a story"));
    if (!one.ok || !many.ok) {
      std::printf("  streamed turn failed\n");
      return;
    }
    ui.push_back((many.ui_cpu_ms - one.ui_cpu_ms) / 199.0);
    proc.push_back((many.process_cpu_ms - one.process_cpu_ms) / 199.0);
    program.push_back(((many.process_cpu_ms - many.model_cpu_ms) - (one.process_cpu_ms - one.model_cpu_ms)) / 199.0);
  }
  model.spacing_ms = 0;
  model.chunks = 50;
  std::printf(
      "streamed reply over an open 200-message transcript, 200 chunks 2 ms apart:\n"
      "  CPU per chunk: interface thread %.3f ms, whole process %.3f ms, the process less the bench's model "
      "thread %.3f ms (goal <= 0.3 ms)\n",
      median(ui), median(proc), median(program));
}

void turn_figures(ModelThread& model_thread, int items) {
  BenchModel& model = model_thread.model();
  QDir(app_data_dir()).removeRecursively();
  QDir().mkpath(app_data_dir());
  seed_plans(items);
  // The store keeps what the move wrote and gets the assistant's settings.
  {
    const QString path = QDir(app_data_dir()).filePath(QStringLiteral("dashboard.json"));
    ordered_json doc = read_json_file(path).value_or(ordered_json::object());
    doc["ai_chat"] = chat_settings(model_thread.base_url(), {});
    write_json_file_py(path, doc);
  }
  ChatPage page;
  page.press_ai();
  idle_for(300);
  std::vector<double> plain, tool;
  for (int i = 0; i < 7; ++i) {
    {
      QMutexLocker lock(&model.tool_mutex);
      model.tool_reply.clear();
    }
    const TurnFigures p = popup_turn(page, model, QStringLiteral("tell me a story"));
    const QString name = QStringLiteral("Netflix%1").arg(i);
    {
      QMutexLocker lock(&model.tool_mutex);
      model.tool_reply = ordered_json(QStringLiteral(R"({"message":"Added %1.","tools":[{"tool":"add","name":"%1",)"
                                                     R"("category":"cost","tag":"AI","billing_type":"monthly",)"
                                                     R"("amount":15,"currency":"USD"}]})")
                                          .arg(name)
                                          .toStdString())
                             .dump()
                             .c_str();
    }
    const TurnFigures t = popup_turn(page, model, QStringLiteral("add %1 15 USD monthly").arg(name));
    if (!p.ok || !t.ok) {
      std::printf("  turn failed\n");
      return;
    }
    if (i == 0) continue;  // warm-up
    plain.push_back(p.wall_ms - p.model_ms);
    tool.push_back(t.wall_ms - t.model_ms);
  }
  std::printf(
      "Return -> reply row painted, %d items on the dashboard, less the model's time:\n"
      "  plain chat turn %.1f ms, tool turn adding one item %.1f ms (medians of %zu)\n",
      items, median(plain), median(tool), plain.size());
}

}  // namespace

int main(int argc, char** argv) {
  // Prompts read the data folder: keep the bench away from the user's files.
  QTemporaryDir home;
  qputenv("LOCALAPPDATA", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
  qputenv("VARNOK_NO_RESTART_ON_EXIT", "1");
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (!qEnvironmentVariableIsSet("VARNOK_BENCH_NO_POPUP")) {
    const QString only = qEnvironmentVariable("VARNOK_BENCH_ONLY");
    ModelThread model;
    if (only.isEmpty() || only == QLatin1String("stream")) stream_figures(model);
    if (only.isEmpty() || only == QLatin1String("turns")) {
      turn_figures(model, 0);
      const int items = qEnvironmentVariableIntValue("VARNOK_BENCH_ITEMS");
      if (items > 0) turn_figures(model, items);
    }
  }
  benchmark::Shutdown();
  return 0;
}
