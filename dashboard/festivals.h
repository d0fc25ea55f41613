#pragma once
// Calendar texts of the year timeline: festivals, Qingming, lunar dates, weekdays, countdowns.
#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/clock.h"
#include "dashboard/lunar_calendar.h"

namespace varnok {

// A festival: the label (tooltip meta line), the note (hover label) and a "#rrggbb" colour.
struct FestivalInfo {
  QString label;
  QString note;
  QString color;
  bool operator==(const FestivalInfo&) const = default;
};

// Colour key ("pink", "orange", "green", "white", "red", "blue") to colour.
const QHash<QString, QString>& FESTIVAL_COLORS();
// Lunar month names for months 1..12 and day names for days 1..30.
const QStringList& LUNAR_MONTH_NAMES();
const QStringList& LUNAR_DAY_NAMES();

// The festival of a date: solar dates first, then Qingming, then lunar dates (leap flag ignored).
// Labels are Chinese in every language. `lunar` is the lunar facility, nullptr when there is none.
std::optional<FestivalInfo> _festival_info(const QDate& date, const QString& language = QStringLiteral("zh"),
                                           const LunarCalendar* lunar = lunar_calendar());

// The April day of the Qingming festival in `year`.
int _qingming_day(int year);

// "农历 闰四月初一" and the like; empty unless the language is "zh" and the date converts.
QString _lunar_date_text(const QDate& date, const QString& language = QStringLiteral("zh"),
                         const LunarCalendar* lunar = lunar_calendar());

// Short weekday name: "周一" for "zh", "Mon" otherwise.
QString _weekday_text(const QDate& date, const QString& language = QStringLiteral("zh"));

// Days from `today` to the date: "还有 3 天" / "In 3 days", "今天" / "Today", "已过 2 天" / "2 days ago".
QString _countdown_text(const QDate& date, const QString& language = QStringLiteral("zh"),
                        const QDate& today = clock_today());

}  // namespace varnok
