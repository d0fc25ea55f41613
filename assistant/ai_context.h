#pragma once
// The live context that the assistant's prompts carry: today, the data folder, and numbered
// summaries of the plan items, schedule, servers, rate cache and world clock. Runs on the chat
// turn's worker thread: reads files, writes none, never fails.
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "dashboard/dashboard_records.h"
#include "dashboard/dashboard_store.h"

namespace varnok {

// The moment and the folder a prompt is built for. Made afresh for every prompt; tests pass
// fixed ones, and nothing in the prompt builders reads the clock.
struct PromptContext {
  QDate today;       // local date
  QDateTime now_utc;
  QString data_dir;  // empty when the data folder could not be made
};

// Today, now and the data folder as the system gives them at the moment of the call (the system
// clock, not the test clock: this runs on worker threads).
PromptContext current_prompt_context();

// "Today: " and the ISO date.
QString _today_context_line(const PromptContext& ctx);
// "Cost tags: …", "Income tags: …" and "Debt tags: …" joined by line breaks.
QString tag_context_lines();

// Numbered item lines; `with_canceled` adds the chat prompts' "canceled=" field.
QString _items_summary(const QList<SubscriptionItem>& items, const QString& lang, bool with_canceled = false);

// The state store of one prompt, read once from "dashboard.json" in the data folder and never
// saved; none when it cannot be opened.
std::optional<DashboardDataManager> open_prompt_store(const PromptContext& ctx);
// Numbered schedule or server lines of an opened store; "(unavailable)" without one.
QString _schedule_summary(const std::optional<DashboardDataManager>& store);
QString _servers_summary(const std::optional<DashboardDataManager>& store);
// The same from a store of their own.
QString _schedule_summary(const PromptContext& ctx);
QString _servers_summary(const PromptContext& ctx);

// "USD=1.085000, CNY=7.812300" from "rates_cache.json"; "(unavailable)" when unusable.
QString _rates_summary(const PromptContext& ctx);
// The preset city ids of the world-clock page ("ui_state.json"), else the first 8 presets.
QStringList _world_clock_city_ids(const PromptContext& ctx);
// Numbered lines "name | local_time=… | next_sunrise=… | next_sunset=…"; "(none)" without any.
QString _world_clock_summary(const PromptContext& ctx, const QString& lang);

}  // namespace varnok
