/*
 * Resolves one text of a dialog section without inserting into the shared table, so a miss leaves
 * no entry behind.
 */
#include "common/section_texts.h"

namespace varnok {

QString section_text(const SectionTextTable& table, const QString& lang, const QString& key) {
  const auto it = table.constFind(lang);
  if (it != table.constEnd()) {
    const auto text = it->constFind(key);
    if (text != it->constEnd()) return *text;
  }
  return table.value(QStringLiteral("en")).value(key, key);
}

}  // namespace varnok
