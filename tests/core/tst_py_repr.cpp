/*
 * Checks py_repr() against the form Python's repr gives a string: the choice of quotes, the short
 * escapes, and which characters stay readable. Printable characters outside ASCII are kept, while
 * controls, format characters, unassigned and private code points are escaped.
 */
#include <QTest>

#include "core/py_repr.h"

using namespace varnok;

class TestPyRepr : public QObject {
  Q_OBJECT
 private slots:
  void repr_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "abc" << "'abc'";
    QTest::newRow("empty") << "" << "''";
    // Double quotes are used when the text has a single quote and no double one; with both, single
    // quotes stay and the inner one is escaped.
    QTest::newRow("single quote") << "it's" << "\"it's\"";
    QTest::newRow("double quote") << "say \"hi\"" << "'say \"hi\"'";
    QTest::newRow("both quotes") << "both ' and \"" << "'both \\' and \"'";
    QTest::newRow("backslash") << "back\\slash" << "'back\\\\slash'";
    QTest::newRow("tab newline return") << "tab\tnl\nr\r" << "'tab\\tnl\\nr\\r'";
    // The length is passed because the text begins with a NUL, which would otherwise end it at
    // once.
    QTest::newRow("controls") << QString::fromUtf16(u"\u0000\u001f\u007f", 3)
                              << "'\\x00\\x1f\\x7f'";
    QTest::newRow("latin-1 unprintable") << QString::fromUtf16(u"\u00a0\u00ad") << "'\\xa0\\xad'";
    QTest::newRow("chinese") << QString::fromUtf16(u"中文") << QString::fromUtf16(u"'中文'");
    QTest::newRow("accented") << QString::fromUtf16(u"é") << QString::fromUtf16(u"'é'");
    QTest::newRow("line separator") << QString::fromUtf16(u"\u2028") << "'\\u2028'";
    QTest::newRow("private use") << QString::fromUtf16(u"\ue000") << "'\\ue000'";
    QTest::newRow("unassigned") << QString::fromUtf16(u"\u0378") << "'\\u0378'";
    QTest::newRow("emoji") << QString::fromUtf16(u"\U0001F600")
                           << QString::fromUtf16(u"'\U0001F600'");
    QTest::newRow("astral format") << QString::fromUtf16(u"\U000E0001") << "'\\U000e0001'";
    QTest::newRow("astral private") << QString::fromUtf16(u"\U0010FFFF") << "'\\U0010ffff'";
    QTest::newRow("lone surrogate") << QString(QChar(0xd800)) << "'\\ud800'";
    QTest::newRow("space kept") << "x y" << "'x y'";
  }
  void repr() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(py_repr(text), expected);
  }
};

QTEST_GUILESS_MAIN(TestPyRepr)
#include "tst_py_repr.moc"
