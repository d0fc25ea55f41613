/*
 * Gives the program its dark look: a style sheet, a matching palette, line icons painted in code
 * and an event filter that tones placeholder text. Installing it sets palette and sheet on the
 * application and adds the filter once; a window styled afterwards gets only its extra rules, or
 * the whole sheet when the application does not carry it. Icons are painted enlarged into images,
 * ahead of time through the prefetch or when one is asked for, and both ways share one painting
 * function.
 */
#include "ui/window_style.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
#include <QtMath>
#include <optional>

namespace varnok {

// The same #1f1f1f that the sheet gives to the title bar, the rows card and the dialog card;
// change them together.
const QColor CARD_BACKGROUND(0x1f, 0x1f, 0x1f);

// Many rules pick widgets by object name, so renaming a widget drops its look without any error.
// Between rules of equal weight the later one wins, which is why the :disabled rules have to stay
// below the :hover and :checked ones. The textButton and squareButton rules read dynamic
// properties, which are matched when a widget is polished; they also have to undo the fixed widths
// set above, such as the 22px of InlineRefreshButton.
const QString WINDOW_STYLESHEET = QStringLiteral(R"(
QMainWindow, QWidget#Root, QWidget#DashboardCards { background: #161616; }
QScrollArea#DashboardScroll > QWidget#qt_scrollarea_viewport { background: #161616; }
QFrame#TitleBar, QFrame#RowsCard, QFrame#DialogCard {
  background: #1f1f1f; border: 1px solid #2a2a2a; border-radius: 14px;
}
QLabel#WindowTitle, QLabel#SectionTitle { color: #d4d4d0; font-size: 13px; font-weight: 600; }
QLabel#SettingsTitle { color: #d4d4d0; font-size: 16px; font-weight: 700; }
QLabel#SettingsSectionTitle { color: #d4d4d0; font-size: 13px; font-weight: 700; }
QLabel#InfoText, QLabel#DialogText, QLabel#MetaText { color: #9e9e9e; font-size: 11px; }
QLabel#OfflineLabel { color: #9a9a9a; font-size: 10px; padding: 3px 0px; }
QPushButton#ToolButton, QPushButton#TitleButton, QPushButton#CloseButton, QPushButton#HandleButton,
QPushButton#DialogButton {
  min-height: 30px; min-width: 30px; border-radius: 10px; border: none; color: #d4d4d0; background: #2a2a2a;
}
QPushButton#ToolButton:hover, QPushButton#TitleButton:hover, QPushButton#HandleButton:hover,
QPushButton#DialogButton:hover { background: #343434; }
QPushButton#DialogButton { min-width: 72px; padding: 0px 12px; font-size: 11px; font-weight: 600; }
QPushButton#DialogPrimaryButton {
  min-height: 30px; min-width: 88px; padding: 0px 14px; border-radius: 10px; border: none; color: #101010;
  background: rgb(74, 222, 128); font-size: 11px; font-weight: 700;
}
QPushButton#DialogPrimaryButton:hover { background: rgb(96, 231, 145); }
QPushButton#ToolButton:checked { background: #3b4d43; border: 1px solid #5da77b; }
QPushButton#ToolButton:checked:hover { background: #43614f; }
QPushButton#CloseButton:hover { background: #a33; }
QPushButton#HandleButton { min-width: 24px; max-width: 24px; color: #8f8f8f; }
QPushButton#InlineRefreshButton {
  min-width: 22px; max-width: 22px; min-height: 22px; max-height: 22px; border-radius: 11px;
  border: 1px solid #34373c; color: #aeb3bb; background: #1b1d21; padding: 0px;
}
QPushButton#InlineRefreshButton:hover { background: #262930; border: 1px solid #444952; color: #d0d4d8; }
QPushButton#InlineRefreshButton:pressed { background: #30343a; }
QFrame#TabSwitch { background: #111214; border: 1px solid #2b2d31; border-radius: 11px; }
QPushButton#TabIconBtn {
  min-height: 28px; max-height: 28px; min-width: 46px; max-width: 46px; border-radius: 8px;
  border: 1px solid transparent; color: #8e9299; background: transparent;
}
QPushButton#TabIconBtn:checked { background: #3a3d43; border: 1px solid #5c6068; color: #d6d6d4; }
QPushButton#TabIconBtn:hover:!checked { background: #1b1d21; border: 1px solid #2d3036; }
QPushButton#TabIconBtn:pressed { background: #32353a; }
QPushButton#RemoveButton {
  min-width: 20px; max-width: 20px; min-height: 20px; max-height: 20px; border-radius: 5px; border: none;
  color: #8a8a8a; background: transparent; font-size: 16px; font-weight: 300; padding: 0px; margin: 0px;
}
QPushButton#RemoveButton:hover { color: #e06060; background: rgba(200, 60, 60, 0.12); }
QLineEdit {
  color: #d0d0cc; background: #252525; border: none; border-radius: 12px; padding: 0px 12px; min-height: 36px;
}
QDateEdit {
  color: #d0d0cc; background: #252525; border: none; border-radius: 12px; padding: 2px 8px; min-height: 36px;
}
QDateEdit::drop-down { subcontrol-origin: padding; subcontrol-position: center right; width: 26px; border: none; }
QCheckBox { color: #d4d4d0; font-size: 12px; spacing: 8px; }
QCheckBox::indicator { width: 16px; height: 16px; border-radius: 5px; border: none; background: #303030; }
QCheckBox::indicator:checked { background: rgb(74, 222, 128); }
QComboBox {
  color: #cfcfcf; background: #2a2a2a; border: none; border-radius: 10px; min-height: 36px; padding: 0px 10px;
}
QComboBox::drop-down { border: none; width: 20px; }
QComboBox QAbstractItemView {
  background: #1f1f1f; color: #d4d4d0; border: 1px solid #2e2e2e; selection-background-color: #3a3a3a;
  outline: none;
}
QKeySequenceEdit#HotkeyEdit {
  color: #cfcfcf; background: #2a2a2a; border: 1px solid #34373c; border-radius: 10px; min-height: 36px;
  padding: 0px 10px; selection-background-color: #3a3d43;
}
QKeySequenceEdit#HotkeyEdit:focus { background: #303238; border: 1px solid #5a7d68; }
QPushButton#RowCombo {
  min-width: 26px; max-width: 26px; min-height: 36px; padding: 0px; color: #a8a8a8; background: #262626;
  border: none; border-radius: 8px; font-size: 14px;
}
QPushButton#RowCombo:hover { background: #333; }
QPushButton#DateCalendarButton {
  min-width: 36px; max-width: 36px; min-height: 36px; max-height: 36px; border-radius: 10px; border: none;
  color: #a8a8a8; background: #262626; font-size: 15px; padding: 0px;
}
QPushButton#DateCalendarButton:hover { background: #333; }
QLineEdit#SettingsComboDisplay, QLabel#CompactComboDisplay {
  color: #cfcfcf; background: #2a2a2a; border: none; border-radius: 10px; min-height: 36px; padding: 0px 10px;
}
QPushButton#SettingsComboOpen {
  min-height: 36px; min-width: 32px; border-radius: 10px; border: none; color: #c8c8c8; background: #2a2a2a;
}
QPushButton#SettingsComboOpen:hover { background: #343434; }
QScrollArea { border: none; background: transparent; }
QScrollBar:vertical { width: 6px; margin: 2px 0px; background: transparent; }
QScrollBar::handle:vertical { border-radius: 3px; background: #3b3b3b; min-height: 24px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }
QScrollBar:horizontal { height: 6px; margin: 0px 2px; background: transparent; }
QScrollBar::handle:horizontal { border-radius: 3px; background: #3b3b3b; min-width: 24px; }
QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0px; }
QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: transparent; }
QDialog#SettingsDialog { background: #161616; }
QFrame#SettingsSubCard, QFrame#SettingsItemRow {
  background: #232323; border: 1px solid #2c2c2c; border-radius: 12px;
}
QFrame#SettingsSeparator { background: #2a2a2a; min-height: 1px; max-height: 1px; border: none; }
QLabel#AboutLink { color: #a8a8a8; font-size: 13px; padding-top: 4px; }
QLabel#AboutAppMeta { color: #8a8a8a; font-size: 12px; font-weight: 600; padding-top: 4px; }
QFrame#ClockRow { background: #222222; border: 1px solid #2e2e2e; border-radius: 14px; }
QLabel#ClockCityName { color: #d8d6d2; font-size: 15px; font-weight: 600; }
QLabel#ClockOffset { color: #9a9a9a; font-size: 11px; }
QLabel#ClockHint { color: #c8943a; font-size: 11px; }
QLabel#ClockTime { color: #d8d6d2; font-size: 22px; font-weight: 500; }
QLabel#ClockAmPm { color: #888; font-size: 11px; }
QPushButton#ToolButton:disabled, QPushButton#TitleButton:disabled, QPushButton#CloseButton:disabled,
QPushButton#HandleButton:disabled, QPushButton#DialogButton:disabled, QPushButton#SettingsComboOpen:disabled,
QPushButton#RowCombo:disabled, QPushButton#DateCalendarButton:disabled {
  color: #5c5c5c; background: #222222; border: none;
}
QPushButton#DialogPrimaryButton:disabled { color: #55705f; background: #24382c; }
QPushButton#InlineRefreshButton:disabled { color: #555a61; background: #17191c; border: 1px solid #25282c; }
QPushButton#TabIconBtn:disabled { color: #4a4d52; background: transparent; border: 1px solid transparent; }
QPushButton#RemoveButton:disabled { color: #333333; background: transparent; }
QPushButton#InlineRefreshButton[textButton="true"] {
  min-width: 0px; max-width: 4000px; padding: 0px 8px; border-radius: 11px;
}
QPushButton#DialogButton[squareButton="true"] { min-width: 44px; max-width: 44px; padding: 0px; }
QPushButton#TabIconBtn[textButton="true"] { min-width: 0px; max-width: 4000px; padding: 0px 8px; }
QPushButton#TabIconBtn[textButton="true"]:!checked { border: 1px solid #2d3036; color: #b4b8bf; }
QDialogButtonBox QPushButton, QMessageBox QPushButton, QInputDialog QPushButton {
  min-height: 30px; min-width: 72px; padding: 0px 12px; border-radius: 10px; border: none; color: #d4d4d0;
  background: #2a2a2a; font-size: 12px; font-weight: 600;
}
QDialogButtonBox QPushButton:hover, QMessageBox QPushButton:hover, QInputDialog QPushButton:hover {
  background: #343434;
}
QDialogButtonBox QPushButton:default, QMessageBox QPushButton:default, QInputDialog QPushButton:default {
  border: 1px solid #5da77b;
}
QPlainTextEdit#DialogTextBox {
  color: #d0d0cc; background: #252525; border: none; border-radius: 12px; padding: 6px 6px;
}
QMenu {
  background: #1f1f1f; color: #d4d4d0; border: 1px solid #34373c; padding: 4px;
}
QMenu::item { padding: 6px 18px 6px 12px; border-radius: 6px; background: transparent; }
QMenu::item:selected { background: #3a3d43; color: #f0f0ee; }
QMenu::item:disabled { color: #9a9a9a; }
QMenu::separator { height: 1px; background: #2e2e2e; margin: 4px 6px; }
QCalendarWidget QWidget#qt_calendar_navigationbar { background: #1f1f1f; }
QCalendarWidget QToolButton {
  color: #d4d4d0; background: transparent; border: none; border-radius: 6px; padding: 4px 8px; font-weight: 600;
}
QCalendarWidget QToolButton:hover { background: #2a2a2a; }
QCalendarWidget QToolButton::menu-indicator { image: none; width: 0px; }
QCalendarWidget QSpinBox {
  color: #d4d4d0; background: #252525; border: none; border-radius: 6px; padding: 2px 4px;
  selection-background-color: #3a3d43;
}
QCalendarWidget QAbstractItemView {
  color: #d4d4d0; background: #1f1f1f; alternate-background-color: #252525; outline: none;
  selection-background-color: #3b4d43; selection-color: #f0f0ee;
}
QCalendarWidget QAbstractItemView:disabled { color: #9a9a9a; }
QToolTip { color: #f5f5f4; background: #1f1f1f; border: 1px solid #3a3a3a; padding: 4px; }
)");

namespace {

// Painted into an image rather than a pixmap so that any thread can paint it; the pixmap made
// from it holds the same pixels.
QImage paint_flat_icon(int size, const QColor& color, const QString& name) {
  // The shapes below are given as fractions of s, in icon units with y pointing down, so they grow
  // with the size.
  const double s = size;
  const double cx = s / 2.0, cy = s / 2.0;
  // Four pixels to a unit in each direction: size 18 gives an image of 72 by 72, which the pixel
  // ratio set at the end makes count as 18 by 18 again.
  QImage image(size * 4, size * 4, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    // The inner block ends the painter before the image's pixel ratio changes and the image is
    // returned.
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    // The pen is scaled along with the coordinates, so its width below is in icon units too.
    p.scale(4.0, 4.0);
    // The stroke grows with the size but never gets thinner than 1.35: size 18 would give 1.2 and
    // takes 1.35, size 30 gives 2.0.
    QPen pen(color, std::max(1.35, s / 15.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Arcs: degrees counter-clockwise from 3 o'clock; QPainter counts in 1/16 degrees the same way.
    const auto arc = [&](const QRectF& r, double start, double sweep) {
      // A start of 30 and a sweep of 285 degrees become 480 and 4560.
      p.drawArc(r, qRound(start * 16), qRound(sweep * 16));
    };
    // Cuts the fraction off, so that the ends of straight strokes lie on whole icon units. Only
    // lines drawn through whole_line get this; arcs, ellipses, rectangles and the plain drawLine
    // calls keep their fractions.
    const auto whole = [](double v) { return static_cast<double>(static_cast<int>(v)); };
    const auto whole_line = [&](double x1, double y1, double x2, double y2) {
      p.drawLine(QPointF(whole(x1), whole(y1)), QPointF(whole(x2), whole(y2)));
    };
    // A name that matches no branch leaves the image fully transparent, without an error.
    if (name == QLatin1String("refresh")) {
      const double r = 0.3 * s;
      // An open ring from 30 degrees round to 315, which leaves a gap of 75 degrees on the right.
      arc(QRectF(cx - r, cy - r, 2 * r, 2 * r), 30, 285);
      // The end of the arc above, 30 + 285; it has to follow when either number changes, or the
      // arrow head comes off the ring.
      const double a = qDegreesToRadians(315.0);
      // The sine is subtracted because y points down while the angle runs counter-clockwise. At
      // size 20 the radius is 6 and the end lies at about (14.24, 14.24), to the lower right.
      const QPointF end(cx + r * std::cos(a), cy - r * std::sin(a));
      // The two strokes of the arrow head start at the arc's end, one going left and the other
      // down.
      p.drawLine(end, QPointF(end.x() - 0.12 * s, end.y() - 0.02 * s));
      p.drawLine(end, QPointF(end.x() - 0.03 * s, end.y() + 0.12 * s));
    } else if (name == QLatin1String("gear")) {
      // The painter holds its own copy of the pen, so a new width counts only once the pen is set
      // again.
      pen.setWidthF(std::max(1.2, s / 16.0));
      p.setPen(pen);
      // Eight teeth, 45 degrees apart, from 0.20 to 0.32 of the size away from the centre. They
      // begin just outside the ring of radius 0.18 drawn after them.
      for (int i = 0; i < 8; ++i) {
        const double a = qDegreesToRadians(45.0 * i);
        p.drawLine(QPointF(cx + 0.20 * s * std::cos(a), cy - 0.20 * s * std::sin(a)),
                   QPointF(cx + 0.32 * s * std::cos(a), cy - 0.32 * s * std::sin(a)));
      }
      p.drawEllipse(QPointF(cx, cy), 0.18 * s, 0.18 * s);
      // The hole in the middle, 0.46 of the ring's radius: at size 20 the ring has 3.6 and the
      // hole about 1.66.
      p.drawEllipse(QPointF(cx, cy), 0.46 * 0.18 * s, 0.46 * 0.18 * s);
    } else if (name == QLatin1String("min")) {
      // At size 18 the ends 3.96 and 14.04 are cut to 3 and 14, so the stroke runs from (3, 9) to
      // (14, 9).
      whole_line(0.22 * s, s / 2.0, 0.78 * s, s / 2.0);
    } else if (name == QLatin1String("max")) {
      const double h = 0.24 * s;
      p.drawRect(QRectF(cx - h, cy - h, 2 * h, 2 * h));
    } else if (name == QLatin1String("close")) {
      const double m = 0.24 * s;
      // Both strokes use the same two cut values, so they are the diagonals of one square: at size
      // 18 from 4 to 13 in both directions.
      whole_line(cx - m, cy - m, cx + m, cy + m);
      whole_line(cx - m, cy + m, cx + m, cy - m);
    } else if (name == QLatin1String("clock")) {
      const double r = 0.32 * s;
      p.drawEllipse(QPointF(cx, cy), r, r);
      // The hands start at the centre and end on whole units. At size 20 the radius is 6.4, and
      // this one goes from (10, 10) to (10, 7), the next to (12, 10); the small sideways shares
      // show only at sizes where they reach another unit.
      whole_line(cx, cy, cx + 0.12 * r, cy - 0.42 * r);
      whole_line(cx, cy, cx + 0.42 * r, cy + 0.08 * r);
    } else if (name == QLatin1String("money")) {
      const double r = 0.32 * s;
      whole_line(cx - 0.02 * s, cy - r, cx - 0.02 * s, cy + r);
      // From 200 to 340 degrees the arc follows the bottom of its ellipse; the next one, from 20
      // to 160, follows the top of a lower ellipse.
      arc(QRectF(cx - 0.85 * r, cy - 0.95 * r, 0.9 * r, 0.55 * r), 200, 140);
      arc(QRectF(cx - 0.85 * r, cy - 0.12 * r, 0.9 * r, 0.55 * r), 20, 140);
    } else if (name == QLatin1String("dashboard")) {
      // Four squares of 0.22 set 0.30 apart leave gaps of 0.08. Together they span 0.52, so
      // starting 0.26 before the centre puts the group in the middle.
      const double side = 0.22 * s;
      for (double dx : {0.0, 0.30 * s})
        for (double dy : {0.0, 0.30 * s}) p.drawRect(QRectF(cx - 0.26 * s + dx, cy - 0.26 * s + dy, side, side));
    } else if (name == QLatin1String("pin")) {
      // The needle starts inside the head, whose lower edge is at 0.16 below the centre, so the
      // two join without a gap.
      p.drawLine(QPointF(cx, cy + 0.05 * s), QPointF(cx, 0.82 * s));
      // The head narrows downwards, from 0.36 of the size at the top to 0.16 at the bottom.
      const QPointF tl(cx - 0.18 * s, cy - 0.18 * s), tr(cx + 0.18 * s, cy - 0.18 * s);
      const QPointF bl(cx - 0.08 * s, cy + 0.16 * s), br(cx + 0.08 * s, cy + 0.16 * s);
      p.drawLine(tl, tr);
      p.drawLine(tl, bl);
      p.drawLine(tr, br);
      p.drawLine(bl, br);
    }
  }
  // Set only after painting: a painter opened on an image with this ratio would scale by it as
  // well, on top of the scale of 4 above.
  image.setDevicePixelRatio(4.0);
  return image;
}

}  // namespace

// Uses the prefetched image for exactly this size, colour and name if there is one, and paints it
// on the spot otherwise, so a missing prefetch costs time but not the icon. It makes a pixmap, so
// it belongs in the GUI thread.
QIcon _make_flat_icon(int size, const QColor& color, const QString& name) {
  const std::optional<QImage> painted = FlatIconPrefetch::take({size, color, name});
  return QIcon(QPixmap::fromImage(painted ? *painted : paint_flat_icon(size, color, name)));
}

// A spec holds all three inputs of the painting, so an image painted ahead has the same pixels as
// one painted on demand.
FlatIconPrefetch::FlatIconPrefetch(const QList<FlatIconSpec>& icons)
    : Prefetch(icons, [](const FlatIconSpec& icon) { return paint_flat_icon(icon.size, icon.color, icon.name); }) {}

// Repeats the main colours of the style sheet, such as #161616 for windows and #1f1f1f for bases,
// for whatever is painted from the palette instead of the sheet. A colour changed in one place has
// to be changed in the other.
QPalette dark_palette() {
  QPalette p;
  const QColor window(0x16, 0x16, 0x16), base(0x1f, 0x1f, 0x1f), text(0xd4, 0xd4, 0xd0);
  const QColor muted(0x9a, 0x9a, 0x9a);
  // A widget reads its colours from the group it is in at the moment, so each group is filled; one
  // left out would keep the default palette's colours.
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    // Disabled widgets differ only in their three text roles, which turn to the muted grey; every
    // other role is the same in all groups.
    const bool off = group == QPalette::Disabled;
    p.setColor(group, QPalette::Window, window);
    p.setColor(group, QPalette::Base, base);
    p.setColor(group, QPalette::AlternateBase, QColor(0x25, 0x25, 0x25));
    p.setColor(group, QPalette::Button, QColor(0x2a, 0x2a, 0x2a));
    p.setColor(group, QPalette::WindowText, off ? muted : text);
    p.setColor(group, QPalette::Text, off ? muted : text);
    p.setColor(group, QPalette::ButtonText, off ? muted : text);
    p.setColor(group, QPalette::BrightText, QColor(0xff, 0xff, 0xff));
    // The starting value only: in the field types PlaceholderTone handles, a tone made from the
    // field's own text colour takes its place.
    p.setColor(group, QPalette::PlaceholderText, muted);
    p.setColor(group, QPalette::Highlight, QColor(0x3b, 0x4d, 0x43));
    p.setColor(group, QPalette::HighlightedText, QColor(0xf0, 0xf0, 0xee));
    p.setColor(group, QPalette::ToolTipBase, base);
    p.setColor(group, QPalette::ToolTipText, QColor(0xf5, 0xf5, 0xf4));
    p.setColor(group, QPalette::Link, QColor(0x8a, 0xb4, 0xff));
    p.setColor(group, QPalette::LinkVisited, QColor(0xb3, 0x9d, 0xff));
    p.setColor(group, QPalette::Light, QColor(0x3a, 0x3a, 0x3a));
    p.setColor(group, QPalette::Midlight, QColor(0x30, 0x30, 0x30));
    p.setColor(group, QPalette::Mid, QColor(0x2a, 0x2a, 0x2a));
    p.setColor(group, QPalette::Dark, QColor(0x10, 0x10, 0x10));
    p.setColor(group, QPalette::Shadow, QColor(0x00, 0x00, 0x00));
  }
  return p;
}

namespace {

// The style sheet draws a placeholder in its text colour at half opacity, too faint to read on
// the dark fields (about 3.6 : 1); at this opacity it reads at 4.5 : 1 and still looks like a hint.
constexpr int kPlaceholderAlpha = 178;

// Derives a field's placeholder colour from the field's own text colour, so it fits fields that
// the sheet or a palette gives different text colours. Installed on the application, it acts
// whenever a field is polished or its style or palette changes.
class PlaceholderTone : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The filter is handed the events of every object in the GUI thread, so the type is tested
    // before anything else is looked up.
    const QEvent::Type type = event->type();
    if (type != QEvent::Polish && type != QEvent::StyleChange && type != QEvent::PaletteChange) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    // inherits compares class names up the hierarchy, so subclasses of these fields are taken in
    // too.
    if (!w || !(w->inherits("QLineEdit") || w->inherits("QPlainTextEdit") || w->inherits("QTextEdit") ||
                w->inherits("QComboBox")))
      return false;
    QPalette pal = w->palette();
    bool changed = false;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
      QColor tone = pal.color(group, QPalette::Text);
      // Scales the alpha the text already has: opaque text at 255 gives 178, text at 128 gives 89.
      tone.setAlpha(tone.alpha() * kPlaceholderAlpha / 255);
      if (pal.color(group, QPalette::PlaceholderText) != tone) {
        pal.setColor(group, QPalette::PlaceholderText, tone);
        changed = true;
      }
    }
    // setPalette sends a PaletteChange that comes straight back into this filter. The text colour
    // is untouched, so the second pass finds the tones equal and sets nothing; without the flag
    // the two would call each other without end.
    if (changed) w->setPalette(pal);
    return false;
  }
};

}  // namespace

// Does nothing unless a QApplication exists, as a plain QCoreApplication has neither palette nor
// style sheet. A repeated call sets both again but keeps the one filter.
void install_window_style() {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (app == nullptr) return;
  QApplication::setPalette(dark_palette());
  app->setStyleSheet(WINDOW_STYLESHEET);
  // The filter class has no meta-object of its own, so the object name tells whether it is there
  // already.
  if (!app->findChild<QObject*>(QStringLiteral("_varnok_placeholder_tone"), Qt::FindDirectChildrenOnly)) {
    auto* tone = new PlaceholderTone(app);
    tone->setObjectName(QStringLiteral("_varnok_placeholder_tone"));
    app->installEventFilter(tone);
  }
}

// Compares the whole text, so an application sheet with even one rule added counts as not
// installed.
bool window_style_installed() {
  const auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  return app != nullptr && app->styleSheet() == WINDOW_STYLESHEET;
}

void apply_window_style(QWidget* window, const QString& extra) {
  if (window == nullptr) return;
  // Replaces any sheet the window had, so `extra` must carry all of the window's own rules. It
  // comes after the common sheet so that it wins between rules of equal weight.
  window->setStyleSheet(window_style_installed() ? extra : WINDOW_STYLESHEET + extra);
}

void make_text_button(QAbstractButton* button) {
  if (button == nullptr) return;
  // Set before the polishing below, because that is when the sheet's [textButton="true"] rules are
  // matched.
  button->setProperty("textButton", true);
  // A fixed width set for an icon would still cut the text.
  button->setMinimumWidth(0);
  // Qt's value for no upper limit.
  button->setMaximumWidth(QWIDGETSIZE_MAX);
  // A button not polished yet reads the property at its first show; one on screen has been matched
  // against the sheet already and must be taken through it again.
  if (button->isVisible()) {
    button->style()->unpolish(button);
    button->style()->polish(button);
  }
}

}  // namespace varnok
