/*
 * Does decimal arithmetic on numbers held as a sign, a string of digits and a power of ten: 12.50
 * is the digits 1250 with exponent -2, so its trailing zero survives. parse() and the from_
 * functions build values without rounding. add() and divided_by_power_of_ten() prepare a finite
 * result and pass it to fixed(), which rounds to 28 digits and applies the exponent limits. The
 * code relies on finite coefficients having no leading zeros and on zero being exactly "0",
 * because lengths serve as magnitudes and is_zero() compares text.
 */
#include "finance_core/decimal.h"

#include <QChar>
#include <QList>
#include <algorithm>
#include <cctype>

#include "core/number_text.h"
#include "core/text_util.h"

namespace varnok {

namespace {

// The ledger's arithmetic context: 28 digits, half-even, exponent limits +-999999, no clamping.
constexpr std::int64_t kPrec = 28;
constexpr std::int64_t kEmax = 999999;
constexpr std::int64_t kEmin = -999999;
// The lowest exponent a rounded result can carry: -999999 - 28 + 1 = -1000026. kEtop is the
// highest for a full 28-digit coefficient: 999999 - 28 + 1 = 999972.
constexpr std::int64_t kEtiny = kEmin - kPrec + 1;
constexpr std::int64_t kEtop = kEmax - kPrec + 1;
// Exponent bounds a parsed number may carry (the library's largest context).
constexpr __int128 kMaxParseEmax = 999999999999999999LL;
// Both parse bounds fit in 64 bits, so parse() can narrow its 128-bit exponent once they have been
// checked.
constexpr __int128 kMinParseEtiny = -999999999999999999LL - 999999999999999998LL;

// Gives an empty string for zero. Callers building a coefficient turn that into "0"; a NaN payload
// stays empty.
std::string strip_leading_zeros(const std::string& digits) {
  const size_t first = digits.find_first_not_of('0');
  return first == std::string::npos ? std::string() : digits.substr(first);
}

bool all_digits(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Compares two digit strings without leading zeros as whole numbers.
int compare_digits(const std::string& a, const std::string& b) {
  // Without leading zeros the longer string is the larger number; at equal length, text order is
  // numeric order.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string add_digits(const std::string& a, const std::string& b) {
  std::string out;
  out.reserve(std::max(a.size(), b.size()) + 1);
  int carry = 0;
  // Works from the last digit and runs on while a carry remains, so 999 + 1 gains a fourth digit
  // and gives 1000.
  for (size_t i = 0; i < a.size() || i < b.size() || carry; ++i) {
    int d = carry;
    if (i < a.size()) d += a[a.size() - 1 - i] - '0';
    if (i < b.size()) d += b[b.size() - 1 - i] - '0';
    out.push_back(static_cast<char>('0' + d % 10));
    carry = d / 10;
  }
  std::reverse(out.begin(), out.end());
  const std::string stripped = strip_leading_zeros(out);
  return stripped.empty() ? "0" : stripped;
}

// a - b for a >= b.
std::string subtract_digits(const std::string& a, const std::string& b) {
  std::string out;
  out.reserve(a.size());
  int borrow = 0;
  // With a >= b no borrow is left after the first digit of a. Leading zeros can appear, as in 1000
  // - 1 = 0999, and are stripped below.
  for (size_t i = 0; i < a.size(); ++i) {
    int d = (a[a.size() - 1 - i] - '0') - borrow;
    if (i < b.size()) d -= b[b.size() - 1 - i] - '0';
    borrow = d < 0 ? 1 : 0;
    if (d < 0) d += 10;
    out.push_back(static_cast<char>('0' + d));
  }
  std::reverse(out.begin(), out.end());
  const std::string stripped = strip_leading_zeros(out);
  return stripped.empty() ? "0" : stripped;
}

bool zeros_from(const std::string& digits, size_t from) {
  return digits.find_first_not_of('0', from) == std::string::npos;
}

// Whether keeping the first `keep` digits rounds half-even upwards.
bool rounds_up_half_even(const std::string& digits, size_t keep) {
  // Needs keep to be less than the number of digits. Keeping one digit, 25 stays at 2 and 35 goes
  // up to 4, while 251 goes up to 3 because it is above the half.
  const char first = digits[keep];
  if (first > '5') return true;
  if (first < '5') return false;
  if (!zeros_from(digits, keep + 1)) return true;
  // An exact half: up only when the kept digit is odd.
  return keep > 0 && ((digits[keep - 1] - '0') % 2 == 1);
}

}  // namespace

std::optional<Decimal> Decimal::parse(const QString& text) {
  std::string s;
  const QList<uint> points = py_strip(text).toUcs4();
  s.reserve(points.size());
  for (uint cp : points) {
    if (cp == '_') continue;
    if (cp < 128) {
      // Other scripts' digits become ASCII here and other non-ASCII characters are rejected, so
      // the byte-wise scanning below is enough.
      s.push_back(static_cast<char>(cp));
    } else if (QChar::category(static_cast<char32_t>(cp)) == QChar::Number_DecimalDigit) {
      const int d = QChar::digitValue(static_cast<char32_t>(cp));
      if (d < 0 || d > 9) return std::nullopt;
      s.push_back(static_cast<char>('0' + d));
    } else {
      return std::nullopt;
    }
  }
  Decimal out;
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    out.negative_ = s[i] == '-';
    ++i;
  }
  std::string rest = s.substr(i);
  std::string lower = rest;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "inf" || lower == "infinity") {
    out.kind_ = Kind::Infinity;
    out.digits_.clear();
    return out;
  }
  for (const auto& [prefix, kind] : {std::pair{std::string("snan"), Kind::SNaN},
                                     std::pair{std::string("nan"), Kind::NaN}}) {
    if (lower.rfind(prefix, 0) == 0) {
      const std::string payload = lower.substr(prefix.size());
      // Text after the prefix must be digits or nothing: "nan12" has payload 12, "nanx" is no
      // number.
      if (!all_digits(payload)) return std::nullopt;
      out.kind_ = kind;
      out.digits_ = strip_leading_zeros(payload);
      return out;
    }
  }
  size_t p = 0;
  const size_t int_start = p;
  while (p < rest.size() && std::isdigit(static_cast<unsigned char>(rest[p]))) ++p;
  std::string int_part = rest.substr(int_start, p - int_start);
  std::string frac_part;
  if (p < rest.size() && rest[p] == '.') {
    ++p;
    const size_t frac_start = p;
    while (p < rest.size() && std::isdigit(static_cast<unsigned char>(rest[p]))) ++p;
    frac_part = rest.substr(frac_start, p - frac_start);
  }
  // Either side of the point may be empty, so "5." and ".5" are numbers, but "." is not.
  if (int_part.empty() && frac_part.empty()) return std::nullopt;
  __int128 exponent = 0;
  if (p < rest.size() && (rest[p] == 'e' || rest[p] == 'E')) {
    ++p;
    bool exp_negative = false;
    if (p < rest.size() && (rest[p] == '+' || rest[p] == '-')) {
      exp_negative = rest[p] == '-';
      ++p;
    }
    const size_t exp_start = p;
    while (p < rest.size() && std::isdigit(static_cast<unsigned char>(rest[p]))) ++p;
    if (p == exp_start) return std::nullopt;
    const std::string exp_digits = strip_leading_zeros(rest.substr(exp_start, p - exp_start));
    // Anything with more digits is far outside every exponent limit.
    if (exp_digits.size() > 20) return std::nullopt;
    for (char c : exp_digits) exponent = exponent * 10 + (c - '0');
    if (exp_negative) exponent = -exponent;
  }
  if (p != rest.size()) return std::nullopt;
  // Joining the parts drops the point, and the exponent falls by the number of fraction digits.
  // "1.5e3" gives digits 15 and exponent 3 - 1 = 2; "0.05" gives 5 and -2.
  const std::string coefficient = strip_leading_zeros(int_part + frac_part);
  out.digits_ = coefficient.empty() ? "0" : coefficient;
  exponent -= static_cast<__int128>(frac_part.size());
  // The exponent of the first digit. It is checked in 128 bits, before the cast that could
  // otherwise overflow.
  const __int128 adjusted = exponent + static_cast<__int128>(out.digits_.size()) - 1;
  if (adjusted > kMaxParseEmax || exponent < kMinParseEtiny) return std::nullopt;
  out.exponent_ = static_cast<std::int64_t>(exponent);
  return out;
}

// 999999999999999 has 15 digits and exponent 0, so it passes; 1E+15 has one digit and needs an
// exponent of at most 14, so it fails. Zero passes whatever its exponent.
bool Decimal::is_ledger_amount() const {
  if (kind_ != Kind::Finite) return false;
  // |c| * 10**e < 10**15 exactly when the coefficient's digits plus the exponent are at most 15.
  return is_zero() || exponent_ <= 15 - static_cast<std::int64_t>(digits_.size());
}

Decimal Decimal::from_double(double value) {
  // The repr text always parses ("inf", "nan", "1e-05", "15.0").
  return *parse(QString::fromStdString(py_float_repr(value)));
}

Decimal Decimal::from_int(std::int64_t value) {
  Decimal out;
  out.negative_ = value < 0;
  // Negating in unsigned arithmetic also works for the lowest 64-bit value, whose magnitude does
  // not fit in a signed one.
  const std::uint64_t magnitude =
      value < 0 ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
  out.digits_ = std::to_string(magnitude);
  return out;
}

QString Decimal::to_string() const {
  std::string out = negative_ ? "-" : "";
  switch (kind_) {
    case Kind::Infinity:
      return QString::fromLatin1(out + "Infinity");
    case Kind::NaN:
      return QString::fromLatin1(out + "NaN" + digits_);
    case Kind::SNaN:
      return QString::fromLatin1(out + "sNaN" + digits_);
    case Kind::Finite:
      break;
  }
  const auto length = static_cast<std::int64_t>(digits_.size());
  const std::int64_t left_digits = exponent_ + length;
  // Plain notation is used when the exponent is not positive and at most five zeros follow the
  // point. Digits 1 with exponent -6 give left_digits -5 and "0.000001"; exponent -7 gives -6, so
  // the point goes after the first digit and the text is "1E-7".
  std::int64_t dot_place = (exponent_ <= 0 && left_digits > -6) ? left_digits : 1;
  if (dot_place <= 0) {
    out += "0." + std::string(static_cast<size_t>(-dot_place), '0') + digits_;
  } else if (dot_place >= length) {
    out += digits_ + std::string(static_cast<size_t>(dot_place - length), '0');
  } else {
    out += digits_.substr(0, static_cast<size_t>(dot_place)) + "." +
           digits_.substr(static_cast<size_t>(dot_place));
  }
  if (left_digits != dot_place) {
    const std::int64_t e = left_digits - dot_place;
    out += (e < 0 ? "E-" : "E+") + std::to_string(e < 0 ? -e : e);
  }
  return QString::fromLatin1(out);
}

Decimal Decimal::abs() const {
  Decimal out = *this;
  out.negative_ = false;
  return out;
}

Decimal Decimal::negated() const {
  Decimal out = *this;
  out.negative_ = !negative_;
  return out;
}

// Does not go through fixed(), so nothing is rounded and the exponent limits are not applied.
// Infinity and NaN come back unchanged.
Decimal Decimal::scaled(std::int64_t power) const {
  Decimal out = *this;
  if (kind_ == Kind::Finite) out.exponent_ += power;
  return out;
}

// Keeps the sign and payload; fixed() cuts a payload that is too long.
Decimal Decimal::quiet_nan(const Decimal& from) {
  Decimal out = from;
  out.kind_ = Kind::NaN;
  return out.fixed();
}

Decimal Decimal::divided_by_power_of_ten(int places) const {
  if (is_nan()) return quiet_nan(*this);
  if (kind_ == Kind::Infinity) return *this;
  Decimal out = *this;
  if (is_zero()) return out.fixed();
  // The exact quotient at the ideal exponent, or as close to it as its digits allow.
  out.exponent_ -= places;
  // Trailing zeros are dropped until the original exponent is reached. 1000 / 100 starts as 1000
  // with exponent -2 and stops at 10 with exponent 0; 1234 / 100 has no zero to drop and stays
  // 12.34.
  while (out.exponent_ < exponent_ && out.digits_.size() > 1 && out.digits_.back() == '0') {
    out.digits_.pop_back();
    ++out.exponent_;
  }
  return out.fixed();
}

Decimal Decimal::fixed() const {
  if (is_nan()) {
    Decimal out = *this;
    // A payload keeps at most precision digits, the lowest ones.
    if (static_cast<std::int64_t>(out.digits_.size()) > kPrec) {
      out.digits_ = strip_leading_zeros(out.digits_.substr(out.digits_.size() - kPrec));
    }
    return out;
  }
  if (kind_ == Kind::Infinity) return *this;
  Decimal out = *this;
  if (is_zero()) {
    // Zero has no digits to round, so its exponent is just moved into range.
    out.exponent_ = std::min(std::max(exponent_, kEtiny), kEmax);
    return out;
  }
  auto overflow = [this] {
    Decimal inf;
    inf.kind_ = Kind::Infinity;
    inf.negative_ = negative_;
    inf.digits_.clear();
    return inf;
  };
  const auto length = static_cast<std::int64_t>(digits_.size());
  // The exponent at which exactly 28 digits remain. For 30 digits with exponent 0 it is 2, so keep
  // below becomes 28. Raising it to kEtiny leaves fewer digits for very small numbers.
  std::int64_t exp_min = length + exponent_ - kPrec;
  if (exp_min > kEtop) return overflow();
  exp_min = std::max(exp_min, kEtiny);
  if (exponent_ >= exp_min) return out;
  std::int64_t keep = length + exponent_ - exp_min;
  std::string digits = digits_;
  if (keep < 0) {
    // Far below the last kept place: only its sign of being non-zero matters.
    digits = "1";
    keep = 0;
  }
  const bool up = rounds_up_half_even(digits, static_cast<size_t>(keep));
  std::string coefficient = keep > 0 ? digits.substr(0, static_cast<size_t>(keep)) : "0";
  if (up) {
    coefficient = add_digits(coefficient, "1");
    // The carry can add a digit: 29 nines keep 28, round up to a 1 with 28 zeros, and lose one
    // zero while the exponent grows by one. That growth is why the overflow check is repeated
    // below.
    if (static_cast<std::int64_t>(coefficient.size()) > kPrec) {
      coefficient.pop_back();
      ++exp_min;
    }
  }
  if (exp_min > kEtop) return overflow();
  out.digits_ = coefficient;
  out.exponent_ = exp_min;
  return out;
}

Decimal Decimal::add(const Decimal& a, const Decimal& b_in, bool subtract) {
  // NaNs are checked on the operands as given, before a subtrahend changes sign.
  if (a.is_snan()) return quiet_nan(a);
  if (b_in.is_snan()) return quiet_nan(b_in);
  if (a.kind_ == Kind::NaN) return a.fixed();
  if (b_in.kind_ == Kind::NaN) return b_in.fixed();
  const Decimal b = subtract ? b_in.negated() : b_in;
  if (a.kind_ == Kind::Infinity) {
    // Opposite infinities have no defined sum. With equal signs, or a finite other side, the
    // infinity is the result.
    if (b.kind_ == Kind::Infinity && a.negative_ != b.negative_) {
      Decimal nan;
      nan.kind_ = Kind::NaN;
      nan.digits_.clear();
      return nan;
    }
    return a;
  }
  if (b.kind_ == Kind::Infinity) return b;

  const std::int64_t exp = std::min(a.exponent_, b.exponent_);
  // Appends zeros to reach a lower exponent without changing the value. The target must not be
  // above d's exponent, or the zero count would be negative.
  auto rescaled = [](const Decimal& d, std::int64_t to) {
    Decimal out = d;
    if (!d.is_zero()) out.digits_ += std::string(static_cast<size_t>(d.exponent_ - to), '0');
    out.exponent_ = to;
    return out;
  };
  if (a.is_zero() && b.is_zero()) {
    Decimal out;
    out.negative_ = a.negative_ && b.negative_;
    out.exponent_ = exp;
    return out.fixed();
  }
  // The sum takes the lower exponent, so 0.00 + 5 is 5.00. The bound stops a zero with a tiny
  // exponent from adding more than 29 digits, which fixed() would round away anyway.
  if (a.is_zero()) return rescaled(b, std::max(exp, b.exponent_ - kPrec - 1)).fixed();
  if (b.is_zero()) return rescaled(a, std::max(exp, a.exponent_ - kPrec - 1)).fixed();

  // Align the exponents. An operand far below the other's last rounding place is replaced by
  // a single unit just below it: the rounded sum is the same and no huge gap is filled.
  Decimal big = a.exponent_ >= b.exponent_ ? a : b;
  Decimal small = a.exponent_ >= b.exponent_ ? b : a;
  const auto big_len = static_cast<std::int64_t>(big.digits_.size());
  const std::int64_t floor_exp = big.exponent_ + std::min<std::int64_t>(-1, big_len - kPrec - 2);
  if (static_cast<std::int64_t>(small.digits_.size()) + small.exponent_ - 1 < floor_exp) {
    small.digits_ = "1";
    small.exponent_ = floor_exp;
  }
  big.digits_ += std::string(static_cast<size_t>(big.exponent_ - small.exponent_), '0');
  big.exponent_ = small.exponent_;

  Decimal out;
  out.exponent_ = big.exponent_;
  if (big.negative_ == small.negative_) {
    out.negative_ = big.negative_;
    out.digits_ = add_digits(big.digits_, small.digits_);
  } else {
    const int order = compare_digits(big.digits_, small.digits_);
    // Equal magnitudes cancel to a positive zero at the lower exponent: 1.50 - 1.50 is 0.00.
    if (order == 0) {
      out.exponent_ = exp;
      return out.fixed();
    }
    // subtract_digits() needs the larger number first, and the result takes that number's sign.
    const Decimal& larger = order > 0 ? big : small;
    const Decimal& smaller = order > 0 ? small : big;
    out.negative_ = larger.negative_;
    out.digits_ = subtract_digits(larger.digits_, smaller.digits_);
  }
  return out.fixed();
}

std::optional<int> Decimal::compare(const Decimal& a, const Decimal& b) {
  if (a.is_nan() || b.is_nan()) return std::nullopt;
  auto sign_of = [](const Decimal& d) { return d.is_zero() ? 0 : (d.negative_ ? -1 : 1); };
  const int sa = sign_of(a);
  const int sb = sign_of(b);
  // Different signs settle the order without looking at digits. Zero counts as its own sign, which
  // makes -0 equal 0.
  if (sa != sb) return sa < sb ? -1 : 1;
  if (sa == 0) return 0;
  const bool ia = a.kind_ == Kind::Infinity;
  const bool ib = b.kind_ == Kind::Infinity;
  int magnitude = 0;
  if (ia || ib) {
    magnitude = ia == ib ? 0 : (ia ? 1 : -1);
  } else {
    // The power of ten just above the first digit, so a higher one means a larger magnitude. No
    // digits are padded until these agree, which keeps far-apart exponents cheap.
    const std::int64_t adj_a = a.exponent_ + static_cast<std::int64_t>(a.digits_.size());
    const std::int64_t adj_b = b.exponent_ + static_cast<std::int64_t>(b.digits_.size());
    if (adj_a != adj_b) {
      magnitude = adj_a < adj_b ? -1 : 1;
    } else {
      const size_t width = std::max(a.digits_.size(), b.digits_.size());
      std::string da = a.digits_;
      std::string db = b.digits_;
      // With the first digits aligned, zeros at the end only fill places: 1.0 is 10 and 1 becomes
      // 10, so they compare equal.
      da.resize(width, '0');
      db.resize(width, '0');
      const int c = da.compare(db);
      magnitude = c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
  }
  // Between negative numbers the larger magnitude is the smaller value.
  return sa < 0 ? -magnitude : magnitude;
}

}  // namespace varnok
