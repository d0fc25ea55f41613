#pragma once
// Where exchange rates come from (the three rate services) and what one set of them is.
#include "core/json_file.h"

#include <QDate>
#include <QHash>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace varnok {

// One public rate service.
struct RateSourceSpec {
  QString id;
  QString rates_url;  // one GET of this address fetches the rates
  QString info_url;   // the service's information page, linked from the status line
  bool uses_wise_bearer = false;

  bool operator==(const RateSourceSpec&) const = default;
};

// The three services in the settings dialog's order: "wise", "open_er", "frankfurter". Their
// rates addresses are read once, on first use, from VARNOK_WISE_RATES_URL,
// VARNOK_OPEN_ER_RATES_URL and VARNOK_FRANKFURTER_RATES_URL, else the HTTPS defaults.
class RateSourceTable {
 public:
  using const_iterator = std::vector<RateSourceSpec>::const_iterator;
  const std::vector<RateSourceSpec>& list() const;
  const_iterator begin() const { return list().begin(); }
  const_iterator end() const { return list().end(); }
  std::size_t size() const { return list().size(); }
  const RateSourceSpec& operator[](std::size_t i) const { return list()[i]; }
};
inline constexpr RateSourceTable RATE_SOURCES{};

inline const QString DEFAULT_RATE_SOURCE_ID = QStringLiteral("open_er");

// The record whose id equals `source_id` exactly (no trimming, no case folding), or nothing.
std::optional<RateSourceSpec> rate_source_by_id(const QString& source_id);

// Currency code to units per euro, in the order the codes were first met.
class RateMap {
 public:
  using Entry = std::pair<QString, double>;
  using const_iterator = std::vector<Entry>::const_iterator;

  // A new code goes last; a known code takes the new rate and keeps its place.
  void set(const QString& code, double rate);
  std::optional<double> value(const QString& code) const;
  bool contains(const QString& code) const { return index_.contains(code); }
  qsizetype size() const { return static_cast<qsizetype>(entries_.size()); }
  bool empty() const { return entries_.empty(); }
  QStringList codes() const;
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

  bool operator==(const RateMap& other) const { return entries_ == other.entries_; }

 private:
  std::vector<Entry> entries_;
  QHash<QString, std::size_t> index_;
};

// One set of euro-based rates. Published snapshots are shared read-only and never changed.
struct ExchangeSnapshot {
  QString date;        // the rates' date, "%Y-%m-%d" as the service gave it
  RateMap eur_rates;   // upper-case code to units per euro
  QString updated_at;  // local time of the fetch, "%Y-%m-%d %H:%M:%S"
  QString source;
  QString source_id = DEFAULT_RATE_SOURCE_ID;
  QString source_info_url;

  bool operator==(const ExchangeSnapshot&) const = default;
};

// amount x rate(to) / rate(from), codes looked up in upper case; nothing when either rate is
// missing or zero.
std::optional<double> convert_amount(const ExchangeSnapshot& snapshot, double amount,
                                     const QString& from_code, const QString& to_code);

// A rate service's answer that cannot be read.
class RateParseError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

struct ParsedRates {
  RateMap rates;  // always holds "EUR" (1.0 unless the answer gave it another value)
  QString date;
};

// Reads the decoded answer of the service `source_id`; `today` is the date used when the answer
// carries none. Throws RateParseError.
ParsedRates parse_rates_json(const QString& source_id, const ordered_json& payload,
                             const QDate& today = QDate::currentDate());

// A rate as the readers accept it: a JSON number, or a text holding a finite decimal number
// (blanks around it allowed, e.g. " 7.25", "1e3", "-.5"); nothing otherwise.
std::optional<double> rate_value(const ordered_json& value);

}  // namespace varnok

Q_DECLARE_METATYPE(varnok::ExchangeSnapshot)
