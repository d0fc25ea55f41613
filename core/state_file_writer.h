#pragma once
// The state files' writer: one worker thread that writes whole files with write_file_atomic in
// the order the writes were handed over, so a save costs its caller only the hand-over. The
// bytes may be given, or made on the worker by a callable from data shared with it (never
// changed after the hand-over). Each write's outcome is reported back on the interface thread.
#include <QByteArray>
#include <QPointer>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

class QObject;

namespace varnok {

class StateFileWriter {
 public:
  // Makes the file's bytes on the worker; throwing fails the write with the exception's text.
  using Producer = std::function<QByteArray()>;
  // The outcome on the interface thread: empty when the file is written (or already held
  // exactly these bytes), else the system's reason ("No space left on device").
  using Done = std::function<void(const QString& error)>;

  // The one writer of the process.
  static StateFileWriter& instance();

  // Queues the write of `path` (mode as write_file_atomic). Bytes equal to those this writer
  // last wrote there, with the file still of their size, are not written again. `done` runs on
  // the interface thread unless `context` was given and is gone by then.
  void write(const QString& path, QByteArray bytes, int mode, QObject* context = nullptr, Done done = {});
  void write(const QString& path, Producer produce, int mode, QObject* context = nullptr, Done done = {});
  // The next write of `path` is made even when its bytes are those written last (the file was
  // read again, set aside or changed by someone else).
  void forget(const QString& path);

  // Until every write queued before the call has ended. On the interface thread the outcomes of
  // all ended writes are reported before it returns, so a check right after sees them.
  void flush();
  // The same wait, the outcomes being reported later as usual (an owner that is going away).
  void wait();

  ~StateFileWriter();
  StateFileWriter(const StateFileWriter&) = delete;
  StateFileWriter& operator=(const StateFileWriter&) = delete;

 private:
  StateFileWriter() = default;

  struct Job {
    QString path;
    QByteArray bytes;
    Producer produce;
    int mode = 0;
    bool forget = false;
    bool has_context = false;
    QPointer<QObject> context;
    Done done;
  };
  struct Outcome {
    bool has_context = false;
    QPointer<QObject> context;
    Done done;
    QString error;
  };

  void run();
  QString perform(Job& job);
  static Job job_for(const QString& path, int mode, QObject* context, Done done);
  void enqueue(Job job);
  void post_delivery();
  void deliver();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable ended_;
  std::deque<Job> jobs_;
  std::deque<Outcome> outcomes_;
  std::uint64_t queued_ = 0;
  std::uint64_t finished_ = 0;
  bool delivery_posted_ = false;
  bool stop_ = false;
  std::thread thread_;
  // Worker only: what each path was last written with.
  std::unordered_map<QString, QByteArray> last_written_;
};

}  // namespace varnok
