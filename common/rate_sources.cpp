/*
 * Describes the exchange-rate services, turns their JSON answers into one common form and converts
 * amounts with the result. parse_rates_json seeds the rates with EUR at 1 and the date with today,
 * then hands the payload to the reader for the given source, which adds rates and may replace the
 * date. Rates are units per one euro, and convert_amount relies on that to go from one currency to
 * another. A payload of the wrong overall shape raises RateParseError, and the partly filled
 * result is then discarded.
 */
#include "common/rate_sources.h"

#include "core/service_url.h"
#include "core/text_util.h"

#include <charconv>
#include <cmath>

namespace varnok {

// The table is built on the first call and kept for the life of the process, so the addresses are
// settled then and returned references stay valid.
const std::vector<RateSourceSpec>& RateSourceTable::list() const {
  static const std::vector<RateSourceSpec> table = {
      {QStringLiteral("wise"),
       service_url("VARNOK_WISE_RATES_URL", QStringLiteral("https://api.wise.com/v1/rates?source=EUR")),
       QStringLiteral("https://docs.wise.com/"), true},
      {QStringLiteral("open_er"),
       service_url("VARNOK_OPEN_ER_RATES_URL", QStringLiteral("https://open.er-api.com/v6/latest/EUR")),
       QStringLiteral("https://www.exchangerate-api.com/docs/overview"), false},
      {QStringLiteral("frankfurter"),
       service_url("VARNOK_FRANKFURTER_RATES_URL", QStringLiteral("https://api.frankfurter.dev/v1/latest")),
       QStringLiteral("https://frankfurter.dev/"), false},
  };
  return table;
}

// Returns a copy of the first entry whose id matches exactly, or nothing for an unknown id.
std::optional<RateSourceSpec> rate_source_by_id(const QString& source_id) {
  for (const RateSourceSpec& spec : RATE_SOURCES) {
    if (spec.id == source_id) return spec;
  }
  return std::nullopt;
}

// entries_ holds the pairs in order of first insertion and index_ maps a code to its position
// there. A repeated code overwrites the rate but keeps its place.
void RateMap::set(const QString& code, double rate) {
  const auto it = index_.constFind(code);
  if (it != index_.cend()) {
    entries_[*it].second = rate;
    return;
  }
  // The size is read before the append, so it is the position the new entry is about to take;
  // swapping these two lines would leave the index one too high.
  index_.insert(code, entries_.size());
  entries_.emplace_back(code, rate);
}

// The code is matched exactly; callers upper-case it first, as the readers do when they store it.
std::optional<double> RateMap::value(const QString& code) const {
  const auto it = index_.constFind(code);
  if (it == index_.cend()) return std::nullopt;
  return entries_[*it].second;
}

QStringList RateMap::codes() const {
  QStringList out;
  out.reserve(size());
  for (const Entry& e : entries_) out.append(e.first);
  return out;
}

// Goes through the euro: with USD at 1.25 and GBP at 0.8, 100 USD gives 100 * 0.8 / 1.25 = 64 GBP.
std::optional<double> convert_amount(const ExchangeSnapshot& snapshot, double amount,
                                     const QString& from_code, const QString& to_code) {
  const auto from = snapshot.eur_rates.value(from_code.toUpper());
  const auto to = snapshot.eur_rates.value(to_code.toUpper());
  // A zero rate counts as missing on either side: as the source it would divide by zero, as the
  // target it would turn every amount into zero.
  if (!from || !to || *from == 0.0 || *to == 0.0) return std::nullopt;
  return amount * *to / *from;
}

namespace {

// Accepts ASCII digits only and ignores the locale; std::isdigit would also need a cast for
// negative char values.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// [+-]? (digits [. digits?] | . digits) ([eE] [+-]? digits)?
bool is_decimal_syntax(const std::string& s) {
  // Accepts "5.", ".5" and "-1.2e3"; refuses ".", "1e", "1,5", "inf" and "0x10".
  std::size_t i = 0;
  const std::size_t n = s.size();
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t int_digits = 0, frac_digits = 0;
  while (i < n && is_digit(s[i])) ++i, ++int_digits;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && is_digit(s[i])) ++i, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < n && is_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  // Anything left over, such as a unit or an inner blank, makes the text invalid.
  return i == n;
}

std::optional<double> decimal_text_value(const QString& text) {
  const std::string s = py_strip(text).toStdString();
  if (!is_decimal_syntax(s)) return std::nullopt;
  // std::from_chars takes a leading minus but not a plus, so the plus is skipped. Reading s[0] is
  // valid because the syntax check has already refused an empty string.
  const std::size_t start = s[0] == '+' ? 1 : 0;
  double value = 0;
  const auto res = std::from_chars(s.data() + start, s.data() + s.size(), value);
  // A value outside the range of double, such as "1e999", passes the syntax check and is refused
  // here.
  if (res.ec != std::errc() || res.ptr != s.data() + s.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// The first ten characters of a text of at least ten, else nothing.
std::optional<QString> date_prefix(const ordered_json& value) {
  if (!value.is_string()) return std::nullopt;
  const QString text = to_q(value.get<std::string>());
  if (code_point_length(text) < 10) return std::nullopt;
  return code_point_left(text, 10);
}

// Python's truth value of a decoded JSON value.
bool truthy(const ordered_json& value) {
  if (value.is_null()) return false;
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0.0;
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  // Only arrays and objects get this far; they are true when they have at least one element.
  return !value.empty();
}

// Returns a pointer into the object, valid while the payload lives, or nullptr when the key is
// absent. A member holding JSON null gives a non-null pointer.
const ordered_json* member(const ordered_json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Adds every member of a rates object; one unreadable rate fails the whole answer.
void read_rates_object(const QString& source_id, const ordered_json& rates, RateMap& out) {
  if (!rates.is_object()) throw RateParseError(to_std(source_id) + ": rates is not an object");
  for (auto it = rates.begin(); it != rates.end(); ++it) {
    const auto rate = rate_value(it.value());
    if (!rate) throw RateParseError(to_std(source_id) + ": rate of " + it.key() + " is not a number");
    // Keys that differ only in case merge, the later one winning. An "EUR" member replaces the
    // seeded 1.0.
    out.set(to_q(it.key()).toUpper(), *rate);
  }
}

void read_open_er(const ordered_json& payload, ParsedRates& out) {
  const QString id = QStringLiteral("open_er");
  if (!payload.is_object()) throw RateParseError("open_er: expected JSON object");
  const ordered_json* result = member(payload, "result");
  if (!result || !result->is_string() || result->get_ref<const std::string&>() != "success") {
    throw RateParseError("open_er: not success");
  }
  const ordered_json* rates = member(payload, "rates");
  if (!rates) throw RateParseError("open_er: rates missing");
  read_rates_object(id, *rates, out.rates);
  const ordered_json* last = member(payload, "time_last_update_utc");
  // An update time that is null, empty or zero counts as absent, and the next update's time is
  // tried in its place.
  const ordered_json* candidate = (last && truthy(*last)) ? last : member(payload, "time_next_update_utc");
  if (candidate) {
    if (const auto date = date_prefix(*candidate)) out.date = *date;
  }
}

void read_frankfurter(const ordered_json& payload, ParsedRates& out) {
  if (!payload.is_object()) throw RateParseError("frankfurter: expected JSON object");
  // Missing rates are no error here, unlike in read_open_er; the result then holds EUR alone.
  if (const ordered_json* rates = member(payload, "rates")) {
    read_rates_object(QStringLiteral("frankfurter"), *rates, out.rates);
  }
  if (const ordered_json* date = member(payload, "date")) {
    if (const auto prefix = date_prefix(*date)) out.date = *prefix;
  }
}

// Expects an array with one object per currency and skips elements it cannot use, where the
// object-based readers reject the whole answer.
void read_wise(const ordered_json& payload, ParsedRates& out) {
  if (!payload.is_array()) throw RateParseError("wise: expected JSON array");
  for (const ordered_json& element : payload) {
    if (!element.is_object()) continue;
    const ordered_json* target = member(element, "target");
    const QString code = (target && target->is_string()) ? to_q(target->get<std::string>()).toUpper() : QString();
    const ordered_json* rate = member(element, "rate");
    // The rate must be a JSON number; text such as "1.1", which rate_value would accept, is
    // skipped.
    if (code.isEmpty() || !rate || !rate->is_number()) continue;
    out.rates.set(code, rate->get<double>());
  }
  // A separate pass, because an element without a usable rate can still supply the date. The first
  // time text that is long enough wins.
  for (const ordered_json& element : payload) {
    if (!element.is_object()) continue;
    const ordered_json* time = member(element, "time");
    if (!time) continue;
    if (const auto date = date_prefix(*time)) {
      out.date = *date;
      break;
    }
  }
}

}  // namespace

// Booleans, null, arrays and objects give nothing; nlohmann::json does not count a boolean as a
// number.
std::optional<double> rate_value(const ordered_json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) return decimal_text_value(to_q(value.get<std::string>()));
  return std::nullopt;
}

ParsedRates parse_rates_json(const QString& source_id, const ordered_json& payload, const QDate& today) {
  ParsedRates out;
  // Set before any reader runs, so EUR is the first code in the map and exists even if the service
  // omits its own base currency.
  out.rates.set(QStringLiteral("EUR"), 1.0);
  // Stays in place when the payload has no usable date.
  out.date = today.toString(QStringLiteral("yyyy-MM-dd"));
  if (source_id == QLatin1String("open_er")) {
    read_open_er(payload, out);
  } else if (source_id == QLatin1String("frankfurter")) {
    read_frankfurter(payload, out);
  } else if (source_id == QLatin1String("wise")) {
    read_wise(payload, out);
  } else {
    throw RateParseError("unknown source_id: " + to_std(source_id));
  }
  return out;
}

}  // namespace varnok
