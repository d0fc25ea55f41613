#pragma once
// The small list of chat sessions above the chat popup's "≡" button: one row per session with a
// button that opens it and one that deletes it.
#include <QDialog>

#include "core/json_file.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace varnok {

class AISessionsDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int WIDTH = 420;
  static constexpr int HEIGHT = 460;

  explicit AISessionsDialog(const QString& lang, QWidget* parent = nullptr);

  // Rebuilds the rows; the open session's row is ticked.
  void set_sessions(const ordered_json& sessions, const QString& current_id);
  // Shows the list and places it beside `anchor` on the next event-loop turn.
  void present_from(QWidget* anchor);
  void _position_near(QWidget* anchor);

 signals:
  void session_selected(const QString& id);
  void session_deleted(const QString& id);

 private:
  QString _lang;
  QScrollArea* _scroll = nullptr;
  QWidget* _list_host = nullptr;
  QVBoxLayout* _list_layout = nullptr;
  QLabel* _empty = nullptr;
};

}  // namespace varnok
