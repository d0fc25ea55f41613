/*
 * Carries the stay-on-top hint from a parent's window over to a dialog.
 */
#include "ui/stay_on_top.h"

#include <QWidget>

namespace varnok {

void _inherit_stay_on_top_from_parent(QWidget* dialog, QWidget* parent) {
  if (!dialog || !parent) return;
  const QWidget* top = parent->window();
  if (!top || !top->isWindow()) return;
  if (!top->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) return;
  // Changing the flags hides a widget that is already shown.
  dialog->setWindowFlags(dialog->windowFlags() | Qt::WindowStaysOnTopHint);
}

}  // namespace varnok
