// Built where X11 is not available: the display server composites.
#include "platform/compositor.h"

namespace varnok {

bool desktop_composites() { return true; }

}  // namespace varnok
