/*
 * Translates the assistant's interface texts, using the English wording itself as the lookup key.
 * _tr answers Chinese and unsupported languages directly from its arguments, then looks for the
 * whole text in a table built from kRows, then tries patterns for messages that contain a value,
 * and finally falls back to English. The tables, the language list and row_text share one language
 * order (es, de, fr, ja, ko) and have to be changed together. The lookup tables are built on first
 * use and not modified afterwards.
 */
#include "assistant/dashboard_ai_text.h"

#include <QRegularExpression>

#include "common/bilingual.h"

namespace varnok {

namespace {

// `en` is the key and must equal the text passed to _tr character for character, including a final
// line break and the difference between "…" and "...". Rewording a text in the interface without
// changing its row makes it appear in English.
struct Row {
  const char* en;
  const char* es;
  const char* de;
  const char* fr;
  const char* ja;
  const char* ko;
};

// clang-format off
const Row kRows[] = {
    {"You", "Tú", "Du", "Vous", "あなた", "사용자"},
    {"API Key", "Clave de API", "API-Schlüssel", "Clé API", "APIキー", "API 키"},
    {"Model", "Modelo", "Modell", "Modèle", "モデル", "모델"},
    {"Type to filter or enter a model ID", "Escribe para filtrar o introduce un ID de modelo",
     "Tippen zum Filtern oder Modell-ID eingeben", "Tapez pour filtrer ou saisissez un ID de modèle",
     "入力して絞り込むか、モデルIDを入力", "입력하여 필터링하거나 모델 ID를 입력하세요"},
    {"Add Model", "Agregar modelo", "Modell hinzufügen", "Ajouter un modèle", "モデルを追加", "모델 추가"},
    {"Refresh Models", "Actualizar modelos", "Modelle aktualisieren", "Actualiser les modèles", "モデルを更新",
     "모델 새로 고침"},
    {"Set Default", "Establecer como predeterminado", "Als Standard festlegen", "Définir par défaut",
     "デフォルトに設定", "기본값으로 설정"},
    {"Remove Model", "Quitar modelo", "Modell entfernen", "Supprimer le modèle", "モデルを削除", "모델 제거"},
    {"Name", "Nombre", "Name", "Nom", "名前", "이름"},
    {"API Base URL", "URL base de la API", "API-Basis-URL", "URL de base de l'API", "APIベースURL", "API 기본 URL"},
    {"Model Name (model ID)", "Nombre del modelo (ID del modelo)", "Modellname (Modell-ID)",
     "Nom du modèle (ID du modèle)", "モデル名（モデルID）", "모델 이름(모델 ID)"},
    {"OpenAI Compatible", "Compatible con OpenAI", "OpenAI-kompatibel", "Compatible OpenAI", "OpenAI互換",
     "OpenAI 호환"},
    {"Gateway Action", "Acción de pasarela", "Gateway-Aktion", "Action de passerelle", "ゲートウェイアクション",
     "게이트웨이 액션"},
    {"Protocol", "Protocolo", "Protokoll", "Protocole", "プロトコル", "프로토콜"},
    {"Action (required for gateway mode)", "Acción (obligatoria en modo pasarela)",
     "Aktion (für den Gateway-Modus erforderlich)", "Action (obligatoire en mode passerelle)",
     "アクション（ゲートウェイモードでは必須）", "액션(게이트웨이 모드에서 필수)"},
    {"Test Connection", "Probar conexión", "Verbindung testen", "Tester la connexion", "接続テスト", "연결 테스트"},
    {"Default", "Predeterminado", "Standard", "Par défaut", "デフォルト", "기본"},
    {"Enter an OpenRouter API Key first", "Introduce primero una clave de API de OpenRouter",
     "Zuerst einen OpenRouter-API-Schlüssel eingeben", "Saisissez d'abord une clé API OpenRouter",
     "先にOpenRouterのAPIキーを入力してください", "먼저 OpenRouter API 키를 입력하세요"},
    {"Loading model list…", "Cargando la lista de modelos…", "Modellliste wird geladen…",
     "Chargement de la liste des modèles…", "モデル一覧を読み込み中…", "모델 목록을 불러오는 중…"},
    {"No models returned", "No se devolvió ningún modelo", "Keine Modelle zurückgegeben", "Aucun modèle renvoyé",
     "モデルが返されませんでした", "반환된 모델이 없습니다"},
    {"Please fill in complete API information", "Completa toda la información de la API",
     "Bitte die API-Angaben vollständig ausfüllen", "Veuillez renseigner toutes les informations de l'API",
     "API情報をすべて入力してください", "API 정보를 모두 입력하세요"},
    {"Testing…", "Probando…", "Wird getestet…", "Test en cours…", "テスト中…", "테스트 중…"},
    {"Connecting…", "Conectando…", "Verbindung wird hergestellt…", "Connexion…", "接続中…", "연결 중…"},
    {"Chat History", "Historial de chats", "Chatverlauf", "Historique des chats", "チャット履歴", "채팅 기록"},
    {"No chat history", "No hay historial de chats", "Kein Chatverlauf", "Aucun historique de chat",
     "チャット履歴はありません", "채팅 기록이 없습니다"},
    {"New Chat", "Nuevo chat", "Neuer Chat", "Nouveau chat", "新しいチャット", "새 채팅"},
    {"Start a new chat", "Iniciar un chat nuevo", "Neuen Chat beginnen", "Démarrer un nouveau chat",
     "新しいチャットを開始", "새 채팅 시작"},
    {"Type your message", "Escribe tu mensaje", "Nachricht eingeben", "Saisissez votre message",
     "メッセージを入力", "메시지를 입력하세요"},
    {"Settings", "Configuración", "Einstellungen", "Paramètres", "設定", "설정"},
    {"Custom", "Personalizado", "Benutzerdefiniert", "Personnalisé", "カスタム", "사용자 지정"},
    {"Provider Not Ready", "Proveedor no listo", "Anbieter nicht bereit", "Fournisseur non prêt",
     "プロバイダー未準備", "제공자 준비 안 됨"},
    {"Configure a model first", "Configura primero un modelo", "Zuerst ein Modell konfigurieren",
     "Configurez d'abord un modèle", "先にモデルを設定してください", "먼저 모델을 설정하세요"},
    {"Expand messages", "Expandir mensajes", "Nachrichten ausklappen", "Développer les messages",
     "メッセージを展開", "메시지 펼치기"},
    {"Collapse messages", "Contraer mensajes", "Nachrichten einklappen", "Réduire les messages",
     "メッセージを折りたたむ", "메시지 접기"},
    {"Thinking...", "Pensando...", "Denkt nach...", "Réflexion...", "考え中...", "생각 중..."},
    {"Request failed.", "La solicitud falló.", "Anfrage fehlgeschlagen.", "Échec de la requête.",
     "リクエストに失敗しました。", "요청에 실패했습니다."},
    {"Applied to dashboard:\n", "Aplicado al panel:\n", "Auf Dashboard angewendet:\n",
     "Appliqué au tableau de bord :\n", "ダッシュボードに反映:\n", "대시보드에 적용됨:\n"},
    {"Applied to server monitor:\n", "Aplicado al monitor de servidores:\n", "Auf Servermonitor angewendet:\n",
     "Appliqué au moniteur de serveurs :\n", "サーバーモニターに反映:\n", "서버 모니터에 적용됨:\n"},
};
// clang-format on

const char* const kLanguages[] = {"es", "de", "fr", "ja", "ko"};

// `lang_index` is a position in kLanguages. The last language has no case of its own and is served
// by the default, so a sixth language would show Korean until a case is added.
const char* row_text(const Row& r, int lang_index) {
  switch (lang_index) {
    case 0: return r.es;
    case 1: return r.de;
    case 2: return r.fr;
    case 3: return r.ja;
    default: return r.ko;
  }
}

// Messages that carry a value, matched on the whole English text; "%1" marks the value.
struct Pattern {
  // Needs exactly one capturing group, since _tr reads the value from group 1. Anchors are added
  // when the pattern is compiled.
  const char* regex;
  // Indexed by the position in kLanguages, and each text holds "%1" where the value goes.
  const char* texts[5];  // es, de, fr, ja, ko
};

// Tried from top to bottom, and the first match wins. "Provider is not ready: X connected"
// therefore matches the third pattern with the value "X connected" and never gets to the looser
// "(.+) connected".
const Pattern kPatterns[] = {
    {"Added model: (.+)",
     {"Modelo agregado: %1", "Modell hinzugefügt: %1", "Modèle ajouté : %1", "モデルを追加しました: %1",
      "모델 추가됨: %1"}},
    {"Custom ([0-9]+)",
     {"Personalizado %1", "Benutzerdefiniert %1", "Personnalisé %1", "カスタム %1", "사용자 지정 %1"}},
    {"Provider is not ready: (.+)",
     {"El proveedor no está listo: %1", "Anbieter ist nicht bereit: %1", "Le fournisseur n'est pas prêt : %1",
      "プロバイダーの準備ができていません: %1", "제공자가 준비되지 않았습니다: %1"}},
    {"(.+) connected",
     {"%1 conectado", "%1 verbunden", "%1 connecté", "%1 接続成功", "%1 연결됨"}},
    // The settings page's catalogue status.
    {"Loaded ([0-9]+) models\\. Type to filter\\.",
     {"%1 modelos cargados. Escribe para filtrar.", "%1 Modelle geladen. Tippen zum Filtern.",
      "%1 modèles chargés. Tapez pour filtrer.", "%1件のモデルを読み込みました。入力して絞り込めます。",
      "%1개 모델을 불러왔습니다. 입력하여 필터링하세요."}},
};

// The comparison is exact and case-sensitive: "es" gives 0 and "ko" gives 4, but "es-MX" or "ES"
// gives -1, which _tr answers with English.
int language_index(const QString& lang) {
  for (int i = 0; i < 5; ++i) {
    if (lang == QLatin1String(kLanguages[i])) return i;
  }
  return -1;
}

}  // namespace

// The outer key is the language code, the inner key the English text. Initialisation of a
// function-local static is thread-safe in C++, so the first call may come from a worker thread,
// and the returned reference stays good for later calls.
const QHash<QString, QHash<QString, QString>>& AI_I18N() {
  static const QHash<QString, QHash<QString, QString>> table = [] {
    QHash<QString, QHash<QString, QString>> t;
    for (int i = 0; i < 5; ++i) {
      // operator[] creates the empty inner table. The reference is used only within this pass,
      // because adding the next language may move the entries.
      QHash<QString, QString>& lang = t[QString::fromLatin1(kLanguages[i])];
      for (const Row& r : kRows) lang.insert(QString::fromUtf8(r.en), QString::fromUtf8(row_text(r, i)));
    }
    return t;
  }();
  return table;
}

// Lists the keys in the order of kRows, which the hash in AI_I18N does not preserve. Texts handled
// by kPatterns are not included.
const QStringList& ai_i18n_keys() {
  static const QStringList keys = [] {
    QStringList k;
    for (const Row& r : kRows) k.append(QString::fromUtf8(r.en));
    return k;
  }();
  return keys;
}

QString _tr(const QString& lang, const QString& zh, const QString& en) {
  if (is_chinese(lang)) return zh;
  const int index = language_index(lang);
  if (index < 0) return en;
  // value gives an empty string for an unknown text, so a missing row and an empty translation are
  // treated alike and go on to the patterns.
  const QString hit = AI_I18N().value(lang).value(en);
  if (!hit.isEmpty()) return hit;
  // Compiled once per thread: the connection-test worker translates too.
  thread_local const QList<QRegularExpression> compiled = [] {
    QList<QRegularExpression> res;
    for (const Pattern& p : kPatterns) {
      // "\A" and "\z" demand a match of the whole text. The added group is non-capturing, so the
      // pattern's own group keeps the number 1.
      res.append(QRegularExpression(QStringLiteral("\\A(?:%1)\\z").arg(QString::fromUtf8(p.regex)),
                                    QRegularExpression::UseUnicodePropertiesOption));
    }
    return res;
  }();
  // For "Custom 3" in "de" no row matches, the second pattern captures "3", and the result is
  // "Benutzerdefiniert 3". The same `i` indexes kPatterns below, so the compiled list must keep
  // its order.
  for (qsizetype i = 0; i < compiled.size(); ++i) {
    const auto m = compiled[i].match(en);
    if (m.hasMatch()) {
      // Substituted by hand so that a "%" in the value is kept as it came.
      QString text = QString::fromUtf8(kPatterns[i].texts[index]);
      text.replace(QLatin1String("%1"), m.captured(1));
      return text;
    }
  }
  // A text without a translation comes back unchanged, so the user sees English and not an empty
  // label. This includes a value with a line break in it, which "(.+)" does not match.
  return en;
}

}  // namespace varnok
