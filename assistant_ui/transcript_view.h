#pragma once
// Putting a new transcript into the chat popup's view.
#include <QString>

class QTextBrowser;

namespace varnok {

// Sets the view's content to `html`. A vertical scroll bar already shown stays shown while the new
// content is laid out: replacing the text empties the document for a moment, and a bar that left
// and came back would have the whole transcript laid out again at each of the two widths.
void set_transcript_html(QTextBrowser* view, const QString& html);

}  // namespace varnok
