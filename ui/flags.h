#pragma once
// Flag images of currencies, world-clock cities and countries. The drawings are compiled into
// the program as resources under ":/flags/<key>.svg"; each is rendered on its first request and
// kept until the process ends. Interface thread only (the memos take no lock); a prefetch draws on
// the pool and fills the memo on the interface thread.
#include <QHash>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

class QLabel;
class QWidget;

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

// A box a flag is shown in: logical size and device pixel ratio.
struct FlagBox {
  QSize size;
  qreal dpr = 1.0;
};
// The box of a widget as it is now (its size and device pixel ratio).
FlagBox flag_box(const QWidget* widget);
// The box of a picker option's image, at the application's device pixel ratio.
FlagBox picker_flag_box();

// The same flags drawn straight at the size they are shown: the drawing fitted inside the box
// (aspect ratio kept) at its device pixel ratio, marked with that ratio. Memoised by (text, device
// size): a repeated request returns the same image. This is what widgets ask for; a full-size
// image costs about a hundred times the memory of a label-sized one.
std::optional<QPixmap> flag_pixmap(const QString& iso, const FlagBox& box);
std::optional<QPixmap> get_currency_flag_pixmap(const QString& code, const FlagBox& box);
std::optional<QPixmap> get_city_flag_pixmap(const QString& city_id, const FlagBox& box);
// Starts drawing on the thread pool the flags of these currency codes for `box` that are neither
// drawn nor started yet, so the interface thread does other work meanwhile. A request for one
// takes its drawing (waiting for it, or drawing it itself when no thread has begun): the same
// image a request alone would have drawn.
void prefetch_currency_flag_pixmaps(const QStringList& codes, const FlagBox& box);

// Fits a flag to the label at the label's device pixel ratio, keeping the aspect ratio; clears
// the label for none or a null image.
void _apply_flag_pixmap_to_label(QLabel* label, const std::optional<QPixmap>& pixmap);
// The flag of a country code (any letter case) drawn for the label's box; an empty or unknown
// code clears it.
void _apply_flag_pixmap_to_label(QLabel* label, const QString& country_code);

// The flag keys that have a drawing.
QList<QString> _flag_keys();

}  // namespace varnok
