/*
 * Drives the Wise token panel by clicks and key presses, while one loopback HTTP server plays the
 * rate service and a second stands for a foreign origin. A test first sets the environment, the
 * stored token and the server's answer, then builds the panel, which is told at construction
 * whether a token is saved or comes from the environment. A token test runs through the event
 * loop, and its outcome is read from the hint, the buttons and the requests counted. Saving and
 * clearing work on the real store under LOCALAPPDATA, so init has to clear it between tests.
 */
#include "app/wise_token_panel.h"

#include "app/wise_token_store.h"
#include "tests/support/loopback_http_server.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>

using namespace varnok;
using varnok::test::HttpRequest;
using varnok::test::HttpResponse;
using varnok::test::LoopbackHttpServer;

namespace {

// Passes because it is an array with an entry whose target is not blank and whose rate is a JSON
// number. The failing rows of reply_rules each break one of these points.
const QByteArray kGoodBody = R"([{"source":"EUR","target":"USD","rate":1.08,"time":"2026-01-01"}])";

QString en(const QString& key) { return translate(QStringLiteral("en"), key); }

// A panel wired the way the main window answers a token change.
std::unique_ptr<WiseTokenPanel> make_panel() {
  // Both flags are read here, at construction, so a test must save its token or set WISE_API_TOKEN
  // before it calls make_panel.
  auto panel = std::make_unique<WiseTokenPanel>(has_saved_wise_token(), has_wise_token_env(), en, QStringLiteral("en"));
  WiseTokenPanel* p = panel.get();
  // Reads the store again after a save or clear and feeds the result back, so the panel's state
  // follows the store. With p as context object the connection ends with the panel, and the raw
  // pointer is not used after that.
  QObject::connect(p, &WiseTokenPanel::wise_token_changed, p,
                   [p] { p->set_wise_token_state(has_saved_wise_token(), has_wise_token_env()); });
  return panel;
}

// Sends key events character by character, so the panel's edit handling runs as it does for a
// user. A read-only field ignores them: with a saved token, click edit_button first.
void type_token(WiseTokenPanel& panel, const QString& text) { QTest::keyClicks(panel.token_edit, text); }

// Runs the event loop until the panel drops its testing flag, which lets the network reply be
// handled. Gives false after 10 seconds, so a test that hangs fails instead of blocking the run.
bool wait_test_done(WiseTokenPanel& panel) {
  return QTest::qWaitFor([&] { return !panel._wise_token_testing; }, 10000);
}

}  // namespace

class TestWiseTokenPanel : public QObject {
  Q_OBJECT

 private:
  // Lives as long as the test object. Its address is put in the environment once, so tests change
  // the handler and not the server.
  std::unique_ptr<LoopbackHttpServer> server_;
  // Listens on its own port, which is enough to make it another origin. Its request count shows
  // whether a redirect was followed.
  std::unique_ptr<LoopbackHttpServer> other_;

  // Sets the answer for later requests. The lambda holds its own copy of the response, so a test
  // may pass in a local one.
  void serve(HttpResponse response) {
    server_->set_handler([response](const HttpRequest&) { return response; });
  }

 private slots:
  void initTestCase() {
    server_ = std::make_unique<LoopbackHttpServer>([](const HttpRequest&) { return HttpResponse::json(kGoodBody); });
    other_ = std::make_unique<LoopbackHttpServer>([](const HttpRequest&) { return HttpResponse::json(kGoodBody); });
    // Read once, at the first use of the rate-source table.
    qputenv("VARNOK_WISE_RATES_URL", (server_->base_url() + "/v1/rates?source=EUR").toUtf8());
  }

  // Runs before each test and each data row. It resets what outlives a panel, because a failed
  // check returns from the test early and skips any tidying at its end.
  void init() {
    qunsetenv("WISE_API_TOKEN");
    clear_saved_wise_token();
    serve(HttpResponse::json(kGoodBody));
  }

  void reply_rules_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::newRow("object") << QByteArray(R"({"target":"USD","rate":1.1})") << false;
    QTest::newRow("empty array") << QByteArray("[]") << false;
    QTest::newRow("empty target") << QByteArray(R"([{"target":"","rate":1.1}])") << false;
    // Two spaces count as no target, so being non-empty is not enough.
    QTest::newRow("blank target") << QByteArray(R"([{"target":"  ","rate":1.1}])") << false;
    QTest::newRow("rate as text") << QByteArray(R"([{"target":"USD","rate":"1.1"}])") << false;
    QTest::newRow("rate as boolean") << QByteArray(R"([{"target":"USD","rate":true}])") << false;
    QTest::newRow("not json") << QByteArray("<html>nope</html>") << false;
    QTest::newRow("good") << kGoodBody << true;
    // Entries of the wrong shape are passed over, not fatal: the number, the text and the object
    // with an empty target do not count, and the JPY entry at the end makes the reply good.
    QTest::newRow("good after others") << QByteArray(R"([1,"x",{"target":""},{"target":"JPY","rate":160}])") << true;
  }
  void reply_rules() {
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QCOMPARE(wise_rates_reply_ok(body), ok);
  }

  void test_request_carries_trimmed_token_and_app_identity() {
    auto panel = make_panel();
    // White space on both sides must be gone as soon as the text is pasted; the field then shows
    // the same seven characters that the Authorization header carries later.
    QApplication::clipboard()->setText(QStringLiteral("  tok-123 \t"));
    panel->token_edit->setFocus();
    panel->token_edit->paste();
    QCOMPARE(panel->token_edit->text(), QStringLiteral("tok-123"));
    QVERIFY(panel->test_button->isEnabled());
    QVERIFY(!panel->save_button->isEnabled());

    // The count runs on across tests, so only the difference from here says what this click sent.
    const int before = server_->request_count();
    panel->test_button->click();
    QVERIFY(wait_test_done(*panel));
    QCOMPARE(server_->request_count(), before + 1);
    const HttpRequest req = server_->requests().last();
    QCOMPARE(req.method, QByteArray("GET"));
    QCOMPARE(req.path, QByteArray("/v1/rates?source=EUR"));
    QCOMPARE(req.headers.value("user-agent"), QByteArray("Varnok"));
    QCOMPARE(req.headers.value("authorization"), QByteArray("Bearer tok-123"));
    // A client sends Upgrade and HTTP2-Settings to ask for HTTP/2 over plain http. The request
    // must not ask for that switch.
    QVERIFY(!req.headers.contains("upgrade"));
    QVERIFY(!req.headers.contains("http2-settings"));

    QCOMPARE(panel->hint->text(), QStringLiteral("Wise token test passed. You can save it now."));
    // The style sheet's colour tells success from failure: #7be495 after a pass, #ff8d8d after an
    // error.
    QVERIFY(panel->hint->styleSheet().contains("#7be495"));
    QVERIFY(panel->save_button->isEnabled());
  }

  void running_test_disables_buttons() {
    // The stored token makes the clear button usable, so finding it off below is due to the
    // running test. It also locks the field, hence the click on edit before typing.
    QVERIFY(save_wise_bearer_token("stored"));
    auto panel = make_panel();
    panel->edit_button->click();
    HttpResponse slow = HttpResponse::json(kGoodBody);
    // Holds the reply back for 400 ms, so that the checks after the click still find the test in
    // progress.
    slow.delay_ms = 400;
    serve(slow);
    type_token(*panel, "abc");
    panel->test_button->click();
    // No event loop runs between the click and this check, so the flag must be set within the
    // click itself.
    QVERIFY(panel->_wise_token_testing);
    QCOMPARE(panel->hint->text(), QStringLiteral("Testing Wise API token..."));
    QVERIFY(!panel->test_button->isEnabled());
    QVERIFY(!panel->save_button->isEnabled());
    QVERIFY(!panel->clear_button->isEnabled());
    QVERIFY(wait_test_done(*panel));
    QVERIFY(panel->test_button->isEnabled());
    QVERIFY(panel->clear_button->isEnabled());
  }

  void failed_tests_name_the_error_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("http 401") << 0;
    QTest::newRow("time-out") << 1;
    QTest::newRow("cross-origin redirect") << 2;
  }
  // The three failures arise in different ways but must end alike: a fixed prefix, some error
  // text, the failure colour, save off, and the test button on for another try.
  void failed_tests_name_the_error() {
    QFETCH(int, kind);
    auto panel = make_panel();
    const int other_before = other_->request_count();
    if (kind == 0) {
      serve(HttpResponse::json(R"({"error":"unauthorized"})", 401));
    } else if (kind == 1) {
      // The server gives no answer, so the panel's own limit has to end the test. At 300 ms it
      // lies far below the 10 seconds of wait_test_done, which would otherwise give up first.
      HttpResponse stall;
      stall.stall = true;
      serve(stall);
      panel->set_test_timeout_ms(300);
    } else {
      // Following this redirect would raise the other server's count and fetch a good body from
      // it, so the token test would pass where it must fail.
      HttpResponse redirect;
      redirect.status = 302;
      redirect.reason = "Found";
      redirect.headers = {{"Location", (other_->base_url() + "/v1/rates?source=EUR").toUtf8()}};
      serve(redirect);
    }
    type_token(*panel, "bad");
    panel->test_button->click();
    QVERIFY(wait_test_done(*panel));
    const QString hint = panel->hint->text();
    QVERIFY2(hint.startsWith(QStringLiteral("Wise token test failed. ")), qPrintable(hint));
    // The prefix ends in a space, and something has to follow it. The form without error text, and
    // without that space, belongs to a bad body.
    QVERIFY(hint.size() > QStringLiteral("Wise token test failed. ").size());
    QVERIFY(panel->hint->styleSheet().contains("#ff8d8d"));
    QVERIFY(panel->test_button->isEnabled());
    QVERIFY(!panel->save_button->isEnabled());
    QCOMPARE(other_->request_count(), other_before);  // the token never left for another origin
  }

  void a_bad_body_fails_without_error_text() {
    auto panel = make_panel();
    // The exchange itself goes through and the empty array is what fails, so there is no network
    // error to quote in the hint.
    serve(HttpResponse::json("[]"));
    type_token(*panel, "tok");
    panel->test_button->click();
    QVERIFY(wait_test_done(*panel));
    QCOMPARE(panel->hint->text(), QStringLiteral("Wise token test failed."));
    QVERIFY(!panel->save_button->isEnabled());
  }

  void any_edit_voids_the_good_test() {
    auto panel = make_panel();
    type_token(*panel, "tok");
    panel->test_button->click();
    QVERIFY(wait_test_done(*panel));
    QVERIFY(panel->save_button->isEnabled());
    type_token(*panel, "x");
    QVERIFY(!panel->save_button->isEnabled());
    // Brings back the exact text that passed, yet save stays off. "tok" passes, "tokx" voids the
    // pass, and "tok" again needs a new test: the edit counts, not the resulting text.
    QTest::keyClick(panel->token_edit, Qt::Key_Backspace);
    QCOMPARE(panel->token_edit->text(), QStringLiteral("tok"));
    QVERIFY(!panel->save_button->isEnabled());
    // Calls the slot directly, since a disabled button ignores clicks. The slot must refuse an
    // untested token by itself.
    panel->_save_wise_token_requested();
    QCOMPARE(panel->hint->text(), QStringLiteral("Test this token successfully before saving it."));
    QVERIFY(!has_saved_wise_token());
  }

  void empty_field_asks_for_input() {
    auto panel = make_panel();
    const int before = server_->request_count();
    // Both slots must stop at the empty field, before a request goes out or a file is written; the
    // count and the store are checked for that below.
    panel->_test_wise_token_requested();
    QCOMPARE(panel->hint->text(), QStringLiteral("Enter a Wise API token first."));
    panel->_save_wise_token_requested();
    QCOMPARE(panel->hint->text(), QStringLiteral("Enter a Wise API token first."));
    QCOMPARE(server_->request_count(), before);
    QVERIFY(!has_saved_wise_token());
  }

  void save_stores_protected_and_locks() {
    auto panel = make_panel();
    QCOMPARE(panel->hint->text(), QStringLiteral("Enter a Wise API token, test it, then save it separately."));
    type_token(*panel, "secret-token-42");
    panel->test_button->click();
    QVERIFY(wait_test_done(*panel));
    // A spy records signals from its creation on, so it has to exist before the click.
    QSignalSpy changed(panel.get(), &WiseTokenPanel::wise_token_changed);
    panel->save_button->click();
    QCOMPARE(changed.count(), 1);
    QVERIFY(has_saved_wise_token());
    // init has removed the environment token, so this value can come from the saved file.
    QCOMPARE(wise_bearer_token().value_or(QString()), QStringLiteral("secret-token-42"));
    QFile file(QDir(qEnvironmentVariable("LOCALAPPDATA")).filePath("Varnok/wise_api_token.bin"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("secret-token-42"));

    QCOMPARE(panel->token_edit->text(), QStringLiteral("Saved"));
    QVERIFY(panel->token_edit->isReadOnly());
    // The field now holds a status word and not the token, so it is shown readable. An open field
    // masks its input instead.
    QCOMPARE(panel->token_edit->echoMode(), QLineEdit::Normal);
    QCOMPARE(panel->hint->text(), wise_ui_text("en", "save_ok"));
    QVERIFY(panel->hint->styleSheet().contains("#7be495"));
    QVERIFY(!panel->edit_button->isHidden());
    QVERIFY(!panel->test_button->isEnabled());
    QVERIFY(panel->clear_button->isEnabled());
  }

  void clear_removes_the_stored_token() {
    QVERIFY(save_wise_bearer_token("stored"));
    auto panel = make_panel();
    QCOMPARE(panel->token_edit->text(), QStringLiteral("Saved"));
    QCOMPARE(panel->hint->text(),
             wise_ui_text("en", "saved_hint"));
    panel->clear_button->click();
    QVERIFY(!has_saved_wise_token());
    QCOMPARE(panel->token_edit->text(), QString());
    QVERIFY(!panel->token_edit->isReadOnly());
    QCOMPARE(panel->token_edit->echoMode(), QLineEdit::Password);
    QCOMPARE(panel->hint->text(), QStringLiteral("Saved Wise token cleared."));
    QVERIFY(!panel->clear_button->isEnabled());
    QVERIFY(panel->edit_button->isHidden());
  }

  void legacy_plain_file_counts_and_is_cleared() {
    const QString legacy = QDir(qEnvironmentVariable("LOCALAPPDATA")).filePath("Varnok/wise_api_token.txt");
    {
      // The inner block closes the file, which flushes it before the panel looks. QFile creates no
      // folders, so Varnok must already exist under LOCALAPPDATA.
      QFile f(legacy);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("old");
    }
    auto panel = make_panel();
    QCOMPARE(panel->token_edit->text(), QStringLiteral("Saved"));
    panel->clear_button->click();
    QVERIFY(!QFile::exists(legacy));
  }

  void environment_token_wins_over_stored() {
    QVERIFY(save_wise_bearer_token("stored"));
    qputenv("WISE_API_TOKEN", "from-env");
    auto panel = make_panel();
    QCOMPARE(panel->token_edit->text(), QStringLiteral("From Env"));
    QVERIFY(panel->token_edit->isReadOnly());
    QVERIFY(!panel->edit_button->isHidden());
    QVERIFY(panel->clear_button->isEnabled());
    QVERIFY(panel->hint->text().startsWith("WISE_API_TOKEN is currently active"));
    // Clear acts on the stored token although the environment one is on display. The variable
    // stays set, so the field still reads "From Env", and clear turns off because nothing stored
    // is left.
    panel->clear_button->click();
    QVERIFY(!has_saved_wise_token());
    QCOMPARE(panel->token_edit->text(), QStringLiteral("From Env"));
    QCOMPARE(panel->hint->text(), QStringLiteral("Saved Wise token cleared."));
    QVERIFY(!panel->clear_button->isEnabled());
    qunsetenv("WISE_API_TOKEN");
  }

  void edit_opens_the_field_and_keeps_the_token() {
    QVERIFY(save_wise_bearer_token("stored"));
    auto panel = make_panel();
    panel->edit_button->click();
    QCOMPARE(panel->token_edit->text(), QString());
    QVERIFY(!panel->token_edit->isReadOnly());
    QCOMPARE(panel->token_edit->echoMode(), QLineEdit::Password);
    QVERIFY(panel->edit_button->isHidden());
    // A plain redraw must not lock the field under the user's hands. set_wise_token_state does
    // lock it, and "Saved" comes back because edit did not delete the token.
    panel->_update_wise_token_ui();
    QVERIFY(!panel->token_edit->isReadOnly());  // stays editable until the state is refreshed
    QVERIFY(has_saved_wise_token());
    panel->set_wise_token_state(true, false);
    QCOMPARE(panel->token_edit->text(), QStringLiteral("Saved"));
  }

  void error_text_stands_until_typing() {
    auto panel = make_panel();
    panel->set_error_text(QStringLiteral("Need a token"));
    QCOMPARE(panel->hint->text(), QStringLiteral("Need a token"));
    QVERIFY(panel->hint->styleSheet().contains("#ff8d8d"));
    // The redraw must keep the error text. The first typed character drops it and leaves the hint
    // empty.
    panel->_update_wise_token_ui();
    QCOMPARE(panel->hint->text(), QStringLiteral("Need a token"));
    type_token(*panel, "a");
    QVERIFY(panel->_wise_token_error_text.isEmpty());
    QCOMPARE(panel->hint->text(), QString());
  }

  void hidden_for_other_sources() {
    auto panel = make_panel();
    type_token(*panel, "abc");
    panel->set_wise_selected(false);
    // The panel is not shown in this test, so isVisible would be false for these widgets in either
    // state. isHidden tells whether a child was hidden explicitly.
    for (QWidget* w : std::initializer_list<QWidget*>{panel->label, panel->token_edit, panel->hint, panel->test_button,
                                                      panel->save_button, panel->edit_button, panel->clear_button})
      QVERIFY(w->isHidden());
    panel->set_wise_selected(true);
    QVERIFY(!panel->token_edit->isHidden());
    QCOMPARE(panel->token_edit->text(), QStringLiteral("abc"));
  }

  void texts_follow_the_language() {
    QCOMPARE(wise_ui_text("de", "clear"), QStringLiteral("Loeschen"));
    // An unknown language code falls back to the English text.
    QCOMPARE(wise_ui_text("xx", "test"), QStringLiteral("Test Token"));
    // Equal counts catch a text added to one language and forgotten in another; a new key means
    // raising 17 here.
    for (const char* lang : {"zh", "en", "es", "de", "fr", "ja", "ko"})
      QCOMPARE(WISE_UI_TEXT().value(lang).size(), 17);
    auto panel = make_panel();
    panel->set_language([](const QString& k) { return translate("zh", k); }, "zh");
    QCOMPARE(panel->test_button->text(), QStringLiteral("测试令牌"));
  }

  // On Linux the token is sealed with a key kept for the user: no text speaks of Windows.
  void token_texts_name_what_holds_the_token() {
    QSet<QString> seen;
    for (const char* lang : {"zh", "en", "es", "de", "fr", "ja", "ko"}) {
      for (const QString& text : {wise_ui_text(lang, "save_ok"), wise_ui_text(lang, "saved_hint"),
                                  translate(lang, "wise_token_missing")}) {
        QVERIFY2(!text.contains("Windows"), qPrintable(text));
        QVERIFY(!text.isEmpty());
        seen.insert(text);
      }
    }
    // Seven languages with three texts each make 21. A smaller set would mean that two of them
    // share a text, as when one language falls back to another.
    QCOMPARE(seen.size(), 21);
  }
};

// Widgets need a QApplication, which this macro creates.
QTEST_MAIN(TestWiseTokenPanel)
#include "tst_wise_token_panel.moc"
