#pragma once
// The mini rate card's rules without its widgets: which codes become rows, what the other rows
// show when one row is the base, and what the currency dialog's pickers give.
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "common/rate_sources.h"

namespace varnok {

// The first four codes with the empty ones dropped (no case change, duplicates kept).
QStringList mini_rate_row_codes(const QStringList& currencies);

// The texts of every row when row `active` is the base: the base amount converted with `dp`
// decimals (`_fmt`), or nothing where a row keeps its text (the base row itself, a row without a
// usable rate, or every row when the base text does not read or the base has no usable rate).
// A missing or zero rate is no rate.
QList<std::optional<QString>> mini_rate_conversions(const QStringList& codes, int active, const QString& base_text,
                                                    const RateMap& eur_rates, int dp);

// The dialog's choice: the pickers' codes in line order without empty ones and repeats; nothing
// when none is left.
std::optional<QStringList> mini_rate_dialog_result(const QList<QString>& picked);

}  // namespace varnok
