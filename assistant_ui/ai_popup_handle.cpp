/*
 * Keeps the popup factory in a function-local static, built on first use, so registering during
 * another file's static initialisation works too.
 */
#include "assistant_ui/ai_popup_handle.h"

namespace varnok {

namespace {
AiPopupFactory& factory_slot() {
  static AiPopupFactory factory;
  return factory;
}
}  // namespace

AiPopupHandle::~AiPopupHandle() = default;

AiPopupFactory set_ai_popup_factory(AiPopupFactory factory) { return std::exchange(factory_slot(), std::move(factory)); }

const AiPopupFactory& ai_popup_factory() { return factory_slot(); }

}  // namespace varnok
