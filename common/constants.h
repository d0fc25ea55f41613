#pragma once
// Fixed data shared by the converter, the pickers, the settings dialog, the dashboard and the rate
// manager: the program's identity, the currency name table and its rules, the default converter
// rows, the refresh-interval choices and the shared text colours.
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <map>

namespace varnok {

// Identity. Three names with the same value; each caller uses its own.
inline const QString APP_NAME = QStringLiteral("Varnok");
inline const QString APP_DIR_NAME = QStringLiteral("Varnok");
inline const QString STARTUP_REGISTRY_NAME = QStringLiteral("Varnok");
inline const QString APP_VERSION = QStringLiteral("2.0");
inline const QString OFFICIAL_WEBSITE_URL = QStringLiteral("https://varnok.example/");

// Currency code (upper case) -> language code ("zh", "en", "es", "de", "fr", "ja", "ko") -> name.
// Ordered by code. Not for use from other static initialisers.
extern const std::map<QString, QMap<QString, QString>> CURRENCY_NAMES_ML;

// The converter's rows when the state file holds none, in order.
extern const QStringList DEFAULT_ROW_CODES;

inline constexpr int REFRESH_INTERVAL_MINUTES_DEFAULT = 1;
inline constexpr int REFRESH_INTERVAL_MS = REFRESH_INTERVAL_MINUTES_DEFAULT * 60 * 1000;
// The settings dialog's refresh choices in minutes, in order.
extern const QList<int> REFRESH_INTERVAL_OPTIONS;
// Minutes -> interface text key, for the seven longest choices only.
extern const QMap<int, QString> REFRESH_INTERVAL_LABEL_KEYS;

// Text colours for style sheets ("#rrggbb").
inline constexpr char UI_TEXT_PRIMARY[] = "#d4d4d0";
inline constexpr char UI_TEXT_FIELD[] = "#d0d0cc";
inline constexpr char UI_TEXT_EMPHASIS[] = "#d8d6d2";
inline constexpr char UI_SUBSCRIPTION_GROUP_NAME[] = "#e0dcd8";
inline constexpr char UI_SUBSCRIPTION_GROUP_AMOUNT[] = "#a8a8a0";
inline constexpr char UI_SUBSCRIPTION_ITEM_NAME[] = "#b0aca6";
inline constexpr char UI_SUBSCRIPTION_ITEM_AMOUNT[] = "#8f8f8c";

// The name of `code` (exact, case-sensitive lookup) in `lang_code`, else in English; for a code
// outside the table `fallback`, else the code.
QString get_localized_name(const QString& code, const QString& lang_code, const QString& fallback = {});

// "CODE Name" with the name trimmed; the code alone when the name is empty or is the code itself.
QString currency_combo_label(const QString& code, const QString& localized_name);

// Every code of `raw_catalog` and of the table, named in `lang_code` (raw names as the fallback),
// ordered by code.
QMap<QString, QString> build_localized_catalog(const QMap<QString, QString>& raw_catalog,
                                               const QString& lang_code);

// The dashboard pickers' order: CNY, USD, the default rows, then the rest by code.
QStringList currency_codes_for_picker();

// The settlement currency as stored and shown: stripped and upper-cased; an empty code is "USD".
QString normalize_settlement_currency(const QString& code);

// The seven dashboard visibility keys ("dashboard_visibility" in "dashboard.json"), in stored order.
const QStringList& DASHBOARD_VISIBILITY_KEYS();

}  // namespace varnok
