#pragma once
// Wise statement exports.
#include "finance_core/importers/base.h"

namespace varnok::wise {

inline const QString SOURCE = QStringLiteral("wise_csv");

// The rows of a decoded Wise export.
QList<ImportRow> parse_wise_csv(const QString& text);

}  // namespace varnok::wise
