// Starts a command and prints the milliseconds until it maps its first large top-level window,
// watched through X events (SubstructureNotify on the root window), not by polling.
//
//   startup_probe [--keep] [--close-after-ms N] [--min-size N] [--timeout-ms N] -- command [args...]
//
// Prints "mapped_ms=<ms> pid=<pid>". Without --keep the command is then terminated.
// --close-after-ms: N ms after the map, asks the window to close the way a window manager does
// when the user clicks its close button (WM_DELETE_WINDOW), then waits for it to unmap and adds
// " hidden=1" (or " hidden=0" when it stays mapped).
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
  int close_after_ms = -1;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--keep") keep = true;
    else if (a == "--min-size" && i + 1 < argc) min_size = std::atoi(argv[++i]);
    else if (a == "--timeout-ms" && i + 1 < argc) timeout_ms = std::atoi(argv[++i]);
    else if (a == "--close-after-ms" && i + 1 < argc) close_after_ms = std::atoi(argv[++i]);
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
  xcb_window_t mapped_window = 0;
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
      if (geo != nullptr && geo->width >= min_size && geo->height >= min_size) {
        mapped_ms = std::chrono::duration<double, std::milli>(now - start).count();
        mapped_window = map->window;
      }
      std::free(geo);
    }
    std::free(ev);
  }
  int hidden = -1;
  if (mapped_ms >= 0 && close_after_ms >= 0) {
    usleep(static_cast<useconds_t>(close_after_ms) * 1000);
    auto intern = [conn](const char* name) {
      xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
          conn, xcb_intern_atom(conn, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
      const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
      std::free(r);
      return a;
    };
    xcb_client_message_event_t msg;
    std::memset(&msg, 0, sizeof msg);
    msg.response_type = XCB_CLIENT_MESSAGE;
    msg.format = 32;
    msg.window = mapped_window;
    msg.type = intern("WM_PROTOCOLS");
    msg.data.data32[0] = intern("WM_DELETE_WINDOW");
    msg.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(conn, 0, mapped_window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&msg));
    xcb_flush(conn);
    hidden = 0;
    const auto asked = std::chrono::steady_clock::now();
    while (hidden == 0 &&
           std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count() < 5000) {
      xcb_generic_event_t* ev = xcb_poll_for_event(conn);
      if (ev == nullptr) {
        if (xcb_connection_has_error(conn)) break;
        poll(&pfd, 1, 50);
        continue;
      }
      if ((ev->response_type & 0x7f) == XCB_UNMAP_NOTIFY &&
          reinterpret_cast<xcb_unmap_notify_event_t*>(ev)->window == mapped_window)
        hidden = 1;
      std::free(ev);
    }
  }
  xcb_disconnect(conn);
  if (hidden >= 0) std::printf("mapped_ms=%.1f pid=%d hidden=%d\n", mapped_ms, int(pid), hidden);
  else std::printf("mapped_ms=%.1f pid=%d\n", mapped_ms, int(pid));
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
