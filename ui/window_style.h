#pragma once
// The application's dark style sheet and the line icons painted at run time.
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QPalette>
#include <QString>

class QAbstractButton;
class QWidget;

#include "core/prefetch.h"

namespace varnok {

// The one style sheet, set on the main window and the settings dialog.
extern const QString WINDOW_STYLESHEET;
// The background the style sheet gives the row cards ("RowsCard"), for what fills inside one.
extern const QColor CARD_BACKGROUND;

// The palette behind the style sheet: dark window, base and tooltip colours, light texts, so that
// what the sheet does not reach (calendars, completer lists, message boxes) is dark too.
QPalette dark_palette();
// Gives the application the dark palette and WINDOW_STYLESHEET, so that every window it opens,
// dialogs, menus, message and input boxes, calendars, completer lists and tooltips, is dark.
void install_window_style();
// True when the application carries WINDOW_STYLESHEET (install_window_style ran).
bool window_style_installed();
// Sets WINDOW_STYLESHEET followed by `extra` on a top-level window; only `extra` when the
// application already carries the sheet, so no rule is matched twice.
void apply_window_style(QWidget* window, const QString& extra = QString());
// A button that shows a text in a look whose rule fixes a square size for icons
// ("InlineRefreshButton", "TabIconBtn"): as wide as its text, at the rule's height.
void make_text_button(QAbstractButton* button);

// A line icon of `size` logical pixels, painted at four times the size. Names: "refresh", "gear",
// "min", "max", "close", "clock", "money", "dashboard", "pin"; any other gives a transparent icon.
QIcon _make_flat_icon(int size, const QColor& color, const QString& name);

// One line icon as _make_flat_icon paints it.
struct FlatIconSpec {
  int size = 0;
  QColor color;
  QString name;
  bool operator==(const FlatIconSpec&) const = default;
};

// Paints `icons` on a thread of its own while start-up goes on; the first _make_flat_icon of each
// takes it from here instead of painting it again, and gives the same icon. At most one at a
// time; joins when destroyed.
class FlatIconPrefetch : public Prefetch<FlatIconPrefetch, FlatIconSpec, QImage> {
 public:
  explicit FlatIconPrefetch(const QList<FlatIconSpec>& icons);
};

}  // namespace varnok
