#include <QTest>

#include "common/bilingual.h"
#include "common/translations.h"

using namespace varnok;

class TestBilingual : public QObject {
  Q_OBJECT

 private slots:
  // Only "zh" is Chinese; the prefix test that the finance frame makes gives the same answer for
  // each of the seven interface codes.
  void is_chinese_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("chinese");
    for (const auto& [code, name] : LANGUAGES()) QTest::newRow(qPrintable(code)) << code << (code == "zh");
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("upper case") << "ZH" << false;
    QTest::newRow("regional") << "zh-CN" << false;
  }
  void is_chinese() {
    QFETCH(QString, code);
    QFETCH(bool, chinese);
    QCOMPARE(varnok::is_chinese(code), chinese);
    if (is_language_code(code)) QCOMPARE(varnok::is_chinese(code), code.startsWith(QLatin1String("zh")));
  }

  void seven_codes() { QCOMPARE(LANGUAGES().size(), 7); }

  void zh_or_en_picks() {
    const QString zh = QString::fromUtf8("取消");
    const QString en = QStringLiteral("Cancel");
    QCOMPARE(zh_or_en("zh", zh, en), zh);
    QCOMPARE(zh_or_en("ja", zh, en), en);
    QCOMPARE(zh_or_en("en", zh, en), en);
  }
};

QTEST_GUILESS_MAIN(TestBilingual)
#include "tst_bilingual.moc"
