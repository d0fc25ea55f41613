#pragma once
// WeChat Pay statement exports.
#include "finance_core/importers/base.h"

namespace varnok::wechat {

inline const QString SOURCE = QStringLiteral("wechat_csv");

// The rows of a decoded WeChat Pay export.
QList<ImportRow> parse_wechat_csv(const QString& text);

}  // namespace varnok::wechat
