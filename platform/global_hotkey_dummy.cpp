// Built where X11 is not available: no combination can be grabbed.
#include "platform/global_hotkey.h"

namespace varnok {

namespace {

class NoHotkeyGrab : public GlobalHotkeyGrab {
 public:
  bool grab(int, int) override { return false; }
  void release() override {}
  bool is_grabbed() const override { return false; }
};

}  // namespace

std::unique_ptr<GlobalHotkeyGrab> create_global_hotkey_grab(std::function<void()>) {
  return std::make_unique<NoHotkeyGrab>();
}

}  // namespace varnok
