#pragma once
// Exact decimal numbers for ledger money: the part of the General Decimal Arithmetic
// specification the ledger uses (to-number, to-scientific-string, add and subtract at 28
// significant digits rounding half-even, comparison, sign changes, powers of ten).
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

namespace varnok {

class Decimal {
 public:
  // Zero ("0").
  Decimal() = default;

  // The to-number conversion: surrounding Unicode white space ignored, "_" dropped anywhere,
  // any Unicode decimal digit read as its digit; Infinity, Inf, NaN and sNaN in any case (NaN
  // with optional payload digits). Absent when the text is no number.
  static std::optional<Decimal> parse(const QString& text);
  // Through the double's shortest round-trip text (15.0 stays 15.0, inf is Infinity).
  static Decimal from_double(double value);
  static Decimal from_int(std::int64_t value);

  // The to-scientific-string conversion (15.50, 0.5, 1E+3, 1E-7, -Infinity, NaN, sNaN).
  QString to_string() const;

  bool is_finite() const { return kind_ == Kind::Finite; }
  bool is_infinite() const { return kind_ == Kind::Infinity; }
  // Quiet or signalling NaN.
  bool is_nan() const { return kind_ == Kind::NaN || kind_ == Kind::SNaN; }
  bool is_snan() const { return kind_ == Kind::SNaN; }
  bool is_zero() const { return kind_ == Kind::Finite && digits_ == "0"; }
  // The sign bit (also set on -0 and -NaN).
  bool is_signed() const { return negative_; }
  // An amount, balance or rate the ledger takes: finite and below 10**15 in magnitude. No
  // payment export holds more, and sums of such values stay finite.
  bool is_ledger_amount() const;

  // Exact sign changes (copy-abs, copy-negate): no rounding, NaNs keep their payload.
  Decimal abs() const;
  Decimal negated() const;
  // Exact multiplication by 10**power (the coefficient stays, the exponent moves).
  Decimal scaled(std::int64_t power) const;
  // Division by 10**places with the quotient's ideal exponent (1234 / 100 is 12.34, 1000 / 100
  // is 10), rounded at 28 digits.
  Decimal divided_by_power_of_ten(int places) const;

  // Addition and subtraction at 28 significant digits, half-even, exponent limits +-999999.
  // Never throws: NaN operands give NaN (a signalling one a quiet NaN), Infinity less Infinity
  // is NaN, overflow gives Infinity.
  friend Decimal operator+(const Decimal& a, const Decimal& b) { return add(a, b, false); }
  friend Decimal operator-(const Decimal& a, const Decimal& b) { return add(a, b, true); }
  Decimal& operator+=(const Decimal& other) { return *this = *this + other; }
  Decimal& operator-=(const Decimal& other) { return *this = *this - other; }

  // Numeric order: -1, 0 or 1; absent when either side is a NaN. 1.0 equals 1, -0 equals 0.
  static std::optional<int> compare(const Decimal& a, const Decimal& b);
  // Numeric equality; a NaN equals nothing.
  friend bool operator==(const Decimal& a, const Decimal& b) { return compare(a, b) == 0; }

 private:
  enum class Kind : std::uint8_t { Finite, Infinity, NaN, SNaN };
  static Decimal add(const Decimal& a, const Decimal& b, bool subtract);
  // Rounds to the context's precision and exponent limits.
  Decimal fixed() const;
  static Decimal quiet_nan(const Decimal& from);

  Kind kind_ = Kind::Finite;
  bool negative_ = false;
  // Coefficient digits without leading zeros ("0" for zero); a NaN's payload (maybe empty).
  std::string digits_ = "0";
  std::int64_t exponent_ = 0;
};

}  // namespace varnok
