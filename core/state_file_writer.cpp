#include "core/state_file_writer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>
#include <exception>

#include "core/json_file.h"

namespace varnok {

namespace {

bool on_interface_thread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app == nullptr || QThread::currentThread() == app->thread();
}

}  // namespace

StateFileWriter& StateFileWriter::instance() {
  // The folder syncer that every write uses is made first, so it outlives the writer's last
  // write at exit.
  static const bool syncer_first = (wait_for_folder_syncs(), true);
  Q_UNUSED(syncer_first);
  static StateFileWriter writer;
  return writer;
}

StateFileWriter::~StateFileWriter() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  // The worker ends once everything queued is written: nothing is lost at exit.
  if (thread_.joinable()) thread_.join();
}

StateFileWriter::Job StateFileWriter::job_for(const QString& path, int mode, QObject* context, Done done) {
  Job job;
  job.path = path;
  job.mode = mode;
  job.has_context = context != nullptr;
  job.context = context;
  job.done = std::move(done);
  return job;
}

void StateFileWriter::write(const QString& path, QByteArray bytes, int mode, QObject* context, Done done) {
  Job job = job_for(path, mode, context, std::move(done));
  job.bytes = std::move(bytes);
  enqueue(std::move(job));
}

void StateFileWriter::write(const QString& path, Producer produce, int mode, QObject* context, Done done) {
  Job job = job_for(path, mode, context, std::move(done));
  job.produce = std::move(produce);
  enqueue(std::move(job));
}

void StateFileWriter::forget(const QString& path) {
  Job job;
  job.path = path;
  job.forget = true;
  enqueue(std::move(job));
}

void StateFileWriter::enqueue(Job job) {
  {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    jobs_.push_back(std::move(job));
    ++queued_;
  }
  wake_.notify_one();
}

void StateFileWriter::wait() {
  std::unique_lock lock(mutex_);
  // A callable of a queued write that reads a state file must not wait for itself.
  if (thread_.joinable() && std::this_thread::get_id() == thread_.get_id()) return;
  const std::uint64_t target = queued_;
  ended_.wait(lock, [this, target] { return finished_ >= target; });
}

void StateFileWriter::flush() {
  wait();
  if (on_interface_thread()) deliver();
}

QString StateFileWriter::perform(Job& job) {
  if (job.forget) {
    last_written_.erase(job.path);
    return QString();
  }
  try {
    if (job.produce) {
      job.bytes = job.produce();
      // What the callable was given is released before the write, not after it.
      job.produce = nullptr;
    }
  } catch (const std::exception& e) {
    last_written_.erase(job.path);
    return QString::fromUtf8(e.what());
  }
  // The window and the converter save on every change; an unchanged file is not written again.
  const auto last = last_written_.find(job.path);
  if (last != last_written_.end() && last->second == job.bytes) {
    const QFileInfo current(job.path);
    if (current.isFile() && current.size() == job.bytes.size()) return QString();
  }
  QString error;
  if (!write_file_atomic(job.path, job.bytes, job.mode, &error)) {
    last_written_.erase(job.path);
    return error.isEmpty() ? QStringLiteral("unknown error") : error;
  }
  last_written_[job.path] = std::move(job.bytes);
  return QString();
}

void StateFileWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // stopping with nothing left
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    const QString error = perform(job);
    lock.lock();
    if (job.done) {
      outcomes_.push_back({job.has_context, std::move(job.context), std::move(job.done), error});
      post_delivery();
    }
    ++finished_;
    ended_.notify_all();
  }
}

// Called with the lock held.
void StateFileWriter::post_delivery() {
  QCoreApplication* app = QCoreApplication::instance();
  if (delivery_posted_ || app == nullptr) return;
  delivery_posted_ = true;
  QMetaObject::invokeMethod(
      app, [this] { deliver(); }, Qt::QueuedConnection);
}

void StateFileWriter::deliver() {
  std::deque<Outcome> outcomes;
  {
    std::lock_guard lock(mutex_);
    outcomes.swap(outcomes_);
    delivery_posted_ = false;
  }
  for (Outcome& outcome : outcomes) {
    if (outcome.has_context && !outcome.context) continue;
    try {
      outcome.done(outcome.error);
    } catch (const std::exception& e) {
      qWarning("state files: reporting a write failed: %s", e.what());
    }
  }
}

}  // namespace varnok
