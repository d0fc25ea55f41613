// Types into a running program's chat popup from outside, with real X input (XTEST), and reports
// how long each key takes to reach the screen and whether the interface thread keeps answering.
// Driven by bench/chat_typing_harness.sh; on its own, under an X server with no window manager:
//
//   chat_typing_driver --pid PID [--width W] [--ai X,Y] [--composer DY] [--expand]
//                      [--no-settle] [--keys N] [--watch-s S] [--shot FILE.ppm]
//
// Finds the program's largest top-level window, sets its width to W (when given), clicks the
// "AI" button at X,Y inside it (from its bottom-left corner when Y < 0), waits for the popup's
// window to map, clicks its handle when --expand is given (the transcript opens), clicks the
// composer DY pixels above the popup's bottom edge (after the transcript has been drawn, or at
// once with --no-settle), and types N keys 100 ms apart (letters, a space before every sixth).
// A key counts as shown when the pixels of the composer and the strip above it change over more
// than two columns (a cursor blink changes one). Then, for S seconds, the main thread's state is
// sampled from /proc every 2 ms: the longest stretch it was never seen waiting (an upper bound of
// its longest block: work done in slices between events never waits either), and its CPU time
// over those seconds. --shot grabs the screen at the end. Prints one "key_ms=" line per key and a
// summary line.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

struct Geometry {
  int x = 0, y = 0, w = 0, h = 0;
};

xcb_connection_t* conn;
xcb_window_t root;
xcb_key_symbols_t* symbols;

void x_sync() { std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr)); }

Geometry geometry(xcb_window_t w) {
  Geometry g;
  auto reply = xcb_get_geometry_reply(conn, xcb_get_geometry(conn, w), nullptr);
  if (!reply) return g;
  auto at = xcb_translate_coordinates_reply(conn, xcb_translate_coordinates(conn, w, root, 0, 0), nullptr);
  g = {at ? at->dst_x : reply->x, at ? at->dst_y : reply->y, reply->width, reply->height};
  std::free(at);
  std::free(reply);
  return g;
}

// Viewable top-level windows, largest first.
std::vector<xcb_window_t> shown_windows() {
  std::vector<std::pair<int, xcb_window_t>> out;
  auto tree = xcb_query_tree_reply(conn, xcb_query_tree(conn, root), nullptr);
  if (!tree) return {};
  const xcb_window_t* kids = xcb_query_tree_children(tree);
  for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
    auto attr = xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, kids[i]), nullptr);
    const bool shown = attr && attr->map_state == XCB_MAP_STATE_VIEWABLE && !attr->override_redirect;
    std::free(attr);
    if (!shown) continue;
    const Geometry g = geometry(kids[i]);
    if (g.w >= 100 && g.h >= 100) out.push_back({g.w * g.h, kids[i]});
  }
  std::free(tree);
  std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.first > b.first; });
  std::vector<xcb_window_t> ids;
  for (auto& [area, id] : out) ids.push_back(id);
  return ids;
}

void click(int x, int y) {
  xcb_test_fake_input(conn, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(x), int16_t(y), 0);
  xcb_test_fake_input(conn, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_test_fake_input(conn, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  x_sync();
}

void type(xcb_keysym_t sym) {
  xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, sym);
  const xcb_keycode_t code = codes ? codes[0] : 0;
  std::free(codes);
  xcb_test_fake_input(conn, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_test_fake_input(conn, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  x_sync();
}

// The pixels of a rectangle of the screen, 32 bits each.
std::vector<uint32_t> pixels(const Geometry& r) {
  auto reply = xcb_get_image_reply(conn,
                                   xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(r.x), int16_t(r.y),
                                                 uint16_t(r.w), uint16_t(r.h), ~0u),
                                   nullptr);
  std::vector<uint32_t> out;
  if (reply) {
    const auto* data = reinterpret_cast<const uint32_t*>(xcb_get_image_data(reply));
    out.assign(data, data + xcb_get_image_data_length(reply) / 4);
  }
  std::free(reply);
  return out;
}

int changed_columns(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int width) {
  if (a.size() != b.size() || width <= 0) return width;
  std::vector<bool> column(std::size_t(width), false);
  for (std::size_t i = 0; i < a.size(); ++i)
    if ((a[i] & 0xffffff) != (b[i] & 0xffffff)) column[i % std::size_t(width)] = true;
  return int(std::count(column.begin(), column.end(), true));
}

void write_shot(const char* file) {
  auto screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
  const Geometry all{0, 0, screen->width_in_pixels, screen->height_in_pixels};
  const std::vector<uint32_t> px = pixels(all);
  std::ofstream out(file, std::ios::binary);
  out << "P6\n" << all.w << ' ' << all.h << "\n255\n";
  for (uint32_t p : px) {
    const char rgb[3] = {char(p >> 16), char(p >> 8), char(p)};
    out.write(rgb, 3);
  }
}

// User plus system time of the process's main thread, in milliseconds.
double main_thread_cpu_ms(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string f;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::stol(f);
    if (i == 15) stime = std::stol(f);
  }
  return double(utime + stime) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// Whether the process's main thread is running or ready to run (state R), not waiting for events.
bool main_thread_running(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'R';
}

}  // namespace

int main(int argc, char** argv) {
  int pid = 0, width = 0, ai_x = 38, ai_y = -40, composer_dy = 140, keys = 10, watch_s = 30;
  bool expand = false, settle = true;
  const char* shot = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--pid" && more)
      pid = std::atoi(argv[++i]);
    else if (a == "--width" && more)
      width = std::atoi(argv[++i]);
    else if (a == "--ai" && more)
      std::sscanf(argv[++i], "%d,%d", &ai_x, &ai_y);
    else if (a == "--composer" && more)
      composer_dy = std::atoi(argv[++i]);
    else if (a == "--keys" && more)
      keys = std::atoi(argv[++i]);
    else if (a == "--watch-s" && more)
      watch_s = std::atoi(argv[++i]);
    else if (a == "--shot" && more)
      shot = argv[++i];
    else if (a == "--expand")
      expand = true;
    else if (a == "--no-settle")
      settle = false;
    else {
      std::fprintf(stderr, "chat_typing_driver: unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  conn = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(conn)) return 2;
  root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
  symbols = xcb_key_symbols_alloc(conn);

  std::vector<xcb_window_t> shown = shown_windows();
  if (shown.empty()) {
    std::fprintf(stderr, "chat_typing_driver: no window\n");
    return 1;
  }
  const xcb_window_t main_window = shown.front();
  if (width > 0) {
    const uint32_t w = uint32_t(width);
    xcb_configure_window(conn, main_window, XCB_CONFIG_WINDOW_WIDTH, &w);
    x_sync();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  }
  const Geometry main_g = geometry(main_window);
  const auto opened = Clock::now();
  click(main_g.x + ai_x, ai_y < 0 ? main_g.y + main_g.h + ai_y : main_g.y + ai_y);
  xcb_window_t popup = 0;
  while (!popup && ms_since(opened) < 60000) {
    for (xcb_window_t w : shown_windows())
      if (w != main_window) popup = w;
    if (!popup) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!popup) {
    std::fprintf(stderr, "chat_typing_driver: the popup did not map\n");
    return 1;
  }
  std::printf("popup mapped after %.0f ms\n", ms_since(opened));
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // the slide-in animation
  Geometry pg = geometry(popup);
  if (expand) {
    const auto expanding = Clock::now();
    // The handle above the input box: the first pixel of its colour (#57534e) down the middle.
    const std::vector<uint32_t> column = pixels({pg.x + pg.w / 2, pg.y, 1, pg.h});
    int handle_y = 15;
    for (std::size_t y = 0; y < column.size(); ++y)
      if ((column[y] & 0xffffff) == 0x57534e) {
        handle_y = int(y) + 4;
        break;
      }
    std::printf("popup %dx%d at %d,%d; handle at %d\n", pg.w, pg.h, pg.x, pg.y, handle_y);
    click(pg.x + pg.w / 2, pg.y + handle_y);
    // The popup grows to hold the transcript; then, unless --no-settle, the main thread is seen
    // waiting at every sample for 500 ms.
    while (geometry(popup).h == pg.h && ms_since(expanding) < 10000)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto idle_since = Clock::now();
    while (pid && settle && ms_since(idle_since) < 500 && ms_since(expanding) < 600000) {
      if (main_thread_running(pid)) idle_since = Clock::now();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (settle) std::printf("expanded; the main thread settled after %.0f ms\n", ms_since(expanding) - 500);
    pg = geometry(popup);
  }
  // The composer and what lies just above it (it grows upwards as its text wraps).
  const Geometry composer{pg.x + 12, pg.y + pg.h - composer_dy - 60, pg.w - 24, composer_dy};
  click(pg.x + pg.w / 2, pg.y + pg.h - composer_dy);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  std::vector<double> key_ms;
  const auto typing = Clock::now();
  for (int k = 0; k < keys; ++k) {
    const std::vector<uint32_t> before = pixels(composer);
    const auto start = Clock::now();
    // Words, so that a long text wraps: a space paints nothing but the cursor, so it goes with the
    // letter after it and the pair counts as one key.
    if (k % 6 == 5) type(xcb_keysym_t(' '));
    type(xcb_keysym_t('a' + k % 26));
    double shown_ms = -1;
    while (ms_since(start) < 300000) {
      if (changed_columns(before, pixels(composer), composer.w) > 2) {
        shown_ms = ms_since(start);
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    key_ms.push_back(shown_ms);
    std::printf("key_ms=%.1f\n", shown_ms);
    std::fflush(stdout);
    const double left = 100.0 - ms_since(start);
    if (left > 0) std::this_thread::sleep_for(std::chrono::microseconds(int(left * 1000)));
  }
  const double typing_ms = ms_since(typing);

  // The main thread sampled every 2 ms: the longest stretch it was never seen waiting is the
  // longest time it could not have answered an event.
  const double cpu0 = pid ? main_thread_cpu_ms(pid) : 0;
  const auto watch = Clock::now();
  double longest = 0;
  auto busy_since = Clock::now();
  bool busy = false;
  while (pid && ms_since(watch) < watch_s * 1000.0) {
    const bool running = main_thread_running(pid);
    if (running && !busy) busy_since = Clock::now();
    busy = running;
    if (busy) longest = std::max(longest, ms_since(busy_since));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const double watched_ms = ms_since(watch);
  const double cpu = pid ? main_thread_cpu_ms(pid) - cpu0 : -1;
  if (shot) write_shot(shot);

  std::vector<double> sorted = key_ms;
  std::sort(sorted.begin(), sorted.end());
  std::printf(
      "keys %d: key -> composer text median %.1f ms, worst %.1f ms (typing took %.0f ms); over the next %d s: "
      "main thread longest busy stretch %.1f ms, CPU %.0f ms = %.1f %%\n",
      keys, sorted.empty() ? -1.0 : sorted[sorted.size() / 2], sorted.empty() ? -1.0 : sorted.back(), typing_ms,
      watch_s, longest, cpu, cpu >= 0 ? cpu / watched_ms * 100 : -1.0);
  xcb_key_symbols_free(symbols);
  xcb_disconnect(conn);
  return 0;
}
