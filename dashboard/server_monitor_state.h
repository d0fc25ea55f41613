#pragma once
// What the server monitor card knows, without its widgets: the targets in display order and
// which are automatic, the sweep number and the results still awaited, the country cache, the
// target metadata, the per-target status texts, colours and last results; and the texts the
// card shows from them. Interface thread only.
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "core/ordered_map.h"
#include "dashboard/server_targets.h"

namespace varnok {

inline const QString kMonitorIdleColour = QStringLiteral("#64748b");
inline const QString kMonitorCheckingColour = QStringLiteral("#f59e0b");
inline const QString kMonitorAliveColour = QStringLiteral("#22c55e");
inline const QString kMonitorDownColour = QStringLiteral("#ef4444");

struct PingRecord {
  bool alive = false;
  int latency_ms = -1;
  QString detail;  // the ping task's English text
  bool operator==(const PingRecord&) const = default;
};

// "Online · 23 ms", "Online", "Offline · <detail>" (Chinese words for "zh").
QString _localized_ping_text(const QString& lang, bool alive, int latency_ms, const QString& detail);
// Plain-text tooltip lines as HTML: escaped, line feeds as "<br>", always read as rich text.
QString _plain_lines_tooltip_html(const QString& text);

class ServerMonitorState {
 public:
  const QStringList& targets() const { return targets_; }
  bool has_target(const QString& target) const { return targets_.contains(target); }
  bool is_automatic(const QString& target) const { return automatic_.contains(target); }
  QStringList manual_targets() const;

  // Replaces the targets: entries trimmed, empty ones and repeats skipped. Status texts, colours
  // and last results are kept for the remaining targets only.
  void set_targets(const QList<MonitorTarget>& targets);
  // A new manual target at the end; false for an empty text or an existing target.
  bool add_manual(const QString& text);
  // Puts the trimmed text in a manual target's place; false for an automatic or unknown target,
  // an empty text or another existing target. The unchanged text counts as a change.
  bool replace_manual(const QString& old_target, const QString& text);
  // False for an automatic or unknown target.
  bool remove_manual(const QString& target);

  // A new sweep: the number goes up, every target waits and reads "Checking...". Returns false
  // (and only clears the awaited count) when there are no targets.
  bool begin_sweep(const QString& lang);
  int generation() const { return generation_; }
  int pending() const { return pending_; }
  QString last_refresh() const { return last_refresh_; }

  enum class ResultUse { Stale, NoRow, Applied };
  // A ping result: dropped whole when it is of an older sweep; otherwise, when the target is
  // listed, its last result, status text and colour are set (Applied); the awaited count falls
  // in both cases, and the stamp `now_hms` is taken when it reaches 0.
  ResultUse apply_ping_result(int generation, const QString& target, bool alive, int latency_ms,
                              const QString& detail, const QString& lang, const QString& now_hms);

  // Entries with a non-empty trimmed key and a valid code, keys trimmed, codes normalised.
  void set_country_cache(const OrderedMap<QString>& cache);
  // Stores a valid code; returns the normalised code (empty when it is not valid).
  QString store_country(const QString& target, const QString& code);
  QString country_code(const QString& target) const { return country_cache_.value(target); }
  bool has_country(const QString& target) const { return country_cache_.contains(target); }

  // Entries with a non-empty trimmed key, fields trimmed.
  void set_target_metadata(const OrderedMap<ServerTargetMetadata>& metadata);
  // The metadata label, else the target.
  QString name_text(const QString& target) const;
  // The metadata tooltip, else the target (plain text).
  QString name_tooltip(const QString& target) const;
  QString note_hint(const QString& target) const { return metadata_.value(target).note_hint; }

  // The row's second line and its colour.
  QString detail_text(const QString& target, const QString& lang) const;
  QString detail_colour(const QString& target) const;
  // The header's summary: "No targets", "Checking 2/5", "Online 4/5 · Updated 14:03:27" or
  // "Online 4/5, offline 1".
  QString summary_text(const QString& lang) const;
  bool refresh_enabled() const { return !targets_.isEmpty() && pending_ == 0; }

  bool has_result(const QString& target) const { return ping_cache_.contains(target); }
  PingRecord result(const QString& target) const { return ping_cache_.value(target); }

 private:
  QStringList targets_;
  QSet<QString> automatic_;
  int generation_ = 0;
  int pending_ = 0;
  QString last_refresh_;
  QHash<QString, QString> country_cache_;
  QHash<QString, QString> detail_status_;
  QHash<QString, QString> detail_colours_;
  QHash<QString, PingRecord> ping_cache_;
  QHash<QString, ServerTargetMetadata> metadata_;
};

}  // namespace varnok
