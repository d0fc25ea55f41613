#pragma once
// The application's dark style sheet and the line icons painted at run time.
#include <QColor>
#include <QIcon>
#include <QString>

namespace varnok {

// The one style sheet, set on the main window and the settings dialog.
extern const QString WINDOW_STYLESHEET;
// The background the style sheet gives the row cards ("RowsCard"), for what fills inside one.
extern const QColor CARD_BACKGROUND;

// A line icon of `size` logical pixels, painted at four times the size. Names: "refresh", "gear",
// "min", "max", "close", "clock", "money", "dashboard", "pin"; any other gives a transparent icon.
QIcon _make_flat_icon(int size, const QColor& color, const QString& name);

}  // namespace varnok
