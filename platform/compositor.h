#pragma once
// Whether the desktop composites translucent windows (a compositing manager runs).

namespace varnok {

// True when a compositing manager runs, so a window with a translucent background shows what
// lies behind it. Without one (plain X11 desktops such as openbox or i3) the transparent parts
// of such a window show black, and it needs a shaped outline and an opaque background instead.
// Not on X11 (offscreen, Wayland, where the compositor is the display server): true.
// Asked anew at each call: a compositing manager can start or stop at any time.
bool desktop_composites();

}  // namespace varnok
