#pragma once
// What the chat benches share: stored chat sessions of a given size, a dashboard page over an
// empty ledger in the bench's data folder with its "AI" popup, and the interface thread's clocks
// (a paint waiter and a heartbeat that finds the longest stretch the thread did not answer).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "assistant/dashboard_ai_settings.h"
#include "assistant_ui/finance_ai_dialog.h"
#include "core/json_file.h"
#include "core/paths.h"
#include "core/py_json.h"
#include "dashboard_ui/dashboard_page.h"
#include "finance_core/db.h"
#include "finance_core/service.h"

namespace varnok::bench {

inline double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

inline double worst(const std::vector<double>& values) {
  return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

// CPU time of the calling thread, in milliseconds.
inline double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// CPU time of the whole process, in milliseconds.
inline double process_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// A message of about 300 characters (a line break in every third), as a chat holds.
inline std::string chat_text(int i) {
  static const std::string words =
      "Netflix costs 15 USD monthly & the server <hk-1> answers in 42 ms; \"rates\" moved by 0.3% today. ";
  std::string text = std::to_string(i) + ": ";
  while (text.size() < 300) text += words;
  text.resize(300);
  if (i % 3 == 0) text.replace(120, 1, "\n");
  return text;
}

inline ordered_json chat_messages(int count) {
  ordered_json out = ordered_json::array();
  for (int i = 0; i < count; ++i) out.push_back({{"role", i % 2 ? "assistant" : "user"}, {"content", chat_text(i)}});
  return out;
}

// Settings with the custom provider "Local" at `base_url` and sessions of the given sizes, the
// first one open; stamps fall with the index, so the list is in stored order.
inline ordered_json chat_settings(const QString& base_url, const std::vector<int>& session_sizes) {
  ordered_json s = _default_settings();
  s["active_provider"] = "Local";
  s["custom_providers"] = ordered_json::array(
      {{{"name", "Local"}, {"base_url", base_url.toStdString()}, {"api_key", "sk-bench"}, {"model", "m-1"}}});
  ordered_json sessions = ordered_json::array();
  for (std::size_t i = 0; i < session_sizes.size(); ++i) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "2026-01-%02d 12:00:00", 28 - int(i));
    sessions.push_back({{"id", "session-" + std::to_string(i)},
                        {"title", "Session " + std::to_string(i)},
                        {"updated_at", stamp},
                        {"messages", chat_messages(session_sizes[i])}});
  }
  s["sessions"] = sessions;
  s["current_session_id"] = "session-0";
  return s;
}

// Writes "dashboard.json" of the data folder with only `ai_chat`; the store fills in the rest.
inline void write_chat_store(const ordered_json& settings) {
  QDir().mkpath(app_data_dir());
  write_json_file_py(QDir(app_data_dir()).filePath(QStringLiteral("dashboard.json")),
                     ordered_json{{"ai_chat", settings}});
}

// The dashboard page as the main window makes it, over the ledger of the data folder.
struct ChatPage {
  FinanceDB db{QDir(app_data_dir()).filePath(QStringLiteral("finance.db"))};
  FinanceService svc{db, QDir(app_data_dir()).filePath(QStringLiteral("finance_backups"))};
  DashboardPage page{nullptr, &svc, "en"};

  ChatPage() {
    register_finance_ai_dialog();
    page.set_translations([](const QString& key) { return key; }, "en");
    page.resize(1200, 800);
    page.show();
    QApplication::processEvents();
  }
  ~ChatPage() {
    QApplication::processEvents();
    set_ai_popup_factory({});
  }
  FinanceAIDialog* popup() const { return qobject_cast<FinanceAIDialog*>(page.ai_dialog()); }
  void press_ai() { page.floating_ai_button()->click(); }
};

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* target) : target_(target) { target->installEventFilter(this); }
  ~PaintCounter() override {
    if (target_) target_->removeEventFilter(this);
  }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }

 private:
  QPointer<QWidget> target_;
};

// Runs the event loop until `done` holds (or `limit_ms` passed); true when it held.
// The loop sleeps while nothing happens, so the thread's CPU time is what its events cost.
template <typename Done>
bool run_until(Done done, int limit_ms = 30000) {
  QElapsedTimer t;
  t.start();
  QTimer wake;  // looks at `done` and the clock at least every 20 ms
  wake.start(20);
  while (!done()) {
    if (t.elapsed() > limit_ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// A 1 ms timer on the interface thread: the longest gap between two of its ticks is the longest
// time the thread did not answer.
class Heartbeat {
 public:
  Heartbeat() {
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
  }
  void start() {
    longest_ms_ = 0.0;
    last_.start();
    timer_.start();
  }
  double stop() {
    tick();
    timer_.stop();
    return longest_ms_;
  }

 private:
  void tick() {
    longest_ms_ = std::max(longest_ms_, double(last_.nsecsElapsed()) / 1e6);
    last_.restart();
  }
  QTimer timer_;
  QElapsedTimer last_;
  double longest_ms_ = 0.0;
};

// Runs the event loop for `ms` milliseconds.
inline void idle_for(int ms) {
  QElapsedTimer t;
  t.start();
  run_until([&] { return t.elapsed() >= ms; }, ms + 1000);
}

}  // namespace varnok::bench
