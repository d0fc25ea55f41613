/*
 * Works out what the assistant settings page stores and shows, as plain functions from values to
 * values with no state between calls. Provider records are read from JSON, given distinct names,
 * checked for blank fields and written back. The model functions all build on
 * current_openrouter_model and unique_model_ids: the field's model goes in front and later repeats
 * fall away, so the order in which lists are joined decides where an id ends up.
 */
#include "assistant/ai_settings_rules.h"

#include <algorithm>

#include "assistant/dashboard_ai_settings.h"
#include "assistant/dashboard_ai_text.h"
#include "common/bilingual.h"
#include "core/text_util.h"

namespace varnok {

namespace {

// A missing key, a value that is not a string and a parent that is not an object all read as empty
// text, so a number stored under "name" becomes a blank name.
QString text_of(const ordered_json& stored, const char* key) {
  if (!stored.is_object()) return {};
  const auto it = stored.find(key);
  if (it == stored.end() || !it->is_string()) return {};
  return py_strip(to_q(it->get<std::string>()));
}

std::string s(const QString& text) { return text.toStdString(); }

}  // namespace

CustomProviderRecord custom_provider_from_json(const ordered_json& stored) {
  QString protocol = text_of(stored, "protocol");
  // Only an empty protocol is replaced; an unknown one is kept as stored.
  if (protocol.isEmpty()) protocol = QStringLiteral("openai");
  return CustomProviderRecord{.name = text_of(stored, "name"),
                              .base_url = text_of(stored, "base_url"),
                              .api_key = text_of(stored, "api_key"),
                              .model = text_of(stored, "model"),
                              .protocol = protocol,
                              .action = text_of(stored, "action")};
}

ordered_json custom_provider_to_json(const CustomProviderRecord& record) {
  ordered_json out = ordered_json::object();
  // ordered_json keeps insertion order, so these lines also fix the order of the fields in the
  // stored object.
  out["name"] = s(record.name);
  out["base_url"] = s(record.base_url);
  out["api_key"] = s(record.api_key);
  out["model"] = s(record.model);
  out["protocol"] = s(record.protocol.isEmpty() ? QStringLiteral("openai") : record.protocol);
  out["action"] = s(record.action);
  return out;
}

QString default_custom_provider_name(const QString& lang, int n) {
  // The number goes in before translating: the table languages recognise "Custom " and digits.
  const QString number = QString::number(n);
  return _tr(lang, QStringLiteral("自定义 ") + number, QStringLiteral("Custom ") + number);
}

QString settle_custom_provider_name(const QString& name, int position, const QStringList& taken, const QString& lang) {
  QString base = py_strip(name);
  // Positions count from 0 and shown numbers from 1: a blank name at position 0 becomes number 1.
  if (base.isEmpty()) base = default_custom_provider_name(lang, position + 1);
  const auto held = [&](const QString& candidate) {
    return candidate == QLatin1String("openrouter") || taken.contains(candidate);
  };
  if (!held(base)) return base;
  // With "Work" and "Work (2)" taken, "Work" becomes "Work (3)". The loop ends because `taken` is
  // finite.
  for (int n = 2;; ++n) {
    const QString candidate = QStringLiteral("%1 (%2)").arg(base).arg(n);
    if (!held(candidate)) return candidate;
  }
}

QList<CustomProviderRecord> settle_custom_provider_names(const QList<CustomProviderRecord>& providers,
                                                         const QString& lang) {
  QList<CustomProviderRecord> out = providers;
  for (int i = 0; i < out.size(); ++i) {
    QStringList taken;
    for (int j = 0; j < out.size(); ++j) {
      // Entries before i already hold their settled names, later ones still their entered names.
      // Two providers both called "A" therefore end as "A (2)" and "A": the first sees the
      // second's "A" as taken, and by the second's turn "A" is free.
      if (j != i) taken << py_strip(out[j].name);
    }
    out[i].name = settle_custom_provider_name(out[i].name, i, taken, lang);
  }
  return out;
}

QStringList missing_custom_fields(const CustomProviderRecord& record) {
  QStringList missing;
  if (is_blank(record.base_url)) missing << QStringLiteral("API URL");
  if (is_blank(record.api_key)) missing << QStringLiteral("API Key");
  if (is_blank(record.model)) missing << QStringLiteral("Model");
  const QString protocol = py_strip(record.protocol);
  if (protocol == QLatin1String("gateway_action") && is_blank(record.action)) missing << QStringLiteral("Action");
  return missing;
}

QString missing_fields_message(const QString& lang, const QStringList& missing) {
  const QString lead = is_chinese(lang) ? QStringLiteral("请补全：") : QStringLiteral("Please fill in: ");
  // With the URL and the model missing, the English text reads "Please fill in: API URL / Model".
  return lead + missing.join(QStringLiteral(" / "));
}

QStringList unique_model_ids(const QStringList& ids) {
  QStringList out;
  for (const QString& id : ids) {
    const QString trimmed = py_strip(id);
    // The comparison is case-sensitive and made after trimming: " a", "b", "a" and "" give "a",
    // "b".
    if (!trimmed.isEmpty() && !out.contains(trimmed)) out << trimmed;
  }
  return out;
}

QString current_openrouter_model(const QString& field_text) {
  const QString trimmed = py_strip(field_text);
  return trimmed.isEmpty() ? QString::fromUtf8(DEFAULT_OPENROUTER_MODEL) : trimmed;
}

QStringList openrouter_model_choices(const QString& field_text, const QStringList& saved, const QStringList& catalogue) {
  return unique_model_ids(QStringList{current_openrouter_model(field_text)} + saved + catalogue +
                          OPENROUTER_MODEL_OPTIONS());
}

QStringList saved_models_with_current(const QString& field_text, const QStringList& saved) {
  return unique_model_ids(QStringList{current_openrouter_model(field_text)} + saved);
}

QString saved_model_row_text(const QString& lang, const QString& model, bool is_default) {
  if (!is_default) return model;
  // The mark becomes part of the text, so the default row's text is not a model id.
  return model + QStringLiteral("    [") + _tr(lang, QStringLiteral("默认"), QStringLiteral("Default")) + QStringLiteral("]");
}

SavedModelRemoval remove_saved_model(const QStringList& saved, const QString& model, const QString& field_text) {
  const QString removed = py_strip(model);
  QStringList left;
  for (const QString& id : saved) {
    // Ids are compared trimmed but kept as they were stored.
    if (py_strip(id) != removed) left << id;
  }
  // Removing the only saved model while the field still names it puts it straight back, so the
  // list stays the same.
  if (left.isEmpty()) left << current_openrouter_model(field_text);
  const QString field = py_strip(field_text);
  // The field changes only if it named the removed model: with "a" and "b" saved and "a" in the
  // field, removing "a" leaves "b" in both.
  return SavedModelRemoval{.saved = left, .field_text = field == removed ? left.first() : field};
}

CatalogueMerge merge_catalogue(const QString& field_text, const QStringList& saved, const QStringList& received) {
  QStringList ids = unique_model_ids(received);
  if (ids.isEmpty()) return CatalogueMerge{.received = 0, .catalogue = {}};
  // Counted before the merge, so ids that are already saved or among the options are included: a
  // reply of "c", "a", "c" counts as 2.
  const int count = static_cast<int>(ids.size());
  // Sorting touches the received ids alone. In the merged list they come last, and one that also
  // stands in an earlier group keeps its earlier place.
  std::stable_sort(ids.begin(), ids.end(), code_point_less);
  return CatalogueMerge{.received = count,
                        .catalogue = unique_model_ids(QStringList{current_openrouter_model(field_text)} + saved +
                                                      OPENROUTER_MODEL_OPTIONS() + ids)};
}

QString catalogue_loaded_text(const QString& lang, int count) {
  if (is_chinese(lang)) return QStringLiteral("已加载 %1 个模型，输入即可筛选").arg(count);
  return QStringLiteral("Loaded %1 models. Type to filter.").arg(count);
}

}  // namespace varnok
