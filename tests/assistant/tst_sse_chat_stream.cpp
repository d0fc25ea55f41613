/*
 * Feeds raw lines of a chat reply to the stream reader and checks the text pieces, the stopping
 * line and the final result. The data function fills a table of cases, and Qt Test runs the slot
 * once per row with a fresh reader. Lines go in one by one until feed() reports an end or a
 * failure, or the lines run out. A failure from feed() is the whole outcome; otherwise finish() is
 * called once and supplies the text, the usage and any text not yet handed out.
 */
#include <QTest>

#include "assistant/sse_chat_stream.h"

using namespace varnok;

class TestSseChatStream : public QObject {
  Q_OBJECT
 private slots:
  // Lines are fed until the reader asks to stop; `stop` is the index of that line (-1: the body
  // ended first). The outcome is "ok:<text>" or "failed:<text>".
  void stream_data() {
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QStringList>("deltas");
    QTest::addColumn<int>("stop");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("usage");
    // Text that finish() hands over because no chunk carried it; rows made of stream events leave
    // it empty.
    QTest::addColumn<QString>("late_delta");

    const QByteArray hel = R"(data: {"choices":[{"delta":{"content":"Hel"}}]})";
    const QByteArray lo = R"(data: {"choices":[{"delta":{"content":"lo"}}]})";
    const QByteArray rate_limited = R"(data: {"error":{"message":"Rate limited"}})";
    // Reading ends at index 3, so the "x" chunk at index 4 is never fed. The end marker counts
    // even without a space after the colon.
    QTest::newRow("chunks, comment, done without blank; later lines unread")
        << QByteArrayList{hel, ": ping", lo, "data:[DONE]", R"(data: {"choices":[{"delta":{"content":"x"}}]})"}
        << QStringList{"Hel", "lo"} << 3 << "ok:Hello" << "{}" << "";
    // An end marker at index 4 with no text and no error is an empty success, not a failure.
    QTest::newRow("comments and done alone complete empty")
        << QByteArrayList{": keep-alive", "", "event: message", "id: 7", "data: [DONE]"} << QStringList{} << 4
        << "ok:" << "{}" << "";
    QTest::newRow("body ends without done")
        << QByteArrayList{hel, ""} << QStringList{"Hel"} << -1 << "ok:Hel" << "{}" << "";
    // The 9 replaces the earlier 1 although its event has no choice to read text from.
    QTest::newRow("last usage wins, empty choices carry it")
        << QByteArrayList{R"(data: {"choices":[{"delta":{"content":"a"}}],"usage":{"total_tokens":1}})",
                          R"(data: {"choices":[],"usage":{"total_tokens":9}})", "data: [DONE]"}
        << QStringList{"a"} << 2 << "ok:a" << R"({"total_tokens":9})" << "";
    // The 5 must not wipe out the object kept from the first line.
    QTest::newRow("usage that is no object is ignored")
        << QByteArrayList{R"(data: {"choices":[],"usage":{"total_tokens":3}})", R"(data: {"usage":5})", hel}
        << QStringList{"Hel"} << -1 << "ok:Hel" << R"({"total_tokens":3})" << "";
    // Broken JSON and an empty payload are passed over, unlike the next row, where the payload
    // parses but has the wrong type.
    QTest::newRow("data that is no JSON is skipped")
        << QByteArrayList{"data: {oops", "data:", hel} << QStringList{"Hel"} << -1 << "ok:Hel" << "{}" << "";
    QTest::newRow("event that is no object fails")
        << QByteArrayList{hel, "data: 42", lo} << QStringList{"Hel"} << 1
        << "failed:Stream event is not a JSON object" << "{}" << "";
    // The first entry alone decides: the valid delta in the second one yields no chunk.
    QTest::newRow("first choice that is no object fails")
        << QByteArrayList{R"(data: {"choices":[5,{"delta":{"content":"x"}}]})"} << QStringList{} << 0
        << "failed:Stream event is not a JSON object" << "{}" << "";
    // None of the five odd events may stop the reader, so "lo" after them still arrives. Empty
    // content gives no chunk either.
    QTest::newRow("delta or content of the wrong kind is skipped")
        << QByteArrayList{R"(data: {"choices":[{"delta":"x"}]})", R"(data: {"choices":[{"delta":{"content":7}}]})",
                          R"(data: {"choices":[{"delta":{"content":""}}]})", R"(data: {"choices":[{}]})",
                          R"(data: {"choices":{"delta":{"content":"x"}}})", lo}
        << QStringList{"lo"} << -1 << "ok:lo" << "{}" << "";
    QTest::newRow("line trimmed, content kept as sent")
        << QByteArrayList{"  data:   {\"choices\":[{\"delta\":{\"content\":\" a \"}}]}  \t"} << QStringList{" a "}
        << -1 << "ok: a " << "{}" << "";
    // The byte 0xFF cannot occur in valid UTF-8. The literal is not a raw string, which would keep
    // \xff as four characters.
    QTest::newRow("invalid UTF-8 replaced")
        << QByteArrayList{"data: {\"choices\":[{\"delta\":{\"content\":\"a\xff\"}}]}"}
        << QStringList{QString("a") + QChar(0xFFFD)} << -1 << QString("ok:a") + QChar(0xFFFD) << "{}" << "";
    QTest::newRow("error event after text is skipped")
        << QByteArrayList{hel, rate_limited, lo, "data: [DONE]"} << QStringList{"Hel", "lo"} << 3 << "ok:Hello"
        << "{}" << "";
    // A stream that brought no text is not reported as done.
    QTest::newRow("only an error event fails with its message")
        << QByteArrayList{rate_limited, "data: [DONE]"} << QStringList{} << 1 << "failed:Rate limited" << "{}" << "";
    // No end marker comes, so stop is -1 and the failure is reported by finish() instead of
    // feed().
    QTest::newRow("the first error event is the one reported")
        << QByteArrayList{rate_limited, R"(data: {"error":{"message":"Second"}})"} << QStringList{} << -1
        << "failed:Rate limited" << "{}" << "";
    QTest::newRow("error without a message reports the event")
        << QByteArrayList{R"(data: {"error":"boom"})"} << QStringList{} << -1 << R"(failed:{"error":"boom"})"
        << "{}" << "";
    // If null counted as an error, this stream without text would fail instead of ending as "ok:".
    QTest::newRow("a null error is none")
        << QByteArrayList{R"(data: {"choices":[{"delta":{}}],"error":null})", "data: [DONE]"} << QStringList{} << 1
        << "ok:" << "{}" << "";
    // No single line is complete JSON, so the body can be read only once the lines are joined. Its
    // content is trimmed, unlike streamed pieces, and arrives as late_delta since no chunk was
    // given out.
    QTest::newRow("plain chat completion instead of a stream")
        << QByteArrayList{"{\"choices\": [{\"message\":", "  {\"content\": \" Plain answer \"}}],",
                          " \"usage\": {\"total_tokens\": 4}}"}
        << QStringList{} << -1 << "ok:Plain answer" << R"({"total_tokens":4})" << "Plain answer";
    QTest::newRow("plain JSON that is no completion completes empty")
        << QByteArrayList{R"({"status":"fine"})"} << QStringList{} << -1 << "ok:" << "{}" << "";
    // A data line marks the body as a stream even when its JSON is broken.
    QTest::newRow("plain body after a data line is not read as one")
        << QByteArrayList{"data: {oops", R"({"choices":[{"message":{"content":"x"}}]})"} << QStringList{} << -1
        << "ok:" << "{}" << "";
  }

  void stream() {
    QFETCH(QByteArrayList, lines);
    QFETCH(QStringList, deltas);
    QFETCH(int, stop);
    QFETCH(QString, outcome);
    QFETCH(QString, usage);
    QFETCH(QString, late_delta);

    SseChatStream reader;
    QStringList got;
    int stopped = -1;
    QString failure;
    for (int i = 0; i < lines.size(); ++i) {
      const SseLineResult r = reader.feed(lines[i]);
      if (r.kind == SseLineResult::kChunk) got << r.text;
      if (r.kind == SseLineResult::kFailure) failure = r.text;
      if (r.kind == SseLineResult::kEnd || r.kind == SseLineResult::kFailure) {
        stopped = i;
        break;
      }
    }
    QCOMPARE(got, deltas);
    QCOMPARE(stopped, stop);
    // Rows that fail inside feed() return here, so their usage and late_delta columns are not
    // compared.
    if (!failure.isEmpty()) {
      QCOMPARE("failed:" + failure, outcome);
      return;
    }
    const SseStreamOutcome end = reader.finish();
    QCOMPARE((end.failed ? "failed:" : "ok:") + end.text, outcome);
    QCOMPARE(QString::fromStdString(end.usage.dump()), usage);
    QCOMPARE(end.late_delta, late_delta);
  }
};

QTEST_GUILESS_MAIN(TestSseChatStream)
#include "tst_sse_chat_stream.moc"
