#pragma once
// A system-wide key combination, grabbed from the window system.
//
// Combinations are given in Windows terms (modifier bits Alt 1, Ctrl 2, Shift 4, Win 8 and a
// virtual-key code), which is how the hotkey text is parsed; each backend maps them to its own.
// On X11 the key is grabbed on the root window for every NumLock/CapsLock state; elsewhere (a
// Wayland session, the offscreen platform) nothing can be grabbed and `grab` returns false.
#include <functional>
#include <memory>

namespace varnok {

class GlobalHotkeyGrab {
 public:
  virtual ~GlobalHotkeyGrab() = default;
  // Releases any earlier grab, then grabs the combination. False when it cannot be grabbed whole
  // (another client holds it, the key has no key code, no X11); nothing is left grabbed then.
  virtual bool grab(int modifiers, int vk) = 0;
  // Releases the grab; safe when nothing is grabbed.
  virtual void release() = 0;
  virtual bool is_grabbed() const = 0;
};

// `on_press` runs on the interface thread for every press of the grabbed combination.
std::unique_ptr<GlobalHotkeyGrab> create_global_hotkey_grab(std::function<void()> on_press);

}  // namespace varnok
