#pragma once
// Texts of the settings dialog's hotkey section, and the key names of its key field.
#include <QHash>
#include <QString>

namespace varnok {

// Language code -> text key -> text of the hotkey section.
const QHash<QString, QHash<QString, QString>>& HOTKEY_UI_TEXT();
// The key's text in `lang`; English for a language without a table or a key it lacks.
QString hotkey_ui_text(const QString& lang, const QString& key);

// The key field names keys the toolkit's way ("Meta", "Del", "Ins", "PgDown"), the hotkey parser
// its own ("Win", "Delete", "Insert", "PgDn"). These translate a whole text between the two.
QString _hotkey_field_to_parser(const QString& field_text);
QString _hotkey_parser_to_field(const QString& hotkey_text);

// `text` with "{hotkey}" replaced by `hotkey`.
QString hotkey_fill(QString text, const QString& hotkey);

}  // namespace varnok
