/*
 * Converts Gregorian dates to lunar ones from a table of lunar years. At compile time the table is
 * checked for gaps between years and unrolled into one ascending list of month starts, counted in
 * days since 1970-01-01 and closed by an end marker. At run time convert turns the date into such
 * a day number and finds its month by binary search. The supported range is read from the same
 * list, so it follows the table.
 */
#include "dashboard/lunar_calendar.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace varnok {
namespace {

// One lunar year of the published month-length table.
//   bits 4..15: months 1..12, bit (16 - m) set when month m has 30 days, else 29;
//   bits 0..3:  the leap month after which the intercalary month follows (0: none);
//   bit 16:     the intercalary month has 30 days, else 29.
// new_year is the Gregorian month * 100 + day of the year's first day.
struct LunarYear {
  std::uint32_t info;
  // Split by / 100 and % 100: 219 means month 2, day 19.
  int new_year;
};

// A row's year is this plus its index, so the rows must stay in order without gaps.
constexpr int kFirstYear = 1900;
constexpr std::array<LunarYear, 201> kYears = {{
    {0x04bd8, 131}, {0x04ae0, 219}, {0x0a570, 208}, {0x054d5, 129}, {0x0d260, 216},  // 1900
    {0x0d950, 204}, {0x16554, 125}, {0x056a0, 213}, {0x09ad0, 202}, {0x055d2, 122},  // 1905
    {0x04ae0, 210}, {0x0a5b6, 130}, {0x0a4d0, 218}, {0x0d250, 206}, {0x1d255, 126},  // 1910
    {0x0b540, 214}, {0x0d6a0, 203}, {0x0ada2, 123}, {0x095b0, 211}, {0x14977, 201},  // 1915
    {0x04970, 220}, {0x0a4b0, 208}, {0x0b4b5, 128}, {0x06a50, 216}, {0x06d40, 205},  // 1920
    {0x1ab54, 124}, {0x02b60, 213}, {0x09570, 202}, {0x052f2, 123}, {0x04970, 210},  // 1925
    {0x06566, 130}, {0x0d4a0, 217}, {0x0ea50, 206}, {0x16a95, 126}, {0x05ad0, 214},  // 1930
    {0x02b60, 204}, {0x186e3, 124}, {0x092e0, 211}, {0x1c8d7, 131}, {0x0c950, 219},  // 1935
    {0x0d4a0, 208}, {0x1d8a6, 127}, {0x0b550, 215}, {0x056a0, 205}, {0x1a5b4, 125},  // 1940
    {0x025d0, 213}, {0x092d0, 202}, {0x0d2b2, 122}, {0x0a950, 210}, {0x0b557, 129},  // 1945
    {0x06ca0, 217}, {0x0b550, 206}, {0x15355, 127}, {0x04da0, 214}, {0x0a5b0, 203},  // 1950
    {0x14573, 124}, {0x052b0, 212}, {0x0a9a8, 131}, {0x0e950, 218}, {0x06aa0, 208},  // 1955
    {0x0aea6, 128}, {0x0ab50, 215}, {0x04b60, 205}, {0x0aae4, 125}, {0x0a570, 213},  // 1960
    {0x05260, 202}, {0x0f263, 121}, {0x0d950, 209}, {0x05b57, 130}, {0x056a0, 217},  // 1965
    {0x096d0, 206}, {0x04dd5, 127}, {0x04ad0, 215}, {0x0a4d0, 203}, {0x0d4d4, 123},  // 1970
    {0x0d250, 211}, {0x0d558, 131}, {0x0b540, 218}, {0x0b6a0, 207}, {0x195a6, 128},  // 1975
    {0x095b0, 216}, {0x049b0, 205}, {0x0a974, 125}, {0x0a4b0, 213}, {0x0b27a, 202},  // 1980
    {0x06a50, 220}, {0x06d40, 209}, {0x0af46, 129}, {0x0ab60, 217}, {0x09570, 206},  // 1985
    {0x04af5, 127}, {0x04970, 215}, {0x064b0, 204}, {0x074a3, 123}, {0x0ea50, 210},  // 1990
    {0x06b58, 131}, {0x05ac0, 219}, {0x0ab60, 207}, {0x096d5, 128}, {0x092e0, 216},  // 1995
    {0x0c960, 205}, {0x0d954, 124}, {0x0d4a0, 212}, {0x0da50, 201}, {0x07552, 122},  // 2000
    {0x056a0, 209}, {0x0abb7, 129}, {0x025d0, 218}, {0x092d0, 207}, {0x0cab5, 126},  // 2005
    {0x0a950, 214}, {0x0b4a0, 203}, {0x0baa4, 123}, {0x0ad50, 210}, {0x055d9, 131},  // 2010
    {0x04ba0, 219}, {0x0a5b0, 208}, {0x15176, 128}, {0x052b0, 216}, {0x0a930, 205},  // 2015
    {0x07954, 125}, {0x06aa0, 212}, {0x0ad50, 201}, {0x05b52, 122}, {0x04b60, 210},  // 2020
    {0x0a6e6, 129}, {0x0a4e0, 217}, {0x0d260, 206}, {0x0ea65, 126}, {0x0d530, 213},  // 2025
    {0x05aa0, 203}, {0x076a3, 123}, {0x096d0, 211}, {0x04afb, 131}, {0x04ad0, 219},  // 2030
    {0x0a4d0, 208}, {0x1d0b6, 128}, {0x0d250, 215}, {0x0d520, 204}, {0x0dd45, 124},  // 2035
    {0x0b5a0, 212}, {0x056d0, 201}, {0x055b2, 122}, {0x049b0, 210}, {0x0a577, 130},  // 2040
    {0x0a4b0, 217}, {0x0aa50, 206}, {0x1b255, 126}, {0x06d20, 214}, {0x0ada0, 202},  // 2045
    {0x14b63, 123}, {0x09370, 211}, {0x049f8, 201}, {0x04970, 219}, {0x064b0, 208},  // 2050
    {0x168a6, 128}, {0x0ea50, 215}, {0x06b20, 204}, {0x1a6c4, 124}, {0x0aae0, 212},  // 2055
    {0x092e0, 202}, {0x0d2e3, 121}, {0x0c960, 209}, {0x0d557, 129}, {0x0d4a0, 217},  // 2060
    {0x0da50, 205}, {0x05d55, 126}, {0x056a0, 214}, {0x0a6d0, 203}, {0x055d4, 123},  // 2065
    {0x052d0, 211}, {0x0a9b8, 131}, {0x0a950, 219}, {0x0b4a0, 207}, {0x0b6a6, 127},  // 2070
    {0x0ad50, 215}, {0x055a0, 205}, {0x0aba4, 124}, {0x0a5b0, 212}, {0x052b0, 202},  // 2075
    {0x0b273, 122}, {0x06930, 209}, {0x07337, 129}, {0x06aa0, 217}, {0x0ad50, 206},  // 2080
    {0x14b55, 126}, {0x04b60, 214}, {0x0a570, 203}, {0x054e4, 124}, {0x0d160, 210},  // 2085
    {0x0e968, 130}, {0x0d520, 218}, {0x0daa0, 207}, {0x16aa6, 127}, {0x056d0, 215},  // 2090
    {0x04ae0, 205}, {0x0a9d4, 125}, {0x0a2d0, 212}, {0x0d150, 201}, {0x0f252, 121},  // 2095
    {0x0d520, 209},                                                                  // 2100
}};

constexpr int leap_month(const LunarYear& y) { return static_cast<int>(y.info & 0xf); }

// Shifting 0x10000 right by the month reaches bit 15 for month 1 and bit 4 for month 12. The month
// must be 1..12: a 0 would test bit 16, which belongs to the intercalary month.
constexpr int month_length(const LunarYear& y, int month) { return (y.info & (0x10000u >> month)) ? 30 : 29; }

// Bit 16 means something only when a leap month is set, hence the test for 0 first.
constexpr int leap_length(const LunarYear& y) {
  return leap_month(y) == 0 ? 0 : ((y.info & 0x10000u) ? 30 : 29);
}

constexpr int year_length(const LunarYear& y) {
  int days = leap_length(y);
  for (int m = 1; m <= 12; ++m) days += month_length(y, m);
  return days;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
constexpr std::int64_t days_from_civil(int y, int m, int d) {
  // The year is counted from March, so January and February belong to the year before. That puts
  // the leap day at the very end, where it shifts no other month.
  y -= m <= 2;
  // Integer division rounds towards zero; subtracting 399 first makes it round down for negative
  // years, which keeps yoe within 0..399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = static_cast<int>(y - era * 400);
  // Gives the day within the March-based year: 1 March is 0, 1 January is (153 * 10 + 2) / 5 =
  // 306.
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year cycle has 146097 days, and 719468 moves the zero point to 1970-01-01. That date
  // checks out: era 4, year 369 and day 306 give 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

constexpr std::int64_t new_year_day(std::size_t index) {
  const LunarYear& y = kYears[index];
  return days_from_civil(kFirstYear + static_cast<int>(index), y.new_year / 100, y.new_year % 100);
}

// Each year's first day must follow from the previous year's month lengths; the last year ends
// on the day before 2101-01-29.
constexpr bool table_is_consistent() {
  // Stops one short of the end because the last year has no successor; its end is compared with a
  // fixed date below. Only year totals are compared, so the order of long and short months within
  // a year rests on the table alone.
  for (std::size_t i = 0; i + 1 < kYears.size(); ++i) {
    if (new_year_day(i) + year_length(kYears[i]) != new_year_day(i + 1)) return false;
  }
  return new_year_day(kYears.size() - 1) + year_length(kYears.back()) == days_from_civil(2101, 1, 29);
}
// An edit that makes a year too long or too short, or moves a new-year date, stops the build here.
static_assert(table_is_consistent(), "lunar table: year lengths and new-year dates disagree");

// Gives the month list its size, which std::array needs as a compile-time constant; a year with a
// leap month counts 13.
constexpr std::size_t month_count() {
  std::size_t n = 0;
  for (const LunarYear& y : kYears) n += leap_month(y) == 0 ? 12 : 13;
  return n;
}

struct MonthStart {
  std::int32_t day;  // days since 1970-01-01
  // An intercalary month carries the number of the month it follows, so number and leap together
  // tell the two apart.
  std::int8_t number;
  bool leap;
};

// Every month of the table in order, plus an end marker one past the last day.
constexpr auto build_months() {
  // The extra slot holds the end marker written after the loops; the count must match what the
  // loops append.
  std::array<MonthStart, month_count() + 1> out{};
  std::size_t k = 0;
  std::int64_t day = new_year_day(0);
  for (const LunarYear& y : kYears) {
    for (int m = 1; m <= 12; ++m) {
      out[k++] = {static_cast<std::int32_t>(day), static_cast<std::int8_t>(m), false};
      day += month_length(y, m);
      // The intercalary month starts right after its namesake, so day has already moved past the
      // regular month. A leap month of 0 never equals m, which starts at 1.
      if (m == leap_month(y)) {
        out[k++] = {static_cast<std::int32_t>(day), static_cast<std::int8_t>(m), true};
        day += leap_length(y);
      }
    }
  }
  // The marker's day is the first one no longer covered. Its number 0 is never returned, because
  // convert rejects that day and later ones.
  out[k] = {static_cast<std::int32_t>(day), 0, false};
  return out;
}

// Ascending by day, which the binary search in convert relies on.
constexpr auto kMonths = build_months();

}  // namespace

std::optional<LunarDate> TableLunarCalendar::convert(const QDate& date) const {
  if (!date.isValid()) return std::nullopt;
  const std::int64_t day = days_from_civil(date.year(), date.month(), date.day());
  // This check also protects the search: from the first start on, upper_bound cannot return
  // begin(), so stepping back by one stays inside the array, and before the marker's day the step
  // never lands on the marker.
  if (day < kMonths.front().day || day >= kMonths.back().day) return std::nullopt;
  // The last month that starts on or before the day.
  const auto it = std::upper_bound(kMonths.begin(), kMonths.end(), day,
                                   [](std::int64_t d, const MonthStart& m) { return d < m.day; }) -
                  1;
  // Days count from 1: with months starting on days 100 and 129, day 110 belongs to the first and
  // is its day 11, while day 129 is day 1 of the next.
  return LunarDate{it->number, static_cast<int>(day - it->day) + 1, it->leap};
}

QDate TableLunarCalendar::first_supported_date() { return QDate(1970, 1, 1).addDays(kMonths.front().day); }

// One day before the marker, which the consistency check pins to 2101-01-29, so this is
// 2101-01-28.
QDate TableLunarCalendar::last_supported_date() { return QDate(1970, 1, 1).addDays(kMonths.back().day - 1); }

const LunarCalendar* lunar_calendar() {
  // Created on the first call, thread-safe by the language rules, and kept until the program ends;
  // callers share the pointer and must not delete it.
  static const TableLunarCalendar instance;
  return &instance;
}

}  // namespace varnok
