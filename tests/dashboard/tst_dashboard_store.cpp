/*
 * Checks DashboardDataManager against a JSON file in a temporary folder: what the getters repair
 * on reading, what the setters normalise in memory, and which bytes a save leaves on disk. Two
 * tables drive the first two parts; read_key and write_key turn typed values into JSON and back by
 * key name, so a row needs only a key, an input and an expected result. Results are compared as
 * ordered_json dumps, so key order and the difference between 0 and 0.0 count. The remaining tests
 * cover the whole file's form, background saves, unreadable files, failed writes and reloading.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

#include "core/paths.h"
#include "core/py_json.h"
#include "core/state_file_writer.h"
#include "dashboard/dashboard_store.h"

using namespace varnok;

namespace {

// Converts to UTF-8, the encoding ordered_json expects in its strings, so keys such as 域名 come
// through unchanged.
std::string S(const QString& s) { return s.toStdString(); }

// Starts from array() so that an empty list gives [] and not null, which would dump differently.
ordered_json list_json(const QStringList& l) {
  ordered_json a = ordered_json::array();
  for (const auto& s : l) a.push_back(S(s));
  return a;
}

// Adds the keys in the map's own order, which ordered_json keeps, so a comparison of dumps also
// checks the order the store returns. An empty map gives {} and not null.
template <typename V, typename F>
ordered_json map_json(const OrderedMap<V>& m, F f) {
  ordered_json o = ordered_json::object();
  for (const auto& [k, v] : m) o[S(k)] = f(v);
  return o;
}

// Expects text elements only: get<std::string>() throws on a number, so the write table cannot use
// the mixed lists that the read table does.
QStringList list_of(const ordered_json& a) {
  QStringList out;
  for (const auto& v : a) out.append(QString::fromStdString(v.get<std::string>()));
  return out;
}

// What a getter gives, as JSON, so that one table covers every key.
ordered_json read_key(const DashboardDataManager& s, const QString& key) {
  if (key == "widget_order") return list_json(s.get_widget_order());
  if (key == "top_metrics_card_order") return list_json(s.get_top_metrics_card_order());
  if (key == "dashboard_visibility") {
    // The order comes from DASHBOARD_VISIBILITY_KEYS and not from the returned map. An id outside
    // that list, such as foo in the read table, would not show up here.
    ordered_json o = ordered_json::object();
    const auto vis = s.get_dashboard_visibility();
    for (const auto& k : DASHBOARD_VISIBILITY_KEYS()) o[S(k)] = vis.value(k);
    return o;
  }
  if (key == "mini_rate_currencies") return list_json(s.get_mini_rate_currencies());
  if (key == "mini_rate_amounts") return map_json(s.get_mini_rate_amounts(), [](const QString& v) { return S(v); });
  if (key == "settlement_currency") return S(s.get_settlement_currency());
  if (key == "servers") {
    ordered_json a = ordered_json::array();
    // The expected text in the table has to list the fields in this same order. The amount is
    // floating point and dumps as 0.0, so a plain 0 in the expected text would not match.
    for (const auto& r : s.get_servers()) {
      a.push_back({{"id", S(r.id)}, {"name", S(r.name)}, {"provider", S(r.provider)}, {"target", S(r.target)},
                   {"billing_amount", r.billing_amount}, {"billing_cycle", S(r.billing_cycle)},
                   {"currency", S(r.currency)}, {"note", S(r.note)}, {"monitor_enabled", r.monitor_enabled},
                   {"created_at", S(r.created_at)}});
    }
    return a;
  }
  if (key == "ping_targets") return list_json(s.get_ping_targets());
  if (key == "server_country_cache")
    return map_json(s.get_server_country_cache(), [](const QString& v) { return S(v); });
  if (key == "section_states") return map_json(s.get_section_states(), [](bool v) { return v; });
  if (key == "group_orders") return map_json(s.get_group_orders(), [](const QStringList& v) { return list_json(v); });
  if (key == "item_order") return list_json(s.get_item_order());
  if (key == "schedule_events") {
    ordered_json a = ordered_json::array();
    for (const auto& e : s.get_schedule_events()) {
      a.push_back({{"id", S(e.id)}, {"date", S(e.date)}, {"note", S(e.note)}, {"created_at", S(e.created_at)},
                   {"detail", S(e.detail)}, {"color", S(e.color)}});
    }
    return a;
  }
  if (key == "timeline_zoom") return s.get_timeline_zoom();
  if (key == "ai_chat") return s.get_ai_chat_settings();
  // A key without a branch above reads as JSON null, so its row fails unless null is what it
  // expects.
  return nullptr;
}

// Calls a setter with typed values built from JSON.
void write_key(DashboardDataManager& s, const QString& key, const ordered_json& v) {
  // A lambda, so that only the two branches holding text values run it; get<std::string>() would
  // throw on the values of the other keys.
  auto text_map = [&] {
    OrderedMap<QString> m;
    for (auto it = v.begin(); it != v.end(); ++it) m.insert(QString::fromStdString(it.key()), QString::fromStdString(it.value().get<std::string>()));
    return m;
  };
  if (key == "widget_order") s.set_widget_order(list_of(v));
  else if (key == "top_metrics_card_order") s.set_top_metrics_card_order(list_of(v));
  else if (key == "dashboard_visibility") {
    // QMap sorts its keys, so the order in which a row lists them is lost here; the order found in
    // the document is the store's own.
    QMap<QString, bool> m;
    for (auto it = v.begin(); it != v.end(); ++it) m.insert(QString::fromStdString(it.key()), it.value().get<bool>());
    s.set_dashboard_visibility(m);
  } else if (key == "mini_rate_currencies") s.set_mini_rate_currencies(list_of(v));
  else if (key == "mini_rate_amounts") s.set_mini_rate_amounts(text_map());
  else if (key == "mini_rate_active_index") s.set_mini_rate_active_index(v.get<int>());
  else if (key == "settlement_currency") s.set_settlement_currency(QString::fromStdString(v.get<std::string>()));
  else if (key == "servers") {
    QList<ServerRecord> list;
    // Fields left out of a row get their value here and not from the store: monitor_enabled
    // becomes true, the amount 0.0, the rest empty text. The braces fill ServerRecord by position,
    // so a change in its field order has to be followed here.
    for (const auto& o : v) {
      list.append(ServerRecord{QString::fromStdString(o.value("id", "")), QString::fromStdString(o.value("name", "")),
                               QString::fromStdString(o.value("provider", "")),
                               QString::fromStdString(o.value("target", "")), o.value("billing_amount", 0.0),
                               QString::fromStdString(o.value("billing_cycle", "")),
                               QString::fromStdString(o.value("currency", "")), QString::fromStdString(o.value("note", "")),
                               o.value("monitor_enabled", true), QString::fromStdString(o.value("created_at", ""))});
    }
    s.set_servers(list);
  } else if (key == "ping_targets") s.set_ping_targets(list_of(v));
  else if (key == "server_country_cache") s.set_server_country_cache(text_map());
  else if (key == "section_states") {
    OrderedMap<bool> m;
    for (auto it = v.begin(); it != v.end(); ++it) m.insert(QString::fromStdString(it.key()), it.value().get<bool>());
    s.set_section_states(m);
  } else if (key == "group_orders") {
    OrderedMap<QStringList> m;
    for (auto it = v.begin(); it != v.end(); ++it) m.insert(QString::fromStdString(it.key()), list_of(it.value()));
    s.set_group_orders(m);
  } else if (key == "item_order") s.set_item_order(list_of(v));
  else if (key == "schedule_events") {
    QList<ScheduleEvent> list;
    // Filled by position as well, with empty text for whatever a row leaves out.
    for (const auto& o : v) {
      list.append(ScheduleEvent{QString::fromStdString(o.value("id", "")), QString::fromStdString(o.value("date", "")),
                                QString::fromStdString(o.value("note", "")),
                                QString::fromStdString(o.value("created_at", "")),
                                QString::fromStdString(o.value("detail", "")), QString::fromStdString(o.value("color", ""))});
    }
    s.set_schedule_events(list);
  } else if (key == "timeline_zoom") s.set_timeline_zoom(v.get<int>());
  else if (key == "ai_chat") s.set_ai_chat_settings(v);
  else QFAIL("unknown key");
}

// Opening with WriteOnly drops the earlier content. The file closes when f goes out of scope, so
// all bytes have left its buffer before the caller builds a store on it.
bool write_bytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened gives the same empty result as an empty file.
QByteArray read_bytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The mask strips the file type bits from st_mode and leaves the permission bits, so the result
// compares directly with 0600. A failed stat gives -1, which no mode can equal.
int file_mode(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// The complete text of a saved file that holds nothing but defaults, with %1 in place of the zoom.
// It is compared character by character, so it fixes the two-space indent, the key order, the
// empty {} and [] and the lack of a final newline. A new default key has to be added here and to
// the known list in unknown_keys_kept_after_known_ones.
const char* kDefaultsText = R"({
  "widget_order": [
    "top_metrics",
    "subscription"
  ],
  "top_metrics_card_order": [
    "mini_rate",
    "server_status",
    "timeline_schedule"
  ],
  "dashboard_visibility": {
    "mini_rate": true,
    "server_monitor": true,
    "timeline": true,
    "finance_group": true,
    "cost": true,
    "income": true,
    "debt": true
  },
  "mini_rate_currencies": [
    "USD",
    "CNY",
    "EUR",
    "JPY"
  ],
  "mini_rate_amounts": {},
  "mini_rate_active_index": 0,
  "settlement_currency": "USD",
  "servers": [],
  "ping_targets": [],
  "server_country_cache": {},
  "section_states": {},
  "group_orders": {},
  "item_order": [],
  "schedule_events": [],
  "timeline_zoom": %1,
  "ai_chat": {}
})";

}  // namespace

// Each private slot is a test, apart from init and the slots ending in _data, which supply the
// rows for the slot of the same name. One object serves the whole run, so tmp_ is shared by all
// tests and removed with the object.
class TestDashboardStore : public QObject {
  Q_OBJECT

  QTemporaryDir tmp_;
  // Tests that need stored content write this file before they build a store on it.
  QString path() const { return tmp_.filePath(QStringLiteral("dashboard.json")); }

 private slots:
  // QtTest calls this before each test and each data row. form_on_write relies on it to find no
  // file, and unreadable_file_set_aside to count exactly two. Folders and hidden names are not
  // listed by QDir::Files, so a test that makes a folder has to remove it itself.
  void init() {
    QDir dir(tmp_.path());
    for (const QString& f : dir.entryList(QDir::Files)) dir.remove(f);
  }

  // The stored column is pasted into a document as raw JSON, so text values carry their own
  // quotes. The expected column is what the getter has to return for it.
  void repair_on_read_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected");
    // Entries are trimmed, then blanks and repeats dropped. If nothing usable is left, as in the
    // next two rows, the default order is returned.
    QTest::newRow("widget order repeats and blanks") << "widget_order" << R"(["subscription","subscription"," "])"
                                                     << R"(["subscription"])";
    QTest::newRow("widget order empty") << "widget_order" << "[]" << R"(["top_metrics","subscription"])";
    QTest::newRow("widget order not array") << "widget_order" << R"("top_metrics")" << R"(["top_metrics","subscription"])";
    // Missing cards are added behind the stored ones in their default order: timeline_schedule
    // stays first, then come mini_rate and server_status.
    QTest::newRow("top order completed") << "top_metrics_card_order" << R"(["timeline_schedule"])"
                                         << R"(["timeline_schedule","mini_rate","server_status"])";
    // An unknown id takes up one of the three places. Completing x and mini_rate would give four
    // entries, so timeline_schedule is the one cut off. The setter differs and drops the unknown
    // id.
    QTest::newRow("top order foreign id kept, cut to three")
        << "top_metrics_card_order" << R"(["x","mini_rate"])" << R"(["x","mini_rate","server_status"])";
    // Values are read by truthiness: the text "false" is not empty and so counts as true, while 0
    // is false. Unknown ids such as foo are dropped, and ids not stored are visible.
    QTest::newRow("visibility") << "dashboard_visibility" << R"({"cost":false,"foo":false,"income":"false","debt":0})"
                                << R"({"mini_rate":true,"server_monitor":true,"timeline":true,"finance_group":true,"cost":false,"income":true,"debt":false})";
    QTest::newRow("visibility not object") << "dashboard_visibility" << "[false]"
                                           << R"({"mini_rate":true,"server_monitor":true,"timeline":true,"finance_group":true,"cost":true,"income":true,"debt":true})";
    // Trimming and upper-casing come before the check for repeats, so "usd" and " USD " collapse
    // into one entry.
    QTest::newRow("mini currencies") << "mini_rate_currencies" << R"(["usd"," USD ","eur"])" << R"(["USD","EUR"])";
    QTest::newRow("mini currencies first four")
        << "mini_rate_currencies" << R"(["a","b","c","d","e"])" << R"(["A","B","C","D"])";
    QTest::newRow("mini currencies blank") << "mini_rate_currencies" << R"([" ",""])" << R"(["USD","CNY","EUR","JPY"])";
    // Keys are trimmed and upper-cased, and an empty key drops its entry. Amounts stay text, so
    // the number 3.5 turns into "3.5".
    QTest::newRow("mini amounts") << "mini_rate_amounts" << R"({" usd ":" 12 ","":"1","eur":3.5})"
                                  << R"({"USD":"12","EUR":"3.5"})";
    QTest::newRow("settlement trimmed") << "settlement_currency" << R"(" eur ")" << R"("EUR")";
    QTest::newRow("settlement empty") << "settlement_currency" << R"("")" << R"("USD")";
    QTest::newRow("settlement null") << "settlement_currency" << "null" << R"("USD")";
    // Covers each field's fallback. The text "12.5" is read as a number, while -3 and "cheap"
    // become 0.0. The unknown cycle weekly turns into yearly, and a missing currency into CNY. A
    // stored null for monitor_enabled means false, but a missing one means true. Entries without a
    // target, with a blank one, or that are not objects disappear.
    QTest::newRow("servers")
        << "servers"
        << R"([{"id":" s1 ","name":" A ","target":" 1.1.1.1 ","billing_amount":"12.5","billing_cycle":" Monthly ","currency":" usd ","monitor_enabled":0,"created_at":"2026-01-01T00:00:00"},
               {"id":"s2","target":"b","billing_amount":-3,"billing_cycle":"weekly"},
               {"id":"s3","target":"c","billing_amount":"cheap","billing_cycle":"once","monitor_enabled":null},
               {"id":"s4","name":"no target"}, 7, {"id":"s5","target":"  "}])"
        << R"([{"id":"s1","name":"A","provider":"","target":"1.1.1.1","billing_amount":12.5,"billing_cycle":"monthly","currency":"USD","note":"","monitor_enabled":false,"created_at":"2026-01-01T00:00:00"},
               {"id":"s2","name":"","provider":"","target":"b","billing_amount":0.0,"billing_cycle":"yearly","currency":"CNY","note":"","monitor_enabled":true,"created_at":""},
               {"id":"s3","name":"","provider":"","target":"c","billing_amount":0.0,"billing_cycle":"once","currency":"CNY","note":"","monitor_enabled":false,"created_at":""}])";
    // The number 5 is taken as text, and " a " counts as a repeat of "a" once trimmed.
    QTest::newRow("ping targets") << "ping_targets" << R"([" a ","a","",5])" << R"(["a","5"])";
    // Codes are trimmed and lower-cased, and only two-letter ones survive: "usa" and the empty
    // code go, as does the entry with an empty key.
    QTest::newRow("country cache") << "server_country_cache" << R"({" h1 ":"US","h2":"usa","h3":"","":"de","h4":" Jp "})"
                                   << R"({"h1":"us","h4":"jp"})";
    // Truthiness again: 1 is true, while empty text and an empty array are false. Unlike the
    // visibility keys, any key is kept here.
    QTest::newRow("section states") << "section_states" << R"({"cost:域名":1,"cancelled:cost":"","x":[]})"
                                    << R"({"cost:域名":true,"cancelled:cost":false,"x":false})";
    // A group whose list ends up empty is dropped as a whole, as income is here, and so is one
    // whose value is not a list.
    QTest::newRow("group orders") << "group_orders" << R"({"cost":[" AI ","AI","",1],"income":[" "],"debt":"x"})"
                                  << R"({"cost":["AI","1"]})";
    QTest::newRow("item order") << "item_order" << R"(["b"," a ","b",""])" << R"(["b","a"])";
    // An impossible date such as 2026-02-30 or a blank note drops the event. The rest are sorted
    // by date, then by created_at, which puts m before a and z. Those two tie on both fields and
    // still come out as a, z although z is stored first, so the file's order does not decide.
    QTest::newRow("events")
        << "schedule_events"
        << R"([{"id":"z","date":"2026-05-01","note":" Trip ","created_at":"2026-01-02T00:00:00"},
               {"id":"a","date":"2026-05-01","note":"Call","created_at":"2026-01-02T00:00:00","color":" #ff0000 "},
               {"id":"m","date":"2026-05-01","note":"First","created_at":"2026-01-01T00:00:00"},
               {"id":"x","date":"2026-02-30","note":"Bad date"},
               {"id":"y","date":"2026-03-01","note":"  "},
               {"id":"w","date":" 2026-04-01 ","note":"Early","detail":" d "}])"
        << R"([{"id":"w","date":"2026-04-01","note":"Early","created_at":"","detail":"d","color":""},
               {"id":"m","date":"2026-05-01","note":"First","created_at":"2026-01-01T00:00:00","detail":"","color":""},
               {"id":"a","date":"2026-05-01","note":"Call","created_at":"2026-01-02T00:00:00","detail":"","color":"#ff0000"},
               {"id":"z","date":"2026-05-01","note":"Trip","created_at":"2026-01-02T00:00:00","detail":"","color":""}])";
    // The zoom is held between 1 and 12, so 20 becomes 12 and 0 becomes 1.
    QTest::newRow("zoom high") << "timeline_zoom" << "20" << "12";
    QTest::newRow("zoom zero") << "timeline_zoom" << "0" << "1";
    // A number loses its fraction, so 7.9 gives 7 and not 8. The same value as text is no whole
    // number and falls back to the default 5, as "zoom fraction text" shows.
    QTest::newRow("zoom fraction") << "timeline_zoom" << "7.9" << "7";
    QTest::newRow("zoom text") << "timeline_zoom" << R"(" 8 ")" << "8";
    QTest::newRow("zoom fraction text") << "timeline_zoom" << R"("7.9")" << "5";
    QTest::newRow("zoom word") << "timeline_zoom" << R"("big")" << "5";
    QTest::newRow("zoom text underscore") << "timeline_zoom" << R"("1_0")" << "10";
    QTest::newRow("zoom text arabic-indic") << "timeline_zoom" << R"("\u0663")" << "3";
    // The surrogate pair is the single character U+1D7D6, a mathematical bold eight. Reading the
    // text one UTF-16 unit at a time would find no digit in it.
    QTest::newRow("zoom text digit beyond the BMP") << "timeline_zoom" << R"("\ud835\udfd6")" << "8";
    QTest::newRow("zoom true") << "timeline_zoom" << "true" << "1";
    // Far beyond the range of int, yet it has to give the upper bound 12 and not the fallback 5.
    QTest::newRow("zoom huge") << "timeline_zoom" << "1e300" << "12";
    QTest::newRow("zoom null") << "timeline_zoom" << "null" << "5";
    // The content is passed through as it stands, with z still ahead of a.
    QTest::newRow("ai chat kept") << "ai_chat" << R"({"z":1,"a":{"k":[1,2]}})" << R"({"z":1,"a":{"k":[1,2]}})";
    QTest::newRow("ai chat not object") << "ai_chat" << "[1]" << "{}";
  }
  // Builds a document with just the one key, reads it through the getter and then checks that the
  // file still has the same bytes.
  void repair_on_read() {
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    // The two-argument arg() fills both places in one pass, so a percent sign inside the stored
    // text would not be taken for a marker.
    const QString doc = QStringLiteral("{\"%1\": %2}").arg(key, stored);
    QVERIFY(write_bytes(path(), doc.toUtf8()));
    const DashboardDataManager store(path());
    // Parsing and dumping the expected text removes the line breaks and indents used in the table
    // but keeps its key order.
    QCOMPARE(read_key(store, key).dump(), ordered_json::parse(expected.toStdString()).dump());
    // Getters never write their repairs back.
    QCOMPARE(read_bytes(path()), doc.toUtf8());
  }

  // A record stored without an id gets a new one at every call of the getter, so two reads of the
  // same server differ. A caller that needs a lasting id has to pass the list back through the
  // setter, which stores it.
  void server_ids_fresh_when_empty() {
    QVERIFY(write_bytes(path(), R"({"servers":[{"target":"h"}],"schedule_events":[{"date":"2026-01-01","note":"n"}]})"));
    const DashboardDataManager store(path());
    // value(0) gives a default record when the list is empty, so a dropped server shows up as a
    // failed length check and not as an access out of range.
    const QString a = store.get_servers().value(0).id;
    QCOMPARE(a.size(), 36);
    QVERIFY(a != store.get_servers().value(0).id);
    QCOMPARE(store.get_schedule_events().value(0).id.size(), 36);
  }

  // The given column goes through write_key, and the stored column is what document() has to hold
  // afterwards. Several setters are looser or stricter than the getter for the same key, so a row
  // here need not agree with its namesake in the read table.
  void form_on_write_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("stored");
    // The setter trims and drops blanks but leaves repeats in place; it is the getter that removes
    // them.
    QTest::newRow("widget order keeps repeats") << "widget_order" << R"([" a ","a",""])" << R"(["a","a"])";
    // The empty list is stored as such, although the getter answers with the default order when it
    // finds one.
    QTest::newRow("widget order empty stays") << "widget_order" << "[]" << "[]";
    // The unknown x is dropped here, and " mini_rate" is a repeat once trimmed. That leaves
    // mini_rate, and the two missing cards follow in default order.
    QTest::newRow("top order exactly three") << "top_metrics_card_order" << R"(["x","mini_rate"," mini_rate"])"
                                             << R"(["mini_rate","server_status","timeline_schedule"])";
    QTest::newRow("top order moved") << "top_metrics_card_order" << R"([" timeline_schedule "])"
                                     << R"(["timeline_schedule","mini_rate","server_status"])";
    QTest::newRow("visibility all seven") << "dashboard_visibility" << R"({"debt":false,"bar":false})"
                                          << R"({"mini_rate":true,"server_monitor":true,"timeline":true,"finance_group":true,"cost":true,"income":true,"debt":false})";
    // Repeats count towards the limit of four: usd, USD, eur and a fill it, so b is cut off. The
    // getter would give USD only once.
    QTest::newRow("currencies keep repeats") << "mini_rate_currencies" << R"(["usd","USD"," ","eur","a","b"])"
                                             << R"(["USD","USD","EUR","A"])";
    // The amount is trimmed but not parsed, so the thousands comma stays.
    QTest::newRow("amounts") << "mini_rate_amounts" << R"({" jpy ":" 1,000 ","":"2"})" << R"({"JPY":"1,000"})";
    QTest::newRow("active index") << "mini_rate_active_index" << "-4" << "0";
    QTest::newRow("settlement") << "settlement_currency" << R"("  ")" << R"("USD")";
    QTest::newRow("settlement upper") << "settlement_currency" << R"(" gbp")" << R"("GBP")";
    // The cycle is only trimmed and lower-cased, so weekly is stored even though the getter later
    // reads it as yearly. An empty cycle becomes yearly at once. The server with a blank target is
    // dropped, and the one without an id is given a new one, shown as "@".
    QTest::newRow("servers")
        << "servers"
        << R"([{"id":" s1 ","name":" A ","target":" h ","billing_amount":-2,"billing_cycle":" Weekly ","currency":" eur ","monitor_enabled":false},
               {"id":"s2","target":"  "},{"target":"k","billing_amount":12.5}])"
        << R"([{"id":"s1","name":"A","provider":"","target":"h","billing_amount":0.0,"billing_cycle":"weekly","currency":"EUR","note":"","monitor_enabled":false,"created_at":""},
               {"id":"@","name":"","provider":"","target":"k","billing_amount":12.5,"billing_cycle":"yearly","currency":"CNY","note":"","monitor_enabled":true,"created_at":""}])";
    QTest::newRow("ping targets") << "ping_targets" << R"([" a ","a","", "b"])" << R"(["a","b"])";
    QTest::newRow("country cache") << "server_country_cache" << R"({" h ":"DE","x":"deu"})" << R"({"h":"de"})";
    // Keys are stored exactly as given, including the spaces around them.
    QTest::newRow("section states") << "section_states" << R"({" cost:AI ":true,"b":false})" << R"({" cost:AI ":true,"b":false})";
    QTest::newRow("group orders") << "group_orders" << R"({"debt":[" 花呗 ","花呗"],"cost":[]})" << R"({"debt":["花呗"]})";
    QTest::newRow("item order") << "item_order" << R"(["a"," a ",""])" << R"(["a"])";
    // The second e1 is dropped as a repeat even though the first was itself refused for its date,
    // so an id counts as taken before the record is accepted. The remaining events keep the given
    // order, with e2 in March ahead of e0 in January; sorting is left to the getter.
    QTest::newRow("events")
        << "schedule_events"
        << R"([{"id":"e1","date":"2026-02-30","note":"bad"},{"id":" e1 ","date":"2026-03-01","note":"dup id"},
               {"id":"e2","date":" 2026-03-02 ","note":" ok ","detail":" d ","color":" #00ff00 ","created_at":" c "},
               {"id":"e3","date":"2026-01-01","note":""},{"id":"e0","date":"2026-01-01","note":"earlier"}])"
        << R"([{"id":"e2","date":"2026-03-02","note":"ok","created_at":"c","detail":"d","color":"#00ff00"},
               {"id":"e0","date":"2026-01-01","note":"earlier","created_at":"","detail":"","color":""}])";
    QTest::newRow("zoom clamped") << "timeline_zoom" << "28" << "12";
    QTest::newRow("zoom low") << "timeline_zoom" << "-1" << "1";
    QTest::newRow("ai chat kept") << "ai_chat" << R"({"b":[],"a":{"x":null}})" << R"({"b":[],"a":{"x":null}})";
    QTest::newRow("ai chat not object") << "ai_chat" << R"("text")" << "{}";
  }
  // Works on a store without a file, so the key under test starts from its default.
  void form_on_write() {
    QFETCH(QString, key);
    QFETCH(QString, given);
    QFETCH(QString, stored);
    DashboardDataManager store(path());
    write_key(store, key, ordered_json::parse(given.toStdString()));
    // This is a copy, so replacing ids below does not touch the store. at() throws if the key is
    // missing.
    ordered_json got = store.document().at(S(key));
    // Fresh ids cannot be predicted: "@" stands for one.
    if (key == "servers") {
      // Ids given in the table are much shorter than 36 characters, so the length alone tells a
      // generated one apart.
      for (auto& o : got) {
        if (o["id"].get<std::string>().size() == 36) o["id"] = "@";
      }
    }
    QCOMPARE(got.dump(), ordered_json::parse(stored.toStdString()).dump());
    QVERIFY(!QFileInfo::exists(path()));  // setters change memory only
  }

  // A file with a single key is saved with all the other defaults filled in, and the result is
  // compared as raw text so that layout counts too.
  void only_zoom_written_back_whole() {
    QVERIFY(write_bytes(path(), R"({"timeline_zoom": 9})"));
    DashboardDataManager store(path());
    QVERIFY(store.save());
    QCOMPARE(QString::fromUtf8(read_bytes(path())), QString::fromUtf8(kDefaultsText).arg(9));
    // Read and write for the owner, nothing for anyone else.
    QCOMPARE(file_mode(path()), 0600);
  }

  // Known keys are written first in their fixed order, wherever the file had them; here
  // widget_order comes last in the file. Unknown keys follow in the order the file gave them, with
  // their content untouched.
  void unknown_keys_kept_after_known_ones() {
    QVERIFY(write_bytes(path(), R"({"zeta": 1.0, "subscriptions": [{"id": "a", "amount": 15}],
                                   "timeline_zoom": 3, "alpha": {"n": 1e16}, "widget_order": ["subscription"]})"));
    DashboardDataManager store(path());
    store.set_item_order({"x"});
    QVERIFY(store.save());
    // ordered_json keeps the order of the file, which makes the list of keys below meaningful; the
    // plain json type would sort them.
    const ordered_json doc = ordered_json::parse(read_bytes(path()).toStdString());
    QStringList keys;
    for (auto it = doc.begin(); it != doc.end(); ++it) keys << QString::fromStdString(it.key());
    const QStringList known = {"widget_order", "top_metrics_card_order", "dashboard_visibility",
                               "mini_rate_currencies", "mini_rate_amounts", "mini_rate_active_index",
                               "settlement_currency", "servers", "ping_targets", "server_country_cache",
                               "section_states", "group_orders", "item_order", "schedule_events",
                               "timeline_zoom", "ai_chat"};
    QCOMPARE(keys, known + QStringList({"zeta", "subscriptions", "alpha"}));
    QCOMPARE(doc["subscriptions"].dump(), R"([{"id":"a","amount":15}])");
    QCOMPARE(doc["widget_order"].dump(), R"(["subscription"])");
    QCOMPARE(doc["timeline_zoom"].get<int>(), 3);
    // Floats keep the form Python writes them in.
    QVERIFY(read_bytes(path()).contains("\"zeta\": 1.0"));
    // Looked for in the raw bytes, because after parsing 1e16 and 1e+16 are the same number.
    QVERIFY(read_bytes(path()).contains("\"n\": 1e+16"));
  }

  void saves_write_what_the_document_holds() {
    // A file with a whole number where the store writes a float: the stored value is replaced,
    // and every save writes exactly the document, whatever changed in between.
    QVERIFY(write_bytes(path(), R"({"servers": [{"target": "1.2.3.4", "billing_amount": 5}], "zeta": [1, {"a": 2}]})"));
    DashboardDataManager store(path());
    // Reading and setting the same list stores the repaired records, which turns the whole number
    // 5 into the floating-point 5.0 checked below.
    store.set_servers(store.get_servers());
    QVERIFY(store.save());
    QVERIFY(read_bytes(path()).contains("\"billing_amount\": 5.0"));
    QCOMPARE(read_bytes(path()).toStdString(), dump_json_py(store.document()));
    ScheduleEvent e;
    e.id = QStringLiteral("e1");
    e.date = QStringLiteral("2026-04-15");
    e.note = QStringLiteral("Note");
    // Each round changes a different mix: first the item order alone, then the events with it,
    // then the zoom with it. Text left over from an earlier save for a key that has changed since
    // would show up as a mismatch with the document.
    for (int round = 0; round < 3; ++round) {
      if (round == 1) store.set_schedule_events({e});
      if (round == 2) store.set_timeline_zoom(7);
      store.set_item_order({"a", "b"});
      QVERIFY(store.save());
      QCOMPARE(read_bytes(path()).toStdString(), dump_json_py(store.document()));
    }
    // Goes back from filled lists to empty ones, the opposite direction to the rounds above.
    store.set_schedule_events({});
    store.set_servers({});
    QVERIFY(store.save());
    QCOMPARE(read_bytes(path()).toStdString(), dump_json_py(store.document()));
    // A path that never had a file, so this save writes the defaults alone.
    DashboardDataManager empty(tmp_.filePath(QStringLiteral("other.json")));
    QVERIFY(empty.save());
    QCOMPARE(read_bytes(tmp_.filePath(QStringLiteral("other.json"))).toStdString(), dump_json_py(empty.document()));
  }

  // A save in the background writes what the store held when it was queued, byte for byte as a
  // waited save does, whatever is set after; the outcome comes back on the interface thread.
  void background_save_writes_what_was_queued() {
    // The accent in the note makes the comparison cover text outside ASCII as well.
    ScheduleEvent e{
        QStringLiteral("e1"), QStringLiteral("2026-04-15"), QStringLiteral("Första"), QString(), QString(), QString()};
    DashboardDataManager store(path());
    QList<ScheduleEvent> events{e};
    store.set_schedule_events(events);
    ordered_json chat = ordered_json::object();
    chat["sessions"] = ordered_json::array({ordered_json{{"id", "s"}, {"messages", ordered_json::array()}}});
    store.set_ai_chat_settings(std::move(chat));
    // Taken before the save is queued, as the reference for what the file must hold despite the
    // changes that follow.
    const std::string queued = dump_json_py(store.document());
    // The callback holds a reference to this list, so the list has to live until the callback has
    // run; the flush below sees to that.
    QList<bool> outcomes;
    QObject context;
    // The returned true is not the outcome of the write. That comes later through the callback,
    // which is why outcomes is still empty a few lines down.
    QVERIFY(store.save_in_background(&context, [&outcomes](bool saved) { outcomes.append(saved); }));
    events[0].note = QStringLiteral("Second");  // the store keeps the list it was given
    store.set_timeline_zoom(9);
    store.set_schedule_events(events);
    QCOMPARE(outcomes, QList<bool>());  // not before the interface thread takes it
    // Waits for the queued write and also delivers its outcome: the next line expects the callback
    // to have run without any event loop being started here.
    StateFileWriter::instance().flush();
    QCOMPARE(outcomes, QList<bool>({true}));
    QCOMPARE(read_bytes(path()).toStdString(), queued);
    // The changes made after queueing were not lost; they were only left out of the earlier write.
    QVERIFY(store.save());
    QCOMPARE(read_bytes(path()).toStdString(), dump_json_py(store.document()));
    QVERIFY(read_bytes(path()).contains("\"note\": \"Second\""));
    // A store built from the saved file has to hold the same document, so saving and loading lose
    // nothing.
    DashboardDataManager again(path());
    QCOMPARE(dump_json_py(again.document()), dump_json_py(store.document()));
  }

  void non_ascii_kept_and_written_plain() {
    DashboardDataManager store(path());
    store.set_section_states({{QString::fromUtf8("cost:域名"), true}});
    QVERIFY(store.save());
    QVERIFY(read_bytes(path()).contains("\"cost:\xE5\x9F\x9F\xE5\x90\x8D\": true"));
    QVERIFY(!read_bytes(path()).endsWith('\n'));
    const DashboardDataManager again(path());
    QCOMPARE(again.get_section_states().value(QString::fromUtf8("cost:域名")), true);
  }

  // The byte-order mark is followed by a valid object and still makes the file unreadable. The
  // array and null rows are valid JSON, but the top level has to be an object. An empty file is
  // treated the same way and not as a missing one.
  void unreadable_file_set_aside_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{\"timeline_zoom\": 3}");
    QTest::newRow("not utf-8") << QByteArray("{\"note\": \"caf\xE9\"}");
    QTest::newRow("truncated") << QByteArray("{\"servers\": [{\"target\": \"h\"}");
    QTest::newRow("array") << QByteArray("[1, 2]");
    QTest::newRow("null") << QByteArray("null");
    QTest::newRow("empty") << QByteArray("");
  }
  // Follows an unreadable file through three stages: loading gives the defaults and leaves the
  // file alone, the first save moves its bytes to a new name, and later saves leave that copy as
  // it is.
  void unreadable_file_set_aside() {
    QFETCH(QByteArray, bytes);
    QVERIFY(write_bytes(path(), bytes));
    {
      // A reader that never saves leaves the file alone.
      const DashboardDataManager reader(path());
      // The value 5 is the default zoom, so it shows that nothing was taken from the file, not
      // even the readable 3 behind the byte-order mark.
      QCOMPARE(reader.get_timeline_zoom(), 5);
      QVERIFY(reader.get_servers().isEmpty());
    }
    QCOMPARE(read_bytes(path()), bytes);
    DashboardDataManager store(path());
    QCOMPARE(store.document().dump(), DashboardDataManager::defaults().dump());
    store.set_timeline_zoom(4);
    QVERIFY(store.save());
    // Asked for after the save, since that is the step that sets the file aside.
    const QString aside = store.set_aside_path();
    QVERIFY(aside.startsWith(path() + ".unreadable-"));
    // The name ends in eight digits, a T and six digits, and the $ allows nothing after them when
    // the name is not yet in use.
    QVERIFY(QRegularExpression(QStringLiteral("\\.unreadable-\\d{8}T\\d{6}$")).match(aside).hasMatch());
    QCOMPARE(read_bytes(aside), bytes);
    QCOMPARE(DashboardDataManager(path()).get_timeline_zoom(), 4);
    // Later saves replace the new file only.
    store.set_timeline_zoom(6);
    QVERIFY(store.save());
    // The new file and the one set aside: the second save has added no further copy.
    QCOMPARE(QDir(tmp_.path()).entryList(QDir::Files).size(), 2);
    QCOMPARE(read_bytes(aside), bytes);
  }

  // The time in the name goes no finer than six digits after the T, and both saves here run right
  // after each other. The second store therefore has to find another name when the first is taken,
  // or "broken 1" would be lost.
  void set_aside_never_overwrites_an_earlier_one() {
    QVERIFY(write_bytes(path(), "broken 1"));
    DashboardDataManager first(path());
    QVERIFY(first.save());
    QVERIFY(write_bytes(path(), "broken 2"));
    DashboardDataManager second(path());
    QVERIFY(second.save());
    QVERIFY(first.set_aside_path() != second.set_aside_path());
    QCOMPARE(read_bytes(first.set_aside_path()), QByteArray("broken 1"));
    QCOMPARE(read_bytes(second.set_aside_path()), QByteArray("broken 2"));
  }

  void save_tightens_mode_of_existing_file() {
    QVERIFY(write_bytes(path(), "{}"));
    // Sets 0644 explicitly, so that the test does not depend on the umask in force when the file
    // was created.
    QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    DashboardDataManager store(path());
    QVERIFY(store.save());
    QCOMPARE(file_mode(path()), 0600);
    // An empty object is readable, so nothing is set aside.
    QVERIFY(store.set_aside_path().isEmpty());
  }

  void failed_save_keeps_document() {
    // An ordinary file stands where the path needs a folder, so neither the folder nor the file
    // can be created, whatever rights the user running the test has.
    QVERIFY(write_bytes(tmp_.filePath("blocker"), "x"));
    DashboardDataManager store(tmp_.filePath("blocker/dashboard.json"));
    store.set_timeline_zoom(2);
    QVERIFY(!store.save());
    // The failed save leaves the value in memory, where a later attempt can still write it.
    QCOMPARE(store.get_timeline_zoom(), 2);
  }

  // A failed write says why, leaves no temporary file, and the next save writes the document.
  void failed_save_says_why_and_is_retried() {
    // Built before the folder is made, so the store loads from a path where nothing exists yet.
    DashboardDataManager store(path());
    store.set_timeline_zoom(3);
    QVERIFY(QDir().mkpath(path()));  // a folder where the file belongs: the rename fails
    QVERIFY(!store.save());
    // The system's own message for the error, passed on unchanged.
    QCOMPARE(store.last_save_error(), QStringLiteral("Is a directory"));
    // The temporary name starts with a dot, so the filter needs QDir::Hidden; without it the list
    // would be empty in any case.
    QCOMPARE(QDir(tmp_.path()).entryList({".dashboard.json.*"}, QDir::Files | QDir::Hidden), QStringList{});
    // Clears the way for the retry. It also has to go because init removes files but not folders.
    QVERIFY(QDir().rmdir(path()));
    QVERIFY(store.save());
    // A save that succeeds clears the message left by the one before.
    QVERIFY(store.last_save_error().isEmpty());
    QCOMPARE(DashboardDataManager(path()).get_timeline_zoom(), 3);
  }

  // load() replaces the whole document and does not merge: the zoom of 2 and the unknown key came
  // from the first file and must not outlive it. The second file has no zoom, so the default 5
  // returns.
  void reload_starts_from_defaults() {
    QVERIFY(write_bytes(path(), R"({"timeline_zoom": 2, "extra": true})"));
    DashboardDataManager store(path());
    QVERIFY(write_bytes(path(), R"({"item_order": ["a"]})"));
    store.load();
    QCOMPARE(store.get_timeline_zoom(), 5);
    QCOMPARE(store.get_item_order(), QStringList{"a"});
    QVERIFY(!store.document().contains("extra"));
  }

  // Only the path is examined. The store is const and no save is called, so the test writes
  // nothing to the data folder.
  void default_path_is_in_data_folder() {
    const DashboardDataManager store;
    QCOMPARE(store.path(), QDir(app_data_dir()).filePath("dashboard.json"));
    QVERIFY(store.path().startsWith(qEnvironmentVariable("LOCALAPPDATA")));
  }
};

// Runs with a QCoreApplication and needs no display. The moc include below is required because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDashboardStore)
#include "tst_dashboard_store.moc"
