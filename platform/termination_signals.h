#pragma once
// The system's requests to end the program (SIGTERM at log-out or shutdown, SIGHUP when its
// terminal or session goes), carried into the event loop instead of ending the process at once.
#include <QObject>

class QSocketNotifier;

namespace varnok {

class TerminationSignals : public QObject {
  Q_OBJECT

 public:
  // Catches SIGTERM and SIGHUP from now on; one object at a time in a process.
  explicit TerminationSignals(QObject* parent = nullptr);
  // Gives both signals back their default action.
  ~TerminationSignals() override;
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

 signals:
  // Once per signal received, on the thread that owns this object.
  void requested(int signal_number);

 private:
  void drain();

  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace varnok
