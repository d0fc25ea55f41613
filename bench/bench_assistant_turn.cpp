// The chat-turn worker against a loopback model that answers at once:
//   BM_ConversationalTurn: one turn of four one-shot calls (extraction, retry, judge, classifier)
//     and a streamed reply of 50 chunks; counters turn_ms (start to the completed slot),
//     server_ms (time the model spent answering) and overhead_ms (the difference).
//   BM_DeltaLatency: a stream of 50 chunks 2 ms apart; latency_ms_median is the time from the
//     model's write of a line to the delta slot on this (the interface) thread.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QHostAddress>
#include <QMutex>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include "assistant/dashboard_ai_workers.h"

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
  int chunks = 50;
  int spacing_ms = 0;
  std::atomic<qint64> server_ns{0};

  quint16 listen() {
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
      if (body.contains("\"max_tokens\":700")) reply = completion(R"("{\"message\":\"\",\"tools\":[]}")");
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

}  // namespace

int main(int argc, char** argv) {
  // Prompts read the data folder: keep the bench away from the user's files.
  QTemporaryDir home;
  qputenv("LOCALAPPDATA", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
