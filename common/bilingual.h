#pragma once
// The one rule for screens that speak Chinese or English only: Chinese for the language code
// "zh", English for every other code.
#include <QString>

namespace varnok {

// True for the code "zh" alone ("zh-CN" is not). Of the seven interface codes only "zh" begins
// with "zh", so a prefix test agrees with it on every code the program accepts.
bool is_chinese(const QString& lang);

// `zh` for a Chinese interface, else `en`.
inline QString zh_or_en(const QString& lang, const QString& zh, const QString& en) {
  return is_chinese(lang) ? zh : en;
}

}  // namespace varnok
