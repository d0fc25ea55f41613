/*
 * Keeps the dashboard's layout, rate card, servers, timeline events and assistant settings as one
 * JSON object, split in memory into an ordered list of members. Loading lays the file's object
 * over a set of defaults. Getters check the shape of what they read, since the file may hold
 * anything, while setters put a new member in place of the old one. A save hands the current
 * members to the shared file writer, which joins their cached texts on its own thread. Setters
 * change memory only, so a change reaches the disk with the next save.
 */
#include "dashboard/dashboard_store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>
#include <mutex>

#include "core/json_object_builder.h"
#include "core/lenient_json.h"
#include "core/paths.h"
#include "core/py_json.h"
#include "core/py_value.h"
#include "core/state_file_writer.h"
#include "core/text_util.h"
#include "dashboard/dashboard_vocabulary.h"
#include "dashboard/schedule_event_rules.h"

namespace varnok {

namespace {

// Octal: the owner may read and write, nobody else has access. The file can hold server data and
// assistant settings.
constexpr int kFileMode = 0600;
const QString kFileName = QStringLiteral("dashboard.json");

const QStringList& default_widget_order() {
  // Built on the first call and shared afterwards, so callers get a reference that stays valid.
  // The order here is also the order that get_widget_order falls back to.
  static const QStringList v{TOP_METRICS_WIDGET_ID, SUBSCRIPTION_WIDGET_ID};
  return v;
}

const QStringList& default_top_order() {
  // Serves both as the fallback order and as the list of ids that set_top_metrics_card_order
  // accepts.
  static const QStringList v{MINI_RATE_WIDGET_ID, SERVER_STATUS_WIDGET_ID, TIMELINE_SCHEDULE_WIDGET_ID};
  return v;
}

std::string key_of(const QString& s) { return s.toStdString(); }
QString qkey(const std::string& s) { return to_q(s); }

ordered_json text_array(const QStringList& list) {
  ordered_json arr = ordered_json::array();
  for (const QString& s : list) arr.push_back(key_of(s));
  return arr;
}

// A record field as trimmed text; absent and null give empty text.
QString field_text(const ordered_json& obj, const char* key) { return _str(json_member(obj, key)); }

// Entries as trimmed text; empty entries and repeats dropped (the first stays).
QStringList unique_texts(const QStringList& entries) {
  // Trimming comes before the comparison, so " a", "a" and "" give just "a". The set answers
  // whether an entry was seen, the list keeps the order of first appearance.
  QStringList out;
  QSet<QString> seen;
  for (const QString& raw : entries) {
    const QString s = py_strip(raw);
    if (s.isEmpty() || seen.contains(s)) continue;
    seen.insert(s);
    out.append(s);
  }
  return out;
}

QStringList texts_of_array(const ordered_json& arr) {
  QStringList out;
  // Entries that are not strings are turned into text rather than dropped, so one odd entry does
  // not cost the whole list.
  for (const auto& v : arr) out.append(py_str(v));
  return out;
}

// An object's members with their values as text, in file order; empty when it is no object.
OrderedMap<QString> texts_of_object(const ordered_json* v) {
  OrderedMap<QString> out;
  if (v == nullptr || !v->is_object()) return out;
  for (auto it = v->begin(); it != v->end(); ++it) out.insert(qkey(it.key()), py_str(it.value()));
  return out;
}

// Trimmed, non-empty entries; repeats stay.
QStringList trimmed_texts(const QStringList& entries) {
  QStringList out;
  for (const QString& raw : entries) {
    const QString s = py_strip(raw);
    if (!s.isEmpty()) out.append(s);
  }
  return out;
}

// float(value or 0) that never fails: bad values and NaN give 0, infinities stay.
double number_or_zero(const ordered_json* v) {
  // py_float gives no value for what it cannot convert; that case, a null pointer and NaN all end
  // as 0.0. Negative numbers pass through here and are cut off by non_negative.
  const std::optional<double> d = v != nullptr ? py_float(*v) : std::nullopt;
  return d && !std::isnan(*d) ? *d : 0.0;
}

double non_negative(double d) { return std::isnan(d) ? 0.0 : std::max(0.0, d); }

// Turns one record into its stored form. The id is passed in separately because set_servers may
// have had to make one. The billing cycle is lower-cased and the currency upper-cased, with
// defaults for empty text only; a cycle outside BILLING_KEYS is stored as given and becomes
// "yearly" when get_servers reads it.
ordered_json server_object(const QString& id, const ServerRecord& r) {
  ordered_json o = ordered_json::object();
  o["id"] = key_of(id);
  o["name"] = key_of(py_strip(r.name));
  o["provider"] = key_of(py_strip(r.provider));
  o["target"] = key_of(py_strip(r.target));
  o["billing_amount"] = non_negative(r.billing_amount);
  QString cycle = py_strip(r.billing_cycle).toLower();
  if (cycle.isEmpty()) cycle = QStringLiteral("yearly");
  o["billing_cycle"] = key_of(cycle);
  QString currency = py_strip(r.currency).toUpper();
  if (currency.isEmpty()) currency = QStringLiteral("CNY");
  o["currency"] = key_of(currency);
  o["note"] = key_of(py_strip(r.note));
  o["monitor_enabled"] = r.monitor_enabled;
  o["created_at"] = key_of(py_strip(r.created_at));
  return o;
}

// Equal and written alike: 5 and 5.0 compare equal as JSON but are written differently.
bool same_text(const ordered_json& a, const ordered_json& b) {
  // Compares the type first, since that is what tells 5 from 5.0. The size check also lets the
  // loops below walk both sides together without running past the shorter one.
  if (a.type() != b.type() || a.size() != b.size()) return false;
  if (a.is_object()) {
    // Members are compared in step by position, so two objects with the same members in another
    // order count as different: their order shows in the written text.
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
      if (x.key() != y.key() || !same_text(x.value(), y.value())) return false;
    return true;
  }
  if (a.is_array()) {
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!same_text(a[i], b[i])) return false;
    return true;
  }
  return a == b;
}

bool is_utf8(const QByteArray& bytes) {
  // Stateless makes a sequence cut off at the end of the bytes count as an error instead of being
  // held back for a following call.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // The decoding happens when the result is converted to a QString, so this otherwise unused
  // variable is needed before hasError() means anything.
  const QString text = decoder.decode(bytes);
  Q_UNUSED(text);
  return !decoder.hasError();
}

}  // namespace

// One member of the document: its value (made on first use when given as a recipe) and its
// text in the file, written out once by whichever thread needs it first.
class DashboardDataManager::Member {
 public:
  Member(std::string key, ordered_json value) : key_(std::move(key)), value_(std::move(value)) {
    // Marks the value as already built. Without this, value() would call the empty build_ and
    // throw.
    std::call_once(built_, [] {});
  }
  // Only stores the recipe; it runs at the first call of value() or text(), on whichever thread
  // makes that call. What it captures must therefore be usable from another thread.
  Member(std::string key, std::function<ordered_json()> build) : key_(std::move(key)), build_(std::move(build)) {}

  const std::string& key() const { return key_; }
  const ordered_json& value() const {
    // Two threads may ask at once: one runs the recipe and the other waits for it. If the recipe
    // throws, the flag stays unset and the next call tries again.
    std::call_once(built_, [this] {
      value_ = build_();
      // Releases what the recipe captured, such as the list of events, once the value exists.
      build_ = nullptr;
    });
    return value_;
  }
  const std::string& text() const {
    // Calls value() inside its own once-block, so a lazy member is built first and then written
    // out. The text stays cached for the member's lifetime, which is why a changed value needs a
    // new Member.
    std::call_once(written_, [this] { text_ = dump_json_py_member(key_, value()); });
    return text_;
  }
  // The value, for a new member; only for a member that nothing else holds.
  ordered_json take_value() {
    // Makes sure a recipe has run before the value is moved out. Afterwards this member no longer
    // holds its content and has to be replaced.
    value();
    return std::move(value_);
  }

 private:
  std::string key_;
  mutable std::function<ordered_json()> build_;
  mutable std::once_flag built_;
  mutable ordered_json value_;
  mutable std::once_flag written_;
  mutable std::string text_;
};

// The complete set of keys for a new file, in the order in which they are written. load() starts
// from it, so a file that lacks a key still yields a member for it.
ordered_json DashboardDataManager::defaults() {
  ordered_json d = ordered_json::object();
  d["widget_order"] = text_array(default_widget_order());
  d["top_metrics_card_order"] = text_array(default_top_order());
  ordered_json vis = ordered_json::object();
  for (const QString& k : DASHBOARD_VISIBILITY_KEYS()) vis[key_of(k)] = true;
  d["dashboard_visibility"] = vis;
  d["mini_rate_currencies"] = text_array(DEFAULT_MINI_RATE_CURRENCIES());
  d["mini_rate_amounts"] = ordered_json::object();
  d["mini_rate_active_index"] = 0;
  d["settlement_currency"] = "USD";
  d["servers"] = ordered_json::array();
  d["ping_targets"] = ordered_json::array();
  d["server_country_cache"] = ordered_json::object();
  d["section_states"] = ordered_json::object();
  d["group_orders"] = ordered_json::object();
  d["item_order"] = ordered_json::array();
  d["schedule_events"] = ordered_json::array();
  d["timeline_zoom"] = 5;
  d["ai_chat"] = ordered_json::object();
  return d;
}

DashboardDataManager::DashboardDataManager() : DashboardDataManager(QDir(app_data_dir()).filePath(kFileName)) {}

DashboardDataManager::DashboardDataManager(const QString& path) : path_(path) { load(); }

void DashboardDataManager::load() {
  // What this process queued for the file is on disk before it is read, and the next save
  // writes it whatever the writer wrote last.
  StateFileWriter& writer = StateFileWriter::instance();
  // Makes the writer drop what it remembers of this path, so that its check for an unchanged file
  // cannot suppress the next write.
  writer.forget(path_);
  writer.flush();
  ordered_json data = defaults();
  set_aside_pending_ = false;
  // Looked up after the flush, because QFileInfo may keep what it has read: a file that a queued
  // write has just created must be seen here.
  const QFileInfo info(path_);
  // Only a regular file is ever set aside; anything else just reads as the defaults.
  const bool regular = info.isFile();
  QFile f(path_);
  // Three outcomes: a missing file leaves the plain defaults, something that is not a regular file
  // does the same, and a regular file that cannot be opened is also marked to be set aside before
  // the next save.
  if (info.exists() && (!regular || !f.open(QIODevice::ReadOnly))) {
    set_aside_pending_ = regular;
  } else if (info.exists()) {
    const QByteArray bytes = f.readAll();
    f.close();
    std::optional<ordered_json> doc;
    // A leading byte order mark or invalid UTF-8 leaves doc empty, so the file is treated like one
    // that does not parse: defaults in memory, and the original marked to be set aside.
    if (!bytes.startsWith("\xEF\xBB\xBF") && is_utf8(bytes)) {
      doc = parse_json_lenient(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    }
    if (!doc || !doc->is_object()) {
      set_aside_pending_ = true;
    } else {
      // The file's members go onto the defaults, so keys the file does not have keep their default
      // value.
      set_members(data, std::move(*doc));
    }
  }
  members_.clear();
  index_.clear();
  members_.reserve(data.size());
  for (auto it = data.begin(); it != data.end(); ++it) {
    // The index is the member's position, taken before push_back: the first member gets 0. Members
    // are never removed one by one, so positions stay valid until the next load.
    index_.emplace(it.key(), members_.size());
    members_.push_back(std::make_shared<Member>(it.key(), std::move(it.value())));
  }
}

// Builds a full copy of the current state. It asks each member for its value, so events that are
// still waiting to be converted are converted on the calling thread.
ordered_json DashboardDataManager::document() const {
  ordered_json out = ordered_json::object();
  JsonObjectBuilder builder(out);
  for (const MemberPtr& m : members_) builder.slot(m->key()) = m->value();
  return out;
}

void DashboardDataManager::replace(const std::string& key, MemberPtr member) {
  const auto it = index_.find(key);
  if (it != index_.end()) {
    // The new member takes the old one's position, so the order of keys in the file does not
    // change and the index stays right. A pending save keeps the old member alive through its own
    // pointer.
    members_[it->second] = std::move(member);
    return;
  }
  index_.emplace(key, members_.size());
  members_.push_back(std::move(member));
}

void DashboardDataManager::put(const char* key, ordered_json value) {
  // The page stores every key at every save; an equal value keeps its text for the next save.
  const ordered_json* old = this->value(key);
  if (old != nullptr && same_text(*old, value)) return;
  replace(key, std::make_shared<Member>(key, std::move(value)));
}

bool DashboardDataManager::save() {
  // The flush reports the outcome before it returns (on the interface thread).
  auto saved = std::make_shared<bool>(false);
  // A false return means that nothing was queued and the callback will not run; last_error is
  // already set by then.
  if (!save_in_background(nullptr, [saved](bool ok) { *saved = ok; })) return false;
  StateFileWriter::instance().flush();
  return *saved;
}

// Returns true once the write is queued, which says nothing yet about the disk: the outcome comes
// through done and last_error. On an early false return, done is not called.
bool DashboardDataManager::save_in_background(QObject* context, std::function<void(bool saved)> done) {
  try {
    make_dirs(QFileInfo(path_).absolutePath());
  } catch (const FileSystemError& e) {
    status_->last_error = QString::fromUtf8(e.what());
    return false;
  }
  StateFileWriter& writer = StateFileWriter::instance();
  if (set_aside_pending_) {
    // Never overwrite what could not be read: it may hold servers, events and keys.
    writer.flush();
    // Checked anew, since the file may have gone since it was loaded. Then there is nothing to
    // move and the save goes on.
    if (QFileInfo(path_).isFile()) {
      const std::optional<QString> moved = set_file_aside(path_);
      if (!moved) {
        status_->last_error = QStringLiteral("the unreadable file could not be moved aside");
        // The pending mark stays set, so the next save tries the move again instead of writing
        // over the file.
        return false;
      }
      set_aside_path_ = *moved;
    }
    // The file is no longer at this path, so what the writer remembers of it must go too;
    // otherwise an equal text could be taken for already written.
    writer.forget(path_);
    set_aside_pending_ = false;
  }
  // The file's text is put together on the writer's thread from the members' texts; only the
  // members that changed since they were last written out are written out again, and the writer
  // does not write a file that would stay as it is (the converter saves on every keystroke).
  auto produce = [members = std::vector<std::shared_ptr<const Member>>(members_.begin(), members_.end())]() {
    // The captured vector is a snapshot of pointers, not of values. Setters called after this
    // point swap members in members_ and do not affect this save.
    if (members.empty()) return QByteArray("{}");
    // Four characters for the braces and their line breaks, and two per member for the comma and
    // line break. Members of 10 and 20 characters reserve 38 and use 36, as the last one has no
    // comma.
    std::size_t size = 4;
    for (const auto& m : members) size += m->text().size() + 2;
    QByteArray out;
    out.reserve(static_cast<qsizetype>(size));
    out += "{\n";
    bool first = true;
    for (const auto& m : members) {
      if (!first) out += ",\n";
      first = false;
      const std::string& text = m->text();
      out.append(text.data(), static_cast<qsizetype>(text.size()));
    }
    out += "\n}";
    return out;
  };
  // The callback captures the status object and done but not this, so reporting the outcome does
  // not go through the manager.
  writer.write(path_, StateFileWriter::Producer(std::move(produce)), kFileMode, context,
               [status = status_.p, done = std::move(done)](const QString& error) {
                 status->last_error = error;
                 if (done) done(error.isEmpty());
               });
  return true;
}

// The pointer refers to a value owned by the member, so it must not be kept across a setter, an
// edit or a load. Null means the key is absent; a stored JSON null gives a valid pointer.
const ordered_json* DashboardDataManager::value(const char* key) const {
  const auto it = index_.find(key);
  return it == index_.end() ? nullptr : &members_[it->second]->value();
}

// ---- card orders and visibility ----

QStringList DashboardDataManager::get_widget_order() const {
  const ordered_json* v = value("widget_order");
  if (v == nullptr || !v->is_array()) return default_widget_order();
  const QStringList out = unique_texts(texts_of_array(*v));
  // An empty list counts as unset, so storing an empty order brings the default order back.
  return out.isEmpty() ? default_widget_order() : out;
}

void DashboardDataManager::set_widget_order(const QStringList& order) {
  // Repeats are stored as given; get_widget_order drops them when reading.
  put("widget_order", text_array(trimmed_texts(order)));
}

QStringList DashboardDataManager::get_top_metrics_card_order() const {
  const ordered_json* v = value("top_metrics_card_order");
  if (v == nullptr || !v->is_array()) return default_top_order();
  // Stored ids come first and missing defaults are added at the end, so a file with only one of
  // the default ids still gives three cards, that one leading.
  QStringList out = unique_texts(texts_of_array(*v));
  for (const QString& id : default_top_order()) {
    if (!out.contains(id)) out.append(id);
  }
  return out.mid(0, 3);
}

void DashboardDataManager::set_top_metrics_card_order(const QStringList& order) {
  QStringList out;
  for (const QString& raw : order) {
    const QString id = py_strip(raw);
    // Unknown ids and repeats are dropped, then the loop below adds what is missing. The stored
    // list is thus always a complete arrangement of the default ids, even for empty input.
    if (default_top_order().contains(id) && !out.contains(id)) out.append(id);
  }
  for (const QString& id : default_top_order()) {
    if (!out.contains(id)) out.append(id);
  }
  put("top_metrics_card_order", text_array(out));
}

QMap<QString, bool> DashboardDataManager::get_dashboard_visibility() const {
  QMap<QString, bool> out;
  const ordered_json* v = value("dashboard_visibility");
  for (const QString& k : DASHBOARD_VISIBILITY_KEYS()) {
    const ordered_json* flag = (v != nullptr && v->is_object()) ? json_member(*v, key_of(k).c_str()) : nullptr;
    // A card is shown unless the file holds a false-like value for it. An absent flag or a member
    // that is no object means visible.
    out.insert(k, flag == nullptr || py_truthy(*flag));
  }
  return out;
}

// Writes each known key, with true for those the caller left out. Keys outside
// DASHBOARD_VISIBILITY_KEYS are not stored.
void DashboardDataManager::set_dashboard_visibility(const QMap<QString, bool>& visibility) {
  ordered_json vis = ordered_json::object();
  for (const QString& k : DASHBOARD_VISIBILITY_KEYS()) vis[key_of(k)] = visibility.value(k, true);
  put("dashboard_visibility", vis);
}

// ---- mini rate card ----

QStringList DashboardDataManager::get_mini_rate_currencies() const {
  const ordered_json* v = value("mini_rate_currencies");
  if (v == nullptr || !v->is_array()) return DEFAULT_MINI_RATE_CURRENCIES();
  QStringList upper;
  // Upper-cased before repeats are dropped, so "usd" and "USD" count as one currency and take only
  // one of the four places.
  for (const QString& s : texts_of_array(*v)) upper.append(py_strip(s).toUpper());
  const QStringList out = unique_texts(upper).mid(0, 4);
  return out.isEmpty() ? DEFAULT_MINI_RATE_CURRENCIES() : out;
}

void DashboardDataManager::set_mini_rate_currencies(const QStringList& codes) {
  QStringList out;
  for (const QString& s : trimmed_texts(codes)) out.append(s.toUpper());
  put("mini_rate_currencies", text_array(out.mid(0, 4)));
}

namespace {

// Used for both reading and writing, so a hand-edited file and the page's input follow the same
// rules. Amounts stay text and may be empty; only an empty currency code drops an entry.
OrderedMap<QString> normalized_amounts(const OrderedMap<QString>& in) {
  OrderedMap<QString> out;
  for (const auto& [k, v] : in) {
    const QString code = py_strip(k).toUpper();
    if (!code.isEmpty()) out.insert(code, py_strip(v));
  }
  return out;
}

// Turns an ordered map into a JSON object in the same order, with to_json converting each value.
template <typename V, typename F>
ordered_json object_of(const OrderedMap<V>& map, F&& to_json) {
  ordered_json o = ordered_json::object();
  for (const auto& [k, v] : map) o[key_of(k)] = to_json(v);
  return o;
}

}  // namespace

OrderedMap<QString> DashboardDataManager::get_mini_rate_amounts() const {
  return normalized_amounts(texts_of_object(value("mini_rate_amounts")));
}

void DashboardDataManager::set_mini_rate_amounts(const OrderedMap<QString>& amounts) {
  put("mini_rate_amounts", object_of(normalized_amounts(amounts), [](const QString& s) { return key_of(s); }));
}

// Only the lower bound is enforced: -1 is stored as 0, while an index beyond the number of
// currencies is stored as it is.
void DashboardDataManager::set_mini_rate_active_index(int index) { put("mini_rate_active_index", std::max(0, index)); }

QString DashboardDataManager::get_settlement_currency() const {
  const ordered_json* v = value("settlement_currency");
  // Absent and null both reach the normalizer as empty text, so null is not first turned into a
  // word.
  return normalize_settlement_currency((v == nullptr || v->is_null()) ? QString() : py_str(*v));
}

void DashboardDataManager::set_settlement_currency(const QString& code) {
  put("settlement_currency", key_of(normalize_settlement_currency(code)));
}

// ---- servers ----

QList<ServerRecord> DashboardDataManager::get_servers() const {
  QList<ServerRecord> out;
  const ordered_json* v = value("servers");
  if (v == nullptr || !v->is_array()) return out;
  for (const auto& e : *v) {
    if (!e.is_object()) continue;
    ServerRecord r;
    r.target = field_text(e, "target");
    // An entry without a target is skipped before an id is made for it.
    if (r.target.isEmpty()) continue;
    r.id = field_text(e, "id");
    // This id exists only in the returned list. It lasts beyond this call only if the caller
    // passes the list to set_servers.
    if (r.id.isEmpty()) r.id = new_record_id();
    r.name = field_text(e, "name");
    r.provider = field_text(e, "provider");
    r.note = field_text(e, "note");
    r.created_at = field_text(e, "created_at");
    r.billing_cycle = field_text(e, "billing_cycle").toLower();
    if (!BILLING_KEYS().contains(r.billing_cycle)) r.billing_cycle = QStringLiteral("yearly");
    // Text that is no number and negative amounts both become 0, so one bad amount does not lose
    // the record.
    r.billing_amount = non_negative(number_or_zero(json_member(e, "billing_amount")));
    r.currency = field_text(e, "currency").toUpper();
    if (r.currency.isEmpty()) r.currency = QStringLiteral("CNY");
    const ordered_json* enabled = json_member(e, "monitor_enabled");
    // Monitoring is on unless the file says otherwise, which covers entries without the field.
    r.monitor_enabled = enabled == nullptr || py_truthy(*enabled);
    out.append(r);
  }
  return out;
}

void DashboardDataManager::set_servers(const QList<ServerRecord>& servers) {
  ordered_json arr = ordered_json::array();
  for (const ServerRecord& r : servers) {
    // The same rule as in get_servers: a record without a target is not kept.
    if (py_strip(r.target).isEmpty()) continue;
    QString id = py_strip(r.id);
    if (id.isEmpty()) id = new_record_id();
    arr.push_back(server_object(id, r));
  }
  put("servers", arr);
}

QStringList DashboardDataManager::get_ping_targets() const {
  const ordered_json* v = value("ping_targets");
  if (v == nullptr || !v->is_array()) return {};
  return unique_texts(texts_of_array(*v));
}

void DashboardDataManager::set_ping_targets(const QStringList& targets) {
  put("ping_targets", text_array(unique_texts(targets)));
}

namespace {

// Shared by getter and setter. An entry needs both a target and a code that
// _normalize_country_code accepts with a non-empty result.
OrderedMap<QString> normalized_country_cache(const OrderedMap<QString>& in) {
  OrderedMap<QString> out;
  for (const auto& [k, v] : in) {
    const QString target = py_strip(k);
    const QString code = _normalize_country_code(v);
    if (!target.isEmpty() && !code.isEmpty()) out.insert(target, code);
  }
  return out;
}

// Groups whose list is empty after cleaning are left out. Group names are kept exactly as given,
// not trimmed.
OrderedMap<QStringList> normalized_group_orders(const OrderedMap<QStringList>& in) {
  OrderedMap<QStringList> out;
  for (const auto& [k, v] : in) {
    const QStringList keys = unique_texts(v);
    if (!keys.isEmpty()) out.insert(k, keys);
  }
  return out;
}

}  // namespace

OrderedMap<QString> DashboardDataManager::get_server_country_cache() const {
  return normalized_country_cache(texts_of_object(value("server_country_cache")));
}

void DashboardDataManager::set_server_country_cache(const OrderedMap<QString>& cache) {
  put("server_country_cache", object_of(normalized_country_cache(cache), [](const QString& s) { return key_of(s); }));
}

// ---- finance card layout ----

OrderedMap<bool> DashboardDataManager::get_section_states() const {
  OrderedMap<bool> out;
  const ordered_json* v = value("section_states");
  if (v == nullptr || !v->is_object()) return out;
  // Each value is reduced to its truth, so a 1 in the file reads as true.
  for (auto it = v->begin(); it != v->end(); ++it) out.insert(qkey(it.key()), py_truthy(it.value()));
  return out;
}

void DashboardDataManager::set_section_states(const OrderedMap<bool>& states) {
  put("section_states", object_of(states, [](bool b) { return b; }));
}

OrderedMap<QStringList> DashboardDataManager::get_group_orders() const {
  OrderedMap<QStringList> raw;
  const ordered_json* v = value("group_orders");
  if (v == nullptr || !v->is_object()) return raw;
  for (auto it = v->begin(); it != v->end(); ++it) {
    // A group whose value is not an array is skipped without affecting the others.
    if (it.value().is_array()) raw.insert(qkey(it.key()), texts_of_array(it.value()));
  }
  return normalized_group_orders(raw);
}

void DashboardDataManager::set_group_orders(const OrderedMap<QStringList>& orders) {
  put("group_orders", object_of(normalized_group_orders(orders), [](const QStringList& l) { return text_array(l); }));
}

QStringList DashboardDataManager::get_item_order() const {
  const ordered_json* v = value("item_order");
  if (v == nullptr || !v->is_array()) return {};
  return unique_texts(texts_of_array(*v));
}

void DashboardDataManager::set_item_order(const QStringList& ids) { put("item_order", text_array(unique_texts(ids))); }

// ---- timeline ----

QList<ScheduleEvent> DashboardDataManager::get_schedule_events() const {
  QList<ScheduleEvent> out;
  const ordered_json* v = value("schedule_events");
  if (v == nullptr || !v->is_array()) return out;
  for (const auto& e : *v) {
    if (!e.is_object()) continue;
    ScheduleEvent ev;
    ev.id = field_text(e, "id");
    if (ev.id.isEmpty()) ev.id = new_record_id();
    ev.date = field_text(e, "date");
    ev.note = field_text(e, "note");
    // Date and note are required and the date must parse; an event that fails this is left out of
    // the result but stays in the stored member.
    if (ev.date.isEmpty() || ev.note.isEmpty() || !parse_iso_date(ev.date)) continue;
    ev.created_at = field_text(e, "created_at");
    ev.detail = field_text(e, "detail");
    ev.color = field_text(e, "color");
    out.append(ev);
  }
  // Sorting happens at reading, so the stored order need not be sorted and events_array writes the
  // list as it comes.
  sort_schedule_events(out);
  return out;
}

namespace {

ordered_json events_array(const QList<ScheduleEvent>& events) {
  ordered_json arr = ordered_json::array();
  QSet<QString> seen;
  for (const ScheduleEvent& ev : events) {
    QString id = py_strip(ev.id);
    if (id.isEmpty()) id = new_record_id();
    if (seen.contains(id)) continue;
    seen.insert(id);
    const QString date = py_strip(ev.date);
    const QString note = py_strip(ev.note);
    if (date.isEmpty() || note.isEmpty() || !parse_iso_date(date)) continue;
    ordered_json o = ordered_json::object();
    o["id"] = key_of(id);
    o["date"] = key_of(date);
    o["note"] = key_of(note);
    o["created_at"] = key_of(py_strip(ev.created_at));
    o["detail"] = key_of(py_strip(ev.detail));
    o["color"] = key_of(py_strip(ev.color));
    arr.push_back(std::move(o));
  }
  return arr;
}

}  // namespace

void DashboardDataManager::set_schedule_events(const QList<ScheduleEvent>& events) {
  // Ten thousand events are converted where they are needed, mostly on the writer's thread; the
  // list is shared, not copied. Converted once, so a missing id is made only once.
  std::function<ordered_json()> build = [events] { return events_array(events); };
  // Goes around put(), whose comparison would need the converted value at once on the calling
  // thread. Each call therefore makes a new member, whose text is written out anew at the next
  // save.
  replace("schedule_events", std::make_shared<Member>("schedule_events", std::move(build)));
}

int DashboardDataManager::get_timeline_zoom() const {
  const ordered_json* v = value("timeline_zoom");
  // Saturating lets a huge number still count as a number, so it ends at the upper bound instead
  // of falling back to 5.
  const std::optional<qint64> n = v ? py_int(*v, IntOverflow::Saturate) : std::nullopt;
  if (!n) return 5;
  // Clamped while still 64 bits wide: 4294967297 gives 12, whereas narrowing to int first would
  // turn it into 1. A stored 0 gives 1.
  return static_cast<int>(std::clamp<qint64>(*n, 1, 12));
}

void DashboardDataManager::set_timeline_zoom(int zoom) { put("timeline_zoom", std::clamp(zoom, 1, 12)); }

// ---- assistant ----

ordered_json DashboardDataManager::get_ai_chat_settings() const {
  const ordered_json* v = value("ai_chat");
  // Returns a full copy including the sessions. For changes, edit_ai_chat_settings can avoid that
  // copy.
  return (v != nullptr && v->is_object()) ? *v : ordered_json::object();
}

// Lets the caller change the settings in place without copying them when no save holds the old
// member. While edit runs, the stored member may already be emptied, so the callback must work on
// its argument and not read the settings back through the manager.
void DashboardDataManager::edit_ai_chat_settings(const std::function<void(ordered_json& settings)>& edit) {
  const auto it = index_.find("ai_chat");
  ordered_json settings = ordered_json::object();
  if (it != index_.end()) {
    MemberPtr& member = members_[it->second];
    // A save that still writes the old value out holds it too: then it is copied.
    settings = member.use_count() == 1 ? member->take_value() : member->value();
    if (!settings.is_object()) settings = ordered_json::object();
  }
  try {
    edit(settings);
  } catch (...) {
    // The value may have been moved out of the old member, so it is put back even when edit
    // throws; without this the stored settings would be lost. Changes made before the exception
    // are kept.
    set_ai_chat_settings(std::move(settings));
    throw;
  }
  set_ai_chat_settings(std::move(settings));
}

// Copies member by member and leaves out "sessions", so a caller that needs only the options does
// not pay for copying the conversations.
ordered_json DashboardDataManager::get_ai_chat_settings_without_sessions() const {
  const ordered_json* v = value("ai_chat");
  ordered_json out = ordered_json::object();
  if (v == nullptr || !v->is_object()) return out;
  for (auto it = v->begin(); it != v->end(); ++it)
    if (it.key() != "sessions") out[it.key()] = it.value();
  return out;
}

void DashboardDataManager::set_ai_chat_settings(const ordered_json& settings) {
  // Makes the copy explicitly and passes it on to the moving overload, so the check for an object
  // exists only once.
  set_ai_chat_settings(ordered_json(settings));
}

void DashboardDataManager::set_ai_chat_settings(ordered_json&& settings) {
  // Replaces without comparing, so the text is written out anew at the next save even for equal
  // settings. Anything but an object is stored as an empty one.
  replace("ai_chat",
          std::make_shared<Member>("ai_chat", settings.is_object() ? std::move(settings) : ordered_json::object()));
}

}  // namespace varnok
