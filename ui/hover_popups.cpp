#include "ui/hover_popups.h"

#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QRegularExpression>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "core/text_util.h"
#include "ui/popup_placement.h"
#include "ui/window_shape.h"

namespace varnok {

namespace {

// Qt's X11 backend adds the stay-on-top hint to every tool-tip window and, seeing the flags
// change, recreates the native window at the first show without its empty input shape: clicks
// then land on the popup. Asking for the hint up front keeps the first window.
constexpr Qt::WindowFlags kHoverWindowFlags = Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                              Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput;

// Without WindowTransparentForInput a window over the pointer takes the hover from the widget
// beneath on X11; the attributes cover the widget side.
void make_hover_window(QWidget* w) {
  w->setAttribute(Qt::WA_ShowWithoutActivating);
  w->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QFont title_font() { return QFont(QStringLiteral("Segoe UI"), 12, QFont::Bold); }
QFont meta_font() { return QFont(QStringLiteral("Segoe UI"), 11, QFont::DemiBold); }
QFont detail_font() { return QFont(QStringLiteral("Segoe UI"), 10); }

// Word wrap, or wrap anywhere for a text with a word longer than the width (a long name without
// blanks), so that no text reaches past the bubble.
int wrap_flags(const QFontMetrics& fm, const QString& text, int width) {
  if (fm.horizontalAdvance(text) <= width) return Qt::TextWordWrap;
  for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
    if (fm.horizontalAdvance(word) > width) return Qt::TextWrapAnywhere;
  }
  return Qt::TextWordWrap;
}

// Height of `text` laid out with word wrap at `width`; the 200 px box grows when the text needs it.
int wrapped_height(const QFontMetrics& fm, const QString& text, int width) {
  return fm.boundingRect(QRect(0, 0, width, 200), wrap_flags(fm, text, width), text).height();
}

// A title is one line unless it is wider than the bubble can be.
int title_height(const QFontMetrics& fm, const QString& text, int width) {
  return fm.horizontalAdvance(text) <= width ? fm.height() : wrapped_height(fm, text, width);
}

}  // namespace

void PopupOwnerWatch::watch(QObject* owner, QObject* popup, std::function<void()> hide) {
  if (owner == owner_) return;
  release();
  if (!owner) return;
  owner_ = owner;
  connection_ = QObject::connect(owner, &QObject::destroyed, popup, [this, hide = std::move(hide)] {
    owner_ = nullptr;
    QObject::disconnect(connection_);
    hide();
  });
}

void PopupOwnerWatch::release() {
  QObject::disconnect(connection_);
  owner_ = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Instant info popup

InstantInfoPopup::InstantInfoPopup() : QFrame(nullptr, kHoverWindowFlags) {
  make_hover_window(this);
  shape_rounded_window(this, rounded_outline(10), QColor(18, 18, 18));
  setObjectName(QStringLiteral("InstantInfoPopup"));
  setStyleSheet(QStringLiteral(
      "QFrame#InstantInfoPopup {background: rgba(18, 18, 18, 245);border: 1px solid rgba(255,255,255,0.08);"
      "border-radius: 10px;}QLabel { background: transparent; color: #f5f5f4; }"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 10, 12, 10);
  layout->setSpacing(0);
  label_ = new QLabel(this);
  label_->setTextFormat(Qt::RichText);
  label_->setWordWrap(false);
  layout->addWidget(label_);

  effect_ = new QGraphicsOpacityEffect(this);
  effect_->setOpacity(0.0);
  setGraphicsEffect(effect_);
  animation_ = new QPropertyAnimation(effect_, "opacity", this);
  animation_->setDuration(90);
  animation_->setEasingCurve(QEasingCurve::OutCubic);
  connect(animation_, &QPropertyAnimation::finished, this, &InstantInfoPopup::on_animation_finished);
}

qreal InstantInfoPopup::opacity() const { return effect_->opacity(); }

QString InstantInfoPopup::text() const { return label_->text(); }

void InstantInfoPopup::show_html(QWidget* owner, QWidget* anchor, const QString& html) {
  const QString text = py_strip(html);
  if (!anchor) anchor = owner;
  if (text.isEmpty() || !anchor) {
    hide_now();
    return;
  }
  if (!owner) owner = anchor;
  owner_watch_.watch(owner, this, [this] { hide_now(); });
  hiding_ = false;
  animation_->stop();
  label_->setText(text);
  // Never wider than the anchor's screen (16 px kept): a longer text is cut at its edge.
  const QScreen* anchor_screen = anchor->screen();
  setMaximumWidth(anchor_screen ? anchor_screen->availableGeometry().width() - 16 : QWIDGETSIZE_MAX);
  adjustSize();

  const QPoint anchor_point = anchor->mapToGlobal(instant_popup_anchor_offset(anchor->size(), size()));
  QScreen* screen = QGuiApplication::screenAt(anchor_point);
  if (!screen) screen = QGuiApplication::primaryScreen();
  move(instant_popup_position({
      .anchor_point = anchor_point,
      .popup_size = size(),
      .area = screen ? std::optional<QRect>(screen->availableGeometry()) : std::nullopt,
      .owner_origin = owner->mapToGlobal(QPoint(0, 0)),
      .owner_width = owner->width(),
  }));
  show();
  raise();
  effect_->setOpacity(0.0);
  animation_->setStartValue(0.0);
  animation_->setEndValue(1.0);
  animation_->start();
}

void InstantInfoPopup::hide_animated() {
  if (!isVisible()) return;
  hiding_ = true;
  animation_->stop();
  animation_->setStartValue(effect_->opacity());
  animation_->setEndValue(0.0);
  animation_->start();
}

void InstantInfoPopup::hide_now() {
  owner_watch_.release();
  animation_->stop();
  hiding_ = false;
  effect_->setOpacity(0.0);
  hide();
}

void InstantInfoPopup::on_animation_finished() {
  if (!hiding_) return;
  hide();
  hiding_ = false;
}

// ---------------------------------------------------------------------------------------------
// Timeline tooltip bubble

TimelineTooltipPopup::TimelineTooltipPopup() : QFrame(nullptr, kHoverWindowFlags) {
  make_hover_window(this);
  shape_rounded_window(
      this, [this](QSize size) { return outline(size); }, QColor(0x1e, 0x1e, 0x1e));
}

QPainterPath TimelineTooltipPopup::outline(QSize size) const {
  const double box_bottom = size.height() - arrow_h_;
  QPainterPath box;
  box.addRoundedRect(QRectF(0, 0, size.width(), box_bottom), radius_, radius_);
  QPainterPath arrow;
  arrow.moveTo(arrow_x_ - 7, box_bottom);
  arrow.lineTo(arrow_x_ + 7, box_bottom);
  arrow.lineTo(arrow_x_, size.height() - 1);
  arrow.closeSubpath();
  return box.united(arrow);
}

void TimelineTooltipPopup::show_group(QWidget* owner, QPoint anchor, const QList<TooltipSection>& sections) {
  // The mouse moving over one dot asks for the same bubble again: a busy day has hundreds of
  // sections to measure and paint.
  if (isVisible() && owner_ == owner && anchor_ == anchor && sections_ == sections && !sections.isEmpty()) {
    raise();
    return;
  }
  sections_ = sections;
  shown_ = 0;
  if (sections_.isEmpty()) {
    hide_now();
    return;
  }
  anchor_ = anchor;
  owner_ = owner;
  owner_watch_.watch(owner, this, [this] { hide_now(); });
  QScreen* screen = QGuiApplication::screenAt(anchor);
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
  // Never wider than the screen, 6 px kept on each side: long titles wrap instead.
  max_width_ = std::max(120, area.width() - 12);
  max_height_ = std::max(120, area.height() - 12);
  const Layout layout = layout_sections();
  shown_ = layout.shown;
  const BubblePlacement placed = bubble_placement(anchor, layout.size, area);
  arrow_x_ = placed.arrow_x;
  setGeometry(placed.geometry);
  reshape_window(this);
  show();
  raise();
  update();
}

void TimelineTooltipPopup::hide_now() {
  owner_watch_.release();
  hide();
}

QSize TimelineTooltipPopup::_measure_size() const { return layout_sections().size; }

TimelineTooltipPopup::Layout TimelineTooltipPopup::layout_sections() const {
  const QFontMetrics title_fm(title_font());
  const QFontMetrics meta_fm(meta_font());
  const QFontMetrics detail_fm(detail_font());
  int content = 240;
  for (const TooltipSection& s : sections_) {
    content = std::max({content, title_fm.horizontalAdvance(s.title), meta_fm.horizontalAdvance(s.meta)});
    if (!s.detail.isEmpty()) content = std::max(content, std::min(340, detail_fm.horizontalAdvance(s.detail)));
  }
  content = std::min(content, max_width_ - 28);
  const int paint_width = content + 4;
  // `h` is the measured height; `painted` where the painted text ends, which runs a pixel a
  // section lower where the title font's line is under 20 px: on a busy day the box grows to
  // keep 6 px below the text.
  int h = 12;
  int painted = 10;
  Layout out;
  for (qsizetype i = 0; i < sections_.size(); ++i) {
    const TooltipSection& s = sections_[i];
    const int gap = i > 0 ? 12 : 0;
    int section = title_height(title_fm, s.title, content) + 4;
    section += wrapped_height(meta_fm, s.meta, content) + 6;
    if (!s.detail.isEmpty()) section += wrapped_height(detail_fm, s.detail, content) + 6;
    int drawn =
        title_fm.horizontalAdvance(s.title) <= paint_width ? 24 : wrapped_height(title_fm, s.title, paint_width) + 4;
    drawn += wrapped_height(meta_fm, s.meta, paint_width) + 6;
    if (!s.detail.isEmpty()) drawn += wrapped_height(detail_fm, s.detail, paint_width) + 6;
    const int height = std::max(h + gap + section + 12, painted + gap + drawn + 6) + int(arrow_h_);
    if (i > 0 && height > max_height_) break;
    h += gap + section;
    painted += gap + drawn;
    out.size = {content + 28, height};
    out.shown = i + 1;
  }
  if (out.shown == 0) out.size = {content + 28, h + 12 + int(arrow_h_)};
  return out;
}

void TimelineTooltipPopup::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  // Masked (no compositing manager): the window is opaque, so its edge pixels take the fill.
  p.fillRect(rect(), window_is_masked(this) ? QColor(0x1e, 0x1e, 0x1e) : QColor(Qt::transparent));
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);

  const QPainterPath outline = this->outline(size());
  p.setPen(QPen(QColor(QStringLiteral("#3a3a3a")), 1));
  p.setBrush(QColor(QStringLiteral("#1e1e1e")));
  p.drawPath(outline);

  const int x = 12;
  const int w = width() - 24;
  int y = 10;
  const QFontMetrics meta_fm(meta_font());
  const QFontMetrics detail_fm(detail_font());
  // Plain text only: the sections come from user data and are never read as markup.
  const int wrap = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;
  for (qsizetype i = 0; i < shown_; ++i) {
    const TooltipSection& s = sections_[i];
    QColor title_color(s.color);
    if (s.color.isEmpty() || !title_color.isValid()) title_color = QColor(QStringLiteral("#60a5fa"));
    p.setFont(title_font());
    p.setPen(title_color);
    const QFontMetrics title_fm(title_font());
    if (title_fm.horizontalAdvance(s.title) <= w) {
      p.drawText(QRect(x, y, w, 20), Qt::AlignLeft | Qt::AlignVCenter, s.title);
      y += 24;
    } else {
      const int title_h = wrapped_height(title_fm, s.title, w);
      p.drawText(QRect(x, y, w, title_h), wrap_flags(title_fm, s.title, w) | Qt::AlignLeft | Qt::AlignTop, s.title);
      y += title_h + 4;
    }

    p.setFont(meta_font());
    p.setPen(QColor(QStringLiteral("#e5e7eb")));
    const int meta_h = wrapped_height(meta_fm, s.meta, w);
    p.drawText(QRect(x, y, w, meta_h), wrap | wrap_flags(meta_fm, s.meta, w), s.meta);
    y += meta_h + 6;

    if (!s.detail.isEmpty()) {
      p.setFont(detail_font());
      p.setPen(QColor(QStringLiteral("#9ca3af")));
      const int detail_h = wrapped_height(detail_fm, s.detail, w);
      p.drawText(QRect(x, y, w, detail_h), wrap | wrap_flags(detail_fm, s.detail, w), s.detail);
      y += detail_h + 6;
    }
    if (i + 1 < shown_) {
      p.setPen(QPen(QColor(QStringLiteral("#303030")), 1));
      p.drawLine(QPoint(12, y + 2), QPoint(width() - 12, y + 2));
      y += 12;
    }
  }
}

// ---------------------------------------------------------------------------------------------

// Raw pointers on purpose: a static object would be destroyed after the application object.
InstantInfoPopup* _subrow_info_popup() {
  static InstantInfoPopup* popup = new InstantInfoPopup();
  return popup;
}

TimelineTooltipPopup* _timeline_tooltip_popup() {
  static TimelineTooltipPopup* popup = new TimelineTooltipPopup();
  return popup;
}

}  // namespace varnok
