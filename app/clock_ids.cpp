/*
 * Derives the accepted UTC ids from the offset list through the same formatter callers use,
 * caching them on first use, so a changed range or format reaches the check too.
 */
#include "app/clock_ids.h"

#include <QSet>

#include "app/world_clock.h"

namespace varnok {

const QList<int>& UTC_CITY_OFFSETS() {
  static const QList<int> offsets = [] {
    QList<int> out;
    for (int h = -12; h <= 14; ++h) out.append(h);
    return out;
  }();
  return offsets;
}

QString _utc_city_id(int hours) {
  // The word carries the sign, so qAbs keeps it off the padded number: -3 gives "utc_minus_03".
  return QStringLiteral("utc_%1_%2")
      .arg(hours >= 0 ? QStringLiteral("plus") : QStringLiteral("minus"))
      .arg(qAbs(hours), 2, 10, QLatin1Char('0'));
}

bool _is_utc_city_id(const QString& id) {
  static const QSet<QString> ids = [] {
    QSet<QString> out;
    for (int h : UTC_CITY_OFFSETS()) out.insert(_utc_city_id(h));
    return out;
  }();
  return ids.contains(id);
}

bool _is_valid_clock_city_id(const QString& id) { return CITY_BY_ID().contains(id) || _is_utc_city_id(id); }

}  // namespace varnok
