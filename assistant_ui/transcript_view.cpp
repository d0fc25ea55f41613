#include "assistant_ui/transcript_view.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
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

// Messages drawn between two looks at the clock while a conversation is drawn in slices, and
// the time one slice may take.
constexpr std::size_t kSliceMessages = 5;
constexpr qint64 kSliceNs = 7'000'000;
constexpr qint64 kFirstSliceNs = 3'000'000;
constexpr int kSliceRestMs = 4;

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
    : QObject(view), view_(view), messages_(messages), lang_(std::move(lang)), next_slice_(new QTimer(this)) {
  // A timer, not a posted call: the event loop goes round between two slices (input, paints and
  // other timers get their turn) instead of running queued slices back to back, and the thread
  // rests a moment, so a long drawing never looks like one long busy stretch from outside.
  next_slice_->setSingleShot(true);
  next_slice_->setInterval(kSliceRestMs);
  connect(next_slice_, &QTimer::timeout, this, &TranscriptSync::draw_later_slice);
  view_->document()->setUndoRedoEnabled(false);
  view_->installEventFilter(this);
}

void TranscriptSync::reset() {
  // A hidden view would lay the old conversation out again at its next resize (the one its show
  // brings) only to have it replaced: it goes now.
  if (!view_->isVisible()) view_->document()->clear();
  drawn_ = 0;
  has_rows_ = false;
  forget_tail();
  tail_current_ = false;
}

void TranscriptSync::forget_tail() {
  tail_at_ = -1;
  tail_pending_.clear();
  tail_notice_ = false;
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
  // Shown, the view draws what one slice's time allows now and the rest between events, so
  // opening a long conversation never holds the window; a turn's own rows fit in the first step.
  if (view_->isVisible()) {
    // A short first slice: it runs inside the caller's own work (opening a session saves them).
    draw_slice(kFirstSliceNs);
  } else if (total - drawn_ <= std::size_t(kAtOnce)) {
    step(kAtOnce);
    return;
  }
  // A long rest hidden is parsed and laid out only once seen, at the view's own width.
  continue_later();
}

void TranscriptSync::draw_slice(qint64 budget_ns) {
  QElapsedTimer t;
  t.start();
  while (!settled() && t.nsecsElapsed() < budget_ns) {
    step(kSliceMessages);
    // Laid out here, inside the slice's time, rather than all at once by the next scroll or paint.
    view_->document()->size();
  }
}

void TranscriptSync::continue_later() {
  if (!settled() && !next_slice_->isActive()) next_slice_->start();
}

void TranscriptSync::draw_later_slice() {
  if (!view_->isVisible()) return;  // the Show event goes on
  draw_slice(kSliceNs);
  if (progress_) progress_();
  continue_later();
}

void TranscriptSync::set_backdrop(const QColor& color) {
  backdrop_ = color;
  viewport_ = view_->viewport();
  viewport_->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport_->installEventFilter(this);
}

bool TranscriptSync::eventFilter(QObject* watched, QEvent* event) {
  // Compared by address only: the view may be part way through its destruction here.
  if (event->type() == QEvent::Paint && watched == viewport_ && backdrop_.isValid()) {
    // What lies beneath, before the view draws its text over it.
    QPainter painter(viewport_);
    painter.fillRect(static_cast<QPaintEvent*>(event)->rect(), backdrop_);
    return false;
  }
  if (watched == view_ && event->type() == QEvent::Show && !settled()) {
    // The first slice before the first paint, so the view never shows what it held before; a
    // short one, as the window around it is laid out and painted in the same turn.
    draw_slice(kFirstSliceNs);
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
        forget_tail();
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
  cursor.beginEditBlock();
  cursor.setPosition(tail_at_);
  cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
  cursor.removeSelectedText();
  cursor.endEditBlock();
  forget_tail();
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
    forget_tail();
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
  if (extend_pending()) return;
  int rows = 0;
  const QString html = chat_transcript_html_of(*messages_, 0, 0, lang_, pending_, notice_, &rows);
  if (rows == 0) {
    drop_tail();
    return;
  }
  // The old tail goes in the same edit as the new one comes, so the end is laid out once.
  tail_at_ = append_rows(html);
  tail_pending_ = chat_row_text(pending_);
  tail_notice_ = !chat_row_text(notice_).isEmpty();
}

bool TranscriptSync::extend_pending() {
  // A streamed reply mostly grows at its end: the new characters go behind the drawn ones, with
  // their format, instead of a new row parsed from HTML.
  if (tail_at_ < 0 || tail_notice_ || tail_pending_.isEmpty() || !chat_row_text(notice_).isEmpty()) return false;
  const QString shown = chat_row_text(pending_);
  if (shown.size() <= tail_pending_.size() || !shown.startsWith(tail_pending_)) return false;
  const std::optional<QString> text =
      chat_row_document_text(tail_pending_, QStringView(shown).mid(tail_pending_.size()).toString());
  if (!text) return false;
  // Inside an edit block the cursor does not lay the row out to find its own x; the document's
  // layout does it once, at the end of the block.
  QTextCursor cursor(view_->document());
  cursor.beginEditBlock();
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(*text);
  // The growing row is painted at every frame: its glyphs are kept from the layout rather than
  // shaped again for each paint.
  cursor.block().layout()->setCacheEnabled(true);
  cursor.endEditBlock();
  tail_pending_ = shown;
  return true;
}

}  // namespace varnok
