/*
 * Turns the loose arguments of assistant tools into complete plan items, finds the item a tool
 * means, and keeps a server's cost item in step with its record. A new item gets defaults where an
 * argument is unusable, while a merge falls back to the current item's values. In both, the
 * category is settled before the tag, because the allowed tags depend on it.
 */
#include "assistant/ai_item_rules.h"

#include <algorithm>
#include <limits>

#include "core/clock.h"
#include "core/number_text.h"
#include "core/text_util.h"
#include "dashboard/dashboard_page_rules.h"
#include "dashboard/dashboard_vocabulary.h"

namespace varnok {

namespace {

const QString kCost = QStringLiteral("cost");
const QString kOnceKey = QStringLiteral("once");
const QString kDefaultCurrency = QStringLiteral("CNY");
const QString kUnnamedItem = QStringLiteral("未命名记录");

bool is_category(const QString& key) {
  for (const VocabularyEntry& e : CAT_LABELS())
    if (e.key == key) return true;
  return false;
}

bool is_billing_type(const QString& key) { return BILLING_KEYS().contains(key); }

// A tag foreign to the category becomes the category's last tag. last() needs a non-empty list.
QString known_tag(const QString& tag, const QString& category) {
  const QStringList& keys = _tag_keys_for_category(category);
  return keys.contains(tag) ? tag : keys.last();
}

// Clamps while still 64 bits wide, so a huge value ends at 31 instead of wrapping in the cast: 40
// gives 31, -3 gives 1.
int clamp_day(qint64 day) { return static_cast<int>(std::clamp<qint64>(day, 1, 31)); }

int at_least_one(qint64 months) {
  return static_cast<int>(std::clamp<qint64>(months, 1, std::numeric_limits<int>::max()));
}

QString lower_trimmed(const QString& text) { return py_strip(text).toLower(); }
QString upper_trimmed(const QString& text) { return py_strip(text).toUpper(); }

QString or_else(const QString& text, const QString& fallback) { return text.isEmpty() ? fallback : text; }

// Python's round(x, 6) equality: the half-even six-place texts, with -0 read as 0.
QString six_places(double value) {
  QString text = py_format_fixed_q(value, 6);
  // Tiny negatives round to this text: -0.0000001 must compare equal to 0.
  if (text == QStringLiteral("-0.000000")) text.remove(0, 1);
  return text;
}

// The id wins; an id that matches nothing falls through to the name. Among equal names the first
// active item is taken, and a cancelled one only if none is active: with "Cursor" cancelled at 0
// and active at 3 the result is 3. Names are case-sensitive, and the caller must pass both keys
// trimmed. Returns -1 for no match.
int find_by_id_or_name(const QList<SubscriptionItem>& items, const QString& match_id, const QString& match_name) {
  if (!match_id.isEmpty()) {
    for (qsizetype i = 0; i < items.size(); ++i)
      if (items[i].id == match_id) return static_cast<int>(i);
  }
  if (match_name.isEmpty()) return -1;
  int any = -1;
  for (qsizetype i = 0; i < items.size(); ++i) {
    if (py_strip(items[i].name) != match_name) continue;
    if (!items[i].is_cancelled()) return static_cast<int>(i);
    if (any < 0) any = static_cast<int>(i);
  }
  return any;
}

}  // namespace

// Compares exactly, so the caller must trim first. One of the names is the one
// _build_ai_subscription gives to an item without a name.
bool is_placeholder_item_name(const QString& trimmed_name) {
  return trimmed_name.isEmpty() || trimmed_name == kUnnamedItem || trimmed_name == QStringLiteral("Unnamed") ||
         trimmed_name == QStringLiteral("undefined");
}

SubscriptionItem _build_ai_subscription(const AddSubscriptionTool& fields) {
  const QDate today = clock_today();
  SubscriptionItem item;
  item.id = new_record_id();
  item.category = lower_trimmed(fields.category);
  if (!is_category(item.category)) item.category = kCost;
  item.tag = known_tag(py_strip(fields.tag), item.category);
  item.billing_type = lower_trimmed(fields.billing_type);
  if (!is_billing_type(item.billing_type)) item.billing_type = kOnceKey;
  item.start_date = or_else(py_strip(fields.start_date), today.toString(Qt::ISODate));
  // A day below 1 means "take it from the start date": with start 2024-03-17 and day 0 the item
  // gets 17. If the start does not parse, today's day is used, though the start text is kept as it
  // is.
  if (fields.day_of_month < 1) {
    const std::optional<QDate> start = parse_iso_date(item.start_date);
    item.day_of_month = (start ? *start : today).day();
  } else {
    item.day_of_month = clamp_day(fields.day_of_month);
  }
  item.name = or_else(py_strip(fields.name), kUnnamedItem);
  item.amount = fields.amount;
  item.currency = or_else(upper_trimmed(fields.currency), kDefaultCurrency);
  item.end_date = py_strip(fields.end_date);
  item.notes = py_strip(fields.notes);
  item.tax_rate = std::clamp(fields.tax_rate, 0.0, 100.0);
  item.installment_months = at_least_one(fields.installment_months);
  // The order of the arguments matters: std::max returns the first one when the comparison is
  // false, so a NaN rate becomes 0.0.
  item.interest_rate = std::max(0.0, fields.interest_rate);
  item.settled_at = py_strip(fields.settled_at);
  return item;
}

// Empty text means "not given", so a merge can replace a text field but not clear it. The amount
// and the rates are optionals instead, so an explicit 0 is taken over.
SubscriptionItem _merge_ai_subscription(const SubscriptionItem& current, const UpdateSubscriptionTool& fields) {
  SubscriptionItem item = current;
  item.name = or_else(py_strip(fields.name), current.name);
  item.currency = or_else(upper_trimmed(fields.currency), current.currency);
  item.start_date = or_else(py_strip(fields.start_date), current.start_date);
  item.end_date = or_else(py_strip(fields.end_date), current.end_date);
  item.notes = or_else(py_strip(fields.notes), current.notes);
  item.tag = or_else(py_strip(fields.tag), current.tag);
  item.settled_at = or_else(py_strip(fields.settled_at), current.settled_at);
  item.category = or_else(lower_trimmed(fields.category), current.category);
  item.billing_type = or_else(lower_trimmed(fields.billing_type), current.billing_type);
  item.amount = fields.amount.value_or(current.amount);
  item.tax_rate = fields.tax_rate.value_or(current.tax_rate);
  item.interest_rate = fields.interest_rate.value_or(current.interest_rate);
  // Here a 0 counts as "not given" and keeps the current day, and the months below work the same
  // way. A negative day is given, and is clamped to 1.
  const qint64 day = fields.day_of_month.value_or(0);
  item.day_of_month = clamp_day(day != 0 ? day : current.day_of_month);
  const qint64 months = fields.installment_months.value_or(0);
  item.installment_months = at_least_one(months != 0 ? months : current.installment_months);
  // An unknown category or billing type falls back to the current one. This has to come before the
  // tag check, which reads the final category.
  if (!is_category(item.category)) item.category = current.category;
  if (!is_billing_type(item.billing_type)) item.billing_type = current.billing_type;
  // Checked even when the tool names no tag: after a change of category the old tag may not belong
  // to the new one, and then becomes its last tag.
  item.tag = known_tag(item.tag, item.category);
  return item;
}

// Tells whether an active item already says the same as the candidate. Cancelled items do not
// count, so a cancelled plan can be added again. Id, notes, day and end date are ignored, and
// amounts are compared at six places: 9.99 and 9.9900001 are equal. Category and billing type are
// compared as they are, so the candidate must already carry normalized keys.
bool _has_equivalent_ai_subscription(const QList<SubscriptionItem>& items, const SubscriptionItem& candidate) {
  const QString name = py_strip(candidate.name).toLower();
  const QString currency = upper_trimmed(candidate.currency);
  const QString amount = six_places(candidate.amount);
  const QString start = py_strip(candidate.start_date);
  const QString tag = py_strip(candidate.tag);
  return std::any_of(items.begin(), items.end(), [&](const SubscriptionItem& item) {
    return !item.is_cancelled() && py_strip(item.name).toLower() == name && item.category == candidate.category &&
           item.billing_type == candidate.billing_type && upper_trimmed(item.currency) == currency &&
           six_places(item.amount) == amount && py_strip(item.start_date) == start && py_strip(item.tag) == tag;
  });
}

// Without a match name the tool's new name serves as the search key, so an update giving only a
// name and an amount still finds its item. With both, the match name finds the item and the name
// renames it.
int _find_ai_target_index(const QList<SubscriptionItem>& items, const UpdateSubscriptionTool& tool) {
  return find_by_id_or_name(items, py_strip(tool.match_id), or_else(py_strip(tool.match_name), py_strip(tool.name)));
}

int _find_ai_target_index(const QList<SubscriptionItem>& items, const MatchOnlyTool& tool) {
  return find_by_id_or_name(items, py_strip(tool.match_id), py_strip(tool.match_name));
}

// Leads with the display name, or else the provider, leaving out whichever equals the target,
// since the cost item already bears the target as its name. Display name "Web" with note "backup"
// gives "Web · backup"; a note that is also "Web" is not repeated.
QString _server_subscription_notes(const ServerRecord& server) {
  const QString target = py_strip(server.target);
  const QString display = py_strip(server.display_name());
  const QString provider = py_strip(server.provider);
  QString first;
  if (!display.isEmpty() && display != target)
    first = display;
  else if (!provider.isEmpty() && provider != target)
    first = provider;
  QStringList parts;
  if (!first.isEmpty()) parts.append(first);
  const QString note = py_strip(server.note);
  if (!note.isEmpty() && note != first) parts.append(note);
  return parts.join(QStringLiteral(" · "));
}

// Returns true only when the list was changed, so a caller can tell whether there is something to
// save. A server without a target has no key to find its item by and is ignored.
bool _upsert_server_subscription(QList<SubscriptionItem>& items, const ServerRecord& server) {
  const QString target = py_strip(server.target);
  if (target.isEmpty()) return false;
  const QDate today = clock_today();
  const QString notes = _server_subscription_notes(server);
  const int index = _find_server_subscription_index(items, target);
  if (index < 0) {
    items.append(SubscriptionItem::create(target, kCost, server.billing_cycle, server.billing_amount, server.currency,
                                          today.toString(Qt::ISODate), QString(), today.day(), notes, SERVER_TAG));
    return true;
  }
  const SubscriptionItem& old = items[index];
  // Built from scratch: only the id, the start date and the day come from the old item, and fields
  // not set here keep a new item's defaults.
  SubscriptionItem fresh;
  fresh.id = old.id;
  fresh.name = target;
  fresh.category = kCost;
  fresh.billing_type = server.billing_cycle;
  fresh.amount = server.billing_amount;
  fresh.currency = server.currency;
  fresh.start_date = or_else(py_strip(old.start_date), today.toString(Qt::ISODate));
  fresh.day_of_month = clamp_day(old.day_of_month == 0 ? today.day() : old.day_of_month);
  fresh.notes = notes;
  fresh.tag = SERVER_TAG;
  fresh.tax_rate = 0.0;
  fresh.installment_months = 1;
  fresh.interest_rate = 0.0;
  // The comparison has to come before the assignment, because old refers to the very element that
  // is overwritten.
  if (fresh == old) return false;
  items[index] = fresh;
  return true;
}

}  // namespace varnok
