/*
 * Tracks ping sweeps over a list of targets and words the outcome for display. begin_sweep raises
 * the generation and sets the awaited count, and apply_ping_result takes only results carrying
 * that generation until the count is back at 0. Results are stored as raw values beside the status
 * texts, so the texts can be made again in another language. Targets are matched by their exact
 * trimmed text, which is the key of every table here.
 */
#include "dashboard/server_monitor_state.h"

#include "common/bilingual.h"
#include "core/text_util.h"
#include "dashboard/dashboard_vocabulary.h"

namespace varnok {

namespace {
const QString kJoin = QStringLiteral(" · ");
}

// A negative latency stands for no measurement, while 0 is still printed as "0 ms". Offline texts
// ignore the latency.
QString _localized_ping_text(const QString& lang, bool alive, int latency_ms, const QString& detail) {
  const bool zh = is_chinese(lang);
  const QString online = zh ? QStringLiteral("在线") : QStringLiteral("Online");
  if (alive) return latency_ms >= 0 ? online + kJoin + QStringLiteral("%1 ms").arg(latency_ms) : online;
  return (zh ? QStringLiteral("离线") : QStringLiteral("Offline")) + kJoin + detail;
}

// Escaping has to come before the line feeds are replaced, or the inserted "<br>" tags would be
// escaped too.
QString _plain_lines_tooltip_html(const QString& text) {
  // The div makes the tool tip read as rich text even when the escaped text holds no tag.
  return QStringLiteral("<div>") + py_html_escape(text).replace(u'\n', QStringLiteral("<br>")) +
         QStringLiteral("</div>");
}

QStringList ServerMonitorState::manual_targets() const {
  QStringList out;
  for (const QString& t : targets_) {
    if (!automatic_.contains(t)) out.append(t);
  }
  return out;
}

// The first of several equal entries decides whether the target is automatic. A sweep under way is
// not disturbed: the generation and the awaited count stay as they are.
void ServerMonitorState::set_targets(const QList<MonitorTarget>& targets) {
  QStringList list;
  QSet<QString> automatic;
  for (const MonitorTarget& m : targets) {
    const QString t = py_strip(m.target);
    if (t.isEmpty() || list.contains(t)) continue;
    list.append(t);
    if (m.automatic) automatic.insert(t);
  }
  targets_ = list;
  automatic_ = automatic;
  // Countries and metadata are not pruned, so a target that is removed and later returns still has
  // them.
  const QSet<QString> keep(list.begin(), list.end());
  auto prune = [&keep](auto& hash) {
    for (auto it = hash.begin(); it != hash.end();) {
      it = keep.contains(it.key()) ? std::next(it) : hash.erase(it);
    }
  };
  prune(detail_status_);
  prune(detail_colours_);
  prune(ping_cache_);
}

bool ServerMonitorState::add_manual(const QString& text) {
  const QString t = py_strip(text);
  if (t.isEmpty() || targets_.contains(t)) return false;
  targets_.append(t);
  return true;
}

bool ServerMonitorState::replace_manual(const QString& old_target, const QString& text) {
  const qsizetype i = targets_.indexOf(old_target);
  if (i < 0 || automatic_.contains(old_target)) return false;
  const QString t = py_strip(text);
  // Comparing with old_target first lets the unchanged text through, which would otherwise be
  // refused as already listed.
  if (t.isEmpty() || (t != old_target && targets_.contains(t))) return false;
  targets_[i] = t;
  return true;
}

bool ServerMonitorState::remove_manual(const QString& target) {
  if (automatic_.contains(target) || !targets_.contains(target)) return false;
  targets_.removeAll(target);
  return true;
}

bool ServerMonitorState::begin_sweep(const QString& lang) {
  if (targets_.isEmpty()) {
    pending_ = 0;
    return false;
  }
  // Raising the number makes results still on their way from the previous sweep stale.
  ++generation_;
  pending_ = int(targets_.size());
  const QString checking = is_chinese(lang) ? QStringLiteral("检测中...") : QStringLiteral("Checking...");
  for (const QString& t : targets_) {
    detail_status_.insert(t, checking);
    detail_colours_.insert(t, kMonitorCheckingColour);
  }
  return true;
}

ServerMonitorState::ResultUse ServerMonitorState::apply_ping_result(int generation, const QString& target,
                                                                    bool alive, int latency_ms,
                                                                    const QString& detail, const QString& lang,
                                                                    const QString& now_hms) {
  // This must come before the count is touched: a late result from an older sweep would otherwise
  // end the current one early.
  if (generation != generation_) return ResultUse::Stale;
  ResultUse use = ResultUse::NoRow;
  if (targets_.contains(target)) {
    ping_cache_.insert(target, PingRecord{.alive = alive, .latency_ms = latency_ms, .detail = detail});
    detail_status_.insert(target, _localized_ping_text(lang, alive, latency_ms, detail));
    detail_colours_.insert(target, alive ? kMonitorAliveColour : kMonitorDownColour);
    use = ResultUse::Applied;
  }
  // A result for a target removed during the sweep counts too, because begin_sweep counted it:
  // three targets at the start need three results, even if one has gone since. The floor at 0
  // absorbs surplus results.
  pending_ = std::max(0, pending_ - 1);
  if (pending_ == 0) last_refresh_ = now_hms;
  return use;
}

void ServerMonitorState::set_country_cache(const OrderedMap<QString>& cache) {
  country_cache_.clear();
  for (const auto& [key, value] : cache) {
    const QString t = py_strip(key);
    const QString code = _normalize_country_code(value);
    if (!t.isEmpty() && !code.isEmpty()) country_cache_.insert(t, code);
  }
}

// An invalid code leaves the country stored earlier in place.
QString ServerMonitorState::store_country(const QString& target, const QString& code) {
  const QString c = _normalize_country_code(code);
  if (!c.isEmpty()) country_cache_.insert(target, c);
  return c;
}

void ServerMonitorState::set_target_metadata(const OrderedMap<ServerTargetMetadata>& metadata) {
  metadata_.clear();
  for (const auto& [key, m] : metadata) {
    const QString t = py_strip(key);
    if (t.isEmpty()) continue;
    metadata_.insert(t, ServerTargetMetadata{
                            .label = py_strip(m.label), .tooltip = py_strip(m.tooltip), .note_hint = py_strip(m.note_hint)});
  }
}

QString ServerMonitorState::name_text(const QString& target) const {
  const QString label = metadata_.value(target).label;
  return label.isEmpty() ? target : label;
}

QString ServerMonitorState::name_tooltip(const QString& target) const {
  const QString tip = metadata_.value(target).tooltip;
  return tip.isEmpty() ? target : tip;
}

QString ServerMonitorState::detail_colour(const QString& target) const {
  return detail_colours_.value(target, kMonitorIdleColour);
}

QString ServerMonitorState::detail_text(const QString& target, const QString& lang) const {
  QString status = detail_status_.value(target);
  const auto cached = ping_cache_.constFind(target);
  // The stored result is worded again in the requested language, so a language change shows
  // without a new sweep. The checking colour doubles as the sign that a result is awaited; then
  // the status text set by begin_sweep stays, not the previous result.
  if (cached != ping_cache_.constEnd() && detail_colour(target) != kMonitorCheckingColour) {
    status = _localized_ping_text(lang, cached->alive, cached->latency_ms, cached->detail);
  }
  QStringList parts;
  if (!status.isEmpty()) parts.append(status);
  const QString country = _country_label(country_cache_.value(target), lang);
  if (!country.isEmpty()) parts.append(country);
  return parts.isEmpty() ? target : parts.join(kJoin);
}

QString ServerMonitorState::summary_text(const QString& lang) const {
  const bool zh = is_chinese(lang);
  const int n = int(targets_.size());
  if (n == 0) return zh ? QStringLiteral("未添加目标") : QStringLiteral("No targets");
  if (pending_ > 0) {
    // Targets can be removed while results are awaited: 2 left with 3 pending would give -1, so
    // the figure stops at 0.
    const int done = std::max(0, n - pending_);
    return (zh ? QStringLiteral("检测中") : QStringLiteral("Checking")) + QStringLiteral(" %1/%2").arg(done).arg(n);
  }
  int online = 0;
  int offline = 0;
  for (const QString& t : targets_) {
    const auto it = ping_cache_.constFind(t);
    // A target without a result counts in the total only: of 5 targets with 3 alive, 1 down and 1
    // not yet pinged, the text says 3/5 online and 1 offline.
    if (it == ping_cache_.constEnd()) continue;
    (it->alive ? online : offline) += 1;
  }
  const QString head = (zh ? QStringLiteral("在线") : QStringLiteral("Online")) + QStringLiteral(" %1/%2").arg(online).arg(n);
  if (!last_refresh_.isEmpty()) {
    return head + kJoin + (zh ? QStringLiteral("更新于") : QStringLiteral("Updated")) + u' ' + last_refresh_;
  }
  return head + (zh ? QStringLiteral("，离线 ") : QStringLiteral(", offline ")) + QString::number(offline);
}

}  // namespace varnok
