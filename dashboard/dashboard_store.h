#pragma once
// The store of "dashboard.json": the whole document in memory, one repairing getter and one
// normalising setter per key, and a whole-file save. Setters change memory only.
//
// A store holds no shared state: every user (the page on the interface thread, a prompt builder
// on a worker) builds its own. Saves go through the state files' writer, which replaces the file
// atomically on its own thread, so a concurrent reader sees the old or the new file, never a torn
// one; a store that reads the file waits for the writes queued before.
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/constants.h"
#include "core/json_file.h"
#include "core/ordered_map.h"
#include "dashboard/dashboard_records.h"

class QObject;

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
  // Writes the whole document (mode 0600, temporary file renamed over the old one) and waits
  // for it. False when nothing was written; the document stays in memory for the next try.
  // Interface thread.
  bool save();
  // The same without waiting: the members that changed are written out and the file written on
  // the writer's thread, `done` gets the outcome on the interface thread (unless `context` is
  // gone by then). False, with nothing queued and `done` not called, when the save failed at
  // once (the folder cannot be made, an unreadable file cannot be moved aside).
  bool save_in_background(QObject* context, std::function<void(bool saved)> done);
  // Why the last save wrote nothing ("No space left on device"); empty after a successful one.
  const QString& last_save_error() const { return status_->last_error; }

  QString path() const { return path_; }
  // The name the unreadable file was moved to by the last save, empty when none.
  QString set_aside_path() const { return set_aside_path_; }
  // The whole document as it would be written (a copy).
  ordered_json document() const;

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
  // The list is kept as given (no copy) and converted when read or written.
  void set_schedule_events(const QList<ScheduleEvent>& events);
  int get_timeline_zoom() const;
  void set_timeline_zoom(int zoom);
  // The assistant's object, kept as it is: a copy, or {} when the value is no object. The
  // assistant normalises it on its side before and after.
  ordered_json get_ai_chat_settings() const;
  // The same without its "sessions" member.
  ordered_json get_ai_chat_settings_without_sessions() const;
  // Taken as new without comparing (the sessions can be megabytes); an unchanged file is still
  // not written again.
  void set_ai_chat_settings(const ordered_json& settings);
  void set_ai_chat_settings(ordered_json&& settings);
  // Changes the stored object in place: `edit` gets it (taken over, not copied, unless a save
  // still writes it out), and what it leaves is stored as new.
  void edit_ai_chat_settings(const std::function<void(ordered_json& settings)>& edit);

  // The document of a fresh store, keys in written order.
  static ordered_json defaults();

 private:
  class Member;
  using MemberPtr = std::shared_ptr<Member>;
  struct SaveStatus {
    QString last_error;
  };
  // Shared with the outcomes of this store's queued saves; a copy of the store has its own.
  struct StatusHandle {
    std::shared_ptr<SaveStatus> p = std::make_shared<SaveStatus>();
    StatusHandle() = default;
    StatusHandle(const StatusHandle& other) : p(std::make_shared<SaveStatus>(*other.p)) {}
    StatusHandle& operator=(const StatusHandle& other) {
      if (this != &other) p = std::make_shared<SaveStatus>(*other.p);
      return *this;
    }
    StatusHandle(StatusHandle&&) = default;
    StatusHandle& operator=(StatusHandle&&) = default;
    SaveStatus* operator->() const { return p.get(); }
  };

  const ordered_json* value(const char* key) const;
  // Stores a member; an equal value keeps the old one with its text.
  void put(const char* key, ordered_json value);
  // Stores a member as new, without comparing.
  void replace(const std::string& key, MemberPtr member);

  QString path_;
  // The members in file order. A member never changes once stored: a save hands them to the
  // writer's thread as they are, and a setter puts a new one in its place (an edit may take the
  // value out of a member that nothing else holds any more).
  std::vector<MemberPtr> members_;
  std::unordered_map<std::string, std::size_t> index_;
  bool set_aside_pending_ = false;
  QString set_aside_path_;
  StatusHandle status_;
};

}  // namespace varnok
