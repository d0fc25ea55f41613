#pragma once
// Alipay statement exports.
#include "finance_core/importers/base.h"

namespace varnok::alipay {

inline const QString SOURCE = QStringLiteral("alipay_csv");

// The rows of a decoded Alipay export.
QList<ImportRow> parse_alipay_csv(const QString& text);

}  // namespace varnok::alipay
