// How often typing in the converter writes the state files: each keystroke at most once per file,
// counted from the data folder's rename events (every state file is written by a rename).
#include <QDir>
#include <QLabel>
#include <QtTest>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "app/currency_row.h"
#include "app/main_window.h"
#include "core/paths.h"
#include "core/state_file_writer.h"
#include "dashboard_ui/dashboard_page.h"
#include "support/rates_snapshot.h"
#include "support/ui_state_file.h"
#include "ui/dialog_runner.h"

using namespace varnok;

namespace {

// Counts the files renamed into a folder since the last take().
class RenameCounter {
 public:
  explicit RenameCounter(const QString& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    // The temporary file's move-out keeps two renames onto one name from merging into one event.
    if (fd_ >= 0) inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_MOVED_FROM | IN_MOVED_TO);
  }
  ~RenameCounter() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

  QMap<QString, int> take() {
    QMap<QString, int> counts;
    alignas(inotify_event) char buffer[8192];
    for (ssize_t n = read(fd_, buffer, sizeof buffer); n > 0; n = read(fd_, buffer, sizeof buffer)) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && (event->mask & IN_MOVED_TO)) ++counts[QString::fromLocal8Bit(event->name)];
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return counts;
  }

 private:
  int fd_;
};

ExchangeSnapshot rates() { return test::rates_snapshot({{"EUR", 1.0}, {"USD", 1.1}, {"CNY", 7.9}, {"JPY", 160.0}}); }

}  // namespace

class TestStateWrites : public QObject {
  Q_OBJECT

 private slots:
  void init() { QFile::remove(test::state_file()); }

  void keystroke_writes_each_file_at_most_once_data() {
    QTest::addColumn<bool>("with_rates");
    QTest::newRow("converting") << true;
    QTest::newRow("no rates yet") << false;
  }
  void keystroke_writes_each_file_at_most_once() {
    QFETCH(bool, with_rates);
    test::write_state(R"({"rows": [{"code": "EUR", "amount": "1"}, {"code": "USD", "amount": "0"},)"
                      R"( {"code": "CNY", "amount": "0"}, {"code": "JPY", "amount": "0"}], "active_index": 0})");
    MainWindow w(QStringLiteral("en"), nullptr);
    if (with_rates) w._on_rates_updated(rates());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    StateFileWriter::instance().flush();
    RenameCounter renames(app_data_dir());
    QVERIFY(renames.ok());
    renames.take();

    // Into a row that is not active yet, then on in it; each key is one edit.
    FocusLineEdit* edit = w.rows[2]->amount_edit();
    edit->setFocus();
    edit->selectAll();
    StateFileWriter::instance().flush();
    QMap<QString, int> counts = renames.take();
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) QVERIFY2(it.value() <= 1, qPrintable(it.key()));
    for (const char* key : {"4", "2", "0", "\b"}) {
      QTest::keyClicks(edit, QString::fromLatin1(key));
      StateFileWriter::instance().flush();
      counts = renames.take();
      QVERIFY2(counts.value(QStringLiteral("ui_state.json")) == 1, qPrintable(QString::number(counts.value("ui_state.json"))));
      for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        QVERIFY2(it.value() <= 1, qPrintable(QStringLiteral("%1 written %2 times").arg(it.key()).arg(it.value())));
    }
    QCOMPARE(w.active_row, w.rows[2]);
    const ordered_json saved = test::read_state();
    QCOMPARE(saved["rows"][2]["amount"].get<std::string>(), std::string("42"));
    if (with_rates) QCOMPARE(saved["rows"][1]["amount"].get<std::string>(), std::string("5.8"));
  }

  // A state file that cannot be written is said once under the title bar, with its reason; it is
  // written again at the next save, and a quit that would drop it asks first.
  void failed_writes_are_told_retried_and_asked_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("window state") << "ui_state.json";
    QTest::newRow("dashboard") << "dashboard.json";
  }
  void failed_writes_are_told_retried_and_asked() {
    QFETCH(QString, file);
    const QString path = QDir(app_data_dir()).filePath(file);
    QFile::remove(path);
    MainWindow w(QStringLiteral("en"), nullptr);
    w._save_state();
    StateFileWriter::instance().flush();
    QVERIFY(w.failed_state_writes.isEmpty());
    QVERIFY(w.state_write_notice->isHidden());

    // A folder in the file's place makes every write of it fail.
    QVERIFY(QFile::remove(path));
    QVERIFY(QDir().mkpath(path));
    int questions = 0;
    int messages = 0;
    QString asked;
    const ScopedDialogHooks hooks({.exec = {},
                                   .question =
                                       [&](const QuestionRequest& q) {
                                         ++questions;
                                         asked = q.text;
                                         return false;
                                       },
                                   .message = [&](const MessageRequest&) { ++messages; },
                                   .text_input = {}});
    w.settings.decimal_places = w.settings.decimal_places == 2 ? 3 : 2;
    if (w.dashboard_page) w.dashboard_page->set_settlement_currency("CHF");
    for (int i = 0; i < 5; ++i) w._save_state();
    StateFileWriter::instance().flush();
    QCOMPARE(w.failed_state_writes.keys(), QStringList{file});
    QCOMPARE(w.failed_state_writes.value(file), QStringLiteral("Is a directory"));
    QVERIFY(!w.state_write_notice->isHidden());
    QCOMPARE(w.state_write_notice->text(),
             "Could not save " + file +
                 " (Is a directory). Your changes are kept and saved again at the next change "
                 "and when you quit.");
    QCOMPARE(messages, 0);

    // Quit asks, and "No" keeps the program and its change.
    QVERIFY(!w.quit_app());
    QVERIFY(!w._quitting);
    QCOMPARE(questions, 1);
    QVERIFY(asked.startsWith("Could not save " + file + " (Is a directory). Quitting now loses"));

    // The next save writes what waited.
    QVERIFY(QDir().rmdir(path));
    w._save_state();
    StateFileWriter::instance().flush();
    QVERIFY(w.failed_state_writes.isEmpty());
    QVERIFY(w.state_write_notice->isHidden());
    QVERIFY(QFileInfo(path).isFile());
    if (file == u"ui_state.json") {
      QCOMPARE(test::read_state()["settings"]["decimal_places"].get<int>(), w.settings.decimal_places);
    }
    QVERIFY(w.quit_app());
    QCOMPARE(questions, 1);
  }
};

QTEST_MAIN(TestStateWrites)
#include "tst_state_writes.moc"
