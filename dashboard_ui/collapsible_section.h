#pragma once
// A collapsible group of rows in the cost, income and debt card: a tag group with a rich header
// (dot, title, monthly amount) that can be dragged, or a Cancelled section with a simple header.
#include <QFrame>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace varnok {

class ReorderableList;

inline constexpr int COLLAPSE_SECTION_ANIM_MS = 260;
// A maximum height of the toolkit's QWIDGETSIZE_MAX (16777215) sets no limit.
static_assert(QWIDGETSIZE_MAX == 16777215);

// The rich header: a click raises header_clicked, a press moved the start-drag distance raises
// drag_requested instead.
class CollapsibleHeaderRow : public QFrame {
  Q_OBJECT
 public:
  explicit CollapsibleHeaderRow(QWidget* parent = nullptr);

 signals:
  void header_clicked();
  void drag_requested();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QPoint press_pos_;
  bool dragged_ = false;
};

struct CollapsibleSectionOptions {
  QString tag_key;       // non-empty: a tag group with the rich header
  QString summary_text;  // the group's amount text, shown unchanged (rich header only)
  QString lang = QStringLiteral("zh");
  QString state_key;     // where the card stores the expanded state
};

class CollapsibleSection : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString sort_key READ sort_key CONSTANT)
 public:
  explicit CollapsibleSection(const QString& title, QWidget* parent = nullptr,
                              const CollapsibleSectionOptions& options = {});

  QString state_key() const { return state_key_; }
  // The content list's key: a row can be dropped only among the rows of its own section.
  QString group_key() const { return group_key_; }
  // What the card's group list reports for this section.
  QString sort_key() const { return sort_key_; }
  bool is_expanded() const { return expanded_; }

  void set_expanded(bool expanded, bool animate = false, bool emit_signal = true);
  // Simple header only: a tag group's header keeps its title.
  void set_title(const QString& title);
  // Appends a row; it needs a sort_key property (std::invalid_argument otherwise).
  void add_widget(QWidget* row);
  // Removes and deletes (deferred) every row, and forgets rows not built yet.
  void clear();
  // Rows the section need not have yet: `build` adds them the first time the section opens, or
  // shows open, or its list is asked for; at once when it is open on screen. With `wait` only
  // the user's opening or a request for the list builds them (the owner builds them later).
  void set_row_builder(std::function<void()> build, bool wait = false);
  bool has_unbuilt_rows() const { return static_cast<bool>(row_builder_); }
  // The rich header's title and amount, for a group that stays but changed.
  void set_header_texts(const QString& title, const QString& summary_text);

  // Asking for the list builds its rows first.
  ReorderableList* content_list() const;
  CollapsibleHeaderRow* header_row() const { return header_row_; }
  QPushButton* header_button() const { return header_button_; }
  // The expand or collapse animation that runs, or null.
  QParallelAnimationGroup* running_animation() const { return animation_; }

 signals:
  void drag_requested();
  void expanded_changed(bool expanded);
  void items_reordered(const QStringList& keys);

 protected:
  bool event(QEvent* event) override;

 private:
  QString arrow_text() const;
  void recolor_header();
  void apply_content_state(bool expanded, bool animate);
  void stop_animation();
  void reset_height_limits();
  int measure_full_height();
  void animate_height(int from, int to, bool hide_at_end);
  void build_rows() const;
  QString rich_title_html(const QString& title) const;

  bool rich_;
  QString state_key_;
  QString group_key_;
  QString sort_key_;
  QString title_;
  bool expanded_ = false;
  CollapsibleHeaderRow* header_row_ = nullptr;
  QPushButton* header_button_ = nullptr;
  ReorderableList* content_;
  QPointer<QParallelAnimationGroup> animation_;
  QString tag_key_;
  QLabel* name_label_ = nullptr;
  QLabel* amount_label_ = nullptr;
  mutable std::function<void()> row_builder_;
  bool builder_waits_ = false;
};

}  // namespace varnok
