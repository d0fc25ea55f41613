/*
 * Builds the frameless session list and reports clicks on it. The constructor makes the frame, the
 * scroll area and an empty-state label; set_sessions then replaces the rows from the JSON list and
 * shows either the list or the label. A click only emits session_selected or session_deleted with
 * the row's id: the dialog changes no session and drops no row itself, so the list stays as it is
 * until set_sessions is called again. present_from shows the window first and positions it
 * afterwards.
 */
#include "assistant_ui/ai_sessions_dialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "assistant/chat_popup_rules.h"
#include "assistant/dashboard_ai_text.h"
#include "core/py_value.h"
#include "ui/window_shape.h"

namespace varnok {

namespace {

const char* const kFrameStyle =
    "QFrame#sessions_frame { background: #2f2d29; border: 1px solid #49443d; border-radius: 26px; }";
const char* const kTitleStyle = "color: #f5f5f4; font-size: 16px; font-weight: 700; background: transparent;";
const char* const kScrollStyle =
    "QScrollArea { background: transparent; border: none; }"
    "QScrollBar:vertical { width: 8px; background: transparent; margin: 0; }"
    "QScrollBar::handle:vertical { background: #57534e; border-radius: 4px; }"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }";
const char* const kEmptyStyle = "color: #a8a29e; font-size: 13px; background: transparent; padding: 30px 0;";
const char* const kRowStyle =
    "QFrame#session_row { background: #3b3834; border: 1px solid #57534e; border-radius: 16px; }";
// The open session's row: the accent's dark tint and border.
const char* const kCurrentRowStyle =
    "QFrame#session_row { background: #33443a; border: 1px solid #5da77b; border-radius: 16px; }";
// Room for a row's title: the popup's width less its margins, the row's padding, the "×" and
// the scroll bar.
constexpr int kTitleRoom = AISessionsDialog::WIDTH - 2 * 10 - 2 * 18 - 12 - 10 - 10 - 24 - 8 - 4;
const char* const kOpenStyle =
    "QPushButton { background: transparent; border: none; color: #f5f5f4; text-align: left; padding: 0; }";
const char* const kDeleteStyle =
    "QPushButton { background: #4b5563; color: #f5f5f4; border: none; border-radius: 12px; font-size: 14px;"
    " font-weight: 700; }"
    "QPushButton:hover { background: #6b7280; }";

}  // namespace

AISessionsDialog::AISessionsDialog(const QString& lang, QWidget* parent) : QDialog(parent), _lang(lang) {
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
  // The frame's rounded outline, 10 px inside the window.
  shape_rounded_window(
      this,
      [](QSize size) {
        QPainterPath path;
        path.addRoundedRect(QRectF(10, 10, size.width() - 20, size.height() - 20), 26, 26);
        return path;
      },
      QColor(0x2f, 0x2d, 0x29));
  setModal(false);
  resize(WIDTH, HEIGHT);

  auto* outer = new QVBoxLayout(this);
  // These margins repeat the 10 px inset of the outline above: at 420 by 460 both the outline and
  // the frame measure 400 by 440. The radius of 26 is also shared with kFrameStyle, so the inset
  // and the radius must each be changed in both places.
  outer->setContentsMargins(10, 10, 10, 10);
  outer->setSpacing(0);
  auto* frame = new QFrame(this);
  frame->setObjectName(QStringLiteral("sessions_frame"));
  frame->setStyleSheet(QString::fromLatin1(kFrameStyle));
  outer->addWidget(frame);
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(18, 18, 18, 18);
  layout->setSpacing(12);
  auto* title = new QLabel(_tr(_lang, QStringLiteral("历史会话"), QStringLiteral("Chat History")), frame);
  title->setTextFormat(Qt::PlainText);
  title->setStyleSheet(QString::fromLatin1(kTitleStyle));
  layout->addWidget(title);
  _scroll = new QScrollArea(frame);
  _scroll->setWidgetResizable(true);
  _scroll->setFrameShape(QFrame::NoFrame);
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _scroll->setStyleSheet(QString::fromLatin1(kScrollStyle));
  _list_host = new QWidget();
  _list_host->setObjectName(QStringLiteral("_list_host"));
  // The selector names this one widget; a bare background rule would cascade to the rows and their
  // buttons.
  _list_host->setStyleSheet(QStringLiteral("QWidget#_list_host { background: transparent; }"));
  _list_layout = new QVBoxLayout(_list_host);
  _list_layout->setContentsMargins(0, 0, 0, 0);
  _list_layout->setSpacing(8);
  // The host was made without a parent, and the scroll area takes ownership here. Qt wants the
  // host's layout set before this call, otherwise the host may not show.
  _scroll->setWidget(_list_host);
  _scroll->viewport()->setAutoFillBackground(false);
  layout->addWidget(_scroll, 1);
  _empty = new QLabel(_tr(_lang, QStringLiteral("还没有历史会话"), QStringLiteral("No chat history")), frame);
  _empty->setObjectName(QStringLiteral("_empty"));
  _empty->setTextFormat(Qt::PlainText);
  _empty->setAlignment(Qt::AlignCenter);
  _empty->setStyleSheet(QString::fromLatin1(kEmptyStyle));
  layout->addWidget(_empty);
  _empty->hide();
}

// Anything but a filled array counts as no sessions and shows the empty label. Rows keep the order
// of the array.
void AISessionsDialog::set_sessions(const ordered_json& sessions, const QString& current_id) {
  // takeAt hands over the layout item but not its widget, so each is disposed of separately. The
  // trailing stretch is taken as well and has no widget.
  while (QLayoutItem* item = _list_layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // The deletion waits for the event loop; until then a visible old row would still be painted
      // among the new ones.
      w->hide();
      w->deleteLater();  // may be the row whose button is being clicked
    }
    delete item;
  }
  const bool empty = !sessions.is_array() || sessions.empty();
  _empty->setVisible(empty);
  _scroll->setVisible(!empty);
  if (!empty) {
    for (const ordered_json& session : sessions) {
      const QString id = _str(json_member(session, "id"));
      const QString stamp = _str(json_member(session, "updated_at"));
      QString title = _str(json_member(session, "title"));
      if (title.isEmpty()) title = _tr(_lang, QStringLiteral("新聊天"), QStringLiteral("New Chat"));

      auto* row = new QFrame(_list_host);
      row->setObjectName(QStringLiteral("session_row"));
      const bool current = id == current_id;
      row->setStyleSheet(QString::fromLatin1(current ? kCurrentRowStyle : kRowStyle));
      row->setProperty("current", current);
      auto* row_layout = new QHBoxLayout(row);
      row_layout->setContentsMargins(12, 10, 10, 10);
      row_layout->setSpacing(10);
      // Button texts are plain, but "&" would mark a shortcut.
      auto* open = new QPushButton(row);
      open->setObjectName(QStringLiteral("session_open"));
      open->setStyleSheet(QString::fromLatin1(kOpenStyle));
      // The style sheet's font takes effect when the button is polished, so this must come before
      // its metrics are used to measure the title.
      open->ensurePolished();
      // A long title gives way with "…" and shows whole in the tooltip, so "×" stays in view.
      const QString shown = open->fontMetrics().elidedText(title, Qt::ElideRight, kTitleRoom);
      // kTitleRoom comes to 420 - 20 - 36 - 12 - 10 - 10 - 24 - 8 - 4 = 296 px. A title that fits
      // comes back unchanged and gets no tooltip.
      if (shown != title) open->setToolTip(title);
      QString text = stamp.isEmpty() ? shown : shown + QLatin1Char('\n') + stamp;
      // Doubling comes after eliding, so the extra characters do not count towards the width:
      // "Q&A" is measured as it is, set as "Q&&A" and drawn as "Q&A".
      open->setText(text.replace(QLatin1Char('&'), QStringLiteral("&&")));
      // With Ignored the text's own width puts no demand on the row, which takes the width of the
      // viewport.
      open->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
      open->setProperty("session_id", id);
      open->setFlat(true);
      open->setCursor(Qt::PointingHandCursor);
      open->setFocusPolicy(Qt::NoFocus);
      open->setMinimumHeight(40);
      open->setCheckable(true);
      open->setChecked(id == current_id);
      connect(open, &QPushButton::clicked, this, [this, id, open] {
        // A click on a checkable button toggles it first. Restoring the stored state keeps the
        // tick on the open session: an unticked row turns checked, was_checked is false, and it is
        // unticked again. This comes before the signal because a listener may rebuild the rows.
        open->setChecked(open->property("was_checked").toBool());
        emit session_selected(id);
      });
      open->setProperty("was_checked", id == current_id);
      row_layout->addWidget(open, 1);
      auto* del = new QPushButton(QStringLiteral("×"), row);
      del->setObjectName(QStringLiteral("session_delete"));
      del->setProperty("session_id", id);
      del->setFixedSize(24, 24);
      del->setCursor(Qt::PointingHandCursor);
      del->setFocusPolicy(Qt::NoFocus);
      del->setStyleSheet(QString::fromLatin1(kDeleteStyle));
      connect(del, &QPushButton::clicked, this, [this, id] { emit session_deleted(id); });
      row_layout->addWidget(del);
      _list_layout->addWidget(row);
    }
  }
  // The stretch takes the spare height, so a few rows stay together at the top instead of
  // spreading out.
  _list_layout->addStretch(1);
}

void AISessionsDialog::present_from(QWidget* anchor) {
  show();
  raise();
  activateWindow();
  QPointer<QWidget> guard(anchor);
  // By the next turn the window has been shown, so the position is worked out from its real size.
  // The dialog as context cancels the call if it is deleted first, and the guard covers the
  // anchor.
  QTimer::singleShot(0, this, [this, guard] {
    if (guard) _position_near(guard);
  });
}

void AISessionsDialog::_position_near(QWidget* anchor) {
  const QPoint p = anchor->mapToGlobal(QPoint(0, 0));
  QScreen* screen = anchor->screen();
  // The available area leaves out taskbars and docks. Without a screen the anchor's own frame
  // stands in as the area.
  const QRect area = screen ? screen->availableGeometry() : anchor->frameGeometry();
  move(sessions_popup_position(p, anchor->height(), area, size()));
}

}  // namespace varnok
