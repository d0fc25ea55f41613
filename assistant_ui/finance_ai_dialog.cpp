/*
 * Implements the floating chat popup: its window, transcript area and composer. The constructor
 * reads the settings through callbacks, takes a working copy of the sessions, and only then builds
 * the widgets, because their state depends on the provider and the open session's history. After
 * that, a few sync methods keep the view consistent: one for the conversation area and window
 * height, one for the input box height, and one for the composer's buttons. Opening and closing
 * share one animation, and the flags for a running or closing animation decide whether other code
 * may move the window. Hiding the popup is also what saves the sessions.
 */
#include "assistant_ui/finance_ai_dialog.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "assistant/chat_popup_rules.h"
#include "assistant/dashboard_ai_settings.h"
#include "assistant/dashboard_ai_text.h"
#include "assistant_ui/ai_composer_widgets.h"
#include "assistant_ui/ai_sessions_dialog.h"
#include "assistant_ui/transcript_view.h"
#include "core/py_value.h"
#include "core/text_util.h"
#include "ui/window_shape.h"

namespace varnok {

namespace {

constexpr int kAnimationMs = 180;
// Distance in pixels that the popup slides while it fades in or out.
constexpr int kSlide = 18;

// The side margins leave only the middle of the button painted as a handle. The window shape in
// the constructor cuts the same 180 pixels from each side, so the two values have to change
// together.
const char* const kToggleStyle =
    "QPushButton { background: #57534e; border: none; border-radius: 5px; margin: 0 180px; }"
    "QPushButton:hover { background: #78716c; }";
// Applies by object name, so the name set in build_widgets must stay the same. The 26 pixel radius
// is repeated in the window shape.
const char* const kCardStyle =
    "QFrame#_conversation_card { background: #2f2d29; border: 1px solid #49443d; border-radius: 26px; }";
const char* const kBrowserStyle =
    "QTextBrowser { border: none; background: transparent; color: #f5f5f4; font-size: 14px; }"
    "QScrollBar:vertical { width: 8px; background: transparent; margin: 0; }"
    "QScrollBar::handle:vertical { background: #57534e; border-radius: 4px; }"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }";
const char* const kEmptyStyle = "color: #a8a29e; font-size: 14px; background: transparent; padding: 36px 0;";
const char* const kInputStyle =
    "QPlainTextEdit { background: transparent; border: none; color: #f5f5f4; font-size: 15px;"
    " selection-background-color: #44403c; }";
const char* const kToolbarStyle =
    "QPushButton { background: #3b3834; color: #f5f5f4; border: 1px solid #57534e; border-radius: 17px;"
    " padding: 0px 14px; font-size: 12px; font-weight: 600; }"
    "QPushButton:hover { background: #44403c; border: 1px solid #78716c; }"
    "QPushButton:disabled { color: #a8a29e; background: #2f2d29; border: 1px solid #44403c; }";
const char* const kSettingsStyle =
    "QPushButton { background: #3b3834; color: #f5f5f4; border: 1px solid #57534e; border-radius: 17px;"
    " padding: 0; font-size: 14px; font-weight: 600; }"
    "QPushButton:hover { background: #44403c; border: 1px solid #78716c; }"
    "QPushButton:disabled { color: #a8a29e; background: #2f2d29; border: 1px solid #44403c; }";
const char* const kMenuStyle =
    "QMenu { background: #2f2d29; border: 1px solid #49443d; border-radius: 14px; padding: 6px;"
    " color: #f5f5f4; font-size: 12px; }"
    "QMenu::item { padding: 8px 14px; border-radius: 8px; }"
    "QMenu::item:selected { background: #44403c; }";

// Twice the 17 pixel radius used in kToolbarStyle and kSettingsStyle.
constexpr int kToolbarButtonHeight = 34;
// The provider's name gives way beyond this width (the whole name is in the tooltip).
constexpr int kProviderTextWidth = 200;

// Only the border colour depends on focus. The selector matches the object name given to
// input_box_, so renaming that widget would drop the whole style.
QString input_box_style(bool focused) {
  return QStringLiteral("QFrame#SimpleInputBox2 { background: #2f2d29; border: 1px solid %1; border-radius: 26px; }")
      .arg(focused ? QStringLiteral("#78716c") : QStringLiteral("#49443d"));
}

}  // namespace

// The order matters: the language is needed for the session repair and the captions, the settings
// for the provider and sessions, and the history before TranscriptSync receives its address in
// build_widgets. A missing language callback falls back to "en", a missing settings callback to an
// empty value that is then normalized.
FinanceAIDialog::FinanceAIDialog(const AiPopupCallbacks& callbacks, QWidget* parent)
    : FloatingAIDialog(parent), callbacks_(callbacks) {
  lang_ = callbacks_.language_getter ? callbacks_.language_getter() : QStringLiteral("en");
  settings_ = _normalize_settings(callbacks_.settings_getter ? callbacks_.settings_getter() : ordered_json());
  active_provider_ = resolve_provider_config(settings_);
  // A working copy of the sessions, so the repair of the open session never reaches the stored
  // object unsaved.
  ordered_json working = ordered_json::object();
  // This assignment copies, so ensure_open_session can change working while settings_ keeps the
  // sessions as they were read.
  working["sessions"] = settings_["sessions"];
  working["current_session_id"] = settings_["current_session_id"];
  current_session_id_ = ensure_open_session(working, lang_, now());
  sessions_ = std::move(working["sessions"]);
  if (const ordered_json* open = find_chat_session(sessions_, current_session_id_)) {
    const ordered_json* messages = json_member(*open, "messages");
    // A session whose messages are missing or not an array opens with an empty history instead of
    // failing.
    history_ = messages && messages->is_array() ? *messages : ordered_json::array();
  }

  resize(popup_width(), EMPTY_H);
  build_widgets();
  // Without a compositing manager: opaque, masked to the card, the input box and the handle.
  shape_rounded_window(
      this,
      [this](QSize) {
        QPainterPath path;
        for (QWidget* part : {static_cast<QWidget*>(conversation_card_), static_cast<QWidget*>(input_box_)}) {
          // isVisibleTo asks whether the part would show if the popup did, so the shape is also
          // right before the first show, when isVisible would be false for all of them.
          if (part->isVisibleTo(this))
            path.addRoundedRect(QRectF(QRect(part->mapTo(this, QPoint(0, 0)), part->size())), 26, 26);
        }
        if (conversation_toggle_->isVisibleTo(this)) {
          // Only the painted middle counts: a 700 pixel wide button gives a handle from 180 to
          // 520, which is 340 pixels wide.
          const QRect handle(conversation_toggle_->mapTo(this, QPoint(0, 0)), conversation_toggle_->size());
          path.addRoundedRect(QRectF(handle.adjusted(180, 0, -180, 0)), 5, 5);
        }
        return path.simplified();
      },
      QColor(0x2f, 0x2d, 0x29));
  // The styles and heights are settled first; _sync_conversation_area comes last because it
  // chooses the window height and reshapes the window from the parts that are visible.
  _update_input_box_style2(false);
  _sync_input_box_height();
  // The provider refresh, without reading the settings a second time: they were just read.
  _update_composer_state();
  _refresh_conversation_view();
  _sync_conversation_area();
}

FinanceAIDialog::~FinanceAIDialog() = default;

AISessionsDialog* FinanceAIDialog::sessions_dialog() const { return sessions_dialog_.data(); }

// Creates the widget tree and connects it at the end, so the handlers do not run while later
// widgets are still null.
void FinanceAIDialog::build_widgets() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(10, 10, 10, 10);
  outer->setSpacing(14);
  shell_ = new QWidget(this);
  shell_->setObjectName(QStringLiteral("_shell"));
  shell_->setAttribute(Qt::WA_TranslucentBackground);
  shell_->setStyleSheet(QStringLiteral("background: transparent;"));
  outer->addWidget(shell_);
  auto* shell_layout = new QVBoxLayout(shell_);
  shell_layout->setContentsMargins(0, 0, 0, 0);
  shell_layout->setSpacing(14);

  conversation_toggle_ = new QPushButton(shell_);
  conversation_toggle_->setObjectName(QStringLiteral("_conversation_toggle"));
  conversation_toggle_->setFixedHeight(10);
  conversation_toggle_->setCursor(Qt::PointingHandCursor);
  conversation_toggle_->setFocusPolicy(Qt::NoFocus);
  conversation_toggle_->setStyleSheet(QString::fromLatin1(kToggleStyle));
  shell_layout->addWidget(conversation_toggle_);

  conversation_card_ = new QFrame(shell_);
  conversation_card_->setObjectName(QStringLiteral("_conversation_card"));
  conversation_card_->setCursor(Qt::PointingHandCursor);
  conversation_card_->setStyleSheet(QString::fromLatin1(kCardStyle));
  auto* card_layout = new QVBoxLayout(conversation_card_);
  card_layout->setContentsMargins(18, 18, 18, 18);
  card_layout->setSpacing(8);
  conversation_browser_ = new QTextBrowser(conversation_card_);
  conversation_browser_->setObjectName(QStringLiteral("_conversation_browser"));
  conversation_browser_->setReadOnly(true);
  // Clicking a link must not make the browser navigate, which would replace the transcript with
  // the link's target.
  conversation_browser_->setOpenLinks(false);
  conversation_browser_->setOpenExternalLinks(false);
  conversation_browser_->setFrameShape(QFrame::NoFrame);
  conversation_browser_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  conversation_browser_->setStyleSheet(QString::fromLatin1(kBrowserStyle));
  card_layout->addWidget(conversation_browser_, 1);
  // Receives a pointer to history_, not a copy. Code that switches or extends the conversation has
  // to change history_ in place.
  transcript_ = new TranscriptSync(conversation_browser_, &history_, lang_);
  transcript_->set_progress([this] { _scroll_to_bottom(); });
  transcript_->set_backdrop(QColor(0x2f, 0x2d, 0x29));  // the card's background, kCardStyle
  conversation_empty_ =
      new QLabel(_tr(lang_, QStringLiteral("开始一条新对话"), QStringLiteral("Start a new chat")), conversation_card_);
  conversation_empty_->setObjectName(QStringLiteral("_conversation_empty"));
  conversation_empty_->setTextFormat(Qt::PlainText);
  conversation_empty_->setAlignment(Qt::AlignCenter);
  conversation_empty_->setStyleSheet(QString::fromLatin1(kEmptyStyle));
  card_layout->addWidget(conversation_empty_);
  // The stretch gives this card the spare height, while the input box keeps the fixed height
  // computed by _sync_input_box_height.
  shell_layout->addWidget(conversation_card_, 1);

  input_box_ = new QFrame(shell_);
  input_box_->setObjectName(QStringLiteral("SimpleInputBox2"));
  input_box_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  input_layout_ = new QVBoxLayout(input_box_);
  // The vertical margins of 14 and the spacing of 12 are repeated in the sum in
  // _sync_input_box_height; a change here needs the same change there.
  input_layout_->setContentsMargins(16, 14, 16, 14);
  input_layout_->setSpacing(12);
  input_ = new ComposerEdit(input_box_);
  input_->setObjectName(QStringLiteral("_input"));
  input_->setMinimumHeight(kComposerMinHeight);
  input_->setMaximumHeight(kComposerMaxHeight);
  input_->setStyleSheet(QString::fromLatin1(kInputStyle));
  input_layout_->addWidget(input_);
  auto* toolbar = new QHBoxLayout();
  toolbar->setContentsMargins(0, 0, 0, 0);
  toolbar->setSpacing(8);
  history_btn_ = _toolbar_button(QStringLiteral("≡"));
  history_btn_->setObjectName(QStringLiteral("_history_btn"));
  history_btn_->setToolTip(_tr(lang_, QStringLiteral("历史会话"), QStringLiteral("Chat History")));
  new_chat_btn_ = _toolbar_button(QStringLiteral("+"));
  new_chat_btn_->setObjectName(QStringLiteral("_new_chat_btn"));
  new_chat_btn_->setToolTip(_tr(lang_, QStringLiteral("新聊天"), QStringLiteral("New Chat")));
  provider_btn_ = _toolbar_button(QString());
  provider_btn_->setObjectName(QStringLiteral("_provider_btn"));
  settings_btn_ = _toolbar_button(QStringLiteral("⚙"));
  settings_btn_->setObjectName(QStringLiteral("_settings_btn"));
  // Replaces the pill size and style from _toolbar_button with a square of the same height, which
  // the 17 pixel radius turns into a circle.
  settings_btn_->setFixedSize(34, 34);
  settings_btn_->setStyleSheet(QString::fromLatin1(kSettingsStyle));
  settings_btn_->setToolTip(_tr(lang_, QStringLiteral("设置"), QStringLiteral("Settings")));
  send_ = new SendButton(shell_);
  send_->setObjectName(QStringLiteral("_send"));
  toolbar->addWidget(history_btn_);
  toolbar->addWidget(new_chat_btn_);
  toolbar->addStretch(1);
  toolbar->addWidget(provider_btn_);
  toolbar->addWidget(settings_btn_);
  toolbar->addWidget(send_);
  input_layout_->addLayout(toolbar);
  shell_layout->addWidget(input_box_);

  connect(conversation_toggle_, &QPushButton::clicked, this, &FinanceAIDialog::_toggle_conversation);
  connect(input_, &ComposerEdit::submit_requested, this, &FinanceAIDialog::_run);
  connect(input_, &QPlainTextEdit::textChanged, this, &FinanceAIDialog::_on_input_text_changed);
  connect(history_btn_, &QPushButton::clicked, this, &FinanceAIDialog::_show_history_menu);
  connect(new_chat_btn_, &QPushButton::clicked, this, &FinanceAIDialog::_start_new_chat);
  connect(provider_btn_, &QPushButton::clicked, this, &FinanceAIDialog::_show_provider_menu);
  connect(settings_btn_, &QPushButton::clicked, this, &FinanceAIDialog::_open_settings);
  connect(send_, &QPushButton::clicked, this, &FinanceAIDialog::_run);
  // The input box is a plain frame without focus of its own, so its border follows the focus of
  // the editor inside it.
  connect(input_, &ComposerEdit::focus_in, this, [this] { _update_input_box_style2(true); });
  connect(input_, &ComposerEdit::focus_out, this, [this] { _update_input_box_style2(false); });
}

QPushButton* FinanceAIDialog::_toolbar_button(const QString& text) {
  auto* button = new QPushButton(text, shell_);
  button->setCursor(Qt::PointingHandCursor);
  // Without focus, a click on a toolbar button leaves the cursor in the input, and the box keeps
  // its focused border.
  button->setFocusPolicy(Qt::NoFocus);
  button->setStyleSheet(QString::fromLatin1(kToolbarStyle));
  // A pill: the style's radius is half of this height (a larger one draws no rounding at all).
  button->setFixedHeight(kToolbarButtonHeight);
  return button;
}

// ---- Window ------------------------------------------------------------------------------------

QWidget* FinanceAIDialog::floating_ai_button() const {
  // Searches direct children only, so a widget of the same name deeper in the owner is not picked
  // up. Returns null without an owner, and callers have to check.
  QWidget* owner = parentWidget();
  if (!owner) return nullptr;
  return owner->findChild<QWidget*>(QStringLiteral("_floating_ai_btn"), Qt::FindDirectChildrenOnly);
}

// Works from the frame of the owner's top-level window and the popup's current size, so the size
// has to be settled before asking. Without an owner it returns the present position, and moving
// there changes nothing.
QPoint FinanceAIDialog::_popup_target_pos() const {
  QWidget* owner = parentWidget();
  if (!owner) return pos();
  QWidget* anchor = owner->window();
  const QRect frame = anchor->frameGeometry();
  std::optional<QRect> area;
  // Stays empty when the window has no screen, and chat_popup_target is then given no area to work
  // with.
  if (QScreen* screen = anchor->screen()) area = screen->availableGeometry();
  return chat_popup_target(frame, area, size());
}

void FinanceAIDialog::_position_popup() { move(_popup_target_pos()); }

int FinanceAIDialog::popup_width() const {
  const QWidget* owner = parentWidget();
  return owner ? chat_popup_width(owner->window()->width()) : WIDTH;
}

// If the popup is already open, it is only moved to its place and brought to the front. If it is
// hidden or still closing, it starts a new opening run, which replaces the closing one.
void FinanceAIDialog::open_animated() {
  // Comes before the target is computed, since the target depends on the popup's size and the
  // owner may have been resized since the last opening.
  if (width() != popup_width()) resize(popup_width(), height());
  const QPoint target = _popup_target_pos();
  if (isVisible() && !closing_with_animation_) {
    move(target);
    raise();
    activateWindow();
    return;
  }
  closing_with_animation_ = false;
  // Starts 18 pixels below the target and fully transparent: a target at y 100 is approached from
  // y 118 as the opacity goes from 0 to 1.
  _start_visibility_animation(target + QPoint(0, kSlide), target, 0.0, 1.0, false);
}

void FinanceAIDialog::close_animated() {
  if (!isVisible()) return;
  closing_with_animation_ = true;
  // Starts from the present position and opacity, so closing during the opening run continues from
  // where that had got to instead of jumping to full opacity.
  _start_visibility_animation(pos(), pos() + QPoint(0, kSlide), windowOpacity(), 0.0, true);
}

// Shared by opening and closing. visibility_anim_ is set while a run is active and cleared by the
// finish handlers; showEvent and _sync_conversation_area check it so that they do not move the
// window against the animation.
void FinanceAIDialog::_start_visibility_animation(QPoint start, QPoint end, double start_opacity,
                                                  double end_opacity, bool closing) {
  if (visibility_anim_) {
    QParallelAnimationGroup* old = std::exchange(visibility_anim_, nullptr);
    // Disconnected before stopping, so an interrupted run cannot call its finish handler. An
    // interrupted close would otherwise hide the popup that is just being reopened.
    old->disconnect(this);
    old->stop();
    old->deleteLater();
  }
  // Position and opacity are set before show(), so the first frame does not flash at the old place
  // or at full opacity.
  move(start);
  setWindowOpacity(start_opacity);
  if (!isVisible()) show();
  raise();
  activateWindow();
  auto* group = new QParallelAnimationGroup(this);
  const QEasingCurve easing(closing ? QEasingCurve::InCubic : QEasingCurve::OutCubic);
  auto* slide = new QPropertyAnimation(this, "pos", group);
  slide->setDuration(kAnimationMs);
  slide->setStartValue(start);
  slide->setEndValue(end);
  slide->setEasingCurve(easing);
  auto* fade = new QPropertyAnimation(this, "windowOpacity", group);
  fade->setDuration(kAnimationMs);
  fade->setStartValue(start_opacity);
  fade->setEndValue(end_opacity);
  fade->setEasingCurve(easing);
  group->addAnimation(slide);
  group->addAnimation(fade);
  visibility_anim_ = group;
  connect(group, &QAbstractAnimation::finished, this,
          closing ? &FinanceAIDialog::_finish_close_animation : &FinanceAIDialog::_finish_open_animation);
  group->start();
}

void FinanceAIDialog::_finish_open_animation() {
  if (visibility_anim_) std::exchange(visibility_anim_, nullptr)->deleteLater();
  setWindowOpacity(1.0);
  // Computed again because the owner may have moved or resized during the animation, whose end
  // value was fixed at its start.
  _position_popup();
}

void FinanceAIDialog::_finish_close_animation() {
  if (visibility_anim_) std::exchange(visibility_anim_, nullptr)->deleteLater();
  closing_with_animation_ = false;
  hide();
  // Restored only after hide(), so the popup does not flash at full opacity, and a later plain
  // show() does not bring up a transparent window.
  setWindowOpacity(1.0);
}

void FinanceAIDialog::showEvent(QShowEvent* event) {
  FloatingAIDialog::showEvent(event);
  finished_held_ = false;  // reopened: the page keeps this popup
  if (!closing_with_animation_) {
    // Waits for the event loop, so the placement uses the geometry after the show is complete. The
    // conditions are checked again because the popup may have been hidden or begun animating by
    // then.
    QTimer::singleShot(0, this, [this] {
      if (isVisible() && !closing_with_animation_ && !visibility_anim_) _position_popup();
    });
  }
}

void FinanceAIDialog::hideEvent(QHideEvent* event) {
  // Saves on each hide, whatever caused it. With close_animated this happens when the animation
  // ends, not when closing begins.
  _persist_sessions();
  if (sessions_dialog_) sessions_dialog_->hide();
  FloatingAIDialog::hideEvent(event);
}

// Returns the popup itself, plus the floating button and the sessions dialog while they are
// visible. The list is built afresh on each call, because both can appear or vanish in between.
QList<QWidget*> FinanceAIDialog::_safe_click_widgets() {
  QList<QWidget*> safe{this};
  if (QWidget* button = floating_ai_button(); button && button->isVisible()) safe << button;
  if (sessions_dialog_ && sessions_dialog_->isVisible()) safe << sessions_dialog_.data();
  return safe;
}

void FinanceAIDialog::_dismiss() {
  // Hidden here and not left to hideEvent, which comes only after the closing animation; until
  // then the dialog would stay on screen beside a fading popup.
  if (sessions_dialog_) sessions_dialog_->hide();
  close_animated();
}

bool FinanceAIDialog::_hold_finished() {
  // A popup closed during its turn stays with its owner until the reply is stored, so no second
  // popup can write its session list over this one's.
  finished_held_ = turn_running();
  return finished_held_;
}

// ---- Conversation area -------------------------------------------------------------------------

bool FinanceAIDialog::has_rows() const { return !history_.empty() || !is_blank(stream_text_) || !notice_.isEmpty(); }

// Exactly one of the empty label and the browser is visible, and the collapse handle appears only
// when there is something to collapse.
void FinanceAIDialog::_update_conversation_empty_state() {
  const bool rows = has_rows();
  conversation_empty_->setVisible(!rows);
  conversation_browser_->setVisible(rows);
  conversation_toggle_->setVisible(rows);
}

// Settles what is visible and the height that goes with it. Without rows, the card shows the empty
// label at EMPTY_H. With rows, an expanded card gets FULL_H, and a collapsed one is hidden and
// leaves EMPTY_H.
void FinanceAIDialog::_sync_conversation_area() {
  _update_conversation_empty_state();
  const bool rows = has_rows();
  conversation_card_->setVisible(!rows || conversation_expanded_);
  conversation_toggle_->setToolTip(conversation_expanded_
                                       ? _tr(lang_, QStringLiteral("收起消息记录"), QStringLiteral("Collapse messages"))
                                       : _tr(lang_, QStringLiteral("展开消息记录"), QStringLiteral("Expand messages")));
  const int target = rows && conversation_expanded_ ? FULL_H : EMPTY_H;
  // preserve_popup_height_ holds back only shrinking: a popup at FULL_H keeps its height when
  // EMPTY_H is wanted, while growth still goes through. The flag is cleared below and so covers a
  // single call.
  if (height() != target && !(preserve_popup_height_ && target < height())) {
    resize(popup_width(), target);
    if (isVisible() && !visibility_anim_ && !closing_with_animation_) _position_popup();
  }
  preserve_popup_height_ = false;
  // Comes after the visibility and size changes, because the shape is computed from the visible
  // parts and their geometry.
  reshape_window(this);
}

void FinanceAIDialog::_toggle_conversation() {
  // With no rows the card holds the empty label and is shown in either state, so flipping the flag
  // would only surprise the user later.
  if (!has_rows()) return;
  conversation_expanded_ = !conversation_expanded_;
  _sync_conversation_area();
}

// With auto_expand, a collapsed conversation opens as soon as it has rows. Without it, the user's
// choice stands and only the layout is brought up to date.
void FinanceAIDialog::_ensure_conversation_visible(bool auto_expand) {
  if (auto_expand && has_rows()) conversation_expanded_ = true;
  _sync_conversation_area();
}

// ---- Composer ----------------------------------------------------------------------------------

void FinanceAIDialog::_update_input_box_style2(bool focused) { input_box_->setStyleSheet(input_box_style(focused)); }

// Lets the input grow with its text. The box height is the margins, the spacing and both rows: an
// editor of 60 with a toolbar of 34 gives 14 + 60 + 12 + 34 + 14 = 134.
void FinanceAIDialog::_sync_input_box_height() {
  const int composer = composer_height(input_->laid_out_text_height());
  input_->setFixedHeight(composer);
  int toolbar = 0;
  for (QWidget* w : std::initializer_list<QWidget*>{history_btn_, new_chat_btn_, provider_btn_, settings_btn_, send_}) {
    toolbar = std::max(toolbar, w->sizeHint().height());
  }
  input_box_->setFixedHeight(14 + composer + 12 + toolbar + 14);
}

void FinanceAIDialog::_on_input_text_changed() {
  _sync_input_box_height();
  _update_composer_state();
}

// The one place that derives the composer's state from the provider, busy_ and the text, so code
// that changes one of these has to call it. An unready provider disables the input, while a
// running turn only makes it read-only. Sending needs a ready provider, no running turn and text
// that is not blank.
void FinanceAIDialog::_update_composer_state() {
  const bool ready = active_provider_.ready();
  input_->setEnabled(ready);
  input_->setReadOnly(busy_ || !ready);
  input_->setPlaceholderText(
      ready ? _tr(lang_, QStringLiteral("输入你的问题"), QStringLiteral("Type your message"))
            : _tr(lang_, QStringLiteral("先完成模型设置"), QStringLiteral("Configure a model first")));
  send_->setEnabled(ready && !busy_ && !is_blank(input_->toPlainText()));
  const QString label =
      ready ? active_provider_.label() : _tr(lang_, QStringLiteral("模型未就绪"), QStringLiteral("Provider Not Ready"));
  // Applies the style sheet's font before measuring. Otherwise the text would be elided by the
  // metrics of the default font.
  provider_btn_->ensurePolished();
  const QString shown = provider_btn_->fontMetrics().elidedText(label, Qt::ElideRight, kProviderTextWidth);
  // A single ampersand would be taken as a shortcut marker, so "R&D" is set as "R&&D" and shows as
  // "R&D". Doubling after the eliding keeps the extra characters out of the measured width and
  // prevents a pair from being cut in half.
  provider_btn_->setText(QString(shown).replace(QLatin1Char('&'), QStringLiteral("&&")));
  // Not ready: the tooltip says why. A name that looks like markup is shown escaped, never rendered.
  const QString tip =
      ready ? label
            : provider_not_ready_text(provider_reason_text(active_provider_, lang_), active_provider_.name, lang_);
  provider_btn_->setToolTip(
      Qt::mightBeRichText(tip) ? QStringLiteral("<p>") + tip.toHtmlEscaped() + QStringLiteral("</p>") : tip);
  // Locked during a turn, so the session, provider and settings cannot be switched from here while
  // a reply is pending.
  for (QPushButton* b : {provider_btn_, settings_btn_, history_btn_, new_chat_btn_}) b->setEnabled(!busy_);
}

// Reads the settings again and derives the provider from them, then updates the composer. The
// provider getter is preferred; without it, the full settings are read, and without either the
// settings start from an empty value.
void FinanceAIDialog::_refresh_provider() {
  if (callbacks_.provider_settings_getter) {
    // Only this popup writes the sessions: the stored ones are those of its last save (or those it
    // was built with), which settings_ holds already.
    ordered_json fresh = _normalize_settings(callbacks_.provider_settings_getter());
    // Moved, not copied, since settings_ is replaced on the next line. Without this step the
    // sessions would be missing from settings_, and the next provider choice could save them away.
    fresh["sessions"] = std::move(settings_["sessions"]);
    settings_ = std::move(fresh);
  } else {
    settings_ = _normalize_settings(callbacks_.settings_getter ? callbacks_.settings_getter() : ordered_json());
  }
  active_provider_ = resolve_provider_config(settings_);
  _update_composer_state();
}

void FinanceAIDialog::_show_provider_menu() {
  // The menu runs its own loop: on the heap, so that it survives (or goes with) this popup, and
  // everything is checked again after it.
  const QPointer<FinanceAIDialog> self(this);
  QPointer<QMenu> menu = new QMenu(this);
  menu->setStyleSheet(QString::fromLatin1(kMenuStyle));
  const QList<ProviderMenuEntry> entries = provider_menu_entries(settings_, lang_);
  for (qsizetype i = 0; i < entries.size(); ++i) {
    QAction* action = menu->addAction(QString(entries[i].text).replace(QLatin1Char('&'), QStringLiteral("&&")));
    action->setCheckable(true);
    action->setChecked(entries[i].checked);
    // Keeps the position in entries, so the choice does not depend on the caption, which has its
    // ampersands doubled.
    action->setData(int(i));
  }
  QAction* chosen = menu->exec(provider_btn_->mapToGlobal(QPoint(0, provider_btn_->height())));
  // Read before the menu is deleted, because the chosen action belongs to it. Stays -1 if the user
  // dismissed the menu or the menu went away during its loop.
  const int index = menu && chosen ? chosen->data().toInt() : -1;
  delete menu.data();
  // If the popup was destroyed while the menu was open, no member may be touched from here on;
  // entries is a local and still valid.
  if (!self || index < 0) return;
  apply_provider_choice(settings_, entries[index]);
  if (callbacks_.settings_saver) {
    // The sessions as last saved: those of the popup once it saved them, the stored ones before.
    ordered_json full = settings_;
    if (sessions_saved_) full["sessions"] = sessions_;
    callbacks_.settings_saver(std::move(full));
  }
  // Reads back after saving, so the button shows the provider that the stored settings now resolve
  // to.
  _refresh_provider();
}

void FinanceAIDialog::_open_settings() {
  if (callbacks_.open_settings) callbacks_.open_settings();
}

// Installs the function that creates this popup, so code that knows only AiPopupHandle can open
// it. It has to run before the first popup is requested; each call of the factory makes a new
// dialog, owned by its parent if there is one.
void register_finance_ai_dialog() {
  set_ai_popup_factory([](const AiPopupCallbacks& callbacks, QWidget* parent) -> AiPopupHandle* {
    return new FinanceAIDialog(callbacks, parent);
  });
}

}  // namespace varnok
