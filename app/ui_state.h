#pragma once
// The window state file "ui_state.json": reading with repairs, and building the object to write.
#include <QList>
#include <QRect>
#include <QString>
#include <optional>

#include "core/json_file.h"

namespace varnok {

constexpr int DEFAULT_WINDOW_WIDTH = 800;
constexpr int DEFAULT_WINDOW_HEIGHT = 1104;
constexpr int MIN_WINDOW_WIDTH = 640;
constexpr int MIN_WINDOW_HEIGHT = 560;
constexpr int WINDOW_EDGE_MARGIN = 0;
// A stored width or height beyond any real desktop is damage: restoring it would make the
// window allocate gigabytes and stall every start.
constexpr int MAX_RESTORED_WINDOW_EXTENT = 8192;

// The main window's settings map.
struct UiSettings {
  bool launch_on_startup = false;
  bool minimize_to_tray_on_close = true;
  qint64 refresh_interval_minutes = 1;
  QString rate_source = QStringLiteral("open_er");
  int decimal_places = 1;
  QString settlement_currency = QStringLiteral("USD");
  bool stay_on_top = true;
  bool toggle_hotkey_enabled = false;
  QString toggle_hotkey = QStringLiteral("F8");
};

// One converter row as stored: its code and the amount text as shown.
struct SavedRow {
  QString code;
  QString amount;
};

struct ClockState {
  QList<QString> city_ids;
  bool use_12h = false;
  QString active_tab = QStringLiteral("rate");
};

struct WindowGeometry {
  bool maximized = false;
  int x = 0;
  int y = 0;
  int width = 800;
  int height = 1104;
};

// Everything one save writes, in the file's key order.
struct UiStateValues {
  qint64 active_index = 0;
  UiSettings settings;
  QString language = QStringLiteral("zh");
  QList<SavedRow> rows;
  ClockState clock;
  WindowGeometry window;
};

// Reading rules of the file (truth is py_truthy of core/py_value.h).
// int(value) as Python reads it (py_int), saturated at the 64-bit range.
std::optional<qint64> json_whole_number(const ordered_json& value);
// A JSON text, else nothing.
std::optional<QString> json_text(const ordered_json& value);

// Reads and parses the file; nothing when it is missing, unreadable, not JSON or not an object.
std::optional<ordered_json> load_ui_state(const QString& path);

// The state, and whether a regular file is there that gave none: that file is set aside before
// the first write instead of being overwritten.
struct LoadedUiState {
  std::optional<ordered_json> state;
  bool damaged = false;
};
LoadedUiState read_ui_state(const QString& path);

// The settings map from the state (launch_on_startup stays false: the caller asks the system).
UiSettings read_ui_settings(const ordered_json& state);
// The stored language when valid, else the launch language when valid, else "zh".
QString read_ui_language(const ordered_json& state, const std::optional<QString>& launch_language);
// City ids (every preset when none is valid), the 12-hour flag and the page.
ClockState read_clock_state(const ordered_json& state);
// The stored converter rows (entries that are objects; code default "USD", amount default "0").
QList<SavedRow> read_saved_rows(const ordered_json& state);
// `active_index` as a whole number, default 0 (not clamped).
qint64 read_active_index(const ordered_json& state);
// The saved geometry with sizes raised to the minimum, or nothing when it cannot be restored.
std::optional<WindowGeometry> read_window_geometry(const ordered_json& state);

// The whole object to write, keys in the file's order.
ordered_json ui_state_to_json(const UiStateValues& values);

// Height of the default placement on a work area (or without one).
int default_window_height(const std::optional<QRect>& work_area);
// The default geometry: DEFAULT width x `height`, bottom-right corner on the work area's.
QRect bottom_right_geometry(const QRect& work_area, int height);

}  // namespace varnok
