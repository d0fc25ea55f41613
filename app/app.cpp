#include "app/app.h"

#include <QApplication>
#include <QTimer>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <unistd.h>

#include "common/constants.h"
#include "app/app_icon.h"
#include "app/launch_language.h"
#include "app/main_window.h"
#include "app/single_instance.h"
#include "app/title_bar.h"
#include "platform/font_warmup.h"
#include "assistant_ui/finance_ai_dialog.h"
#include "common/shell_notices.h"
#include "ui/dialog_runner.h"
#include "ui/wheel_guard.h"
#include "ui/window_style.h"
#include "core/paths.h"
#include "core/text_util.h"
#include "finance_core/db.h"
#include "finance_core/legacy_move.h"
#include "finance_core/service.h"

extern char** environ;

namespace varnok {

namespace {

QStringList& stored_arguments() {
  static QStringList arguments;
  return arguments;
}

// A start-up step that failed: what it was doing and why.
struct StartupFailure {
  QString step;
  QString reason;
};

template <typename T>
T run_step(const QString& step, const std::function<T()>& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    throw StartupFailure{step, QString::fromUtf8(e.what())};
  } catch (...) {
    throw StartupFailure{step, QStringLiteral("unknown error")};
  }
}

void print_error_line(const QString& text) {
  const QByteArray line = text.toLocal8Bit() + '\n';
  std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
  std::fflush(stderr);
}

// A failure that ends start-up: its line on the error stream and, where someone can see it, in a
// message box, since a program started from a menu or at log-in has no terminal.
void report_fatal(const QString& line) {
  print_error_line(line);
  if (startup_has_display()) show_message(nullptr, APP_NAME, line, true);
}

}  // namespace

bool startup_has_display() {
  const QString platform = QGuiApplication::platformName();
  return !platform.isEmpty() && platform != QLatin1String("offscreen") && platform != QLatin1String("minimal") &&
         platform != QLatin1String("minimalegl");
}

LedgerStartup open_ledger(const QString& data_dir) {
  LedgerStartup out;
  out.path = QDir(data_dir).filePath(QStringLiteral("finance.db"));
  // A file that does not read as our ledger is never opened for writing: SQLite could otherwise
  // write a header, a journal or its -wal/-shm beside it, or check a journal into it.
  if (const std::optional<QString> problem = ledger_file_problem(out.path)) {
    out.problem = *problem;
    return out;
  }
  try {
    // 5. The legacy subscription list of dashboard.json moves into the ledger; the move opens
    // and closes finance.db on its own, so a first start creates the schema here.
    migrate_from_dashboard_json(data_dir);
    // 6, 7.
    out.db = std::make_unique<FinanceDB>(out.path);
    out.service = std::make_unique<FinanceService>(*out.db, QDir(data_dir).filePath(QStringLiteral("finance_backups")));
  } catch (const std::exception& e) {
    out.service.reset();
    out.db.reset();
    out.problem = QString::fromUtf8(e.what());
  } catch (...) {
    out.service.reset();
    out.db.reset();
    out.problem = QStringLiteral("unknown error");
  }
  return out;
}

void show_ledger_problem(MainWindow* window, const LedgerStartup& ledger) {
  print_error_line(QStringLiteral("%1: ledger not opened (%2): %3").arg(APP_NAME, ledger.path, ledger.problem));
  if (!startup_has_display()) return;
  show_message(window, APP_NAME, ledger_unavailable_text(window->language_code, ledger.path, ledger.problem), true);
}

bool restart_suppressed(const std::optional<QString>& value) {
  if (!value) return false;
  const QString v = py_strip(*value).toLower();
  return v == QStringLiteral("1") || v == QStringLiteral("true") || v == QStringLiteral("yes");
}

QString app_root() {
  const QFileInfo exe(QCoreApplication::applicationFilePath());
  const QString folder = exe.canonicalPath();
  return folder.isEmpty() ? exe.absolutePath() : folder;
}

const QStringList& launch_arguments() { return stored_arguments(); }

DetachedCommand relaunch_command(const QStringList& arguments) {
  DetachedCommand command;
  const QFileInfo exe(QCoreApplication::applicationFilePath());
  command.program = exe.canonicalFilePath().isEmpty() ? exe.absoluteFilePath() : exe.canonicalFilePath();
  command.arguments = arguments;
  command.working_dir = app_root();
  const QByteArray dropped = QByteArray(WATCH_CHILD_VARIABLE) + '=';
  for (char** entry = environ; entry && *entry; ++entry) {
    const QByteArray item(*entry);
    if (!item.startsWith(dropped)) command.environment.append(item);
  }
  return command;
}

void _spawn_relaunch_child(const QStringList& arguments) { spawn_detached(relaunch_command(arguments)); }

void _on_about_to_quit_relaunch() {
  std::optional<QString> value;
  if (qEnvironmentVariableIsSet(NO_RESTART_VARIABLE)) value = qEnvironmentVariable(NO_RESTART_VARIABLE);
  if (restart_suppressed(value)) return;
  _spawn_relaunch_child(launch_arguments());
}

int run_app(int argc, char** argv) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  stored_arguments() = arguments;

  // The toolkit's start (display connection, plugins) waits mostly on the X server; the font
  // configuration it needs for the first text is read meanwhile.
  FontConfigWarmup font_warmup;

  // 1. The toolkit sees only the program name, so it acts on none of its own options.
  static int qt_argc = 1;
  static char* qt_argv[] = {argc > 0 ? argv[0] : const_cast<char*>("varnok"), nullptr};
  std::unique_ptr<QApplication> owned_app;
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app) {
    owned_app = std::make_unique<QApplication>(qt_argc, qt_argv);
    app = owned_app.get();
  }
  // The window's icon and its title bar's line icons are made meanwhile, until the window asks
  // for them; both go once the window is built.
  std::optional<AppIconPrefetch> icon_prefetch(std::in_place);
  std::optional<FlatIconPrefetch> title_icons(std::in_place, TitleBar::button_icons());
  QApplication::setApplicationName(APP_NAME);
  QApplication::setQuitOnLastWindowClosed(false);
  // Every window the program opens, menus and message boxes included, takes the one dark look.
  install_window_style();
  install_wheel_guard();
  register_finance_ai_dialog();

  // 2. One copy per user: a running copy is told to show itself.
  auto* guard = new SingleInstanceManager(app);
  if (!guard->acquire()) return 0;

  // 3.
  std::optional<QString> launch_language;
  try {
    const QString prog = argc > 0 ? QFileInfo(QString::fromLocal8Bit(argv[0])).fileName() : QStringLiteral("varnok");
    launch_language = parse_launch_language(arguments, prog.isEmpty() ? QStringLiteral("varnok") : prog);
  } catch (const LaunchUsageError& e) {
    print_error_line(QString::fromUtf8(e.what()));
    return 2;
  }

  // 4 to 12: a failure ends start-up with one line on the error stream (and in a message box when
  // there is a display); no copy is started. A ledger that cannot be opened ends nothing: the
  // converter and the clock need no ledger, so the program goes on without it and says why.
  std::shared_future<LedgerStartup> ledger;
  std::unique_ptr<MainWindow> window;
  try {
    const QString data_dir = run_step<QString>(QStringLiteral("data folder"), [] { return app_data_dir(); });
    // The ledger opens on a thread of its own while the window is built; the window waits for it
    // before it writes its first state (or builds the dashboard page, if that comes first).
    // Nothing the window does before then reads the ledger or "dashboard.json".
    ledger = std::async(std::launch::async, [data_dir] { return open_ledger(data_dir); }).share();
    MainWindow::set_dashboard_after_first_frame(true);
    const std::function<FinanceService*()> finance_source = [ledger] { return ledger.get().service.get(); };
    window = run_step<std::unique_ptr<MainWindow>>(QStringLiteral("main window"), [&] {
      return std::make_unique<MainWindow>(launch_language, finance_source);
    });
    icon_prefetch.reset();
    title_icons.reset();
    QApplication::setWindowIcon(window->windowIcon());
    MainWindow* shown = window.get();
    guard->set_activate_callback([shown] { shown->show_from_tray(); });
    QObject::connect(app, &QCoreApplication::aboutToQuit, guard, &SingleInstanceManager::close);
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, &_on_about_to_quit_relaunch);
    run_step<bool>(QStringLiteral("main window"), [&] {
      shown->start();
      return true;
    });
    // Once the loop runs, so the box stands over the shown window and a quit from the tray while it
    // is open still ends the program.
    QTimer::singleShot(0, shown, [shown, ledger] {
      if (!ledger.get().problem.isEmpty()) show_ledger_problem(shown, ledger.get());
    });
  } catch (const StartupFailure& failure) {
    report_fatal(QStringLiteral("%1: start-up failed (%2): %3").arg(APP_NAME, failure.step, failure.reason));
    return 1;
  }

  // 13.
  return QApplication::exec();
}

}  // namespace varnok
