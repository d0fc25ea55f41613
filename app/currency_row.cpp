#include "app/currency_row.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

#include "common/constants.h"
#include "ui/elided_label.h"
#include "ui/flags.h"
#include "ui/reorderable_list.h"
#include "ui/searchable_picker.h"
#include "ui/single_line.h"

namespace varnok {

namespace {

constexpr double BLINK_MIN = 0.2;
// The amount field is never narrower than this.
constexpr int kAmountMinWidth = 128;
constexpr double BLINK_MAX = 1.0;
constexpr qint64 kBlinkPeriodMs = 1280;
// 25 frames a second: each frame is a repaint and an X round trip, and the fade still looks even.
constexpr int kBlinkFrameMs = 40;
// Children stay inside it; the outline, rounded corners included, lies within it.
constexpr int kRowMargin = 8;
// How far past the viewport rows are built before they scroll in.
constexpr int kBuildAhead = 120;
// A line edit's default longest text: what a stored amount keeps until the field exists.
constexpr int kLineEditMaxLength = 32767;
const QSize kFlagLabelSize(34, 26);
// The least a row and the spacing after it take in the list: margins, the amount field's height.
constexpr int kLeastRowPitch = 2 * kRowMargin + 40 + 8;

// The card's outline, shared by the row and its shadow, and the pen that draws it.
constexpr qreal kCardInset = 1.2;
constexpr qreal kCardRadius = 14;
constexpr qreal kOutlineWidth = 1.85;
QPainterPath card_path(const QRect& rect) {
  QPainterPath path;
  path.addRoundedRect(QRectF(rect).adjusted(kCardInset, kCardInset, -kCardInset, -kCardInset), kCardRadius,
                      kCardRadius);
  return path;
}
// How far the outline's pixels reach in from the edge: along the sides, and at the corners.
constexpr int kOutlineBand = static_cast<int>(kCardInset + kOutlineWidth / 2) + 1;
constexpr int kOutlineCorner = static_cast<int>(kCardInset + kCardRadius + kOutlineWidth / 2) + 1;

// How far the drop shadow reaches past the card (blur 18, offset 4 down).
constexpr int kShadowBlur = 18;
constexpr int kShadowOffsetY = 4;
const QMargins kShadowMargins(kShadowBlur, kShadowBlur - kShadowOffsetY, kShadowBlur, kShadowBlur + kShadowOffsetY);

// Rows share a size, so a few cached images serve them all; a resize drops the stale ones.
template <typename Make>
QImage cached_image(QHash<QString, QImage>& cache, const QString& key, Make make) {
  auto it = cache.constFind(key);
  if (it != cache.constEnd()) return *it;
  if (cache.size() >= 12) cache.clear();
  return *cache.insert(key, make());
}

QImage blank_image(QSize size, qreal ratio) {
  QImage image((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  return image;
}

// The card's fill, or its outline alone in one colour.
QImage card_image(QSize size, qreal ratio, const QColor& outline) {
  static QHash<QString, QImage> cache;
  const QString key = QStringLiteral("%1x%2@%3:%4").arg(size.width()).arg(size.height()).arg(ratio).arg(
      outline.isValid() ? outline.name(QColor::HexArgb) : QString());
  return cached_image(cache, key, [&] {
    QImage image = blank_image(size, ratio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = card_path(QRect(QPoint(), size));
    if (outline.isValid()) {
      painter.setPen(QPen(outline, 1.85, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      painter.setBrush(Qt::NoBrush);
      painter.drawPath(path);
    } else {
      painter.fillPath(path, QColor(0x22, 0x22, 0x22));
    }
    return image;
  });
}

// The card's drop shadow, rendered once per size through the same effect a live one would use.
QImage shadow_image(QSize card, qreal ratio) {
  static QHash<QString, QImage> cache;
  const QString key = QStringLiteral("%1x%2@%3").arg(card.width()).arg(card.height()).arg(ratio);
  return cached_image(cache, key, [&] {
    QGraphicsScene scene;
    auto* item = scene.addPath(card_path(QRect(QPoint(), card)), Qt::NoPen, QColor(0x22, 0x22, 0x22));
    auto* shadow = new QGraphicsDropShadowEffect;
    shadow->setBlurRadius(kShadowBlur);
    shadow->setOffset(0, kShadowOffsetY);
    shadow->setColor(QColor(0, 0, 0, 70));
    item->setGraphicsEffect(shadow);
    const QRect area = QRect(QPoint(), card).marginsAdded(kShadowMargins);
    QImage image = blank_image(area.size(), ratio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    scene.render(&painter, QRectF(QPointF(), area.size()), area);
    return image;
  });
}

// Paints `draw` once per rectangle of `region`, each under its own rectangular clip: the painter
// blits under a rectangle, where a many-rectangle clip makes it blend span by span (and hand long
// runs of spans to its thread pool).
template <typename Draw>
void for_each_piece(QPainter& painter, const QRegion& region, Draw draw) {
  if (region.rectCount() <= 1) {
    draw();
    return;
  }
  for (const QRect& piece : region) {
    painter.setClipRect(piece);
    draw();
  }
  painter.setClipping(false);
}

// The card's shape under the row with its drop shadow, from a cached image; it repaints only
// where the row above it does.
class RowShadow : public QWidget {
 public:
  explicit RowShadow(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    const QImage image = shadow_image(rect().marginsRemoved(kShadowMargins).size(), devicePixelRatioF());
    for_each_piece(painter, event->region(), [&] { painter.drawImage(QPoint(), image); });
  }
};

}  // namespace

const RowPalette CurrencyRow::ACTIVE_PALETTE{QStringLiteral("#2b2b2b"), QStringLiteral("#b4b4b4")};
const RowPalette CurrencyRow::PASSIVE_PALETTE{QStringLiteral("#252525"), QStringLiteral("#8d8d8d")};

CurrencyRow::CurrencyRow(const QString& code, const QString& amount_text, const CurrencyCatalog& catalog,
                         QWidget* parent)
    : QFrame(parent),
      _catalog(catalog),
      _current_code(code),
      _amount_text(single_line_text(amount_text.left(kLineEditMaxLength))) {
  setObjectName(QStringLiteral("CurrencyRow"));
  _blink = new QTimer(this);
  _blink->setInterval(kBlinkFrameMs);
  _blink->setTimerType(Qt::PreciseTimer);
  connect(_blink, &QTimer::timeout, this, &CurrencyRow::_on_pulse_frame);
  set_active(false);
}

void CurrencyRow::_build() {
  if (_built) return;
  _built = true;
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(kRowMargin, kRowMargin, kRowMargin, kRowMargin);
  layout->setSpacing(8);

  _handle_button = new DragHandleButton(this);
  _handle_button->setToolTip(_tips.handle);
  connect(_handle_button, &DragHandleButton::drag_requested, this, [this] { emit drag_requested(this); });

  _flag_label = new QLabel(this);
  _flag_label->setFixedSize(kFlagLabelSize);
  _flag_label->setAlignment(Qt::AlignCenter);

  auto* text_column = new QVBoxLayout;
  text_column->setSpacing(1);
  _code_label = new QLabel(this);
  _code_label->setTextFormat(Qt::PlainText);
  _code_label->setMinimumWidth(46);
  _code_label->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700; color: %1;").arg(UI_TEXT_EMPHASIS));
  _name_label = new ElidedLabel(this);
  _name_label->setObjectName(QStringLiteral("MetaText"));
  text_column->addWidget(_code_label);
  text_column->addWidget(_name_label);

  _currency_combo = new SearchableCurrencyPicker(true, this);
  _currency_combo->setToolTip(_tips.picker);
  _currency_combo->set_search_placeholder(_tips.search);
  connect(_currency_combo, &SearchableOptionPicker::currentIndexChanged, this,
          &CurrencyRow::_on_currency_index_changed);

  _amount_edit = new FocusLineEdit(this);
  _amount_edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  _amount_edit->setMinimumHeight(40);
  _amount_edit->setMinimumWidth(kAmountMinWidth);
  _amount_edit->setFont(QFont(QStringLiteral("Segoe UI Semibold"), 15));
  keep_single_line(_amount_edit);
  _amount_edit->setText(_amount_text);
  _amount_edit->setCursorPosition(0);
  connect(_amount_edit, &QLineEdit::textEdited, this, [this] { emit amount_edited(this); });
  connect(_amount_edit, &QLineEdit::textChanged, this, [this] { _fit_amount_field(); });
  connect(_amount_edit, &FocusLineEdit::focused, this, [this] { emit focus_requested(this); });

  _remove_button = new QPushButton(QStringLiteral("×"), this);
  _remove_button->setObjectName(QStringLiteral("RemoveButton"));
  _remove_button->setFixedSize(20, 20);
  _remove_button->setCursor(Qt::PointingHandCursor);
  _remove_button->setToolTip(_tips.remove);
  connect(_remove_button, &QPushButton::clicked, this, [this] { emit remove_requested(this); });

  layout->addWidget(_handle_button);
  layout->addWidget(_flag_label);
  layout->addLayout(text_column);
  layout->addSpacerItem(new QSpacerItem(8, 8, QSizePolicy::Expanding, QSizePolicy::Minimum));
  layout->addWidget(_currency_combo);
  layout->addWidget(_amount_edit);
  layout->addWidget(_remove_button);

  _place_in_focus_chain();
  _prefetch_flags_in_view();
  _apply_catalog();
  _apply_palette();
  _sync_shadow();
  if (isVisible()) {
    // Built in view: the parts show and take their places before the next frame.
    for (QWidget* part : {static_cast<QWidget*>(_handle_button), static_cast<QWidget*>(_flag_label),
                          static_cast<QWidget*>(_code_label), static_cast<QWidget*>(_name_label),
                          static_cast<QWidget*>(_currency_combo), static_cast<QWidget*>(_amount_edit),
                          static_cast<QWidget*>(_remove_button)})
      part->show();
    _show_parts_in_place();
    layout->activate();
  }
  updateGeometry();  // the list asks again: the parts' sizes replace the shared ones
}

void CurrencyRow::_place_in_focus_chain() {
  // Parts made after the rest of the window join the end of its focus chain; Tab still goes
  // through the rows in their order, right after the row itself, as if made with it.
  const Qt::FocusPolicy own = focusPolicy();
  setFocusPolicy(Qt::TabFocus);
  QWidget* previous = this;
  for (QWidget* part : {static_cast<QWidget*>(_handle_button), static_cast<QWidget*>(_currency_combo->open_button()),
                        static_cast<QWidget*>(_amount_edit), static_cast<QWidget*>(_remove_button)}) {
    QWidget::setTabOrder(previous, part);
    previous = part;
  }
  setFocusPolicy(own);
}

void CurrencyRow::_show_parts_in_place() {
  _fit_amount_field();
  // The label's final size and pixel ratio are known only now.
  _apply_flag_pixmap_to_label(_flag_label, get_currency_flag_pixmap(_current_code, flag_box(_flag_label)));
  _sync_shadow();
  if (_shadow) _shadow->show();
}

bool CurrencyRow::_in_view_of(const QScrollArea* area, int ahead) const {
  if (!area) return true;
  const QWidget* viewport = area->viewport();
  const QRect seen = viewport->rect().adjusted(0, -ahead, 0, ahead);
  return seen.intersects(QRect(mapTo(viewport, QPoint()), size()));
}

void CurrencyRow::prefetch_flags(const QList<CurrencyRow*>& rows, int height, qreal dpr) {
  QStringList codes;
  for (const CurrencyRow* row : rows.mid(0, height / kLeastRowPitch + 1)) codes.append(row->_current_code);
  prefetch_currency_flag_pixmaps(codes, {kFlagLabelSize, dpr});
}

void CurrencyRow::_prefetch_flags_in_view() {
  // Only in a list, where the rows have their places (a sibling may not have been shown yet).
  if (!_scroll_area || !parentWidget()) return;
  QStringList codes;
  for (QObject* child : parentWidget()->children()) {
    const auto* row = qobject_cast<const CurrencyRow*>(child);
    if (row && (row == this || !row->_built) && row->_in_view_of(_scroll_area, kBuildAhead))
      codes.append(row->_current_code);
  }
  prefetch_currency_flag_pixmaps(codes, {kFlagLabelSize, devicePixelRatioF()});
}

CurrencyRow* CurrencyRow::_built_self() const {
  auto* self = const_cast<CurrencyRow*>(this);
  self->_build();
  return self;
}

DragHandleButton* CurrencyRow::handle_button() const { return _built_self()->_handle_button; }
QLabel* CurrencyRow::flag_label() const { return _built_self()->_flag_label; }
QLabel* CurrencyRow::code_label() const { return _built_self()->_code_label; }
ElidedLabel* CurrencyRow::name_label() const { return _built_self()->_name_label; }
SearchableCurrencyPicker* CurrencyRow::currency_combo() const { return _built_self()->_currency_combo; }
FocusLineEdit* CurrencyRow::amount_edit() const { return _built_self()->_amount_edit; }
QPushButton* CurrencyRow::remove_button() const { return _built_self()->_remove_button; }

QString CurrencyRow::amount_text() const { return _built ? _amount_edit->text() : _amount_text; }

QSize CurrencyRow::sizeHint() const { return _part_hints().hint; }

QSize CurrencyRow::minimumSizeHint() const { return _part_hints().minimum; }

CurrencyRow::Hints CurrencyRow::_part_hints() const {
  // Rows share their parts' sizes: a row not built yet takes those of the last one measured
  // under the same style (a window's style sheet gives its own).
  static auto* last = new std::pair<QPointer<QStyle>, Hints>();
  if (!_built && last->first == style() && last->second.hint.isValid()) return last->second;
  _built_self();
  *last = {style(), {QFrame::sizeHint(), QFrame::minimumSizeHint()}};
  return last->second;
}

QString CurrencyRow::code() const {
  return _built ? _currency_combo->currentData().value_or(_current_code) : _current_code;
}

void CurrencyRow::set_language_tooltips(const Translator& t) {
  _tips = {t(QStringLiteral("drag_sort")), t(QStringLiteral("remove_row")), t(QStringLiteral("change_currency")),
           t(QStringLiteral("search_currency"))};
  if (!_built) return;
  _handle_button->setToolTip(_tips.handle);
  _remove_button->setToolTip(_tips.remove);
  _currency_combo->setToolTip(_tips.picker);
  _currency_combo->set_search_placeholder(_tips.search);
}

namespace {

// The picker options of a catalogue. Every row gets the same catalogue, so the list of the last
// one is kept and shared; the picker draws each flag when its popup first shows it.
QList<PickerOption> catalog_options(const CurrencyCatalog& catalog) {
  static auto* last = new std::pair<CurrencyCatalog, QList<PickerOption>>();
  if (last->second.isEmpty() || last->first != catalog) {
    QList<PickerOption> options;
    options.reserve(catalog.size() + 1);
    for (auto it = catalog.constBegin(); it != catalog.constEnd(); ++it)
      options.append({it.key(), currency_combo_label(it.key(), it.value()), std::nullopt});
    *last = {catalog, std::move(options)};
  }
  return last->second;
}

}  // namespace

void CurrencyRow::set_catalog(const CurrencyCatalog& catalog) {
  _catalog = catalog;
  if (_built) _apply_catalog();
}

void CurrencyRow::_apply_catalog() {
  const CurrencyCatalog& catalog = _catalog;
  const bool was_blocked = _currency_combo->blockSignals(true);
  QList<PickerOption> options = catalog_options(catalog);
  if (!catalog.contains(_current_code)) {
    options.append({_current_code, currency_combo_label(_current_code, currency_name(_current_code, catalog)),
                    std::nullopt});
    std::sort(options.begin(), options.end(),
              [](const PickerOption& a, const PickerOption& b) { return a.code < b.code; });
  }
  _currency_combo->set_options(options, _current_code);
  _currency_combo->blockSignals(was_blocked);
  _refresh_code_display();
}

void CurrencyRow::_on_currency_index_changed() {
  if (const std::optional<QString> picked = _currency_combo->currentData()) _current_code = *picked;
  _refresh_code_display();
  emit currency_changed(this);
}

void CurrencyRow::_refresh_code_display() {
  _code_label->setText(_current_code);
  _apply_flag_pixmap_to_label(_flag_label, get_currency_flag_pixmap(_current_code, flag_box(_flag_label)));
  _name_label->set_full_text(currency_name(_current_code, _catalog));
}

void CurrencyRow::set_rate_missing(bool missing, const QString& tooltip) {
  _rate_missing = missing;
  if (missing) {
    setToolTip(tooltip);
    if (_active) _stop_pulse(BLINK_MAX);
  } else {
    setToolTip(QString());
    if (_active) _start_pulse();
  }
  _apply_palette();
  update();
}

void CurrencyRow::set_active(bool active) {
  _active = active;
  if (active) {
    if (!_rate_missing) _start_pulse();
  } else {
    _stop_pulse(BLINK_MIN);
  }
  _apply_palette();
  update();
}

bool CurrencyRow::is_pulsing() const { return _pulse_on; }

bool CurrencyRow::is_pulse_ticking() const { return _blink->isActive(); }

void CurrencyRow::_start_pulse() {
  if (_pulse_on) return;
  _pulse_on = true;
  _blink_clock.start();
  _update_pulse_timer();
}

void CurrencyRow::_stop_pulse(double alpha) {
  _pulse_on = false;
  _blink_alpha = alpha;
  _update_pulse_timer();
}

void CurrencyRow::_update_pulse_timer() {
  // Nothing ticks while the row is off screen: hidden, in the tray or minimised.
  const QWidget* top = window();
  const bool on_screen = isVisible() && !(top->windowState() & Qt::WindowMinimized);
  if (_pulse_on && on_screen) {
    if (!_blink->isActive()) _blink->start();
  } else {
    _blink->stop();
  }
}

void CurrencyRow::_on_pulse_frame() {
  if (!_active || _rate_missing) return;
  // Brightens for the first half of the period, fades for the second, linearly.
  const double phase = static_cast<double>(_blink_clock.elapsed() % kBlinkPeriodMs) / kBlinkPeriodMs;
  const double rise = phase < 0.5 ? phase * 2.0 : (1.0 - phase) * 2.0;
  const double alpha = BLINK_MIN + (BLINK_MAX - BLINK_MIN) * rise;
  if (std::lround(alpha * 255) == std::lround(_blink_alpha * 255)) return;
  _blink_alpha = alpha;
  // Only the outline, in one repaint and so one flush a frame.
  repaint(pulse_region());
}

QRegion CurrencyRow::pulse_region() const {
  if (_pulse_region_size == size()) return _pulse_region;
  _pulse_region_size = size();
  const QRect r = rect();
  QRegion region = QRegion(r).subtracted(QRegion(r.adjusted(kOutlineBand, kOutlineBand, -kOutlineBand, -kOutlineBand)));
  const QSize corner(kOutlineCorner, kOutlineCorner);
  region += QRect(r.topLeft(), corner);
  region += QRect(QPoint(r.right() - kOutlineCorner + 1, r.top()), corner);
  region += QRect(QPoint(r.left(), r.bottom() - kOutlineCorner + 1), corner);
  region += QRect(QPoint(r.right() - kOutlineCorner + 1, r.bottom() - kOutlineCorner + 1), corner);
  // The arcs stay inside the margin, where no child is: a frame repaints none of them.
  _pulse_region = region.subtracted(QRegion(r.adjusted(kRowMargin, kRowMargin, -kRowMargin, -kRowMargin)));
  return _pulse_region;
}

void CurrencyRow::_sync_shadow() {
  // Only a built row has a shadow: the others are out of view.
  if (!_built) return;
  QWidget* parent = parentWidget();
  if (_shadow && _shadow->parentWidget() != parent) delete _shadow;
  if (!parent) return;
  if (!_shadow) _shadow = new RowShadow(parent);
  _shadow->setGeometry(geometry().marginsAdded(kShadowMargins));
  _shadow->stackUnder(this);
}

bool CurrencyRow::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::ZOrderChange:
      _sync_shadow();
      if (event->type() == QEvent::Move || event->type() == QEvent::Resize) _build_if_in_view();
      break;
    case QEvent::WindowStateChange:
      _update_pulse_timer();
      break;
    default:
      break;
  }
  return QFrame::event(event);
}

void CurrencyRow::_apply_palette() {
  if (!_built) return;
  const RowPalette& palette = current_palette();
  const QString amount_style =
      QStringLiteral("QLineEdit { background: %1; border: 2px solid transparent; border-radius: 12px; }")
          .arg(palette.amount_background);
  const QString name_style = QStringLiteral("font-size: 10px; color: %1;").arg(palette.name_text);
  // Every conversion re-applies the palette; an unchanged style sheet would still be re-polished.
  if (_amount_edit->styleSheet() != amount_style) _amount_edit->setStyleSheet(amount_style);
  if (_name_label->styleSheet() != name_style) _name_label->setStyleSheet(name_style);
}

void CurrencyRow::set_amount_text(const QString& text) {
  if (!_built) {
    _amount_text = single_line_text(text.left(kLineEditMaxLength));
    return;
  }
  const bool was_blocked = _amount_edit->blockSignals(true);
  const int cursor = _amount_edit->cursorPosition();
  _amount_edit->setText(text);
  _amount_edit->setCursorPosition(std::min(cursor, static_cast<int>(text.size())));
  _amount_edit->blockSignals(was_blocked);
  _fit_amount_field();  // textChanged was blocked
}

int CurrencyRow::amount_width_needed() const {
  const FocusLineEdit* edit = amount_edit();
  return std::max(kAmountMinWidth, edit->width_for_text(edit->fontMetrics().horizontalAdvance(edit->text())));
}

int CurrencyRow::amount_width_kept(int row_width) const {
  const int needed = amount_width_needed();
  if (row_width <= 0) return needed;
  // Everything but the amount at its least, with the spacing and margins between.
  auto* box = layout();
  const QMargins margins = box->contentsMargins();
  int others = margins.left() + margins.right() + box->spacing() * (box->count() - 1);
  for (int i = 0; i < box->count(); ++i) {
    QLayoutItem* item = box->itemAt(i);
    if (item->widget() != _amount_edit) others += item->minimumSize().width();
  }
  return std::clamp(row_width - others, kAmountMinWidth, needed);
}

int CurrencyRow::_row_width_budget() const {
  if (!_scroll_area || !parentWidget()) return 0;
  int width = _scroll_area->viewport()->width();
  if (const QLayout* list = parentWidget()->layout()) {
    width -= list->contentsMargins().left() + list->contentsMargins().right();
  }
  return width;
}

void CurrencyRow::_fit_amount_field() {
  if (!_built) return;
  const int kept = amount_width_kept(_row_width_budget());
  _amount_edit->set_width_hint(amount_width_needed());
  if (_amount_edit->minimumWidth() != kept) _amount_edit->setMinimumWidth(kept);
}

// One per list: builds its rows as they come into view (a scroll moves the list's content, a
// resize of the view shows more of it) and refits the amount fields when the view's width changes.
class CurrencyRowsInView : public QObject {
 public:
  static void watch(QScrollArea* area) {
    CurrencyRowsInView* watcher = of(area);
    if (!watcher) watcher = new CurrencyRowsInView(area);
    watcher->follow_content();
  }

  // The rows just past the view wait for the next turn of the event loop: none of them is on
  // screen, so a window shows its first frame without them.
  static void build_ahead_soon(QScrollArea* area) {
    CurrencyRowsInView* watcher = of(area);
    if (!watcher || watcher->ahead_queued_) return;
    watcher->ahead_queued_ = true;
    QTimer::singleShot(0, watcher, [watcher] {
      watcher->ahead_queued_ = false;
      watcher->for_each_row([](CurrencyRow* row) { row->_build_if_near_view(); });
    });
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    const bool view_resized = watched == viewport_ && event->type() == QEvent::Resize;
    const bool content_moved =
        watched == content_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize);
    if (view_resized || content_moved) {
      for_each_row([&](CurrencyRow* row) {
        if (view_resized && row->_scroll_area == area_) row->_fit_amount_field();
        row->_build_if_in_view();
      });
    }
    return false;
  }

 private:
  // The viewport is kept: events reach the filter while the scroll area is being destroyed.
  explicit CurrencyRowsInView(QScrollArea* area) : QObject(area), area_(area), viewport_(area->viewport()) {
    viewport_->installEventFilter(this);
  }

  static CurrencyRowsInView* of(QScrollArea* area) {
    for (QObject* child : area->children())
      if (auto* watcher = dynamic_cast<CurrencyRowsInView*>(child)) return watcher;
    return nullptr;
  }

  template <typename Visit>
  void for_each_row(Visit visit) {
    if (!content_) return;
    // A copy: a row built here adds its shadow to the content.
    const QObjectList children = content_->children();
    for (QObject* child : children)
      if (auto* row = qobject_cast<CurrencyRow*>(child)) visit(row);
  }

  void follow_content() {
    QWidget* content = area_->widget();
    if (content == content_) return;
    if (content_) content_->removeEventFilter(this);
    content_ = content;
    if (content_) content_->installEventFilter(this);
  }

  QScrollArea* area_;
  QPointer<QWidget> viewport_;
  QPointer<QWidget> content_;
  bool ahead_queued_ = false;
};

void CurrencyRow::_build_if_in_view() {
  if (_built || !isVisible()) return;
  if (_in_view_of(_scroll_area, 0)) {
    _build();
  } else if (_in_view_of(_scroll_area, kBuildAhead)) {
    CurrencyRowsInView::build_ahead_soon(_scroll_area);
  }
}

void CurrencyRow::_build_if_near_view() {
  // A little past the viewport too, so Tab always finds the next row ready.
  if (!_built && isVisible() && _in_view_of(_scroll_area, kBuildAhead)) _build();
}

void CurrencyRow::paintEvent(QPaintEvent* event) {
  {
    // Cached images: a pulse frame is a few blits, with the outline's alpha as the opacity.
    QPainter painter(this);
    const qreal ratio = painter.device()->devicePixelRatioF();
    const QImage fill = card_image(size(), ratio, QColor());
    QImage outline;
    if (_rate_missing) {
      outline = card_image(size(), ratio, QColor(229, 57, 53, 242));
    } else if (_active) {
      outline = card_image(size(), ratio, QColor(74, 222, 128));
    }
    const double opacity = _rate_missing ? 1.0 : std::clamp(_blink_alpha, BLINK_MIN, BLINK_MAX);
    for_each_piece(painter, event->region(), [&] {
      painter.setOpacity(1.0);
      painter.drawImage(QPoint(), fill);
      if (outline.isNull()) return;
      painter.setOpacity(opacity);
      painter.drawImage(QPoint(), outline);
    });
  }
  // The card above is the row's whole look; a frame of no shape would only cost a painter a pulse frame.
  if (frameShape() != QFrame::NoFrame) QFrame::paintEvent(event);
}

void CurrencyRow::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  // The list's viewport decides how wide a row can be and which rows are in view.
  QScrollArea* area = nullptr;
  for (QWidget* w = parentWidget(); w && !area; w = w->parentWidget()) area = qobject_cast<QScrollArea*>(w);
  _scroll_area = area;
  if (_scroll_area) CurrencyRowsInView::watch(_scroll_area);
  if (_built) {
    _show_parts_in_place();
  } else {
    _build_if_in_view();
  }
  _update_pulse_timer();
}

void CurrencyRow::hideEvent(QHideEvent* event) {
  QFrame::hideEvent(event);
  if (_shadow && isHidden()) _shadow->hide();
  _update_pulse_timer();
}

CurrencyRow::~CurrencyRow() { delete _shadow; }

}  // namespace varnok
