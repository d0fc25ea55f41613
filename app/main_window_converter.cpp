// The converter page's side of the main window: its rows, their order, the conversion between
// them and the rate line above them.
#include "app/main_window.h"

#include <QGuiApplication>
#include <QHash>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include "app/converter_page.h"
#include "app/currency_row.h"
#include "app/settings_dialog.h"
#include "app/ui_state.h"
#include "common/constants.h"
#include "core/text_util.h"
#include "dashboard_ui/dashboard_page.h"
#include "ui/elided_label.h"
#include "ui/reorderable_list.h"

namespace varnok {

// Saved rows win over the defaults. Each saved entry adds one row, so the clamp below has a valid
// range: with three rows a saved index of 7 becomes 2, and -1 becomes 0. In the other branch
// DEFAULT_ROW_CODES must hold at least one code, or rows.first() has nothing to return.
void MainWindow::_restore_or_populate_rows() {
  const QList<SavedRow> saved = read_saved_rows(state);
  if (!saved.isEmpty()) {
    // add_row ends in _save_state, so the flag stays up while the list is half built. It goes down
    // before set_active_row, whose own save then sees the full list.
    _is_restoring_state = true;
    for (const SavedRow& entry : saved) add_row(entry.code, entry.amount, false);
    _is_restoring_state = false;
    _prefetch_row_flags();
    const qint64 index = std::clamp<qint64>(read_active_index(state), 0, rows.size() - 1);
    set_active_row(rows[static_cast<qsizetype>(index)]);
    return;
  }
  // rows is empty only on the first pass, so the first default row starts at 1 and the others at
  // 0.
  for (const QString& code : DEFAULT_ROW_CODES)
    add_row(code, rows.isEmpty() ? QStringLiteral("1") : QStringLiteral("0"), false);
  _prefetch_row_flags();
  set_active_row(rows.first());
}

void MainWindow::_prefetch_row_flags() {
  // Drawn on the pool while the window is built; the rows in view take them when they show.
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen) CurrencyRow::prefetch_flags(rows, screen->availableGeometry().height(), screen->devicePixelRatio());
}

// An empty code takes the catalog's first key, which QMap keeps in sorted order, or USD while the
// catalog is empty. The row goes to the end of both rows and the container, which keeps the two in
// the same order.
CurrencyRow* MainWindow::add_row(const QString& code, const QString& amount_text, bool focus) {
  QString row_code = code;
  if (row_code.isEmpty()) row_code = currency_catalog.isEmpty() ? QStringLiteral("USD") : currency_catalog.firstKey();
  auto* row = new CurrencyRow(row_code, amount_text, currency_catalog, rows_container);
  row->set_language_tooltips(translator());
  connect(row, &CurrencyRow::amount_edited, this, &MainWindow::_on_row_amount_edited);
  connect(row, &CurrencyRow::focus_requested, this, &MainWindow::_on_row_focus_requested);
  connect(row, &CurrencyRow::currency_changed, this, &MainWindow::_on_row_currency_changed);
  connect(row, &CurrencyRow::remove_requested, this, &MainWindow::_remove_row);
  rows.append(row);
  rows_container->add_row_widget(row);
  if (focus) {
    set_active_row(row);
    row->amount_edit()->setFocus();
    row->amount_edit()->selectAll();
    // What the user types next goes into this row: it must be in view. Its place is known once
    // the list has laid it out.
    QTimer::singleShot(0, row, [this, row] {
      // The row is the timer's context object, so a row deleted before the event loop comes round
      // takes this callback with it. The walk stops at the nearest enclosing scroll area; without
      // one nothing scrolls.
      for (QWidget* w = rows_container; w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
          area->ensureWidgetVisible(row, 0, 8);
          break;
        }
      }
    });
  }
  _sync_settings_currency_catalog();
  // Without rates the row keeps the amount it was given. With them the active row decides: a row
  // added with focus is itself the source, another is filled in from the active one.
  if (snapshot) _recalculate_from_active_row();
  _save_state();
  return row;
}

void MainWindow::set_active_row(CurrencyRow* row) {
  active_row = row;
  for (CurrencyRow* r : rows) r->set_active(r == row);
  _save_state();
}

void MainWindow::_remove_row(CurrencyRow* row) {
  // The last row cannot be removed, which keeps rows.first() below valid. A row no longer in the
  // list is ignored, so a second request from one awaiting deletion does nothing.
  if (rows.size() <= 1 || !rows.contains(row)) return;
  rows.removeOne(row);
  rows_container->remove_row_widget(row);
  // Deferred because this runs inside a signal of that same row, which must outlive the call.
  row->deleteLater();
  if (active_row == row) {
    active_row = nullptr;
    set_active_row(rows.first());
  }
  _sync_settings_currency_catalog();
  if (snapshot) _recalculate_from_active_row();
  _save_state();
}

void MainWindow::_on_row_focus_requested(CurrencyRow* row) { _activate_and_convert(row); }

void MainWindow::_on_row_amount_edited(CurrencyRow* row) { _activate_and_convert(row); }

void MainWindow::_activate_and_convert(CurrencyRow* row) {
  // One write for a keystroke or a focus change: the activation goes into the conversion's save,
  // and the last save writes only when the conversion did not run.
  _state_save_held = true;
  set_active_row(row);
  _state_save_held = false;
  _recalculate_from_active_row();
  _save_state();
}

void MainWindow::_on_row_currency_changed(CurrencyRow* row) {
  // With an active row set, a change of currency does not move the activation. A changed row that
  // is not active gets a new amount from the active one; if it is active, its amount stands and
  // the others are worked out again.
  if (!active_row) set_active_row(row);
  _sync_settings_currency_catalog();
  _recalculate_from_active_row();
  _save_state();
}

void MainWindow::_on_rows_reordered() {
  QList<CurrencyRow*> ordered;
  for (QWidget* widget : rows_container->rows())
    if (auto* row = qobject_cast<CurrencyRow*>(widget)) ordered.append(row);
  rows = ordered;
  _save_state();
}

void MainWindow::_on_catalog_updated(const QMap<QString, QString>& raw_catalog) {
  _raw_catalog = raw_catalog;
  currency_catalog = build_localized_catalog(_raw_catalog, language_code);
  for (CurrencyRow* row : rows) row->set_catalog(currency_catalog);
  _sync_settings_currency_catalog();
  _save_state();
}

void MainWindow::_on_rates_updated(const ExchangeSnapshot& new_snapshot) {
  // Stored first, since the label and the conversion below read this member. The startup error is
  // cleared before the label is redrawn because the label shows it ahead of the rates.
  snapshot = new_snapshot;
  _startup_error_pending = false;
  _refresh_rate_meta_label();
  _recalculate_from_active_row();
  if (dashboard_page) dashboard_page->update_rates(&*snapshot);
}

void MainWindow::_sync_settings_currency_catalog() {
  if (settings_dialog) settings_dialog->set_catalog(currency_catalog, _shown_currency_codes());
}

// The rate is in units of the row's currency per euro. Without a snapshot there is none, and the
// callers treat a zero rate like an absent one.
std::optional<double> MainWindow::_row_rate(const CurrencyRow* row) const {
  if (!snapshot) return std::nullopt;
  return snapshot->eur_rates.value(row->code().toUpper());
}

void MainWindow::_sync_row_rate_availability() {
  const QString tooltip = snapshot ? t(QStringLiteral("rate_missing_tooltip")) : QString();
  for (CurrencyRow* row : rows) {
    // Before the first snapshot no row is marked, because a rate not yet loaded is not a missing
    // one.
    const std::optional<double> rate = _row_rate(row);
    // A negative or NaN rate is marked too, though it still converts.
    const bool usable = !snapshot || (rate && *rate > 0.0);
    row->set_rate_missing(!usable, usable ? QString() : tooltip);
  }
}

// Converts through the euro: 110 in a currency at 1.1 per euro is 100 euros, and a row at 160 then
// shows 16000. The marks are refreshed before the early returns, so they are current even when
// nothing can be converted. An amount that does not parse leaves the other rows as they were.
void MainWindow::_recalculate_from_active_row() {
  _sync_row_rate_availability();
  if (!active_row || !snapshot) return;
  const std::optional<double> amount = parse_amount(active_row->amount_text());
  if (!amount) return;
  const std::optional<double> active_rate = _row_rate(active_row);
  if (!active_rate || *active_rate == 0.0) return;
  const double eur_value = *amount / *active_rate;
  for (CurrencyRow* row : rows) {
    // The source keeps its text as typed; reformatting it would disturb the user in mid-entry.
    if (row == active_row) continue;
    const std::optional<double> rate = _row_rate(row);
    if (!rate || *rate == 0.0) continue;
    row->set_amount_text(format_amount(eur_value * *rate, settings.decimal_places));
  }
  _save_state();
}

void MainWindow::_refresh_rate_meta_label() {
  // Rich text throughout, so a line without a link reads the same as one with it.
  const auto show = [this](const QString& text, const QString& url = {}, const QString& link = {}) {
    _rate_meta_label->set_content(text, url, link);
  };
  // The order is the priority: a failed log-in registration hides everything else, then comes the
  // missing token. A waiting status counts only until a snapshot exists; after that it has no
  // entry in head_keys, so the line is the update time alone.
  if (_startup_error_pending) return show(t(QStringLiteral("startup_error")));
  if (_status_key == QLatin1String("wise_no_token")) return show(t(QStringLiteral("wise_token_missing")));
  if (_status_key == QLatin1String("waiting") && !snapshot) return show(t(QStringLiteral("status_waiting")));

  static const QHash<QString, QString> head_keys = {{"updating", "status_updating"},
                                                    {"offline", "status_offline"},
                                                    {"error", "status_error"},
                                                    {"cache", "status_cache"}};
  const QString head_key = head_keys.value(_status_key);
  const QString head = head_key.isEmpty() ? QString() : t(head_key);
  const QString head_or_dashes = head.isEmpty() ? QStringLiteral("--") : head;
  const QString separator = QStringLiteral(" \u00B7 ");
  if (!snapshot) return show(head_or_dashes);
  const std::optional<QDateTime> updated = _parse_updated_at(snapshot->updated_at);
  if (!updated) return show(head_or_dashes);

  const QString body = t(QStringLiteral("last_updated_prefix")) + _format_last_updated_local(*updated, language_code);
  const QString text = head.isEmpty() ? body : head + separator + body;
  const QString url = py_strip(snapshot->source_info_url);
  const QString scheme = QUrl(url).scheme().toLower();
  // Only web addresses become links: the label hands a click to the desktop's opener.
  if (!url.isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
    return show(text, snapshot->source_info_url, t(QStringLiteral("data_attribution")));
  }
  show(text);
}

}  // namespace varnok
