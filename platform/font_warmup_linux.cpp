#include "platform/font_warmup.h"

#include <fontconfig/fontconfig.h>

namespace varnok {

// FcInit is safe to call from any thread and at any time: a second caller finds the configuration
// already current, or (if both run at once) builds its own and keeps whichever was installed first.
FontConfigWarmup::FontConfigWarmup() : thread_([] { FcInit(); }) {}

FontConfigWarmup::~FontConfigWarmup() { wait(); }

void FontConfigWarmup::wait() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace varnok
