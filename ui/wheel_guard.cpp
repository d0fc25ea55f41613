#include "ui/wheel_guard.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace varnok {

namespace {

// The combo or spin box `w` is, or belongs to (an editable combo's line edit), or null.
QWidget* value_box_of(QWidget* w) {
  for (int depth = 0; w && depth < 2; ++depth, w = w->parentWidget()) {
    if (qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w)) return w;
  }
  return nullptr;
}

bool inside_scroll_area(const QWidget* w) {
  for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
    if (qobject_cast<const QAbstractScrollArea*>(p)) return true;
    if (p->isWindow()) break;
  }
  return false;
}

class WheelGuard : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Wheel && event->type() != QEvent::Show) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    QWidget* box = widget ? value_box_of(widget) : nullptr;
    if (box == nullptr || !inside_scroll_area(box)) return false;
    if (event->type() == QEvent::Show) {
      // The wheel would give it the focus first, and then its value.
      if ((box->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus) box->setFocusPolicy(Qt::StrongFocus);
      return false;
    }
    if (box->hasFocus()) return false;
    // Ignored and filtered: the toolkit hands the turn on to the parents, so the page scrolls.
    event->ignore();
    return true;
  }
};

}  // namespace

void install_wheel_guard() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || app->findChild<QObject*>(QStringLiteral("_varnok_wheel_guard"), Qt::FindDirectChildrenOnly))
    return;
  auto* guard = new WheelGuard(app);
  guard->setObjectName(QStringLiteral("_varnok_wheel_guard"));
  app->installEventFilter(guard);
}

}  // namespace varnok
