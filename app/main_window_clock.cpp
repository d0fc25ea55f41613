// The world-clock page's side of the main window: its rows, their order and their format.
#include "app/main_window.h"

#include <QEvent>
#include <QTimer>

#include "ui/reorderable_list.h"
#include "app/settings_dialog.h"
#include "app/world_clock_page.h"

namespace varnok {

void MainWindow::_populate_clocks() {
  for (ClockRow* row : _clock_rows) {
    _clock_container->remove_row_widget(row);
    row->deleteLater();
  }
  _clock_rows.clear();
  _clock_rows_built = true;
  for (const QString& id : _clock_city_ids) _add_clock_row(id);
}

void MainWindow::_ensure_clock_rows() {
  if (!_clock_rows_built) _populate_clocks();
}

// Building the rows changes nothing a caller can see but the rows themselves.
QList<ClockRow*> MainWindow::clock_rows() const {
  const_cast<MainWindow*>(this)->_ensure_clock_rows();
  return _clock_rows;
}

ReorderableVBoxContainer* MainWindow::clock_container() const {
  const_cast<MainWindow*>(this)->_ensure_clock_rows();
  return _clock_container;
}

void MainWindow::_add_clock_row(const QString& city_id) {
  auto* row = new ClockRow(city_id, language_code, _use_12h, translator());
  connect(row, &ClockRow::remove_requested, this, &MainWindow::_remove_clock_row);
  row->set_language_tooltips(translator());
  row->refresh();
  _clock_rows.append(row);
  _clock_container->add_row_widget(row);
}

void MainWindow::_remove_clock_row(ClockRow* row) {
  // The id at this row's position goes, so the saved order keeps matching the screen even when
  // an id is listed twice.
  const qsizetype pos = _clock_container->rows().indexOf(row);
  _clock_rows.removeOne(row);
  if (pos >= 0 && pos < _clock_city_ids.size() && _clock_city_ids[pos] == row->city_id()) {
    _clock_city_ids.removeAt(pos);
  } else {
    _clock_city_ids.removeOne(row->city_id());
  }
  _clock_container->remove_row_widget(row);
  row->deleteLater();
  _hand_clock_values_to_settings();
  _save_state();
}

void MainWindow::_on_clocks_reordered() {
  QList<QString> ids;
  for (QWidget* w : _clock_container->rows()) {
    if (auto* row = qobject_cast<ClockRow*>(w)) ids.append(row->city_id());
  }
  _clock_city_ids = ids;
  _save_state();
}

void MainWindow::_update_all_clocks() {
  for (ClockRow* row : _clock_rows) row->refresh();
}

bool MainWindow::is_clock_ticking() const { return _clock_timer->isActive(); }

// The clocks tick only while their page is on screen (not on another tab, in the tray or
// minimised, each of which hides the page); a page shown again shows the time at once.
void MainWindow::_follow_clock_page(const QEvent* event) {
  if (event->type() == QEvent::Show) {
    _update_all_clocks();
    _clock_timer->start();
  } else if (event->type() == QEvent::Hide) {
    _clock_timer->stop();
  }
}

void MainWindow::_apply_world_clock_use12h(bool use_12h) {
  _use_12h = use_12h;
  for (ClockRow* row : _clock_rows) {
    row->set_format(_use_12h, language_code, translator());
    row->refresh();
  }
  _save_state();
}

void MainWindow::_add_clock_city_from_settings(const QString& city_id) {
  if (_clock_city_ids.contains(city_id)) return;
  _clock_city_ids.append(city_id);
  if (_clock_rows_built) _add_clock_row(city_id);
  _hand_clock_values_to_settings();
  _save_state();
}

void MainWindow::_remove_clock_city_from_settings(const QString& city_id) {
  if (!_clock_city_ids.contains(city_id)) return;
  _clock_city_ids.removeOne(city_id);
  for (ClockRow* row : _clock_rows) {
    if (row->city_id() != city_id) continue;
    _clock_rows.removeOne(row);
    _clock_container->remove_row_widget(row);
    row->deleteLater();
    break;
  }
  _hand_clock_values_to_settings();
  _save_state();
}

void MainWindow::_hand_clock_values_to_settings() {
  if (settings_dialog) settings_dialog->set_world_clock_values(_clock_city_ids, _use_12h);
}

}  // namespace varnok
