#pragma once
// Combo and spin boxes on scrolling pages take the wheel only when they have the focus.

namespace varnok {

// Installs one application-wide filter: a combo box or spin box inside a scroll area no longer
// takes the focus from the wheel, and a wheel turn over one without the focus scrolls the page
// instead of changing its value. Outside scroll areas they keep the toolkit's behaviour.
// Once per application; later calls do nothing.
void install_wheel_guard();

}  // namespace varnok
