/*
 * Turns a fixed table of cities into lookup lists and localized names, and computes sunrise and
 * sunset from latitude, longitude and date. The solar path runs from calendar date to Julian day,
 * through the sun's position, and back to UTC instants. The queries first find the city's local
 * date, which selects the solar day, and then compare the results with the given instant. A solar
 * day without a sunrise or sunset yields empty values, which pass through to the caller.
 */
#include "common/world_clock.h"

#include <QTimeZone>
#include <cmath>

namespace varnok {

namespace {

// Filled by position, so a change in field order means editing the rows too. Angles are in
// degrees, north and east positive: Sydney is -33.8688, 151.2093.
struct CityRow {
  const char* id;
  // IANA zone id for QTimeZone. Cities may share one, as Beijing and Shanghai do, so it cannot
  // serve as a key.
  const char* tz;
  double lat;
  double lon;
  // This name and the Chinese one are read without a null check, so both must be present in a row.
  const char* en;
  const char* zh;
  const char* es;
  const char* de;
  const char* fr;
  const char* ja;
  const char* ko;
};

// Rows with nullptr in es..ko use the English name in those languages.
const CityRow kCities[] = {
    {"san_francisco", "America/Los_Angeles", 37.7749, -122.4194, "San Francisco", "旧金山", "San Francisco", "San Francisco", "San Francisco", "サンフランシスコ", "샌프란시스코"},
    {"new_york", "America/New_York", 40.7128, -74.006, "New York", "纽约", "Nueva York", "New York", "New York", "ニューヨーク", "뉴욕"},
    {"london", "Europe/London", 51.5074, -0.1278, "London", "伦敦", "Londres", "London", "Londres", "ロンドン", "런던"},
    {"paris", "Europe/Paris", 48.8566, 2.3522, "Paris", "巴黎", "París", "Paris", "Paris", "パリ", "파리"},
    {"tokyo", "Asia/Tokyo", 35.6762, 139.6503, "Tokyo", "东京", "Tokio", "Tokio", "Tokyo", "東京", "도쿄"},
    {"hong_kong", "Asia/Hong_Kong", 22.3193, 114.1694, "Hong Kong", "香港", "Hong Kong", "Hongkong", "Hong Kong", "香港", "홍콩"},
    {"sydney", "Australia/Sydney", -33.8688, 151.2093, "Sydney", "悉尼", "Sídney", "Sydney", "Sydney", "シドニー", "시드니"},
    {"melbourne", "Australia/Melbourne", -37.8136, 144.9631, "Melbourne", "墨尔本", "Melbourne", "Melbourne", "Melbourne", "メルボルン", "멜버른"},
    {"auckland", "Pacific/Auckland", -36.8485, 174.7633, "Auckland", "奥克兰", "Auckland", "Auckland", "Auckland", "オークランド", "오클랜드"},
    {"singapore", "Asia/Singapore", 1.3521, 103.8198, "Singapore", "新加坡", "Singapur", "Singapur", "Singapour", "シンガポール", "싱가포르"},
    {"dubai", "Asia/Dubai", 25.2048, 55.2708, "Dubai", "迪拜", "Dubái", "Dubai", "Dubaï", "ドバイ", "두바이"},
    {"mumbai", "Asia/Kolkata", 19.076, 72.8777, "Mumbai", "孟买", "Bombay", "Mumbai", "Bombay", "ムンバイ", "뭄바이"},
    {"istanbul", "Europe/Istanbul", 41.0082, 28.9784, "Istanbul", "伊斯坦布尔", "Estambul", "Istanbul", "Istanbul", "イスタンブール", "이스탄불"},
    {"moscow", "Europe/Moscow", 55.7558, 37.6173, "Moscow", "莫斯科", "Moscú", "Moskau", "Moscou", "モスクワ", "모스크바"},
    {"berlin", "Europe/Berlin", 52.52, 13.405, "Berlin", "柏林", "Berlín", "Berlin", "Berlin", "ベルリン", "베를린"},
    {"rome", "Europe/Rome", 41.9028, 12.4964, "Rome", "罗马", "Roma", "Rom", "Rome", "ローマ", "로마"},
    {"madrid", "Europe/Madrid", 40.4168, -3.7038, "Madrid", "马德里", "Madrid", "Madrid", "Madrid", "マドリード", "마드리드"},
    {"amsterdam", "Europe/Amsterdam", 52.3676, 4.9041, "Amsterdam", "阿姆斯特丹", "Ámsterdam", "Amsterdam", "Amsterdam", "アムステルダム", "암스테르담"},
    {"zurich", "Europe/Zurich", 47.3769, 8.5417, "Zurich", "苏黎世", "Zúrich", "Zürich", "Zurich", "チューリッヒ", "취리히"},
    {"vienna", "Europe/Vienna", 48.2082, 16.3738, "Vienna", "维也纳", "Viena", "Wien", "Vienne", "ウィーン", "빈"},
    {"warsaw", "Europe/Warsaw", 52.2297, 21.0122, "Warsaw", "华沙", "Varsovia", "Warschau", "Varsovie", "ワルシャワ", "바르샤바"},
    {"stockholm", "Europe/Stockholm", 59.3293, 18.0686, "Stockholm", "斯德哥尔摩", "Estocolmo", "Stockholm", "Stockholm", "ストックホルム", "스톡홀름"},
    {"cairo", "Africa/Cairo", 30.0444, 31.2357, "Cairo", "开罗", "El Cairo", "Kairo", "Le Caire", "カイロ", "카이로"},
    {"johannesburg", "Africa/Johannesburg", -26.2041, 28.0473, "Johannesburg", "约翰内斯堡", "Johannesburgo", "Johannesburg", "Johannesburg", "ヨハネスブルグ", "요하네스버그"},
    {"seoul", "Asia/Seoul", 37.5665, 126.978, "Seoul", "首尔", "Seúl", "Seoul", "Séoul", "ソウル", "서울"},
    {"taipei", "Asia/Taipei", 25.033, 121.5654, "Taipei", "台北", "Taipéi", "Taipeh", "Taipei", "台北", "타이베이"},
    {"bangkok", "Asia/Bangkok", 13.7563, 100.5018, "Bangkok", "曼谷", "Bangkok", "Bangkok", "Bangkok", "バンコク", "방콕"},
    {"jakarta", "Asia/Jakarta", -6.2088, 106.8456, "Jakarta", "雅加达", "Yakarta", "Jakarta", "Jakarta", "ジャカルタ", "자카르타"},
    {"manila", "Asia/Manila", 14.5995, 120.9842, "Manila", "马尼拉", "Manila", "Manila", "Manille", "マニラ", "마닐라"},
    {"kuala_lumpur", "Asia/Kuala_Lumpur", 3.139, 101.6869, "Kuala Lumpur", "吉隆坡", "Kuala Lumpur", "Kuala Lumpur", "Kuala Lumpur", "クアラルンプール", "쿠알라룸푸르"},
    {"ho_chi_minh", "Asia/Ho_Chi_Minh", 10.8231, 106.6297, "Ho Chi Minh City", "胡志明市", "Ciudad Ho Chi Minh", "Ho-Chi-Minh-Stadt", "Hô Chi Minh-Ville", "ホーチミン市", "호찌민시"},
    {"vancouver", "America/Vancouver", 49.2827, -123.1207, "Vancouver", "温哥华", "Vancouver", "Vancouver", "Vancouver", "バンクーバー", "밴쿠버"},
    {"toronto", "America/Toronto", 43.6532, -79.3832, "Toronto", "多伦多", "Toronto", "Toronto", "Toronto", "トロント", "토론토"},
    {"chicago", "America/Chicago", 41.8781, -87.6298, "Chicago", "芝加哥", "Chicago", "Chicago", "Chicago", "シカゴ", "시카고"},
    {"mexico_city", "America/Mexico_City", 19.4326, -99.1332, "Mexico City", "墨西哥城", "Ciudad de México", "Mexiko-Stadt", "Mexico", "メキシコシティ", "멕시코시티"},
    {"sao_paulo", "America/Sao_Paulo", -23.5505, -46.6333, "São Paulo", "圣保罗", "São Paulo", "São Paulo", "São Paulo", "サンパウロ", "상파울루"},
    {"buenos_aires", "America/Argentina/Buenos_Aires", -34.6037, -58.3816, "Buenos Aires", "布宜诺斯艾利斯", "Buenos Aires", "Buenos Aires", "Buenos Aires", "ブエノスアイレス", "부에노스아이레스"},
    {"lima", "America/Lima", -12.0464, -77.0428, "Lima", "利马", "Lima", "Lima", "Lima", "リマ", "리마"},
    {"beijing", "Asia/Shanghai", 39.9042, 116.4074, "Beijing", "北京", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"shanghai", "Asia/Shanghai", 31.2304, 121.4737, "Shanghai", "上海", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"brisbane", "Australia/Brisbane", -27.4698, 153.0251, "Brisbane", "布里斯班", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"perth", "Australia/Perth", -31.9523, 115.8613, "Perth", "珀斯", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"adelaide", "Australia/Adelaide", -34.9285, 138.6007, "Adelaide", "阿德莱德", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"frankfurt", "Europe/Berlin", 50.1109, 8.6821, "Frankfurt", "法兰克福", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"munich", "Europe/Berlin", 48.1351, 11.582, "Munich", "慕尼黑", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"barcelona", "Europe/Madrid", 41.3874, 2.1686, "Barcelona", "巴塞罗那", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"lisbon", "Europe/Lisbon", 38.7223, -9.1393, "Lisbon", "里斯本", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"brussels", "Europe/Brussels", 50.8503, 4.3517, "Brussels", "布鲁塞尔", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"prague", "Europe/Prague", 50.0755, 14.4378, "Prague", "布拉格", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"copenhagen", "Europe/Copenhagen", 55.6761, 12.5683, "Copenhagen", "哥本哈根", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"oslo", "Europe/Oslo", 59.9139, 10.7522, "Oslo", "奥斯陆", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"helsinki", "Europe/Helsinki", 60.1699, 24.9384, "Helsinki", "赫尔辛基", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"athens", "Europe/Athens", 37.9838, 23.7275, "Athens", "雅典", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"dublin", "Europe/Dublin", 53.3498, -6.2603, "Dublin", "都柏林", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"budapest", "Europe/Budapest", 47.4979, 19.0402, "Budapest", "布达佩斯", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"geneva", "Europe/Zurich", 46.2044, 6.1432, "Geneva", "日内瓦", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"tel_aviv", "Asia/Jerusalem", 32.0853, 34.7818, "Tel Aviv", "特拉维夫", "Tel Aviv", "Tel Aviv", "Tel Aviv", "テルアビブ", "텔아비브"},
};

constexpr double kPi = 3.14159265358979323846;
double rad(double deg) { return deg * kPi / 180.0; }
double sind(double deg) { return std::sin(rad(deg)); }
double cosd(double deg) { return std::cos(rad(deg)); }

// Python's x % 360.0: the result takes the sign of the divisor.
double mod360(double x) {
  double r = std::fmod(x, 360.0);
  // fmod keeps the sign of x: -30 stays -30 and becomes 330 here.
  if (r < 0) r += 360.0;
  return r;
}

// The city's calendar day can differ from the UTC day: 20:00 UTC on 1 May is already 2 May in
// Tokyo.
QDate local_date(const CityPreset& city, const QDateTime& now_utc) {
  return now_utc.toTimeZone(QTimeZone(city.tz.toUtf8())).date();
}

}  // namespace

const QList<CityPreset>& CITY_PRESETS() {
  // Built once, on the first call; the static lives until the program ends, so the returned
  // reference stays valid.
  static const QList<CityPreset> presets = [] {
    QList<CityPreset> out;
    for (const CityRow& r : kCities) out.append({QString::fromUtf8(r.id), QString::fromUtf8(r.tz), r.lat, r.lon});
    return out;
  }();
  return presets;
}

const QHash<QString, CityPreset>& CITY_BY_ID() {
  static const QHash<QString, CityPreset> by_id = [] {
    QHash<QString, CityPreset> out;
    // Ids must be unique, because QHash::insert replaces the earlier entry when a key repeats.
    for (const CityPreset& c : CITY_PRESETS()) out.insert(c.city_id, c);
    return out;
  }();
  return by_id;
}

const QList<QString>& DEFAULT_CITY_IDS() {
  static const QList<QString> ids = [] {
    QList<QString> out;
    // Taken from the list, not from CITY_BY_ID, because a QHash keeps no order.
    for (const CityPreset& c : CITY_PRESETS()) out.append(c.city_id);
    return out;
  }();
  return ids;
}

const QHash<QString, QHash<QString, QString>>& CITY_NAMES_ML() {
  static const QHash<QString, QHash<QString, QString>> names = [] {
    QHash<QString, QHash<QString, QString>> out;
    for (const CityRow& r : kCities) {
      const QString en = QString::fromUtf8(r.en);
      // With this fallback the inner table has an entry for all seven languages: Oslo gives "Oslo"
      // under "ja".
      auto or_en = [&en](const char* s) { return s ? QString::fromUtf8(s) : en; };
      out.insert(QString::fromUtf8(r.id), {{"zh", QString::fromUtf8(r.zh)}, {"en", en}, {"es", or_en(r.es)},
                                           {"de", or_en(r.de)}, {"fr", or_en(r.fr)}, {"ja", or_en(r.ja)},
                                           {"ko", or_en(r.ko)}});
    }
    return out;
  }();
  return names;
}

// Julian day at 0h of a Gregorian date. Julian days begin at noon, so the result ends in .5: 1
// January 2000 counts as month 13 of 1999 and gives 2452653 + 428 + 1 - 13 - 1524.5 = 2451544.5.
double _julian_day(const QDate& d) {
  int y = d.year();
  int m = d.month();
  const int day = d.day();
  // January and February become months 13 and 14 of the year before, which puts the leap day at
  // the end of the counted year, where it shifts no later month.
  if (m <= 2) {
    y -= 1;
    m += 12;
  }
  const int a = static_cast<int>(std::floor(y / 100.0));
  // Gregorian correction for century years without a leap day. For 2024, a is 20 and b is 2 - 20 +
  // 5 = -13.
  const int b = 2 - a + static_cast<int>(std::floor(a / 4.0));
  // The extra 0.0001 keeps a product such as 30.6 * 5 = 153 from landing just below the whole
  // number and being floored a day short.
  return std::floor(365.25 * (y + 4716)) + std::floor(30.6001 * (m + 1)) + day + b - 1524.5;
}

QDateTime _jd_to_utc(double jd) {
  // Half a day moves the boundary from noon to midnight, so z is the civil day and f the part of
  // it that has passed. For 2451545.0, z is 2451545 and f is 0.5, which is 12:00 UTC.
  const double j = jd + 0.5;
  const double z = std::trunc(j);
  const double f = j - z;
  double a = z;
  // From this day number on, the skipped century leap days are added back; smaller numbers are
  // read as Julian calendar dates. For z = 2451545, alpha is 15 and a is z + 1 + 15 - 3 = 2451558.
  if (z >= 2299161) {
    const double alpha = std::floor((z - 1867216.25) / 36524.25);
    a = z + 1 + alpha - std::floor(alpha / 4);
  }
  const double b = a + 1524;
  const double c = std::floor((b - 122.1) / 365.25);
  const double d = std::floor(365.25 * c);
  const double e = std::floor((b - d) / 30.6001);
  const int day = static_cast<int>(b - d - std::floor(30.6001 * e));
  // Values 14 and 15 of e are January and February, which belong to the next calendar year, hence
  // 4715 below. In the example e is 14 and c is 6715: month 1 of 2000.
  const int month = static_cast<int>(e < 14 ? e - 1 : e - 13);
  const int year = static_cast<int>(month > 2 ? c - 4716 : c - 4715);
  const double hours_f = 24 * f;
  const int hours = static_cast<int>(hours_f);
  const double minutes_f = 60 * (hours_f - hours);
  const int minutes = static_cast<int>(minutes_f);
  // Cut, not rounded: rounding could give 60, which QTime rejects. The result can be up to a
  // second early.
  const int seconds = static_cast<int>(60 * (minutes_f - minutes));
  return QDateTime(QDate(year, month, day), QTime(hours, minutes, seconds), QTimeZone::utc());
}

// Solves the sunrise equation for one solar day: estimate noon, derive the sun's longitude and
// declination, then step half the daylight arc to either side of true noon. The date is the local
// one at that longitude.
std::pair<OptInstant, OptInstant> _sunrise_sunset_utc(double lat, double lon, const QDate& d) {
  // The 0.5 makes a whole count of days from 1 January 2000, which itself gives 0.
  const double n = _julian_day(d) + 0.5 - 2451545;
  // Mean solar noon, earlier in UTC for eastern longitudes. Tokyo subtracts 139.6503 / 360, about
  // 0.388 day, so its noon falls near 02:42 UTC.
  const double j_star = 2451545.0009 - lon / 360 + n;
  const double m = mod360(357.5291 + 0.98560028 * (j_star - 2451545.0));
  const double c = 1.9148 * sind(m) + 0.02 * sind(2 * m) + 0.0003 * sind(3 * m);
  const double lam = mod360(m + c + 180 + 102.9372);
  // Shifts mean noon to true noon by some minutes, for the uneven orbit (m) and the tilted axis
  // (lam).
  const double j_transit = j_star + 0.0053 * sind(m) - 0.0069 * sind(2 * lam);
  const double sin_dec = sind(lam) * sind(23.4397);
  const double cos_dec = std::cos(std::asin(sin_dec));
  const double denom = cosd(lat) * cos_dec;
  // cos_dec stays above 0.9, so a value near zero means a latitude at a pole, where the division
  // below would break down.
  if (std::fabs(denom) < 1e-9) return {std::nullopt, std::nullopt};
  // The angle is below 0 because refraction and the sun's radius show its upper edge while its
  // centre is still under the horizon.
  const double cos_omega = (sind(-0.8333) - sind(lat) * sin_dec) / denom;
  // Beyond 1 the sun stays up or down all day, and acos would return NaN.
  if (std::fabs(cos_omega) > 1) return {std::nullopt, std::nullopt};
  const double omega = std::acos(cos_omega) * 180.0 / kPi;
  // The hour angle becomes a fraction of a day: 90 degrees is 0.25, so the events lie six hours
  // before and after the transit.
  return {_jd_to_utc(j_transit - omega / 360), _jd_to_utc(j_transit + omega / 360)};
}

TimeState get_time_state(const CityPreset& city, const QDateTime& now_utc) {
  const QTimeZone zone(city.tz.toUtf8());
  const QDateTime local = now_utc.toTimeZone(zone);
  const auto [sunrise, sunset] = _sunrise_sunset_utc(city.lat, city.lon, local.date());
  if (!sunrise || !sunset) {
    const int hour = local.time().hour();
    // Without solar times the local clock decides; hour 19 is included, so day lasts from 06:00 to
    // 19:59.
    return {(hour >= 6 && hour <= 19) ? DAY : NIGHT, std::nullopt, std::nullopt};
  }
  // With sunrise at 06:00 and sunset at 18:00, dawn is 05:00 to 06:30, day lasts until 17:30 and
  // dusk until 19:00.
  const QDateTime dawn_start = sunrise->addSecs(-60 * 60);
  const QDateTime dawn_end = sunrise->addSecs(30 * 60);
  const QDateTime dusk_start = sunset->addSecs(-30 * 60);
  const QDateTime dusk_end = sunset->addSecs(60 * 60);
  QString state;
  // Both windows include their ends, so the day test is strict. If daylight is shorter than an
  // hour the windows overlap, and dawn wins because it is tested first.
  if (dawn_start <= now_utc && now_utc <= dawn_end) state = DAWN;
  else if (dusk_start <= now_utc && now_utc <= dusk_end) state = DUSK;
  else if (dawn_end < now_utc && now_utc < dusk_start) state = DAY;
  else state = NIGHT;
  return {state, sunrise, sunset};
}

std::pair<OptInstant, OptInstant> get_next_solar_events(const CityPreset& city, const QDateTime& now_utc) {
  const QDate base = local_date(city, now_utc);
  OptInstant next_rise, next_set;
  // Days ascend, so the first match is the earliest. After today's sunset, k = 0 gives nothing and
  // k = 1 supplies both events.
  for (int k = 0; k <= 2; ++k) {
    const auto [rise, set] = _sunrise_sunset_utc(city.lat, city.lon, base.addDays(k));
    // An event exactly at now counts neither as next here nor as recent below.
    if (!next_rise && rise && *rise > now_utc) next_rise = rise;
    if (!next_set && set && *set > now_utc) next_set = set;
    if (next_rise && next_set) break;
  }
  return {next_rise, next_set};
}

std::pair<OptInstant, OptInstant> get_recent_solar_events(const CityPreset& city, const QDateTime& now_utc) {
  const QDate base = local_date(city, now_utc);
  OptInstant last_rise, last_set;
  // No early exit here: a later day replaces an earlier find. Between today's sunrise and sunset,
  // the sunrise comes from k = 0 and the sunset from k = -1.
  for (int k = -2; k <= 0; ++k) {
    const auto [rise, set] = _sunrise_sunset_utc(city.lat, city.lon, base.addDays(k));
    if (rise && *rise < now_utc && (!last_rise || *rise > *last_rise)) last_rise = rise;
    if (set && *set < now_utc && (!last_set || *set > *last_set)) last_set = set;
  }
  // Either part stays empty when the three days hold no such event before now.
  return {last_rise, last_set};
}

}  // namespace varnok
