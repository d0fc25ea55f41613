/*
 * Compares the whole language code with "zh", case included, untrimmed.
 */
#include "common/bilingual.h"

namespace varnok {

bool is_chinese(const QString& lang) { return lang == QLatin1String("zh"); }

}  // namespace varnok
