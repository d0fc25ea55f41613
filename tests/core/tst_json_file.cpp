/*
 * Tests the reading and writing of state files against a real file system, with a fresh temporary
 * folder for each test that needs one. The writing half covers replacement through a temporary
 * file, file modes, error texts and the removal of what killed writes left behind. The reading
 * half compares the strict reader with the JSON library's own parser, then checks what it refuses
 * and how deep nesting may go. Modes, locks and locale are process or system state, so the tests
 * that touch them depend on the order of their set-up and clean-up steps.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "core/json_file.h"
#include "core/number_text.h"

using namespace varnok;

namespace {
int mode_of(const QString& path) {
  // The struct starts zeroed, so a path that cannot be read gives mode 0, which matches none of
  // the modes expected here. The mask keeps the permission bits and drops the file type.
  struct stat st {};
  ::stat(QFile::encodeName(path).constData(), &st);
  return st.st_mode & 07777;
}
}  // namespace

class TestJsonFile : public QObject {
  Q_OBJECT
 private slots:
  void atomic_write_replaces_whole_file() {
    QTemporaryDir dir;
    const QString path = dir.filePath("state.json");
    QVERIFY(write_json_file(path, ordered_json{{"b", 1}, {"a", "é"}}, 0600));
    QCOMPARE(mode_of(path), 0600);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Fixes the file format byte for byte: members in insertion order, two spaces of indent, no
    // escaping of non-ASCII text and no newline at the end.
    QCOMPARE(f.readAll(), QByteArray("{\n  \"b\": 1,\n  \"a\": \"é\"\n}"));
    f.close();
    // A later write without a mode keeps the file's own mode, and leaves no temporary behind.
    ::chmod(QFile::encodeName(path).constData(), 0640);
    QVERIFY(write_file_atomic(path, "new"));
    QCOMPARE(mode_of(path), 0640);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"state.json"}));
    // The file now holds the bare word new, which is not JSON; the reader reports that as no
    // value.
    QCOMPARE(read_json_file(path), std::nullopt);
    // The writer does not create missing parent folders. The error argument is optional, and the
    // next call shows the system's message being passed on through it.
    QVERIFY(!write_file_atomic(dir.filePath("missing/state.json"), "x"));
    QString error;
    QVERIFY(!write_file_atomic(dir.filePath("missing/state.json"), "x", 0, &error));
    QCOMPARE(error, QStringLiteral("No such file or directory"));
    // A folder in the file's place: the temporary file is written, the rename fails, nothing stays.
    QVERIFY(QDir(dir.path()).mkdir("taken.json"));
    QVERIFY(!write_file_atomic(dir.filePath("taken.json"), "x", 0, &error));
    QCOMPARE(error, QStringLiteral("Is a directory"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"state.json"}));
  }

  // What a killed write left is removed at the next start: only the writer's own regular files
  // that no writer holds.
  void leftovers_of_killed_writes() {
    QTemporaryDir dir;
    QTemporaryDir outside;
    const QDir d(dir.path());
    auto touch = [](const QString& path) {
      QFile f(path);
      return f.open(QIODevice::WriteOnly) && f.write("x") == 1;
    };
    // The first two names have the form of a temporary file: a dot, the target name ending in
    // .json, another dot and six characters. The others each break one condition, such as no
    // leading dot or seven characters at the end, or are protected by the lock taken below.
    for (const char* name : {".dashboard.json.Ab12Cd", ".ui_state.json.zzzzzz", ".keep", ".note.abcdefg",
                             "rates_cache.json.abcdef", ".held.json.QQQQQQ", "dashboard.json"}) {
      QVERIFY(touch(d.filePath(name)));
    }
    // The link's target lies in a second folder, so the last checks can tell whether the clean-up
    // followed the link.
    QVERIFY(touch(outside.filePath("target")));
    QVERIFY(QFile::link(outside.filePath("target"), d.filePath(".link.json.abcdef")));
    QVERIFY(d.mkdir(".dir.json.abcdef"));
    // An flock lock belongs to the open file description, so it conflicts with a separate open of
    // the same file even within one process. The descriptor has to stay open until the clean-up
    // has run, because closing it drops the lock.
    const int held = ::open(QFile::encodeName(d.filePath(".held.json.QQQQQQ")).constData(), O_RDONLY);
    QVERIFY(held >= 0);
    QCOMPARE(::flock(held, LOCK_EX), 0);
    QCOMPARE(remove_atomic_write_leftovers(dir.path()), 2);
    ::close(held);
    QCOMPARE(d.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
             (QStringList{".dir.json.abcdef", ".held.json.QQQQQQ", ".keep", ".link.json.abcdef", ".note.abcdefg",
                          "dashboard.json", "rates_cache.json.abcdef"}));
    QVERIFY(QFileInfo::exists(outside.filePath("target")));
    QCOMPARE(remove_atomic_write_leftovers(dir.filePath("missing")), 0);
  }

  void new_file_mode_leaves_the_umask_alone() {
    QTemporaryDir dir;
    // The umask belongs to the whole process, not to a thread. With 027, a file asked for as 0666
    // comes out as 0640, and a writer that changed the umask even briefly could give the other
    // thread's files a different mode.
    const mode_t saved = ::umask(027);
    // Another thread creating files meanwhile must always see the process umask.
    std::atomic<bool> done{false};
    // A plain int is enough: the other thread alone changes it, and it is read here after the
    // join.
    int loose = 0;
    std::thread other([&] {
      for (int i = 0; i < 20000 && !done; ++i) {
        const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("other-%1").arg(i)));
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0666);
        if (fd < 0) continue;
        ::close(fd);
        if (mode_of(QString::fromLocal8Bit(path)) != 0640) ++loose;
        ::unlink(path.constData());
      }
    });
    bool written = true;
    for (int i = 0; i < 2000; ++i) {
      const QString path = dir.filePath(QStringLiteral("state-%1.json").arg(i));
      // The earlier result stands last in the chain, so one failure sticks while the write is
      // still tried in each round.
      written = write_file_atomic(path, "{}") && mode_of(path) == 0640 && written;
    }
    // The order matters. The thread is stopped and joined and the umask restored before any check,
    // because a failed check returns at once, and destroying a thread that has not been joined
    // ends the process.
    done = true;
    other.join();
    ::umask(saved);
    QVERIFY(written);
    QCOMPARE(loose, 0);
  }

  // The state-file reader builds objects in linear time; what it accepts and gives is the
  // strict parser's own.
  void strict_reader_matches_the_parser_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("order") << QByteArray(R"({"b":1,"a":[1,{"d":2,"c":3}],"e":{}})");
    QTest::newRow("repeated key") << QByteArray(R"({"a":1,"b":2,"a":{"x":[true,false,null]}})");
    QTest::newRow("numbers") << QByteArray(R"([0,-7,18446744073709551615,12.50,1e-3,-0.0])");
    QTest::newRow("texts") << QByteArray("[\"\\u00e9\", \"\\ud83d\\ude00\", \"\xef\xbb\xbfx\"]");
    QTest::newRow("nested arrays") << QByteArray(R"([[[]],[{}],[[1],[2,[3]]]])");
    QByteArray large = "{";
    // Taking i % 250 over 300 rounds repeats k0 to k49, so k7 is first 7 and later 257. The k0
    // inside z belongs to another object and must not be mixed up with the outer one.
    for (int i = 0; i < 300; ++i) large += "\"k" + QByteArray::number(i % 250) + "\":" + QByteArray::number(i) + ",";
    large += "\"z\":{\"k0\":0}}";
    QTest::newRow("large with repeats") << large;
  }
  void strict_reader_matches_the_parser() {
    QFETCH(QByteArray, text);
    const std::optional<ordered_json> got = parse_json(text.toStdString());
    QVERIFY(got.has_value());
    // Comparing the dumped texts covers member order and number kind as well as the values.
    QCOMPARE(got->dump(), ordered_json::parse(text.toStdString()).dump());
  }

  void strict_reader_refusals_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("NaN") << QByteArray("[NaN]");
    // A number beyond the range of a double is refused here, while the lenient reader turns the
    // same text into infinity.
    QTest::newRow("overflow") << QByteArray("[1e400]");
    QTest::newRow("trailing text") << QByteArray("{} x");
    QTest::newRow("lone surrogate") << QByteArray("\"\\ud83dx\"");
    QTest::newRow("unclosed object") << QByteArray(R"({"a":1)");
    QTest::newRow("empty") << QByteArray("");
  }
  void strict_reader_refusals() {
    QFETCH(QByteArray, text);
    QVERIFY(!parse_json(text.toStdString()).has_value());
  }

  void nesting_depth_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("parsed");
    // Repeats the opening part, adds the innermost text, then closes as often: depth 2 with square
    // brackets and nothing inside gives [[]].
    const auto nested = [](int depth, const char* open, const char* close, const char* inner) {
      QByteArray out;
      for (int i = 0; i < depth; ++i) out += open;
      out += inner;
      for (int i = 0; i < depth; ++i) out += close;
      return out;
    };
    // 512 levels are accepted and 513 are not. The number in the middle is not a level.
    QTest::newRow("objects at the limit") << nested(512, "{\"a\":", "}", "1") << true;
    QTest::newRow("objects past the limit") << nested(513, "{\"a\":", "}", "1") << false;
    // Deep enough to overflow the stack if it reached the parser.
    QTest::newRow("objects far too deep") << nested(300000, "{\"a\":", "}", "1") << false;
    QTest::newRow("arrays far too deep") << nested(300000, "[", "]", "") << false;
    // The 2000 braces are text and do not count as depth. The escaped quote before the last
    // bracket must not be taken for the end of the text.
    QTest::newRow("brackets inside texts") << "{\"a\": \"" + QByteArray(2000, '{') + "\\\"[\"}" << true;
  }
  void nesting_depth() {
    QFETCH(QByteArray, text);
    QFETCH(bool, parsed);
    QCOMPARE(parse_json(text.toStdString()).has_value(), parsed);
    QTemporaryDir dir;
    const QString path = dir.filePath("rates_cache.json");
    QVERIFY(write_file_atomic(path, text));
    // The same limit has to hold when the text comes from a file.
    QCOMPARE(read_json_file(path).has_value(), parsed);
  }

  void fixed_text_ignores_process_locale() {
    // Whatever locale the process runs under, the decimal point stays ".".
    const char* old = ::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, since a later setlocale call may overwrite the text behind the returned
    // pointer.
    const std::string saved = old ? old : "C";
    for (const char* loc : {"de_DE.UTF-8", "fr_FR.UTF-8", "C.UTF-8"}) {
      // A locale that is not installed is passed over, so the number of cases run depends on the
      // machine.
      if (!::setlocale(LC_NUMERIC, loc)) continue;
      QCOMPARE(py_format_fixed_q(1234.5, 2, true), QStringLiteral("1,234.50"));
    }
    ::setlocale(LC_NUMERIC, saved.c_str());
  }
};

QTEST_GUILESS_MAIN(TestJsonFile)
#include "tst_json_file.moc"
