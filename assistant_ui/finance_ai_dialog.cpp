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
constexpr int kSlide = 18;

const char* const kToggleStyle =
    "QPushButton { background: #57534e; border: none; border-radius: 5px; margin: 0 180px; }"
    "QPushButton:hover { background: #78716c; }";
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

constexpr int kToolbarButtonHeight = 34;
// The provider's name gives way beyond this width (the whole name is in the tooltip).
constexpr int kProviderTextWidth = 200;

QString input_box_style(bool focused) {
  return QStringLiteral("QFrame#SimpleInputBox2 { background: #2f2d29; border: 1px solid %1; border-radius: 26px; }")
      .arg(focused ? QStringLiteral("#78716c") : QStringLiteral("#49443d"));
}

}  // namespace

FinanceAIDialog::FinanceAIDialog(const AiPopupCallbacks& callbacks, QWidget* parent)
    : FloatingAIDialog(parent), callbacks_(callbacks) {
  _lang = callbacks_.language_getter ? callbacks_.language_getter() : QStringLiteral("en");
  _settings = _normalize_settings(callbacks_.settings_getter ? callbacks_.settings_getter() : ordered_json());
  _active_provider = resolve_provider_config(_settings);
  // A working copy of the sessions, so the repair of the open session never reaches the stored
  // object unsaved.
  ordered_json working = ordered_json::object();
  working["sessions"] = _settings["sessions"];
  working["current_session_id"] = _settings["current_session_id"];
  _current_session_id = ensure_open_session(working, _lang, now());
  _sessions = std::move(working["sessions"]);
  if (const ordered_json* open = find_chat_session(_sessions, _current_session_id)) {
    const ordered_json* messages = json_member(*open, "messages");
    _history = messages && messages->is_array() ? *messages : ordered_json::array();
  }

  resize(popup_width(), EMPTY_H);
  build_widgets();
  // Without a compositing manager: opaque, masked to the card, the input box and the handle.
  shape_rounded_window(
      this,
      [this](QSize) {
        QPainterPath path;
        for (QWidget* part : {static_cast<QWidget*>(_conversation_card), static_cast<QWidget*>(_input_box)}) {
          if (part->isVisibleTo(this))
            path.addRoundedRect(QRectF(QRect(part->mapTo(this, QPoint(0, 0)), part->size())), 26, 26);
        }
        if (_conversation_toggle->isVisibleTo(this)) {
          const QRect handle(_conversation_toggle->mapTo(this, QPoint(0, 0)), _conversation_toggle->size());
          path.addRoundedRect(QRectF(handle.adjusted(180, 0, -180, 0)), 5, 5);
        }
        return path.simplified();
      },
      QColor(0x2f, 0x2d, 0x29));
  _update_input_box_style2(false);
  _sync_input_box_height();
  // The provider refresh, without reading the settings a second time: they were just read.
  _update_composer_state();
  _refresh_conversation_view();
  _sync_conversation_area();
}

FinanceAIDialog::~FinanceAIDialog() = default;

AISessionsDialog* FinanceAIDialog::sessions_dialog() const { return _sessions_dialog.data(); }

void FinanceAIDialog::build_widgets() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(10, 10, 10, 10);
  outer->setSpacing(14);
  _shell = new QWidget(this);
  _shell->setObjectName(QStringLiteral("_shell"));
  _shell->setAttribute(Qt::WA_TranslucentBackground);
  _shell->setStyleSheet(QStringLiteral("background: transparent;"));
  outer->addWidget(_shell);
  auto* shell_layout = new QVBoxLayout(_shell);
  shell_layout->setContentsMargins(0, 0, 0, 0);
  shell_layout->setSpacing(14);

  _conversation_toggle = new QPushButton(_shell);
  _conversation_toggle->setObjectName(QStringLiteral("_conversation_toggle"));
  _conversation_toggle->setFixedHeight(10);
  _conversation_toggle->setCursor(Qt::PointingHandCursor);
  _conversation_toggle->setFocusPolicy(Qt::NoFocus);
  _conversation_toggle->setStyleSheet(QString::fromLatin1(kToggleStyle));
  shell_layout->addWidget(_conversation_toggle);

  _conversation_card = new QFrame(_shell);
  _conversation_card->setObjectName(QStringLiteral("_conversation_card"));
  _conversation_card->setCursor(Qt::PointingHandCursor);
  _conversation_card->setStyleSheet(QString::fromLatin1(kCardStyle));
  auto* card_layout = new QVBoxLayout(_conversation_card);
  card_layout->setContentsMargins(18, 18, 18, 18);
  card_layout->setSpacing(8);
  _conversation_browser = new QTextBrowser(_conversation_card);
  _conversation_browser->setObjectName(QStringLiteral("_conversation_browser"));
  _conversation_browser->setReadOnly(true);
  _conversation_browser->setOpenLinks(false);
  _conversation_browser->setOpenExternalLinks(false);
  _conversation_browser->setFrameShape(QFrame::NoFrame);
  _conversation_browser->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _conversation_browser->setStyleSheet(QString::fromLatin1(kBrowserStyle));
  card_layout->addWidget(_conversation_browser, 1);
  transcript_ = new TranscriptSync(_conversation_browser, &_history, _lang);
  transcript_->set_progress([this] { _scroll_to_bottom(); });
  _conversation_empty = new QLabel(_tr(_lang, QStringLiteral("开始一条新对话"), QStringLiteral("Start a new chat")),
                                   _conversation_card);
  _conversation_empty->setObjectName(QStringLiteral("_conversation_empty"));
  _conversation_empty->setTextFormat(Qt::PlainText);
  _conversation_empty->setAlignment(Qt::AlignCenter);
  _conversation_empty->setStyleSheet(QString::fromLatin1(kEmptyStyle));
  card_layout->addWidget(_conversation_empty);
  shell_layout->addWidget(_conversation_card, 1);

  _input_box = new QFrame(_shell);
  _input_box->setObjectName(QStringLiteral("SimpleInputBox2"));
  _input_box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  _input_layout = new QVBoxLayout(_input_box);
  _input_layout->setContentsMargins(16, 14, 16, 14);
  _input_layout->setSpacing(12);
  _input = new ComposerEdit(_input_box);
  _input->setObjectName(QStringLiteral("_input"));
  _input->setMinimumHeight(kComposerMinHeight);
  _input->setMaximumHeight(kComposerMaxHeight);
  _input->setStyleSheet(QString::fromLatin1(kInputStyle));
  _input_layout->addWidget(_input);
  auto* toolbar = new QHBoxLayout();
  toolbar->setContentsMargins(0, 0, 0, 0);
  toolbar->setSpacing(8);
  _history_btn = _toolbar_button(QStringLiteral("≡"));
  _history_btn->setObjectName(QStringLiteral("_history_btn"));
  _history_btn->setToolTip(_tr(_lang, QStringLiteral("历史会话"), QStringLiteral("Chat History")));
  _new_chat_btn = _toolbar_button(QStringLiteral("+"));
  _new_chat_btn->setObjectName(QStringLiteral("_new_chat_btn"));
  _new_chat_btn->setToolTip(_tr(_lang, QStringLiteral("新聊天"), QStringLiteral("New Chat")));
  _provider_btn = _toolbar_button(QString());
  _provider_btn->setObjectName(QStringLiteral("_provider_btn"));
  _settings_btn = _toolbar_button(QStringLiteral("⚙"));
  _settings_btn->setObjectName(QStringLiteral("_settings_btn"));
  _settings_btn->setFixedSize(34, 34);
  _settings_btn->setStyleSheet(QString::fromLatin1(kSettingsStyle));
  _settings_btn->setToolTip(_tr(_lang, QStringLiteral("设置"), QStringLiteral("Settings")));
  _send = new SendButton(_shell);
  _send->setObjectName(QStringLiteral("_send"));
  toolbar->addWidget(_history_btn);
  toolbar->addWidget(_new_chat_btn);
  toolbar->addStretch(1);
  toolbar->addWidget(_provider_btn);
  toolbar->addWidget(_settings_btn);
  toolbar->addWidget(_send);
  _input_layout->addLayout(toolbar);
  shell_layout->addWidget(_input_box);

  connect(_conversation_toggle, &QPushButton::clicked, this, &FinanceAIDialog::_toggle_conversation);
  connect(_input, &ComposerEdit::submit_requested, this, &FinanceAIDialog::_run);
  connect(_input, &QPlainTextEdit::textChanged, this, &FinanceAIDialog::_on_input_text_changed);
  connect(_history_btn, &QPushButton::clicked, this, &FinanceAIDialog::_show_history_menu);
  connect(_new_chat_btn, &QPushButton::clicked, this, &FinanceAIDialog::_start_new_chat);
  connect(_provider_btn, &QPushButton::clicked, this, &FinanceAIDialog::_show_provider_menu);
  connect(_settings_btn, &QPushButton::clicked, this, &FinanceAIDialog::_open_settings);
  connect(_send, &QPushButton::clicked, this, &FinanceAIDialog::_run);
  connect(_input, &ComposerEdit::focus_in, this, [this] { _update_input_box_style2(true); });
  connect(_input, &ComposerEdit::focus_out, this, [this] { _update_input_box_style2(false); });
}

QPushButton* FinanceAIDialog::_toolbar_button(const QString& text) {
  auto* button = new QPushButton(text, _shell);
  button->setCursor(Qt::PointingHandCursor);
  button->setFocusPolicy(Qt::NoFocus);
  button->setStyleSheet(QString::fromLatin1(kToolbarStyle));
  // A pill: the style's radius is half of this height (a larger one draws no rounding at all).
  button->setFixedHeight(kToolbarButtonHeight);
  return button;
}

// ---- Window ------------------------------------------------------------------------------------

QWidget* FinanceAIDialog::floating_ai_button() const {
  QWidget* owner = parentWidget();
  if (!owner) return nullptr;
  return owner->findChild<QWidget*>(QStringLiteral("_floating_ai_btn"), Qt::FindDirectChildrenOnly);
}

QPoint FinanceAIDialog::_popup_target_pos() const {
  QWidget* owner = parentWidget();
  if (!owner) return pos();
  QWidget* anchor = owner->window();
  const QRect frame = anchor->frameGeometry();
  std::optional<QRect> area;
  if (QScreen* screen = anchor->screen()) area = screen->availableGeometry();
  return chat_popup_target(frame, area, size());
}

void FinanceAIDialog::_position_popup() { move(_popup_target_pos()); }

int FinanceAIDialog::popup_width() const {
  const QWidget* owner = parentWidget();
  return owner ? chat_popup_width(owner->window()->width()) : WIDTH;
}

void FinanceAIDialog::open_animated() {
  if (width() != popup_width()) resize(popup_width(), height());
  const QPoint target = _popup_target_pos();
  if (isVisible() && !_closing_with_animation) {
    move(target);
    raise();
    activateWindow();
    return;
  }
  _closing_with_animation = false;
  _start_visibility_animation(target + QPoint(0, kSlide), target, 0.0, 1.0, false);
}

void FinanceAIDialog::close_animated() {
  if (!isVisible()) return;
  _closing_with_animation = true;
  _start_visibility_animation(pos(), pos() + QPoint(0, kSlide), windowOpacity(), 0.0, true);
}

void FinanceAIDialog::_start_visibility_animation(QPoint start, QPoint end, double start_opacity,
                                                  double end_opacity, bool closing) {
  if (_visibility_anim) {
    QParallelAnimationGroup* old = std::exchange(_visibility_anim, nullptr);
    old->disconnect(this);
    old->stop();
    old->deleteLater();
  }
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
  _visibility_anim = group;
  connect(group, &QAbstractAnimation::finished, this,
          closing ? &FinanceAIDialog::_finish_close_animation : &FinanceAIDialog::_finish_open_animation);
  group->start();
}

void FinanceAIDialog::_finish_open_animation() {
  if (_visibility_anim) std::exchange(_visibility_anim, nullptr)->deleteLater();
  setWindowOpacity(1.0);
  _position_popup();
}

void FinanceAIDialog::_finish_close_animation() {
  if (_visibility_anim) std::exchange(_visibility_anim, nullptr)->deleteLater();
  _closing_with_animation = false;
  hide();
  setWindowOpacity(1.0);
}

void FinanceAIDialog::showEvent(QShowEvent* event) {
  FloatingAIDialog::showEvent(event);
  finished_held_ = false;  // reopened: the page keeps this popup
  if (!_closing_with_animation) {
    QTimer::singleShot(0, this, [this] {
      if (isVisible() && !_closing_with_animation && !_visibility_anim) _position_popup();
    });
  }
}

void FinanceAIDialog::hideEvent(QHideEvent* event) {
  _persist_sessions();
  if (_sessions_dialog) _sessions_dialog->hide();
  FloatingAIDialog::hideEvent(event);
}

QList<QWidget*> FinanceAIDialog::_safe_click_widgets() {
  QList<QWidget*> safe{this};
  if (QWidget* button = floating_ai_button(); button && button->isVisible()) safe << button;
  if (_sessions_dialog && _sessions_dialog->isVisible()) safe << _sessions_dialog.data();
  return safe;
}

void FinanceAIDialog::_dismiss() {
  if (_sessions_dialog) _sessions_dialog->hide();
  close_animated();
}

bool FinanceAIDialog::_hold_finished() {
  // A popup closed during its turn stays with its owner until the reply is stored, so no second
  // popup can write its session list over this one's.
  finished_held_ = turn_running();
  return finished_held_;
}

// ---- Conversation area -------------------------------------------------------------------------

bool FinanceAIDialog::has_rows() const {
  return !_history.empty() || !is_blank(_stream_text) || !notice_.isEmpty();
}

void FinanceAIDialog::_update_conversation_empty_state() {
  const bool rows = has_rows();
  _conversation_empty->setVisible(!rows);
  _conversation_browser->setVisible(rows);
  _conversation_toggle->setVisible(rows);
}

void FinanceAIDialog::_sync_conversation_area() {
  _update_conversation_empty_state();
  const bool rows = has_rows();
  _conversation_card->setVisible(!rows || _conversation_expanded);
  _conversation_toggle->setToolTip(_conversation_expanded
                                       ? _tr(_lang, QStringLiteral("收起消息记录"), QStringLiteral("Collapse messages"))
                                       : _tr(_lang, QStringLiteral("展开消息记录"), QStringLiteral("Expand messages")));
  const int target = rows && _conversation_expanded ? FULL_H : EMPTY_H;
  if (height() != target && !(_preserve_popup_height && target < height())) {
    resize(popup_width(), target);
    if (isVisible() && !_visibility_anim && !_closing_with_animation) _position_popup();
  }
  _preserve_popup_height = false;
  reshape_window(this);
}

void FinanceAIDialog::_toggle_conversation() {
  if (!has_rows()) return;
  _conversation_expanded = !_conversation_expanded;
  _sync_conversation_area();
}

void FinanceAIDialog::_ensure_conversation_visible(bool auto_expand) {
  if (auto_expand && has_rows()) _conversation_expanded = true;
  _sync_conversation_area();
}

// ---- Composer ----------------------------------------------------------------------------------

void FinanceAIDialog::_update_input_box_style2(bool focused) { _input_box->setStyleSheet(input_box_style(focused)); }

void FinanceAIDialog::_sync_input_box_height() {
  const int composer = composer_height(_input->laid_out_text_height());
  _input->setFixedHeight(composer);
  int toolbar = 0;
  for (QWidget* w : std::initializer_list<QWidget*>{_history_btn, _new_chat_btn, _provider_btn, _settings_btn, _send}) {
    toolbar = std::max(toolbar, w->sizeHint().height());
  }
  _input_box->setFixedHeight(14 + composer + 12 + toolbar + 14);
}

void FinanceAIDialog::_on_input_text_changed() {
  _sync_input_box_height();
  _update_composer_state();
}

void FinanceAIDialog::_update_composer_state() {
  const bool ready = _active_provider.ready();
  _input->setEnabled(ready);
  _input->setReadOnly(_busy || !ready);
  _input->setPlaceholderText(ready ? _tr(_lang, QStringLiteral("输入你的问题"), QStringLiteral("Type your message"))
                                   : _tr(_lang, QStringLiteral("先完成模型设置"), QStringLiteral("Configure a model first")));
  _send->setEnabled(ready && !_busy && !is_blank(_input->toPlainText()));
  const QString label = ready ? _active_provider.label()
                              : _tr(_lang, QStringLiteral("模型未就绪"), QStringLiteral("Provider Not Ready"));
  _provider_btn->ensurePolished();
  const QString shown = _provider_btn->fontMetrics().elidedText(label, Qt::ElideRight, kProviderTextWidth);
  _provider_btn->setText(QString(shown).replace(QLatin1Char('&'), QStringLiteral("&&")));
  // Not ready: the tooltip says why. A name that looks like markup is shown escaped, never rendered.
  const QString tip =
      ready ? label
            : provider_not_ready_text(provider_reason_text(_active_provider, _lang), _active_provider.name, _lang);
  _provider_btn->setToolTip(
      Qt::mightBeRichText(tip) ? QStringLiteral("<p>") + tip.toHtmlEscaped() + QStringLiteral("</p>") : tip);
  for (QPushButton* b : {_provider_btn, _settings_btn, _history_btn, _new_chat_btn}) b->setEnabled(!_busy);
}

void FinanceAIDialog::_refresh_provider() {
  if (callbacks_.provider_settings_getter) {
    // Only this popup writes the sessions: the stored ones are those of its last save (or those it
    // was built with), which _settings holds already.
    ordered_json fresh = _normalize_settings(callbacks_.provider_settings_getter());
    fresh["sessions"] = std::move(_settings["sessions"]);
    _settings = std::move(fresh);
  } else {
    _settings = _normalize_settings(callbacks_.settings_getter ? callbacks_.settings_getter() : ordered_json());
  }
  _active_provider = resolve_provider_config(_settings);
  _update_composer_state();
}

void FinanceAIDialog::_show_provider_menu() {
  // The menu runs its own loop: on the heap, so that it survives (or goes with) this popup, and
  // everything is checked again after it.
  const QPointer<FinanceAIDialog> self(this);
  QPointer<QMenu> menu = new QMenu(this);
  menu->setStyleSheet(QString::fromLatin1(kMenuStyle));
  const QList<ProviderMenuEntry> entries = provider_menu_entries(_settings, _lang);
  for (qsizetype i = 0; i < entries.size(); ++i) {
    QAction* action = menu->addAction(QString(entries[i].text).replace(QLatin1Char('&'), QStringLiteral("&&")));
    action->setCheckable(true);
    action->setChecked(entries[i].checked);
    action->setData(int(i));
  }
  QAction* chosen = menu->exec(_provider_btn->mapToGlobal(QPoint(0, _provider_btn->height())));
  const int index = menu && chosen ? chosen->data().toInt() : -1;
  delete menu.data();
  if (!self || index < 0) return;
  apply_provider_choice(_settings, entries[index]);
  if (callbacks_.settings_saver) callbacks_.settings_saver(ordered_json(_settings));
  _refresh_provider();
}

void FinanceAIDialog::_open_settings() {
  if (callbacks_.open_settings) callbacks_.open_settings();
}

void register_finance_ai_dialog() {
  set_ai_popup_factory([](const AiPopupCallbacks& callbacks, QWidget* parent) -> AiPopupHandle* {
    return new FinanceAIDialog(callbacks, parent);
  });
}

}  // namespace varnok
