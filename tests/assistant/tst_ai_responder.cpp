/*
 * Tests follow one assistant turn from the model's raw reply to the text the user reads.
 * finalize_assistant_response splits a reply into text and tool calls, execute_and_verify_tools
 * applies the calls and checks the effect, and compose_tool_response words the result. The first
 * two are tested alone, then all three in that order, each fed by the one before. Scripted
 * callbacks stand in for the dashboard, so a row can pick the point of failure. Expected texts are
 * spelled out in full, so a change of wording has to be made here too.
 */
#include <QTest>
#include <stdexcept>

#include "assistant/ai_executor.h"
#include "assistant/ai_responder.h"

using namespace varnok;

namespace {

const QString kNoToolEn =
    "The model returned no executable tool, so nothing was synced to the dashboard. Please try again.";
const QString kNoToolZh = "模型没有返回可执行工具，所以这次并没有真正同步到面板。请重试。";
// arg() puts the message into the JSON as it is, without escaping, so a row's message must not
// hold a double quote or a backslash.
const QString kOneAdd = R"({"message": "%1", "tools": [{"tool": "add", "name": "Netflix", "amount": 15}]})";

// Selects what the two callbacks in run() do. The data tables carry it as an int and the tests
// cast it back.
enum class Outcome { Pass, FailEmpty, FailReason, ApplyThrows, ApplyThrowsEmpty, VerifyThrows };

// Runs the calls with callbacks scripted by outcome. apply_calls, when given, counts the applies;
// it may stay null where the count does not matter.
ToolExecutionResult run(const ToolCalls& calls, Outcome outcome, int* apply_calls = nullptr) {
  return execute_and_verify_tools(
      calls,
      [&](const ToolCalls&) -> QStringList {
        // Counted before the throws below, so an apply that fails would be counted as well.
        if (apply_calls) ++*apply_calls;
        if (outcome == Outcome::ApplyThrows) throw std::runtime_error("disk full");
        // An int is not a std::exception and carries no what() text, so the expected error is
        // empty rather than some made-up reason.
        if (outcome == Outcome::ApplyThrowsEmpty) throw 42;
        // Three notes of which one has content: after trimming and dropping blanks, just "added:
        // Netflix" should be left.
        return {"  added: Netflix  ", "   ", ""};
      },
      [&](const ToolCalls&, const QStringList& notes) -> std::pair<bool, QString> {
        if (outcome == Outcome::VerifyThrows) throw std::runtime_error("boom");
        if (outcome == Outcome::FailEmpty) return {false, "  "};
        if (outcome == Outcome::FailReason) return {false, " item not found after apply: Netflix "};
        // Passes only if verify is handed the cleaned notes. The raw list has three entries and
        // would fail here.
        return {notes.size() == 1, QString()};
      });
}

}  // namespace

class TestAiResponder : public QObject {
  Q_OBJECT
 private slots:
  // The tools column is the number of calls left after finalizing. It is 0 wherever the reply is
  // refused or tools were not required.
  void finalize_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<bool>("required");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("tools");
    QTest::newRow("chat reply") << "你好" << "hi" << "zh" << false << "你好" << 0;
    // An empty reply with nothing to apply is no "Done.": the model answered nothing.
    QTest::newRow("empty chat en") << ""
                                   << "hi"
                                   << "en" << false << "The model returned no answer. Please try again." << 0;
    QTest::newRow("empty chat zh") << "  "
                                   << "hi"
                                   << "zh" << false << "模型没有返回任何回答，请重试。" << 0;
    // Spanish gets the English sentence; among these rows only zh has its own wording.
    QTest::newRow("empty chat es") << "\n"
                                   << "hi"
                                   << "es" << false << "The model returned no answer. Please try again." << 0;
    // With tools not required, a valid add call in the fence is still not returned, and the fence
    // is cut from the text.
    QTest::newRow("not required, fenced envelope")
        << "Prose first\n```json\n" + kOneAdd.arg("m") + "\n```" << "add one" << "en" << false << "Prose first" << 0;
    QTest::newRow("required, blank") << "  " << "add netflix" << "en" << true
                                     << "The model returned no actionable result. Please try again." << 0;
    QTest::newRow("required, blank zh") << "" << "加一个" << "zh" << true << "模型没有返回可执行结果，请重试。" << 0;
    QTest::newRow("required, envelope passes") << kOneAdd.arg("Added Netflix") << "添加一个netflix" << "zh" << true
                                               << "Added Netflix" << 1;
    // With no message to show, the text is the raw reply itself, while the call is still kept.
    QTest::newRow("required, empty message falls back")
        << R"({"tools": [{"tool": "undo_commit", "commit_id": "c"}]})" << "undo" << "en" << true
        << R"({"tools": [{"tool": "undo_commit", "commit_id": "c"}]})" << 1;
    QTest::newRow("required, claim without tools") << "I added it." << "add netflix" << "en" << true << kNoToolEn
                                                   << 0;
    // The prompt asks for one item and the envelope holds an event, which does not count as an
    // addition. The counts are 1 asked and 0 found, so the text says so and the call is dropped.
    QTest::newRow("required, event for one item")
        << R"({"message": "好", "tools": [{"tool": "add_schedule_event", "date": "2026-01-01", "note": "x"}]})"
        << "加一个提醒" << "zh" << true
        << "我还没有同步到面板。你当前请求的是 1 个项目，但解析出的可执行新增数量是 0 个。" << 0;
    // "A" and "a" count as the same name, so two calls become one. The prompt is blank and names
    // no number of items.
    QTest::newRow("required, duplicates removed")
        << R"({"message": "m", "tools": [{"tool": "add", "name": "A"}, {"tool": "add", "name": "a"}]})" << ""
        << "en" << true << "m" << 1;
  }
  void finalize() {
    QFETCH(QString, reply);
    QFETCH(QString, prompt);
    QFETCH(QString, lang);
    QFETCH(bool, required);
    QFETCH(QString, text);
    QFETCH(int, tools);
    const AssistantResponse r = finalize_assistant_response(reply, prompt, lang, required);
    QCOMPARE(r.text, text);
    QCOMPARE(r.tools.size(), tools);
  }

  // The no-answer reply is the program's own: it never reaches the model as history.
  void no_answer_is_kept_from_the_model() {
    // Both assistant entries holding a no-answer text must go, whatever their language. The last
    // entry has the same words but comes from the user, so it stays.
    const ChatMessages conversation{{"user", "hi"},          {"assistant", no_answer_text("en")},
                                    {"user", "你好"},        {"assistant", no_answer_text("zh")},
                                    {"assistant", "Hello."}, {"user", no_answer_text("en")}};
    const ChatMessages expected{
        {"user", "hi"}, {"user", "你好"}, {"assistant", "Hello."}, {"user", no_answer_text("en")}};
    QCOMPARE(model_history(conversation), expected);
    // Recognition ignores surrounding whitespace and works for the text of a language other than
    // the conversation's.
    QVERIFY(is_no_answer_text(" " + no_answer_text("ko") + "\n"));
    QVERIFY(!is_no_answer_text("Done."));
  }

  // An empty call list must not reach apply. attempted stays false, which sets "nothing to do"
  // apart from "tried and failed".
  void execute_without_calls() {
    int applied = 0;
    const ToolExecutionResult r = run({}, Outcome::Pass, &applied);
    QCOMPARE(applied, 0);
    QVERIFY(!r.attempted);
    QVERIFY(!r.verified);
    QVERIFY(r.notes.isEmpty());
    QVERIFY(r.error.isEmpty());
  }

  // Reasons are expected trimmed, and a blank one becomes an empty error.
  void execute_data() {
    QTest::addColumn<int>("outcome");
    QTest::addColumn<bool>("verified");
    QTest::addColumn<QStringList>("notes");
    QTest::addColumn<QString>("error");
    const QStringList kept{"added: Netflix"};
    QTest::newRow("pass") << int(Outcome::Pass) << true << kept << "";
    QTest::newRow("fail, blank reason") << int(Outcome::FailEmpty) << false << kept << "";
    QTest::newRow("fail, reason trimmed") << int(Outcome::FailReason) << false << kept
                                          << "item not found after apply: Netflix";
    QTest::newRow("apply throws") << int(Outcome::ApplyThrows) << false << QStringList{} << "disk full";
    QTest::newRow("apply throws no message") << int(Outcome::ApplyThrowsEmpty) << false << QStringList{} << "";
    // Apply had already returned when verify threw, so its notes survive. When apply itself throws
    // there are none to keep.
    QTest::newRow("verify throws keeps notes") << int(Outcome::VerifyThrows) << false << kept << "boom";
  }
  void execute() {
    QFETCH(int, outcome);
    QFETCH(bool, verified);
    QFETCH(QStringList, notes);
    QFETCH(QString, error);
    const ToolCalls calls = parse_tool_envelope(kOneAdd.arg("m")).tools;
    // Guards the rest of the test: with an empty list nothing would be attempted, and the later
    // checks would fail for the wrong reason.
    QCOMPARE(calls.size(), 1);
    const ToolExecutionResult r = run(calls, Outcome(outcome));
    // Holds for the throwing rows too: a failed apply still counts as an attempt.
    QVERIFY(r.attempted);
    QCOMPARE(r.verified, verified);
    QCOMPARE(r.notes, notes);
    QCOMPARE(r.error, error);
  }

  // The whole turn: finalize, execute, compose.
  void compose_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("final");
    // A message that says no more than "done" is replaced by the standard sync sentence. A message
    // with content, as in the third row, is kept.
    QTest::newRow("done message, verified") << kOneAdd.arg("done") << "add netflix" << "en" << int(Outcome::Pass)
                                            << "Done and synced to the dashboard.";
    QTest::newRow("done message, verified zh") << kOneAdd.arg("Success") << "" << "zh" << int(Outcome::Pass)
                                               << "已完成并同步到面板。";
    QTest::newRow("message, verified") << kOneAdd.arg("Netflix added, 15 CNY monthly") << "" << "en"
                                       << int(Outcome::Pass) << "Netflix added, 15 CNY monthly";
    // The prose ahead of the fence is shown instead of the envelope's message "m".
    QTest::newRow("prose before fence wins")
        << "Here it is.\n```json\n" + kOneAdd.arg("m") + "\n```" << "" << "en" << int(Outcome::Pass) << "Here it is.";
    QTest::newRow("apply throws") << kOneAdd.arg("m") << "" << "en" << int(Outcome::ApplyThrows)
                                  << "I executed the action, but verification failed: disk full";
    QTest::newRow("apply throws zh") << kOneAdd.arg("m") << "" << "zh" << int(Outcome::ApplyThrows)
                                     << "我执行了这次操作，但校验没有通过：disk full";
    QTest::newRow("verify reason") << kOneAdd.arg("m") << "" << "en" << int(Outcome::FailReason)
                                   << "I executed the action, but verification failed: item not found after "
                                      "apply: Netflix";
    QTest::newRow("verify fails without reason")
        << kOneAdd.arg("m") << "" << "en" << int(Outcome::FailEmpty)
        << "I executed the action, but verification did not pass, so this was not treated as a successful sync.";
    QTest::newRow("verify fails without reason zh")
        << kOneAdd.arg("m") << "" << "zh" << int(Outcome::FailEmpty)
        << "我执行了这次操作，但没有通过校验，所以这次不算真正同步成功。";
    // The error is empty here, as with a blank verify reason, so both end in the same sentence.
    QTest::newRow("apply throws empty message") << kOneAdd.arg("m") << "" << "en" << int(Outcome::ApplyThrowsEmpty)
                                                << "I executed the action, but verification did not pass, so "
                                                   "this was not treated as a successful sync.";
    // Finalizing gives "no actionable result" and no calls. Nothing is then attempted, and
    // composing replaces that text with the no-tool one.
    QTest::newRow("blank reply ends as no-tool text") << "" << "" << "en" << int(Outcome::Pass) << kNoToolEn;
    QTest::newRow("follow-up question") << "Which currency?" << "add netflix" << "zh" << int(Outcome::Pass)
                                        << kNoToolZh;
    // The prompt asks for one new item but the envelope has only an event, so finalizing drops the
    // call. The refusal with its counts is then replaced as well.
    QTest::newRow("guard refusal ends as no-tool text")
        << R"({"message": "m", "tools": [{"tool": "add_schedule_event", "date": "2026-01-01", "note": "x"}]})"
        << "新增一个订阅" << "zh" << int(Outcome::Pass) << kNoToolZh;
  }
  void compose() {
    QFETCH(QString, reply);
    QFETCH(QString, prompt);
    QFETCH(QString, lang);
    QFETCH(int, outcome);
    QFETCH(QString, final);
    // Tools are required in each row here, so the text and calls passed on are those of the strict
    // path.
    const AssistantResponse r = finalize_assistant_response(reply, prompt, lang, true);
    const ToolExecutionResult result = run(r.tools, Outcome(outcome));
    QCOMPARE(compose_tool_response(r.text, result, lang), final);
  }
};

// Runs on a QCoreApplication, without a display. The .moc include after it is needed because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestAiResponder)
#include "tst_ai_responder.moc"
