/*
 * Works out currency row codes and their converted texts without keeping state. The conversion
 * answers with one slot per code in the same order, so an index names the same row in both lists,
 * and an unset slot tells the caller to leave that row's text alone.
 */
#include "dashboard/mini_rate_rules.h"

#include "dashboard/dashboard_records.h"

namespace varnok {

namespace {

std::optional<double> usable_rate(const RateMap& rates, const QString& code) {
  const auto rate = rates.value(code);
  if (!rate || *rate == 0.0) return std::nullopt;
  return rate;
}

}  // namespace

QStringList mini_rate_row_codes(const QStringList& currencies) {
  QStringList codes;
  for (const QString& code : currencies.mid(0, 4)) {
    if (!code.isEmpty()) codes.append(code);
  }
  return codes;
}

QList<std::optional<QString>> mini_rate_conversions(const QStringList& codes, int active, const QString& base_text,
                                                    const RateMap& eur_rates, int dp) {
  QList<std::optional<QString>> out(codes.size());
  if (active < 0 || active >= codes.size()) return out;
  const auto base_amount = _parse_amt(base_text);
  if (!base_amount) return out;
  const auto base_rate = usable_rate(eur_rates, codes.at(active));
  if (!base_rate) return out;
  for (qsizetype i = 0; i < codes.size(); ++i) {
    if (i == active) continue;
    const auto rate = usable_rate(eur_rates, codes.at(i));
    if (!rate) continue;
    // Dividing by the base rate takes the amount to the unit the rates share: amount 10, base rate
    // 2 and row rate 3 give 10 * 3 / 2 = 15. usable_rate has already ruled out a zero divisor.
    out[i] = _fmt(*base_amount * *rate / *base_rate, dp);
  }
  return out;
}

std::optional<QStringList> mini_rate_dialog_result(const QList<QString>& picked) {
  QStringList codes;
  for (const QString& code : picked) {
    if (!code.isEmpty() && !codes.contains(code)) codes.append(code);
  }
  if (codes.isEmpty()) return std::nullopt;
  return codes;
}

}  // namespace varnok
