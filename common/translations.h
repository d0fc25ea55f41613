#pragma once
// The main window's interface texts in the seven interface languages, and the option-label
// templates of the settings dialog.
#include <QList>
#include <QHash>
#include <QPair>
#include <QString>
#include <functional>

namespace varnok {

// Text key -> text in the current interface language.
using Translator = std::function<QString(const QString&)>;

// Interface languages in picker order: code -> native name.
const QList<QPair<QString, QString>>& LANGUAGES();

// True for one of the seven codes of LANGUAGES (exact, case-sensitive).
bool is_language_code(const QString& code);

// Language code -> (text key -> text); one table per language, each with the same keys.
const QHash<QString, QHash<QString, QString>>& TRANSLATIONS();

// The text keys in table order.
const QList<QString>& TRANSLATION_KEYS();

// The text of `key` in `language` (the English table for an unknown language); the key itself
// when the table lacks it.
QString translate(const QString& language, const QString& key);

// The translator's text, or `fallback` when the translator hands the key back unchanged.
QString _tr_or(const Translator& t, const QString& key, const QString& fallback);

// The Chinese text when `zh`, else the English one (both UTF-8).
QString pick_zh_en(bool zh, const char* chinese, const char* english);

// "{n}" templates for refresh minutes without a text key, and for decimal places.
const QHash<QString, QString>& INTERVAL_LABEL_TEMPLATES();
const QHash<QString, QString>& DECIMAL_LABEL_TEMPLATES();

constexpr int DECIMAL_PLACES_DEFAULT = 1;
const QList<int>& DECIMAL_PLACES_OPTIONS();

// Label of a refresh-interval option: the text of its key when it has one, otherwise the
// language's minutes template ("{n} min" when the language has none).
QString interval_option_label(int minutes, const QString& language, const Translator& t);

// Label of a decimal-places option from the language's template ("{n}" when it has none).
QString decimal_option_label(int places, const QString& language);

// Host name shown in the label of the "open_er" rate source (the host of its rates address).
QString open_er_host_name();

}  // namespace varnok
