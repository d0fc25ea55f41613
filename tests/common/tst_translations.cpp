/*
 * Pins the translation tables and the label helpers built on them to exact texts. The checks go
 * from the whole to the detail: first the language list and the shape of the tables, then how far
 * the translations differ from English, then single texts, and last the fallbacks and the composed
 * labels. The data-driven tests work in pairs, where the _data slot fills rows and the slot of the
 * same name runs once per row. Apart from the language codes, keys and wording written here,
 * nothing is shared between tests, so they can run in any order.
 */
#include <QtTest>

#include "common/translations.h"

using namespace varnok;

class TestTranslations : public QObject {
  Q_OBJECT

 private slots:
  // The order is part of the contract: the codes are compared as a list, and the two native names
  // are then read by position, 1 being zh and 6 being ko. Moving a language means changing this
  // list and both positions.
  void languages_in_picker_order() {
    QStringList codes;
    for (const auto& [code, name] : LANGUAGES()) codes << code;
    QCOMPARE(codes, (QStringList{"en", "zh", "es", "de", "fr", "ja", "ko"}));
    QCOMPARE(LANGUAGES().at(1).second, QStringLiteral("中文"));
    QCOMPARE(LANGUAGES().at(6).second, QStringLiteral("한국어"));
    // Codes are matched exactly. Neither case nor surrounding space is normalised, so a stored
    // "EN" or " en" is not taken for "en".
    QVERIFY(!is_language_code("EN"));
    QVERIFY(!is_language_code(" en"));
  }

  void every_table_is_complete() {
    const QList<QString>& keys = TRANSLATION_KEYS();
    QCOMPARE(keys.size(), 74);
    // Putting the keys in a set drops repeats, so an equal count of 74 proves that no key is
    // listed twice. A new key has to raise the three 74s in this test together.
    QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), 74);
    QCOMPARE(TRANSLATIONS().size(), 7);
    for (const auto& [lang, name] : LANGUAGES()) {
      // A missing language yields an empty table here, so the size check below also catches a code
      // that is offered in the picker but has no texts. With 74 distinct keys all found non-empty
      // in a table of 74, the table can hold no extra key either.
      const auto table = TRANSLATIONS().value(lang);
      QCOMPARE(table.size(), 74);
      for (const QString& key : keys) {
        QVERIFY2(!table.value(key).trimmed().isEmpty(), qPrintable(lang + "/" + key));
        // An opening brace in a text fails the test, so the tables cannot carry placeholders such
        // as {name}. Variable parts are joined on by code, as the option labels further down show.
        QVERIFY2(!table.value(key).contains(QLatin1Char('{')), qPrintable(lang + "/" + key));
      }
    }
  }

  void open_languages_are_translated() {
    // Texts other than names and fixed tokens differ from English in each open language.
    const QSet<QString> same_everywhere = {"app_title", "rate_source_open_er", "status_cache",
                                           "rate_source_frankfurter", "dashboard_tab", "status_offline",
                                           "general_settings", "status_error", "minimize", "maximize",
                                           "status_updating"};
    // Chinese is left out of this loop; its wording is pinned in part by the fixed rows instead.
    for (const char* lang : {"es", "de", "fr", "ja", "ko"}) {
      int differing = 0;
      for (const QString& key : TRANSLATION_KEYS()) {
        if (translate(lang, key) != translate("en", key)) ++differing;
        else QVERIFY2(same_everywhere.contains(key), qPrintable(QString(lang) + "/" + key));
      }
      // 74 keys less 66 leaves room for 8 texts equal to English in one language, although 11 keys
      // are on the exempt list. A table that copied English for all 11 would reach only 63 and
      // fail.
      QVERIFY(differing >= 66);
    }
  }

  void fixed_rows_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("text");
    // Turns one key and its seven texts into test rows. The texts are matched to the languages by
    // position, so each list needs exactly seven entries in the order of langs; a null entry keeps
    // the position but adds no row.
    const auto row = [](const char* key, QList<const char*> texts) {
      const char* langs[] = {"en", "zh", "es", "de", "fr", "ja", "ko"};
      for (int i = 0; i < 7; ++i) {
        if (!texts[i]) continue;
        // The row name joins key and language, as in "status_cache/de", so a failure names the
        // text at fault without further output.
        QTest::addRow("%s/%s", key, langs[i]) << QString(key) << QString(langs[i]) << QString::fromUtf8(texts[i]);
      }
    };
    // The closing space belongs to the text, since a time is meant to follow it. Chinese and
    // Japanese end in a full-width colon with no space, and the null entry leaves French unpinned,
    // so this call adds six rows.
    row("last_updated_prefix", {"Last updated: ", "最后更新于：", "Última actualización: ", "Zuletzt aktualisiert: ",
                                nullptr, "最終更新：", "마지막 업데이트: "});
    row("data_attribution", {"Data source", "数据来源", "Fuente de datos", "Datenquelle", "Source des données",
                             "データ提供元", "데이터 출처"});
    row("status_waiting", {"Waiting", "等待", "En espera", "Warten", "En attente", "待機", "대기"});
    row("status_updating", {"Updating", "更新中", "Actualizando", "Aktualisiert gerade", "Mise à jour", "更新中",
                            "업데이트 중"});
    row("status_cache", {"Cache", "缓存", "Caché", "Cache", "Cache", "キャッシュ", "캐시"});
    row("status_offline", {"Offline", "离线", "Sin conexión", "Offline", "Hors ligne", "オフライン", "오프라인"});
    row("status_error", {"Error", "失败", "Error", "Fehler", "Erreur", "失敗", "오류"});
    row("startup_error", {"Startup failed", "自启失败", "Fallo al iniciar", "Autostart fehlgeschlagen",
                          "Échec du démarrage auto", "自動起動に失敗", "자동 시작 실패"});
    row("rate_source_wise", {"Wise (API token required)", "Wise（需 API 令牌）", "Wise (requiere token de API)",
                             "Wise (API-Token erforderlich)", "Wise (jeton API requis)", "Wise（API トークン要）",
                             "Wise (API 토큰 필요)"});
    row("rate_source_frankfurter", {"Frankfurter (ECB)", "Frankfurter（欧洲央行 ECB）", "Frankfurter (BCE)",
                                    "Frankfurter (EZB)", "Frankfurter (BCE)", "Frankfurter（ECB）",
                                    "Frankfurter (ECB)"});
    row("app_title", {"Varnok", "Varnok", "Varnok", "Varnok", "Varnok", "Varnok", "Varnok"});
    // Only the English and Chinese wordings are fixed here. The other five may be reworded freely
    // as long as they stay non-empty and differ from English.
    row("rate_missing_tooltip",
        {"This data source did not return an EUR rate for this currency. Switch the exchange-rate source in "
         "Settings or pick another currency.",
         "当前数据源未返回该币种对欧元的汇率，请切换「汇率数据来源」或更换货币。", nullptr, nullptr, nullptr,
         nullptr, nullptr});
    row("search_currency", {"Search code or name…", "搜索货币代码或名称…", nullptr, nullptr, nullptr, nullptr, nullptr});
    row("dashboard_subscription", {"Subscriptions & spending", "财务", "Suscripciones y gastos", "Abos & Ausgaben",
                                   "Abonnements et dépenses", "サブスクと支出", "구독 및 지출"});
    row("dashboard_cost", {"Spending", "支出", "Gastos", "Ausgaben", "Dépenses", "支出", "지출"});
    row("dashboard_income", {"Income", "收入", "Ingresos", "Einnahmen", "Revenus", "収入", "수입"});
    row("dashboard_debt", {"Debt", "欠债", "Deuda", "Schulden", "Dettes", "負債", "부채"});
    row("wise_token_placeholder", {"Enter Wise API token", "输入 Wise API token", nullptr, nullptr, nullptr, nullptr,
                                   nullptr});
    row("dashboard_mini_rate", {"Mini rates", "迷你汇率", "Tipos mini", "Mini-Kurse", "Mini taux", "ミニレート",
                                "미니 환율"});
    row("dashboard_cfg_currencies", {"Configure currencies", "配置货币", "Configurar divisas",
                                     "Währungen konfigurieren", "Configurer les devises", "通貨を設定", "통화 설정"});
  }
  void fixed_rows() {
    QFETCH(QString, key);
    QFETCH(QString, lang);
    QFETCH(QString, text);
    QCOMPARE(translate(lang, key), text);
  }

  void open_er_label_carries_the_host() {
    const QString host = open_er_host_name();
    // Without this check an empty host would go unnoticed, because both sides of the comparisons
    // below would then shrink to the bare suffix.
    QVERIFY(!host.isEmpty());
    // Chinese and Japanese use full-width brackets with no space before them; the other five use
    // ASCII brackets after a space.
    for (const char* lang : {"zh", "ja"})
      QCOMPARE(translate(lang, "rate_source_open_er"), host + QStringLiteral("（ExchangeRate-API）"));
    for (const char* lang : {"en", "es", "de", "fr", "ko"})
      QCOMPARE(translate(lang, "rate_source_open_er"), host + QStringLiteral(" (ExchangeRate-API)"));
  }

  void lookups_fall_back() {
    // A missing key comes back as the key itself in each language, so a lookup gives visible text
    // rather than an empty string.
    for (const auto& [lang, name] : LANGUAGES()) QCOMPARE(translate(lang, "no_such_key"), QStringLiteral("no_such_key"));
    // An unknown language reads the English table.
    QCOMPARE(translate("xx", "quit"), QStringLiteral("Quit"));
    QCOMPARE(translate("fr", "quit"), QStringLiteral("Quitter"));
    const Translator t = [](const QString& k) { return translate("de", k); };
    QCOMPARE(_tr_or(t, "rate_tab", "货币列表"), QStringLiteral("货币列表"));
    QCOMPARE(_tr_or(t, "ai_settings_tab", "AI设置"), QStringLiteral("AI设置"));
    // A key that has a translation ignores the fallback: "quit" gives the German text and not "x".
    QCOMPARE(_tr_or(t, "quit", "x"), QStringLiteral("Beenden"));
  }

  void option_labels_data() {
    QTest::addColumn<QString>("lang");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QString>("label");
    // The unit changes with size, and the borders are easy to get wrong: 60 stays "60 min", 360
    // becomes 360 / 60 = 6 hours, 1440 is still 24 hours, and 43200 becomes 43200 / 1440 = 30
    // days. An unknown language reads as English.
    QTest::newRow("en 1") << "en" << 1 << "1 min";
    QTest::newRow("en 60") << "en" << 60 << "60 min";
    QTest::newRow("en 360") << "en" << 360 << "6 hours";
    QTest::newRow("en 43200") << "en" << 43200 << "30 days";
    QTest::newRow("de 5") << "de" << 5 << "5 Min.";
    QTest::newRow("zh 15") << "zh" << 15 << "15 分钟";
    QTest::newRow("ja 30") << "ja" << 30 << "30 分";
    QTest::newRow("ko 1440") << "ko" << 1440 << "24 시간";
    QTest::newRow("unknown 7") << "xx" << 7 << "7 min";
  }
  void option_labels() {
    QFETCH(QString, lang);
    QFETCH(int, minutes);
    QFETCH(QString, label);
    const Translator t = [lang](const QString& k) { return translate(lang, k); };
    QCOMPARE(interval_option_label(minutes, lang, t), label);
  }

  void decimal_labels() {
    QCOMPARE(decimal_option_label(1, "en"), QStringLiteral("1 decimal places"));
    QCOMPARE(decimal_option_label(3, "ja"), QStringLiteral("小数点以下 3 桁"));
    QCOMPARE(decimal_option_label(8, "ko"), QStringLiteral("소수점 8자리"));
    // An unknown language gives the bare number here, unlike the interval label, which falls back
    // to English words. The English text also has no singular form, hence "1 decimal places".
    QCOMPARE(decimal_option_label(2, "xx"), QStringLiteral("2"));
    QCOMPARE(DECIMAL_PLACES_OPTIONS(), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  }
};

QTEST_GUILESS_MAIN(TestTranslations)
#include "tst_translations.moc"
