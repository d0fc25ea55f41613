#pragma once
// Text tables of a dialog section of their own (the hotkey section, the Wise token panel): one
// table per language, a language without a table and a key a table lacks reading as English.
#include <QHash>
#include <QString>
#include <cstddef>

namespace varnok {

using SectionTextTable = QHash<QString, QHash<QString, QString>>;

// One language's row of a section table: its code, then its K texts in the order of the keys.
template <std::size_t K>
struct SectionTextRow {
  const char* lang;
  const char* text[K];
};

// `rows` hold {language code, the texts in the order of `keys`} (UTF-8).
template <std::size_t K, typename Row, std::size_t N>
SectionTextTable make_section_text_table(const char* const (&keys)[K], const Row (&rows)[N]) {
  SectionTextTable out;
  for (const Row& row : rows) {
    QHash<QString, QString>& texts = out[QString::fromLatin1(row.lang)];
    for (std::size_t i = 0; i < K; ++i) texts.insert(QString::fromLatin1(keys[i]), QString::fromUtf8(row.text[i]));
  }
  return out;
}

// The key's text in `lang`, else its English text, else the key.
QString section_text(const SectionTextTable& table, const QString& lang, const QString& key);

}  // namespace varnok
