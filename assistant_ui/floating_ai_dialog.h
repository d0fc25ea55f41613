#pragma once
// The frameless, translucent popup base of the chat popup: a tool window that reports each show
// and hide and, while shown, watches the application's presses and Escape to dismiss itself.
#include <QList>
#include <QPointer>

#include "assistant_ui/ai_popup_handle.h"

namespace varnok {

class FloatingAIDialog : public AiPopupHandle {
  Q_OBJECT
 public:
  explicit FloatingAIDialog(QWidget* parent = nullptr);
  ~FloatingAIDialog() override;

  bool tracking_clicks() const { return _tracking_clicks; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  // A close request from the window system closes the popup as a dialog: it hides and then
  // reports `finished` (a subclass may hold the report back, see `_hold_finished`).
  void closeEvent(QCloseEvent* event) override;
  // The widgets inside which a press does not dismiss; by default the popup itself.
  virtual QList<QWidget*> _safe_click_widgets();
  // By default: hide at once.
  virtual void _dismiss();
  // True when the `finished` report must wait (the subclass emits it later).
  virtual bool _hold_finished() { return false; }
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool _tracking_clicks = false;
  bool closing_as_dialog_ = false;
};

}  // namespace varnok
