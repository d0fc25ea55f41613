/*
 * Turns cost items and server records into the targets the monitor pings and the texts its rows
 * show, working only from the data passed in. Items and records are filtered, trimmed and
 * deduplicated into target lists, which _merge_monitor_targets joins with the user's own entries.
 * A country code comes from the note first and from the target's last domain label second;
 * _country_label then makes it readable for the row text and the tooltip. The lookup tables are
 * built on first use and do not change afterwards.
 */
#include "dashboard/server_targets.h"

#include <QSet>
#include <arpa/inet.h>
#include <charconv>

#include "common/bilingual.h"
#include "core/text_util.h"

namespace varnok {

namespace {

const QString kJoin = QStringLiteral(" · ");

// Tests the ASCII ranges by hand because QChar::isLetter would also accept other scripts: a label
// such as "рф" has two letters but is no country code.
bool is_two_ascii_letters(const QString& s) {
  if (s.size() != 2) return false;
  for (const QChar c : s) {
    if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) return false;
  }
  return true;
}

// Lets _is_literal_ip convert its text to Latin-1 without loss.
bool is_ascii(const QString& s) {
  for (const QChar c : s) {
    if (c.unicode() > 0x7f) return false;
  }
  return true;
}

// C's "%g": six significant digits, the shortest of fixed and scientific notation.
QString general_6(double value) {
  // The longest result at this precision is like "-1.23457e+308", 13 characters, so the buffer
  // cannot run out and the error code needs no test. to_chars writes no terminator, hence the
  // length taken from res.ptr. 12.50 gives "12.5" and 1234567 gives "1.23457e+06".
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
  return QString::fromLatin1(buf, res.ptr - buf);
}

// Falls back to the raw cycle key both for a cycle the table does not hold and for a language that
// is neither Chinese nor exactly "en", so a record with a cycle still shows something.
QString billing_text(const QString& cycle, const QString& lang) {
  for (const VocabularyEntry& e : BILLING_LABELS()) {
    if (e.key != cycle) continue;
    if (is_chinese(lang)) return e.zh;
    if (lang == u"en") return e.en;
    break;
  }
  return cycle;
}

}  // namespace

// _country_code_from_target_hint rejects labels that are not two letters long before it looks
// here, so for that lookup the two-letter entries such as "io" and "tv" are the ones that matter.
const QStringList& GENERIC_TLDS() {
  static const QStringList v{"ai",  "cc",  "co",  "io",   "me",   "tv",   "app",  "biz",  "com",  "dev",
                             "net", "org", "top", "xyz",  "info", "shop", "site", "tech", "cloud"};
  return v;
}

// _country_label compares codes exactly, so a new entry needs its code in lower case like the
// others.
const QList<CountryName>& COUNTRY_NAMES() {
  static const QList<CountryName> v{
      {"au", QStringLiteral("澳大利亚"), "Australia"},     {"ca", QStringLiteral("加拿大"), "Canada"},
      {"cn", QStringLiteral("中国"), "China"},             {"de", QStringLiteral("德国"), "Germany"},
      {"fr", QStringLiteral("法国"), "France"},            {"gb", QStringLiteral("英国"), "United Kingdom"},
      {"hk", QStringLiteral("中国香港"), "Hong Kong"},     {"in", QStringLiteral("印度"), "India"},
      {"jp", QStringLiteral("日本"), "Japan"},             {"kr", QStringLiteral("韩国"), "South Korea"},
      {"nl", QStringLiteral("荷兰"), "Netherlands"},       {"sg", QStringLiteral("新加坡"), "Singapore"},
      {"tw", QStringLiteral("中国台湾"), "Taiwan"},        {"us", QStringLiteral("美国"), "United States"},
  };
  return v;
}

// Table order decides, not the position in the note: "Japan via Hong Kong" gives "hk" because
// "hong kong" stands before "japan" here. Words must be in lower case, since the note is
// lower-cased before the comparison.
const QList<CountryHintAlias>& COUNTRY_HINT_ALIASES() {
  static const QList<CountryHintAlias> v{
      {"australia", "au"},
      {"australian", "au"},
      {"canada", "ca"},
      {"china", "cn"},
      {"france", "fr"},
      {"germany", "de"},
      {"hong kong", "hk"},
      {"india", "in"},
      {"japan", "jp"},
      {"korea", "kr"},
      {"netherlands", "nl"},
      {"singapore", "sg"},
      {"taiwan", "tw"},
      {"uk", "gb"},
      {"united kingdom", "gb"},
      {"united states", "us"},
      {"usa", "us"},
      {QStringLiteral("中国"), "cn"},
      {QStringLiteral("台湾"), "tw"},
      {QStringLiteral("台灣"), "tw"},
      {QStringLiteral("德国"), "de"},
      {QStringLiteral("德國"), "de"},
      {QStringLiteral("法国"), "fr"},
      {QStringLiteral("法國"), "fr"},
      {QStringLiteral("澳大利亚"), "au"},
      {QStringLiteral("澳洲"), "au"},
      {QStringLiteral("加拿大"), "ca"},
      {QStringLiteral("日本"), "jp"},
      {QStringLiteral("新加坡"), "sg"},
      {QStringLiteral("韩国"), "kr"},
      {QStringLiteral("韓國"), "kr"},
      {QStringLiteral("美国"), "us"},
      {QStringLiteral("美國"), "us"},
      {QStringLiteral("英国"), "gb"},
      {QStringLiteral("英國"), "gb"},
      {QStringLiteral("荷兰"), "nl"},
      {QStringLiteral("荷蘭"), "nl"},
      {QStringLiteral("香港"), "hk"},
      {QStringLiteral("印度"), "in"},
  };
  return v;
}

// Takes off the zone first, since inet_pton is given the bare address, then tries IPv4 and IPv6.
// "fe80::1%eth0" passes; "fe80::1%" fails for its empty zone.
bool _is_literal_ip(const QString& text) {
  QString addr = text;
  const qsizetype pct = text.indexOf(u'%');
  if (pct >= 0) {
    // A zone suffix is any non-empty text without a further "%", and only IPv6 carries one.
    const QString zone = text.mid(pct + 1);
    if (zone.isEmpty() || zone.contains(u'%')) return false;
    addr = text.left(pct);
  }
  if (addr.isEmpty() || !is_ascii(addr)) return false;
  const QByteArray bytes = addr.toLatin1();
  // Sixteen bytes hold an IPv6 address, the larger of the two results inet_pton writes; the
  // content itself is not used.
  unsigned char buf[16];
  if (pct < 0 && inet_pton(AF_INET, bytes.constData(), buf) == 1) return true;
  return addr.contains(u':') && inet_pton(AF_INET6, bytes.constData(), buf) == 1;
}

// A bare code such as "jp" contains no alias word, so it gets through the loop and is judged by
// _normalize_country_code.
QString _country_code_from_hint(const QString& note) {
  const QString text = py_strip(note).toLower();
  if (text.isEmpty()) return QString();
  for (const CountryHintAlias& a : COUNTRY_HINT_ALIASES()) {
    if (text.contains(a.word)) return a.code;
  }
  return _normalize_country_code(text);
}

QString _country_code_from_target_hint(const QString& target) {
  const QString text = py_strip(target).toLower();
  if (text.isEmpty() || _is_literal_ip(text)) return QString();
  QString host = text;
  const qsizetype scheme = host.indexOf(QStringLiteral("://"));
  if (scheme >= 0) host = host.mid(scheme + 3);
  host = host.section(u'/', 0, 0);
  host = host.section(u':', 0, 0);
  // Skipping empty parts lets a fully qualified name with a trailing dot, "example.de.", still end
  // in "de".
  const QStringList pieces = host.split(u'.', Qt::SkipEmptyParts);
  if (pieces.isEmpty()) return QString();
  const QString last = pieces.last();
  if (!is_two_ascii_letters(last) || GENERIC_TLDS().contains(last)) return QString();
  return last;
}

// The note outranks the domain: "example.de" with the note "Japan" gives "jp".
QString _infer_target_country_code(const QString& target, const QString& note_hint) {
  const QString from_note = _country_code_from_hint(note_hint);
  if (!from_note.isEmpty()) return from_note;
  return _country_code_from_target_hint(target);
}

QString _country_label(const QString& country_code, const QString& lang) {
  const QString code = _normalize_country_code(country_code);
  if (code.isEmpty()) return QString();
  for (const CountryName& c : COUNTRY_NAMES()) {
    if (c.code == code) return is_chinese(lang) ? c.zh : c.en;
  }
  return code.toUpper();
}

bool _is_server_subscription(const SubscriptionItem& item) {
  return item.category == u"cost" && _normalize_subscription_tag(item) == SERVER_TAG;
}

QString _server_item_status_text(const QString& lang, bool alive, int latency_ms, const QString& detail) {
  const bool zh = is_chinese(lang);
  if (alive) {
    // Zero is a real measurement, since parse_latency cuts times below one millisecond to 0; it
    // shows as "0 ms" and only a negative value means that no time is known.
    if (latency_ms >= 0) return QStringLiteral("%1 ms").arg(latency_ms);
    return zh ? QStringLiteral("在线") : QStringLiteral("Online");
  }
  const QString d = py_strip(detail);
  if (!d.isEmpty()) return d;
  return zh ? QStringLiteral("离线") : QStringLiteral("Offline");
}

QString _server_item_meta_text(const SubscriptionItem& item, const QString& country_code, const QString& lang,
                               const QString& status_text) {
  QStringList parts;
  const QString country = _country_label(country_code, lang);
  if (!country.isEmpty()) parts.append(country);
  if (!status_text.isEmpty()) parts.append(status_text);
  const QString notes = py_strip(item.notes);
  // A note that equals the country label or the status is left out, so the note "Japan" does not
  // stand beside the label "Japan". The comparison is exact and case-sensitive.
  if (!notes.isEmpty() && !parts.contains(notes)) parts.append(notes);
  if (parts.isEmpty()) return is_chinese(lang) ? QStringLiteral("服务器节点") : QStringLiteral("Server node");
  return parts.join(kJoin);
}

QString _server_item_tooltip(const SubscriptionItem& item, const QString& country_code, const QString& lang,
                             const QString& status_text, std::optional<QDate> today) {
  const bool zh = is_chinese(lang);
  QStringList parts;
  for (const QString& p : {py_strip(status_text), _country_label(country_code, lang), py_strip(item.notes)}) {
    if (!p.isEmpty()) parts.append(p);
  }
  const QString first = parts.isEmpty() ? (zh ? QStringLiteral("服务器") : QStringLiteral("Server")) : parts.join(kJoin);
  QString renewal = item.next_renewal_tooltip_html(lang, today);
  if (renewal.isEmpty()) {
    renewal = QStringLiteral("<div style=\"color:#a8a29e; margin-top:4px;\">") +
              (zh ? QStringLiteral("无到期信息") : QStringLiteral("No renewal info")) + QStringLiteral("</div>");
  }
  // The first line is escaped because it holds plain text such as the notes, while the renewal
  // block already is HTML and would show its tags if it were escaped too.
  return QStringLiteral("<div style=\"white-space:nowrap;\"><div style=\"color:#f5f5f4; font-weight:600;\">") +
         py_html_escape(first) + QStringLiteral("</div><div style=\"margin-top:4px;\">") + renewal +
         QStringLiteral("</div></div>");
}

QStringList _subscription_server_targets(const QList<SubscriptionItem>& items) {
  QStringList out;
  // The set answers whether a name was seen while the list keeps first-seen order. Comparison
  // follows trimming and is case-sensitive, so "a.example " and "a.example" are one target and
  // "A.example" is another.
  QSet<QString> seen;
  for (const SubscriptionItem& item : items) {
    if (!_is_server_subscription(item)) continue;
    const QString target = py_strip(item.name);
    if (target.isEmpty() || seen.contains(target)) continue;
    seen.insert(target);
    out.append(target);
  }
  return out;
}

QStringList _server_record_targets(const QList<ServerRecord>& servers) {
  QStringList out;
  QSet<QString> seen;
  for (const ServerRecord& r : servers) {
    // A record that is switched off is skipped before it enters the set, so a later enabled record
    // with the same target still counts.
    if (!r.monitor_enabled) continue;
    const QString target = py_strip(r.target);
    if (target.isEmpty() || seen.contains(target)) continue;
    seen.insert(target);
    out.append(target);
  }
  return out;
}

OrderedMap<ServerTargetMetadata> _server_record_target_metadata(const QList<ServerRecord>& servers,
                                                                const QString& lang) {
  OrderedMap<ServerTargetMetadata> out;
  for (const ServerRecord& r : servers) {
    const QString target = py_strip(r.target);
    if (target.isEmpty()) continue;
    const QString label = r.display_name();
    const QString provider = py_strip(r.provider);
    const QString billing = billing_text(r.billing_cycle, lang);
    // Trimming removes the leading space left by an empty currency. The number is always present,
    // so a zero amount still shows, as in "USD 0".
    const QString amount = py_strip(r.currency + u' ' + general_6(r.billing_amount));

    QStringList parts;
    if (target != label) {
      parts.append(target);
    } else if (!provider.isEmpty() && provider != label) {
      parts.append(provider);
    }
    if (!billing.isEmpty()) parts.append(billing);
    if (!amount.isEmpty()) parts.append(amount);

    QStringList summary = parts;
    // The target has a tooltip line of its own, so it is taken off the front of the summary. With
    // label "Tokyo" and target "a.example", the summary starts at the billing cycle.
    if (!summary.isEmpty() && summary.first() == target) summary.removeFirst();
    QStringList lines;
    for (const QString& line : {label, target, provider, summary.join(kJoin), py_strip(r.note)}) {
      if (!line.isEmpty()) lines.append(line);
    }
    out.insert(target, ServerTargetMetadata{.label = label, .tooltip = lines.join(u'\n'), .note_hint = py_strip(r.note)});
  }
  return out;
}

// An entry in both lists stays automatic because that list goes first: automatic a, b with manual
// b, c gives a and b flagged true and c flagged false. Texts are compared as given, without
// trimming.
QList<MonitorTarget> _merge_monitor_targets(const QStringList& automatic, const QStringList& manual) {
  QList<MonitorTarget> out;
  QSet<QString> seen;
  for (const QString& t : automatic) {
    if (seen.contains(t)) continue;
    seen.insert(t);
    out.append(MonitorTarget{.target = t, .automatic = true});
  }
  for (const QString& t : manual) {
    if (seen.contains(t)) continue;
    seen.insert(t);
    out.append(MonitorTarget{.target = t, .automatic = false});
  }
  return out;
}

}  // namespace varnok
