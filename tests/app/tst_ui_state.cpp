/*
 * Feeds small JSON texts to the readers of the saved window state and checks what comes out, then
 * checks the writer and the default window placement. Each reader takes the whole root and picks
 * out its own section. Missing or unusable values are replaced by defaults instead of failing the
 * read; loading a file and reading the window geometry give an empty optional instead. The
 * writer's text is compared character by character and then passed through the readers again, so a
 * change to a key or a default has to be made on both sides.
 */
#include <QtTest>

#include <limits>

#include "app/ui_state.h"
#include "common/world_clock.h"
#include "core/py_value.h"

using namespace varnok;

namespace {

// parse throws on malformed text, so a typing error in a test's JSON ends in an exception and not
// in silent defaults.
ordered_json js(const char* text) { return ordered_json::parse(text); }

// The value is pasted in as raw JSON, so a text must bring its own quotes: "3" with quotes is
// stored as text, without them as a number.
ordered_json with_settings(const char* key, const char* value) {
  return js((std::string(R"({"settings": {")") + key + "\": " + value + "}}").c_str());
}

}  // namespace

class TestUiState : public QObject {
  Q_OBJECT

 private slots:
  // The rule is Python's: zero, null and anything empty is false, the rest is true. So the texts
  // "no" and "0" are true, as is a list that holds only a zero.
  void truth_values_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("truth");
    for (const char* v : {"false", "0", "0.0", "null", "\"\"", "[]", "{}"}) QTest::newRow(v) << v << false;
    for (const char* v : {"true", "1", "-2", "0.5", "\"no\"", "\"0\"", "[0]", "{\"a\":0}"}) QTest::newRow(v) << v << true;
  }
  void truth_values() {
    QFETCH(QString, value);
    QFETCH(bool, truth);
    QCOMPARE(py_truthy(ordered_json::parse(value.toStdString())), truth);
  }

  void whole_numbers_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("number");
    QTest::newRow("int") << "7" << true << qint64(7);
    QTest::newRow("negative") << "-3" << true << qint64(-3);
    // Numbers are cut towards zero and not rounded down, so -3.9 gives -3 and not -4.
    QTest::newRow("fraction cut") << "3.9" << true << qint64(3);
    QTest::newRow("negative fraction cut") << "-3.9" << true << qint64(-3);
    QTest::newRow("true") << "true" << true << qint64(1);
    QTest::newRow("false") << "false" << true << qint64(0);
    QTest::newRow("text") << "\"3\"" << true << qint64(3);
    QTest::newRow("text blanks sign") << "\"  +12 \"" << true << qint64(12);
    QTest::newRow("text negative") << "\"-4\"" << true << qint64(-4);
    // Python's int(): underscores between digits, any decimal digits, Unicode blanks.
    QTest::newRow("text underscore") << "\"1_0\"" << true << qint64(10);
    QTest::newRow("text arabic-indic digit") << "\"\u0663\"" << true << qint64(3);
    QTest::newRow("text unicode blanks") << "\"\u3000 7 \u00a0\"" << true << qint64(7);
    // JSON does not allow a raw control character inside a string, so this one is passed as an
    // escape for the parser to decode. Python counts it as a blank.
    QTest::newRow("text separator blank") << "\"\\u001f7\"" << true << qint64(7);
    // Python's integers have no upper limit, but the result here is 64 bits wide, so the value
    // stops at the maximum and still counts as valid.
    QTest::newRow("text huge saturates") << "\"99999999999999999999\"" << true
                                         << std::numeric_limits<qint64>::max();
    QTest::newRow("text double underscore") << "\"1__0\"" << false << qint64(0);
    // A fraction is cut when it is a JSON number but refused when it is text, just as Python's
    // int() does.
    QTest::newRow("text fraction") << "\"3.5\"" << false << qint64(0);
    QTest::newRow("text letters") << "\"abc\"" << false << qint64(0);
    QTest::newRow("text inner blank") << "\"1 2\"" << false << qint64(0);
    QTest::newRow("sign alone") << "\"-\"" << false << qint64(0);
    QTest::newRow("empty text") << "\"\"" << false << qint64(0);
    QTest::newRow("null") << "null" << false << qint64(0);
    QTest::newRow("list") << "[1]" << false << qint64(0);
    QTest::newRow("object") << "{}" << false << qint64(0);
  }
  void whole_numbers() {
    QFETCH(QString, value);
    QFETCH(bool, valid);
    QFETCH(qint64, number);
    const auto n = json_whole_number(ordered_json::parse(value.toStdString()));
    QCOMPARE(n.has_value(), valid);
    // In rows marked invalid the number column is not looked at.
    if (valid) QCOMPARE(*n, number);
  }

  // None of these roots holds a usable section, so each row must give the full set of defaults.
  // The last row has the right keys with values of the wrong type.
  void defaults_for_any_root_data() {
    QTest::addColumn<QString>("root");
    QTest::newRow("object") << "{}";
    QTest::newRow("list") << "[1, 2]";
    QTest::newRow("text") << "\"x\"";
    QTest::newRow("number") << "5";
    QTest::newRow("sections of wrong type") << R"({"settings": [], "world_clock": 3, "window": "w", "rows": {}})";
  }
  void defaults_for_any_root() {
    QFETCH(QString, root);
    const ordered_json state = ordered_json::parse(root.toStdString());
    const UiSettings s = read_ui_settings(state);
    QCOMPARE(s.launch_on_startup, false);
    QCOMPARE(s.minimize_to_tray_on_close, true);
    QCOMPARE(s.refresh_interval_minutes, qint64(1));
    QCOMPARE(s.rate_source, QStringLiteral("open_er"));
    QCOMPARE(s.decimal_places, 1);
    QCOMPARE(s.settlement_currency, QStringLiteral("USD"));
    QCOMPARE(s.stay_on_top, true);
    QCOMPARE(s.toggle_hotkey_enabled, false);
    QCOMPARE(s.toggle_hotkey, QStringLiteral("F8"));
    // With neither a stored nor a launch language, the choice falls to zh.
    QCOMPARE(read_ui_language(state, std::nullopt), QStringLiteral("zh"));
    const ClockState c = read_clock_state(state);
    QCOMPARE(c.city_ids, DEFAULT_CITY_IDS());
    QCOMPARE(c.use_12h, false);
    QCOMPARE(c.active_tab, QStringLiteral("rate"));
    QVERIFY(read_saved_rows(state).isEmpty());
    QCOMPARE(read_active_index(state), qint64(0));
    // There is no default geometry: an empty result leaves the placing of the window to the
    // caller.
    QVERIFY(!read_window_geometry(state));
  }

  // Loading is stricter than the readers: a missing file, broken or empty text, and valid JSON
  // whose root is not an object all give no state.
  void load_refuses_non_objects() {
    QTemporaryDir dir;
    const QString path = dir.filePath("ui_state.json");
    QVERIFY(!load_ui_state(path));
    for (const QByteArray& bytes : {QByteArray("[1]"), QByteArray("\"x\""), QByteArray("{broken"), QByteArray("")}) {
      QFile f(path);
      QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write(bytes);
      // load_ui_state opens the path by itself, so the buffered bytes must be written out first.
      f.close();
      QVERIFY2(!load_ui_state(path), bytes.constData());
    }
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("{\"active_index\": 2}");
    f.close();
    QCOMPARE(read_active_index(*load_ui_state(path)), qint64(2));
  }

  // Values are converted by the whole-number rules and then held between 1 and 8. For example, the
  // text 1_0 becomes 10 and then 8. Text that is no number gives the default, which is also 1.
  void decimal_places_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("places");
    QTest::newRow("12") << "12" << 8;
    QTest::newRow("0") << "0" << 1;
    QTest::newRow("-5") << "-5" << 1;
    QTest::newRow("text 3") << "\"3\"" << 3;
    QTest::newRow("abc") << "\"abc\"" << 1;
    QTest::newRow("4.7") << "4.7" << 4;
    QTest::newRow("true") << "true" << 1;
    QTest::newRow("text 1_0") << "\"1_0\"" << 8;
    QTest::newRow("text arabic-indic 3") << "\"\u0663\"" << 3;
    QTest::newRow("text blanks 7") << "\" 7 \"" << 7;
  }
  void decimal_places() {
    QFETCH(QString, value);
    QFETCH(int, places);
    QCOMPARE(read_ui_settings(with_settings("decimal_places", value.toUtf8().constData())).decimal_places, places);
  }

  void settings_repairs() {
    QCOMPARE(read_ui_settings(with_settings("refresh_interval_minutes", "7")).refresh_interval_minutes, qint64(7));
    // The interval has no lower limit here: zero and negative numbers come through unchanged, and
    // only an unusable value such as null gives the default. Code that uses the interval has to
    // expect them.
    QCOMPARE(read_ui_settings(with_settings("refresh_interval_minutes", "-2")).refresh_interval_minutes, qint64(-2));
    QCOMPARE(read_ui_settings(with_settings("refresh_interval_minutes", "0")).refresh_interval_minutes, qint64(0));
    QCOMPARE(read_ui_settings(with_settings("refresh_interval_minutes", "null")).refresh_interval_minutes, qint64(1));
    QCOMPARE(read_ui_settings(with_settings("rate_source", "\"ecb\"")).rate_source, QStringLiteral("open_er"));
    // Source names must match exactly, so the capital letter alone sends this one back to the
    // default.
    QCOMPARE(read_ui_settings(with_settings("rate_source", "\"Wise\"")).rate_source, QStringLiteral("open_er"));
    QCOMPARE(read_ui_settings(with_settings("rate_source", "\"wise\"")).rate_source, QStringLiteral("wise"));
    QCOMPARE(read_ui_settings(with_settings("rate_source", "5")).rate_source, QStringLiteral("open_er"));
    // The currency is trimmed and put in upper case. If nothing is left after trimming, as with
    // the ideographic space below, USD is used.
    QCOMPARE(read_ui_settings(with_settings("settlement_currency", "\"  eur \"")).settlement_currency,
             QStringLiteral("EUR"));
    QCOMPARE(read_ui_settings(with_settings("settlement_currency", "\"\"")).settlement_currency, QStringLiteral("USD"));
    QCOMPARE(read_ui_settings(with_settings("settlement_currency", "\" \\u3000 \"")).settlement_currency,
             QStringLiteral("USD"));
    QCOMPARE(read_ui_settings(with_settings("settlement_currency", "12")).settlement_currency, QStringLiteral("USD"));
    QCOMPARE(read_ui_settings(with_settings("stay_on_top", "0")).stay_on_top, false);
    QCOMPARE(read_ui_settings(with_settings("stay_on_top", "\"\"")).stay_on_top, false);
    QCOMPARE(read_ui_settings(with_settings("minimize_to_tray_on_close", "[]")).minimize_to_tray_on_close, false);
    // Switches follow the Python truth rule, so any text that is not empty turns them on.
    QCOMPARE(read_ui_settings(with_settings("toggle_hotkey_enabled", "\"yes\"")).toggle_hotkey_enabled, true);
    QCOMPARE(read_ui_settings(with_settings("toggle_hotkey", "\"Ctrl+Alt+K\"")).toggle_hotkey,
             QStringLiteral("Ctrl+Alt+K"));
    QCOMPARE(read_ui_settings(with_settings("toggle_hotkey", "8")).toggle_hotkey, QStringLiteral("F8"));
    // The stored value is never read: the system decides.
    QCOMPARE(read_ui_settings(with_settings("launch_on_startup", "true")).launch_on_startup, false);
  }

  // The stored language comes first, then the launch language, then zh. Codes must match exactly,
  // so an upper-case EN is passed over in both places.
  void language_choice_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("launch");
    QTest::addColumn<QString>("language");
    QTest::newRow("stored wins") << "\"en\"" << "de" << "en";
    QTest::newRow("stored invalid, launch") << "\"xx\"" << "de" << "de";
    QTest::newRow("stored upper case, launch") << "\"EN\"" << "ko" << "ko";
    QTest::newRow("stored not text") << "1" << "fr" << "fr";
    QTest::newRow("nothing") << "null" << "" << "zh";
    QTest::newRow("launch invalid") << "null" << "EN" << "zh";
  }
  void language_choice() {
    QFETCH(QString, stored);
    QFETCH(QString, launch);
    QFETCH(QString, language);
    // An empty launch column stands for a start without a language, which the reader expects as an
    // empty optional and not as empty text.
    const std::optional<QString> launch_language = launch.isEmpty() ? std::nullopt : std::optional<QString>(launch);
    QCOMPARE(read_ui_language(with_settings("language", stored.toUtf8().constData()), launch_language), language);
  }

  void clock_state() {
    ClockState c = read_clock_state(js(R"({"world_clock": {"city_ids": ["london", "bogus", 5, "utc_plus_08",
        "london", "utc_minus_00", " tokyo", "utc_plus_14"], "use_12h": 1, "active_tab": "clock"}})"));
    // Order and duplicates are kept, while unknown ids and entries that are not text are dropped.
    // The id with a leading blank is lost too, because ids are not trimmed.
    QCOMPARE(c.city_ids, (QList<QString>{"london", "utc_plus_08", "london", "utc_plus_14"}));
    QCOMPARE(c.use_12h, true);
    QCOMPARE(c.active_tab, QStringLiteral("clock"));
    // With no valid id left, the default cities return; the reader does not give an empty list.
    // The tab name is case-sensitive, so Clock falls back to rate.
    c = read_clock_state(js(R"({"world_clock": {"city_ids": ["bogus"], "use_12h": "", "active_tab": "Clock"}})"));
    QCOMPARE(c.city_ids, DEFAULT_CITY_IDS());
    QCOMPARE(c.use_12h, false);
    QCOMPARE(c.active_tab, QStringLiteral("rate"));
    c = read_clock_state(js(R"({"world_clock": {"city_ids": [], "active_tab": "dashboard"}})"));
    QCOMPARE(c.city_ids, DEFAULT_CITY_IDS());
    QCOMPARE(c.active_tab, QStringLiteral("dashboard"));
    // A single text is not taken as a list of one city.
    QCOMPARE(read_clock_state(js(R"({"world_clock": {"city_ids": "london"}})")).city_ids, DEFAULT_CITY_IDS());
  }

  void saved_rows() {
    // Entries that are not objects are skipped, so the fifth entry ends up as the third row. A
    // missing code becomes USD, but an empty one stays empty, and eur is not put in upper case.
    // The amount must be text, so the number 2 gives "0".
    const auto rows = read_saved_rows(js(R"({"rows": [{"code": "eur", "amount": "1,234.5"}, 3, "x",
        {"amount": 2}, {"code": ""}]})"));
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[0].code, QStringLiteral("eur"));
    QCOMPARE(rows[0].amount, QStringLiteral("1,234.5"));
    QCOMPARE(rows[1].code, QStringLiteral("USD"));
    QCOMPARE(rows[1].amount, QStringLiteral("0"));
    QCOMPARE(rows[2].code, QString());
    // The state holds no rows, yet 2 is returned: the index is not compared with the number of
    // rows, so the caller has to do that before using it.
    QCOMPARE(read_active_index(js(R"({"active_index": "2"})")), qint64(2));
    QCOMPARE(read_active_index(js(R"({"active_index": "x"})")), qint64(0));
  }

  // x and y are required. A missing size gets its default of 800 by 1104, a small one is raised to
  // at least 640 by 560, and one above 8192 is refused. Any refusal drops the whole geometry, not
  // just the bad value.
  void window_geometry_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("restored");
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<bool>("maximized");
    QTest::newRow("full") << R"({"maximized": false, "x": 10, "y": 20, "width": 900, "height": 700})" << true
                          << QRect(10, 20, 900, 700) << false;
    QTest::newRow("sizes default") << R"({"x": -5, "y": 3})" << true << QRect(-5, 3, 800, 1104) << false;
    QTest::newRow("sizes raised") << R"({"x": 0, "y": 0, "width": 100, "height": "200"})" << true
                                  << QRect(0, 0, 640, 560) << false;
    QTest::newRow("maximized") << R"({"maximized": 1, "x": 1, "y": 2, "width": 1000, "height": 900})" << true
                               << QRect(1, 2, 1000, 900) << true;
    // Position and size use the whole-number rules: 8.9 is cut to 8, and true counts as a width of
    // 1, which is then raised to 640.
    QTest::newRow("text numbers") << R"({"x": " 7 ", "y": 8.9, "width": true, "height": 600})" << true
                                  << QRect(7, 8, 640, 600) << false;
    QTest::newRow("no x") << R"({"y": 0})" << false << QRect() << false;
    QTest::newRow("x text") << R"({"x": "abc", "y": 0})" << false << QRect() << false;
    QTest::newRow("x beyond int32") << R"({"x": 2147483648, "y": 0})" << false << QRect() << false;
    QTest::newRow("y below int32") << R"({"x": 0, "y": -2147483649})" << false << QRect() << false;
    // A size that is present but unusable is refused, unlike a missing one, which gets the
    // default.
    QTest::newRow("width null") << R"({"x": 0, "y": 0, "width": null})" << false << QRect() << false;
    QTest::newRow("height list") << R"({"x": 0, "y": 0, "height": [1]})" << false << QRect() << false;
    QTest::newRow("not an object") << R"([1, 2])" << false << QRect() << false;
    QTest::newRow("largest size") << R"({"x": 0, "y": 0, "width": 8192, "height": 8192})" << true
                                  << QRect(0, 0, 8192, 8192) << false;
    QTest::newRow("width absurd") << R"({"x": 0, "y": 0, "width": 8193, "height": 700})" << false << QRect() << false;
    // 2147482747 + 900 = 2147483647, the largest 32-bit value, so the right edge just fits; one
    // pixel more in the row below is refused.
    QTest::newRow("right edge at int32") << R"({"x": 2147482747, "y": 0, "width": 900, "height": 700})" << true
                                         << QRect(2147482747, 0, 900, 700) << false;
    QTest::newRow("right edge beyond int32") << R"({"x": 2147482748, "y": 0, "width": 900, "height": 700})" << false
                                             << QRect() << false;
    // The limit is applied after the size is raised: 2147483100 + 100 would fit, but with the
    // minimum height of 560 the bottom edge is at 2147483660, which does not.
    QTest::newRow("raised height beyond int32") << R"({"x": 0, "y": 2147483100, "height": 100})" << false << QRect()
                                                << false;
    QTest::newRow("height absurd") << R"({"x": 0, "y": 0, "width": 800, "height": 2147483647})" << false << QRect()
                                   << false;
  }
  void window_geometry() {
    QFETCH(QString, window);
    QFETCH(bool, restored);
    QFETCH(QRect, rect);
    QFETCH(bool, maximized);
    const auto g = read_window_geometry(js(("{\"window\": " + window.toStdString() + "}").c_str()));
    QCOMPARE(g.has_value(), restored);
    if (!restored) return;
    QCOMPARE(QRect(g->x, g->y, g->width, g->height), rect);
    QCOMPARE(g->maximized, maximized);
  }

  // Fields not set here keep their defaults, so the text also fixes the default settings. Key
  // order and indentation are part of the comparison. The language is a field of its own in the
  // values but is written inside the settings section.
  void written_object_key_order() {
    UiStateValues v;
    v.active_index = 1;
    v.language = "ja";
    v.settings.refresh_interval_minutes = 7;
    v.rows = {{"USD", "1,234.5"}, {"EUR", "0"}};
    v.clock.city_ids = {"london", "utc_plus_08"};
    v.clock.active_tab = "clock";
    // The order is maximized, x, y, width, height.
    v.window = {true, 10, 20, 900, 700};
    const std::string text = dump_json(ui_state_to_json(v));
    const std::string expected = R"({
  "active_index": 1,
  "settings": {
    "launch_on_startup": false,
    "minimize_to_tray_on_close": true,
    "language": "ja",
    "refresh_interval_minutes": 7,
    "rate_source": "open_er",
    "decimal_places": 1,
    "settlement_currency": "USD",
    "stay_on_top": true,
    "toggle_hotkey_enabled": false,
    "toggle_hotkey": "F8"
  },
  "rows": [
    {
      "code": "USD",
      "amount": "1,234.5"
    },
    {
      "code": "EUR",
      "amount": "0"
    }
  ],
  "world_clock": {
    "city_ids": [
      "london",
      "utc_plus_08"
    ],
    "use_12h": false,
    "active_tab": "clock"
  },
  "window": {
    "maximized": true,
    "x": 10,
    "y": 20,
    "width": 900,
    "height": 700
  }
})";
    QCOMPARE(QString::fromStdString(text), QString::fromStdString(expected));
    // What is written reads back to the same values.
    const ordered_json back = ordered_json::parse(text);
    // No launch language is given, so ja can come only from the written text.
    QCOMPARE(read_ui_language(back, std::nullopt), QStringLiteral("ja"));
    QCOMPARE(read_ui_settings(back).refresh_interval_minutes, qint64(7));
    QCOMPARE(read_clock_state(back).city_ids, v.clock.city_ids);
    QCOMPARE(read_window_geometry(back)->width, 900);
  }

  // The height is 1104, cut down to the height of the area but not below 560; the window then sits
  // in the bottom-right corner. In the offset area x is 100 + 1600 - 800 = 900 and y is 50 + 1300
  // - 1104 = 246.
  void default_height_and_placement_data() {
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QRect>("placed");
    QTest::newRow("1920x1040") << QRect(0, 0, 1920, 1040) << QRect(1120, 0, 800, 1040);
    QTest::newRow("1200 high") << QRect(0, 0, 1920, 1200) << QRect(1120, 96, 800, 1104);
    QTest::newRow("offset area") << QRect(100, 50, 1600, 1300) << QRect(900, 246, 800, 1104);
    // The area is lower than the minimum height, so the bottom edges still meet and the top lies
    // at 500 - 560 = -60, above the area.
    QTest::newRow("low area") << QRect(0, 0, 1024, 500) << QRect(224, -60, 800, 560);
  }
  void default_height_and_placement() {
    QFETCH(QRect, area);
    QFETCH(QRect, placed);
    QCOMPARE(bottom_right_geometry(area, default_window_height(area)), placed);
  }
  // Without a screen there is nothing to limit the height, so the full default applies.
  void default_height_without_screen() { QCOMPARE(default_window_height(std::nullopt), 1104); }
};

QTEST_GUILESS_MAIN(TestUiState)
#include "tst_ui_state.moc"
