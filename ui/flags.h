#pragma once
// Flag images of currencies, world-clock cities and countries. The drawings are compiled into
// the program as resources under ":/flags/<key>.svg"; each is rendered on its first request and
// kept until the process ends. Interface thread only (the memo takes no lock).
#include <QHash>
#include <QPixmap>
#include <QString>
#include <optional>

class QLabel;

namespace varnok {

// Upper-case currency code -> flag key (lower-case ISO 3166-1 alpha-2, "eu" for the euro).
const QHash<QString, QString>& CURRENCY_TO_ISO();
// World-clock preset city id -> flag key.
const QHash<QString, QString>& CITY_TO_ISO();

// The flag of a two-letter key in any letter case, rendered at the drawing's own size. A repeated
// request with the same text returns the memoised image (same cacheKey()); none for an unknown
// key or a drawing that cannot be loaded.
std::optional<QPixmap> flag_pixmap(const QString& iso);
// By currency code (upper-cased, not trimmed); none for a code outside CURRENCY_TO_ISO.
std::optional<QPixmap> get_currency_flag_pixmap(const QString& code);
// By city id exactly as given; none for an id outside CITY_TO_ISO (every UTC pseudo-city).
std::optional<QPixmap> get_city_flag_pixmap(const QString& city_id);

// Fits a flag to the label at the label's device pixel ratio, keeping the aspect ratio; clears
// the label for none or a null image.
void _apply_flag_pixmap_to_label(QLabel* label, const std::optional<QPixmap>& pixmap);
// The flag of a country code (any letter case) fitted to the label; an empty or unknown code
// clears it.
void _apply_flag_pixmap_to_label(QLabel* label, const QString& country_code);

// The flag keys that have a drawing.
QList<QString> _flag_keys();

}  // namespace varnok
