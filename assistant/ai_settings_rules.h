#pragma once
// The assistant settings page's rules, free of widgets: custom provider records, name settling,
// the field check, the OpenRouter model lists and the catalogue merge.
#include <QList>
#include <QString>
#include <QStringList>

#include "core/json_file.h"

namespace varnok {

// One custom provider as the page edits it; every text trimmed.
struct CustomProviderRecord {
  QString name;
  QString base_url;
  QString api_key;
  QString model;
  QString protocol = QStringLiteral("openai");  // "openai" or "gateway_action"
  QString action;

  bool operator==(const CustomProviderRecord&) const = default;
};

// A record from a stored (normalised) provider object; missing texts are blank.
CustomProviderRecord custom_provider_from_json(const ordered_json& stored);
// The stored object: exactly the six fields.
ordered_json custom_provider_to_json(const CustomProviderRecord& record);

// "Custom {n}" in `lang`.
QString default_custom_provider_name(const QString& lang, int n);

// The name the provider at `position` gets: the trimmed `name` (blank: "Custom {position+1}"),
// or "{base} (n)" with the smallest n from 2 that `taken` does not hold. "openrouter" always
// counts as taken: a custom provider under that name would resolve as the OpenRouter service.
QString settle_custom_provider_name(const QString& name, int position, const QStringList& taken, const QString& lang);

// The providers with settled, distinct names, in order: each against the others, those before
// it with their settled names.
QList<CustomProviderRecord> settle_custom_provider_names(const QList<CustomProviderRecord>& providers,
                                                         const QString& lang);

// The missing field names, in order: "API URL", "API Key", "Model", and "Action" in gateway mode.
QStringList missing_custom_fields(const CustomProviderRecord& record);

// The refusal shown for missing fields: Chinese for "zh", English for every other language.
QString missing_fields_message(const QString& lang, const QStringList& missing);

// Trimmed, blanks dropped, each id once (first occurrence kept).
QStringList unique_model_ids(const QStringList& ids);

// The field's model: trimmed text, DEFAULT_OPENROUTER_MODEL when blank.
QString current_openrouter_model(const QString& field_text);

// The field's model, the saved models, the catalogue, then OPENROUTER_MODEL_OPTIONS, each once.
QStringList openrouter_model_choices(const QString& field_text, const QStringList& saved, const QStringList& catalogue);

// The saved models as drawn and stored: the field's model first, then the saved ones, each once.
QStringList saved_models_with_current(const QString& field_text, const QStringList& saved);

// The text of a saved-model row; the first carries the default mark.
QString saved_model_row_text(const QString& lang, const QString& model, bool is_default);

// Removing `model` from the saved list: the list left (never empty) and the field's new text.
struct SavedModelRemoval {
  QStringList saved;
  QString field_text;
};
SavedModelRemoval remove_saved_model(const QStringList& saved, const QString& model, const QString& field_text);

// A catalogue reply: the ids kept (trimmed, blanks dropped) and, when any, the new catalogue: the
// field's model, the saved models, OPENROUTER_MODEL_OPTIONS and the ids in code-point order, each once.
struct CatalogueMerge {
  int received = 0;  // ids kept from the reply
  QStringList catalogue;  // empty when none were kept
};
CatalogueMerge merge_catalogue(const QString& field_text, const QStringList& saved, const QStringList& received);

// The catalogue status after a reply with `count` ids (Chinese for "zh", English otherwise).
QString catalogue_loaded_text(const QString& lang, int count);

}  // namespace varnok
