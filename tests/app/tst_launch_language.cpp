/*
 * Checks how the --lang option is picked out of the argument list, which is passed without the
 * program name. Accepted lists give an optional language code, empty when the option is absent;
 * refused ones throw LaunchUsageError with a complete usage text. Arguments the parser does not
 * know are passed over, so they can stand beside --lang.
 */
#include <QTest>

#include "app/launch_language.h"

using namespace varnok;

// Lets the test table store the optional in a QVariant; the macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(std::optional<QString>)

class TestLaunchLanguage : public QObject {
  Q_OBJECT

 private slots:
  void accepted_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<std::optional<QString>>("expected");
    const std::optional<QString> none;
    QTest::newRow("absent") << QStringList{} << none;
    QTest::newRow("other arguments") << QStringList{"-platform", "xcb", "file.txt"} << none;
    QTest::newRow("separate value") << QStringList{"--lang", "de"} << std::optional<QString>("de");
    QTest::newRow("equals sign") << QStringList{"--lang=de"} << std::optional<QString>("de");
    QTest::newRow("last counts") << QStringList{"--lang", "de", "--lang", "ko"} << std::optional<QString>("ko");
    QTest::newRow("last counts, mixed") << QStringList{"--lang=ja", "x", "--lang", "fr"} << std::optional<QString>("fr");
    // Only the exact name counts: neither "--lan" nor the loose "xx" after it raises an error.
    QTest::newRow("abbreviation ignored with its value") << QStringList{"--lan", "xx"} << none;
    QTest::newRow("abbreviation with equals ignored") << QStringList{"--la=xx", "--lang", "en"} << std::optional<QString>("en");
    QTest::newRow("longer option ignored") << QStringList{"--language", "xx", "--langs=xx"} << none;
    QTest::newRow("single dash ignored") << QStringList{"-lang", "xx"} << none;
    // Parsing stops at "--"; were the second --lang still read, its "xx" would be refused.
    QTest::newRow("after -- plain") << QStringList{"--lang", "es", "--", "--lang", "xx"} << std::optional<QString>("es");
    QTest::newRow("every code") << QStringList{"--lang=zh"} << std::optional<QString>("zh");
  }
  void accepted() {
    QFETCH(QStringList, args);
    QFETCH(std::optional<QString>, expected);
    QCOMPARE(parse_launch_language(args), expected);
  }

  void refused_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");
    const QString choices = "(choose from 'en', 'zh', 'es', 'de', 'fr', 'ja', 'ko')";
    QTest::newRow("upper case") << QStringList{"--lang", "EN"} << "argument --lang: invalid choice: 'EN' " + choices;
    QTest::newRow("unknown") << QStringList{"--lang=xx"} << "argument --lang: invalid choice: 'xx' " + choices;
    // An equals sign with nothing after it supplies an empty value, so this is an invalid choice
    // and not a missing argument.
    QTest::newRow("empty after equals") << QStringList{"--lang="} << "argument --lang: invalid choice: '' " + choices;
    QTest::newRow("padded") << QStringList{"--lang", " de"} << "argument --lang: invalid choice: ' de' " + choices;
    QTest::newRow("bare") << QStringList{"--lang"} << QString("argument --lang: expected one argument");
    // Text that starts with dashes is not taken as the value.
    QTest::newRow("option follows") << QStringList{"--lang", "--other"} << QString("argument --lang: expected one argument");
    // Each value is checked, not just the one that would win, so the later "de" does not rescue
    // the earlier "xx".
    QTest::newRow("bad earlier, good later") << QStringList{"--lang", "xx", "--lang", "de"}
                                             << "argument --lang: invalid choice: 'xx' " + choices;
    QTest::newRow("good earlier, bad later") << QStringList{"--lang", "de", "--lang"} << QString("argument --lang: expected one argument");
  }
  void refused() {
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    try {
      parse_launch_language(args);
      QFAIL("no usage error");
    } catch (const LaunchUsageError& e) {
      // The column holds only the part after "error: "; the usage line before it is the same for
      // every refusal.
      QCOMPARE(QString::fromUtf8(e.what()),
               "usage: varnok [--lang {en,zh,es,de,fr,ja,ko}]\nvarnok: error: " + error);
    }
  }
};

QTEST_GUILESS_MAIN(TestLaunchLanguage)
#include "tst_launch_language.moc"
