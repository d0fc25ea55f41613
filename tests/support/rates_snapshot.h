#pragma once
// A rate snapshot as a rate service might deliver it, for tests of the converter.
// Header-only: it needs the application's rate types, which the support library does not link.
#include <QString>
#include <initializer_list>
#include <utility>

#include "common/rate_sources.h"

namespace varnok::test {

inline ExchangeSnapshot rates_snapshot(std::initializer_list<std::pair<const char*, double>> eur_rates,
                                       const QString& updated_at = QStringLiteral("2026-03-05 14:03:00"),
                                       const QString& info_url = QString()) {
  ExchangeSnapshot s;
  s.date = QStringLiteral("2026-03-05");
  for (const auto& [code, rate] : eur_rates) s.eur_rates.set(QString::fromLatin1(code), rate);
  s.updated_at = updated_at;
  s.source_info_url = info_url;
  return s;
}

}  // namespace varnok::test
