#pragma once
// A check box whose text wraps onto further lines instead of widening its column; the whole box,
// wrapped lines included, takes clicks.
#include <QCheckBox>

namespace varnok {

class WrappingCheckBox : public QCheckBox {
  Q_OBJECT
 public:
  explicit WrappingCheckBox(QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  // Width of the indicator and the gap before the text.
  int indicator_width() const;
  int text_height(int text_width) const;
};

}  // namespace varnok
