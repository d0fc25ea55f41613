/*
 * Turns dates into the timeline's festival, lunar, weekday and countdown texts. Fixed tables keyed
 * by month and day hold the solar and lunar festivals, while Qingming is computed by formula.
 * Lunar results depend on the LunarCalendar passed in and are simply absent when it is null or
 * cannot convert the date.
 */
#include "dashboard/festivals.h"

#include <cstdlib>

#include "common/bilingual.h"

namespace varnok {
namespace {

// Label and note get the same text. A colour key missing from FESTIVAL_COLORS yields an empty
// colour.
FestivalInfo festival(const char* text, const char* color_key) {
  const QString label = QString::fromUtf8(text);
  return {label, label, FESTIVAL_COLORS().value(QString::fromLatin1(color_key))};
}

// Days stay below 100, so each pair has its own number: October 31 is 1031.
int key(int month, int day) { return month * 100 + day; }

const QHash<int, FestivalInfo>& solar_festivals() {
  static const QHash<int, FestivalInfo> table = {
      {key(2, 14), festival("情人节", "pink")},   {key(5, 1), festival("劳动节", "orange")},
      {key(10, 1), festival("国庆节", "red")},    {key(10, 31), festival("万圣节", "orange")},
      {key(12, 25), festival("圣诞节", "green")},
  };
  return table;
}

// Keys are lunar months and days: 1002 here is the second day of the tenth lunar month, so this
// table cannot be merged with the solar one.
const QHash<int, FestivalInfo>& lunar_festivals() {
  static const QHash<int, FestivalInfo> table = {
      {key(1, 1), festival("春节", "red")},       {key(5, 5), festival("端午节", "green")},
      {key(7, 7), festival("七夕", "blue")},      {key(8, 15), festival("中秋节", "white")},
      {key(10, 2), festival("她的生日", "pink")},
  };
  return table;
}

}  // namespace

const QHash<QString, QString>& FESTIVAL_COLORS() {
  static const QHash<QString, QString> table = {
      {QStringLiteral("pink"), QStringLiteral("#f472b6")},
      {QStringLiteral("orange"), QStringLiteral("#fb923c")},
      {QStringLiteral("green"), QStringLiteral("#4ade80")},
      {QStringLiteral("white"), QStringLiteral("#f5f5f4")},
      {QStringLiteral("red"), QStringLiteral("#f87171")},
      {QStringLiteral("blue"), QStringLiteral("#60a5fa")},
  };
  return table;
}

const QStringList& LUNAR_MONTH_NAMES() {
  static const QStringList names =
      QString::fromUtf8("正月 二月 三月 四月 五月 六月 七月 八月 九月 十月 冬月 腊月")
          .split(QLatin1Char(' '));
  return names;
}

const QStringList& LUNAR_DAY_NAMES() {
  static const QStringList names = QString::fromUtf8(
                                       "初一 初二 初三 初四 初五 初六 初七 初八 初九 初十 "
                                       "十一 十二 十三 十四 十五 十六 十七 十八 十九 二十 "
                                       "廿一 廿二 廿三 廿四 廿五 廿六 廿七 廿八 廿九 三十")
                                       .split(QLatin1Char(' '));
  return names;
}

// The labels are Chinese in every language; the language is accepted for the callers' sake.
std::optional<FestivalInfo> _festival_info(const QDate& date, const QString& /*language*/,
                                           const LunarCalendar* lunar) {
  if (!date.isValid()) return std::nullopt;
  const auto solar = solar_festivals().constFind(key(date.month(), date.day()));
  if (solar != solar_festivals().constEnd()) return *solar;
  // The formula yields only a day number, so the month is tested separately.
  if (date.month() == 4 && date.day() == _qingming_day(date.year())) return festival("清明节", "white");
  // Tested only now so that solar festivals and Qingming still work without a lunar calendar.
  if (!lunar) return std::nullopt;
  const std::optional<LunarDate> ld = lunar->convert(date);
  if (!ld) return std::nullopt;
  const auto it = lunar_festivals().constFind(key(ld->month, ld->day));
  if (it == lunar_festivals().constEnd()) return std::nullopt;
  return *it;
}

// For 2024, y is 24: 24 * 0.2422 + 4.81 = 10.62, cut to 10, less 24 / 4 = 6 gives April 4.
int _qingming_day(int year) {
  // The remainder of a negative year is negative in C++; adding 100 brings it back into 0..99, so
  // -1 becomes 99.
  const int y = ((year % 100) + 100) % 100;
  const double c = (year >= 2000 && year <= 2099) ? 4.81 : 5.59;
  return static_cast<int>(y * 0.2422 + c) - y / 4;
}

QString _lunar_date_text(const QDate& date, const QString& language, const LunarCalendar* lunar) {
  if (!is_chinese(language) || !lunar || !date.isValid()) return {};
  const std::optional<LunarDate> ld = lunar->convert(date);
  if (!ld) return {};
  const QStringList& months = LUNAR_MONTH_NAMES();
  const QStringList& days = LUNAR_DAY_NAMES();
  // The range check guards the list index; a month outside 1..12 is written as its number followed
  // by "月".
  const QString month = (ld->month >= 1 && ld->month <= 12)
                            ? months[ld->month - 1]
                            : QString::number(ld->month) + QString::fromUtf8("月");
  const QString day = (ld->day >= 1 && ld->day <= 30) ? days[ld->day - 1] : QString::number(ld->day);
  return QString::fromUtf8("农历 ") + (ld->leap ? QString::fromUtf8("闰") : QString()) + month + day;
}

QString _weekday_text(const QDate& date, const QString& language) {
  static const QStringList zh =
      QString::fromUtf8("周一 周二 周三 周四 周五 周六 周日").split(QLatin1Char(' '));
  static const QStringList en = QStringLiteral("Mon Tue Wed Thu Fri Sat Sun").split(QLatin1Char(' '));
  const int dow = date.dayOfWeek();
  // Qt numbers Monday 1 to Sunday 7 and returns 0 for an invalid date, which would otherwise index
  // -1.
  if (dow < 1 || dow > 7) return {};
  return (is_chinese(language) ? zh : en)[dow - 1];
}

QString _countdown_text(const QDate& date, const QString& language, const QDate& today) {
  if (!date.isValid() || !today.isValid()) return {};
  // Positive when the date lies after today; the wording carries the direction, so the count is
  // printed without a sign: -2 becomes "2 days ago".
  const qint64 n = today.daysTo(date);
  const bool zh = is_chinese(language);
  const QString count = QString::number(std::llabs(n));
  if (n < 0)
    return zh ? QString::fromUtf8("已过 %1 天").arg(count) : QStringLiteral("%1 days ago").arg(count);
  if (n == 0) return zh ? QString::fromUtf8("今天") : QStringLiteral("Today");
  return zh ? QString::fromUtf8("还有 %1 天").arg(count) : QStringLiteral("In %1 days").arg(count);
}

}  // namespace varnok
