/*
 * Tests the path of one ping from the external command to the reported result: running the
 * process, decoding and classifying its output, and the pool worker that emits a signal with the
 * sweep number. Captured output samples feed the classifier directly. The process tests put a
 * small shell script named ping first on PATH, so real execution is exercised without network
 * traffic. PATH belongs to the whole process, which means such a script must be in place before
 * the command starts and stay there until it ends.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <thread>

#include "dashboard/server_workers.h"
#include "platform/ping_command.h"

using namespace varnok;

namespace {

// A `ping` of the test's own, first on PATH, for the life of the object.
class PingScript {
 public:
  // The old PATH is kept behind the new directory because the scripts still need cat, cut, sleep
  // and touch from the system.
  explicit PingScript(const QByteArray& body) {
    QFile f(dir_.filePath("ping"));
    f.open(QIODevice::WriteOnly);
    f.write("#!/bin/sh\n" + body + "\n");
    f.close();
    // Without the execute permission the PATH search would pass over this file and find another
    // ping.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    old_path_ = qgetenv("PATH");
    qputenv("PATH", dir_.path().toUtf8() + ":" + old_path_);
  }
  // The body runs before the members are destroyed, so PATH is back to its old value before the
  // temporary directory is removed.
  ~PingScript() { qputenv("PATH", old_path_); }
  // Some scripts create this file beside themselves when they run, so its absence shows that the
  // command was not started.
  QString marker() const { return dir_.filePath("ran"); }

 private:
  QTemporaryDir dir_;
  QByteArray old_path_;
};

const QByteArray kIputilsSuccess =
    "PING 127.0.0.1 (127.0.0.1) 56(84) bytes of data.\n"
    "64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=0.045 ms\n\n"
    "--- 127.0.0.1 ping statistics ---\n"
    "1 packets transmitted, 1 received, 0% packet loss, time 0ms\n"
    "rtt min/avg/max/mdev = 0.045/0.045/0.045/0.000 ms\n";
const QByteArray kIputilsSilent =
    "PING 192.0.2.1 (192.0.2.1) 56(84) bytes of data.\n\n"
    "--- 192.0.2.1 ping statistics ---\n"
    "1 packets transmitted, 0 received, 100% packet loss, time 0ms\n";
// This sample reports both an unreachable host and 100% packet loss. The expected detail is "Host
// unreachable", so that test has to come before the one for loss.
const QByteArray kIputilsUnreachable =
    "PING 10.9.9.9 (10.9.9.9) 56(84) bytes of data.\n"
    "From 10.0.0.1 icmp_seq=1 Destination Host Unreachable\n\n"
    "--- 10.9.9.9 ping statistics ---\n"
    "1 packets transmitted, 0 received, +1 errors, 100% packet loss, time 0ms\n";

}  // namespace

// A data column of this type needs it to be known to Qt's meta-type system.
Q_DECLARE_METATYPE(PingOutcome)

class TestServerWorkers : public QObject {
  Q_OBJECT

 private slots:
  void classify_data() {
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<PingOutcome>("expected");
    auto alive = [](int ms, const char* detail) { return PingOutcome{true, ms, QString::fromUtf8(detail)}; };
    auto dead = [](const char* detail) { return PingOutcome{false, -1, QString::fromUtf8(detail)}; };
    // The reply time of 0.045 ms is cut to whole milliseconds, giving 0, and 0 still counts as a
    // known latency.
    QTest::newRow("iputils reply") << 0 << kIputilsSuccess << QByteArray() << alive(0, "0 ms");
    // "<1ms" has no exact value and is read as 1.
    QTest::newRow("windows below 1 ms")
        << 0 << QByteArray("Reply from 1.1.1.1: bytes=32 time<1ms TTL=57") << QByteArray() << alive(1, "1 ms");
    QTest::newRow("windows 23 ms")
        << 0 << QByteArray("Reply from 1.1.1.1: bytes=32 TIME=23ms TTL=57") << QByteArray() << alive(23, "23 ms");
    // Three times are present, 20, 25 and 22; the average is the one wanted.
    QTest::newRow("chinese average") << 0 << QByteArray("最短 = 20ms，最长 = 25ms，平均 = 22ms") << QByteArray()
                                     << alive(22, "22 ms");
    // "Zeit=" is not a recognised latency word, so the host is alive with an unknown time. Exit
    // code 0 alone is enough for alive.
    QTest::newRow("german") << 0 << QByteArray("Antwort von 1.1.1.1: Bytes=32 Zeit=12ms TTL=57") << QByteArray()
                            << alive(-1, "Online");
    QTest::newRow("exit status decides")
        << 0 << QByteArray("Destination host unreachable.") << QByteArray() << alive(-1, "Online");
    // Both phrases occur in the output, and the failed name lookup is the more exact cause, so it
    // is matched first.
    QTest::newRow("dns before time-out")
        << 1 << QByteArray("Ping request could not find host x. Request timed out.") << QByteArray()
        << dead("DNS lookup failed");
    QTest::newRow("iputils dns on stderr")
        << 2 << QByteArray() << QByteArray("ping: x.invalid: Name or service not known") << dead("DNS lookup failed");
    QTest::newRow("iputils resolver down")
        << 2 << QByteArray() << QByteArray("ping: a.example: Temporary failure in name resolution")
        << dead("DNS lookup failed");
    QTest::newRow("windows time-out") << 1 << QByteArray("Request timed out.") << QByteArray()
                                      << dead("Request timed out");
    QTest::newRow("windows full loss") << 1 << QByteArray("Lost = 1 (100% loss)") << QByteArray()
                                       << dead("Request timed out");
    // "100% loss" ends in "0% loss", so the two must be told apart by more than a loose search. No
    // loss with a failing exit code remains plain "Offline".
    QTest::newRow("windows no loss") << 1 << QByteArray("Lost = 0 (0% loss)") << QByteArray() << dead("Offline");
    QTest::newRow("chinese loss") << 1 << QByteArray("已发送 = 1，已接收 = 0，丢失 = 1 (100%)") << QByteArray()
                                  << dead("Request timed out");
    QTest::newRow("iputils silent host") << 1 << kIputilsSilent << QByteArray() << dead("Request timed out");
    QTest::newRow("iputils unreachable") << 1 << kIputilsUnreachable << QByteArray() << dead("Host unreachable");
    QTest::newRow("nothing recognised") << 1 << QByteArray("something else") << QByteArray() << dead("Offline");
    QTest::newRow("killed") << -1 << QByteArray() << QByteArray() << dead("Offline");
    // Bytes that are not valid UTF-8 must not hide the latency that stands between them.
    QTest::newRow("undecodable bytes")
        << 0 << QByteArray("\xff\xfe time=5 ms \xc3") << QByteArray() << alive(5, "5 ms");
  }
  void classify() {
    QFETCH(int, exit_code);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(PingOutcome, expected);
    const PingOutcome got = classify_ping_output(exit_code, out, err);
    QCOMPARE(got.alive, expected.alive);
    QCOMPARE(got.latency_ms, expected.latency_ms);
    QCOMPARE(got.detail, expected.detail);
  }

  void decoding() {
    QCOMPARE(decode_ping_output(QByteArray()), QString());
    QCOMPARE(decode_ping_output("\xe4\xb8\xad ok"), QStringLiteral("中 ok"));
    // Both the invalid byte in the middle and the unfinished sequence at the end are dropped,
    // without replacement characters.
    QCOMPARE(decode_ping_output("a\xffz\xc3"), QStringLiteral("az"));
  }

  void command_gets_one_argument_and_a_plain_environment() {
    // Set in the parent on purpose: the script prints "unset" only if the variable has been
    // removed from the child's environment, since an empty value would print as empty.
    qputenv("LANGUAGE", "de");
    // The cat reads standard input to its end, so the script finishes at once only if the command
    // is given no open input.
    PingScript script(
        "printf '%s|' \"$@\"; echo; echo \"LC_ALL=$LC_ALL LANGUAGE=${LANGUAGE-unset}\"; cat; echo oops >&2; exit 3");
    const PingCommandResult r = run_ping_command("a b;$(touch x)");
    qunsetenv("LANGUAGE");
    QCOMPARE(r.end, PingCommandResult::End::Exited);
    QCOMPARE(r.exit_code, 3);
    // The bars separate the arguments. The target with its space, semicolon and $(...) arrives as
    // a single one, unexpanded, which shows that no shell handles it on the way.
    QCOMPARE(r.out, QByteArray("-c|1|-W|1|a b;$(touch x)|\nLC_ALL=C LANGUAGE=unset\n"));
    QCOMPARE(r.err, QByteArray("oops\n"));
  }

  void command_yields_to_the_interface_thread() {
    // Field 19 of /proc/<pid>/stat is the nice value the command inherited from its thread.
    PingScript script("echo \"nice=$(cut -d' ' -f19 /proc/$$/stat)\"; exit 0");
    PingCommandResult r;
    // On Linux the nice value belongs to a thread, so a separate one keeps a lowered priority away
    // from the test's main thread. The join has to come before r is read.
    std::thread worker([&r] { r = run_ping_command("1.1.1.1"); });
    worker.join();
    QCOMPARE(r.out, QByteArray("nice=10\n"));
  }

  void command_is_bounded_and_stoppable() {
    // With exec the sleep takes the place of the shell, so ending the process ends the sleep too
    // and leaves no child holding the output pipes.
    PingScript script("exec sleep 20");
    QElapsedTimer t;
    t.start();
    // The script would run for 20 s and the bound is 300 ms; the 2000 ms limit leaves room for a
    // slow machine yet still proves an early end.
    const PingCommandResult late = run_ping_command("1.1.1.1", PingCommandOptions{.bound_ms = 300, .stop = nullptr});
    QCOMPARE(late.end, PingCommandResult::End::TimedOut);
    QVERIFY2(t.elapsed() < 2000, qPrintable(QString::number(t.elapsed())));
    t.restart();
    // The flag is already set before the call, and the bound of 10 s is far off, so a quick return
    // can come only from the flag.
    auto stop = std::make_shared<std::atomic_bool>(true);
    const PingCommandResult stopped = run_ping_command("1.1.1.1", PingCommandOptions{.bound_ms = 10000, .stop = stop});
    QCOMPARE(stopped.end, PingCommandResult::End::Stopped);
    QVERIFY2(t.elapsed() < 2000, qPrintable(QString::number(t.elapsed())));
  }

  void refused_targets_start_nothing_data() {
    QTest::addColumn<QString>("target");
    QTest::newRow("option") << "-x";
    QTest::newRow("flood option") << "-f";
    QTest::newRow("path") << "/etc/passwd";
    QTest::newRow("empty") << "";
  }
  void refused_targets_start_nothing() {
    QFETCH(QString, target);
    PingScript script("touch \"$(dirname \"$0\")/ran\"; exit 0");
    QCOMPARE(run_ping_command(target).end, PingCommandResult::End::FailedToStart);

    auto* worker = new PingWorker(7, target);
    // The spy has to be attached before the worker is handed to the pool, which may run and delete
    // it at once.
    QSignalSpy spy(worker->carrier(), &PingSignals::result);
    ping_thread_pool()->start(worker);
    QTRY_COMPARE(spy.size(), 1);
    // A refused target still produces one result with its sweep number, 7, so a count of pending
    // answers can reach zero.
    QCOMPARE(spy[0], QVariantList({7, target, false, -1, "Ping failed"}));
    QVERIFY(!QFile::exists(script.marker()));
  }

  void no_command_fails_the_ping() {
    QTemporaryDir empty;
    const QByteArray old = qgetenv("PATH");
    qputenv("PATH", empty.path().toUtf8());
    const PingCommandResult r = run_ping_command("1.1.1.1");
    // PATH is restored before the check, because a failing QCOMPARE returns from the test at once
    // and would leave later tests without their commands.
    qputenv("PATH", old);
    QCOMPARE(r.end, PingCommandResult::End::FailedToStart);
  }

  void worker_reports_the_sweep() {
    PingScript script("echo '64 bytes from 1.1.1.1: icmp_seq=1 ttl=57 time=12.7 ms'; exit 0");
    // The shared number equals the worker's own sweep, 3, so the task counts as current and runs
    // the command.
    auto latest = std::make_shared<std::atomic_int>(3);
    auto* current = new PingWorker(3, "1.1.1.1", latest);
    QSignalSpy spy(current->carrier(), &PingSignals::result);
    // Taken before the start, as the worker may be gone afterwards. The guarded pointer turns null
    // once the carrier is deleted, and the last check waits for that.
    QPointer<PingSignals> carrier = current->carrier();
    ping_thread_pool()->start(current);
    QTRY_COMPARE(spy.size(), 1);
    // 12.7 ms is cut to 12, not rounded to 13, in both the number and the text.
    QCOMPARE(spy[0], QVariantList({3, "1.1.1.1", true, 12, "12 ms"}));
    QTRY_VERIFY(carrier.isNull());
  }

  void stale_task_does_not_run_the_command() {
    PingScript script("touch \"$(dirname \"$0\")/ran\"; exit 0");
    // The newest sweep is 5 and this worker belongs to 4. It skips the command but still reports
    // once, as not alive and under its own number, so the receiver can recognise it as stale.
    auto latest = std::make_shared<std::atomic_int>(5);
    auto* stale = new PingWorker(4, "1.1.1.1", latest);
    QSignalSpy spy(stale->carrier(), &PingSignals::result);
    ping_thread_pool()->start(stale);
    QTRY_COMPARE(spy.size(), 1);
    QCOMPARE(spy[0].at(0).toInt(), 4);
    QCOMPARE(spy[0].at(2).toBool(), false);
    QVERIFY(!QFile::exists(script.marker()));
  }

  void the_pool_is_wide_enough() { QVERIFY(ping_thread_pool()->maxThreadCount() >= 16); }

  void stand_in_ping_finds_every_host_silent() {
    // The test environment's own stand-in: no test sends ICMP.
    const PingCommandResult r = run_ping_command("192.0.2.1");
    QCOMPARE(r.end, PingCommandResult::End::Exited);
    QCOMPARE(classify_ping_output(r.exit_code, r.out, r.err).detail, QStringLiteral("Request timed out"));
  }
};

// A core application is sufficient: it supplies the event loop that the waiting checks spin while
// pool threads work.
QTEST_GUILESS_MAIN(TestServerWorkers)
#include "tst_server_workers.moc"
