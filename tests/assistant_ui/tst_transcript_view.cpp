// The chat transcript kept in step by editing its end: after every change the view's document is
// the one a whole redraw of `_chat_transcript_html` gives, format for format.
#include <QTest>
#include <QTextBrowser>

#include "assistant/chat_transcript.h"
#include "assistant_ui/transcript_view.h"

using namespace varnok;

namespace {

// The nested braces make a JSON object, since each inner pair starts with a text key. The content
// is stored as UTF-8.
ordered_json message(const char* role, const QString& content) {
  return {{"role", role}, {"content", content.toStdString()}};
}

// What a whole redraw shows.
QString whole(const ordered_json& messages, const QString& pending, const QString& notice) {
  // A new view for each call, so nothing left by earlier edits can reach the expected document. It
  // has the size of the edited views.
  QTextBrowser view;
  view.resize(584, 400);
  set_transcript_html(&view, _chat_transcript_html(messages, "en", pending, notice));
  return view.toHtml();
}

// One call of show(). `pending` and `notice` are the full texts for that moment, not additions to
// those of the step before.
struct Step {
  QList<ordered_json> add;  // messages appended before the redraw
  QString pending;
  QString notice;
};

}  // namespace

// Lets QList<Step> travel through the test table's QVariant cells. It must stand outside any
// namespace and after the full definition of Step.
Q_DECLARE_METATYPE(Step)

class TestTranscriptView : public QObject {
  Q_OBJECT

 private slots:
  // The steps of a row run in order on one sync, so each step tests the change from the state
  // before it, not only the state it names.
  void edits_equal_a_whole_redraw_data() {
    QTest::addColumn<QList<Step>>("steps");
    const ordered_json envelope = message("assistant", R"({"message":"ok","tools":[]})");
    // The pending text is replaced, grows over blank lines and double blanks, and then vanishes in
    // the same step in which the finished message joins.
    QTest::newRow("a turn") << QList<Step>{
        {{}, "", ""},
        {{message("user", "tell me")}, "Thinking...", ""},
        {{}, "Hel", ""},
        {{}, "Hello  there\n\n  friend", ""},
        {{message("assistant", "Hello there")}, "", ""},
        {{message("assistant", "Applied to dashboard:\nAdded cost: Netflix")}, "", ""},
    };
    QTest::newRow("notices") << QList<Step>{
        {{}, "", "Provider is not ready: no key"},
        {{}, "", ""},
        {{message("user", "a")}, "", "shown once"},
        {{}, "Thinking...", "late"},
        {{}, "", ""},
    };
    // Most steps extend the previous pending text, but the JSON steps near the end do not: they
    // drop back to a shorter text and then to one that starts differently. In between come a
    // notice while the text stands still, invisible characters, an emoji of two UTF-16 units and a
    // line separator.
    QTest::newRow("a streamed reply") << QList<Step>{
        {{message("user", "a story")}, "Thinking...", ""},
        {{}, "Once", ""},
        {{}, "Once upon", ""},
        {{}, "Once upon a time\n- one", ""},
        {{}, "Once upon a time\n- one\n\n  two & <three> \"'", ""},
        {{}, "Once upon a time\n- one\n\n  two & <three> \"'\t\r\nfour", ""},
        {{}, "Once upon a time\n- one\n\n  two & <three> \"'\t\r\nfour", "late"},
        {{}, "Once upon a time\n- one\n\n  two & <three> \"'\t\r\nfour five", ""},
        {{},
         QString::fromUtf8(
             "Once upon a time\n- one\n\n  two & <three> \"'\t\r\nfour five\u200b\u00ad\ufeffz\U0001F600"),
         ""},
        {{},
         QString::fromUtf8("Once upon a time\n- one\n\n  two & <three> \"'\t\r\nfour "
                           "five\u200b\u00ad\ufeffz\U0001F600\u2028x\u00a0y"),
         ""},
        {{}, R"(Once {"message":"ok","tools":[]})", ""},
        {{}, R"({"message":"Added","tools":[]})", ""},
        {{message("assistant", "Once upon a time")}, "", ""},
    };
    // Here the pending text can be blanks only, and both pending and stored text can hold the
    // Unicode paragraph and line separators.
    QTest::newRow("rows without text") << QList<Step>{
        {{envelope}, "", ""},
        {{envelope, message("user", "<b>x</b> & \"y\"\n 'z'")}, "  ", ""},
        {{envelope}, QString::fromUtf8("段落\u2029二\u2028三"), ""},
        {{message("assistant", QString::fromUtf8("段落\u2029二"))}, "", ""},
    };
  }
  void edits_equal_a_whole_redraw() {
    QFETCH(QList<Step>, steps);
    ordered_json messages = ordered_json::array();
    QTextBrowser view;
    view.resize(584, 400);
    view.show();
    // The sync gets the address of the array and show() is not handed the messages again, so the
    // array must outlive the sync and later appends are seen through it.
    TranscriptSync sync(&view, &messages, "en");
    for (const Step& step : steps) {
      for (const ordered_json& m : step.add) messages.push_back(m);
      sync.show(step.pending, step.notice);
      // No events run between show() and this check, so these short conversations must be finished
      // inside the call.
      QVERIFY(sync.settled());
      QCOMPARE(view.toHtml(), whole(messages, step.pending, step.notice));
    }
    // Another conversation replaces the whole document.
    messages = ordered_json::array({message("user", "other")});
    // The array was replaced, not extended, so reset() has to come before the next show().
    sync.reset();
    sync.show("", "");
    QCOMPARE(view.toHtml(), whole(messages, "", ""));
  }

  // A reply that grows by any characters, drawn in place where it can be, is drawn as a whole
  // redraw draws it.
  void growing_reply_equals_a_whole_redraw() {
    // Each piece is one UTF-16 unit, which the length test below relies on.
    const QStringList pieces = {"a", " ", "\n", "&", QString::fromUtf8("中"), "\t"};
    QStringList texts = {QString()};
    // Builds every text of up to four pieces: 1 empty, then 6, 36, 216 and 1296, so 1555 in all.
    for (int length = 1; length <= 4; ++length) {
      // The loop appends to `texts`, so it walks a copy; appending to a list while iterating over
      // it would invalidate the iterators.
      const QStringList shorter = texts;
      for (const QString& text : shorter)
        if (text.size() == length - 1)
          for (const QString& piece : pieces) texts.append(text + piece);
    }
    const ordered_json messages = ordered_json::array({message("user", "q")});
    QTextBrowser view;
    view.resize(584, 400);
    view.show();
    TranscriptSync sync(&view, &messages, "en");
    QTextBrowser whole_view;
    whole_view.resize(584, 400);
    for (const QString& text : texts) {
      // Tries each split of the text. For "a&" the only cut is 1: "xa" is shown, then "xa&". Texts
      // of fewer than two characters have no cut and are not compared.
      for (qsizetype cut = 1; cut < text.size(); ++cut) {
        sync.show("x" + text.left(cut), "");
        sync.show("x" + text, "");
        set_transcript_html(&whole_view, _chat_transcript_html(messages, "en", "x" + text));
        QCOMPARE(view.toHtml(), whole_view.toHtml());
      }
    }
  }

  // A long conversation is drawn in slices while the view is shown, and not while it is hidden.
  void long_conversation_in_slices() {
    ordered_json messages = ordered_json::array();
    for (int i = 0; i < TranscriptSync::kAtOnce * 3; ++i)
      messages.push_back(message(i % 2 ? "assistant" : "user", QStringLiteral("line %1\nof text").arg(i)));
    QTextBrowser view;
    view.resize(584, 400);
    // The view has not been shown yet, and the checks up to view.show() depend on that.
    TranscriptSync sync(&view, &messages, "en");
    int progress = 0;
    sync.set_progress([&] { ++progress; });
    sync.show("Thinking...", "");
    QVERIFY(!sync.settled());
    // Lets events run for 20 ms: with the view hidden, no slice may be drawn and no progress
    // reported.
    QTest::qWait(20);
    QVERIFY(!sync.settled());
    QCOMPARE(progress, 0);
    view.show();
    // Showing the view is enough to start the drawing, with no second show() on the sync. The 20
    // seconds are a limit, not a delay.
    QVERIFY(QTest::qWaitFor([&] { return sync.settled(); }, 20000));
    QVERIFY(progress > 0);
    QCOMPARE(view.toHtml(), whole(messages, "Thinking...", ""));
    // Once settled, the sync must take in one more message and drop the pending row within the
    // call, as the comparison follows without any events.
    messages.push_back(message("assistant", "done"));
    sync.show("", "");
    QCOMPARE(view.toHtml(), whole(messages, "", ""));
  }

  // Another conversation opened in the shown view is drawn between events, to the document a
  // whole redraw gives; meanwhile a turn's row still joins at once.
  void conversation_opened_while_shown() {
    // Each message repeats its text twelve times, with markup characters and a line break in it,
    // so the rows are long and need escaping.
    const auto conversation = [](int count, const char* word) {
      ordered_json out = ordered_json::array();
      for (int i = 0; i < count; ++i)
        out.push_back(
            message(i % 2 ? "assistant" : "user", QStringLiteral("%1 %2 & <b>\n</b> ").arg(word).arg(i).repeated(12)));
      return out;
    };
    ordered_json messages = conversation(3, "first");
    QTextBrowser view;
    view.resize(584, 400);
    view.show();
    TranscriptSync sync(&view, &messages, "en");
    sync.show("", "");
    QVERIFY(sync.settled());
    messages = conversation(200, "second");
    sync.reset();
    sync.show("Thinking...", "");
    QVERIFY(QTest::qWaitFor([&] { return sync.settled(); }, 20000));
    QCOMPARE(view.toHtml(), whole(messages, "Thinking...", ""));
    messages.push_back(message("assistant", "done"));
    sync.show("", "");
    QVERIFY(sync.settled());
    QCOMPARE(view.toHtml(), whole(messages, "", ""));
    // Opened while the view is hidden (the popup collapsed), drawn once it is shown again.
    view.hide();
    messages = conversation(120, "third");
    sync.reset();
    sync.show("", "");
    // The width changes while the new conversation is still waiting to be drawn.
    view.resize(500, 400);
    view.show();
    QVERIFY(QTest::qWaitFor([&] { return sync.settled(); }, 20000));
    // Back to the width that whole() uses before the two documents are compared.
    view.resize(584, 400);
    QCOMPARE(view.toHtml(), whole(messages, "", ""));
  }
};

QTEST_MAIN(TestTranscriptView)
#include "tst_transcript_view.moc"
