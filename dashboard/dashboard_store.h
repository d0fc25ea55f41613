#pragma once
// The store of "dashboard.json": the whole document in memory, one repairing getter and one
// normalising setter per key, and a whole-file save. Setters change memory only.
//
// A store holds no shared state: every user (the page on the interface thread, a prompt builder
// on a worker) builds its own. Saves replace the file atomically, so a concurrent reader sees the
// old or the new file, never a torn one.
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <string>
#include <unordered_map>

#include "common/constants.h"
#include "core/json_file.h"
#include "core/ordered_map.h"
#include "dashboard/dashboard_records.h"

namespace varnok {

class DashboardDataManager {
 public:
  // "dashboard.json" in the data folder; throws FileSystemError when the folder cannot be made.
  DashboardDataManager();
  // A store of the file at `path` (tests, tools).
  explicit DashboardDataManager(const QString& path);

  // Reads the file again: defaults, then every key of the file. An unreadable file (not UTF-8,
  // not JSON, a byte-order mark, not an object) gives the defaults and is set aside at the next
  // save instead of being overwritten.
  void load();
  // Writes the whole document (mode 0600, temporary file renamed over the old one). False when
  // nothing was written; the document stays in memory for the next try.
  bool save();
  // Why the last save wrote nothing ("No space left on device"); empty after a successful one.
  const QString& last_save_error() const { return last_save_error_; }

  QString path() const { return path_; }
  // The name the unreadable file was moved to by the last save, empty when none.
  QString set_aside_path() const { return set_aside_path_; }
  // The whole document as it would be written.
  const ordered_json& document() const { return data_; }

  QStringList get_widget_order() const;
  void set_widget_order(const QStringList& order);
  QStringList get_top_metrics_card_order() const;
  void set_top_metrics_card_order(const QStringList& order);
  // All seven keys, true unless stored false.
  QMap<QString, bool> get_dashboard_visibility() const;
  void set_dashboard_visibility(const QMap<QString, bool>& visibility);
  QStringList get_mini_rate_currencies() const;
  void set_mini_rate_currencies(const QStringList& codes);
  OrderedMap<QString> get_mini_rate_amounts() const;
  void set_mini_rate_amounts(const OrderedMap<QString>& amounts);
  void set_mini_rate_active_index(int index);
  QString get_settlement_currency() const;
  void set_settlement_currency(const QString& code);
  QList<ServerRecord> get_servers() const;
  void set_servers(const QList<ServerRecord>& servers);
  QStringList get_ping_targets() const;
  void set_ping_targets(const QStringList& targets);
  OrderedMap<QString> get_server_country_cache() const;
  void set_server_country_cache(const OrderedMap<QString>& cache);
  OrderedMap<bool> get_section_states() const;
  void set_section_states(const OrderedMap<bool>& states);
  OrderedMap<QStringList> get_group_orders() const;
  void set_group_orders(const OrderedMap<QStringList>& orders);
  QStringList get_item_order() const;
  void set_item_order(const QStringList& ids);
  // Sorted by date, creation time, id.
  QList<ScheduleEvent> get_schedule_events() const;
  void set_schedule_events(const QList<ScheduleEvent>& events);
  int get_timeline_zoom() const;
  void set_timeline_zoom(int zoom);
  // The assistant's object, kept as it is: a copy, or {} when the value is no object. The
  // assistant normalises it on its side before and after.
  ordered_json get_ai_chat_settings() const;
  // The same without its "sessions" member.
  ordered_json get_ai_chat_settings_without_sessions() const;
  void set_ai_chat_settings(const ordered_json& settings);
  void set_ai_chat_settings(ordered_json&& settings);

  // The document of a fresh store, keys in written order.
  static ordered_json defaults();

 private:
  const ordered_json* value(const char* key) const;
  // Stores a member; its cached text is dropped only when the value differs.
  void put(const char* key, ordered_json value);
  // The file's text, byte for byte dump_json_py(data_), from the cached texts of its members.
  std::string document_text() const;

  QString path_;
  ordered_json data_;
  bool set_aside_pending_ = false;
  // The text of the last successful save: an unchanged document is not written again.
  std::string last_written_;
  mutable std::unordered_map<std::string, std::string> member_texts_;
  QString set_aside_path_;
  QString last_save_error_;
};

}  // namespace varnok
