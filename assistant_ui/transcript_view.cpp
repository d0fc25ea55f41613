#include "assistant_ui/transcript_view.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTimer>
#include <algorithm>

#include "assistant/chat_transcript.h"

namespace varnok {

namespace {

// Messages drawn between two looks at the clock while a long conversation is drawn in slices,
// and the time one slice may take.
constexpr std::size_t kSliceMessages = 25;
constexpr qint64 kSliceNs = 8'000'000;

}  // namespace

void set_transcript_html(QTextBrowser* view, const QString& html) {
  const bool hold =
      view->verticalScrollBar()->isVisible() && view->verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded;
  if (hold) view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  view->setHtml(html);
  if (hold) {
    view->document()->size();  // the whole layout, while the bar is still held
    // A transcript that now fits lets the bar go here, and is laid out once more at the full width.
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  }
}

TranscriptSync::TranscriptSync(QTextBrowser* view, const ordered_json* messages, QString lang)
    : QObject(view), view_(view), messages_(messages), lang_(std::move(lang)) {
  view_->document()->setUndoRedoEnabled(false);
  view_->installEventFilter(this);
}

void TranscriptSync::reset() {
  drawn_ = 0;
  has_rows_ = false;
  tail_at_ = -1;
  tail_current_ = false;
}

bool TranscriptSync::settled() const {
  const std::size_t total = messages_->is_array() ? messages_->size() : 0;
  return drawn_ == total && tail_current_;
}

void TranscriptSync::show(const QString& pending, const QString& notice) {
  if (pending != pending_ || notice != notice_ || !tail_current_) {
    pending_ = pending;
    notice_ = notice;
    tail_current_ = false;
  }
  const std::size_t total = messages_->is_array() ? messages_->size() : 0;
  if (total < drawn_) reset();
  if (total - drawn_ <= std::size_t(kAtOnce)) {
    step(kAtOnce);
    return;
  }
  // A long rest is parsed and laid out only where it is seen, at the view's own width.
  if (view_->isVisible()) draw_slice();
  continue_later();
}

void TranscriptSync::draw_slice() {
  QElapsedTimer t;
  t.start();
  while (!settled() && t.nsecsElapsed() < kSliceNs) step(kSliceMessages);
}

void TranscriptSync::continue_later() {
  if (queued_ || settled()) return;
  queued_ = true;
  QTimer::singleShot(0, this, [this] {
    queued_ = false;
    if (!view_->isVisible()) return;  // the Show event goes on
    draw_slice();
    if (progress_) progress_();
    continue_later();
  });
}

bool TranscriptSync::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_ && event->type() == QEvent::Show && !settled()) {
    // The first slice before the first paint, so the view never shows what it held before.
    draw_slice();
    if (progress_) progress_();
    continue_later();
  }
  return false;
}

void TranscriptSync::step(int budget_messages) {
  const std::size_t total = messages_->is_array() ? messages_->size() : 0;
  if (drawn_ < total) {
    const std::size_t to = std::min(total, drawn_ + std::size_t(budget_messages));
    int rows = 0;
    const QString html = chat_transcript_html_of(*messages_, drawn_, to, lang_, QString(), QString(), &rows);
    if (rows > 0) {
      if (has_rows_) {
        append_rows(html);
      } else {
        set_transcript_html(view_, html);
        has_rows_ = true;
        tail_at_ = -1;
      }
      tail_current_ = false;
    }
    drawn_ = to;
  }
  if (drawn_ == total && !tail_current_) draw_tail();
}

void TranscriptSync::drop_tail() {
  if (tail_at_ < 0) return;
  QTextCursor cursor(view_->document());
  cursor.setPosition(tail_at_);
  cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
  cursor.removeSelectedText();
  tail_at_ = -1;
}

int TranscriptSync::append_rows(const QString& html) {
  // The rows are parsed by the same importer as a whole transcript, then copied behind the last
  // row with their block and character formats.
  QTextDocument rows;
  rows.setUndoRedoEnabled(false);
  rows.setHtml(html);
  QTextDocument* doc = view_->document();
  QTextCursor cursor(doc);
  cursor.beginEditBlock();
  if (tail_at_ >= 0) {
    cursor.setPosition(tail_at_);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    tail_at_ = -1;
  }
  cursor.movePosition(QTextCursor::End);
  const int at = cursor.position();
  const QTextBlock first = rows.firstBlock();
  cursor.insertBlock(first.blockFormat(), first.charFormat());
  cursor.insertFragment(QTextDocumentFragment(&rows));
  cursor.endEditBlock();
  return at;
}

void TranscriptSync::draw_tail() {
  tail_current_ = true;
  if (!has_rows_) {
    set_transcript_html(view_, chat_transcript_html_of(*messages_, 0, 0, lang_, pending_, notice_));
    return;
  }
  int rows = 0;
  const QString html = chat_transcript_html_of(*messages_, 0, 0, lang_, pending_, notice_, &rows);
  if (rows == 0) {
    drop_tail();
    return;
  }
  // The old tail goes in the same edit as the new one comes, so the end is laid out once.
  tail_at_ = append_rows(html);
}

}  // namespace varnok
