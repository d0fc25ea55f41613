/*
 * Holds the program's main texts in seven languages and the small label helpers built on them. The
 * rows of kRows are turned once into a hash per language, which translate reads, while
 * TRANSLATION_KEYS keeps the row order that a hash loses. Labels with a number come from separate
 * templates whose "{n}" is filled in on each call. The tables are made on first use and then stay
 * fixed, so the host name shown for the open_er service is settled by the first call that needs
 * the texts.
 */
#include "common/translations.h"

#include <QUrl>
#include <QtGlobal>

#include "common/constants.h"
#include "common/rate_sources.h"

namespace varnok {

namespace {

// One row per text key, the languages in table order zh, en, es, de, fr, ja, ko.
// "{host}" in the open_er label stands for the rate service's host name.
struct TextRow {
  // The key is both the lookup name and the text shown when the lookup fails, so it has to match
  // the callers' spelling exactly.
  const char* key;
  // Index i belongs to kTableLanguages[i]. A row with fewer than seven texts still compiles: the
  // rest are null pointers, which turn into empty strings that translate returns as found. A
  // missing comma between two texts has the same effect, because adjacent literals join into one
  // and shift the later languages.
  const char* text[7];
};

// This order serves only to read the columns of kRows and differs from that of LANGUAGES, which
// starts with "en". Reordering it without reordering each row would file the texts under the wrong
// language. "en" has to stay in it, since translate falls back to that table.
constexpr const char* kTableLanguages[7] = {"zh", "en", "es", "de", "fr", "ja", "ko"};

// clang-format off
constexpr TextRow kRows[] = {
  {"app_title", {"Varnok", "Varnok", "Varnok", "Varnok", "Varnok", "Varnok", "Varnok"}},
  {"currency_list", {"货币列表", "Currencies", "Monedas", "Währungen", "Devises", "通貨一覧", "통화 목록"}},
  {"settings", {"设置", "Settings", "Ajustes", "Einstellungen", "Paramètres", "設定", "설정"}},
  {"stay_on_top", {"窗口置顶", "Always on top", "Siempre visible", "Immer im Vordergrund",
                   "Toujours au premier plan", "常に最前面に表示", "항상 위에 표시"}},
  {"refresh", {"刷新", "Refresh", "Actualizar", "Aktualisieren", "Actualiser", "更新", "새로 고침"}},
  {"show_window", {"显示窗口", "Show Window", "Mostrar ventana", "Fenster anzeigen",
                   "Afficher la fenêtre", "ウィンドウを表示", "창 표시"}},
  {"quit", {"退出", "Quit", "Salir", "Beenden", "Quitter", "終了", "종료"}},
  {"minimize", {"最小化", "Minimize", "Minimizar", "Minimieren", "Réduire", "最小化", "최소화"}},
  {"maximize", {"最大化", "Maximize", "Maximizar", "Maximieren", "Agrandir", "最大化", "최대화"}},
  {"restore", {"还原", "Restore", "Restaurar", "Wiederherstellen", "Restaurer", "元のサイズに戻す",
               "이전 크기로 복원"}},
  {"startup", {"开机自启", "Launch on startup", "Iniciar con el sistema", "Beim Systemstart starten",
               "Lancer au démarrage", "ログイン時に自動起動", "시작 시 자동 실행"}},
  {"close_to_tray", {"关闭时最小化到托盘", "Minimize to tray on close",
                     "Minimizar a la bandeja al cerrar", "Beim Schließen in den Infobereich minimieren",
                     "Réduire dans la zone de notification à la fermeture",
                     "閉じるときにタスクトレイへ最小化", "닫을 때 트레이로 최소화"}},
  {"add_currency", {"添加货币", "Add Currency", "Añadir moneda", "Währung hinzufügen",
                    "Ajouter une devise", "通貨を追加", "통화 추가"}},
  {"language", {"界面语言", "Language", "Idioma", "Sprache", "Langue", "表示言語", "표시 언어"}},
  {"interval_6h", {"6 小时", "6 hours", "6 horas", "6 Stunden", "6 heures", "6 時間", "6 시간"}},
  {"interval_12h", {"12 小时", "12 hours", "12 horas", "12 Stunden", "12 heures", "12 時間", "12 시간"}},
  {"interval_24h", {"24 小时", "24 hours", "24 horas", "24 Stunden", "24 heures", "24 時間", "24 시간"}},
  {"interval_3d", {"3 天", "3 days", "3 días", "3 Tage", "3 jours", "3 日", "3 일"}},
  {"interval_7d", {"7 天", "7 days", "7 días", "7 Tage", "7 jours", "7 日", "7 일"}},
  {"interval_15d", {"15 天", "15 days", "15 días", "15 Tage", "15 jours", "15 日", "15 일"}},
  {"interval_30d", {"30 天", "30 days", "30 días", "30 Tage", "30 jours", "30 日", "30 일"}},
  {"close_button", {"关闭", "Close", "Cerrar", "Schließen", "Fermer", "閉じる", "닫기"}},
  {"add_button", {"添加", "Add", "Añadir", "Hinzufügen", "Ajouter", "追加", "추가"}},
  {"added", {"已添加", "Added", "Añadido", "Hinzugefügt", "Ajouté", "追加済み", "추가됨"}},
  {"drag_sort", {"拖动排序", "Drag to reorder", "Arrastra para reordenar", "Zum Sortieren ziehen",
                 "Glisser pour réorganiser", "ドラッグで並べ替え", "드래그하여 순서 변경"}},
  {"remove_row", {"删除这一行", "Remove row", "Eliminar fila", "Zeile entfernen", "Supprimer la ligne",
                  "この行を削除", "이 행 삭제"}},
  {"change_currency", {"切换货币", "Change currency", "Cambiar moneda", "Währung wechseln",
                       "Changer de devise", "通貨を切り替え", "통화 변경"}},
  {"status_waiting", {"等待", "Waiting", "En espera", "Warten", "En attente", "待機", "대기"}},
  {"status_updating", {"更新中", "Updating", "Actualizando", "Aktualisiert gerade", "Mise à jour",
                       "更新中", "업데이트 중"}},
  {"status_cache", {"缓存", "Cache", "Caché", "Cache", "Cache", "キャッシュ", "캐시"}},
  {"status_offline", {"离线", "Offline", "Sin conexión", "Offline", "Hors ligne", "オフライン", "오프라인"}},
  {"status_error", {"失败", "Error", "Error", "Fehler", "Erreur", "失敗", "오류"}},
  {"startup_error", {"自启失败", "Startup failed", "Fallo al iniciar", "Autostart fehlgeschlagen",
                     "Échec du démarrage auto", "自動起動に失敗", "자동 시작 실패"}},
  {"network_offline", {"网络不可用，显示缓存数据", "No network, showing cached data",
                       "Sin red, se muestran datos en caché",
                       "Kein Netzwerk, zwischengespeicherte Daten werden angezeigt",
                       "Pas de réseau, affichage des données en cache",
                       "ネットワークに接続できません。キャッシュのデータを表示しています",
                       "네트워크에 연결할 수 없어 캐시된 데이터를 표시합니다"}},
  {"rate_missing_tooltip",
   {"当前数据源未返回该币种对欧元的汇率，请切换「汇率数据来源」或更换货币。",
    "This data source did not return an EUR rate for this currency. Switch the exchange-rate source "
    "in Settings or pick another currency.",
    "Esta fuente de datos no ha devuelto un tipo de cambio frente al EUR para esta moneda. Cambia la "
    "fuente de tipos de cambio en Ajustes o elige otra moneda.",
    "Diese Datenquelle hat für diese Währung keinen EUR-Kurs geliefert. Wechseln Sie die "
    "Wechselkursquelle in den Einstellungen oder wählen Sie eine andere Währung.",
    "Cette source de données n’a renvoyé aucun taux en EUR pour cette devise. Changez de source de "
    "taux de change dans les Paramètres ou choisissez une autre devise.",
    "このデータ提供元はこの通貨の対ユーロレートを返しませんでした。設定で為替レートのデータ提供元を"
    "切り替えるか、別の通貨を選んでください。",
    "이 데이터 출처는 이 통화의 유로 환율을 제공하지 않았습니다. 설정에서 환율 데이터 출처를 바꾸거나 "
    "다른 통화를 선택하세요."}},
  {"search_currency", {"搜索货币代码或名称…", "Search code or name…", "Buscar código o nombre…",
                       "Code oder Name suchen…", "Rechercher un code ou un nom…",
                       "通貨コードまたは名称で検索…", "통화 코드 또는 이름 검색…"}},
  {"search_language", {"搜索语言…", "Search language…", "Buscar idioma…", "Sprache suchen…",
                       "Rechercher une langue…", "言語を検索…", "언어 검색…"}},
  {"search_interval", {"搜索间隔…", "Search interval…", "Buscar intervalo…", "Intervall suchen…",
                       "Rechercher un intervalle…", "間隔を検索…", "간격 검색…"}},
  {"search_rate_source", {"搜索数据来源…", "Search source…", "Buscar fuente…", "Quelle suchen…",
                          "Rechercher une source…", "データ提供元を検索…", "출처 검색…"}},
  {"rate_source", {"汇率数据来源", "Exchange rate data source", "Fuente de tipos de cambio",
                   "Wechselkursquelle", "Source des taux de change", "為替レートのデータ提供元",
                   "환율 데이터 출처"}},
  {"data_attribution", {"数据来源", "Data source", "Fuente de datos", "Datenquelle",
                        "Source des données", "データ提供元", "데이터 출처"}},
  {"rate_source_wise", {"Wise（需 API 令牌）", "Wise (API token required)", "Wise (requiere token de API)",
                        "Wise (API-Token erforderlich)", "Wise (jeton API requis)", "Wise（API トークン要）",
                        "Wise (API 토큰 필요)"}},
  {"rate_source_open_er", {"{host}（ExchangeRate-API）", "{host} (ExchangeRate-API)",
                           "{host} (ExchangeRate-API)", "{host} (ExchangeRate-API)",
                           "{host} (ExchangeRate-API)", "{host}（ExchangeRate-API）",
                           "{host} (ExchangeRate-API)"}},
  {"rate_source_frankfurter", {"Frankfurter（欧洲央行 ECB）", "Frankfurter (ECB)", "Frankfurter (BCE)",
                               "Frankfurter (EZB)", "Frankfurter (BCE)", "Frankfurter（ECB）",
                               "Frankfurter (ECB)"}},
  // Linux keeps the token sealed with a key of the user's own; Windows in its secure storage.
#if defined(Q_OS_WIN)
  {"wise_token_missing",
   {"未配置 Wise 令牌：请设置环境变量 WISE_API_TOKEN，或使用当前用户的 Windows 安全存储配置令牌。",
    "Wise token missing: set env WISE_API_TOKEN or store the token in the current user's Windows "
    "secure storage.",
    "Falta el token de Wise: define la variable de entorno WISE_API_TOKEN o guarda el token en el "
    "almacenamiento seguro de Windows del usuario actual.",
    "Wise-Token fehlt: Setzen Sie die Umgebungsvariable WISE_API_TOKEN oder legen Sie das Token im "
    "sicheren Windows-Speicher des aktuellen Benutzers ab.",
    "Jeton Wise manquant\u00a0: définissez la variable d’environnement WISE_API_TOKEN ou enregistrez "
    "le jeton dans le stockage sécurisé Windows de l’utilisateur actuel.",
    "Wise トークンが未設定です：環境変数 WISE_API_TOKEN を設定するか、現在のユーザーの Windows "
    "セキュアストレージにトークンを保存してください。",
    "Wise 토큰이 없습니다. 환경 변수 WISE_API_TOKEN을 설정하거나 현재 사용자의 Windows 보안 저장소에 "
    "토큰을 저장하세요."}},
#else
  {"wise_token_missing",
   {"未配置 Wise 令牌：请设置环境变量 WISE_API_TOKEN，或保存令牌（以当前用户专属的密钥加密）。",
    "Wise token missing: set env WISE_API_TOKEN or store the token, sealed with a key kept for the current user.",
    "Falta el token de Wise: define la variable de entorno WISE_API_TOKEN o guarda el token, cifrado con una "
    "clave reservada al usuario actual.",
    "Wise-Token fehlt: Setzen Sie die Umgebungsvariable WISE_API_TOKEN oder speichern Sie das Token, "
    "verschlüsselt mit einem Schlüssel nur für den aktuellen Benutzer.",
    "Jeton Wise manquant\u00a0: définissez la variable d’environnement WISE_API_TOKEN ou enregistrez le jeton, "
    "chiffré avec une clé réservée à l’utilisateur actuel.",
    "Wise トークンが未設定です：環境変数 WISE_API_TOKEN を設定するか、現在のユーザー専用の鍵で暗号化して"
    "トークンを保存してください。",
    "Wise 토큰이 없습니다. 환경 변수 WISE_API_TOKEN을 설정하거나 현재 사용자 전용 키로 암호화해 토큰을 "
    "저장하세요."}},
#endif
  {"about_us", {"关于我们（官方网站）", "About us (official website)", "Acerca de nosotros (sitio web oficial)",
                "Über uns (offizielle Website)", "À propos de nous (site officiel)",
                "私たちについて（公式サイト）", "회사 소개 (공식 웹사이트)"}},
  {"world_clock", {"世界时", "World Clock", "Reloj mundial", "Weltzeituhr", "Horloge mondiale",
                   "世界時計", "세계 시계"}},
  {"exchange_rate_tab", {"汇率", "Rates", "Tipos de cambio", "Wechselkurse", "Taux de change",
                         "為替レート", "환율"}},
  {"dashboard_tab", {"仪表盘", "Dashboard", "Panel", "Dashboard", "Tableau de bord", "ダッシュボード",
                     "대시보드"}},
  {"dashboard_mini_rate", {"迷你汇率", "Mini rates", "Tipos mini", "Mini-Kurse", "Mini taux", "ミニレート",
                           "미니 환율"}},
  {"dashboard_cfg_currencies", {"配置货币", "Configure currencies", "Configurar divisas",
                                "Währungen konfigurieren", "Configurer les devises", "通貨を設定",
                                "통화 설정"}},
  {"dashboard_subscription", {"财务", "Subscriptions & spending", "Suscripciones y gastos",
                              "Abos & Ausgaben", "Abonnements et dépenses", "サブスクと支出",
                              "구독 및 지출"}},
  {"dashboard_cost", {"支出", "Spending", "Gastos", "Ausgaben", "Dépenses", "支出", "지출"}},
  {"dashboard_debt", {"欠债", "Debt", "Deuda", "Schulden", "Dettes", "負債", "부채"}},
  {"dashboard_income", {"收入", "Income", "Ingresos", "Einnahmen", "Revenus", "収入", "수입"}},
  {"time_format", {"时间格式", "Time format", "Formato de hora", "Zeitformat", "Format de l’heure",
                   "時刻の表示形式", "시간 형식"}},
  {"time_format_12h", {"12 小时制", "12-hour", "Formato de 12 horas", "12-Stunden-Format",
                       "Format 12 heures", "12 時間制", "12시간제"}},
  {"add_city", {"添加城市", "Add City", "Añadir ciudad", "Stadt hinzufügen", "Ajouter une ville",
                "都市を追加", "도시 추가"}},
  {"search_city", {"搜索城市…", "Search city…", "Buscar ciudad…", "Stadt suchen…",
                   "Rechercher une ville…", "都市を検索…", "도시 검색…"}},
  {"clock_cities", {"世界时城市", "World Clock Cities", "Ciudades del reloj mundial",
                    "Städte der Weltzeituhr", "Villes de l’horloge mondiale", "世界時計の都市",
                    "세계 시계 도시"}},
  {"all_cities_added", {"全部预设城市已添加", "All preset cities are already added",
                        "Ya se han añadido todas las ciudades predefinidas",
                        "Alle vordefinierten Städte sind bereits hinzugefügt",
                        "Toutes les villes prédéfinies sont déjà ajoutées",
                        "プリセットの都市はすべて追加済みです", "모든 기본 도시가 이미 추가되었습니다"}},
  {"last_updated_prefix", {"最后更新于：", "Last updated: ", "Última actualización: ",
                           "Zuletzt aktualisiert: ", "Dernière mise à jour\u00a0: ", "最終更新：",
                           "마지막 업데이트: "}},
  {"general_settings", {"通用", "General", "General", "Allgemein", "Général", "一般", "일반"}},
  {"rate_settings", {"货币汇率", "Exchange Rates", "Tipos de cambio", "Wechselkurse", "Taux de change",
                     "為替レート", "환율"}},
  {"world_clock_settings", {"世界时", "World Clock", "Reloj mundial", "Weltzeituhr", "Horloge mondiale",
                            "世界時計", "세계 시계"}},
  {"rate_refresh_interval", {"汇率自动刷新间隔", "Auto-refresh interval",
                             "Intervalo de actualización automática", "Intervall der automatischen Aktualisierung",
                             "Intervalle d’actualisation automatique", "自動更新の間隔",
                             "자동 새로 고침 간격"}},
  {"decimal_places", {"汇率小数位数", "Decimal places", "Decimales", "Nachkommastellen", "Décimales",
                      "小数点以下の桁数", "소수점 자릿수"}},
  {"search_decimal_places", {"搜索小数位数…", "Search decimal places…", "Buscar decimales…",
                             "Nachkommastellen suchen…", "Rechercher un nombre de décimales…",
                             "桁数を検索…", "소수점 자릿수 검색…"}},
  {"current_cities", {"已添加城市", "Added cities", "Ciudades añadidas", "Hinzugefügte Städte",
                      "Villes ajoutées", "追加済みの都市", "추가된 도시"}},
  {"remove_city", {"移除城市", "Remove city", "Quitar ciudad", "Stadt entfernen", "Retirer la ville",
                   "都市を削除", "도시 삭제"}},
  {"save_button", {"保存", "Save", "Guardar", "Speichern", "Enregistrer", "保存", "저장"}},
  {"wise_token_label", {"Wise API Token", "Wise API Token", "Token de API de Wise", "Wise-API-Token",
                        "Jeton API Wise", "Wise API トークン", "Wise API 토큰"}},
  {"wise_token_placeholder", {"输入 Wise API token", "Enter Wise API token",
                              "Introduce el token de API de Wise", "Wise-API-Token eingeben",
                              "Saisissez le jeton API Wise", "Wise API トークンを入力",
                              "Wise API 토큰 입력"}},
  {"wise_token_required_hint",
   {"Wise 数据源需要 API token；请输入后再保存，或先设置环境变量 WISE_API_TOKEN。",
    "Wise requires an API token. Enter one before saving, or set environment variable "
    "WISE_API_TOKEN first.",
    "Wise requiere un token de API. Introdúcelo antes de guardar o define primero la variable de "
    "entorno WISE_API_TOKEN.",
    "Wise benötigt ein API-Token. Geben Sie es vor dem Speichern ein oder setzen Sie zuerst die "
    "Umgebungsvariable WISE_API_TOKEN.",
    "Wise nécessite un jeton API. Saisissez-le avant d’enregistrer ou définissez d’abord la "
    "variable d’environnement WISE_API_TOKEN.",
    "Wise には API トークンが必要です。保存する前に入力するか、先に環境変数 WISE_API_TOKEN を"
    "設定してください。",
    "Wise에는 API 토큰이 필요합니다. 저장하기 전에 입력하거나 먼저 환경 변수 WISE_API_TOKEN을 "
    "설정하세요."}},
};
// clang-format on

QHash<QString, QString> make_templates(std::initializer_list<std::pair<const char*, const char*>> rows) {
  // Codes are plain ASCII and read as Latin-1, while the templates hold characters such as "é" and
  // "分" and have to be decoded as UTF-8. If a code were listed twice, the later template would
  // replace the earlier one.
  QHash<QString, QString> out;
  for (const auto& [lang, tmpl] : rows) out.insert(QString::fromLatin1(lang), QString::fromUtf8(tmpl));
  return out;
}

// The template is taken by value, so the replacement changes a copy and leaves the stored one with
// its marker. QString::number writes plain digits without group separators: "{n} min" with 1440
// gives "1440 min".
QString fill_n(QString tmpl, int n) { return tmpl.replace(QStringLiteral("{n}"), QString::number(n)); }

}  // namespace

// The accepted language codes, each with the language's own name for itself, so that users find
// theirs whatever language is set. A code added here also needs a column in kRows, an entry in
// kTableLanguages and a row in both template tables; without them is_language_code accepts it but
// translate answers in English.
const QList<QPair<QString, QString>>& LANGUAGES() {
  // A list of pairs rather than a hash, because the order is part of the data.
  static const QList<QPair<QString, QString>> langs = {
      {QStringLiteral("en"), QStringLiteral("English")},  {QStringLiteral("zh"), QStringLiteral("中文")},
      {QStringLiteral("es"), QStringLiteral("Español")},  {QStringLiteral("de"), QStringLiteral("Deutsch")},
      {QStringLiteral("fr"), QStringLiteral("Français")}, {QStringLiteral("ja"), QStringLiteral("日本語")},
      {QStringLiteral("ko"), QStringLiteral("한국어")},
  };
  return langs;
}

// The comparison is exact: "en" passes, while "EN", "en-US" and an empty string do not. A walk
// over seven entries is short enough to need no index.
bool is_language_code(const QString& code) {
  for (const auto& [c, name] : LANGUAGES())
    if (c == code) return true;
  return false;
}

// Gives the host used in the label of the open_er source. The lookup returns a copy of the record
// or nothing, and both that case and an address without a host end in the built-in name, so the
// label is not left with a gap.
QString open_er_host_name() {
  // The host of the address the rates are fetched from, so an override shows as such.
  const auto source = rate_source_by_id(QStringLiteral("open_er"));
  // host() leaves out scheme, port and path, and gives an empty string for an address it cannot
  // take apart.
  const QString host = source ? QUrl(source->rates_url).host() : QString();
  return host.isEmpty() ? QStringLiteral("open.er-api.com") : host;
}

// Language code to that language's key and text table. All seven tables are filled from the same
// rows and therefore hold the same keys, which is why translate needs to fall back by language
// only and not for a single key.
const QHash<QString, QHash<QString, QString>>& TRANSLATIONS() {
  // The lambda runs once, on the first call, and C++ makes other threads wait until it is done.
  // After that the tables are constant and can be read without a lock.
  static const QHash<QString, QHash<QString, QString>> tables = [] {
    QHash<QString, QHash<QString, QString>> out;
    // Fetched once before the loops, as it is the same for each row. Changing the environment
    // variable for the open_er address after this point has no effect on the label.
    const QString host = open_er_host_name();
    for (const TextRow& row : kRows) {
      for (int i = 0; i < 7; ++i) {
        QString text = QString::fromUtf8(row.text[i]);
        // Runs on each text but changes only those that carry the marker, which are the seven of
        // "rate_source_open_er". A marker added to another row would be filled in the same way.
        text.replace(QStringLiteral("{host}"), host);
        // operator[] creates the language's table when the first row is read, and later rows add
        // to it. A key that occurs in two rows keeps the text of the later one.
        out[QString::fromLatin1(kTableLanguages[i])].insert(QString::fromLatin1(row.key), text);
      }
    }
    return out;
  }();
  return tables;
}

// The keys in the order of kRows. They come from the same rows as the tables, so a new row shows
// up in both without further work. For "wise_token_missing" the preprocessor leaves one of its two
// rows, so the key is listed once on either platform.
const QList<QString>& TRANSLATION_KEYS() {
  static const QList<QString> keys = [] {
    QList<QString> out;
    // Unlike the hashes, a list keeps duplicates: a key in two rows would be listed twice here.
    for (const TextRow& row : kRows) out.append(QString::fromLatin1(row.key));
    return out;
  }();
  return keys;
}

// Does two separate fallbacks: an unknown language reads the English table, and an unknown key
// comes back unchanged. So ("pt", "quit") gives "Quit", and ("de", "no_such_key") gives
// "no_such_key". The returned key is also how _tr_or recognises a miss.
QString translate(const QString& language, const QString& key) {
  const auto& tables = TRANSLATIONS();
  auto it = tables.constFind(language);
  // The English table is there by construction, as "en" is one of kTableLanguages, so the iterator
  // can be read below without a second check.
  if (it == tables.constEnd()) it = tables.constFind(QStringLiteral("en"));
  return it->value(key, key);
}

// Lets a caller supply its own text for a key the translator does not know. It relies on the
// convention that an unknown key comes back unchanged.
QString _tr_or(const Translator& t, const QString& key, const QString& fallback) {
  // An empty translator is treated like one that knows no key, which leads to the fallback on the
  // next line.
  const QString text = t ? t(key) : key;
  // A translation spelled exactly like its key counts as missing too, so such a text would be
  // replaced by the fallback.
  return text == key ? fallback : text;
}

// Templates for an interval in minutes, used by interval_option_label for values that have no key
// of their own. Each one needs the literal "{n}"; without it the label would show no number.
const QHash<QString, QString>& INTERVAL_LABEL_TEMPLATES() {
  static const QHash<QString, QString> m = make_templates({{"zh", "{n} 分钟"},
                                                           {"en", "{n} min"},
                                                           {"es", "{n} min"},
                                                           {"de", "{n} Min."},
                                                           {"fr", "{n} min"},
                                                           {"ja", "{n} 分"},
                                                           {"ko", "{n} 분"}});
  return m;
}

// The number does not stand first in each language: Japanese and Korean put words before it. That
// is why these are whole templates and not a suffix added to the number.
const QHash<QString, QString>& DECIMAL_LABEL_TEMPLATES() {
  static const QHash<QString, QString> m = make_templates({{"zh", "{n} 位小数"},
                                                           {"en", "{n} decimal places"},
                                                           {"es", "{n} decimales"},
                                                           {"de", "{n} Nachkommastellen"},
                                                           {"fr", "{n} décimales"},
                                                           {"ja", "小数点以下 {n} 桁"},
                                                           {"ko", "소수점 {n}자리"}});
  return m;
}

// The choices for decimal places, ascending from 1 to 8; zero is not offered.
const QList<int>& DECIMAL_PLACES_OPTIONS() {
  static const QList<int> options = {1, 2, 3, 4, 5, 6, 7, 8};
  return options;
}

// Names an interval in one of two ways. Lengths with an entry in REFRESH_INTERVAL_LABEL_KEYS get a
// full translated text such as "6 hours"; others are written in minutes from a template. The first
// way takes its language from `t` and the second from `language`, so a caller has to pass a pair
// that agrees, or one list of options would mix two languages.
QString interval_option_label(int minutes, const QString& language, const Translator& t) {
  const auto key = REFRESH_INTERVAL_LABEL_KEYS.constFind(minutes);
  // Without a translator the bare key is returned, for instance "interval_6h" if that is the
  // entry's key.
  if (key != REFRESH_INTERVAL_LABEL_KEYS.constEnd()) return t ? t(*key) : *key;
  // An unknown language gets the same wording as English. For a value without a key, 45 in "de"
  // gives "45 Min." and 45 in "pt" gives "45 min".
  return fill_n(INTERVAL_LABEL_TEMPLATES().value(language, QStringLiteral("{n} min")), minutes);
}

// Needs no translator, since its wording comes from the templates alone: 3 in "en" gives "3
// decimal places" and in "ja" "小数点以下 3 桁". The number is not checked against
// DECIMAL_PLACES_OPTIONS.
QString decimal_option_label(int places, const QString& language) {
  // An unknown language gets the number alone, so 4 in "pt" reads "4" and not the English wording.
  return fill_n(DECIMAL_LABEL_TEMPLATES().value(language, QStringLiteral("{n}")), places);
}

// For texts that exist in Chinese and English only and are written at the place of use. The flag
// is the caller's decision, so a user of one of the other five languages gets the English text
// when it is false. Both arguments have to be UTF-8, and only the chosen one is decoded.
QString pick_zh_en(bool zh, const char* chinese, const char* english) {
  return zh ? QString::fromUtf8(chinese) : QString::fromUtf8(english);
}

}  // namespace varnok
