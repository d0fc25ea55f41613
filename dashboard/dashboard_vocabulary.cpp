/*
 * Holds the dashboard's word lists, label tables and colour tables as function-local statics that
 * are built on first use and returned by const reference, so callers share one copy. Lookups of
 * labels fall back to the key itself, which keeps unknown stored data displayable. A finance
 * item's tag first goes through _normalize_subscription_tag, which picks the tag list by category;
 * the result can then be passed to the label and colour lookups. The country code check at the end
 * uses none of the tables.
 */
#include "dashboard/dashboard_vocabulary.h"

#include "common/bilingual.h"
#include "core/text_util.h"

namespace varnok {

namespace {

// Scans in table order, which is enough for tables of three or four rows. A key such as "weekly"
// that matches no row comes back unchanged in either language.
QString label_of(const QList<VocabularyEntry>& table, const QString& key, const QString& lang) {
  for (const auto& e : table) {
    if (e.key == key) return is_chinese(lang) ? e.zh : e.en;
  }
  return key;
}

}  // namespace

// C++ initialises a local static once, even when threads race, and the reference stays valid until
// program exit; the other tables here rely on the same rule.
const QStringList& DEFAULT_MINI_RATE_CURRENCIES() {
  static const QStringList v{QStringLiteral("USD"), QStringLiteral("CNY"), QStringLiteral("EUR"),
                             QStringLiteral("JPY")};
  return v;
}

// These keys are repeated in BILLING_LABELS; a key added only here would be displayed as its raw
// text.
const QStringList& BILLING_KEYS() {
  static const QStringList v{QStringLiteral("monthly"), QStringLiteral("quarterly"), QStringLiteral("yearly"),
                             QStringLiteral("once")};
  return v;
}

// Each row fills key, zh, en by position, so swapping two texts compiles but shows the wrong
// language.
const QList<VocabularyEntry>& BILLING_LABELS() {
  static const QList<VocabularyEntry> v{
      {QStringLiteral("monthly"), QStringLiteral("按月"), QStringLiteral("Monthly")},
      {QStringLiteral("quarterly"), QStringLiteral("按季"), QStringLiteral("Quarterly")},
      {QStringLiteral("yearly"), QStringLiteral("按年"), QStringLiteral("Yearly")},
      {QStringLiteral("once"), QStringLiteral("一次性"), QStringLiteral("One-time")},
  };
  return v;
}

// The same category strings are compared as literals in _tag_keys_for_category; a category added
// only here would get the cost tags.
const QList<VocabularyEntry>& CAT_LABELS() {
  static const QList<VocabularyEntry> v{
      {QStringLiteral("cost"), QStringLiteral("支出"), QStringLiteral("Cost")},
      {QStringLiteral("income"), QStringLiteral("收入"), QStringLiteral("Income")},
      {QStringLiteral("debt"), QStringLiteral("欠债"), QStringLiteral("Debt")},
  };
  return v;
}

QString _billing_label(const QString& billing_type, const QString& lang) {
  return label_of(BILLING_LABELS(), billing_type, lang);
}

QString _category_label(const QString& category, const QString& lang) { return label_of(CAT_LABELS(), category, lang); }

// The last entry doubles as the fallback of _normalize_subscription_tag, so "其他" has to stay at
// the end.
const QStringList& TAG_KEYS() {
  static const QStringList v{QStringLiteral("域名"), QStringLiteral("服务器"), QStringLiteral("AI"),
                             QStringLiteral("软件"), QStringLiteral("生活"), QStringLiteral("公司"),
                             QStringLiteral("生意"), QStringLiteral("其他")};
  return v;
}

// "其他" also ends the cost list, so both categories share its one label and one colour.
const QStringList& TAG_KEYS_INCOME() {
  static const QStringList v{QStringLiteral("工资"), QStringLiteral("奖金"), QStringLiteral("副业"),
                             QStringLiteral("投资"), QStringLiteral("其他")};
  return v;
}

// With no "其他" in this list, the fallback for an unknown debt tag is its last key, "花呗".
const QStringList& TAG_KEYS_DEBT() {
  static const QStringList v{QStringLiteral("信用卡"), QStringLiteral("花呗")};
  return v;
}

// One table serves the tags of all three categories; a tag left out here is shown in Chinese for
// other languages too.
const QHash<QString, QString>& TAG_LABELS_EN() {
  static const QHash<QString, QString> v{
      {QStringLiteral("域名"), QStringLiteral("Domain")},      {QStringLiteral("服务器"), QStringLiteral("Server")},
      {QStringLiteral("AI"), QStringLiteral("AI")},            {QStringLiteral("软件"), QStringLiteral("Software")},
      {QStringLiteral("生活"), QStringLiteral("Living")},      {QStringLiteral("公司"), QStringLiteral("Company")},
      {QStringLiteral("生意"), QStringLiteral("Business")},    {QStringLiteral("其他"), QStringLiteral("Other")},
      {QStringLiteral("工资"), QStringLiteral("Salary")},      {QStringLiteral("奖金"), QStringLiteral("Bonus")},
      {QStringLiteral("副业"), QStringLiteral("Side income")}, {QStringLiteral("投资"), QStringLiteral("Investment")},
      {QStringLiteral("信用卡"), QStringLiteral("Credit card")}, {QStringLiteral("花呗"), QStringLiteral("Huabei")},
  };
  return v;
}

// Colours are distinct within a category but repeat across them: "生活" and "工资" are both "#22c55e".
const QHash<QString, QString>& TAG_COLORS() {
  static const QHash<QString, QString> v{
      {QStringLiteral("域名"), QStringLiteral("#3b82f6")},   {QStringLiteral("服务器"), QStringLiteral("#a855f7")},
      {QStringLiteral("AI"), QStringLiteral("#eab308")},     {QStringLiteral("软件"), QStringLiteral("#f97316")},
      {QStringLiteral("生活"), QStringLiteral("#22c55e")},   {QStringLiteral("公司"), QStringLiteral("#fb7185")},
      {QStringLiteral("生意"), QStringLiteral("#06b6d4")},   {QStringLiteral("其他"), QStringLiteral("#6b7280")},
      {QStringLiteral("工资"), QStringLiteral("#22c55e")},   {QStringLiteral("奖金"), QStringLiteral("#eab308")},
      {QStringLiteral("副业"), QStringLiteral("#38bdf8")},   {QStringLiteral("投资"), QStringLiteral("#a78bfa")},
      {QStringLiteral("信用卡"), QStringLiteral("#f97316")}, {QStringLiteral("花呗"), QStringLiteral("#3b82f6")},
  };
  return v;
}

// Each target must itself be in TAG_KEYS, otherwise the normalised tag would end up as the last
// cost key.
const QHash<QString, QString>& LEGACY_COST_TAG_MAP() {
  static const QHash<QString, QString> v{
      {QStringLiteral("电费"), QStringLiteral("生活")},
      {QStringLiteral("房租"), QStringLiteral("生活")},
      {QStringLiteral("吃饭"), QStringLiteral("生活")},
  };
  return v;
}

// Matches exactly, so an empty or differently cased category gets the cost list.
const QStringList& _tag_keys_for_category(const QString& cat) {
  if (cat == u"income") return TAG_KEYS_INCOME();
  if (cat == u"debt") return TAG_KEYS_DEBT();
  return TAG_KEYS();
}

QString _label_for_tag(const QString& tag_key, const QString& lang) {
  if (is_chinese(lang)) return tag_key;
  return TAG_LABELS_EN().value(tag_key, tag_key);
}

// The default equals the colour of "其他", so a tag outside the table looks the same as that one.
QString _color_for_tag(const QString& tag_key) { return TAG_COLORS().value(tag_key, QStringLiteral("#6b7280")); }

QString _normalize_subscription_tag(const SubscriptionItem& item) {
  QString tag = item.tag;
  // Renaming comes before the membership test, as old words are not in the list: a cost item
  // tagged "房租" becomes "生活", while an income item with the same tag skips this step and ends as
  // "其他".
  if (item.category == u"cost") tag = LEGACY_COST_TAG_MAP().value(tag, tag);
  const QStringList& keys = _tag_keys_for_category(item.category);
  if (keys.contains(tag)) return tag;
  // last() needs a non-empty list, which all three tag lists are.
  return keys.last();
}

QString _normalize_country_code(const QString& value) {
  const QString code = py_strip(value).toLower();
  if (code.size() != 2) return QString();
  // Checked after lower-casing, so " US " gives "us"; "USA" already failed on length and "u1"
  // fails here.
  for (const QChar c : code) {
    if (c < u'a' || c > u'z') return QString();
  }
  return code;
}

}  // namespace varnok
