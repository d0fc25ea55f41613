#pragma once
// Clock city ids: the preset city ids and the 27 whole-hour UTC pseudo-cities.
#include <QList>
#include <QString>
#include <optional>

namespace varnok {

// The whole-hour offsets -12 .. +14 in order.
const QList<int>& UTC_CITY_OFFSETS();

// "utc_plus_08", "utc_minus_05": "plus" for zero and above, two-digit hours.
QString _utc_city_id(int hours);

// Exact membership in the 27 UTC city ids.
bool _is_utc_city_id(const QString& id);

// A preset city id or a UTC city id (exact, no trimming or case folding).
bool _is_valid_clock_city_id(const QString& id);

}  // namespace varnok
