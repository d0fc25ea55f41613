#pragma once
// Drag-and-drop ordering of the dashboard: the card container of the page, the reorderable list
// of tag groups and item rows, the grip label and the dimming of the dragged widget.
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

class QDrag;
class QMimeData;
class QPropertyAnimation;
class QVBoxLayout;

namespace varnok {

// Dims `widget` to opacity 0.28 while it is dragged; a second call with the same state does nothing.
void _set_drag_preview_state(QWidget* widget, bool active);

// The grip "⠿" in card headers: emits drag_requested once the pointer has moved the start-drag
// distance with the left button held.
class DragHandle : public QLabel {
  Q_OBJECT
 public:
  explicit DragHandle(QWidget* parent = nullptr);

 signals:
  void drag_requested();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  QPoint press_pos_;
};

// What both containers share: the widgets in display order, the live move during a drag, the
// slide of the others and the order reports.
class DragOrderContainer : public QWidget {
  Q_OBJECT
 public:
  // Runs the toolkit's drag loop; tests replace it to send drag events from inside.
  using DragExecutor = std::function<void(QDrag*)>;

  void set_drag_executor(DragExecutor executor) { drag_executor_ = std::move(executor); }
  // The widget being dragged, or null between drags.
  QWidget* dragged_widget() const { return dragged_; }

 signals:
  void order_changed(const QStringList& keys);

 protected:
  DragOrderContainer(int spacing, bool stretch, QWidget* parent);

  virtual QString key_of(const QWidget* widget) const = 0;
  virtual QMimeData* make_mime_data(QWidget* widget) const = 0;
  virtual QPoint hot_spot() const = 0;

  void append_widget(QWidget* widget);
  void start_drag(QWidget* widget);
  // Moves the dragged widget to the vertical position `y` in this container's coordinates.
  void move_dragged_to(int y, bool report);
  QStringList current_keys() const;
  void stop_slide();
  void relayout();

  QList<QWidget*> widgets_;
  QVBoxLayout* layout_;

 private:
  void slide_from(const QList<QPoint>& before);
  void _emit_order_if_changed();

  bool stretch_;
  QPointer<QWidget> dragged_;
  QStringList order_at_start_;
  QList<QPropertyAnimation*> animations_;
  DragExecutor drag_executor_;
};

// The page's column of large cards. A card needs a drag_requested() signal and a widget_id property.
class CardContainer : public DragOrderContainer {
  Q_OBJECT
 public:
  explicit CardContainer(QWidget* parent = nullptr);

  // Throws std::invalid_argument when the card lacks drag_requested or widget_id.
  void add_card(QWidget* card);
  QList<QWidget*> cards() const { return widgets_; }

 protected:
  QString key_of(const QWidget* widget) const override;
  QMimeData* make_mime_data(QWidget* widget) const override;
  QPoint hot_spot() const override { return {20, 20}; }

  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private slots:
  void on_card_drag_requested();
};

// A list of tag groups or item rows; drags carry {"list", "key"} and are taken only by the list
// with the same MIME type and list key. Each widget needs a sort_key property.
class ReorderableList : public DragOrderContainer {
  Q_OBJECT
 public:
  explicit ReorderableList(const QString& mime_type, const QString& list_key = QString(), int spacing = 4,
                           QWidget* parent = nullptr);

  // Throws std::invalid_argument when the widget lacks sort_key.
  void add_sortable_widget(QWidget* widget);
  // Empties the list; the widgets are destroyed by deferred deletion, never at once.
  void clear_widgets();
  // Makes the list hold exactly `widgets`, in that order: widgets it held that are not among them
  // are destroyed by deferred deletion, new ones are added as add_sortable_widget adds them, and
  // the kept ones keep their place in the layout when the order is the same.
  void set_sortable_widgets(const QList<QWidget*>& widgets);
  QList<QWidget*> widgets() const { return widgets_; }

  QString mime_type() const { return mime_type_; }
  QString list_key() const { return list_key_; }
  bool payload_accepted(const QMimeData* mime) const;

 protected:
  QString key_of(const QWidget* widget) const override;
  QMimeData* make_mime_data(QWidget* widget) const override;
  QPoint hot_spot() const override { return {16, 16}; }

  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private slots:
  void on_widget_drag_requested();

 private:
  QString mime_type_;
  QString list_key_;
};

}  // namespace varnok
