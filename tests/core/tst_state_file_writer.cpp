#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

#include "core/state_file_writer.h"

using namespace varnok;

namespace {

QByteArray read_bytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The names renamed into a folder, in the order the renames happened.
class Renames {
 public:
  explicit Renames(const QString& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_MOVED_TO);
  }
  ~Renames() { close(fd_); }
  QStringList take() {
    QStringList names;
    alignas(inotify_event) char buffer[8192];
    for (ssize_t n = read(fd_, buffer, sizeof buffer); n > 0; n = read(fd_, buffer, sizeof buffer)) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0) names.append(QString::fromLocal8Bit(event->name));
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return names;
  }

 private:
  int fd_;
};

}  // namespace

class TestStateFileWriter : public QObject {
  Q_OBJECT

 private slots:
  // Writes end in the order given, whatever each one costs to make; the made ones see the data
  // handed over, not a copy of it.
  void writes_in_the_order_given() {
    QTemporaryDir dir;
    Renames renames(dir.path());
    StateFileWriter& writer = StateFileWriter::instance();
    const QByteArray big(4 << 20, 'x');
    const QString a = dir.filePath("dashboard.json");
    const QString b = dir.filePath("ui_state.json");
    const char* const original = big.constData();
    std::atomic<bool> shared{false};
    writer.write(a, StateFileWriter::Producer([big, original, &shared] {
                   shared = big.constData() == original;  // the caller's array, not a copy
                   QThread::msleep(50);                   // slower to make than the next one
                   return big;
                 }),
                 0600);
    writer.write(b, QByteArray("{}"), 0);
    writer.write(a, QByteArray("{\"a\": 1}"), 0600);
    writer.flush();
    QCOMPARE(renames.take(), QStringList({"dashboard.json", "ui_state.json", "dashboard.json"}));
    QCOMPARE(read_bytes(a), QByteArray("{\"a\": 1}"));
    QCOMPARE(read_bytes(b), QByteArray("{}"));
    QVERIFY(shared);
    QCOMPARE(QFile(a).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
  }

  // The bytes last written are not written again while the file still has their size; a
  // forgotten path, a file changed meanwhile or a failed write are written the next time.
  void unchanged_bytes_are_not_written_again() {
    QTemporaryDir dir;
    const QString path = dir.filePath("ui_state.json");
    StateFileWriter& writer = StateFileWriter::instance();
    Renames renames(dir.path());
    writer.write(path, QByteArray("{\"rows\": []}"), 0);
    writer.write(path, QByteArray("{\"rows\": []}"), 0);
    writer.flush();
    QCOMPARE(renames.take().size(), 1);
    writer.forget(path);
    writer.write(path, QByteArray("{\"rows\": []}"), 0);
    writer.flush();
    QCOMPARE(renames.take().size(), 1);
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("{}");
    f.close();
    writer.write(path, QByteArray("{\"rows\": []}"), 0);
    writer.flush();
    QCOMPARE(renames.take().size(), 1);
    QCOMPARE(read_bytes(path), QByteArray("{\"rows\": []}"));
  }

  // A failure reaches the interface thread with its reason, at the latest when a flush there
  // returns; the retry after it writes the same bytes.
  void failures_are_reported_on_the_interface_thread() {
    QTemporaryDir dir;
    const QString path = dir.filePath("dashboard.json");
    QVERIFY(QDir().mkpath(path));
    StateFileWriter& writer = StateFileWriter::instance();
    QStringList errors;
    bool on_interface_thread = true;
    const auto done = [&](const QString& error) {
      errors.append(error);
      on_interface_thread = on_interface_thread && QThread::currentThread() == qApp->thread();
    };
    QObject context;
    writer.write(path, QByteArray("{}"), 0600, &context, done);
    writer.flush();
    QCOMPARE(errors, QStringList({"Is a directory"}));
    QVERIFY(QDir().rmdir(path));
    writer.write(path, QByteArray("{}"), 0600, &context, done);
    QTRY_COMPARE(errors.size(), 2);  // reported through the event loop too
    QCOMPARE(errors.last(), QString());
    QCOMPARE(read_bytes(path), QByteArray("{}"));
    QVERIFY(on_interface_thread);

    writer.write(path, StateFileWriter::Producer([]() -> QByteArray { throw std::runtime_error("out of memory"); }),
                 0600, &context, done);
    writer.flush();
    QCOMPARE(errors.last(), QStringLiteral("out of memory"));
    QCOMPARE(read_bytes(path), QByteArray("{}"));
  }

  // An outcome whose receiver is gone is dropped.
  void outcome_of_a_gone_context_is_dropped() {
    QTemporaryDir dir;
    StateFileWriter& writer = StateFileWriter::instance();
    int calls = 0;
    auto context = std::make_unique<QObject>();
    writer.write(dir.filePath("a.json"), QByteArray("1"), 0, context.get(), [&calls](const QString&) { ++calls; });
    writer.write(dir.filePath("b.json"), QByteArray("2"), 0, nullptr, [&calls](const QString&) { ++calls; });
    context.reset();
    writer.flush();
    QCOMPARE(calls, 1);
  }

  // A reader on another thread that flushes first sees the last write.
  void flush_from_another_thread_waits_for_the_writes() {
    QTemporaryDir dir;
    const QString path = dir.filePath("dashboard.json");
    StateFileWriter& writer = StateFileWriter::instance();
    writer.write(path, StateFileWriter::Producer([] {
                   QThread::msleep(30);
                   return QByteArray("{\"late\": true}");
                 }),
                 0600);
    QByteArray seen;
    std::thread reader([&] {
      writer.flush();
      seen = read_bytes(path);
    });
    reader.join();
    QCOMPARE(seen, QByteArray("{\"late\": true}"));
    // A callable that reads a state file itself (and so waits for the writes) does not wait for
    // its own.
    writer.write(path, StateFileWriter::Producer([&writer] {
                   writer.flush();
                   return QByteArray("{}");
                 }),
                 0600);
    writer.flush();
    QCOMPARE(read_bytes(path), QByteArray("{}"));
  }
};

QTEST_GUILESS_MAIN(TestStateFileWriter)
#include "tst_state_file_writer.moc"
