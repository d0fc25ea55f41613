/*
 * Shapes a window by translucency or, when the desktop does not composite, by an opaque fill and a
 * mask. In the masked case a child object of the window filters its events and builds the mask
 * anew from the outline function. A property on the window and the child's object name are how
 * later calls find that state again.
 */
#include "ui/window_shape.h"

#include <QColor>
#include <QEvent>
#include <QPalette>
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include "platform/compositor.h"

namespace varnok {

namespace {

constexpr const char* kMaskedMark = "_varnok_masked";
constexpr const char* kMaskName = "_varnok_outline_mask";

// Keeps the window's mask on its outline as it changes size.
class OutlineMask : public QObject {
 public:
  // The window is the parent and deletes this object with itself, so window_ does not outlive its
  // target.
  OutlineMask(QWidget* window, WindowOutline outline) : QObject(window), window_(window), outline_(std::move(outline)) {
    setObjectName(QString::fromLatin1(kMaskName));
    window->installEventFilter(this);
  }

  void apply() {
    const QSize size = window_->size();
    if (size.isEmpty()) return;
    QRegion region;
    // Points are rounded to whole pixels, so the edge of the mask has no antialiasing.
    for (const QPolygonF& part : outline_(size).toFillPolygons()) region |= QRegion(part.toPolygon());
    window_->setMask(region);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
      apply();
      // Again once the layout has placed the children an outline may follow.
      QTimer::singleShot(0, this, [this] { apply(); });
    }
    // The event is only watched; the window still handles it.
    return false;
  }

 private:
  QWidget* window_;
  WindowOutline outline_;
};

}  // namespace

WindowOutline rounded_outline(qreal radius) {
  return [radius](QSize size) {
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, size.width(), size.height()), radius, radius);
    return path;
  };
}

void shape_rounded_window(QWidget* window, const WindowOutline& outline, const QColor& background) {
  if (window == nullptr) return;
  if (desktop_composites()) {
    window->setAttribute(Qt::WA_TranslucentBackground, true);
    return;
  }
  window->setAttribute(Qt::WA_TranslucentBackground, false);
  window->setAttribute(Qt::WA_NoSystemBackground, false);
  // Auto fill paints the window in its palette's Window colour before the window's own painting.
  QPalette palette = window->palette();
  palette.setColor(QPalette::Window, background);
  window->setPalette(palette);
  window->setAutoFillBackground(true);
  window->setProperty(kMaskedMark, true);
  auto* mask = new OutlineMask(window, outline);
  mask->apply();
}

void reshape_window(QWidget* window) {
  if (!window_is_masked(window)) return;
  // No meta-object of its own, so it is found by name.
  if (QObject* mask = window->findChild<QObject*>(QString::fromLatin1(kMaskName), Qt::FindDirectChildrenOnly))
    static_cast<OutlineMask*>(mask)->apply();
}

bool window_is_masked(const QWidget* window) { return window && window->property(kMaskedMark).toBool(); }

}  // namespace varnok
