// X11 backend: passive key grabs on the root windows through the application's own xcb
// connection; the presses arrive through an application-level native event filter.
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdlib>
#include <vector>

#include "platform/global_hotkey.h"

namespace varnok {

namespace {

constexpr xcb_keysym_t kNoKeysym = 0;
constexpr xcb_keysym_t kNumLock = 0xff7f;
constexpr xcb_keysym_t kAltL = 0xffe9;
constexpr xcb_keysym_t kSuperL = 0xffeb;
constexpr uint16_t kAllModifiers = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_CONTROL |
                                   XCB_MOD_MASK_1 | XCB_MOD_MASK_2 | XCB_MOD_MASK_3 | XCB_MOD_MASK_4 |
                                   XCB_MOD_MASK_5;

// Windows virtual-key code -> X key symbol, for the keys the hotkey text can name.
xcb_keysym_t keysym_for_vk(int vk) {
  if (vk >= 'A' && vk <= 'Z') return static_cast<xcb_keysym_t>('a' + (vk - 'A'));
  if (vk >= '0' && vk <= '9') return static_cast<xcb_keysym_t>(vk);
  if (vk >= 112 && vk <= 135) return static_cast<xcb_keysym_t>(0xffbe + (vk - 112));  // F1..F24
  switch (vk) {
    case 32: return 0x0020;  // space
    case 9: return 0xff09;   // Tab
    case 27: return 0xff1b;  // Escape
    case 13: return 0xff0d;  // Return
    case 8: return 0xff08;   // BackSpace
    case 46: return 0xffff;  // Delete
    case 45: return 0xff63;  // Insert
    case 36: return 0xff50;  // Home
    case 35: return 0xff57;  // End
    case 33: return 0xff55;  // Prior
    case 34: return 0xff56;  // Next
    case 37: return 0xff51;  // Left
    case 38: return 0xff52;  // Up
    case 39: return 0xff53;  // Right
    case 40: return 0xff54;  // Down
    default: return kNoKeysym;
  }
}

std::vector<xcb_keycode_t> keycodes_for(xcb_key_symbols_t* symbols, xcb_keysym_t keysym) {
  std::vector<xcb_keycode_t> out;
  xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
  if (!codes) return out;
  for (xcb_keycode_t* c = codes; *c != XCB_NO_SYMBOL; ++c) out.push_back(*c);
  std::free(codes);
  return out;
}

// The modifier mask the server's modifier map gives the key of `keysym`, else `fallback`.
uint16_t modifier_mask_for(xcb_connection_t* conn, xcb_key_symbols_t* symbols, xcb_keysym_t keysym,
                           uint16_t fallback) {
  const std::vector<xcb_keycode_t> wanted = keycodes_for(symbols, keysym);
  if (wanted.empty()) return fallback;
  xcb_get_modifier_mapping_reply_t* reply =
      xcb_get_modifier_mapping_reply(conn, xcb_get_modifier_mapping(conn), nullptr);
  if (!reply) return fallback;
  uint16_t mask = fallback;
  const xcb_keycode_t* map = xcb_get_modifier_mapping_keycodes(reply);
  const int per_modifier = reply->keycodes_per_modifier;
  for (int mod = 0; mod < 8 && mask == fallback; ++mod) {
    for (int i = 0; i < per_modifier; ++i) {
      const xcb_keycode_t code = map[mod * per_modifier + i];
      if (code == 0) continue;
      for (xcb_keycode_t w : wanted) {
        if (w == code) mask = static_cast<uint16_t>(1u << mod);
      }
    }
  }
  std::free(reply);
  return mask;
}

class X11HotkeyGrab : public GlobalHotkeyGrab, public QAbstractNativeEventFilter {
 public:
  explicit X11HotkeyGrab(std::function<void()> on_press) : on_press_(std::move(on_press)) {}
  ~X11HotkeyGrab() override { release(); }

  bool grab(int modifiers, int vk) override {
    release();
    xcb_connection_t* conn = connection();
    const xcb_keysym_t keysym = keysym_for_vk(vk);
    if (!conn || keysym == kNoKeysym) return false;

    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(conn);
    if (!symbols) return false;
    const std::vector<xcb_keycode_t> codes = keycodes_for(symbols, keysym);
    num_lock_mask_ = modifier_mask_for(conn, symbols, kNumLock, XCB_MOD_MASK_2);
    const uint16_t alt = modifier_mask_for(conn, symbols, kAltL, XCB_MOD_MASK_1);
    const uint16_t super = modifier_mask_for(conn, symbols, kSuperL, XCB_MOD_MASK_4);
    xcb_key_symbols_free(symbols);
    if (codes.empty()) return false;

    uint16_t mask = 0;
    if (modifiers & 1) mask |= alt;
    if (modifiers & 2) mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & 4) mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & 8) mask |= super;
    const uint16_t variants[] = {0, XCB_MOD_MASK_LOCK, num_lock_mask_,
                                 static_cast<uint16_t>(XCB_MOD_MASK_LOCK | num_lock_mask_)};

    std::vector<Grab> attempted;
    std::vector<xcb_void_cookie_t> cookies;
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn)); it.rem; xcb_screen_next(&it)) {
      for (xcb_keycode_t code : codes) {
        for (uint16_t variant : variants) {
          const Grab g{it.data->root, code, static_cast<uint16_t>(mask | variant)};
          cookies.push_back(xcb_grab_key_checked(conn, 0, g.root, g.modifiers, g.keycode,
                                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
          attempted.push_back(g);
        }
      }
    }
    bool ok = true;
    for (const xcb_void_cookie_t& cookie : cookies) {
      if (xcb_generic_error_t* error = xcb_request_check(conn, cookie)) {
        ok = false;  // BadAccess: another client holds the combination
        std::free(error);
      }
    }
    grabs_ = std::move(attempted);
    keycodes_ = codes;
    modifier_mask_ = mask;
    if (!ok) {
      release();
      return false;
    }
    QCoreApplication::instance()->installNativeEventFilter(this);
    filter_installed_ = true;
    return true;
  }

  void release() override {
    if (filter_installed_) {
      if (QCoreApplication* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
      filter_installed_ = false;
    }
    if (!grabs_.empty()) {
      if (xcb_connection_t* conn = connection()) {
        // Ungrabbing only ever releases this client's own grabs.
        for (const Grab& g : grabs_) xcb_ungrab_key(conn, g.keycode, g.root, g.modifiers);
        // A round trip: the server has released the keys before this returns, so a new copy
        // started right after the quit (or another program) can take them at once.
        std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
      }
    }
    grabs_.clear();
    keycodes_.clear();
    held_ = false;
    last_release_time_ = 0;
  }

  bool is_grabbed() const override { return filter_installed_; }

  bool nativeEventFilter(const QByteArray& event_type, void* message, qintptr*) override {
    if (event_type != "xcb_generic_event_t" || !message) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
    // Press and release events share one layout.
    const auto* key = static_cast<const xcb_key_press_event_t*>(message);
    bool ours = false;
    for (xcb_keycode_t code : keycodes_) ours = ours || code == key->detail;
    if (!ours) return false;
    if (type == XCB_KEY_RELEASE) {
      // Only the release of the chord that toggled can start a repeat pair.
      if (held_) last_release_time_ = key->time;
      held_ = false;
      return false;  // the release of a grabbed key is ours alone; others may still want to see it
    }
    const uint16_t state = key->state & kAllModifiers & ~(XCB_MOD_MASK_LOCK | num_lock_mask_);
    if (state != modifier_mask_) return false;
    // A held chord repeats: with detectable auto-repeat as presses without releases, else as
    // release and press pairs that share one time stamp. Only the first press toggles.
    const bool repeat = held_ || (last_release_time_ != 0 && key->time == last_release_time_);
    held_ = true;
    if (!repeat && on_press_) on_press_();
    return true;
  }

 private:
  struct Grab {
    xcb_window_t root;
    xcb_keycode_t keycode;
    uint16_t modifiers;
  };

  static xcb_connection_t* connection() {
    auto* app = qGuiApp;
    if (!app) return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
  }

  std::function<void()> on_press_;
  std::vector<Grab> grabs_;
  std::vector<xcb_keycode_t> keycodes_;
  uint16_t modifier_mask_ = 0;
  uint16_t num_lock_mask_ = XCB_MOD_MASK_2;
  bool filter_installed_ = false;
  bool held_ = false;                   // the combination is down and has toggled once
  xcb_timestamp_t last_release_time_ = 0;
};

}  // namespace

std::unique_ptr<GlobalHotkeyGrab> create_global_hotkey_grab(std::function<void()> on_press) {
  return std::make_unique<X11HotkeyGrab>(std::move(on_press));
}

}  // namespace varnok
