#pragma once
// World-clock reference data and solar times. Pure functions over fixed tables: safe to call
// from any thread.
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace varnok {

struct CityPreset {
  QString city_id;
  QString tz;
  double lat = 0.0;
  double lon = 0.0;
};

inline const QString NIGHT = QStringLiteral("night");
inline const QString DAWN = QStringLiteral("dawn");
inline const QString DAY = QStringLiteral("day");
inline const QString DUSK = QStringLiteral("dusk");

// The 57 presets in their fixed order.
const QList<CityPreset>& CITY_PRESETS();
// city_id -> preset.
const QHash<QString, CityPreset>& CITY_BY_ID();
// The 57 ids in preset order.
const QList<QString>& DEFAULT_CITY_IDS();
// city_id -> language code -> display name.
const QHash<QString, QHash<QString, QString>>& CITY_NAMES_ML();

using OptInstant = std::optional<QDateTime>;

struct TimeState {
  QString state;
  OptInstant sunrise;
  OptInstant sunset;
};

// State of the city at `now_utc` with the sunrise and sunset of its local date.
TimeState get_time_state(const CityPreset& city, const QDateTime& now_utc);
// (next sunrise, next sunset): earliest strictly after now, over the local date and two after it.
std::pair<OptInstant, OptInstant> get_next_solar_events(const CityPreset& city, const QDateTime& now_utc);
// (last sunrise, last sunset): latest strictly before now, over the local date and two before it.
std::pair<OptInstant, OptInstant> get_recent_solar_events(const CityPreset& city, const QDateTime& now_utc);

// Internals, exposed for tests.
double _julian_day(const QDate& d);
QDateTime _jd_to_utc(double jd);
std::pair<OptInstant, OptInstant> _sunrise_sunset_utc(double lat, double lon, const QDate& d);

}  // namespace varnok
