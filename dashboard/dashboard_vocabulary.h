#pragma once
// The dashboard's fixed vocabulary: card ids, mini-rate defaults, billing types, categories and
// the tags by which finance items are grouped. Tag keys are Chinese words stored as data.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "dashboard/dashboard_records.h"

namespace varnok {

inline const QString TOP_METRICS_WIDGET_ID = QStringLiteral("top_metrics");
inline const QString SUBSCRIPTION_WIDGET_ID = QStringLiteral("subscription");
inline const QString MINI_RATE_WIDGET_ID = QStringLiteral("mini_rate");
inline const QString SERVER_STATUS_WIDGET_ID = QStringLiteral("server_status");
inline const QString TIMELINE_SCHEDULE_WIDGET_ID = QStringLiteral("timeline_schedule");

// "USD", "CNY", "EUR", "JPY".
const QStringList& DEFAULT_MINI_RATE_CURRENCIES();

// A key with its Chinese and English labels.
struct VocabularyEntry {
  QString key;
  QString zh;
  QString en;
};

// "monthly", "quarterly", "yearly", "once".
const QStringList& BILLING_KEYS();
// The billing types in order with their labels.
const QList<VocabularyEntry>& BILLING_LABELS();
// The categories "cost", "income", "debt" in order with their labels.
const QList<VocabularyEntry>& CAT_LABELS();
// The "zh" label for "zh", else the English one; the key itself when it is not in the table.
QString _billing_label(const QString& billing_type, const QString& lang);
QString _category_label(const QString& category, const QString& lang);

const QStringList& TAG_KEYS();         // cost tags
const QStringList& TAG_KEYS_INCOME();  // income tags
const QStringList& TAG_KEYS_DEBT();    // debt tags
const QHash<QString, QString>& TAG_LABELS_EN();
const QHash<QString, QString>& TAG_COLORS();
// Former cost tags that now count as "生活".
const QHash<QString, QString>& LEGACY_COST_TAG_MAP();

inline const QString SERVER_TAG = QStringLiteral("服务器");

// The tag list of "cost", "income" or "debt"; the cost list for anything else.
const QStringList& _tag_keys_for_category(const QString& cat);
// The key itself for "zh"; else its English label, or the key when it has none.
QString _label_for_tag(const QString& tag_key, const QString& lang);
// The tag's colour, "#6b7280" for a tag outside the table.
QString _color_for_tag(const QString& tag_key);
// The tag under which an item is grouped, coloured and counted: always a key of its category.
QString _normalize_subscription_tag(const SubscriptionItem& item);

// The trimmed, lower-cased text when it is exactly two ASCII letters, else empty.
QString _normalize_country_code(const QString& value);

}  // namespace varnok
