#include "app/single_instance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

#include "core/paths.h"

namespace varnok {

namespace {

// Connects to a running copy and hands it "show". Returns false with the connect error otherwise.
bool tell_running_copy(QObject* parent, const QString& path, QLocalSocket::LocalSocketError* error) {
  QLocalSocket socket(parent);
  socket.connectToServer(path);
  if (!socket.waitForConnected(SingleInstanceManager::CONNECT_TIMEOUT_MS)) {
    *error = socket.error();
    socket.abort();
    return false;
  }
  socket.write(SingleInstanceManager::ACTIVATE_MESSAGE);
  socket.flush();
  socket.waitForBytesWritten(SingleInstanceManager::WRITE_TIMEOUT_MS);
  socket.disconnectFromServer();
  return true;
}

// Nobody listens behind the name: no file, or a file nobody accepts on.
bool is_stale(QLocalSocket::LocalSocketError error) {
  return error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError;
}

}  // namespace

SingleInstanceManager::SingleInstanceManager(QObject* parent) : QObject(parent) {}

QString SingleInstanceManager::server_path() {
  QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (runtime.isEmpty()) return {};
  if (!QDir(runtime).exists()) {
    try {
      make_dirs(runtime, 0700);
    } catch (const FileSystemError&) {
      return {};
    }
  }
  return QDir(runtime).absoluteFilePath(SERVER_NAME);
}

bool SingleInstanceManager::acquire() {
  const QString path = server_path();
  if (path.isEmpty()) return false;
  QLocalSocket::LocalSocketError error = QLocalSocket::UnknownSocketError;
  if (tell_running_copy(this, path, &error)) return false;
  if (_start_server()) return true;
  // Only a name nobody answers on is cleared; a copy that was merely slow keeps its socket.
  if (!is_stale(error)) return false;
  if (tell_running_copy(this, path, &error)) return false;
  if (!is_stale(error)) return false;
  QLocalServer::removeServer(path);
  return _start_server();
}

bool SingleInstanceManager::_start_server() {
  const QString path = server_path();
  // No socket options: with them the toolkit renames its socket over an existing one, which would
  // take the name from a live copy. The runtime folder is owner-only; the file is made so too.
  auto* server = new QLocalServer(this);
  connect(server, &QLocalServer::newConnection, this, &SingleInstanceManager::_on_new_connection);
  if (!server->listen(path)) {
    server->deleteLater();
    return false;
  }
  QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  if (_server) _server->deleteLater();
  _server = server;
  return true;
}

void SingleInstanceManager::_on_new_connection() {
  if (!_server) return;
  while (_server->hasPendingConnections()) {
    QLocalSocket* socket = _server->nextPendingConnection();
    if (!socket) continue;
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { _read_message(socket); });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (socket->bytesAvailable() > 0) _read_message(socket);
  }
}

void SingleInstanceManager::_read_message(QLocalSocket* socket) {
  // Only the first read counts; the connection is closed after it.
  if (socket->property("varnok_read").toBool()) return;
  socket->setProperty("varnok_read", true);
  const QByteArray message = socket->readAll();
  socket->disconnectFromServer();
  if (message == ACTIVATE_MESSAGE) _activate();
}

void SingleInstanceManager::_activate() {
  if (!_activate_callback) {
    _pending_activation = true;
    return;
  }
  _activate_callback();
}

void SingleInstanceManager::set_activate_callback(std::function<void()> callback) {
  _activate_callback = std::move(callback);
  if (_pending_activation) {
    _pending_activation = false;
    QTimer::singleShot(0, this, [this] { _activate(); });
  }
}

void SingleInstanceManager::close() {
  if (!_server) return;
  _server->close();  // also unlinks the socket file
  _server->deleteLater();
  _server = nullptr;
}

}  // namespace varnok
