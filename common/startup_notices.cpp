/*
 * Supplies the message for a ledger that could not be opened at start-up. The text is looked up by
 * language in a table built on the first call, with English as the fallback, and the path and
 * reason are then put into it. It needs no other set-up before the call.
 */
#include "common/startup_notices.h"

#include "common/section_texts.h"
#include "core/text_util.h"

namespace varnok {

namespace {

// The single key pairs with text[0] of each row; a second key needs a second text in all seven
// rows.
constexpr const char* kKeys[] = {"ledger_unavailable"};

// The array size must equal the number of keys, since the table builder counts the keys and reads
// that many texts from each row.
struct Row {
  const char* lang;
  const char* text[1];
};

// {path} and {reason} are filled in one pass, so a path that holds "{reason}" stays as it is.
constexpr Row kTexts[] = {
    {"zh", {"无法打开账本：\n{path}\n\n原因：{reason}\n\nVarnok 暂时在没有账本的情况下运行：汇率换算和世界时钟照常可用，"
            "不会向账本写入任何内容。该文件保持原样，没有被改动、移动或删除。"}},
    {"en", {"The ledger could not be opened:\n{path}\n\nReason: {reason}\n\nVarnok runs without it for now: the "
            "converter and the world clock work, and nothing is written to the ledger. The file has been left "
            "exactly as it is, not changed, moved or deleted."}},
    {"es", {"No se pudo abrir el libro de cuentas:\n{path}\n\nMotivo: {reason}\n\nVarnok funciona por ahora sin "
            "él: el conversor y el reloj mundial siguen disponibles y no se escribe nada en el libro. El archivo "
            "se ha dejado tal como estaba, sin cambiarlo, moverlo ni borrarlo."}},
    {"de", {"Das Kassenbuch konnte nicht geöffnet werden:\n{path}\n\nGrund: {reason}\n\nVarnok läuft vorerst "
            "ohne es: Umrechner und Weltuhr funktionieren, und in das Kassenbuch wird nichts geschrieben. Die "
            "Datei bleibt genau so, wie sie ist: nicht geändert, verschoben oder gelöscht."}},
    {"fr", {"Impossible d’ouvrir le registre des comptes :\n{path}\n\nRaison : {reason}\n\nVarnok fonctionne "
            "pour l’instant sans lui : le convertisseur et l’horloge mondiale restent disponibles et rien n’est "
            "écrit dans le registre. Le fichier est laissé tel quel, ni modifié, ni déplacé, ni supprimé."}},
    {"ja", {"台帳を開けませんでした:\n{path}\n\n理由: {reason}\n\nVarnok は当面台帳なしで動作します。通貨換算と世界時計は"
            "使えますが、台帳には何も書き込みません。ファイルは変更・移動・削除せず、そのまま残してあります。"}},
    {"ko", {"장부를 열 수 없습니다:\n{path}\n\n이유: {reason}\n\nVarnok은 당분간 장부 없이 실행됩니다. 환율 변환기와 "
            "세계 시계는 정상적으로 작동하며 장부에는 아무것도 기록하지 않습니다. 파일은 변경, 이동, 삭제하지 않고 "
            "그대로 두었습니다."}},
};

// Built on the first call and kept until the program ends, so later calls only look up.
const SectionTextTable& table() {
  static const SectionTextTable t = make_section_text_table(kKeys, kTexts);
  return t;
}

}  // namespace

// Path and reason are inserted as given, line breaks included.
QString ledger_unavailable_text(const QString& lang, const QString& path, const QString& reason) {
  return fill_placeholders(section_text(table(), lang, QStringLiteral("ledger_unavailable")),
                           {{QStringLiteral("path"), path}, {QStringLiteral("reason"), reason}});
}

}  // namespace varnok
