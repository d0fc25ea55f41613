/*
 * Starts a program through two forks and an exec, and learns of a failed start over a pipe. The
 * parent first builds argv, envp and the descriptor limit, since memory allocation is not allowed
 * in the child. The first child opens a session, forks the grandchild and exits; the grandchild
 * sets up streams, directory and signals and calls execve. The parent reaps the first child, then
 * reads the pipe: an errno means failure, end of file with a zero exit status means success.
 */
#include "platform/process_spawn.h"

#include <QFile>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace varnok {

namespace {

// Child side: only async-signal-safe calls from here on.
[[noreturn]] void fail_child(int report_fd, int err) {
  ssize_t ignored = write(report_fd, &err, sizeof err);
  (void)ignored;
  _exit(127);
}

void close_other_descriptors(int keep, long max_fd) {
  // With keep at 3 the first range would be 3 to 2, which close_range refuses with EINVAL, so it
  // is skipped. With keep at 7 the two calls close 3 to 6 and 8 upwards.
  bool closed = keep <= 3 || close_range(3, keep - 1, 0) == 0;
  closed = closed && close_range(keep + 1, ~0U, 0) == 0;
  if (closed) return;
  for (int fd = 3; fd < max_fd; ++fd)
    if (fd != keep) close(fd);
}

}  // namespace

bool spawn_detached(const DetachedCommand& command, QString* error) {
  const auto fail = [error](const QString& why) {
    if (error) *error = why;
    return false;
  };
  if (command.program.isEmpty()) return fail(QStringLiteral("no program"));

  // Everything the child needs is built before the fork.
  const QByteArray program = QFile::encodeName(command.program);
  const QByteArray working_dir = QFile::encodeName(command.working_dir);
  std::vector<QByteArray> arg_bytes{program};
  for (const QString& a : command.arguments) arg_bytes.push_back(QFile::encodeName(a));
  std::vector<char*> argv;
  // The pointers lead into arg_bytes, and those of envp into env_bytes, so both must stay alive
  // and unchanged until execve.
  for (QByteArray& a : arg_bytes) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<QByteArray> env_bytes(command.environment.begin(), command.environment.end());
  std::vector<char*> envp;
  for (QByteArray& e : env_bytes) envp.push_back(e.data());
  envp.push_back(nullptr);
  const long max_fd = sysconf(_SC_OPEN_MAX) > 0 ? sysconf(_SC_OPEN_MAX) : 1024;

  // The exec's failure comes back through this pipe; a successful exec closes it.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return fail(QString::fromLocal8Bit(strerror(errno)));

  const pid_t child = fork();
  if (child < 0) {
    const int err = errno;
    close(report[0]);
    close(report[1]);
    return fail(QString::fromLocal8Bit(strerror(err)));
  }
  if (child == 0) {
    close(report[0]);
    if (setsid() < 0) fail_child(report[1], errno);
    // A second fork: the program is no session leader and is nobody's child here.
    const pid_t grandchild = fork();
    if (grandchild < 0) fail_child(report[1], errno);
    if (grandchild > 0) _exit(0);

    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd < 0) fail_child(report[1], errno);
    for (int fd = 0; fd < 3; ++fd)
      if (dup2(null_fd, fd) < 0) fail_child(report[1], errno);
    // If the null device itself landed on 0, 1 or 2, closing it would take away a standard stream.
    if (null_fd > 2) close(null_fd);
    close_other_descriptors(report[1], max_fd);
    if (!working_dir.isEmpty() && chdir(working_dir.constData()) != 0) fail_child(report[1], errno);

    sigset_t all;
    sigemptyset(&all);
    // A signal mask and ignored signals survive execve, so without this the program could start
    // with signals blocked or SIGPIPE ignored.
    sigprocmask(SIG_SETMASK, &all, nullptr);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &default_action, nullptr);
    execve(argv[0], argv.data(), envp.data());
    fail_child(report[1], errno);
  }

  // While the parent held this write end open, the read below would never reach end of file.
  close(report[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int child_errno = 0;
  ssize_t got;
  do {
    got = read(report[0], &child_errno, sizeof child_errno);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof child_errno))
    return fail(QString::fromLocal8Bit(strerror(child_errno)));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fail(QStringLiteral("could not start"));
  return true;
}

}  // namespace varnok
