/*
 * Turns a compile-time table of currency names into a map from code to names by language, and
 * answers the name, label and picker questions of the interface from it. The map is built once
 * during static initialisation and is only read afterwards. Name lookups go through
 * get_localized_name, which the catalogue builder calls for each code, while the picker list uses
 * the same map to decide which codes are known and how the tail is ordered. Code lookups are
 * exact, so callers pass upper-case codes.
 */
#include "common/constants.h"

#include "core/text_util.h"

namespace varnok {

namespace {

// The seven languages in the order of the name columns below.
constexpr const char* kNameLanguages[7] = {"zh", "en", "es", "de", "fr", "ja", "ko"};

// One row of the table. The position in names is the only link to a language: names[i] belongs to
// kNameLanguages[i], so a new language needs a column in every row and a matching entry, at the
// same position, in that array.
struct CurrencyNames {
  const char* code;
  const char* names[7];
};

// clang-format off
constexpr CurrencyNames kCurrencyNames[] = {
    {"AED", {"阿联酋迪拉姆", "UAE Dirham", "Dírham de EAU", "VAE-Dirham", "Dirham des EAU", "UAEディルハム", "아랍에미리트 디르함"}},
    {"AUD", {"澳元", "Australian Dollar", "Dólar Australiano", "Australischer Dollar", "Dollar Australien", "オーストラリアドル", "호주 달러"}},
    {"BGN", {"保加利亚列弗", "Bulgarian Lev", "Lev Búlgaro", "Bulgarischer Lew", "Lev Bulgare", "ブルガリアレフ", "불가리아 레프"}},
    {"BRL", {"巴西雷亚尔", "Brazilian Real", "Real Brasileño", "Brasilianischer Real", "Réal Brésilien", "ブラジルレアル", "브라질 헤알"}},
    {"CAD", {"加元", "Canadian Dollar", "Dólar Canadiense", "Kanadischer Dollar", "Dollar Canadien", "カナダドル", "캐나다 달러"}},
    {"CHF", {"瑞士法郎", "Swiss Franc", "Franco Suizo", "Schweizer Franken", "Franc Suisse", "スイスフラン", "스위스 프랑"}},
    {"CNH", {"离岸人民币", "Offshore RMB", "Yuan Offshore", "Offshore-Yuan", "Yuan Offshore", "オフショア人民元", "역외 위안"}},
    {"CNY", {"人民币", "Chinese Yuan", "Yuan Chino", "Chinesischer Yuan", "Yuan Chinois", "中国人民元", "중국 위안"}},
    {"CZK", {"捷克克朗", "Czech Koruna", "Corona Checa", "Tschechische Krone", "Couronne Tchèque", "チェココルナ", "체코 코루나"}},
    {"DKK", {"丹麦克朗", "Danish Krone", "Corona Danesa", "Dänische Krone", "Couronne Danoise", "デンマーククローネ", "덴마크 크로네"}},
    {"EUR", {"欧元", "Euro", "Euro", "Euro", "Euro", "ユーロ", "유로"}},
    {"GBP", {"英镑", "British Pound", "Libra Esterlina", "Britisches Pfund", "Livre Sterling", "英ポンド", "영국 파운드"}},
    {"HKD", {"港币", "Hong Kong Dollar", "Dólar de Hong Kong", "Hongkong-Dollar", "Dollar de Hong Kong", "香港ドル", "홍콩 달러"}},
    {"HUF", {"匈牙利福林", "Hungarian Forint", "Forinto Húngaro", "Ungarischer Forint", "Forint Hongrois", "ハンガリーフォリント", "헝가리 포린트"}},
    {"IDR", {"印尼盾", "Indonesian Rupiah", "Rupia Indonesia", "Indonesische Rupiah", "Roupie Indonésienne", "インドネシアルピア", "인도네시아 루피아"}},
    {"ILS", {"以色列新谢克尔", "Israeli New Shekel", "Nuevo Séquel Israelí", "Neuer Israelischer Schekel", "Nouveau Shekel Israélien", "イスラエル新シェケル", "이스라엘 신 셰켈"}},
    {"INR", {"印度卢比", "Indian Rupee", "Rupia India", "Indische Rupie", "Roupie Indienne", "インドルピー", "인도 루피"}},
    {"JPY", {"日元", "Japanese Yen", "Yen Japonés", "Japanischer Yen", "Yen Japonais", "日本円", "일본 엔"}},
    {"KRW", {"韩元", "South Korean Won", "Won Surcoreano", "Südkoreanischer Won", "Won Sud-Coréen", "韓国ウォン", "대한민국 원"}},
    {"MOP", {"澳门元", "Macanese Pataca", "Pataca de Macao", "Macao-Pataca", "Pataca de Macao", "マカオ・パタカ", "마카오 파타카"}},
    {"MXN", {"墨西哥比索", "Mexican Peso", "Peso Mexicano", "Mexikanischer Peso", "Peso Mexicain", "メキシコペソ", "멕시코 페소"}},
    {"MYR", {"马来西亚林吉特", "Malaysian Ringgit", "Ringgit Malayo", "Malaysischer Ringgit", "Ringgit Malaisien", "マレーシアリンギット", "말레이시아 링깃"}},
    {"NOK", {"挪威克朗", "Norwegian Krone", "Corona Noruega", "Norwegische Krone", "Couronne Norvégienne", "ノルウェークローネ", "노르웨이 크로네"}},
    {"NZD", {"新西兰元", "New Zealand Dollar", "Dólar Neozelandés", "Neuseeländischer Dollar", "Dollar Néo-Zélandais", "ニュージーランドドル", "뉴질랜드 달러"}},
    {"PHP", {"菲律宾比索", "Philippine Peso", "Peso Filipino", "Philippinischer Peso", "Peso Philippin", "フィリピンペソ", "필리핀 페소"}},
    {"PLN", {"波兰兹罗提", "Polish Złoty", "Esloti Polaco", "Polnischer Zloty", "Zloty Polonais", "ポーランドズウォティ", "폴란드 즐로티"}},
    {"RON", {"罗马尼亚列伊", "Romanian Leu", "Leu Rumano", "Rumänischer Leu", "Leu Roumain", "ルーマニアレウ", "루마니아 레우"}},
    {"SAR", {"沙特里亚尔", "Saudi Riyal", "Riyal Saudí", "Saudi-Riyal", "Riyal Saoudien", "サウジアラビアリヤル", "사우디아라비아 리얄"}},
    {"SEK", {"瑞典克朗", "Swedish Krona", "Corona Sueca", "Schwedische Krone", "Couronne Suédoise", "スウェーデンクローナ", "스웨덴 크로나"}},
    {"SGD", {"新加坡元", "Singapore Dollar", "Dólar de Singapur", "Singapur-Dollar", "Dollar de Singapour", "シンガポールドル", "싱가포르 달러"}},
    {"THB", {"泰铢", "Thai Baht", "Baht Tailandés", "Thaiischer Baht", "Baht Thaïlandais", "タイバーツ", "태국 바트"}},
    {"TRY", {"土耳其里拉", "Turkish Lira", "Lira Turca", "Türkische Lira", "Livre Turque", "トルコリラ", "터키 리라"}},
    {"TWD", {"新台币", "Taiwan Dollar", "Dólar Taiwanés", "Taiwanischer Dollar", "Dollar Taïwanais", "台湾ドル", "대만 달러"}},
    {"USD", {"美元", "US Dollar", "Dólar Estadounidense", "US-Dollar", "Dollar Américain", "米ドル", "미국 달러"}},
    {"ZAR", {"南非兰特", "South African Rand", "Rand Sudafricano", "Südafrikanischer Rand", "Rand Sud-Africain", "南アフリカランド", "남아프리카 랜드"}},
};
// clang-format on

std::map<QString, QMap<QString, QString>> make_currency_names() {
  // Reads only constexpr arrays, which are ready before any dynamic initialisation, so the build
  // does not depend on the order in which source files are initialised.
  std::map<QString, QMap<QString, QString>> table;
  for (const auto& row : kCurrencyNames) {
    QMap<QString, QString> names;
    // The language codes are plain ASCII, so Latin-1 is enough for them; the names hold Chinese,
    // Japanese, Korean and accented text and must be decoded as UTF-8.
    for (int i = 0; i < 7; ++i) names.insert(QString::fromLatin1(kNameLanguages[i]), QString::fromUtf8(row.names[i]));
    // emplace keeps the first entry for a key, so a second row with the same code would be ignored
    // without an error.
    table.emplace(QString::fromLatin1(row.code), std::move(names));
  }
  return table;
}

}  // namespace

// Built at run time before main. Static objects of another source file may be initialised earlier
// and would then read a map that is not yet constructed.
const std::map<QString, QMap<QString, QString>> CURRENCY_NAMES_ML = make_currency_names();

// Every code here also has a row in the name table; currency_codes_for_picker drops a code that
// has none.
const QStringList DEFAULT_ROW_CODES = {
    QStringLiteral("USD"), QStringLiteral("CNY"), QStringLiteral("EUR"), QStringLiteral("TWD"),
    QStringLiteral("JPY"), QStringLiteral("HKD"), QStringLiteral("GBP"), QStringLiteral("AUD"),
    QStringLiteral("CAD"), QStringLiteral("CHF"), QStringLiteral("SGD"), QStringLiteral("KRW"),
    QStringLiteral("INR"), QStringLiteral("THB"), QStringLiteral("NZD"), QStringLiteral("SEK"),
    QStringLiteral("NOK"), QStringLiteral("DKK")};

// Minutes in ascending order: 360 is 6 hours, 1440 is one day and 43200 is 30 days.
const QList<int> REFRESH_INTERVAL_OPTIONS = {1, 5, 15, 30, 60, 360, 720, 1440, 4320, 10080, 21600, 43200};

// The choices from 1 to 60 minutes have no key here, so a lookup for them must cope with a missing
// entry.
const QMap<int, QString> REFRESH_INTERVAL_LABEL_KEYS = {
    {360, QStringLiteral("interval_6h")},   {720, QStringLiteral("interval_12h")},
    {1440, QStringLiteral("interval_24h")}, {4320, QStringLiteral("interval_3d")},
    {10080, QStringLiteral("interval_7d")}, {21600, QStringLiteral("interval_15d")},
    {43200, QStringLiteral("interval_30d")}};

// Tries the requested language, then English, then the fallback, then the code. The fallback
// counts only when the table gives no name: for "USD" with language "de" the result is "US-Dollar"
// whatever fallback is passed, while "usd" misses the table and gets the fallback.
QString get_localized_name(const QString& code, const QString& lang_code, const QString& fallback) {
  const auto row = CURRENCY_NAMES_ML.find(code);
  if (row != CURRENCY_NAMES_ML.end()) {
    // An unknown language yields an empty string here, the same as an empty name, and both move on
    // to English.
    const QString name = row->second.value(lang_code);
    if (!name.isEmpty()) return name;
    const QString en = row->second.value(QStringLiteral("en"));
    if (!en.isEmpty()) return en;
  }
  // With no fallback the code itself is returned, so the result is empty only for an empty code.
  return fallback.isEmpty() ? code : fallback;
}

QString currency_combo_label(const QString& code, const QString& localized_name) {
  const QString name = py_strip(localized_name);
  // The comparison ignores case, so code "USD" with name "usd" gives "USD" and not "USD usd". This
  // is also the case where get_localized_name fell back to the code.
  if (name.isEmpty() || name.toUpper() == code.toUpper()) return code;
  return code + QLatin1Char(' ') + name;
}

// Merges the two sources in two passes; the result is a QMap, so its order is by code whichever
// pass added the entry.
QMap<QString, QString> build_localized_catalog(const QMap<QString, QString>& raw_catalog,
                                               const QString& lang_code) {
  QMap<QString, QString> catalog;
  // The raw name is only a fallback: a code in the table takes the table's name, and a code
  // outside it keeps the raw name, or shows as the code when that name is empty.
  for (auto it = raw_catalog.cbegin(); it != raw_catalog.cend(); ++it)
    catalog.insert(it.key(), get_localized_name(it.key(), lang_code, it.value()));
  // Adds the table's codes that the raw catalogue lacks, so even an empty raw catalogue yields the
  // full table.
  for (const auto& [code, names] : CURRENCY_NAMES_ML)
    if (!catalog.contains(code)) catalog.insert(code, get_localized_name(code, lang_code));
  return catalog;
}

QStringList currency_codes_for_picker() {
  QStringList codes;
  // Keeps the first occurrence of each code, which lets the passes below overlap: CNY and USD
  // occur again in the default rows and in the table but stay at the front. The linear search is
  // cheap for a list this short.
  const auto add = [&codes](const QString& code) {
    if (CURRENCY_NAMES_ML.count(code) && !codes.contains(code)) codes.append(code);
  };
  add(QStringLiteral("CNY"));
  add(QStringLiteral("USD"));
  for (const QString& code : DEFAULT_ROW_CODES) add(code);
  // The map iterates in code order, so the codes not yet listed follow alphabetically, starting
  // with AED and BGN.
  for (const auto& [code, names] : CURRENCY_NAMES_ML) add(code);
  return codes;
}

QString normalize_settlement_currency(const QString& code) {
  // Stripping comes first, so a code of blanks alone also becomes "USD"; " eur " becomes "EUR".
  // The code is not checked against the table.
  const QString c = py_strip(code).toUpper();
  return c.isEmpty() ? QStringLiteral("USD") : c;
}

const QStringList& DASHBOARD_VISIBILITY_KEYS() {
  // Built on the first call, so unlike the globals above it can also be used while other static
  // objects are being initialised.
  static const QStringList keys{QStringLiteral("mini_rate"), QStringLiteral("server_monitor"),
                                QStringLiteral("timeline"),  QStringLiteral("finance_group"),
                                QStringLiteral("cost"),      QStringLiteral("income"),
                                QStringLiteral("debt")};
  return keys;
}

}  // namespace varnok
