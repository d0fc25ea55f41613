#pragma once
// The row list that the converter and world-clock pages reorder by dragging a row's grip.
#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <functional>

class QDrag;
class QVBoxLayout;

namespace varnok {

// The grip "≡": sends drag_requested once the mouse has moved the start-drag distance.
class DragHandleButton : public QPushButton {
  Q_OBJECT
 public:
  explicit DragHandleButton(QWidget* parent = nullptr);

 signals:
  void drag_requested();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  QPoint press_pos_;
  bool pressed_ = false;
};

class ReorderableVBoxContainer : public QWidget {
  Q_OBJECT
 public:
  using PayloadFn = std::function<QByteArray(QWidget*)>;
  // Runs the toolkit's drag loop; tests replace it to drop without a real mouse.
  using DragExecutor = std::function<void(QDrag*)>;

  ReorderableVBoxContainer(const QString& mime_type, PayloadFn payload, QWidget* parent = nullptr);

  QList<QWidget*> rows() const { return rows_; }
  // The row must have a signal named drag_requested; throws std::invalid_argument otherwise.
  void add_row_widget(QWidget* row);
  // Takes the row out and detaches it; the caller deletes it.
  void remove_row_widget(QWidget* row);
  void start_drag(QWidget* row);

  void set_drag_executor(DragExecutor exec) { drag_executor_ = std::move(exec); }
  QString mime_type() const { return mime_type_; }

 signals:
  void order_changed();

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private slots:
  void on_row_drag_requested();

 private:
  void relayout();

  QString mime_type_;
  PayloadFn payload_;
  DragExecutor drag_executor_;
  QVBoxLayout* layout_;
  QList<QWidget*> rows_;
  QPointer<QWidget> dragged_;
};

}  // namespace varnok
