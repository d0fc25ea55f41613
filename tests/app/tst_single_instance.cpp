/*
 * Checks how one process claims a local socket name and how later copies hand over to it. A
 * SingleInstanceManager acquires the real server path, then a second manager or a bare client
 * socket connects, and the test spins the event loop until the activation callback has run. Two
 * cases first put a plain Unix socket at that path, one dead and one live but full, to tell a
 * leftover file from a busy owner. All cases share this one path, so it must be free again before
 * the next begins.
 */
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <cstring>
#include <QTest>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "app/single_instance.h"

using namespace varnok;

namespace {

// A bound Unix socket at `path` that accepts nothing itself (listen=false: not even queued).
int raw_socket_at(const QString& path, bool listen_on_it, int backlog = 0) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const QByteArray bytes = QFile::encodeName(path);
  std::memcpy(addr.sun_path, bytes.constData(), static_cast<size_t>(bytes.size()));
  // bind creates the socket file and fails if something already exists at the path, so the name
  // must be free beforehand.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
  if (listen_on_it) ::listen(fd, backlog);
  return fd;
}

// lstat looks at the path itself without following a link; 0 means it could not be read, for
// example because nothing is there.
ino_t inode_of(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Each call uses its own connection, so two calls never merge into one message. A failed QVERIFY
// here leaves only this helper; the calling test runs on.
void send_raw(const QByteArray& bytes) {
  QLocalSocket socket;
  socket.connectToServer(SingleInstanceManager::server_path());
  QVERIFY(socket.waitForConnected(1000));
  socket.write(bytes);
  QVERIFY(socket.waitForBytesWritten(1000));
  socket.disconnectFromServer();
}

}  // namespace

class TestSingleInstance : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs this after every test function and every data row, even a failed one.
  void cleanup() { QFile::remove(SingleInstanceManager::server_path()); }

  void socket_in_runtime_folder_owner_only() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QVERIFY(!runtime.isEmpty());
    QCOMPARE(SingleInstanceManager::server_path(), QDir(runtime).absoluteFilePath("Varnok.SingleInstance"));
    SingleInstanceManager first;
    QVERIFY(first.acquire());
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(SingleInstanceManager::server_path()).constData(), &st), 0);
    QVERIFY(S_ISSOCK(st.st_mode));
    // 077 selects the group and other bits: 0700 leaves 0, while 0755 would leave 055 and fail.
    QCOMPARE(st.st_mode & 077, 0u);
    first.close();
    QVERIFY(!QFileInfo::exists(SingleInstanceManager::server_path()));
  }

  void second_copy_hands_over() {
    SingleInstanceManager first;
    QVERIFY(first.acquire());
    int activations = 0;
    first.set_activate_callback([&] { ++activations; });
    SingleInstanceManager second;
    QVERIFY(!second.acquire());
    QVERIFY(!second.is_listening());
    SingleInstanceManager third;
    QVERIFY(!third.acquire());
    QVERIFY(QTest::qWaitFor([&] { return activations == 2; }));
    QVERIFY(first.is_listening());
  }

  void only_exact_show_activates_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<int>("activations");
    QTest::newRow("show") << QByteArray("show") << 1;
    QTest::newRow("capitals") << QByteArray("SHOW") << 0;
    QTest::newRow("trailing blank") << QByteArray("show ") << 0;
    QTest::newRow("twice") << QByteArray("showshow") << 0;
    QTest::newRow("newline") << QByteArray("show\n") << 0;
  }
  void only_exact_show_activates() {
    QFETCH(QByteArray, message);
    QFETCH(int, activations);
    SingleInstanceManager guard;
    QVERIFY(guard.acquire());
    int seen = 0;
    guard.set_activate_callback([&] { ++seen; });
    send_raw(message);
    // A plain "show" afterwards proves the first message was fully handled.
    send_raw("show");
    // The trailing "show" adds one: the "SHOW" row expects 0 + 1 = 1, the "show" row 1 + 1 = 2.
    // The extra event pass lets a surplus activation surface before the exact compare.
    QVERIFY(QTest::qWaitFor([&] { return seen >= activations + 1; }));
    QCoreApplication::processEvents();
    QCOMPARE(seen, activations + 1);
  }

  void early_show_delivered_once_from_loop() {
    SingleInstanceManager guard;
    QVERIFY(guard.acquire());
    send_raw("show");
    send_raw("show");
    // Both connections read and gone before anyone listens for activations.
    QVERIFY(QTest::qWaitFor([&] {
      // The pending flag alone could be set by the first message; waiting until no child sockets
      // remain covers the second too.
      return guard.has_pending_activation() && guard.findChildren<QLocalSocket*>().isEmpty();
    }));
    int seen = 0;
    guard.set_activate_callback([&] { ++seen; });
    QCOMPARE(seen, 0);  // not from inside the call
    QVERIFY(QTest::qWaitFor([&] { return seen == 1; }));
    QCoreApplication::processEvents();
    QCOMPARE(seen, 1);
    QVERIFY(!guard.has_pending_activation());
  }

  void close_frees_name_and_is_repeatable() {
    SingleInstanceManager first;
    QVERIFY(first.acquire());
    first.close();
    first.close();
    QVERIFY(!first.is_listening());
    SingleInstanceManager next;
    QVERIFY(next.acquire());
  }

  void stale_socket_is_cleared() {
    const QString path = SingleInstanceManager::server_path();
    const int fd = raw_socket_at(path, false);
    QVERIFY(fd >= 0);
    ::close(fd);  // the file stays, as after a crash
    QVERIFY(QFileInfo::exists(path));
    SingleInstanceManager guard;
    QVERIFY(guard.acquire());
    QVERIFY(guard.is_listening());
  }

  // A copy whose queue is full does not accept in time; its socket must survive.
  void busy_live_socket_is_never_removed() {
    const QString path = SingleInstanceManager::server_path();
    const int fd = raw_socket_at(path, true, 0);
    QVERIFY(fd >= 0);
    const ino_t before = inode_of(path);
    // Fill the listen queue so a further connection cannot complete.
    QList<QLocalSocket*> fillers;
    // Nothing accepts these connections, so some may time out; the wait's result is therefore
    // ignored.
    for (int i = 0; i < 4; ++i) {
      auto* s = new QLocalSocket(this);
      s->connectToServer(path);
      s->waitForConnected(50);
      fillers << s;
    }
    SingleInstanceManager guard;
    QVERIFY(!guard.acquire());
    QVERIFY(!guard.is_listening());
    // Comparing inodes also catches a socket that was removed and recreated, which a mere
    // existence check would miss.
    QCOMPARE(inode_of(path), before);
    qDeleteAll(fillers);
    ::close(fd);
  }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
