/*
 * Checks flag lookup by currency code, city id and country key, the drawings behind it and their
 * fitting into labels. A code or city is first mapped to a country key, then the drawing for that
 * key is rendered and memoised, either at its own size or for a FlagBox of size and pixel ratio.
 * Many tests compare cacheKey(), which is equal only for the very same image, to tell a memo hit
 * from a second drawing that looks alike; toImage() is compared where only the pixels matter.
 */
#include <QLabel>
#include <QSet>
#include <QtTest>

#include "ui/flags.h"
#include "common/world_clock.h"

using namespace varnok;

// Qt Test pairs slots by name: X_data() fills a table and X() then runs once for each of its rows,
// reading them with QFETCH. Renaming one of a pair without the other breaks that link.
class TestFlags : public QObject {
  Q_OBJECT

 private slots:
  void every_mapped_key_renders();
  void drawings_match_the_maps();
  void currency_exceptions_data();
  void currency_exceptions();
  void lookups_without_flag_data();
  void lookups_without_flag();
  void memo_keeps_one_image_per_text();
  void default_sizes_data();
  void default_sizes();
  void plain_bands_data();
  void plain_bands();
  void label_fitting();
  void drawn_at_requested_size_data();
  void drawn_at_requested_size();
  void sized_memo_and_label_reuse();
  void prefetched_flags_are_the_drawn_ones_data();
  void prefetched_flags_are_the_drawn_ones();
};

void TestFlags::every_mapped_key_renders() {
  // Fails when the SVG image plugin is missing at run time or a resource did not link in.
  for (auto it = CURRENCY_TO_ISO().cbegin(); it != CURRENCY_TO_ISO().cend(); ++it) {
    // The optional is tested before isNull() because it may hold nothing, and reading an empty one
    // is undefined. The key is the failure message, so a broken drawing can be found by name.
    const auto pm = get_currency_flag_pixmap(it.key());
    QVERIFY2(pm && !pm->isNull(), qPrintable(it.key()));
  }
  for (auto it = CITY_TO_ISO().cbegin(); it != CITY_TO_ISO().cend(); ++it) {
    const auto pm = get_city_flag_pixmap(it.key());
    QVERIFY2(pm && !pm->isNull(), qPrintable(it.key()));
  }
}

void TestFlags::drawings_match_the_maps() {
  // These totals are fixed numbers, so adding or removing a currency, a city or a drawing means
  // changing them here as well.
  QCOMPARE(CURRENCY_TO_ISO().size(), 164);
  QCOMPARE(CITY_TO_ISO().size(), 57);
  QSet<QString> cities;
  for (const auto& id : DEFAULT_CITY_IDS()) cities.insert(id);
  // Comparing sets ignores order and works both ways: a default city without a flag fails, and so
  // does a mapped city that is not a default one.
  QCOMPARE(QSet<QString>(CITY_TO_ISO().keyBegin(), CITY_TO_ISO().keyEnd()), cities);

  QSet<QString> named;
  // A range-for over a Qt map yields its values, so this gathers country keys, not currency codes.
  // Shared ones fold together: GGP, IMP and JEP all add "gb" once.
  for (const auto& key : CURRENCY_TO_ISO()) named.insert(key);
  for (const auto& key : CITY_TO_ISO()) named.insert(key);
  const auto keys = _flag_keys();
  // Counted on the list itself, since a repeated entry would vanish in the set built next.
  QCOMPARE(keys.size(), 163);
  // Equality means that each mapped key has a drawing and that no drawing is left without a
  // currency or city using it.
  QCOMPARE(QSet<QString>(keys.begin(), keys.end()), named);
}

void TestFlags::currency_exceptions_data() {
  QTest::addColumn<QString>("code");
  QTest::addColumn<QString>("key");
  // Codes whose key can't always be read off their first two letters: the shared francs and
  // dollars, for instance, each borrow one country's flag. The code doubles as the row's name in
  // the test output.
  const char* rows[][2] = {{"ANG", "cw"}, {"GGP", "gb"}, {"IMP", "gb"}, {"JEP", "gb"}, {"MGA", "fr"},
                           {"SVC", "us"}, {"XAF", "cm"}, {"XCD", "bb"}, {"XCG", "cw"}, {"XOF", "sn"},
                           {"XPF", "pf"}, {"EUR", "eu"}, {"CNH", "cn"}, {"CNY", "cn"}, {"ZWG", "zw"},
                           {"VES", "ve"}, {"BOB", "bo"}};
  for (const auto& r : rows) QTest::newRow(r[0]) << QString(r[0]) << QString(r[1]);
}

void TestFlags::currency_exceptions() {
  QFETCH(QString, code);
  QFETCH(QString, key);
  QCOMPARE(CURRENCY_TO_ISO().value(code), key);
  const auto by_code = get_currency_flag_pixmap(code);
  const auto by_key = flag_pixmap(key);
  QVERIFY(by_code && by_key);
  // The same cache key shows that the currency lookup hands out the memo's image for that country
  // key and not a copy drawn for the code.
  QCOMPARE(by_code->cacheKey(), by_key->cacheKey());
}

// Near misses that must not be repaired: blanks are not trimmed, and "London" fails where "london"
// works, although currency codes are accepted in either case. The kind column chooses which of the
// three lookups gets the text.
void TestFlags::lookups_without_flag_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("text");
  QTest::newRow("blank before code") << "currency" << " USD";
  QTest::newRow("blank after code") << "currency" << "USD ";
  QTest::newRow("unmapped code") << "currency" << "MGX";
  QTest::newRow("code from a rate service") << "currency" << "XAU";
  QTest::newRow("empty code") << "currency" << "";
  QTest::newRow("city case") << "city" << "London";
  QTest::newRow("utc city") << "city" << "utc_plus_00";
  QTest::newRow("city blank") << "city" << "london ";
  QTest::newRow("empty key") << "key" << "";
  QTest::newRow("no drawing mg") << "key" << "mg";
  QTest::newRow("path-like key") << "key" << "../us";
  QTest::newRow("three letters") << "key" << "usa";
}

void TestFlags::lookups_without_flag() {
  QFETCH(QString, kind);
  QFETCH(QString, text);
  std::optional<QPixmap> pm;
  if (kind == "currency") pm = get_currency_flag_pixmap(text);
  else if (kind == "city") pm = get_city_flag_pixmap(text);
  else pm = flag_pixmap(text);
  QVERIFY(!pm);
  // The none result is memoised too.
  if (kind == "key") QVERIFY(!flag_pixmap(text));
}

// The plain memo goes by the key text exactly as passed, so "gb" and "GB" hold two images with
// equal pixels. Currency codes don't split like this: "usd" and "USD" both lead to one mapped key
// and so to one image.
void TestFlags::memo_keeps_one_image_per_text() {
  const auto lower = flag_pixmap("gb");
  const auto upper = flag_pixmap("GB");
  QVERIFY(lower && upper);
  QVERIFY(lower->cacheKey() != upper->cacheKey());
  QCOMPARE(lower->toImage(), upper->toImage());
  QCOMPARE(flag_pixmap("gb")->cacheKey(), lower->cacheKey());
  QCOMPARE(flag_pixmap("GB")->cacheKey(), upper->cacheKey());

  QCOMPARE(get_currency_flag_pixmap("usd")->cacheKey(), get_currency_flag_pixmap("USD")->cacheKey());
  QCOMPARE(get_city_flag_pixmap("london")->cacheKey(), lower->cacheKey());
}

// Sizes used when no box is given. They differ in proportion as well as in scale, from 4:3 for
// "us" to 2:1 for "ie", so callers can't assume one shape.
void TestFlags::default_sizes_data() {
  QTest::addColumn<QString>("key");
  QTest::addColumn<QSize>("size");
  QTest::newRow("us") << "us" << QSize(640, 480);
  QTest::newRow("eu") << "eu" << QSize(640, 480);
  QTest::newRow("bo") << "bo" << QSize(640, 480);
  QTest::newRow("es") << "es" << QSize(750, 500);
  QTest::newRow("at") << "at" << QSize(900, 600);
  QTest::newRow("be") << "be" << QSize(900, 780);
  QTest::newRow("de") << "de" << QSize(1000, 600);
  QTest::newRow("fi") << "fi" << QSize(1800, 1100);
  QTest::newRow("gr") << "gr" << QSize(600, 400);
  QTest::newRow("ie") << "ie" << QSize(1200, 600);
  QTest::newRow("it") << "it" << QSize(1500, 1000);
  QTest::newRow("nl") << "nl" << QSize(900, 600);
  QTest::newRow("pt") << "pt" << QSize(600, 400);
}

void TestFlags::default_sizes() {
  QFETCH(QString, key);
  QFETCH(QSize, size);
  const auto pm = flag_pixmap(key);
  QVERIFY(pm);
  QCOMPARE(pm->size(), size);
}

// Rows are sampled just either side of each colour change. The "es" drawing is 500 high with
// changes near 125 and 375, hence 120/130 and 370/380; "bo" is 480 high with changes near 160 and
// 320, hence 155/165 and 315/325.
void TestFlags::plain_bands_data() {
  QTest::addColumn<QString>("key");
  QTest::addColumn<int>("y");
  QTest::addColumn<QColor>("colour");
  QTest::newRow("es top") << "es" << 5 << QColor("#aa151b");
  QTest::newRow("es above middle") << "es" << 120 << QColor("#aa151b");
  QTest::newRow("es middle start") << "es" << 130 << QColor("#f1bf00");
  QTest::newRow("es middle") << "es" << 250 << QColor("#f1bf00");
  QTest::newRow("es middle end") << "es" << 370 << QColor("#f1bf00");
  QTest::newRow("es below middle") << "es" << 380 << QColor("#aa151b");
  QTest::newRow("es bottom") << "es" << 495 << QColor("#aa151b");
  QTest::newRow("bo top") << "bo" << 5 << QColor("#d52b1e");
  QTest::newRow("bo top end") << "bo" << 155 << QColor("#d52b1e");
  QTest::newRow("bo middle") << "bo" << 165 << QColor("#fcd116");
  QTest::newRow("bo middle end") << "bo" << 315 << QColor("#fcd116");
  QTest::newRow("bo bottom") << "bo" << 325 << QColor("#007a33");
  QTest::newRow("bo last row") << "bo" << 475 << QColor("#007a33");
}

void TestFlags::plain_bands() {
  QFETCH(QString, key);
  QFETCH(int, y);
  QFETCH(QColor, colour);
  const auto pm = flag_pixmap(key);
  QVERIFY(pm);
  const QImage img = pm->toImage();
  // Across the whole width: no emblem anywhere on the row.
  for (int x = 0; x < img.width(); x += 7) QCOMPARE(img.pixelColor(x, y).name(), colour.name());
}

void TestFlags::label_fitting() {
  QLabel label;
  label.setFixedSize(34, 26);
  _apply_flag_pixmap_to_label(&label, flag_pixmap("ie"));
  QPixmap shown = label.pixmap();
  QVERIFY(!shown.isNull());
  const qreal dpr = label.devicePixelRatioF();
  QCOMPARE(shown.devicePixelRatio(), dpr);
  // 2:1 fits by width.
  QCOMPARE(shown.width(), qRound(34 * dpr));
  // The drawing is 1200 x 600, so a width of 34 gives a height of 17, not the label's 26. A
  // pixmap's size counts device pixels, hence the factor.
  QCOMPARE(shown.height(), qRound(17 * dpr));

  _apply_flag_pixmap_to_label(&label, std::nullopt);
  QVERIFY(label.pixmap().isNull());
  // A flag is put back first, so that the null pixmap on the next line has something to clear.
  _apply_flag_pixmap_to_label(&label, flag_pixmap("us"));
  QVERIFY(!label.pixmap().isNull());
  _apply_flag_pixmap_to_label(&label, QPixmap());
  QVERIFY(label.pixmap().isNull());

  // By country code, as the server rows fill their 20 x 14 labels.
  QLabel row_flag;
  row_flag.setFixedSize(20, 14);
  _apply_flag_pixmap_to_label(&row_flag, QStringLiteral("DE"));
  QVERIFY(!row_flag.pixmap().isNull());
  const QSize fitted = row_flag.pixmap().size();
  const qreal row_dpr = row_flag.devicePixelRatioF();
  QVERIFY(fitted.width() <= qRound(20 * row_dpr) && fitted.height() <= qRound(14 * row_dpr));
  // One side must touch the box, or the flag would be smaller than it could be. At ratio 1 the
  // 1000 x 600 "de" becomes 20 x 12, which touches by width.
  QVERIFY(fitted.width() == qRound(20 * row_dpr) || fitted.height() == qRound(14 * row_dpr));
  _apply_flag_pixmap_to_label(&row_flag, QStringLiteral("zz"));
  QVERIFY(row_flag.pixmap().isNull());
  _apply_flag_pixmap_to_label(&row_flag, QStringLiteral("jp"));
  QVERIFY(!row_flag.pixmap().isNull());
  _apply_flag_pixmap_to_label(&row_flag, QString());
  QVERIFY(row_flag.pixmap().isNull());
}

void TestFlags::drawn_at_requested_size_data() {
  QTest::addColumn<QString>("key");
  QTest::addColumn<QSize>("box");
  QTest::addColumn<double>("dpr");
  QTest::addColumn<QSize>("device");
  // Whole-number fitting decides this row: 26 * 640 / 480 is 34.67, cut to 34, which is within the
  // width, so the flag fills all of 34 x 26.
  QTest::newRow("4:3 in a converter row") << "us" << QSize(34, 26) << 1.0 << QSize(34, 26);
  QTest::newRow("2:1 fits by width") << "ie" << QSize(34, 26) << 1.0 << QSize(34, 17);
  QTest::newRow("twice the pixels") << "ie" << QSize(34, 26) << 2.0 << QSize(68, 34);
  // The box becomes 45 x 33 device pixels. A 4:3 flag at the full height of 33 is 44 wide, so one
  // column stays free.
  QTest::newRow("ratio 1.5 rounds each side") << "gb" << QSize(30, 22) << 1.5 << QSize(44, 33);
  QTest::newRow("picker box") << "eu" << QSize(24, 18) << 1.0 << QSize(24, 18);
}

void TestFlags::drawn_at_requested_size() {
  QFETCH(QString, key);
  QFETCH(QSize, box);
  QFETCH(double, dpr);
  QFETCH(QSize, device);
  const auto pm = flag_pixmap(key, FlagBox{box, dpr});
  QVERIFY(pm);
  QCOMPARE(pm->size(), device);
  QCOMPARE(pm->devicePixelRatio(), dpr);
  // The same fitting as scaling the full drawing down.
  const QSize pixels(qRound(box.width() * dpr), qRound(box.height() * dpr));
  QCOMPARE(pm->size(), flag_pixmap(key)->size().scaled(pixels, Qt::KeepAspectRatio));
}

// With a box, the memo tells images apart by key text and by box. The currency and city lookups
// share those entries with flag_pixmap, and a box doesn't make them any more lenient about blanks
// or case.
void TestFlags::sized_memo_and_label_reuse() {
  const FlagBox row{QSize(34, 26), 1.0};
  const auto a = flag_pixmap("bo", row);
  QVERIFY(a);
  QCOMPARE(flag_pixmap("bo", row)->cacheKey(), a->cacheKey());
  QVERIFY(flag_pixmap("bo", FlagBox{QSize(24, 18), 1.0})->cacheKey() != a->cacheKey());
  QVERIFY(flag_pixmap("BO", row)->cacheKey() != a->cacheKey());  // the text as passed, like the plain memo
  QCOMPARE(get_currency_flag_pixmap("bob", row)->cacheKey(), flag_pixmap("bo", row)->cacheKey());
  QCOMPARE(get_city_flag_pixmap("london", row)->cacheKey(), flag_pixmap("gb", row)->cacheKey());
  QVERIFY(!get_currency_flag_pixmap("BOB ", row));
  QVERIFY(!get_city_flag_pixmap("London", row));
  QVERIFY(!flag_pixmap("zz", row));
  // Drawn small, the plain bands keep their colours.
  const QImage img = a->toImage();
  // At 26 rows the bands change near rows 8.7 and 17.3, so rows 2, 13 and 23 lie well inside them,
  // away from blended edges.
  QCOMPARE(img.pixelColor(img.width() / 2, 2).name(), QColor("#d52b1e").name());
  QCOMPARE(img.pixelColor(img.width() / 2, img.height() / 2).name(), QColor("#fcd116").name());
  QCOMPARE(img.pixelColor(img.width() / 2, img.height() - 3).name(), QColor("#007a33").name());

  // A label given an image drawn for its box shows that very image.
  QLabel label;
  label.setFixedSize(34, 26);
  const auto fitted = get_currency_flag_pixmap("EUR", flag_box(&label));
  _apply_flag_pixmap_to_label(&label, fitted);
  // Any rescaling would make a new pixmap with another cache key.
  QCOMPARE(label.pixmap().cacheKey(), fitted->cacheKey());
}

void TestFlags::prefetched_flags_are_the_drawn_ones_data() {
  QTest::addColumn<qreal>("dpr");
  QTest::newRow("1x") << 1.0;
  QTest::newRow("2x") << 2.0;
}

void TestFlags::prefetched_flags_are_the_drawn_ones() {
  QFETCH(qreal, dpr);
  const FlagBox box{QSize(34, 26), dpr};
  // Repeats and codes without a flag are passed over.
  prefetch_currency_flag_pixmaps({"MXN", "EUR", "mxn", "XYZ", "", "CHF", "EUR"}, box);
  const auto mexico = get_currency_flag_pixmap("MXN", box);
  QVERIFY(mexico);
  QCOMPARE(get_currency_flag_pixmap("mxn", box)->cacheKey(), mexico->cacheKey());
  prefetch_currency_flag_pixmaps({"MXN"}, box);  // already drawn: the memo keeps its image
  QCOMPARE(get_currency_flag_pixmap("MXN", box)->cacheKey(), mexico->cacheKey());
  QVERIFY(!get_currency_flag_pixmap("XYZ", box));
  // Upper-case keys are memoised apart, so these are drawn here, one by one.
  for (const auto& [code, key] : {std::pair{"MXN", "MX"}, {"EUR", "EU"}, {"CHF", "CH"}}) {
    const auto pooled = get_currency_flag_pixmap(code, box);
    const auto alone = flag_pixmap(key, box);
    QVERIFY(pooled && alone);
    // Makes the pixel comparison below meaningful: with a shared memo entry it would compare an
    // image with itself.
    QVERIFY(pooled->cacheKey() != alone->cacheKey());
    QCOMPARE(pooled->devicePixelRatio(), dpr);
    QCOMPARE(pooled->toImage(), alone->toImage());
  }
}

// QTEST_MAIN sets up the application object before the tests run; QPixmap and QLabel can't be used
// without one.
QTEST_MAIN(TestFlags)
#include "tst_flags.moc"
