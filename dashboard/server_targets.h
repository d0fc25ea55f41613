#pragma once
// Monitor targets (host names or IP addresses, sometimes written as URLs): which cost items are
// servers, the targets of items and server records with their display metadata, the country a
// target belongs to as far as it can be told without the network, and the texts of a server
// item row. Plain functions without state; none touches the network.
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/ordered_map.h"
#include "dashboard/dashboard_records.h"
#include "dashboard/dashboard_vocabulary.h"

namespace varnok {

// Top-level domains that say nothing about a country.
const QStringList& GENERIC_TLDS();

struct CountryName {
  QString code;
  QString zh;
  QString en;
};
// The countries with display names, by code.
const QList<CountryName>& COUNTRY_NAMES();

struct CountryHintAlias {
  QString word;
  QString code;
};
// Place words in the order they are matched (the first word found wins).
const QList<CountryHintAlias>& COUNTRY_HINT_ALIASES();

// An IPv4 address (four-part dotted decimal without leading zeros) or an IPv6 address in any
// standard text form, a zone suffix ("%eth0") allowed. The text is taken as given.
bool _is_literal_ip(const QString& text);

// The code of the first place word found in the trimmed, lower-cased note (plain substring
// test); else the whole note as a country code; else empty.
QString _country_code_from_hint(const QString& note);
// The code of a target's country-code top-level domain; empty for an IP, a generic domain or
// anything else.
QString _country_code_from_target_hint(const QString& target);
// The note's code, else the domain's code, else empty. Never touches the network.
QString _infer_target_country_code(const QString& target, const QString& note_hint = QString());

// Chinese name for "zh", English otherwise; a valid code outside the table in upper case; empty
// for an invalid code.
QString _country_label(const QString& country_code, const QString& lang);

// A cost item whose normalised tag is the server tag.
bool _is_server_subscription(const SubscriptionItem& item);

// "23 ms" when alive with a latency, "Online" when alive without one (-1), else the trimmed
// detail or "Offline" (Chinese words for "zh").
QString _server_item_status_text(const QString& lang, bool alive, int latency_ms, const QString& detail);
// Country label, status text and notes (each once), joined with " · "; "Server node" when none.
QString _server_item_meta_text(const SubscriptionItem& item, const QString& country_code, const QString& lang,
                               const QString& status_text = QString());
// The HTML tooltip of a server item row: the escaped summary line over the renewal block.
QString _server_item_tooltip(const SubscriptionItem& item, const QString& country_code, const QString& lang,
                             const QString& status_text = QString(),
                             std::optional<QDate> today = std::nullopt);

// Display metadata of a server record's target.
struct ServerTargetMetadata {
  QString label;      // the row's name
  QString tooltip;    // plain text, lines separated by "\n"
  QString note_hint;  // the record's trimmed note, the hint of the country lookup
  bool operator==(const ServerTargetMetadata&) const = default;
};

// One monitor target and whether it comes from an item or a record (automatic) or the user.
struct MonitorTarget {
  QString target;
  bool automatic = false;
  bool operator==(const MonitorTarget&) const = default;
};

// Trimmed names of the server items, in order, each once, empty names skipped.
QStringList _subscription_server_targets(const QList<SubscriptionItem>& items);
// Trimmed targets of the records with monitoring on, in order, each once, empty ones skipped.
QStringList _server_record_targets(const QList<ServerRecord>& servers);
// Metadata of every record with a target, monitored or not; a later record replaces an earlier
// one with the same target.
OrderedMap<ServerTargetMetadata> _server_record_target_metadata(const QList<ServerRecord>& servers,
                                                                const QString& lang);
// The automatic targets (flagged true), then the manual ones not yet listed (false).
QList<MonitorTarget> _merge_monitor_targets(const QStringList& automatic, const QStringList& manual);

}  // namespace varnok
