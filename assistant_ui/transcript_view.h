#pragma once
// Putting a transcript into the chat popup's view.
#include <QColor>
#include <QObject>
#include <QString>
#include <functional>

#include "core/json_file.h"

class QTextBrowser;
class QTimer;
class QWidget;

namespace varnok {

// Sets the view's content to `html`. A vertical scroll bar already shown stays shown while the new
// content is laid out: replacing the text empties the document for a moment, and a bar that left
// and came back would have the whole transcript laid out again at each of the two widths.
void set_transcript_html(QTextBrowser* view, const QString& html);

// Keeps the view's document equal to `_chat_transcript_html` of a conversation, its pending reply
// and its notice, while parsing and laying out only what changed: rows of messages added at the
// end are appended, and the last rows (the pending reply, the notice) are replaced in place, so a
// streamed chunk or a stored message costs the same over 20 messages as over 5,000. A shown view
// draws what one slice's time allows at once and the rest in slices between events; a hidden one
// draws a short conversation at once and a long one only once it is shown.
class TranscriptSync : public QObject {
 public:
  // `messages` is the conversation (a list of {"role", "content"}); it must outlive this object.
  TranscriptSync(QTextBrowser* view, const ordered_json* messages, QString lang);

  // The conversation was replaced (another session opened): the next show() draws it anew.
  void reset();
  // Brings the view up to the conversation, `pending` and `notice`.
  void show(const QString& pending, const QString& notice);
  // Whether the view shows all of it.
  bool settled() const;
  // The view lies on a plain `color`: its viewport paints that colour itself, so a scroll moves
  // the pixels drawn instead of repainting the view and everything beneath it.
  void set_backdrop(const QColor& color);
  // Called after each slice drawn later, between events.
  void set_progress(std::function<void()> progress) { progress_ = std::move(progress); }

  // Messages a hidden view draws at once; a longer rest waits until the view is shown.
  static constexpr int kAtOnce = 25;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void step(int budget_messages);
  // Slices of the rest for one event loop turn's share of time.
  void draw_slice(qint64 budget_ns);
  void continue_later();
  void draw_later_slice();
  void drop_tail();
  void forget_tail();
  // Extends the drawn pending row in place when the pending reply only grew; false when it cannot.
  bool extend_pending();
  // Replaces the tail by the rows of `html`; returns where they begin.
  int append_rows(const QString& html);
  void draw_tail();

  QTextBrowser* view_;
  const ordered_json* messages_;
  QString lang_;
  std::function<void()> progress_;
  QColor backdrop_;
  QWidget* viewport_ = nullptr;  // the view's, once it paints the backdrop
  std::size_t drawn_ = 0;  // messages whose rows are in the document
  bool has_rows_ = false;  // the document holds a row of a message
  int tail_at_ = -1;       // where the pending and notice rows begin (-1: none drawn)
  QString tail_pending_;   // the text of the pending row drawn there (empty: none)
  bool tail_notice_ = false;  // a notice row is drawn there
  bool tail_current_ = false;
  QString pending_;
  QString notice_;
  QTimer* next_slice_;
};

}  // namespace varnok
