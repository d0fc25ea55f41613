#pragma once
// One running copy per user: the first copy listens on a local socket, a later one tells it "show".
#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>

class QLocalServer;
class QLocalSocket;

namespace varnok {

class SingleInstanceManager : public QObject {
  Q_OBJECT

 public:
  static inline const QString SERVER_NAME = QStringLiteral("Varnok.SingleInstance");
  static inline const QByteArray ACTIVATE_MESSAGE = QByteArrayLiteral("show");
  // Wait for a running copy to accept, and for "show" to be written.
  static constexpr int CONNECT_TIMEOUT_MS = 200;
  static constexpr int WRITE_TIMEOUT_MS = 200;

  explicit SingleInstanceManager(QObject* parent = nullptr);

  // Absolute path of the socket in the per-user runtime folder (owner-only).
  static QString server_path();

  // True when this process is the first copy and now listens. False when a running copy was told
  // to show itself, or the name cannot be taken (a live socket is never removed).
  bool acquire();
  // Runs `callback` on each accepted "show"; one that arrived earlier runs once, from the event loop.
  void set_activate_callback(std::function<void()> callback);
  // Stops listening and frees the name; harmless without a server.
  void close();

  bool is_listening() const { return _server != nullptr; }
  bool has_pending_activation() const { return _pending_activation; }

 private:
  bool _start_server();
  void _on_new_connection();
  void _read_message(QLocalSocket* socket);
  void _activate();

  QLocalServer* _server = nullptr;
  std::function<void()> _activate_callback;
  bool _pending_activation = false;
};

}  // namespace varnok
