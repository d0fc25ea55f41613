/*
 * Turns the saved UI state JSON into typed settings, language, clock, row and geometry values, and
 * builds the JSON object for the next save. read_ui_state loads the file; the other readers then
 * pick their own part out of the parsed object and share no state with each other. Unusable values
 * are replaced or dropped one by one, so a bad entry does not cost the rest, except for the window
 * geometry, which can be refused as a whole. ui_state_to_json writes the same keys the readers
 * look up, so a renamed key has to change on both sides.
 */
#include "app/ui_state.h"

#include <QFileInfo>
#include <limits>

#include "app/world_clock_page.h"
#include "common/constants.h"
#include "common/translations.h"
#include "common/world_clock.h"
#include "core/py_value.h"
#include "core/state_file_writer.h"

namespace varnok {

namespace {

// A missing key yields a shared null, so callers can test the type directly and chain lookups. The
// result refers into obj or to the static, so obj must outlive it.
const ordered_json& member(const ordered_json& obj, const char* key) {
  static const ordered_json absent;  // null
  const ordered_json* v = json_member(obj, key);
  return v != nullptr ? *v : absent;
}

// The value when it is an object, else an empty object.
const ordered_json& object_member(const ordered_json& obj, const char* key) {
  static const ordered_json empty = ordered_json::object();
  const ordered_json& v = member(obj, key);
  return v.is_object() ? v : empty;
}

// The fallback covers only an absent key or a non-object. A key that is present is judged by its
// value, so a stored 0 gives false even where the fallback is true.
bool truth_or(const ordered_json& obj, const char* key, bool fallback) {
  if (!obj.is_object() || !obj.contains(key)) return fallback;
  return py_truthy(obj.at(key));
}

// A stored id outside this list leaves the default source in place, so a new source must be added
// here before its saved choice can be restored.
bool is_rate_source_id(const QString& id) {
  return id == QLatin1String("wise") || id == QLatin1String("open_er") || id == QLatin1String("frankfurter");
}

bool is_page_name(const QString& name) {
  return name == QLatin1String("clock") || name == QLatin1String("rate") || name == QLatin1String("dashboard");
}

ordered_json text_json(const QString& s) { return to_std(s); }

}  // namespace

// Saturation means an enormous stored number still arrives as a value, so a caller that narrows to
// int must clamp or check the range first.
std::optional<qint64> json_whole_number(const ordered_json& v) { return py_int(v, IntOverflow::Saturate); }

std::optional<QString> json_text(const ordered_json& v) {
  if (!v.is_string()) return std::nullopt;
  return to_q(v.get<std::string>());
}

std::optional<ordered_json> load_ui_state(const QString& path) { return read_ui_state(path).state; }

LoadedUiState read_ui_state(const QString& path) {
  LoadedUiState out;
  // The last save is on disk, and the next one is written whatever was written before.
  StateFileWriter::instance().forget(path);
  StateFileWriter::instance().flush();
  // A missing file returns with neither state nor damage, which keeps a first start apart from a
  // file that exists but cannot be used.
  if (!QFileInfo(path).isFile()) return out;
  auto parsed = read_json_file(path);
  if (parsed && parsed->is_object()) {
    out.state = std::move(parsed);
  } else {
    // Reached for text that does not parse and for valid JSON of another type, such as an array.
    out.damaged = true;
  }
  return out;
}

// Starts from the UiSettings defaults and replaces a field only when the stored value is usable.
// The refresh interval gets no range check here, so zero or a negative number reaches the caller.
UiSettings read_ui_settings(const ordered_json& state) {
  const ordered_json& s = object_member(state, "settings");
  UiSettings out;
  out.minimize_to_tray_on_close = truth_or(s, "minimize_to_tray_on_close", true);
  if (auto n = json_whole_number(member(s, "refresh_interval_minutes"))) out.refresh_interval_minutes = *n;
  if (auto id = json_text(member(s, "rate_source")); id && is_rate_source_id(*id)) out.rate_source = *id;
  // Clamps while the value is still 64 bits wide: 0 becomes 1, 12 becomes 8, and 4294967298
  // becomes 8 instead of the 2 a bare cast would leave.
  if (auto n = json_whole_number(member(s, "decimal_places"))) out.decimal_places = static_cast<int>(std::clamp<qint64>(*n, 1, 8));
  if (auto code = json_text(member(s, "settlement_currency"))) out.settlement_currency = normalize_settlement_currency(*code);
  out.stay_on_top = truth_or(s, "stay_on_top", true);
  out.toggle_hotkey_enabled = truth_or(s, "toggle_hotkey_enabled", false);
  if (auto key = json_text(member(s, "toggle_hotkey"))) out.toggle_hotkey = *key;
  return out;
}

QString read_ui_language(const ordered_json& state, const std::optional<QString>& launch_language) {
  if (auto lang = json_text(member(object_member(state, "settings"), "language")); lang && is_language_code(*lang))
    return *lang;
  if (launch_language && is_language_code(*launch_language)) return *launch_language;
  return QStringLiteral("zh");
}

ClockState read_clock_state(const ordered_json& state) {
  const ordered_json& w = object_member(state, "world_clock");
  ClockState out;
  const ordered_json& ids = member(w, "city_ids");
  if (ids.is_array()) {
    for (const auto& entry : ids) {
      // Unknown ids are dropped singly; the order and any duplicates stay as stored.
      if (auto id = json_text(entry); id && _is_valid_clock_city_id(*id)) out.city_ids.append(*id);
    }
  }
  // Tested after the filter, so a list holding only unknown ids gets the presets too.
  if (out.city_ids.isEmpty()) out.city_ids = DEFAULT_CITY_IDS();
  out.use_12h = truth_or(w, "use_12h", false);
  if (auto tab = json_text(member(w, "active_tab")); tab && is_page_name(*tab)) out.active_tab = *tab;
  return out;
}

QList<SavedRow> read_saved_rows(const ordered_json& state) {
  QList<SavedRow> out;
  const ordered_json& rows = member(state, "rows");
  if (!rows.is_array()) return out;
  for (const auto& entry : rows) {
    if (!entry.is_object()) continue;
    SavedRow row;
    // The defaults stand in only for a missing or non-text value: an amount stored as the number
    // 12 becomes "0", while an empty text stays empty.
    row.code = json_text(member(entry, "code")).value_or(QStringLiteral("USD"));
    row.amount = json_text(member(entry, "amount")).value_or(QStringLiteral("0"));
    out.append(row);
  }
  return out;
}

qint64 read_active_index(const ordered_json& state) {
  return json_whole_number(member(state, "active_index")).value_or(0);
}

std::optional<WindowGeometry> read_window_geometry(const ordered_json& state) {
  const ordered_json& w = member(state, "window");
  if (!w.is_object()) return std::nullopt;
  // The stored values are still 64-bit here, so this range test must come before the casts to int
  // below.
  const auto in_int32 = [](qint64 v) {
    return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
  };
  const auto x = json_whole_number(member(w, "x"));
  const auto y = json_whole_number(member(w, "y"));
  if (!x || !y) return std::nullopt;
  // An absent width or height takes the default, but one that is present and does not convert
  // refuses the whole geometry.
  std::optional<qint64> width = DEFAULT_WINDOW_WIDTH, height = DEFAULT_WINDOW_HEIGHT;
  if (w.contains("width")) width = json_whole_number(w.at("width"));
  if (w.contains("height")) height = json_whole_number(w.at("height"));
  if (!width || !height) return std::nullopt;
  if (!in_int32(*x) || !in_int32(*y) || !in_int32(*width) || !in_int32(*height)) return std::nullopt;
  // Only sizes that are too large are refused here. Small ones, even negative, are raised further
  // down: a width of 300 becomes 640, while 8193 gives nothing.
  if (*width > MAX_RESTORED_WINDOW_EXTENT || *height > MAX_RESTORED_WINDOW_EXTENT) return std::nullopt;
  WindowGeometry g;
  g.maximized = truth_or(w, "maximized", false);
  g.x = static_cast<int>(*x);
  g.y = static_cast<int>(*y);
  g.width = std::max(static_cast<int>(*width), MIN_WINDOW_WIDTH);
  g.height = std::max(static_cast<int>(*height), MIN_WINDOW_HEIGHT);
  // Position plus size must fit as well: every rectangle of the window adds them up.
  if (!in_int32(qint64(g.x) + g.width) || !in_int32(qint64(g.y) + g.height)) return std::nullopt;
  return g;
}

// ordered_json keeps insertion order, so the order of these assignments is the key order in the
// file.
ordered_json ui_state_to_json(const UiStateValues& v) {
  ordered_json settings = ordered_json::object();
  settings["launch_on_startup"] = v.settings.launch_on_startup;
  settings["minimize_to_tray_on_close"] = v.settings.minimize_to_tray_on_close;
  settings["language"] = text_json(v.language);
  settings["refresh_interval_minutes"] = v.settings.refresh_interval_minutes;
  settings["rate_source"] = text_json(v.settings.rate_source);
  settings["decimal_places"] = v.settings.decimal_places;
  settings["settlement_currency"] = text_json(v.settings.settlement_currency);
  settings["stay_on_top"] = v.settings.stay_on_top;
  settings["toggle_hotkey_enabled"] = v.settings.toggle_hotkey_enabled;
  settings["toggle_hotkey"] = text_json(v.settings.toggle_hotkey);

  ordered_json rows = ordered_json::array();
  for (const SavedRow& r : v.rows) {
    ordered_json row = ordered_json::object();
    row["code"] = text_json(r.code);
    row["amount"] = text_json(r.amount);
    rows.push_back(std::move(row));
  }

  ordered_json clock = ordered_json::object();
  ordered_json ids = ordered_json::array();
  for (const QString& id : v.clock.city_ids) ids.push_back(text_json(id));
  clock["city_ids"] = std::move(ids);
  clock["use_12h"] = v.clock.use_12h;
  clock["active_tab"] = text_json(v.clock.active_tab);

  ordered_json window = ordered_json::object();
  window["maximized"] = v.window.maximized;
  window["x"] = v.window.x;
  window["y"] = v.window.y;
  window["width"] = v.window.width;
  window["height"] = v.window.height;

  ordered_json out = ordered_json::object();
  out["active_index"] = v.active_index;
  out["settings"] = std::move(settings);
  out["rows"] = std::move(rows);
  out["world_clock"] = std::move(clock);
  out["window"] = std::move(window);
  return out;
}

// The minimum wins over the work area: an area 1040 high gives 1040, one 2000 high gives 1104, but
// one 500 high gives 560, taller than the area.
int default_window_height(const std::optional<QRect>& work_area) {
  if (!work_area) return std::max(MIN_WINDOW_HEIGHT, DEFAULT_WINDOW_HEIGHT);
  return std::max(MIN_WINDOW_HEIGHT, std::min(DEFAULT_WINDOW_HEIGHT, work_area->height() - 2 * WINDOW_EDGE_MARGIN));
}

QRect bottom_right_geometry(const QRect& area, int height) {
  // Adds the width to x because QRect::right() is one less than that sum. An area of 1920 by 1040
  // at the origin with height 1040 gives x 1120 and y 0.
  const int x = area.x() + area.width() - DEFAULT_WINDOW_WIDTH - WINDOW_EDGE_MARGIN;
  const int y = area.y() + area.height() - height - WINDOW_EDGE_MARGIN;
  return QRect(x, y, DEFAULT_WINDOW_WIDTH, height);
}

}  // namespace varnok
