/*
 * Pins the application's constants and the small functions over its currency table to values
 * written out here, so a changed name, order or number fails until this text is changed too. Most
 * tests come in pairs: a `_data` slot fills the rows, and the slot of the same name fetches them
 * by column name and makes one comparison. The currency tests build on each other: first the table
 * itself, then the name looked up for a language, then the catalog made from table and raw names,
 * and last the label shown for a code. The tests share no state and can run in any order.
 */
#include <QRegularExpression>
#include <QTest>

#include "common/constants.h"
#include "core/text_util.h"

using namespace varnok;

class TestConstants : public QObject {
  Q_OBJECT

 private slots:
  void identity() {
    QCOMPARE(APP_NAME, QStringLiteral("Varnok"));
    QCOMPARE(APP_DIR_NAME, QStringLiteral("Varnok"));
    QCOMPARE(STARTUP_REGISTRY_NAME, QStringLiteral("Varnok"));
    QCOMPARE(APP_VERSION, QStringLiteral("2.0"));
    QVERIFY(OFFICIAL_WEBSITE_URL.startsWith(QStringLiteral("https://")));
  }

  // Holds for every cell of the table: 35 currencies in seven languages, 245 names.
  void table_invariants() {
    QCOMPARE(CURRENCY_NAMES_ML.size(), std::size_t(35));
    const QStringList langs = {"zh", "en", "es", "de", "fr", "ja", "ko"};
    for (const auto& [code, names] : CURRENCY_NAMES_ML) {
      QVERIFY2(QRegularExpression(QStringLiteral("^[A-Z]{3}$")).match(code).hasMatch(), qPrintable(code));
      // Seven keys, with each of the seven languages below found non-empty, leaves no room for an
      // eighth or misspelt language code.
      QCOMPARE(names.keys().size(), 7);
      for (const QString& lang : langs) {
        const QString name = names.value(lang);
        QVERIFY2(!name.isEmpty(), qPrintable(code + "/" + lang));
        // No name has blanks at its ends.
        QCOMPARE(py_strip(name), name);
        // A name equal to its code would vanish from the label, because currency_combo_label then
        // shows the code alone.
        QVERIFY(name.compare(code, Qt::CaseInsensitive) != 0);
      }
    }
    // A default row whose code is outside the table would have no translated name.
    for (const QString& code : DEFAULT_ROW_CODES) QVERIFY(CURRENCY_NAMES_ML.count(code));
  }

  // Cells where a slip is easy: accents, hyphens, the middle dot, similar rows.
  void table_cells_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("name");
    QTest::newRow("MOP ja") << "MOP" << "ja" << QStringLiteral("マカオ・パタカ");
    QTest::newRow("PLN en") << "PLN" << "en" << QStringLiteral("Polish Złoty");
    QTest::newRow("PLN es") << "PLN" << "es" << QStringLiteral("Esloti Polaco");
    QTest::newRow("ILS de") << "ILS" << "de" << QStringLiteral("Neuer Israelischer Schekel");
    QTest::newRow("NZD fr") << "NZD" << "fr" << QStringLiteral("Dollar Néo-Zélandais");
    QTest::newRow("CNH en") << "CNH" << "en" << QStringLiteral("Offshore RMB");
    QTest::newRow("CNH fr") << "CNH" << "fr" << QStringLiteral("Yuan Offshore");
    QTest::newRow("KRW ko") << "KRW" << "ko" << QStringLiteral("대한민국 원");
    QTest::newRow("TRY de") << "TRY" << "de" << QStringLiteral("Türkische Lira");
    QTest::newRow("AED es") << "AED" << "es" << QStringLiteral("Dírham de EAU");
    QTest::newRow("ZAR zh") << "ZAR" << "zh" << QStringLiteral("南非兰特");
    QTest::newRow("EUR ja") << "EUR" << "ja" << QStringLiteral("ユーロ");
    QTest::newRow("SAR ja") << "SAR" << "ja" << QStringLiteral("サウジアラビアリヤル");
  }
  void table_cells() {
    QFETCH(QString, code);
    QFETCH(QString, lang);
    QFETCH(QString, name);
    QCOMPARE(CURRENCY_NAMES_ML.at(code).value(lang), name);
  }

  // The order of choice is the table's name in the language, then its English name, and for a code
  // outside the table the fallback, then the code itself. The code is matched exactly.
  void localized_name_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("fallback");
    QTest::addColumn<QString>("expected");
    QTest::newRow("de") << "USD" << "de" << "" << QStringLiteral("US-Dollar");
    QTest::newRow("es") << "USD" << "es" << "" << QStringLiteral("Dólar Estadounidense");
    QTest::newRow("zh") << "USD" << "zh" << "" << QStringLiteral("美元");
    QTest::newRow("other language") << "USD" << "pt" << "" << QStringLiteral("US Dollar");
    QTest::newRow("empty language") << "USD" << "" << "" << QStringLiteral("US Dollar");
    // The fallback serves only codes outside the table, so "Greenback" is ignored for USD.
    QTest::newRow("fallback never wins") << "USD" << "de" << "Greenback" << QStringLiteral("US-Dollar");
    QTest::newRow("outside, fallback") << "XAU" << "de" << "Gold" << QStringLiteral("Gold");
    QTest::newRow("outside, no fallback") << "XAU" << "de" << "" << QStringLiteral("XAU");
    // "usd" is not found as USD: it comes back unchanged here, and gives way to the fallback in
    // the next row.
    QTest::newRow("lower case") << "usd" << "en" << "" << QStringLiteral("usd");
    QTest::newRow("lower case, fallback") << "usd" << "en" << "x" << QStringLiteral("x");
    QTest::newRow("blank around") << " USD" << "en" << "" << QStringLiteral(" USD");
  }
  void localized_name() {
    QFETCH(QString, code);
    QFETCH(QString, lang);
    QFETCH(QString, fallback);
    QFETCH(QString, expected);
    QCOMPARE(get_localized_name(code, lang, fallback), expected);
  }

  // The label is the code, a blank and the stripped name. The name is left out when nothing
  // remains of it or when it equals the code in any letter case: " usd " strips to "usd", which
  // matches USD, so the label is "USD".
  void combo_label_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "USD" << "US Dollar" << "USD US Dollar";
    QTest::newRow("trimmed") << "USD" << "  US Dollar \t" << "USD US Dollar";
    // Stripping covers the ideographic space and the no-break space, not just ASCII blanks.
    QTest::newRow("unicode blanks") << "JPY" << QStringLiteral("\u3000日本円\u00a0") << QStringLiteral("JPY 日本円");
    QTest::newRow("empty") << "USD" << "" << "USD";
    QTest::newRow("null") << "USD" << QString() << "USD";
    QTest::newRow("blanks only") << "USD" << "   " << "USD";
    QTest::newRow("own code") << "USD" << "USD" << "USD";
    QTest::newRow("own code other case") << "USD" << "usd" << "USD";
    QTest::newRow("own code padded") << "USD" << " usd " << "USD";
    // Letter case is ignored for the comparison only; the code is printed as it was passed.
    QTest::newRow("code kept as given") << "xau" << "XAU" << "xau";
    QTest::newRow("inner blanks kept") << "HKD" << "Hong  Kong" << "HKD Hong  Kong";
  }
  void combo_label() {
    QFETCH(QString, code);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(currency_combo_label(code, name), expected);
  }

  // Without any raw names the catalog still holds the whole table, ordered by code.
  void catalog_empty_raw() {
    const auto catalog = build_localized_catalog({}, QStringLiteral("en"));
    QCOMPARE(catalog.size(), 35);
    QCOMPARE(catalog.firstKey(), QStringLiteral("AED"));
    QCOMPARE(catalog.lastKey(), QStringLiteral("ZAR"));
    const QStringList keys = catalog.keys();
    QVERIFY(keys.indexOf("MOP") < keys.indexOf("MXN"));
    QCOMPARE(catalog.value("USD"), QStringLiteral("US Dollar"));
  }

  void catalog_data() {
    QTest::addColumn<QString>("raw_code");
    QTest::addColumn<QString>("raw_name");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("expected_name");
    QTest::addColumn<QString>("expected_label");
    // For a code in the table the translated name replaces the raw one; the raw name counts only
    // for codes outside it.
    QTest::newRow("table code named in language") << "USD" << "Dollar" << "fr" << QStringLiteral("Dollar Américain")
                                                  << QStringLiteral("USD Dollar Américain");
    QTest::newRow("outside code keeps raw name") << "XAU" << "Gold" << "de" << "Gold" << "XAU Gold";
    QTest::newRow("raw name is own code") << "XAU" << "XAU" << "de" << "XAU" << "XAU";
    QTest::newRow("raw name empty") << "XAU" << "" << "ja" << "XAU" << "XAU";
  }
  void catalog() {
    QFETCH(QString, raw_code);
    QFETCH(QString, raw_name);
    QFETCH(QString, lang);
    QFETCH(QString, expected_name);
    QFETCH(QString, expected_label);
    const auto catalog = build_localized_catalog({{raw_code, raw_name}}, lang);
    // USD is already among the 35 codes, while XAU comes on top and makes 36.
    QCOMPARE(catalog.size(), CURRENCY_NAMES_ML.count(raw_code) ? 35 : 36);
    QCOMPARE(catalog.value(raw_code), expected_name);
    QCOMPARE(currency_combo_label(raw_code, catalog.value(raw_code)), expected_label);
    // Sorting a copy of the keys must change nothing, so an added code has to land in its sorted
    // place and not at the end.
    QStringList sorted = catalog.keys();
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(catalog.keys(), sorted);
  }

  void picker_order() {
    // CNY and USD lead, in the reverse of their order in DEFAULT_ROW_CODES. The other 16 default
    // codes follow in their own order, then the remaining 17 alphabetically. The blank that ends
    // the first literal keeps CZK and HUF apart for split().
    const QStringList expected = QStringLiteral(
        "CNY USD EUR TWD JPY HKD GBP AUD CAD CHF SGD KRW INR THB NZD SEK NOK DKK AED BGN BRL CNH CZK "
        "HUF IDR ILS MOP MXN MYR PHP PLN RON SAR TRY ZAR").split(' ');
    QCOMPARE(currency_codes_for_picker(), expected);
    // A new list every call: changing one leaves the next untouched.
    QStringList first = currency_codes_for_picker();
    first.clear();
    QCOMPARE(currency_codes_for_picker().size(), 35);
  }

  void default_rows() {
    QCOMPARE(DEFAULT_ROW_CODES, QStringLiteral("USD CNY EUR TWD JPY HKD GBP AUD CAD CHF SGD KRW INR THB NZD SEK NOK DKK").split(' '));
  }

  void refresh_intervals() {
    QCOMPARE(REFRESH_INTERVAL_MINUTES_DEFAULT, 1);
    // The same interval as the default of 1 minute, in milliseconds: 1 * 60 * 1000.
    QCOMPARE(REFRESH_INTERVAL_MS, 60000);
    // Minutes, from 1 up to 30 days (30 * 1440 = 43200). The outer parentheses keep the macro from
    // splitting the list at its commas.
    QCOMPARE(REFRESH_INTERVAL_OPTIONS, (QList<int>{1, 5, 15, 30, 60, 360, 720, 1440, 4320, 10080, 21600, 43200}));
  }

  // The code is stripped and upper-cased, and USD stands in when nothing is left. It is not
  // checked against the table, so "xyz" becomes "XYZ".
  void settlement_currency_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("expected");
    QTest::newRow("upper-cased") << "eur" << "EUR";
    QTest::newRow("unicode blanks stripped") << QStringLiteral("\u3000 jpy\n") << "JPY";
    QTest::newRow("empty") << "" << "USD";
    QTest::newRow("blanks only") << "  \t" << "USD";
    QTest::newRow("unknown code kept") << "xyz" << "XYZ";
  }

  void settlement_currency() {
    QFETCH(QString, code);
    QFETCH(QString, expected);
    QCOMPARE(normalize_settlement_currency(code), expected);
  }

  void visibility_keys() {
    QCOMPARE(DASHBOARD_VISIBILITY_KEYS(), (QStringList{"mini_rate", "server_monitor", "timeline", "finance_group",
                                                       "cost", "income", "debt"}));
  }

  void refresh_label_keys_data() {
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QString>("key");
    // Intervals of up to an hour have no label key; the empty text marks that for the test below.
    for (int m : {1, 5, 15, 30, 60}) QTest::newRow(qPrintable(QString::number(m))) << m << QString();
    QTest::newRow("360") << 360 << "interval_6h";
    QTest::newRow("720") << 720 << "interval_12h";
    QTest::newRow("1440") << 1440 << "interval_24h";
    QTest::newRow("4320") << 4320 << "interval_3d";
    QTest::newRow("10080") << 10080 << "interval_7d";
    QTest::newRow("21600") << 21600 << "interval_15d";
    QTest::newRow("43200") << 43200 << "interval_30d";
  }
  void refresh_label_keys() {
    QFETCH(int, minutes);
    QFETCH(QString, key);
    QCOMPARE(REFRESH_INTERVAL_LABEL_KEYS.value(minutes), key);
    // value() also gives an empty text for a missing key, so this line tells a missing entry from
    // one stored empty.
    QCOMPARE(REFRESH_INTERVAL_LABEL_KEYS.contains(minutes), !key.isEmpty());
  }
};

// No widgets are used, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestConstants)
#include "tst_constants.moc"
