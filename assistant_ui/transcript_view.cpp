#include "assistant_ui/transcript_view.h"

#include <QScrollBar>
#include <QTextBrowser>

namespace varnok {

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

}  // namespace varnok
