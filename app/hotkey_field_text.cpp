/*
 * Holds the hotkey section's texts in seven languages and converts hotkey texts between key field
 * and parser names. Text lookups go through one table built on first use. Both conversions split a
 * text at '+', translate each part by one shared list of name pairs and join the parts again; the
 * direction to the field first runs the text through parse_hotkey, the other compares names
 * exactly.
 */
#include "app/hotkey_field_text.h"

#include <functional>
#include <iterator>

#include "app/hotkeys.h"
#include "common/section_texts.h"
#include "core/text_util.h"

namespace varnok {

namespace {

// The order here is the order of the texts in each language row below, so a key added or moved
// here needs the same change in every row. "saved" at index 7 belongs to "Current hotkey:
// {hotkey}". The row width comes from this array's size.
constexpr const char* kHotkeyKeys[] = {"title", "description", "enable", "label",    "hint",
                                       "empty", "invalid",     "saved",  "disabled", "conflict"};
using HotkeyTexts = SectionTextRow<std::size(kHotkeyKeys)>;

// clang-format off
constexpr HotkeyTexts kHotkeyTexts[] = {
  {"en", {"Global Hotkey",
          "Quickly show or hide the app window while it keeps running in the tray.",
          "Enable hotkey", "Show / hide window",
          "Supports 1 key or a 2-3 key combo. It toggles between tray and window.",
          "Enter a hotkey first.",
          "Invalid hotkey. Use 1 key or a 2-3 key combination.",
          "Current hotkey: {hotkey}", "Hotkey disabled.",
          "Failed to register hotkey, it may already be in use: {hotkey}"}},
  {"zh", {"全局热键",
          "使用快捷键快速显示或收起软件窗口，适合常驻托盘时使用。",
          "启用热键", "弹出 / 收起窗口",
          "支持 1 键，或 2-3 键组合；会在托盘和窗口之间切换。",
          "请输入热键。",
          "热键格式无效，请输入 1 键或 2-3 键组合。",
          "当前已保存热键：{hotkey}", "热键未启用。",
          "热键注册失败，可能已被其他程序占用：{hotkey}"}},
  {"es", {"Atajo global",
          "Muestra u oculta rápidamente la ventana mientras la aplicación sigue en la bandeja.",
          "Activar atajo", "Mostrar / ocultar ventana",
          "Admite 1 tecla o una combinación de 2-3 teclas. Alterna entre la bandeja y la ventana.",
          "Introduce primero un atajo.",
          "Atajo no válido. Usa 1 tecla o una combinación de 2-3 teclas.",
          "Atajo actual: {hotkey}", "Atajo desactivado.",
          "No se pudo registrar el atajo; puede estar en uso: {hotkey}"}},
  {"de", {"Globales Hotkey",
          "Zeigt oder verbirgt das Fenster schnell, waehrend die App im Infobereich weiterlaeuft.",
          "Hotkey aktivieren", "Fenster anzeigen / ausblenden",
          "Unterstuetzt 1 Taste oder eine Kombination aus 2-3 Tasten. Wechselt zwischen Infobereich und Fenster.",
          "Bitte zuerst einen Hotkey eingeben.",
          "Ungueltiger Hotkey. Verwenden Sie 1 Taste oder eine Kombination aus 2-3 Tasten.",
          "Aktueller Hotkey: {hotkey}", "Hotkey deaktiviert.",
          "Hotkey konnte nicht registriert werden, moeglicherweise bereits belegt: {hotkey}"}},
  {"fr", {"Raccourci global",
          "Affiche ou masque rapidement la fenetre pendant que l'application reste dans la zone de notification.",
          "Activer le raccourci", "Afficher / masquer la fenetre",
          "Prend en charge 1 touche ou une combinaison de 2-3 touches. Bascule entre la zone de notification et la fenetre.",
          "Saisissez d'abord un raccourci.",
          "Raccourci invalide. Utilisez 1 touche ou une combinaison de 2-3 touches.",
          "Raccourci actuel : {hotkey}", "Raccourci desactive.",
          "Impossible d'enregistrer le raccourci, il est peut-etre deja utilise : {hotkey}"}},
  {"ja", {"グローバルホットキー",
          "トレイに常駐したまま、ウィンドウをすばやく表示・非表示にします。",
          "ホットキーを有効にする", "ウィンドウの表示 / 非表示",
          "1 キー、または 2～3 キーの組み合わせに対応します。トレイとウィンドウを切り替えます。",
          "先にホットキーを入力してください。",
          "ホットキーが無効です。1 キーまたは 2～3 キーの組み合わせを入力してください。",
          "現在のホットキー: {hotkey}", "ホットキーは無効です。",
          "ホットキーを登録できませんでした。既に他のアプリが使用している可能性があります: {hotkey}"}},
  {"ko", {"전역 단축키",
          "트레이에서 실행 중일 때 창을 빠르게 표시하거나 숨깁니다.",
          "단축키 사용", "창 표시 / 숨기기",
          "1개 키 또는 2-3개 키 조합을 지원합니다. 트레이와 창 사이를 전환합니다.",
          "먼저 단축키를 입력하세요.",
          "잘못된 단축키입니다. 1개 키 또는 2-3개 키 조합을 사용하세요.",
          "현재 단축키: {hotkey}", "단축키가 꺼져 있습니다.",
          "단축키를 등록하지 못했습니다. 다른 프로그램이 사용 중일 수 있습니다: {hotkey}"}},
};
// clang-format on

// Key names of the key field -> the parser's, and back (the parser's normalised labels).
const QList<QPair<QString, QString>>& field_parser_names() {
  // Each pair is field name, then parser name. A name that both sides share, such as "Ctrl", needs
  // no entry because an unmatched part passes through unchanged.
  static const QList<QPair<QString, QString>> names = {
      {"Meta", "Win"}, {"Del", "Delete"}, {"Ins", "Insert"}, {"PgDown", "PgDn"}};
  return names;
}

// Keeps empty parts, so the number of '+' signs survives the split: "Ctrl+" becomes "Ctrl" and ""
// and joins back to "Ctrl+".
QString map_parts(const QString& text, const std::function<QString(const QString&)>& map) {
  QStringList parts = text.split(QLatin1Char('+'));
  for (QString& part : parts) part = map(part);
  return parts.join(QLatin1Char('+'));
}


}  // namespace

// The static table lives until the program ends, so the returned reference may be kept.
const QHash<QString, QHash<QString, QString>>& HOTKEY_UI_TEXT() {
  static const SectionTextTable table = make_section_text_table(kHotkeyKeys, kHotkeyTexts);
  return table;
}

QString hotkey_ui_text(const QString& lang, const QString& key) { return section_text(HOTKEY_UI_TEXT(), lang, key); }

// Matches whole parts, case included and without trimming: "Meta+Del" becomes "Win+Delete", while
// "meta" or " Del" stays as it is. Nothing is validated here.
QString _hotkey_field_to_parser(const QString& field_text) {
  return map_parts(field_text, [](const QString& part) {
    for (const auto& [field, parser] : field_parser_names())
      if (part == field) return parser;
    return part;
  });
}

// Normalising first reduces aliases to the parser's labels, which the pair list knows: "win +
// pagedown" becomes "Win+PgDn" and then "Meta+PgDown".
QString _hotkey_parser_to_field(const QString& hotkey_text) {
  QString text = hotkey_text;
  try {
    text = parse_hotkey(hotkey_text).normalized;
  } catch (const HotkeyParseError&) {
    // Left as given: the field shows what it can of it and the hint calls it invalid.
  }
  return map_parts(text, [](const QString& part) {
    // Trimming and ignoring case matter for text the parser refused: in "ctrl + win" the last part
    // still becomes "Meta", while "ctrl " comes back with its blank.
    const QString key = py_strip(part);
    for (const auto& [field, parser] : field_parser_names())
      if (key.compare(parser, Qt::CaseInsensitive) == 0) return field;
    return part;
  });
}

// Works on its own copy and replaces every occurrence; a text without the placeholder comes back
// unchanged.
QString hotkey_fill(QString text, const QString& hotkey) { return text.replace(QStringLiteral("{hotkey}"), hotkey); }

}  // namespace varnok
