#pragma once
// The assistant's interface text in seven languages, and the colours of its send button.
#include <QHash>
#include <QString>
#include <QStringList>

namespace varnok {

// The text to show: Chinese for "zh", a table or pattern translation for es/de/fr/ja/ko, else
// the English text. Never fails.
QString _tr(const QString& lang, const QString& zh, const QString& en);

// Language code -> English text -> translation, for the five table languages.
const QHash<QString, QHash<QString, QString>>& AI_I18N();

// The English keys of the table, in table order.
const QStringList& ai_i18n_keys();

// Send button: enabled disc, disabled disc, the arrow on the disc.
inline constexpr const char* SEND_ACTIVE = "#ffffff";
inline constexpr const char* SEND_IDLE = "#3a3a3a";
inline constexpr const char* BG = "#0d0d0d";

}  // namespace varnok
