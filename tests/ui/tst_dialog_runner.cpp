/*
 * Runs the blocking dialog helpers twice over: against real Qt dialogs, and with callbacks put in
 * their place. A real modal dialog does not return until something closes it, so each test that
 * opens one first queues a zero-delay timer, which fires inside the dialog's own event loop. The
 * callbacks last as long as the ScopedDialogHooks object, and the second test checks both sides of
 * that scope.
 */
#include <QPushButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "ui/dialog_runner.h"

using namespace varnok;

class TestDialogRunner : public QObject {
  Q_OBJECT
 private slots:
  // The real question box: No is the default, the text is not read as markup.
  void real_question_defaults_to_no() {
    // Stays empty if the timer never ran, so the comparison after the call also proves that the
    // box was inspected.
    QString text_format_ok;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      QVERIFY(box);
      text_format_ok = box->textFormat() == Qt::PlainText ? "plain" : "rich";
      // The cast gives both sides one pointer type, which QCOMPARE needs.
      QCOMPARE(static_cast<QAbstractButton*>(box->defaultButton()), box->button(QMessageBox::No));
      QCOMPARE(box->text(), QString("Delete <b>x</b>?"));
      box->defaultButton()->click();
    });
    QVERIFY(!ask_yes_no(nullptr, "Confirm", "Delete <b>x</b>?"));
    QCOMPARE(text_format_ok, QString("plain"));
  }

  void hooks_answer_and_restore() {
    QStringList asked;
    {
      ScopedDialogHooks hooks({.exec = [](QDialog* d) {
                                 d->accept();
                                 return int(QDialog::Accepted);
                               },
                               .question = [&](const QuestionRequest& q) {
                                 asked << q.text;
                                 return true;
                               },
                               .message = [&](const MessageRequest& m) { asked << m.text; },
                               .text_input = [](const TextInputRequest& t) -> std::optional<QString> {
                                 // The added "!" tells the hook's answer from the text passed in.
                                 return t.text + "!";
                               }});
      QDialog dialog;
      QCOMPARE(run_dialog(&dialog), int(QDialog::Accepted));
      QVERIFY(ask_yes_no(nullptr, "t", "q1"));
      show_message(nullptr, "t", "m1");
      QCOMPARE(ask_text(nullptr, "t", "l", "abc"), std::optional<QString>("abc!"));
    }
    QCOMPARE(asked, (QStringList{"q1", "m1"}));
    // Restored: the real dialog runs again and Escape rejects it.
    QDialog dialog;
    QTimer::singleShot(0, &dialog, [&] { dialog.reject(); });
    QCOMPARE(run_dialog(&dialog), int(QDialog::Rejected));
  }
};

QTEST_MAIN(TestDialogRunner)
#include "tst_dialog_runner.moc"
