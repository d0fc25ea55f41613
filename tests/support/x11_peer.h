#pragma once
// Another X client for tests under a real X server: sends key presses, pointer motion and button
// clicks through XTEST and holds or probes key grabs of its own on the root window. Header-only:
// only tst_x11_* tests link xcb.
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace varnok::test {

// A top-level window as another client sees it on a bare X server (no window manager).
struct X11Window {
  xcb_window_t id = 0;
  std::string title;        // WM_NAME
  bool viewable = false;    // mapped and shown
  bool transient = false;   // WM_TRANSIENT_FOR set: a dialog of another window
};

class X11Peer {
 public:
  X11Peer() {
    conn_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(conn_)) return;
    symbols_ = xcb_key_symbols_alloc(conn_);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
  }
  ~X11Peer() {
    if (symbols_) xcb_key_symbols_free(symbols_);
    xcb_disconnect(conn_);
  }
  X11Peer(const X11Peer&) = delete;
  X11Peer& operator=(const X11Peer&) = delete;

  bool ok() const { return symbols_ != nullptr; }

  xcb_keycode_t keycode(xcb_keysym_t sym) {
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_, sym);
    const xcb_keycode_t code = codes ? codes[0] : 0;
    std::free(codes);
    return code;
  }

  // Presses the keys in order and releases them in reverse. `delay_ms` holds the first press back
  // on the server (XTEST's delay), so it does not share a time stamp with what came before.
  void press(const std::vector<xcb_keysym_t>& keys, uint32_t delay_ms = 0) {
    for (xcb_keysym_t k : keys) {
      xcb_test_fake_input(conn_, XCB_KEY_PRESS, keycode(k), delay_ms, XCB_NONE, 0, 0, 0);
      delay_ms = 0;
    }
    for (auto it = keys.rbegin(); it != keys.rend(); ++it)
      xcb_test_fake_input(conn_, XCB_KEY_RELEASE, keycode(*it), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
  }

  // Presses or releases one key on its own (a key held across other input).
  void key(xcb_keysym_t sym, bool down) {
    xcb_test_fake_input(conn_, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode(sym), XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                        0);
    sync();
  }

  // Moves the pointer to a root-window (screen) position.
  void move_pointer(int x, int y) {
    xcb_test_fake_input(conn_, XCB_MOTION_NOTIFY, 0 /* absolute */, XCB_CURRENT_TIME, root_, int16_t(x), int16_t(y),
                        0);
    sync();
  }
  // Presses or releases a pointer button (1 left, 2 middle, 3 right) where the pointer is.
  void button(uint8_t number, bool down) {
    xcb_test_fake_input(conn_, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, number, XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                        0);
    sync();
  }
  void click(int x, int y, uint8_t number = 1) {
    move_pointer(x, y);
    button(number, true);
    button(number, false);
  }

  // Presses keys without releasing them; a key that is down already repeats, as when held.
  void key_down(const std::vector<xcb_keysym_t>& keys) {
    for (xcb_keysym_t k : keys)
      xcb_test_fake_input(conn_, XCB_KEY_PRESS, keycode(k), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
  }
  void key_up(const std::vector<xcb_keysym_t>& keys) {
    for (xcb_keysym_t k : keys)
      xcb_test_fake_input(conn_, XCB_KEY_RELEASE, keycode(k), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
  }

  // Gives the keyboard focus to a window, as a window manager would on a click.
  void focus(xcb_window_t window) {
    xcb_set_input_focus(conn_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    sync();
  }

  // Grabs the combination and keeps it; false when another client holds it.
  bool hold(xcb_keysym_t key, uint16_t modifiers) {
    xcb_void_cookie_t cookie = xcb_grab_key_checked(conn_, 0, root_, modifiers, keycode(key),
                                                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    xcb_generic_error_t* error = xcb_request_check(conn_, cookie);
    std::free(error);
    return error == nullptr;
  }
  void ungrab(xcb_keysym_t key, uint16_t modifiers) {
    xcb_ungrab_key(conn_, keycode(key), root_, modifiers);
    sync();
  }
  // True when nobody else holds the combination (grabbed and released again).
  bool can_grab(xcb_keysym_t key, uint16_t modifiers) {
    if (!hold(key, modifiers)) return false;
    ungrab(key, modifiers);
    return true;
  }

  // The root window's children, bottom to top.
  std::vector<X11Window> top_level_windows() {
    std::vector<X11Window> out;
    auto* tree = xcb_query_tree_reply(conn_, xcb_query_tree(conn_, root_), nullptr);
    if (!tree) return out;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
      X11Window w;
      w.id = children[i];
      if (auto* attrs = xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, w.id), nullptr)) {
        w.viewable = attrs->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attrs);
      }
      if (auto* name = xcb_get_property_reply(
              conn_, xcb_get_property(conn_, 0, w.id, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr)) {
        w.title.assign(static_cast<const char*>(xcb_get_property_value(name)),
                       static_cast<std::size_t>(xcb_get_property_value_length(name)));
        std::free(name);
      }
      if (auto* owner = xcb_get_property_reply(
              conn_, xcb_get_property(conn_, 0, w.id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1), nullptr)) {
        w.transient = xcb_get_property_value_length(owner) > 0;
        std::free(owner);
      }
      out.push_back(std::move(w));
    }
    std::free(tree);
    return out;
  }

  bool num_lock_on() {
    auto* reply = xcb_query_pointer_reply(conn_, xcb_query_pointer(conn_, root_), nullptr);
    const bool on = reply && (reply->mask & XCB_MOD_MASK_2);
    std::free(reply);
    return on;
  }

 private:
  void sync() { std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)); }

  xcb_connection_t* conn_ = nullptr;
  xcb_key_symbols_t* symbols_ = nullptr;
  xcb_window_t root_ = 0;
};

}  // namespace varnok::test
