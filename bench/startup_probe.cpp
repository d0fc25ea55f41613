// Starts a command and prints the milliseconds until it maps its first large top-level window,
// watched through X events (SubstructureNotify on the root window), not by polling.
//
//   startup_probe [--keep] [--min-size N] [--timeout-ms N] -- command [args...]
//
// Prints "mapped_ms=<ms> pid=<pid>". Without --keep the command is then terminated.
#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  bool keep = false;
  int min_size = 300;
  int timeout_ms = 20000;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--keep") keep = true;
    else if (a == "--min-size" && i + 1 < argc) min_size = std::atoi(argv[++i]);
    else if (a == "--timeout-ms" && i + 1 < argc) timeout_ms = std::atoi(argv[++i]);
    else if (a == "--") { ++i; break; }
    else break;
  }
  if (i >= argc) {
    std::fprintf(stderr, "usage: startup_probe [--keep] [--min-size N] [--timeout-ms N] -- command [args...]\n");
    return 2;
  }
  xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(conn)) {
    std::fprintf(stderr, "startup_probe: no X display\n");
    return 2;
  }
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(conn, root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(conn);

  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    // The command must not hold the caller's output pipe open after the probe has reported.
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
      dup2(null_fd, STDOUT_FILENO);
      dup2(null_fd, STDERR_FILENO);
      close(null_fd);
    }
    execvp(argv[i], argv + i);
    _exit(127);
  }
  pollfd pfd{xcb_get_file_descriptor(conn), POLLIN, 0};
  double mapped_ms = -1;
  while (mapped_ms < 0) {
    const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (elapsed > timeout_ms) break;
    xcb_generic_event_t* ev = xcb_poll_for_event(conn);
    if (ev == nullptr) {
      if (xcb_connection_has_error(conn)) break;
      poll(&pfd, 1, 50);
      continue;
    }
    if ((ev->response_type & 0x7f) == XCB_MAP_NOTIFY) {
      const auto now = std::chrono::steady_clock::now();
      auto* map = reinterpret_cast<xcb_map_notify_event_t*>(ev);
      xcb_get_geometry_reply_t* geo = xcb_get_geometry_reply(conn, xcb_get_geometry(conn, map->window), nullptr);
      if (geo != nullptr && geo->width >= min_size && geo->height >= min_size)
        mapped_ms = std::chrono::duration<double, std::milli>(now - start).count();
      std::free(geo);
    }
    std::free(ev);
  }
  xcb_disconnect(conn);
  std::printf("mapped_ms=%.1f pid=%d\n", mapped_ms, int(pid));
  std::fflush(stdout);
  if (!keep) {
    kill(pid, SIGTERM);
    int status = 0;
    for (int k = 0; k < 50 && waitpid(pid, &status, WNOHANG) == 0; ++k) usleep(20000);
    if (waitpid(pid, &status, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  }
  return mapped_ms < 0 ? 1 : 0;
}
