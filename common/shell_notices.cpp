/*
 * Builds the shell's notices in the user's language. Each public function picks one text by key
 * from a table that is put together on the first call, and the texts with placeholders then go
 * through fill_placeholders with the caller's values. The fallback to English, and from there to
 * the key, happens inside section_text, so the functions here take whatever language code they are
 * given. Keys and texts are tied together by position alone, which makes their order the thing to
 * keep in step.
 */
#include "common/shell_notices.h"

#include "common/section_texts.h"
#include "core/text_util.h"

namespace varnok {

namespace {

// The position of a key here is the position of its text in each row: "quit_unsaved" has index 3
// and so names the fourth text. Moving or inserting a key means moving or inserting a text in all
// seven rows at the same place, since the compiler cannot tell two texts apart.
constexpr const char* kKeys[] = {"ledger_unavailable", "api_key_not_stored", "state_write_failed", "quit_unsaved"};

// The array size has to match the number of keys, because make_section_text_table takes its loop
// count from kKeys and indexes text with it. A text left out of a row would be a null pointer and
// become an empty string, which section_text finds and returns instead of going on to English.
struct Row {
  const char* lang;
  const char* text[4];
};

// {path} and {reason} are filled in one pass, so a path that holds "{reason}" stays as it is.
constexpr Row kTexts[] = {
    {"zh",
     {"无法打开账本：\n{path}\n\n原因：{reason}\n\nVarnok 暂时在没有账本的情况下运行：汇率换算和世界时钟照常可用，"
      "不会向账本写入任何内容。该文件保持原样，没有被改动、移动或删除。",
      "API "
      "密钥无法加密保存，因此没有写入文件；本次运行期间仍可使用，退出后需要重新输入。请检查用户配置文件夹是否可写。",
      "无法保存 {files}。更改仍保留在程序中，下次更改时和退出时会再次尝试保存。",
      "无法保存 {files}。现在退出会丢失尚未保存的更改。仍要退出吗？"}},
    {"en",
     {"The ledger could not be opened:\n{path}\n\nReason: {reason}\n\nVarnok runs without it for now: the "
      "converter and the world clock work, and nothing is written to the ledger. The file has been left "
      "exactly as it is, not changed, moved or deleted.",
      "The API key could not be stored protected, so it was not written to the file. It works until Varnok quits; then "
      "enter it again. Check that your configuration folder can be written.",
      "Could not save {files}. Your changes are kept and saved again at the next change and when you quit.",
      "Could not save {files}. Quitting now loses the changes that are not saved. Quit anyway?"}},
    {"es",
     {"No se pudo abrir el libro de cuentas:\n{path}\n\nMotivo: {reason}\n\nVarnok funciona por ahora sin "
      "él: el conversor y el reloj mundial siguen disponibles y no se escribe nada en el libro. El archivo "
      "se ha dejado tal como estaba, sin cambiarlo, moverlo ni borrarlo.",
      "La clave de API no se pudo guardar protegida, así que no se escribió en el archivo. Funciona hasta que Varnok "
      "se cierre; después vuelve a introducirla. Comprueba que se pueda escribir en tu carpeta de configuración.",
      "No se pudo guardar {files}. Tus cambios se conservan y se vuelven a guardar con el próximo cambio y al salir.",
      "No se pudo guardar {files}. Si sales ahora, se perderán los cambios sin guardar. ¿Salir de todos modos?"}},
    {"de",
     {"Das Kassenbuch konnte nicht geöffnet werden:\n{path}\n\nGrund: {reason}\n\nVarnok läuft vorerst "
      "ohne es: Umrechner und Weltuhr funktionieren, und in das Kassenbuch wird nichts geschrieben. Die "
      "Datei bleibt genau so, wie sie ist: nicht geändert, verschoben oder gelöscht.",
      "Der API-Schlüssel konnte nicht geschützt gespeichert werden und wurde daher nicht in die Datei geschrieben. Er "
      "funktioniert, bis Varnok beendet wird; danach bitte erneut eingeben. Prüfen Sie, ob Ihr Konfigurationsordner "
      "beschreibbar ist.",
      "{files} konnte nicht gespeichert werden. Ihre Änderungen bleiben erhalten und werden bei der nächsten Änderung "
      "und beim Beenden erneut gespeichert.",
      "{files} konnte nicht gespeichert werden. Wenn Sie jetzt beenden, gehen die ungespeicherten Änderungen verloren. "
      "Trotzdem beenden?"}},
    {"fr",
     {"Impossible d’ouvrir le registre des comptes :\n{path}\n\nRaison : {reason}\n\nVarnok fonctionne "
      "pour l’instant sans lui : le convertisseur et l’horloge mondiale restent disponibles et rien n’est "
      "écrit dans le registre. Le fichier est laissé tel quel, ni modifié, ni déplacé, ni supprimé.",
      "La clé d’API n’a pas pu être enregistrée protégée ; elle n’a donc pas été écrite dans le fichier. Elle "
      "fonctionne jusqu’à la fermeture de Varnok ; saisissez-la ensuite à nouveau. Vérifiez que votre dossier de "
      "configuration est accessible en écriture.",
      "Impossible d’enregistrer {files}. Vos modifications sont conservées et seront de nouveau enregistrées à la "
      "prochaine modification et à la fermeture.",
      "Impossible d’enregistrer {files}. Quitter maintenant fait perdre les modifications non enregistrées. Quitter "
      "quand même ?"}},
    {"ja",
     {"台帳を開けませんでした:\n{path}\n\n理由: {reason}\n\nVarnok は当面台帳なしで動作します。通貨換算と世界時計は"
      "使えますが、台帳には何も書き込みません。ファイルは変更・移動・削除せず、そのまま残してあります。",
      "API キーを保護して保存できなかったため、ファイルには書き込んでいません。Varnok "
      "を終了するまでは使えますが、その後は再入力が必要です。設定フォルダーに書き込めるか確認してください。",
      "{files} を保存できませんでした。変更は保持され、次の変更時と終了時にもう一度保存します。",
      "{files} を保存できませんでした。今終了すると、保存されていない変更は失われます。終了しますか？"}},
    {"ko",
     {"장부를 열 수 없습니다:\n{path}\n\n이유: {reason}\n\nVarnok은 당분간 장부 없이 실행됩니다. 환율 변환기와 "
      "세계 시계는 정상적으로 작동하며 장부에는 아무것도 기록하지 않습니다. 파일은 변경, 이동, 삭제하지 않고 "
      "그대로 두었습니다.",
      "API 키를 보호된 형태로 저장할 수 없어 파일에 기록하지 않았습니다. Varnok을 종료할 때까지는 사용할 수 있으며, 그 "
      "후에는 다시 입력해야 합니다. 설정 폴더에 쓸 수 있는지 확인하세요.",
      "{files}을(를) 저장할 수 없습니다. 변경 내용은 유지되며 다음 변경 시와 종료할 때 다시 저장합니다.",
      "{files}을(를) 저장할 수 없습니다. 지금 종료하면 저장되지 않은 변경 내용이 사라집니다. 그래도 종료할까요?"}},
};

// The table is built once, on the first call, and lives until the program ends, so the reference
// stays valid between calls. Seven rows of four texts give 28 entries.
const SectionTextTable& table() {
  static const SectionTextTable t = make_section_text_table(kKeys, kTexts);
  return t;
}

}  // namespace

// This text has no placeholder in any language, so it is returned as looked up.
QString api_key_not_stored_text(const QString& lang) {
  return section_text(table(), lang, QStringLiteral("api_key_not_stored"));
}

// The value goes into the sentence as it stands, so a caller with several files joins them first.
// With files "dashboard.json (No space left on device)" the English text starts "Could not save
// dashboard.json (No space left on device)."
QString state_write_failed_text(const QString& lang, const QString& files) {
  return fill_placeholders(section_text(table(), lang, QStringLiteral("state_write_failed")),
                           {{QStringLiteral("files"), files}});
}

// Takes the same list of files as the notice above, but its text ends in a question, so it belongs
// in a dialog that offers a choice.
QString quit_unsaved_question_text(const QString& lang, const QString& files) {
  return fill_placeholders(section_text(table(), lang, QStringLiteral("quit_unsaved")),
                           {{QStringLiteral("files"), files}});
}

// Both values are passed in one call; filling the path first and the reason in a second call would
// search the inserted path again.
QString ledger_unavailable_text(const QString& lang, const QString& path, const QString& reason) {
  return fill_placeholders(section_text(table(), lang, QStringLiteral("ledger_unavailable")),
                           {{QStringLiteral("path"), path}, {QStringLiteral("reason"), reason}});
}

}  // namespace varnok
