#pragma once
// What the dashboard page knows of the chat popup: an abstract floating widget it opens, closes
// and tells to re-read its provider, and one process-wide factory the popup registers. Without a
// registered factory the page cannot make a popup and its button does nothing.
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <utility>

#include "assistant/ai_executor.h"
#include "core/json_file.h"
#include "dashboard/dashboard_records.h"

namespace varnok {

class AiPopupHandle : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  ~AiPopupHandle() override;

  virtual void open_animated() = 0;
  virtual void close_animated() = 0;
  // Re-reads the stored assistant settings and the provider they name.
  virtual void _refresh_provider() = 0;

 signals:
  void visibility_changed(bool visible);
  // The popup was closed as a dialog; its owner forgets it.
  void finished();
};

// The popup's constructor callbacks, in its constructor's order.
struct AiPopupCallbacks {
  std::function<QList<SubscriptionItem>()> items_getter;
  std::function<QString()> language_getter;
  ApplyToolsFn apply;
  VerifyToolsFn verify;
  std::function<ordered_json()> settings_getter;
  // The stored object without its sessions, which the popup alone writes; optional. A provider
  // refresh then keeps the sessions of its last save instead of reading them back.
  std::function<ordered_json()> provider_settings_getter = {};
  std::function<void(const ordered_json&)> settings_saver;
  std::function<void()> open_settings;
  // The popup's save of its sessions: the settings (their sessions left empty) and the session
  // list, which the owner takes over as far as it is unchanged; optional (settings_saver else).
  std::function<void(const ordered_json& settings, const ordered_json& sessions)> sessions_saver = {};
};

using AiPopupFactory = std::function<AiPopupHandle*(const AiPopupCallbacks& callbacks, QWidget* parent)>;

// Replaces the factory (an empty one unregisters); returns the previous one.
AiPopupFactory set_ai_popup_factory(AiPopupFactory factory);
// The registered factory, or an empty one.
const AiPopupFactory& ai_popup_factory();

}  // namespace varnok
