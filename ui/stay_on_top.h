#pragma once
// Rules shared by the dashboard's dialogs and the main window's settings dialog.

class QWidget;

namespace varnok {

// Adds Qt::WindowStaysOnTopHint to `dialog` when the top-level window of `parent` stays on top.
// Only ever adds the flag; call it while building the dialog, before it is first shown.
void _inherit_stay_on_top_from_parent(QWidget* dialog, QWidget* parent);

}  // namespace varnok
