/*
 * Builds the plain-text summaries that prompts embed, from plan items, the dashboard store, the
 * cached rates and the world clock. A PromptContext fixes the date, the instant and the folder
 * once, and the summaries take them from it, so the parts of one prompt agree with each other. The
 * schedule and server summaries exist in two forms: one takes an opened store, so that a single
 * read can serve both, and the other opens its own. Data that cannot be read turns into
 * "(unavailable)" or, for the city list, into default presets, while an empty list of rows turns
 * into "(none)".
 */
#include "assistant/ai_context.h"

#include <QDir>
#include <QTimeZone>

#include "assistant/ai_tools.h"
#include "common/bilingual.h"
#include "common/world_clock.h"
#include "core/json_file.h"
#include "core/number_text.h"
#include "core/paths.h"
#include "core/text_util.h"
#include "dashboard/dashboard_vocabulary.h"

namespace varnok {

namespace {

const QString kNone = QStringLiteral("(none)");
const QString kUnavailable = QStringLiteral("(unavailable)");
const QString kFieldSep = QStringLiteral(" | ");

QString or_dash(const QString& text) { return text.isEmpty() ? QStringLiteral("-") : text; }

QString py_bool(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }

// "1. a | b", "2. …" joined by line breaks; "(none)" for no line.
QString numbered(const QList<QStringList>& rows) {
  if (rows.isEmpty()) return kNone;
  QStringList lines;
  lines.reserve(rows.size());
  for (qsizetype i = 0; i < rows.size(); ++i)
    lines.append(QString::number(i + 1) + QStringLiteral(". ") + rows[i].join(kFieldSep));
  return lines.join(QLatin1Char('\n'));
}

std::optional<ordered_json> read_data_file(const PromptContext& ctx, const char* name) {
  // An empty path must stop here: QDir takes it as the working directory, so a file of the same
  // name lying there would be read.
  if (ctx.data_dir.isEmpty()) return std::nullopt;
  return read_json_file(QDir(ctx.data_dir).filePath(QString::fromLatin1(name)));
}

const QStringList& first_preset_ids() {
  // Built at the first call and kept for the whole run, which is what lets callers hold the
  // returned reference. mid() simply gives fewer ids if there are not eight.
  static const QStringList ids = DEFAULT_CITY_IDS().mid(0, 8);
  return ids;
}

// The date can differ from the UTC one: 22:30 UTC on 2024-05-01 reads "2024-05-02 07:30" in
// Asia/Tokyo.
QString local_minutes(const QDateTime& instant, const QTimeZone& zone) {
  return instant.toTimeZone(zone).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

}  // namespace

PromptContext current_prompt_context() {
  QString dir;
  try {
    dir = app_data_dir();
  } catch (const FileSystemError&) {
    // A folder that cannot be made is passed on as an empty path, which the readers below take as
    // having no data.
    dir.clear();
  }
  return {.today = QDate::currentDate(), .now_utc = QDateTime::currentDateTimeUtc(), .data_dir = dir};
}

QString _today_context_line(const PromptContext& ctx) {
  return QStringLiteral("Today: ") + ctx.today.toString(Qt::ISODate);
}

QString tag_context_lines() {
  const QString sep = QStringLiteral(", ");
  return QStringLiteral("Cost tags: ") + _tag_keys_for_category(QStringLiteral("cost")).join(sep) +
         QStringLiteral("\nIncome tags: ") + _tag_keys_for_category(QStringLiteral("income")).join(sep) +
         QStringLiteral("\nDebt tags: ") + _tag_keys_for_category(QStringLiteral("debt")).join(sep);
}

// Fields keep their stored keys except the tag, which is shown by its label in the given language.
// An amount of 20 in USD reads "amount=20.00 USD".
QString _items_summary(const QList<SubscriptionItem>& items, const QString& lang, bool with_canceled) {
  QList<QStringList> rows;
  rows.reserve(items.size());
  for (const SubscriptionItem& item : items) {
    QStringList f{
        QStringLiteral("id=") + or_dash(item.id),
        QStringLiteral("name=") + item.name,
        QStringLiteral("category=") + item.category,
        QStringLiteral("tag=") + (item.tag.isEmpty() ? QStringLiteral("-") : _label_for_tag(item.tag, lang)),
        QStringLiteral("billing=") + item.billing_type,
        QStringLiteral("amount=") + py_format_fixed_q(item.amount, 2) + QLatin1Char(' ') + item.currency,
        QStringLiteral("start=") + or_dash(item.start_date),
        QStringLiteral("end=") + or_dash(item.end_date),
    };
    // The flag rests only on an end date being present; the date is not compared with today.
    if (with_canceled) f.append(QStringLiteral("canceled=") + py_bool(!item.end_date.isEmpty()));
    rows.append(std::move(f));
  }
  return numbered(rows);
}

std::optional<DashboardDataManager> open_prompt_store(const PromptContext& ctx) {
  if (ctx.data_dir.isEmpty()) return std::nullopt;
  try {
    return DashboardDataManager(QDir(ctx.data_dir).filePath(QStringLiteral("dashboard.json")));
  } catch (...) {
    // Whatever the constructor throws counts as having no store, so a damaged file costs the
    // prompt two summaries and not the whole turn.
    return std::nullopt;
  }
}

QString _schedule_summary(const std::optional<DashboardDataManager>& store) {
  if (!store) return kUnavailable;
  QList<ScheduleEvent> events;
  try {
    events = store->get_schedule_events();
  } catch (...) {
    // A failed read must not look like an empty schedule, which numbered() would show as "(none)".
    return kUnavailable;
  }
  QList<QStringList> rows;
  rows.reserve(events.size());
  for (const ScheduleEvent& e : events) {
    rows.append({QStringLiteral("id=") + e.id, QStringLiteral("date=") + e.date, QStringLiteral("note=") + e.note,
                 QStringLiteral("detail=") + or_dash(e.detail), QStringLiteral("color=") + or_dash(e.color)});
  }
  return numbered(rows);
}

QString _servers_summary(const std::optional<DashboardDataManager>& store) {
  if (!store) return kUnavailable;
  QList<ServerRecord> servers;
  try {
    servers = store->get_servers();
  } catch (...) {
    return kUnavailable;
  }
  QList<QStringList> rows;
  rows.reserve(servers.size());
  for (const ServerRecord& s : servers) {
    rows.append({QStringLiteral("id=") + s.id, QStringLiteral("name=") + or_dash(s.name),
                 QStringLiteral("provider=") + or_dash(s.provider), QStringLiteral("target=") + s.target,
                 QStringLiteral("billing=") + s.billing_cycle + QLatin1Char(' ') +
                     py_format_fixed_q(s.billing_amount, 2) + QLatin1Char(' ') + s.currency,
                 QStringLiteral("monitor=") + py_bool(s.monitor_enabled)});
  }
  return numbered(rows);
}

QString _schedule_summary(const PromptContext& ctx) { return _schedule_summary(open_prompt_store(ctx)); }

QString _servers_summary(const PromptContext& ctx) { return _servers_summary(open_prompt_store(ctx)); }

// Lists the currencies in the fixed order below, whatever order the cache has. A code that is
// missing or not a number is skipped alone; if none is left the result is "(unavailable)", not an
// empty text.
QString _rates_summary(const PromptContext& ctx) {
  const std::optional<ordered_json> cache = read_data_file(ctx, "rates_cache.json");
  if (!cache || !cache->is_object()) return kUnavailable;
  // The pointers point into the local cache value, so they are valid only while it lives.
  const ordered_json* rates = json_member(*cache, "eur_rates");
  if (rates == nullptr || !rates->is_object()) return kUnavailable;
  QStringList parts;
  for (const char* code : {"USD", "CNY", "JPY", "GBP", "HKD", "TWD", "EUR"}) {
    const ordered_json* value = json_member(*rates, code);
    if (value == nullptr || !value->is_number()) continue;
    parts.append(QString::fromLatin1(code) + QLatin1Char('=') + py_format_fixed_q(value->get<double>(), 6));
  }
  return parts.isEmpty() ? kUnavailable : parts.join(QStringLiteral(", "));
}

// Keeps the saved order and drops ids that are no preset. A missing file, a wrong type at either
// level or a list with no known id all lead to the first presets, so the result is empty only if
// there are no presets.
QStringList _world_clock_city_ids(const PromptContext& ctx) {
  const std::optional<ordered_json> state = read_data_file(ctx, "ui_state.json");
  if (!state || !state->is_object()) return first_preset_ids();
  const ordered_json* clock = json_member(*state, "world_clock");
  const ordered_json* ids = clock != nullptr ? json_member(*clock, "city_ids") : nullptr;
  if (ids == nullptr || !ids->is_array()) return first_preset_ids();
  QStringList out;
  const auto& presets = CITY_BY_ID();
  for (const ordered_json& element : *ids) {
    const QString id = _str(&element);
    if (presets.contains(id)) out.append(id);
  }
  return out.isEmpty() ? first_preset_ids() : out;
}

QString _world_clock_summary(const PromptContext& ctx, const QString& lang) {
  const QDateTime now = ctx.now_utc.toUTC();
  // Names are looked up in Chinese or English only; any other language gets the English ones.
  const QString name_lang = is_chinese(lang) ? QStringLiteral("zh") : QStringLiteral("en");
  QStringList lines;
  for (const QString& id : _world_clock_city_ids(ctx)) {
    const auto preset = CITY_BY_ID().constFind(id);
    if (preset == CITY_BY_ID().constEnd()) continue;
    const QTimeZone zone(preset->tz.toUtf8());
    // A zone the system does not know gives no local time, so the city is left out.
    if (!zone.isValid()) continue;
    // Either event may be absent and then shows as "-". Both are converted to the city's own zone,
    // not the user's.
    const auto [sunrise, sunset] = get_next_solar_events(*preset, now);
    QString name = CITY_NAMES_ML().value(id).value(name_lang);
    if (name.isEmpty()) name = id;
    // Numbered by the lines written so far, not by the position in the id list, so a skipped city
    // leaves no gap: if the second of three is skipped, the third becomes "2.".
    lines.append(QString::number(lines.size() + 1) + QStringLiteral(". ") + name +
                 QStringLiteral(" | local_time=") + local_minutes(now, zone) + QStringLiteral(" | next_sunrise=") +
                 (sunrise ? local_minutes(*sunrise, zone) : QStringLiteral("-")) +
                 QStringLiteral(" | next_sunset=") + (sunset ? local_minutes(*sunset, zone) : QStringLiteral("-")));
  }
  return lines.isEmpty() ? kNone : lines.join(QLatin1Char('\n'));
}

}  // namespace varnok
