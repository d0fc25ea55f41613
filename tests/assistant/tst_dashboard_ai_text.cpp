/*
 * Checks the translation table for the assistant's texts and the lookup through _tr. One test
 * walks the whole table for gaps and lost line breaks; the others look up single texts, both fixed
 * ones and ones that carry a value such as a model name. The English text serves as the key, so a
 * language or text without an entry comes back in English.
 */
#include <QTest>

#include "assistant/dashboard_ai_text.h"

using namespace varnok;

class TestDashboardAiText : public QObject {
  Q_OBJECT
 private slots:
  // The counts are pinned: a new text needs a key, a translation in each of the five languages and
  // a higher number here.
  void table_shape() {
    QCOMPARE(ai_i18n_keys().size(), 38);
    QCOMPARE(ai_i18n_keys().first(), QString("You"));
    QCOMPARE(ai_i18n_keys().last(), QString("Applied to server monitor:\n"));
    const QStringList langs{"es", "de", "fr", "ja", "ko"};
    QCOMPARE(AI_I18N().size(), 5);
    for (const QString& lang : langs) {
      const auto& table = AI_I18N().value(lang);
      QCOMPARE(table.size(), 38);
      for (const QString& key : ai_i18n_keys()) {
        const QString text = table.value(key);
        QVERIFY2(!text.isEmpty(), qPrintable(lang + ": " + key));
        // A trailing line break stays a trailing line break.
        QCOMPARE(text.endsWith('\n'), key.endsWith('\n'));
        // Text equal to its key points to a missing translation. German is exempt, and so is
        // "Name" in the other languages.
        if (lang != "de") QVERIFY2(text != key || key == "Name", qPrintable(lang + ": " + key));
      }
    }
  }

  void translate_data() {
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("zh");
    QTest::addColumn<QString>("en");
    QTest::addColumn<QString>("expected");
    // For Chinese the caller's own text is returned and the table is not consulted.
    QTest::newRow("zh wins over table") << "zh" << "你" << "You" << "你";
    QTest::newRow("en") << "en" << "你" << "You" << "You";
    QTest::newRow("no table") << "pt" << "你" << "You" << "You";
    QTest::newRow("es you") << "es" << "你" << "You" << "Tú";
    QTest::newRow("de you") << "de" << "你" << "You" << "Du";
    QTest::newRow("fr you") << "fr" << "你" << "You" << "Vous";
    QTest::newRow("ja you") << "ja" << "你" << "You" << "あなた";
    QTest::newRow("ko you") << "ko" << "你" << "You" << "사용자";
    QTest::newRow("es thinking") << "es" << "思考中..." << "Thinking..." << "Pensando...";
    QTest::newRow("ko request failed") << "ko" << "请求失败。" << "Request failed." << "요청에 실패했습니다.";
    QTest::newRow("fr applied") << "fr" << "已同步到面板：\n" << "Applied to dashboard:\n"
                                << "Appliqué au tableau de bord :\n";
    QTest::newRow("ja server monitor") << "ja" << "" << "Applied to server monitor:\n" << "サーバーモニターに反映:\n";
    // The line break is part of the key, so the same words without it find nothing.
    QTest::newRow("without line break no row") << "fr" << "" << "Applied to dashboard:" << "Applied to dashboard:";
    QTest::newRow("de new chat") << "de" << "新聊天" << "New Chat" << "Neuer Chat";
    QTest::newRow("es no row") << "es" << "x" << "Something else" << "Something else";
    QTest::newRow("case counts") << "es" << "x" << "new chat" << "new chat";
    QTest::newRow("added model") << "es" << "" << "Added model: a/b:free" << "Modelo agregado: a/b:free";
    // The fixed part matches, but an empty value does not count, so the English stays.
    QTest::newRow("added model needs a value") << "es" << "" << "Added model: " << "Added model: ";
    QTest::newRow("ja custom number") << "ja" << "" << "Custom 3" << "カスタム 3";
    QTest::newRow("ko custom number") << "ko" << "" << "Custom 12" << "사용자 지정 12";
    // "Custom 2" would be translated when alone, but here it is the value in front of "connected"
    // and is kept as it is.
    QTest::newRow("custom name connected") << "fr" << "" << "Custom 2 connected" << "Custom 2 connecté";
    QTest::newRow("provider connected ja") << "ja" << "" << "OpenRouter connected" << "OpenRouter 接続成功";
    // The fixed part is translated and the reason inside it stays in English.
    QTest::newRow("not ready keeps reason")
        << "de" << "" << "Provider is not ready: Missing API Key / Model."
        << "Anbieter ist nicht bereit: Missing API Key / Model.";
    // The value contains "%1" itself and must come through unchanged, not be taken for a place to
    // fill.
    QTest::newRow("value with percent") << "es" << "" << "Added model: 100%1" << "Modelo agregado: 100%1";
    QTest::newRow("catalogue status") << "ko" << "" << "Loaded 42 models. Type to filter."
                                      << "42개 모델을 불러왔습니다. 입력하여 필터링하세요.";
    QTest::newRow("catalogue status en") << "en" << "" << "Loaded 42 models. Type to filter."
                                         << "Loaded 42 models. Type to filter.";
    QTest::newRow("value does not cross lines") << "es" << "" << "Added model: a\nb" << "Added model: a\nb";
  }
  void translate() {
    QFETCH(QString, lang);
    QFETCH(QString, zh);
    QFETCH(QString, en);
    QFETCH(QString, expected);
    QCOMPARE(_tr(lang, zh, en), expected);
  }

  void ellipsis_keys() {
    // These keys end in the single ellipsis character, while "Thinking..." has three dots. Lookups
    // are exact, so the two spellings are not interchangeable.
    QVERIFY(ai_i18n_keys().contains(QString::fromUtf8("Loading model list\u2026")));
    QVERIFY(ai_i18n_keys().contains(QString::fromUtf8("Testing\u2026")));
    QVERIFY(ai_i18n_keys().contains(QString::fromUtf8("Connecting\u2026")));
    QVERIFY(ai_i18n_keys().contains("Thinking..."));
    QCOMPARE(_tr("ja", "", QString::fromUtf8("Testing\u2026")), QString::fromUtf8("テスト中…"));
  }
};

QTEST_GUILESS_MAIN(TestDashboardAiText)
#include "tst_dashboard_ai_text.moc"
