/*
 * Builds a row of icon, title, page buttons and window buttons and turns clicks on them into
 * signals. The one thing the bar does to the window itself is move it: a left press stores the
 * pointer's offset from the window corner, each mouse move subtracts that offset and clamps the
 * result to a screen, and a release clears it. Both window clamps end in the same formula. The
 * last two functions work on plain values, turning a point into resize edges and those edges into
 * a hit-test code.
 */
#include "app/title_bar.h"

#include <QButtonGroup>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QWindow>

#include "ui/window_style.h"

namespace varnok {

namespace {

const QColor kIconColor(QStringLiteral("#c4c4c4"));
constexpr int kTabIconPx = 16;
constexpr int kToolIconPx = 18;

// Several buttons share one object name, so it serves as a group name and does not identify a
// single button. Without a focus policy, a click leaves keyboard focus where it was.
QPushButton* make_button(const QString& object_name, const FlatIconSpec& icon, QWidget* parent) {
  auto* b = new QPushButton(parent);
  b->setObjectName(object_name);
  b->setIcon(_make_flat_icon(icon.size, icon.color, icon.name));
  b->setIconSize(QSize(18, 18));
  b->setFocusPolicy(Qt::NoFocus);
  return b;
}

// Tests just these two state bits, so a full-screen window also counts as normal.
bool is_normal(const QWidget* w) { return !(w->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)); }

}  // namespace

TitleBar::TitleBar(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("TitleBar"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(10, 6, 6, 6);
  layout->setSpacing(6);

  icon_label = new QLabel(this);
  icon_label->setFixedSize(18, 18);
  title_label = new QLabel(this);
  title_label->setObjectName(QStringLiteral("WindowTitle"));
  // Keeps a title that contains markup characters from being rendered as rich text.
  title_label->setTextFormat(Qt::PlainText);

  tab_switch = new QFrame(this);
  tab_switch->setObjectName(QStringLiteral("TabSwitch"));
  auto* tabs = new QHBoxLayout(tab_switch);
  tabs->setContentsMargins(2, 2, 2, 2);
  tabs->setSpacing(2);
  // In the order of button_icons(): the three pages, then pin, settings, minimise, maximise, close.
  const QList<FlatIconSpec> icons = button_icons();
  tab_clock_button = make_button(QStringLiteral("TabIconBtn"), icons[0], tab_switch);
  tab_rate_button = make_button(QStringLiteral("TabIconBtn"), icons[1], tab_switch);
  tab_dashboard_button = make_button(QStringLiteral("TabIconBtn"), icons[2], tab_switch);
  tab_group = new QButtonGroup(this);
  tab_group->setExclusive(true);
  // Ids follow the list order, 0 to 2, and the idClicked handler turns them back into page names;
  // change both together.
  int id = 0;
  for (QPushButton* b : {tab_clock_button, tab_rate_button, tab_dashboard_button}) {
    b->setIconSize(QSize(16, 16));
    b->setCheckable(true);
    tab_group->addButton(b, id++);
    tabs->addWidget(b);
  }
  // idClicked comes from clicks, not from setChecked(), and also fires for the page already
  // checked, so receivers can get the same tab twice in a row.
  connect(tab_group, &QButtonGroup::idClicked, this, [this](int clicked) {
    emit tab_changed(clicked == 0 ? QStringLiteral("clock")
                     : clicked == 1 ? QStringLiteral("rate")
                                    : QStringLiteral("dashboard"));
  });

  pin_button = make_button(QStringLiteral("ToolButton"), icons[3], this);
  pin_button->setCheckable(true);
  settings_button = make_button(QStringLiteral("ToolButton"), icons[4], this);
  min_button = make_button(QStringLiteral("TitleButton"), icons[5], this);
  max_button = make_button(QStringLiteral("TitleButton"), icons[6], this);
  close_button = make_button(QStringLiteral("CloseButton"), icons[7], this);
  for (QPushButton* b : {pin_button, settings_button, min_button, max_button, close_button}) b->setFixedSize(30, 30);

  layout->addWidget(icon_label);
  layout->addWidget(title_label);
  layout->addWidget(tab_switch);
  layout->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  for (QPushButton* b : {pin_button, settings_button, min_button, max_button, close_button}) layout->addWidget(b);

  // A user toggle only; set_stay_on_top blocks the signal.
  connect(pin_button, &QPushButton::toggled, this, &TitleBar::stay_on_top_toggled);
  connect(settings_button, &QPushButton::clicked, this, &TitleBar::settings_requested);
  connect(min_button, &QPushButton::clicked, this, &TitleBar::minimize_requested);
  connect(max_button, &QPushButton::clicked, this, &TitleBar::maximize_requested);
  connect(close_button, &QPushButton::clicked, this, &TitleBar::close_requested);
}

// The constructor picks icons by position, 0 to 7, so a new or moved name here needs its indexes
// changed too.
QList<FlatIconSpec> TitleBar::button_icons() {
  QList<FlatIconSpec> icons;
  for (const char* name : {"clock", "money", "dashboard"}) icons.append({kTabIconPx, kIconColor, QString::fromLatin1(name)});
  for (const char* name : {"pin", "gear", "min", "max", "close"})
    icons.append({kToolIconPx, kIconColor, QString::fromLatin1(name)});
  return icons;
}

void TitleBar::set_active_tab(const QString& tab) {
  QPushButton* b = tab == QLatin1String("clock")       ? tab_clock_button
                   : tab == QLatin1String("dashboard") ? tab_dashboard_button
                                                       : tab_rate_button;
  // Silences the group's toggle signals; the exclusive group still unchecks the previous button,
  // as that does not run through signals.
  const QSignalBlocker block(tab_group);
  b->setChecked(true);
}

void TitleBar::set_icon(const QIcon& icon) { icon_label->setPixmap(icon.pixmap(16, 16)); }

void TitleBar::set_stay_on_top(bool on) {
  const QSignalBlocker block(pin_button);
  pin_button->setChecked(on);
}

void TitleBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton)
    _drag_offset = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
  QFrame::mousePressEvent(event);
}

void TitleBar::mouseMoveEvent(QMouseEvent* event) {
  QWidget* w = window();
  // The offset is empty unless a left press came first, and a maximized window stays put.
  if (_drag_offset && !w->isMaximized()) {
    const QPoint proposed = event->globalPosition().toPoint() - *_drag_offset;
    w->move(clamp_window_top_left_for_move(w, proposed));
  }
  QFrame::mouseMoveEvent(event);
}

void TitleBar::mouseReleaseEvent(QMouseEvent* event) {
  // The release of any button ends the drag, not just the left one.
  _drag_offset.reset();
  QFrame::mouseReleaseEvent(event);
}

void TitleBar::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit maximize_requested();
  // The base handler calls mousePressEvent(), so a left double click also stores a drag offset,
  // which the following release clears.
  QFrame::mouseDoubleClickEvent(event);
}

QPoint clamp_top_left_to_area(const QPoint& p, const QSize& size, const QRect& area) {
  // Uses left + width because QRect::right() is one less. For an area 0 to 1920 and a box 800
  // wide, x = 1500 becomes 1120 and x = -50 becomes 0. A box 2000 wide gets an upper limit of -80,
  // and the outer max then lifts it to 0.
  const int x = std::max(area.left(), std::min(p.x(), area.left() + area.width() - size.width()));
  const int y = std::max(area.top(), std::min(p.y(), area.top() + area.height() - size.height()));
  return {x, y};
}

void clamp_window_to_available_geometry(QWidget* window) {
  if (!window || !is_normal(window)) return;
  const QRect frame = window->frameGeometry();
  // The screen the window already belongs to comes first, then the one under its centre, then the
  // primary one.
  QScreen* screen = window->windowHandle() ? window->windowHandle()->screen() : nullptr;
  if (!screen) screen = QGuiApplication::screenAt(frame.center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QPoint target = clamp_top_left_to_area(frame.topLeft(), frame.size(), screen->availableGeometry());
  if (target != frame.topLeft()) window->move(target);
}

QPoint clamp_window_top_left_for_move(QWidget* window, const QPoint& proposed) {
  if (!window || !is_normal(window)) return proposed;
  const QSize size = window->frameGeometry().size();
  // Unlike the clamp above, the proposed corner picks the screen first, so a drag can carry the
  // window to another monitor. The box centre helps when the corner lies off every screen, for
  // instance past the left edge of the leftmost one.
  QScreen* screen = QGuiApplication::screenAt(proposed);
  if (!screen) screen = QGuiApplication::screenAt(proposed + QPoint(size.width() / 2, size.height() / 2));
  if (!screen && window->windowHandle()) screen = window->windowHandle()->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return proposed;
  return clamp_top_left_to_area(proposed, size, screen->availableGeometry());
}

// For a width of 800 and a margin of 6, x from 0 to 5 is the left edge and 794 to 799 the right.
// Points outside the window match the nearer edge as well.
Qt::Edges resize_edges_at(const QPoint& pos, const QSize& size, int margin) {
  Qt::Edges edges;
  if (pos.x() < margin) edges |= Qt::LeftEdge;
  if (pos.x() >= size.width() - margin) edges |= Qt::RightEdge;
  if (pos.y() < margin) edges |= Qt::TopEdge;
  if (pos.y() >= size.height() - margin) edges |= Qt::BottomEdge;
  // A window narrower than two margins would match both sides; the left (top) one wins.
  if ((edges & Qt::LeftEdge) && (edges & Qt::RightEdge)) edges &= ~Qt::Edges(Qt::RightEdge);
  if ((edges & Qt::TopEdge) && (edges & Qt::BottomEdge)) edges &= ~Qt::Edges(Qt::BottomEdge);
  return edges;
}

int hit_test_code(Qt::Edges e) {
  const bool l = e & Qt::LeftEdge, r = e & Qt::RightEdge, t = e & Qt::TopEdge, b = e & Qt::BottomEdge;
  // Corners go first, since a corner also has both of its side bits set and would otherwise return
  // as a plain side.
  if (l && t) return 13;
  if (r && t) return 14;
  if (l && b) return 16;
  if (r && b) return 17;
  if (l) return 10;
  if (r) return 11;
  if (t) return 12;
  if (b) return 15;
  return 0;
}

}  // namespace varnok
