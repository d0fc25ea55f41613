#pragma once
// Chinese lunisolar calendar: conversion of a Gregorian date into its lunar month, day and leap flag.
#include <QDate>
#include <optional>

namespace varnok {

// A date in the Chinese lunar calendar (the lunar year is not needed by any caller).
struct LunarDate {
  int month = 0;      // 1..12
  int day = 0;        // 1..30
  bool leap = false;  // true in an intercalary month
  bool operator==(const LunarDate&) const = default;
};

// The conversion facility; a failure (a date it does not cover) is an empty result.
class LunarCalendar {
 public:
  virtual ~LunarCalendar() = default;
  virtual std::optional<LunarDate> convert(const QDate& date) const = 0;
};

// Table-driven conversion over the lunar years 1900 to 2100 (1900-01-31 to 2101-01-28).
// A lookup is a binary search over a constant table: no allocation, safe from any thread.
class TableLunarCalendar final : public LunarCalendar {
 public:
  std::optional<LunarDate> convert(const QDate& date) const override;
  static QDate first_supported_date();
  static QDate last_supported_date();
};

// The process's lunar facility, settled once on first use; nullptr when none is available.
const LunarCalendar* lunar_calendar();

}  // namespace varnok
