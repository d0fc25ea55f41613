#pragma once
// Stripe statement exports.
#include "finance_core/importers/base.h"

namespace varnok::stripe {

inline const QString SOURCE = QStringLiteral("stripe_csv");

// The rows of a decoded Stripe export.
QList<ImportRow> parse_stripe_csv(const QString& text);

}  // namespace varnok::stripe
