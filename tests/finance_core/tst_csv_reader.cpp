/*
 * Runs read_csv_records over a table of small texts and compares the complete list of records, so
 * an extra or missing record fails as surely as a wrong field.
 */
#include "finance_core/importers/csv_reader.h"

#include <QtTest>

using namespace varnok;

using Records = QList<QStringList>;

class TestCsvReader : public QObject {
  Q_OBJECT

 private slots:
  void records_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("delimiter");
    QTest::addColumn<Records>("records");
    QTest::newRow("plain") << "a,b\n1,2\n"
                           << "," << Records{{"a", "b"}, {"1", "2"}};
    // A delimiter at the very end still opens a last, empty field.
    QTest::newRow("no final newline") << "a,b\n1,"
                                      << "," << Records{{"a", "b"}, {"1", ""}};
    QTest::newRow("quoted delimiter") << "\"x,y\",z"
                                      << "," << Records{{"x,y", "z"}};
    QTest::newRow("quoted newline") << "\"line 1\nline 2\",z\nnext"
                                    << "," << Records{{"line 1\nline 2", "z"}, {"next"}};
    QTest::newRow("doubled quotes") << "\"say \"\"hi\"\"\",2"
                                    << "," << Records{{"say \"hi\"", "2"}};
    QTest::newRow("empty quoted field") << "\"\",1"
                                        << "," << Records{{"", "1"}};
    // An empty line is a record with no fields, unlike a line of separators, which yields empty
    // fields: two commas make three.
    QTest::newRow("empty line") << "a\n\nb"
                                << "," << Records{{"a"}, {}, {"b"}};
    QTest::newRow("separators only") << ",,\n"
                                     << "," << Records{{"", "", ""}};
    QTest::newRow("tabs") << "a\tb,c\n"
                          << "\t" << Records{{"a", "b,c"}};
    // Once the quotes close, further text joins the same field. A quote in the middle of an
    // unquoted field, as in the next row, is kept as a character.
    QTest::newRow("text after closing quote") << "\"ab\"cd,e"
                                              << "," << Records{{"abcd", "e"}};
    QTest::newRow("stray quote") << "ab\"cd,e"
                                 << "," << Records{{"ab\"cd", "e"}};
    // An open quote swallows delimiters and newlines to the end of the text, without an error.
    QTest::newRow("unterminated quote") << "a,\"open\nrest"
                                        << "," << Records{{"a", "open\nrest"}};
    QTest::newRow("empty text") << ""
                                << "," << Records{};
  }
  void records() {
    QFETCH(QString, text);
    QFETCH(QString, delimiter);
    QFETCH(Records, records);
    QCOMPARE(read_csv_records(text, delimiter.at(0)), records);
  }
};

QTEST_GUILESS_MAIN(TestCsvReader)
#include "tst_csv_reader.moc"
