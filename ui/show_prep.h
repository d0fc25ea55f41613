#pragma once
// Showing big widget trees cheaply: visibility changes that cost nothing until the widget shows,
// a test for being in view, and the preparation of a hidden tree for its first show.
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <functional>

class QTimer;
class QWidget;

namespace varnok {

// setVisible, but a widget that is not hidden is left alone when asked to show: it shows with its
// parent. (setVisible(true) would style it and lay it out at once, at a size not yet its own.)
void set_shown(QWidget* widget, bool shown);

// The widget is visible and some of it lies inside every ancestor up to its window (a scroll
// area's viewport clips what is scrolled away).
bool in_view(const QWidget* widget);

// Makes a hidden widget ready for its first show, a slice of at most a few milliseconds per turn
// of the event loop: styles every widget inside it, measures the shown ones and lays them out at
// the size the widget will have, so that showing it leaves little but painting. Widgets added
// meanwhile are taken along; it stops once nothing is left, or when the widget shows. From its
// making until then, widgets made inside the hidden widget are styled in its slices, not all
// together in the turn after they were made.
class ShowPreparer : public QObject {
  Q_OBJECT
 public:
  // `geometry` gives the widget's geometry in its parent once shown. Owned by the widget.
  ShowPreparer(QWidget* widget, std::function<QRect()> geometry);

  ~ShowPreparer() override;

  void start();
  bool running() const;

 signals:
  // Once a start, when a round first finds nothing left to do (or it stops before that).
  void prepared();
  void done();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class Phase { Style, Measure, Lay };
  void run_slice();
  // Takes the next phase's widgets; false when a round found nothing left to do.
  void begin(Phase phase);
  bool step(QWidget* w);
  void lay_out(QWidget* w);
  void stop();

  QPointer<QWidget> widget_;
  std::function<QRect()> geometry_;
  QTimer* timer_ = nullptr;
  Phase phase_ = Phase::Style;
  QList<QPointer<QWidget>> queue_;
  qsizetype next_ = 0;
  QSet<const QWidget*> measured_;
  bool worked_ = false;          // this round did something
  qsizetype styled_count_ = -1;  // widgets found by the last styling round
  int quiet_rounds_ = 0;
  int rounds_ = 0;
  bool prepared_ = false;
  bool filtering_ = false;
};

}  // namespace varnok
