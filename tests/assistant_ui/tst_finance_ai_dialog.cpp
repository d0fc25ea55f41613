/*
 * Drives the AI chat popup of the finance dashboard through Qt Test, mostly by typing, clicking
 * and waiting as a user would. Owner plays the dashboard: it hands the popup callbacks, keeps the
 * settings the popup saves and counts saves and applied tool calls. ScriptedModel plays the
 * provider: replies are queued first, then a turn is sent and the test waits until the popup is
 * idle before it compares history with store. Where a state is hard to reach through the widgets,
 * tests set the popup's fields or call its handlers directly.
 */
#include <QApplication>
#include <QJsonDocument>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include "assistant/chat_transcript.h"
#include "assistant/dashboard_ai_settings.h"
#include "assistant_ui/ai_composer_widgets.h"
#include "assistant_ui/ai_sessions_dialog.h"
#include "assistant_ui/finance_ai_dialog.h"
#include "assistant_ui/transcript_view.h"
#include "core/clock.h"
#include "support/chat_turn_script.h"
#include "support/scripted_model.h"

using namespace varnok;

// Both arguments are expanded twice, in the comparison and in the message, so pass expressions
// without side effects. A failure returns from the enclosing function, which must therefore return
// void. Objects of ordered_json compare their keys in order, so {"role", "content"} differs from
// {"content", "role"}.
#define JSON_EQ(a, b) QVERIFY2((a) == (b), ((a).dump() + " != " + (b).dump()).c_str())
using varnok::test::HttpResponse;
using varnok::test::ScriptedModel;
using varnok::test::kHel;
using varnok::test::kLo;
using varnok::test::local_settings;
using varnok::test::push_conversational_preamble;

namespace {
// Strings come back without JSON quotes; another type comes back as its dump, so a null field
// shows as "null" in a failed comparison instead of throwing.
QString txt(const ordered_json& v) { return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString::fromStdString(v.dump()); }

// Tests search for this exact text in tooltips, button labels, the transcript and the dumped
// store, so it must not occur there for any other reason.
const char* const kKey = "sk-secret-4711";

// The dashboard page's side of the popup: the stored object in its stored form, and a saver that
// refreshes the popup afterwards.
struct Owner {
  // Starts as JSON null, which stands for a dashboard with nothing configured. Tests that need a
  // provider fill it before make(), since the popup reads it through settings_getter.
  ordered_json stored;
  int saves = 0;
  int applies = 0;
  // Returned by apply whatever calls it is given, so the reported text depends on this list and
  // not on the tools in the reply.
  QStringList notes{"Added item: Netflix"};
  // Not owned. It must not point to a destroyed popup when settings are saved, because the saver
  // calls through it.
  FinanceAIDialog* popup = nullptr;

  // The lambdas hold this Owner's address, so it has to outlive the popup and must not be moved.
  // The tests declare the Owner first, which makes it the last to be destroyed.
  AiPopupCallbacks callbacks() {
    return {
        .items_getter = [] { return QList<SubscriptionItem>(); },
        .language_getter = [] { return QStringLiteral("en"); },
        .apply = [this](const ToolCalls&) { ++applies; return notes; },
        .verify = [](const ToolCalls&, const QStringList&) { return std::pair<bool, QString>(true, QString()); },
        .settings_getter = [this] { return stored; },
        .settings_saver =
            [this](const ordered_json& s) {
              // Converting here means later reads through settings_getter see the stored form and
              // not what the popup passed in, just as after a restart.
              stored = _ai_chat_storage_form(s);
              ++saves;
              // Null while make() is still constructing the popup, so a save from the constructor
              // would only store.
              if (popup) popup->_refresh_provider();
            },
        .open_settings = {},
    };
  }
  FinanceAIDialog* make(QWidget* parent = nullptr) {
    popup = new FinanceAIDialog(callbacks(), parent);
    return popup;
  }
  // The const operator[] needs existing keys, so call this only once a save, or the test itself,
  // has put the session and its messages in the store.
  ordered_json stored_messages(int session = 0) const { return stored["sessions"][session]["messages"]; }
};

// This and the next two helpers find widgets by object name. A renamed widget yields a null
// pointer, which the callers use unchecked.
QString html_of(FinanceAIDialog* p) { return p->findChild<QTextBrowser*>("_conversation_browser")->toHtml(); }
ComposerEdit* composer(FinanceAIDialog* p) { return p->findChild<ComposerEdit*>("_input"); }
QPushButton* button(FinanceAIDialog* p, const char* name) { return p->findChild<QPushButton*>(name); }

ordered_json message(const char* role, const QString& content) {
  return {{"role", role}, {"content", content.toStdString()}};
}

// Waits for both the turn to end and the busy state to clear, running the event loop meanwhile so
// that network replies are handled. Returns false after 20 seconds, hence the QVERIFY around the
// calls.
bool wait_idle(FinanceAIDialog* p) {
  return QTest::qWaitFor([p] { return !p->turn_running() && !p->busy(); }, 20000);
}

}  // namespace

// Qt Test runs the private slots as separate test functions, and a slot named x_data supplies the
// rows for x. Each test builds its own objects, so no state passes from one to the next.
class TestFinanceAIDialog : public QObject {
  Q_OBJECT

 private slots:
  void not_ready_provider_disables_the_composer() {
    Owner owner;
    std::unique_ptr<FinanceAIDialog> p(owner.make());
    ComposerEdit* input = composer(p.get());
    QVERIFY(!input->isEnabled());
    QVERIFY(input->isReadOnly());
    QCOMPARE(input->placeholderText(), "Configure a model first");
    QCOMPARE(button(p.get(), "_provider_btn")->text(), "Provider Not Ready");
    QVERIFY(!p->findChild<SendButton*>("_send")->isEnabled());
    QCOMPARE(p->findChild<SendButton*>("_send")->color(), QColor("#3a3a3a"));
    // Settings without sessions: one new session, reaching the store only at a save.
    QCOMPARE(p->sessions().size(), 1u);
    QCOMPARE(txt(p->sessions()[0]["title"]), "New Chat");
    QCOMPARE(owner.saves, 0);
    p->hide();
    p->show();
    p->hide();
    // Only a lower bound: what matters is that showing and hiding stores the new session with its
    // id, not how many saves that takes.
    QVERIFY(owner.saves >= 1);
    QCOMPARE(txt(owner.stored["current_session_id"]), p->current_session_id());
  }

  // Return sends, Shift+Return breaks the line, Ctrl+Return sends; blanks never send, and a second
  // Return while the turn runs sends nothing.
  void composer_keys_and_a_streamed_turn() {
    ScriptedModel model;
    push_conversational_preamble(model);
    model.push_stream({kHel, kLo, "data: [DONE]"}, 250);
    Owner owner;
    owner.stored = local_settings(model.base_url(), kKey);
    std::unique_ptr<FinanceAIDialog> p(owner.make());
    p->show();
    ComposerEdit* input = composer(p.get());
    auto* send = p->findChild<SendButton*>("_send");
    QVERIFY(input->isEnabled() && !input->isReadOnly());
    QCOMPARE(input->placeholderText(), "Type your message");
    QCOMPARE(button(p.get(), "_provider_btn")->text(), "Local: m-1");

    // Three spaces count as no message: the send button stays off and Return leaves the history
    // empty.
    QTest::keyClicks(input, "   ");
    QVERIFY(!send->isEnabled());
    QTest::keyClick(input, Qt::Key_Return);
    QCOMPARE(p->history().size(), 0u);
    // Removes the spaces, so that the text sent below is exactly "tell", a line break and "me".
    input->clear();
    QTest::keyClicks(input, "tell");
    QTest::keyClick(input, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(input, "me");
    QCOMPARE(input->toPlainText(), "tell\nme");
    QVERIFY(send->isEnabled());
    QCOMPARE(send->color(), QColor("#ffffff"));
    QTest::keyClick(input, Qt::Key_Return, Qt::ControlModifier);

    // Checked straight after the key press, before the reply text arrives. The user's message is
    // already in the store at this point, while "Thinking..." is held only as stream text and not
    // as a history entry.
    QVERIFY(p->busy());
    QCOMPARE(input->toPlainText(), QString());
    QCOMPARE(p->stream_text(), "Thinking...");
    QVERIFY(html_of(p.get()).contains("Thinking..."));
    QVERIFY(p->conversation_expanded());
    QCOMPARE(p->height(), FinanceAIDialog::FULL_H);
    QVERIFY(input->isReadOnly() && !send->isEnabled() && !button(p.get(), "_history_btn")->isEnabled());
    JSON_EQ(owner.stored_messages(), ordered_json::array({message("user", "tell\nme")}));

    input->setPlainText("again");  // read-only only stops typing
    QTest::keyClick(input, Qt::Key_Return);
    // This state exists only between the two deltas: kHel gives "Hel" and kLo completes it to
    // "Hello". The stream therefore has to pause long enough for the polling to catch it.
    QVERIFY(QTest::qWaitFor([&] { return p->stream_text() == "Hel"; }, 20000));
    // The delta's redraw runs at once, or within a frame of the previous redraw.
    QVERIFY(QTest::qWaitFor([&] { return html_of(p.get()).contains("Hel"); }, 1000));
    QVERIFY(html_of(p.get()).contains("Hel"));
    QVERIFY(!html_of(p.get()).contains("Thinking..."));
    QVERIFY(wait_idle(p.get()));
    JSON_EQ(p->history(), ordered_json::array({message("user", "tell\nme"), message("assistant", "Hello")}));
    JSON_EQ(owner.stored_messages(), p->history());
    // One turn takes five requests: those answered by the preamble, then the stream. Had the
    // Return pressed during the turn been accepted, its requests would raise the count.
    QCOMPARE(model.request_count(), 5);
    QVERIFY(!input->isReadOnly());
    QVERIFY(send->isEnabled());  // "again" is still there
  }

  // A stream of headers and "[DONE]" alone answered nothing: the turn says so, and that reply is
  // not given to the model as history at the next turn.
  void empty_stream_says_no_answer() {
    ScriptedModel model;
    push_conversational_preamble(model);
    // A line starting with a colon is a comment in an event stream, so this stream ends without a
    // single delta.
    model.push_stream({": keep-alive", "data: [DONE]"});
    push_conversational_preamble(model);
    model.push_stream({kHel, "data: [DONE]"});
    Owner owner;
    owner.stored = local_settings(model.base_url(), kKey);
    std::unique_ptr<FinanceAIDialog> p(owner.make());
    composer(p.get())->setPlainText("hi");
    QTest::keyClick(composer(p.get()), Qt::Key_Return);
    QVERIFY(wait_idle(p.get()));
    const QString no_answer = "The model returned no answer. Please try again.";
    JSON_EQ(p->history(), ordered_json::array({message("user", "hi"), message("assistant", no_answer)}));
    JSON_EQ(owner.stored_messages(), p->history());
    QCOMPARE(owner.applies, 0);

    composer(p.get())->setPlainText("again");
    QTest::keyClick(composer(p.get()), Qt::Key_Return);
    QVERIFY(wait_idle(p.get()));
    QCOMPARE(model.request_count(), 10);
    // The first turn made requests 0 to 4, so 5 to 9 belong to the second. None of them may carry
    // the "no answer" text, although it stands in the visible history and in the store.
    for (int i = 5; i < 10; ++i) {
      const QJsonDocument body(model.body(i));
      QVERIFY2(!body.toJson().contains(no_answer.toUtf8()), body.toJson().constData());
    }
    // Shows that earlier messages do reach the model. Without this, the loop above would also pass
    // if no history were sent at all.
    QVERIFY(QJsonDocument(model.body(5)).toJson().contains("\"hi\""));
    JSON_EQ(p->history().back(), message("assistant", "Hel"));
  }

  // A key is never sent in clear: a custom provider on plain http to another host is not ready
  // and says why; on any loopback address it works.
  void key_only_over_https_or_loopback() {
    Owner owner;
    owner.stored = local_settings("http://192.0.2.10/v1", kKey);
    std::unique_ptr<FinanceAIDialog> p(owner.make());
    QVERIFY(!composer(p.get())->isEnabled());
    QCOMPARE(button(p.get(), "_provider_btn")->text(), "Provider Not Ready");
    const QString tip = button(p.get(), "_provider_btn")->toolTip();
    QVERIFY2(tip.startsWith("Provider is not ready: The API key is sent only over https"), qPrintable(tip));
    // Calls _run() directly because the disabled composer would swallow the key. The refusal must
    // hold there too: it leaves a notice, adds nothing to the history and starts no turn.
    p->input_->setPlainText("hi");
    p->_run();
    QVERIFY(p->notice().contains("only over https"));
    QCOMPARE(p->history().size(), 0u);
    QVERIFY(!p->turn_running());

    Owner zh_owner;
    zh_owner.stored = local_settings("http://192.0.2.10/v1", kKey);
    AiPopupCallbacks zh_callbacks = zh_owner.callbacks();
    // Replaced before the popup is built, so its first texts are already in the other language.
    // The popup is constructed without make(), which leaves zh_owner.popup null.
    zh_callbacks.language_getter = [] { return QStringLiteral("zh"); };
    std::unique_ptr<FinanceAIDialog> zh(new FinanceAIDialog(zh_callbacks));
    QVERIFY2(button(zh.get(), "_provider_btn")->toolTip().contains("https"), "");
    QVERIFY(button(zh.get(), "_provider_btn")->toolTip().startsWith("当前模型还不能使用：API Key 只通过 https 发送"));

    ScriptedModel model("127.0.0.2");
    push_conversational_preamble(model);
    model.push_stream({kHel, kLo, "data: [DONE]"});
    Owner local;
    local.stored = local_settings(model.base_url(), kKey);
    // Confirms that the connection is plain http, so the key is accepted here because of the
    // loopback address and not because of encryption.
    QVERIFY(model.base_url().startsWith("http://127.0.0.2:"));
    std::unique_ptr<FinanceAIDialog> q(local.make());
    composer(q.get())->setPlainText("hi");
    QTest::keyClick(composer(q.get()), Qt::Key_Return);
    QVERIFY(wait_idle(q.get()));
    JSON_EQ(q->history().back(), message("assistant", "Hello"));
    // Looks at the first request of the turn: the key goes out from the preamble on, not just with
    // the stream.
    QCOMPARE(model.requests().first().headers.value("authorization"), QByteArray("Bearer ") + kKey);
  }

  // A failure replaces the placeholder or the partial reply; a blank text becomes "Request failed.";
  // without a pending reply it is only a notice.
  void failures() {
    ScriptedModel model;
    // Rejects the very first request. The turn ends there, which is why the count below is 1, and
    // the error's message text becomes the assistant's reply.
    model.push(HttpResponse::json(R"({"error":{"message":"Invalid API key"}})", 401));
    Owner owner;
    owner.stored = local_settings(model.base_url(), kKey);
    std::unique_ptr<FinanceAIDialog> p(owner.make());
    composer(p.get())->setPlainText("hi");
    QTest::keyClick(composer(p.get()), Qt::Key_Return);
    QVERIFY(wait_idle(p.get()));
    JSON_EQ(p->history(), ordered_json::array({message("user", "hi"), message("assistant", "Invalid API key")}));
    QCOMPARE(model.request_count(), 1);

    // Blank stream text means that no reply is pending, so the failure must not add to the two
    // history entries. The blank error text is replaced by the default wording.
    p->stream_text_ = "   ";
    p->_on_stream_failed("  ");
    QCOMPARE(p->history().size(), 2u);
    QCOMPARE(p->notice(), "Request failed.");
    QVERIFY(html_of(p.get()).contains("Request failed."));
    // The notice lasts only until the next redraw, as it is not part of the history.
    p->_refresh_conversation_view();
    QVERIFY(!html_of(p.get()).contains("Request failed."));
    // With a partial reply pending, the same call does add an entry: the error text takes the
    // place of "partial" and is stored.
    p->stream_text_ = "partial";
    p->_on_stream_failed("");
    JSON_EQ(p->history().back(), message("assistant", "Request failed."));
    JSON_EQ(owner.stored_messages(), p->history());
    QVERIFY(!html_of(p.get()).contains("partial"));
  }

  // Both rows use the same reply and differ only in requires_tools. With true, the tools are
  // applied once and a report follows the message; with false, only the message text is kept and
  // apply is not called.
  void completions_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("requires_tools");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<int>("applies");
    // Two raw string literals that the compiler joins into one JSON text.
    const QString netflix = R"({"message":"Added Netflix.","tools":[{"tool":"add","name":"Netflix","category":"cost",)"
                            R"("tag":"AI","billing_type":"monthly","amount":15,"currency":"USD"}]})";
    QTest::newRow("applied") << netflix << true
                             << QStringList{"Added Netflix.", "Applied to dashboard:\nAdded item: Netflix"} << 1;
    QTest::newRow("not required, envelope shown") << netflix << false << QStringList{"Added Netflix."} << 0;
  }
  void completions() {
    QFETCH(QString, reply);
    QFETCH(bool, requires_tools);
    QFETCH(QStringList, stored);
    QFETCH(int, applies);
    Owner owner;
    owner.stored = local_settings("http://127.0.0.1:9/v1", kKey);
    std::unique_ptr<FinanceAIDialog> p(owner.make());
    // Sets by hand what a running turn would hold, then calls the completion handler. No model is
    // needed, as the loopback address only has to make the provider count as configured.
    p->pending_prompt_ = "add Netflix 15 USD monthly";
    p->history_.push_back(message("user", p->pending_prompt_));
    p->stream_text_ = "Thinking...";
    p->busy_ = true;
    p->_on_stream_completed(reply, {}, "finance_action", requires_tools);
    QCOMPARE(owner.applies, applies);
    QStringList seen;
    // Starts at 1 to skip the user's message pushed above.
    for (std::size_t i = 1; i < p->history().size(); ++i) {
      seen << QString::fromStdString(p->history()[i]["content"].get<std::string>());
    }
    QCOMPARE(seen, stored);
    QVERIFY(!p->busy());
    QCOMPARE(p->stream_text(), QString());
  }

  // The model claims "Added Netflix." but sends an empty tool list although tools were required.
  // The claim must not be shown as it stands: another text is stored in its place. That text is
  // the only entry, since no user message was pushed here.
  void required_tools_without_calls_applies_nothing() {
    Owner owner;
    owner.stored = local_settings("http://127.0.0.1:9/v1", kKey);
    std::unique_ptr<FinanceAIDialog> p(owner.make());
    p->pending_prompt_ = "add Netflix 15 USD monthly";
    p->_on_stream_completed(R"({"message":"Added Netflix.","tools":[]})", {}, "finance_action", true);
    QCOMPARE(owner.applies, 0);
    QCOMPARE(p->history().size(), 1u);
    const QString text = QString::fromStdString(p->history()[0]["content"].get<std::string>());
    QVERIFY2(text != "Added Netflix.", qPrintable(text));
    // A server note heads the report with the server monitor.
    owner.notes = QStringList{"Added server: hk-1"};
    p->_report_applied_notes(owner.notes);
    JSON_EQ(p->history().back(), message("assistant", "Applied to server monitor:\nAdded server: hk-1"));
  }

  void transcript_shows_text_literally() {
    Owner owner;
    owner.stored = local_settings("http://127.0.0.1:9/v1", kKey);
    owner.stored["sessions"] = ordered_json::array(
        {{{"id", "s1"}, {"title", "t"}, {"updated_at", "2024-01-01 00:00:00"},
          {"messages", {message("user", "<b>x</b>\nnext"), message("assistant", R"({"message":"ok","tools":[]})"),
                        message("assistant", "<img src=\"a.png\"><a href=\"http://x\">l</a>")}}}});
    owner.stored["current_session_id"] = "s1";
    std::unique_ptr<FinanceAIDialog> p(owner.make());
    // A stored conversation opens collapsed; the toggle bar expands it.
    QVERIFY(!p->conversation_expanded());
    QCOMPARE(p->height(), FinanceAIDialog::EMPTY_H);
    button(p.get(), "_conversation_toggle")->click();
    QCOMPARE(p->height(), FinanceAIDialog::FULL_H);
    auto* view = p->findChild<QTextBrowser*>("_conversation_browser");
    // Three stored messages give two blocks: the assistant message holding an envelope with an
    // empty tool list is left out, not shown as raw JSON or as "ok". The tags in the other two
    // appear as typed.
    QCOMPARE(view->toPlainText(), QString::fromUtf8("You\n<b>x</b>\nnext\nAI\n<img src=\"a.png\"><a href=\"http://x\">l</a>"));
    QVERIFY(!view->openLinks() && !view->openExternalLinks() && view->isReadOnly());
    // Escaped text would appear as "&lt;img" in the HTML, so a plain "<img" would mean that a real
    // image element had been created.
    QVERIFY(!view->toHtml().contains("<img"));
    // The key is nowhere in the window's texts.
    for (QWidget* w : p->findChildren<QWidget*>()) {
      QVERIFY(!w->toolTip().contains(kKey));
      if (auto* b = qobject_cast<QPushButton*>(w)) QVERIFY(!b->text().contains(kKey));
    }
    QVERIFY(!view->toHtml().contains(kKey));
    QVERIFY(owner.stored.dump().find(kKey) != std::string::npos);  // given in clear by the test only
    // Showing and hiding makes the popup save, and the Owner's saver turns the settings into their
    // stored form. Afterwards the key's text is gone from the whole dump and a protected field is
    // filled instead.
    p->show();
    p->hide();
    QVERIFY(owner.stored.dump().find(kKey) == std::string::npos);
    QCOMPARE(txt(owner.stored["custom_providers"][0]["api_key"]), "");
    QVERIFY(!owner.stored["custom_providers"][0]["api_key_protected"].get<std::string>().empty());
  }

  // A scroll bar held through redraws lets go once the transcript fits again.
  void transcript_scroll_bar_follows_the_content() {
    QTextBrowser view;
    view.resize(300, 200);
    view.show();
    QScrollBar* bar = view.verticalScrollBar();
    ordered_json many = ordered_json::array();
    // Thirty messages are far more than fit into 200 pixels, so the bar must show. Even indexes
    // are the user's, odd ones the assistant's.
    for (int i = 0; i < 30; ++i) many.push_back(message(i % 2 ? "assistant" : "user", "line"));
    set_transcript_html(&view, _chat_transcript_html(many, "en"));
    QVERIFY(bar->isVisible());
    many.push_back(message("assistant", "one more"));
    set_transcript_html(&view, _chat_transcript_html(many, "en"));
    QVERIFY(bar->isVisible());
    QVERIFY(view.toPlainText().endsWith("AI\none more"));
    set_transcript_html(&view, _chat_transcript_html(ordered_json::array({message("user", "hi")}), "en"));
    QVERIFY(!bar->isVisible());
    QCOMPARE(view.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    // With the bar gone the viewport must regain the full width, so no strip may stay reserved for
    // it.
    QCOMPARE(view.viewport()->width(), view.contentsRect().width());
    QCOMPARE(view.toPlainText(), "You\nhi");
  }

  // The input is 88 pixels high at rest and 144 at most. Five lines land in between, twelve hit
  // the limit. The surrounding box has to grow by the same amount as the input, or the text would
  // be squeezed.
  void composer_grows_with_its_lines() {
    Owner owner;
    owner.stored = local_settings("http://127.0.0.1:9/v1", kKey);
    std::unique_ptr<FinanceAIDialog> p(owner.make());
    p->show();
    ComposerEdit* input = composer(p.get());
    QFrame* box = p->findChild<QFrame*>("SimpleInputBox2");
    QCOMPARE(input->height(), 88);
    const int box_before = box->height();
    input->setPlainText("1\n2\n3\n4\n5");
    QVERIFY(input->height() > 88 && input->height() < 144);
    QCOMPARE(box->height() - box_before, input->height() - 88);
    input->setPlainText("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12");
    QCOMPARE(input->height(), 144);
  }

  void sessions() {
    int minute = 0;
    // The lambda reads minute whenever the time is asked for, so ++minute moves the clock on:
    // minute 1 is 09:01:00. The test advances it before steps that stamp a session, because equal
    // stamps would leave the order of sessions undecided.
    ScopedTestClock clock([&] { return QDateTime(QDate(2024, 5, 1), QTime(9, 0)).addSecs(60 * minute); });
    Owner owner;
    owner.stored = local_settings("http://127.0.0.1:9/v1", kKey);
    std::unique_ptr<FinanceAIDialog> p(owner.make());
    const QString first = p->current_session_id();
    p->history_.push_back(message("user", "  A long first message that goes past twenty-eight "));
    ++minute;
    p->_persist_sessions();
    // The title is the first user message, trimmed and cut to 28 characters: "A long first message
    // that " has 26, which leaves room for just "go" of "goes".
    QCOMPARE(txt(owner.stored["sessions"][0]["title"]), "A long first message that go");
    QCOMPARE(txt(owner.stored["sessions"][0]["updated_at"]), "2024-05-01 09:01:00");

    // A new chat from the expanded popup keeps its height and shows the empty card.
    p->conversation_expanded_ = true;
    p->_sync_conversation_area();
    QCOMPARE(p->height(), 680);
    ++minute;
    button(p.get(), "_new_chat_btn")->click();
    QCOMPARE(p->height(), 680);
    QVERIFY(p->findChild<QWidget*>("_conversation_card")->isVisibleTo(p.get()));
    QVERIFY(p->findChild<QWidget*>("_conversation_empty")->isVisibleTo(p.get()));
    QCOMPARE(p->sessions().size(), 2u);
    const QString second = p->current_session_id();
    QVERIFY(second != first);
    // A new chat over an empty chat still adds one.
    ++minute;
    button(p.get(), "_new_chat_btn")->click();
    QCOMPARE(owner.stored["sessions"].size(), 3u);

    // Deleting the open session opens the newest remaining one.
    const QString third = p->current_session_id();
    p->_delete_session(third);
    QCOMPARE(p->current_session_id(), second);
    QCOMPARE(p->sessions().size(), 2u);
    ++minute;
    p->_on_session_selected(first);
    QCOMPARE(p->current_session_id(), first);
    QCOMPARE(p->history().size(), 1u);
    QVERIFY(p->conversation_expanded());
    // Opening a session also saves, and puts it at the head of the stored list.
    QCOMPARE(txt(owner.stored["sessions"][0]["id"]), first);

    // The 25th session drops the oldest stamp.
    for (int i = 0; i < 23; ++i) {
      ++minute;
      button(p.get(), "_new_chat_btn")->click();
    }
    QCOMPARE(owner.stored["sessions"].size(), 24u);
    QVERIFY(find_if(owner.stored["sessions"].begin(), owner.stored["sessions"].end(), [&](const ordered_json& s) {
              return s["id"] == second.toStdString();
            }) == owner.stored["sessions"].end());

    // A restart reads the sessions and the open one back.
    const QString open = p->current_session_id();
    p.reset();
    // The old popup is destroyed. Until make() sets the new pointer, a save would otherwise call
    // into it.
    owner.popup = nullptr;
    std::unique_ptr<FinanceAIDialog> again(owner.make());
    QCOMPARE(again->current_session_id(), open);
    QCOMPARE(again->sessions().size(), 24u);

    // While a turn runs the sessions stay as they are.
    again->busy_ = true;
    again->_delete_session(open);
    again->_start_new_chat();
    again->_load_session(first);
    QCOMPARE(again->current_session_id(), open);
    QCOMPARE(again->sessions().size(), 24u);
  }

  void sessions_button_toggles_the_list() {
    Owner owner;
    std::unique_ptr<FinanceAIDialog> p(owner.make());
    p->show();
    QPushButton* history = button(p.get(), "_history_btn");
    history->click();
    AISessionsDialog* list = p->sessions_dialog();
    QVERIFY(list && list->isVisible());
    QCOMPARE(list->size(), QSize(420, 460));
    QCOMPARE(list->findChildren<QPushButton*>("session_open").size(), 1);
    // Taken while the list is open, so that the difference shows exactly one save for closing it.
    const int saves = owner.saves;
    history->click();
    QVERIFY(!list->isVisible());
    QCOMPARE(owner.saves, saves + 1);
    history->click();
    // A press inside the list keeps the popup; the delete button removes the row in place.
    QTest::mouseClick(list->findChildren<QPushButton*>("session_delete").at(0), Qt::LeftButton);
    QVERIFY(p->isVisible());
    QVERIFY(list->isVisible());
    // Lets pending events run, so that the rows are counted after the list has settled.
    QTest::qWait(0);
    QCOMPARE(list->findChildren<QPushButton*>("session_open").size(), 1);  // the list is never empty
    p->hide();
    QVERIFY(!list->isVisible());
  }

  // "entry" is the position in the menu, and -1 closes it without choosing. Choosing an OpenRouter
  // entry changes both the active provider and the model. Choosing the custom one leaves
  // openrouter_model alone, and still saves once though it was active already.
  void provider_menu_data() {
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("active");
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("saves");
    QTest::newRow("openrouter") << 0 << "openrouter" << "kwaipilot/kat-coder-pro-v2" << 1;
    QTest::newRow("custom") << 2 << "Local" << "a/b" << 1;
    QTest::newRow("no choice") << -1 << "Local" << "a/b" << 0;
  }
  void provider_menu() {
    QFETCH(int, entry);
    QFETCH(QString, active);
    QFETCH(QString, model);
    QFETCH(int, saves);
    Owner owner;
    owner.stored = local_settings("http://127.0.0.1:9/v1", kKey);
    owner.stored["openrouter_model"] = "a/b";
    owner.stored["openrouter_models"] = {"kwaipilot/kat-coder-pro-v2", "a/b"};
    std::unique_ptr<FinanceAIDialog> p(owner.make());
    p->show();
    QStringList texts;
    QTimer poll;
    poll.setInterval(10);
    // The button's click does not return until the menu has closed, so the timer has to work the
    // menu from inside that call. It polls every 10 ms until the menu is visible, then stops
    // itself so that it acts only once.
    connect(&poll, &QTimer::timeout, [&] {
      QMenu* menu = p->findChild<QMenu*>();
      if (!menu || !menu->isVisible()) return;
      poll.stop();
      // Copied before the menu is closed, as its actions may not outlive it.
      for (QAction* a : menu->actions()) texts << a->text();
      if (entry < 0) menu->close();
      else {
        menu->setActiveAction(menu->actions().at(entry));
        QTest::keyClick(menu, Qt::Key_Return);
      }
    });
    poll.start();
    button(p.get(), "_provider_btn")->click();
    // OpenRouter models come first, in their stored order, then the custom provider. The row
    // numbers above depend on this order.
    QCOMPARE(texts, (QStringList{QString::fromUtf8("OpenRouter · kwaipilot/kat-coder-pro-v2"),
                                 QString::fromUtf8("OpenRouter · a/b"), QString::fromUtf8("Custom · Local · m-1")}));
    QCOMPARE(owner.saves, saves);
    QCOMPARE(QString::fromStdString(owner.stored["active_provider"].get<std::string>()), active);
    QCOMPARE(QString::fromStdString(owner.stored["openrouter_model"].get<std::string>()), model);
  }

  // Closed by the window system during its turn, the popup reports `finished` only when the turn
  // has ended; reopened meanwhile, it never reports it.
  void finished_waits_for_the_turn() {
    ScriptedModel model;
    push_conversational_preamble(model);
    model.push_stream({kHel, kLo, "data: [DONE]"}, 400);
    Owner owner;
    owner.stored = local_settings(model.base_url(), kKey);
    std::unique_ptr<FinanceAIDialog> p(owner.make());
    QSignalSpy finished(p.get(), &AiPopupHandle::finished);
    p->show();
    composer(p.get())->setPlainText("tell me");
    QTest::keyClick(composer(p.get()), Qt::Key_Return);
    // Closes the window while the stream is still under way. The popup hides at once, but the turn
    // goes on and its reply is stored all the same.
    p->close();
    QVERIFY(!p->isVisible());
    QCOMPARE(finished.count(), 0);
    QVERIFY(wait_idle(p.get()));
    QCOMPARE(finished.count(), 1);
    JSON_EQ(owner.stored_messages(), ordered_json::array({message("user", "tell me"), message("assistant", "Hello")}));

    // Without a turn the report is at once.
    p->show();
    p->close();
    QCOMPARE(finished.count(), 2);
  }

  void escape_and_presses_elsewhere_dismiss() {
    Owner owner;
    QWidget main;
    main.resize(900, 700);
    auto* ai = new QPushButton("AI", &main);
    // A press on the button with this name leaves the popup open, while a press on the other one
    // closes it.
    ai->setObjectName("_floating_ai_btn");
    ai->setGeometry(20, 600, 50, 50);
    auto* other = new QPushButton("other", &main);
    other->setGeometry(200, 100, 80, 30);
    QSignalSpy clicked(other, &QPushButton::clicked);
    main.show();
    // The main window is the parent and deletes the popup, so no unique_ptr holds it here.
    FinanceAIDialog* p = owner.make(&main);
    p->open_animated();
    QVERIFY(p->isVisible() && p->tracking_clicks());
    QVERIFY(QTest::qWaitFor([&] { return !p->animating(); }));
    QCOMPARE(p->windowOpacity(), 1.0);
    QTest::mouseClick(ai, Qt::LeftButton);
    QVERIFY(p->isVisible() && !p->animating());
    QTest::mouseClick(other, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);  // the press still acts
    QVERIFY(QTest::qWaitFor([&] { return !p->isVisible(); }));
    QVERIFY(!p->tracking_clicks());
    p->open_animated();
    QVERIFY(QTest::qWaitFor([&] { return !p->animating(); }));
    // The key goes to a button of the main window, not to the popup, so the popup has to notice
    // Escape outside its own widgets.
    QTest::keyClick(other, Qt::Key_Escape);
    QVERIFY(QTest::qWaitFor([&] { return !p->isVisible(); }));
    // Opening during a close starts the opening afresh.
    p->open_animated();
    QVERIFY(QTest::qWaitFor([&] { return !p->animating(); }));
    p->close_animated();
    p->open_animated();
    // The opacity is back at 0 because the second call restarts the fade-in. Once it ends, the
    // popup must be visible and at its target position, so nothing of the interrupted close may
    // hide or shift it.
    QCOMPARE(p->windowOpacity(), 0.0);
    QVERIFY(QTest::qWaitFor([&] { return !p->animating(); }));
    QVERIFY(p->isVisible());
    QCOMPARE(p->pos(), p->_popup_target_pos());
  }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestFinanceAIDialog)
#include "tst_finance_ai_dialog.moc"
