#pragma once
// Lets a card be dragged by any part of its body that is not itself a control.
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <functional>

class QWidget;

namespace varnok {

class CardDragProxy : public QObject {
  Q_OBJECT
 public:
  // Watches `card` and every widget inside it now; `callback` runs once per press when the
  // pointer moves the start-drag distance with the left button held. Owned by the card.
  CardDragProxy(QWidget* card, std::function<void()> callback);

  // True for controls whose own mouse handling must win: the `_no_card_drag` marker, buttons,
  // line edits, scroll areas and bars, sliders, text editors, combo boxes and currency pickers.
  static bool is_interactive(const QWidget* widget);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The widget or one of its ancestors inside the card is interactive.
  bool inside_control(const QWidget* widget) const;

  QPointer<QWidget> card_;
  std::function<void()> callback_;
  QPoint press_pos_;
  bool armed_ = false;
};

}  // namespace varnok
