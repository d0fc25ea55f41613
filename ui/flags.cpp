/*
 * Turns currency codes and city ids into two-letter flag keys, and keys into pixmaps drawn from
 * SVG resources. There are two routes: one renders a drawing at its own size, the other at the
 * device pixels of a box, and each has its own memo. A sized request looks in its memo, then takes
 * a drawing already started by a prefetch, and only then draws by itself. Pool threads produce
 * QImage objects only; conversion to QPixmap and the changes to the memo and the pending map
 * happen in the requesting call, which must run on the interface thread.
 */
#include "ui/flags.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <QWidget>
#include <cmath>
#include <map>
#include <tuple>
#include <unordered_map>

namespace varnok {

namespace {

// The first two letters in lower case become the flag key, as "CHF" gives "ch" and "EUR" gives
// "eu". A new code needs a row in the exceptions only when that rule names the wrong flag.
const char* const kCurrencyCodes[] = {
    "AED", "AFN", "ALL", "AMD", "ANG", "AOA", "ARS", "AUD", "AWG", "AZN", "BAM", "BBD", "BDT", "BGN",
    "BHD", "BIF", "BMD", "BND", "BOB", "BRL", "BSD", "BTN", "BWP", "BYN", "BZD", "CAD", "CDF", "CHF",
    "CLP", "CNH", "CNY", "COP", "CRC", "CUC", "CUP", "CVE", "CZK", "DJF", "DKK", "DOP", "DZD", "EGP",
    "ERN", "ETB", "EUR", "FJD", "FKP", "GBP", "GEL", "GGP", "GHS", "GIP", "GMD", "GNF", "GTQ", "GYD",
    "HKD", "HNL", "HRK", "HTG", "HUF", "IDR", "ILS", "IMP", "INR", "IQD", "IRR", "ISK", "JEP", "JMD",
    "JOD", "JPY", "KES", "KGS", "KHR", "KMF", "KPW", "KRW", "KWD", "KYD", "KZT", "LAK", "LBP", "LKR",
    "LRD", "LSL", "LYD", "MAD", "MDL", "MGA", "MKD", "MMK", "MNT", "MOP", "MRU", "MUR", "MVR", "MWK",
    "MXN", "MYR", "MZN", "NAD", "NGN", "NIO", "NOK", "NPR", "NZD", "OMR", "PAB", "PEN", "PGK", "PHP",
    "PKR", "PLN", "PYG", "QAR", "RON", "RSD", "RUB", "RWF", "SAR", "SBD", "SCR", "SDG", "SEK", "SGD",
    "SHP", "SLE", "SLL", "SOS", "SRD", "STN", "SVC", "SYP", "SZL", "THB", "TJS", "TMT", "TND", "TOP",
    "TRY", "TTD", "TWD", "TZS", "UAH", "UGX", "USD", "UYU", "UZS", "VEF", "VES", "VND", "VUV", "WST",
    "XAF", "XCD", "XCG", "XOF", "XPF", "YER", "ZAR", "ZMW", "ZWG", "ZWL",
};

// Codes whose flag is not the country of their first two letters.
const char* const kCurrencyExceptions[][2] = {
    {"ANG", "cw"}, {"GGP", "gb"}, {"IMP", "gb"}, {"JEP", "gb"}, {"MGA", "fr"}, {"SVC", "us"},
    {"XAF", "cm"}, {"XCD", "bb"}, {"XCG", "cw"}, {"XOF", "sn"}, {"XPF", "pf"},
};

// Ids are matched exactly as written here, lower case with underscores; the city lookups fold no
// case.
const char* const kCityFlags[][2] = {
    {"dubai", "ae"},        {"buenos_aires", "ar"}, {"vienna", "at"},       {"sydney", "au"},
    {"melbourne", "au"},    {"brisbane", "au"},     {"perth", "au"},        {"adelaide", "au"},
    {"brussels", "be"},     {"sao_paulo", "br"},    {"vancouver", "ca"},    {"toronto", "ca"},
    {"zurich", "ch"},       {"geneva", "ch"},       {"beijing", "cn"},      {"shanghai", "cn"},
    {"prague", "cz"},       {"berlin", "de"},       {"frankfurt", "de"},    {"munich", "de"},
    {"copenhagen", "dk"},   {"cairo", "eg"},        {"madrid", "es"},       {"barcelona", "es"},
    {"helsinki", "fi"},     {"paris", "fr"},        {"london", "gb"},       {"athens", "gr"},
    {"hong_kong", "hk"},    {"budapest", "hu"},     {"jakarta", "id"},      {"dublin", "ie"},
    {"tel_aviv", "il"},     {"mumbai", "in"},       {"rome", "it"},         {"tokyo", "jp"},
    {"seoul", "kr"},        {"mexico_city", "mx"},  {"kuala_lumpur", "my"}, {"amsterdam", "nl"},
    {"oslo", "no"},         {"auckland", "nz"},     {"lima", "pe"},         {"manila", "ph"},
    {"warsaw", "pl"},       {"lisbon", "pt"},       {"moscow", "ru"},       {"stockholm", "se"},
    {"singapore", "sg"},    {"bangkok", "th"},      {"istanbul", "tr"},     {"taipei", "tw"},
    {"san_francisco", "us"}, {"new_york", "us"},    {"chicago", "us"},      {"ho_chi_minh", "vn"},
    {"johannesburg", "za"},
};

// Flag key -> resource path, built once from the compiled-in drawings.
const QHash<QString, QString>& flag_data() {
  static const QHash<QString, QString> data = [] {
    QHash<QString, QString> out;
    // Only names of two lower-case letters and ".svg" are taken, and the letters become the key.
    // Lookups lower the requested text to match.
    static const QRegularExpression name_re(QStringLiteral("^([a-z]{2})\\.svg$"));
    const QDir dir(QStringLiteral(":/flags"));
    for (const QString& name : dir.entryList(QDir::Files)) {
      const auto m = name_re.match(name);
      if (m.hasMatch()) out.insert(m.captured(1), dir.filePath(name));
    }
    return out;
  }();
  return data;
}

// None covers an unknown key, an unreadable file and a failed decode alike. The caller memoises
// that result too, so a failure is not tried again.
std::optional<QPixmap> render_flag(const QString& iso) {
  const auto& data = flag_data();
  const auto it = data.constFind(iso.toLower());
  if (it == data.constEnd()) return std::nullopt;
  QFile file(it.value());
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QPixmap pixmap;
  // No format named: the reader recognises the SVG document by its content.
  if (!pixmap.loadFromData(file.readAll()) || pixmap.isNull()) return std::nullopt;
  return pixmap;
}

// Logical size times the pixel ratio, each side rounded (halves to even) and at least 1.
QSize device_size(const FlagBox& box) {
  // A ratio of zero or less counts as 1. A 24 x 18 box at 1.25 is 30 x 22.5, which becomes 30 x 22
  // because the half goes to the even number.
  const qreal dpr = box.dpr > 0.0 ? box.dpr : 1.0;
  return {std::max(1, static_cast<int>(std::nearbyint(box.size.width() * dpr))),
          std::max(1, static_cast<int>(std::nearbyint(box.size.height() * dpr)))};
}

// Any thread, once flag_data() is built.
std::optional<QImage> render_flag_image(const QString& iso, const FlagBox& box) {
  const auto& data = flag_data();
  const auto it = data.constFind(iso.toLower());
  if (it == data.constEnd()) return std::nullopt;
  // Each call has its own renderer, image and painter, so drawings running side by side share only
  // the finished resource table, which they just read.
  QSvgRenderer renderer(it.value());
  if (!renderer.isValid() || renderer.defaultSize().isEmpty()) return std::nullopt;
  // The same fitting a smooth scale of the full drawing into the box gives.
  QSize size = renderer.defaultSize().scaled(device_size(box), Qt::KeepAspectRatio);
  // Fitting a very long or very tall drawing into a small box can round a side to 0, and a QImage
  // with an empty side is null and cannot be painted on.
  size = size.expandedTo(QSize(1, 1));
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised pixels, so the parts the drawing leaves open must be cleared
  // first.
  image.fill(Qt::transparent);
  {
    // The inner block ends the painter before the image is returned.
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
  }
  return image;
}

// Kept apart from the drawing because a QPixmap belongs to the interface thread while the image
// may come from the pool.
std::optional<QPixmap> flag_image_to_pixmap(std::optional<QImage> image, const FlagBox& box) {
  if (!image) return std::nullopt;
  QPixmap pixmap = QPixmap::fromImage(std::move(*image));
  if (pixmap.isNull()) return std::nullopt;
  // The ratio makes the pixels count as logical size: 48 x 32 pixels at ratio 2 are shown as 24 x
  // 16.
  pixmap.setDevicePixelRatio(box.dpr > 0.0 ? box.dpr : 1.0);
  return pixmap;
}

using SizedKey = std::tuple<QString, int, int, qreal>;

// The ratio is part of the key because equal pixel sizes can need different marks: 24 x 18 at 2
// and 48 x 36 at 1 are both 48 x 36 pixels. The text is kept as given, so "US" and "us" have
// separate entries for the same drawing.
SizedKey sized_key(const QString& iso, const FlagBox& box) {
  const QSize device = device_size(box);
  return {iso, device.width(), device.height(), box.dpr > 0.0 ? box.dpr : 1.0};
}

// Never destroyed: pixmaps must not outlive the application object's teardown order.
std::map<SizedKey, std::optional<QPixmap>>& sized_memo() {
  static auto* memo = new std::map<SizedKey, std::optional<QPixmap>>();
  return *memo;
}

// Drawings started on the pool, by the key they are memoised under once taken.
std::map<SizedKey, QFuture<std::optional<QImage>>>& pending_drawings() {
  static auto* pending = new std::map<SizedKey, QFuture<std::optional<QImage>>>();
  return *pending;
}

}  // namespace

FlagBox flag_box(const QWidget* widget) {
  // The default box has an invalid size of -1 x -1, which device_size() raises to 1 x 1.
  if (!widget) return {};
  const qreal dpr = widget->devicePixelRatioF();
  return {widget->size(), dpr > 0.0 ? dpr : 1.0};
}

FlagBox picker_flag_box() {
  const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
  return {QSize(24, 18), dpr > 0.0 ? dpr : 1.0};
}

std::optional<QPixmap> flag_pixmap(const QString& iso, const FlagBox& box) {
  auto& memo = sized_memo();
  SizedKey key = sized_key(iso, box);
  const auto it = memo.find(key);
  // A stored none is an answer too, so an unknown key is looked up just once per box.
  if (it != memo.end()) return it->second;
  std::optional<QImage> image;
  auto& pending = pending_drawings();
  if (const auto started = pending.find(key); started != pending.end()) {
    // Waits for the pool, or draws it here when no thread has taken it yet.
    image = started->second.result();
    // From here on the memo answers for this key, so the pending entry is no longer needed.
    pending.erase(started);
  } else {
    image = render_flag_image(iso, box);
  }
  return memo.emplace(std::move(key), flag_image_to_pixmap(std::move(image), box)).first->second;
}

void prefetch_currency_flag_pixmaps(const QStringList& codes, const FlagBox& box) {
  const auto& isos = CURRENCY_TO_ISO();
  flag_data();  // built here, read by the pool
  auto& pending = pending_drawings();
  for (const QString& code : codes) {
    const auto it = isos.constFind(code.toUpper());
    if (it == isos.constEnd()) continue;
    SizedKey key = sized_key(it.value(), box);
    // Codes that share a flag start one drawing: GBP, GGP, IMP and JEP all lead to "gb", and the
    // first of them fills the pending entry that the others find.
    if (sized_memo().count(key) || pending.count(key)) continue;
    // The key text and the box are captured by value, since the task may run after this call has
    // returned and its arguments are gone.
    pending.emplace(std::move(key),
                    QtConcurrent::run([iso = it.value(), box] { return render_flag_image(iso, box); }));
  }
}

std::optional<QPixmap> get_currency_flag_pixmap(const QString& code, const FlagBox& box) {
  const auto& map = CURRENCY_TO_ISO();
  const auto it = map.constFind(code.toUpper());
  if (it == map.constEnd()) return std::nullopt;
  return flag_pixmap(it.value(), box);
}

std::optional<QPixmap> get_city_flag_pixmap(const QString& city_id, const FlagBox& box) {
  const auto& map = CITY_TO_ISO();
  const auto it = map.constFind(city_id);
  if (it == map.constEnd()) return std::nullopt;
  return flag_pixmap(it.value(), box);
}

const QHash<QString, QString>& CURRENCY_TO_ISO() {
  static const QHash<QString, QString> map = [] {
    QHash<QString, QString> out;
    for (const char* code : kCurrencyCodes) {
      const QString c = QString::fromLatin1(code);
      out.insert(c, c.left(2).toLower());
    }
    // Must follow the loop above, because insert() replaces the earlier value: "XOF" is first
    // entered as "xo" and then becomes "sn".
    for (const auto& row : kCurrencyExceptions) out.insert(QString::fromLatin1(row[0]), QString::fromLatin1(row[1]));
    return out;
  }();
  return map;
}

const QHash<QString, QString>& CITY_TO_ISO() {
  static const QHash<QString, QString> map = [] {
    QHash<QString, QString> out;
    for (const auto& row : kCityFlags) out.insert(QString::fromLatin1(row[0]), QString::fromLatin1(row[1]));
    return out;
  }();
  return map;
}

// The keys come from a hash, so their order is unspecified; sort them where order matters.
QList<QString> _flag_keys() { return flag_data().keys(); }

// Keyed by the text alone and separate from the sized memo, so asking for a flag both ways draws
// and keeps it twice.
std::optional<QPixmap> flag_pixmap(const QString& iso) {
  // Never destroyed: pixmaps must not outlive the application object's teardown order.
  static auto* memo = new std::unordered_map<QString, std::optional<QPixmap>>();
  const auto it = memo->find(iso);
  if (it != memo->end()) return it->second;
  return memo->emplace(iso, render_flag(iso)).first->second;
}

std::optional<QPixmap> get_currency_flag_pixmap(const QString& code) {
  const auto& map = CURRENCY_TO_ISO();
  const auto it = map.constFind(code.toUpper());
  if (it == map.constEnd()) return std::nullopt;
  return flag_pixmap(it.value());
}

std::optional<QPixmap> get_city_flag_pixmap(const QString& city_id) {
  const auto& map = CITY_TO_ISO();
  const auto it = map.constFind(city_id);
  if (it == map.constEnd()) return std::nullopt;
  return flag_pixmap(it.value());
}

void _apply_flag_pixmap_to_label(QLabel* label, const std::optional<QPixmap>& pixmap) {
  if (!label) return;
  if (!pixmap || pixmap->isNull()) {
    label->clear();
    return;
  }
  const FlagBox box = flag_box(label);
  const QSize device = device_size(box);
  const qreal dpr = box.dpr;
  // A pixmap is used as it is when it has the label's ratio, fits the box and touches it on at
  // least one side. For a 24 x 18 label at ratio 2 the box is 48 x 36 pixels, so a 48 x 32 pixmap
  // marked 2 passes. Scaling it again would only cost time and sharpness.
  if (pixmap->devicePixelRatio() == dpr && pixmap->size() == pixmap->size().scaled(device, Qt::KeepAspectRatio) &&
      (pixmap->width() == device.width() || pixmap->height() == device.height())) {
    label->setPixmap(*pixmap);  // already drawn for this box
    return;
  }
  // The scaling works in device pixels, so the result has to be marked with the ratio afterwards
  // or it would show too large on a dense screen.
  QPixmap scaled = pixmap->scaled(device.width(), device.height(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
  scaled.setDevicePixelRatio(dpr);
  label->setPixmap(scaled);
}

// The box is the label's size at the time of the call; a later resize needs another call to draw
// the flag anew.
void _apply_flag_pixmap_to_label(QLabel* label, const QString& country_code) {
  if (!label) return;
  _apply_flag_pixmap_to_label(label, country_code.isEmpty() ? std::nullopt : flag_pixmap(country_code, flag_box(label)));
}

}  // namespace varnok
