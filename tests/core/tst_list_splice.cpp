/*
 * Replays the splices that list_splices() finds between two lists and checks that they turn the
 * first into the second. Each data row spells both lists as words, one entry per letter, and gives
 * the expected number of splices and of touched entries, so a correct but wasteful result fails
 * too. The splices are applied in the order returned, to one list that changes as they go.
 */
#include <QTest>

#include "core/list_splice.h"

using namespace varnok;

namespace {

// One entry per letter.
QList<QChar> letters(const char* text) {
  QList<QChar> out;
  for (const char* c = text; *c; ++c) out << QChar::fromLatin1(*c);
  return out;
}

}  // namespace

class TestListSplice : public QObject {
  Q_OBJECT
 private slots:
  void splices_turn_one_list_into_the_other_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("splices");
    QTest::addColumn<int>("touched");  // entries removed and inserted together
    QTest::newRow("equal") << QStringLiteral("abcdef") << QStringLiteral("abcdef") << 0 << 0;
    QTest::newRow("both empty") << QStringLiteral("") << QStringLiteral("") << 0 << 0;
    QTest::newRow("from empty") << QStringLiteral("") << QStringLiteral("abc") << 1 << 3;
    QTest::newRow("to empty") << QStringLiteral("abc") << QStringLiteral("") << 1 << 3;
    QTest::newRow("replaced in place") << QStringLiteral("abcdef") << QStringLiteral("abXdef") << 1 << 2;
    QTest::newRow("added in the middle") << QStringLiteral("abcdef") << QStringLiteral("abcXdef") << 1 << 1;
    QTest::newRow("added at the end") << QStringLiteral("abc") << QStringLiteral("abcX") << 1 << 1;
    QTest::newRow("removed at the start") << QStringLiteral("abcdef") << QStringLiteral("bcdef") << 1 << 1;
    QTest::newRow("moved later and changed") << QStringLiteral("abcdefgh") << QStringLiteral("acdefgXh") << 2 << 2;
    QTest::newRow("moved later unchanged") << QStringLiteral("abcdefgh") << QStringLiteral("acdefgbh") << 2 << 2;
    QTest::newRow("moved earlier") << QStringLiteral("abcdefgh") << QStringLiteral("aXbcdefh") << 2 << 2;
    QTest::newRow("moved to the very start") << QStringLiteral("abcdefgh") << QStringLiteral("habcdefg") << 2 << 2;
    // Two separate changes become one splice over the whole span between the common ends "a" and
    // "h": "bcdefg" goes out and "XcdefY" comes in, 6 + 6 = 12.
    QTest::newRow("two apart") << QStringLiteral("abcdefgh") << QStringLiteral("aXcdefYh") << 1 << 12;
    // Equal entries match from both ends, so the two matches must not overlap: exactly one "a" is
    // removed.
    QTest::newRow("repeats") << QStringLiteral("aaaaaa") << QStringLiteral("aaaaa") << 1 << 1;
    QTest::newRow("all new") << QStringLiteral("abc") << QStringLiteral("XYZW") << 1 << 7;
  }
  void splices_turn_one_list_into_the_other() {
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(int, splices);
    QFETCH(int, touched);
    // The temporary byte array lives until the end of the statement, by which time letters() has
    // copied its characters.
    const QList<QChar> from = letters(before.toLatin1().constData());
    const QList<QChar> to = letters(after.toLatin1().constData());
    const QList<ListSplice> found = list_splices(from, to);
    QCOMPARE(found.size(), splices);
    QList<QChar> list = from;
    int count = 0;
    for (const ListSplice& s : found) {
      // s.at counts in the list as earlier splices left it, while s.from counts in the final list.
      QVERIFY(s.at >= 0 && s.at + s.removed <= list.size());
      QVERIFY(s.from >= 0 && s.from + s.inserted <= to.size());
      list.remove(s.at, s.removed);
      // Inserting at s.at + k keeps the entries in their order; a pure removal skips the loop.
      for (qsizetype k = 0; k < s.inserted; ++k) list.insert(s.at + k, to[s.from + k]);
      count += int(s.removed + s.inserted);
    }
    QCOMPARE(list, to);
    QCOMPARE(count, touched);
  }
};

QTEST_GUILESS_MAIN(TestListSplice)
#include "tst_list_splice.moc"
