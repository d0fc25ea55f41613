/*
 * Lets the user enter a Wise API token, test it with a live request, and save or clear it. The
 * slots and setters change a few flags (saved, from environment, edit mode, testing, last test
 * result), and _update_wise_token_ui derives the field's look, the buttons and most hints from
 * them, so a change of flags needs that call to become visible. A token must pass a test before it
 * can be saved, and the tested text is remembered so that a later edit cannot borrow the result.
 * The field doubles as a status display: when locked it is read-only and shows a word, not a
 * token.
 */
#include "app/wise_token_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <iterator>

#include "common/constants.h"
#include "common/rate_sources.h"
#include "common/section_texts.h"
#include "app/wise_token_store.h"
#include "common/platform_wording.h"
#include "ui/flow_layout.h"
#include "core/json_file.h"
#include "core/text_util.h"
#include "ui/single_line.h"

namespace varnok {

namespace {

// Keys in the order of the table rows below.
constexpr const char* kKeys[] = {"test",      "save",      "edit",       "clear",      "saved",      "env",
                                 "testing",   "test_ok",   "test_fail",  "save_ok",    "save_fail",  "need_input",
                                 "need_test", "saved_hint", "env_hint",  "edit_hint",  "clear_saved"};
using LanguageTexts = SectionTextRow<std::size(kKeys)>;

// clang-format off
constexpr LanguageTexts kTexts[] = {
  {"en", {"Test Token", "Save Token", "Edit Token", "Clear", "Saved", "From Env",
          "Testing Wise API token...",
          "Wise token test passed. You can save it now.",
          "Wise token test failed.",
          VARNOK_PLATFORM_TEXT("Wise token saved to Windows secure storage.",
                               "Wise token saved, sealed with a key kept for the current user."),
          "Failed to save Wise token.",
          "Enter a Wise API token first.",
          "Test this token successfully before saving it.",
          VARNOK_PLATFORM_TEXT("A Wise token is already saved in Windows secure storage for the current user.",
                               "A Wise token is already saved for the current user, sealed with a key kept for this user."),
          "WISE_API_TOKEN is currently active from the environment and takes priority over any saved token.",
          "Enter a Wise API token, test it, then save it separately.",
          "Saved Wise token cleared."}},
  {"zh", {"测试令牌", "保存令牌", "编辑令牌", "清除", "已保存", "环境变量中",
          "正在测试 Wise API 令牌…",
          "Wise 令牌测试通过，可以保存。",
          "Wise 令牌测试失败。",
          VARNOK_PLATFORM_TEXT("Wise 令牌已保存到 Windows 安全存储。",
                               "Wise 令牌已保存，并用当前用户专属的密钥加密。"),
          "Wise 令牌保存失败。",
          "请先输入 Wise API 令牌。",
          "请先测试当前令牌，通过后再保存。",
          VARNOK_PLATFORM_TEXT("当前用户的 Wise 令牌已保存到 Windows 安全存储。",
                               "当前用户的 Wise 令牌已保存，并用该用户专属的密钥加密。"),
          "当前通过环境变量 WISE_API_TOKEN 提供令牌；它会优先于已保存令牌。",
          "请输入 Wise API 令牌，然后先测试，再单独保存。",
          "已清除保存的 Wise 令牌。"}},
  {"es", {"Probar token", "Guardar token", "Editar token", "Borrar", "Guardado", "Desde entorno",
          "Probando el token de la API de Wise...",
          "La prueba del token de Wise se ha superado. Ya puedes guardarlo.",
          "La prueba del token de Wise ha fallado.",
          VARNOK_PLATFORM_TEXT("Token de Wise guardado en el almacenamiento seguro de Windows.",
                               "Token de Wise guardado, cifrado con una clave reservada al usuario actual."),
          "No se pudo guardar el token de Wise.",
          "Introduce primero un token de la API de Wise.",
          "Prueba este token correctamente antes de guardarlo.",
          VARNOK_PLATFORM_TEXT("Ya hay un token de Wise guardado en el almacenamiento seguro de Windows para el usuario actual.",
                               "Ya hay un token de Wise guardado para el usuario actual, cifrado con una clave reservada a este usuario."),
          "WISE_API_TOKEN está activo desde el entorno y tiene prioridad sobre cualquier token guardado.",
          "Introduce un token de la API de Wise, pruébalo y luego guárdalo por separado.",
          "Token de Wise guardado eliminado."}},
  {"de", {"Token testen", "Token speichern", "Token bearbeiten", "Loeschen", "Gespeichert", "Aus Umgebung",
          "Wise-API-Token wird getestet...",
          "Wise-Token-Test erfolgreich. Sie koennen ihn jetzt speichern.",
          "Wise-Token-Test fehlgeschlagen.",
          VARNOK_PLATFORM_TEXT("Wise-Token im sicheren Windows-Speicher gespeichert.",
                               "Wise-Token gespeichert, verschluesselt mit einem Schluessel nur fuer den aktuellen Benutzer."),
          "Wise-Token konnte nicht gespeichert werden.",
          "Bitte zuerst ein Wise-API-Token eingeben.",
          "Testen Sie dieses Token erfolgreich, bevor Sie es speichern.",
          VARNOK_PLATFORM_TEXT("Fuer den aktuellen Benutzer ist bereits ein Wise-Token im sicheren Windows-Speicher gespeichert.",
                               "Fuer den aktuellen Benutzer ist bereits ein Wise-Token gespeichert, verschluesselt mit einem Schluessel nur fuer diesen Benutzer."),
          "WISE_API_TOKEN ist derzeit ueber die Umgebung aktiv und hat Vorrang vor einem gespeicherten Token.",
          "Wise-API-Token eingeben, testen und dann separat speichern.",
          "Gespeichertes Wise-Token geloescht."}},
  {"fr", {"Tester le jeton", "Enregistrer le jeton", "Modifier le jeton", "Effacer", "Enregistre", "Depuis env",
          "Test du jeton API Wise...",
          "Test du jeton Wise reussi. Vous pouvez maintenant l'enregistrer.",
          "Echec du test du jeton Wise.",
          VARNOK_PLATFORM_TEXT("Jeton Wise enregistre dans le stockage securise de Windows.",
                               "Jeton Wise enregistre, chiffre avec une cle reservee a l'utilisateur actuel."),
          "Impossible d'enregistrer le jeton Wise.",
          "Saisissez d'abord un jeton API Wise.",
          "Testez ce jeton avec succes avant de l'enregistrer.",
          VARNOK_PLATFORM_TEXT("Un jeton Wise est deja enregistre dans le stockage securise de Windows pour l'utilisateur actuel.",
                               "Un jeton Wise est deja enregistre pour l'utilisateur actuel, chiffre avec une cle reservee a cet utilisateur."),
          "WISE_API_TOKEN est actuellement fourni par l'environnement et a priorite sur tout jeton enregistre.",
          "Saisissez un jeton API Wise, testez-le, puis enregistrez-le separement.",
          "Jeton Wise enregistre efface."}},
  {"ja", {"トークンをテスト", "トークンを保存", "トークンを編集", "削除", "保存済み", "環境変数",
          "Wise API トークンをテストしています…",
          "Wise トークンのテストに成功しました。保存できます。",
          "Wise トークンのテストに失敗しました。",
          VARNOK_PLATFORM_TEXT("Wise トークンを Windows のセキュアストレージに保存しました。",
                               "Wise トークンを保存しました。現在のユーザー専用の鍵で暗号化されています。"),
          "Wise トークンを保存できませんでした。",
          "先に Wise API トークンを入力してください。",
          "保存する前に、このトークンのテストを成功させてください。",
          VARNOK_PLATFORM_TEXT("現在のユーザーの Wise トークンは Windows のセキュアストレージに保存済みです。",
                               "現在のユーザーの Wise トークンは保存済みで、このユーザー専用の鍵で暗号化されています。"),
          "環境変数 WISE_API_TOKEN のトークンが有効で、保存済みのトークンより優先されます。",
          "Wise API トークンを入力してテストし、その後で個別に保存してください。",
          "保存済みの Wise トークンを削除しました。"}},
  {"ko", {"토큰 테스트", "토큰 저장", "토큰 편집", "삭제", "저장됨", "환경 변수",
          "Wise API 토큰을 테스트하는 중...",
          "Wise 토큰 테스트를 통과했습니다. 이제 저장할 수 있습니다.",
          "Wise 토큰 테스트에 실패했습니다.",
          VARNOK_PLATFORM_TEXT("Wise 토큰을 Windows 보안 저장소에 저장했습니다.",
                               "Wise 토큰을 저장했습니다. 현재 사용자 전용 키로 암호화되어 있습니다."),
          "Wise 토큰을 저장하지 못했습니다.",
          "먼저 Wise API 토큰을 입력하세요.",
          "저장하기 전에 이 토큰을 테스트하여 통과해야 합니다.",
          VARNOK_PLATFORM_TEXT("현재 사용자의 Wise 토큰이 이미 Windows 보안 저장소에 저장되어 있습니다.",
                               "현재 사용자의 Wise 토큰이 이미 저장되어 있으며, 이 사용자 전용 키로 암호화되어 있습니다."),
          "환경 변수 WISE_API_TOKEN의 토큰이 사용 중이며 저장된 토큰보다 우선합니다.",
          "Wise API 토큰을 입력하고 테스트한 다음 따로 저장하세요.",
          "저장된 Wise 토큰을 삭제했습니다."}},
};
// clang-format on

constexpr char kFieldRadius[] = "border-radius: 12px; padding-left: 12px; padding-right: 12px;";

// Both looks share kFieldRadius, so the field keeps its shape when it switches between locked and
// editable.
QString field_style(const char* color, const char* background, const char* border) {
  return QStringLiteral("QLineEdit { color: %1; background: %2; border: 1px solid %3; %4 }")
      .arg(QLatin1String(color), QLatin1String(background), QLatin1String(border), QLatin1String(kFieldRadius));
}

}  // namespace

// Built once on the first call and kept for the life of the program, so the returned reference
// stays valid. Texts pair with kKeys by position: a string inserted into a language row without
// its key at the same place would shift the texts after it.
const QHash<QString, QHash<QString, QString>>& WISE_UI_TEXT() {
  static const SectionTextTable table = make_section_text_table(kKeys, kTexts);
  return table;
}

QString wise_ui_text(const QString& lang, const QString& key) { return section_text(WISE_UI_TEXT(), lang, key); }

// Judges the content of a reply, since a request can succeed and still carry no rates. One usable
// entry is enough: [{"target":"EUR","rate":0.9}] passes, while an empty array, an object at the
// top level, or a rate given as the text "0.9" fails.
bool wise_rates_reply_ok(const QByteArray& body) {
  QStringDecoder decoder(QStringDecoder::Utf8);
  const QString text = decoder.decode(body);
  const std::optional<ordered_json> payload = parse_json(to_std(text));
  if (!payload || !payload->is_array()) return false;
  for (const ordered_json& item : *payload) {
    // Malformed entries are skipped rather than failing the reply, because a later entry may still
    // be usable.
    if (!item.is_object()) continue;
    const auto target = item.find("target");
    const auto rate = item.find("rate");
    if (target == item.end() || rate == item.end()) continue;
    if (!target->is_string() || is_blank(to_q(target->get<std::string>()))) continue;
    if (rate->is_number()) return true;
  }
  return false;
}

// Edit mode starts on only when there is neither a saved token nor one from the environment;
// otherwise the field opens locked with a status word. The widgets are created without texts,
// which retranslate fills in at the end, so it must run after all of them exist.
WiseTokenPanel::WiseTokenPanel(bool token_saved, bool token_from_env, Translator translator,
                               const QString& language_code, QWidget* parent)
    : QWidget(parent),
      _wise_token_saved(token_saved),
      _wise_token_from_env(token_from_env),
      _wise_token_edit_mode(!token_saved && !token_from_env),
      _translator(std::move(translator)),
      _language(language_code) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);

  label = new QLabel(this);
  label->setObjectName(QStringLiteral("DialogText"));
  token_edit = new QLineEdit(this);
  token_edit->setClearButtonEnabled(true);
  // Masks the token while it is typed. The locked look switches to normal echo so that its status
  // word can be read.
  token_edit->setEchoMode(QLineEdit::Password);
  keep_single_line(token_edit);

  // The buttons wrap onto a second row where the tab is too narrow for four of them.
  auto* buttons = new FlowLayout(nullptr, 8);
  test_button = new QPushButton(this);
  test_button->setObjectName(QStringLiteral("DialogButton"));
  save_button = new QPushButton(this);
  save_button->setObjectName(QStringLiteral("DialogPrimaryButton"));
  edit_button = new QPushButton(this);
  edit_button->setObjectName(QStringLiteral("DialogButton"));
  clear_button = new QPushButton(this);
  clear_button->setObjectName(QStringLiteral("DialogButton"));
  for (QPushButton* b : {test_button, save_button, edit_button, clear_button}) {
    // Inside a dialog, an auto-default button could be pressed by Enter in the token field; this
    // keeps a test, save or clear tied to its own button.
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }

  hint = new QLabel(this);
  hint->setObjectName(QStringLiteral("MetaText"));
  // The hint can show network error strings. Plain text stops QLabel from detecting markup in them
  // and rendering it.
  hint->setTextFormat(Qt::PlainText);
  hint->setWordWrap(true);

  layout->addWidget(label);
  layout->addWidget(token_edit);
  layout->addLayout(buttons);
  layout->addWidget(hint);

  _wise_test_network = new QNetworkAccessManager(this);
  _test_timer = new QTimer(this);
  _test_timer->setSingleShot(true);
  // Runs when a test takes too long. The flag must be set before abort(), because abort() emits
  // finished at once and _on_wise_test_finished reads the flag to tell a timeout from other
  // errors.
  connect(_test_timer, &QTimer::timeout, this, [this] {
    if (!_wise_test_reply) return;
    _test_timed_out = true;
    _wise_test_reply->abort();
  });

  // textEdited fires only for changes made by the user, so the status words and resets that the
  // panel writes with setText do not count as typing.
  connect(token_edit, &QLineEdit::textEdited, this, &WiseTokenPanel::_on_token_edited);
  connect(test_button, &QPushButton::clicked, this, &WiseTokenPanel::_test_wise_token_requested);
  connect(save_button, &QPushButton::clicked, this, &WiseTokenPanel::_save_wise_token_requested);
  connect(edit_button, &QPushButton::clicked, this, &WiseTokenPanel::_edit_wise_token_requested);
  connect(clear_button, &QPushButton::clicked, this, &WiseTokenPanel::_clear_wise_token_requested);

  // Only the locked look offers this button, and _update_wise_token_ui shows it there.
  edit_button->hide();
  retranslate();
}

void WiseTokenPanel::set_language(Translator translator, const QString& language_code) {
  _translator = std::move(translator);
  _language = language_code;
  retranslate();
}

void WiseTokenPanel::retranslate() {
  // Without a translator the key itself is shown, so the label is never left empty for lack of
  // one.
  const auto tr = [this](const char* key) {
    const QString k = QString::fromLatin1(key);
    return _translator ? _translator(k) : k;
  };
  label->setText(tr("wise_token_label"));
  test_button->setText(_text(QStringLiteral("test")));
  save_button->setText(_text(QStringLiteral("save")));
  edit_button->setText(_text(QStringLiteral("edit")));
  clear_button->setText(_text(QStringLiteral("clear")));
  // Also rewrites the status word of a locked field and its hint in the new language.
  _update_wise_token_ui();
}

void WiseTokenPanel::set_wise_selected(bool selected) {
  _wise_selected = selected;
  _update_wise_token_ui();
}

// Full reset to the given state: the error, the typed text and the last test result are dropped,
// and edit mode is worked out again as in the constructor. A running test is not stopped; its
// result cannot unlock saving for a different text, since the tested token is compared too.
void WiseTokenPanel::set_wise_token_state(bool token_saved, bool token_from_env) {
  _wise_token_saved = token_saved;
  _wise_token_from_env = token_from_env;
  clear_error_text();
  _wise_token_edit_mode = !token_saved && !token_from_env;
  _wise_last_test_ok = false;
  _set_field_text(QString());
  _update_wise_token_ui();
}

// Lighter than set_wise_token_state: edit mode and the last test result stay as they are and the
// look is not redrawn here. The new flags show at the next _update_wise_token_ui, for example
// through set_wise_selected or retranslate.
void WiseTokenPanel::refill(bool token_saved, bool token_from_env) {
  _wise_token_saved = token_saved;
  _wise_token_from_env = token_from_env;
  clear_error_text();
  _set_field_text(QString());
}

// The text is stored, not just shown, so it outranks the panel's own hints at each update until
// clear_error_text removes it.
void WiseTokenPanel::set_error_text(const QString& text) {
  _wise_token_error_text = text;
  _update_wise_token_ui();
}

void WiseTokenPanel::clear_error_text() {
  // Returning early leaves the hint alone when no error is stored; otherwise a test result or
  // status hint would be wiped.
  if (_wise_token_error_text.isEmpty()) return;
  _wise_token_error_text.clear();
  _set_hint(QString(), HintLevel::Plain);
}

void WiseTokenPanel::focus_field() { token_edit->setFocus(Qt::OtherFocusReason); }

// Gives the stripped token, or an empty text while the field is read-only. That check keeps the
// status word of the locked look, such as "Saved", from being tested or stored as a token.
QString WiseTokenPanel::_field_token() const {
  return token_edit->isReadOnly() ? QString() : py_strip(token_edit->text());
}

void WiseTokenPanel::_set_hint(const QString& text, HintLevel level) {
  hint->setText(text);
  switch (level) {
    // An empty style sheet takes back the color a former level set, so the label returns to its
    // inherited look.
    case HintLevel::Plain: hint->setStyleSheet(QString()); break;
    case HintLevel::Info: hint->setStyleSheet(QStringLiteral("color: #8ab4ff;")); break;
    case HintLevel::Success: hint->setStyleSheet(QStringLiteral("color: #7be495;")); break;
    case HintLevel::Error: hint->setStyleSheet(QStringLiteral("color: #ff8d8d;")); break;
  }
}

void WiseTokenPanel::_set_field_text(const QString& text) {
  if (token_edit->text() == text) return;  // keeps the cursor where the user put it
  // setText emits textChanged, so signals are held back for changes the panel makes itself. The
  // former blocking state is restored rather than switched off, which lets a caller that already
  // blocks signals keep doing so.
  const bool blocked = token_edit->blockSignals(true);
  token_edit->setText(text);
  token_edit->blockSignals(blocked);
}

// Shows a status word in place of a token. Callers reach this only with no token in the field, so
// switching to normal echo reveals nothing the user typed.
void WiseTokenPanel::_set_locked_look(const QString& text) {
  const bool blocked = token_edit->blockSignals(true);
  token_edit->setReadOnly(true);
  token_edit->setEchoMode(QLineEdit::Normal);
  token_edit->setStyleSheet(field_style("#aeb4bf", "#31343a", "#3f444c"));
  token_edit->setPlaceholderText(QString());
  token_edit->blockSignals(blocked);
  _set_field_text(text);
}

// Also runs on updates while the user types. The text passed in is already stripped, so "abc " in
// the field is rewritten as "abc"; an unchanged text is left alone together with its cursor.
void WiseTokenPanel::_set_editable_look(const QString& text) {
  const bool blocked = token_edit->blockSignals(true);
  token_edit->setReadOnly(false);
  token_edit->setEchoMode(QLineEdit::Password);
  token_edit->setStyleSheet(field_style(UI_TEXT_FIELD, "#252525", "#2f2f2f"));
  token_edit->setPlaceholderText(_translator ? _translator(QStringLiteral("wise_token_placeholder"))
                                             : QStringLiteral("wise_token_placeholder"));
  token_edit->blockSignals(blocked);
  _set_field_text(text);
}

// Derives the panel from the flags in a fixed order: hidden when Wise is not selected, then a
// stored error, then the locked or editable look, then the buttons. The button rules read the look
// just applied, so they must stay last.
void WiseTokenPanel::_update_wise_token_ui() {
  if (!_wise_selected) {
    for (QWidget* w : std::initializer_list<QWidget*>{label, token_edit, hint, test_button, save_button,
                                                      edit_button, clear_button})
      w->hide();
    return;
  }
  // The edit button is missing from this list on purpose of the rule below: it depends on the
  // locked state, not merely on Wise being selected.
  for (QWidget* w : std::initializer_list<QWidget*>{label, token_edit, hint, test_button, save_button, clear_button})
    w->show();

  // Read before the look changes. Coming from a locked field it is empty, so an unlocked field
  // starts blank instead of keeping the status word.
  const QString text = _field_token();
  // A stored error takes the hint and ends the update, so the field's look and the enabled state
  // of the buttons stay as they were.
  if (!_wise_token_error_text.isEmpty()) {
    _set_hint(_wise_token_error_text, HintLevel::Error);
    return;
  }

  bool locked = false;
  // The environment is checked before the saved token because it takes priority. Both cases also
  // need an empty token text, so a token still in the field keeps it editable even when edit mode
  // is off.
  if (_wise_token_from_env && !_wise_token_edit_mode && text.isEmpty()) {
    locked = true;
    _set_locked_look(_text(QStringLiteral("env")));
    if (!_wise_token_testing) _set_hint(_text(QStringLiteral("env_hint")), HintLevel::Info);
  } else if (_wise_token_saved && !_wise_token_edit_mode && text.isEmpty()) {
    locked = true;
    _set_locked_look(_text(QStringLiteral("saved")));
    if (!_wise_token_testing) _set_hint(_text(QStringLiteral("saved_hint")), HintLevel::Info);
  } else {
    _set_editable_look(text);
    // The general hint appears only for an empty field. With a token in it the hint is left alone,
    // which is how a test result survives the update that follows it.
    if (!_wise_token_testing && text.isEmpty()) _set_hint(_text(QStringLiteral("edit_hint")), HintLevel::Plain);
  }
  if (_wise_token_testing) _set_hint(_text(QStringLiteral("testing")), HintLevel::Info);

  const bool can_test = !_wise_token_testing && !token_edit->isReadOnly() && !text.isEmpty();
  test_button->setEnabled(can_test);
  // The comparison ties the result to the exact text: after "abc" passes, a field holding "abcd"
  // cannot be saved until it is tested itself.
  save_button->setEnabled(can_test && _wise_last_test_ok && _wise_last_tested_token == text);
  edit_button->setVisible(locked);
  // Depends on a saved token only; a token from the environment cannot be cleared from here.
  clear_button->setEnabled(!_wise_token_testing && _wise_token_saved);
}

void WiseTokenPanel::_on_token_edited() {
  // Typing turns edit mode on but emptying the field does not turn it off, so deleting the last
  // character does not snap the field back to the locked look.
  if (!is_blank(token_edit->text())) _wise_token_edit_mode = true;
  clear_error_text();
  // Any edit voids the last result, even if the user then restores the same text.
  _wise_last_test_ok = false;
  _update_wise_token_ui();
}

// Unlocks an empty field and leaves the stored token untouched. Edit mode must be set before the
// final update, which would otherwise lock the empty field again.
void WiseTokenPanel::_edit_wise_token_requested() {
  clear_error_text();
  _wise_last_test_ok = false;
  _wise_token_edit_mode = true;
  _set_editable_look(QString());
  focus_field();
  _update_wise_token_ui();
}

// Starts an asynchronous request with the typed token; the outcome arrives in
// _on_wise_test_finished. The token needs no earlier save, since it goes straight from the field
// into the request header.
void WiseTokenPanel::_test_wise_token_requested() {
  const QString token = _field_token();
  if (token.isEmpty()) {
    _set_hint(_text(QStringLiteral("need_input")), HintLevel::Error);
    return;
  }
  if (_wise_token_testing) return;  // one test at a time
  const auto source = rate_source_by_id(QStringLiteral("wise"));
  // Without a matching source the URL is empty; the request then ends in an error and is reported
  // as a failed test.
  QNetworkRequest request(QUrl(source ? source->rates_url : QString()));
  request.setHeader(QNetworkRequest::UserAgentHeader, APP_NAME);
  request.setRawHeader("Authorization", QByteArrayLiteral("Bearer ") + token.toUtf8());
  request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  // The bearer token must never follow a redirect to another origin.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);

  _wise_token_testing = true;
  _wise_last_test_ok = false;
  // Keeps the token that was sent, because the field stays editable while the request runs and may
  // hold another text when the reply comes.
  _wise_last_tested_token = token;
  _test_timed_out = false;
  _set_hint(_text(QStringLiteral("testing")), HintLevel::Info);
  _update_wise_token_ui();

  _wise_test_reply = _wise_test_network->get(request);
  // Connecting after get() loses nothing: the reply reports its end through the event loop, not
  // from inside get().
  connect(_wise_test_reply, &QNetworkReply::finished, this, &WiseTokenPanel::_on_wise_test_finished);
  _test_timer->start(_test_timeout_ms);
}

// Ends each test, whether by a reply, a network error or the abort from the timer. It relies on
// sender(), so it works only as a slot for a reply's signal; a direct call finds no reply and
// returns.
void WiseTokenPanel::_on_wise_test_finished() {
  QNetworkReply* reply = qobject_cast<QNetworkReply*>(sender());
  if (!reply) return;
  _test_timer->stop();
  _wise_token_testing = false;
  const QNetworkReply::NetworkError error = reply->error();
  const QByteArray body = error == QNetworkReply::NoError ? reply->readAll() : QByteArray();
  // An aborted reply would describe itself as canceled, so a timeout gets its own wording. The
  // text is taken before the reply is handed over for deletion.
  const QString error_text = _test_timed_out ? QStringLiteral("Request timed out") : reply->errorString();
  // The reply is still emitting its signal here, so it must be deleted later from the event loop
  // rather than at once.
  reply->deleteLater();
  if (reply == _wise_test_reply) _wise_test_reply = nullptr;

  // A reply without a network error still has to contain a usable rate, so a successful request
  // can end as a failed test.
  if (error == QNetworkReply::NoError && !_test_timed_out) {
    _wise_last_test_ok = wise_rates_reply_ok(body);
    _set_hint(_text(_wise_last_test_ok ? QStringLiteral("test_ok") : QStringLiteral("test_fail")),
              _wise_last_test_ok ? HintLevel::Success : HintLevel::Error);
  } else {
    _wise_last_test_ok = false;
    _set_hint(_text(QStringLiteral("test_fail")) + QLatin1Char(' ') + error_text, HintLevel::Error);
  }
  _test_timed_out = false;
  // Runs with the testing flag already off, so it enables the buttons again and allows saving if
  // the field still holds the tested token.
  _update_wise_token_ui();
}

void WiseTokenPanel::_save_wise_token_requested() {
  const QString token = _field_token();
  if (token.isEmpty()) {
    _set_hint(_text(QStringLiteral("need_input")), HintLevel::Error);
    return;
  }
  // Repeats the rule behind the save button's enabled state, so nothing untested is stored even if
  // the slot is reached another way.
  if (!_wise_last_test_ok || _wise_last_tested_token != token) {
    _set_hint(_text(QStringLiteral("need_test")), HintLevel::Error);
    return;
  }
  QString message;
  HintLevel level = HintLevel::Error;
  if (save_wise_bearer_token(token)) {
    // The flags are set before the signal, so a receiver that calls back into the panel meets the
    // new state. On failure they stay unchanged, and the same token can be saved again without
    // another test.
    _wise_token_saved = true;
    _wise_token_edit_mode = false;
    _wise_last_test_ok = false;
    emit wise_token_changed();
    message = _text(QStringLiteral("save_ok"));
    level = HintLevel::Success;
  } else {
    message = _text(QStringLiteral("save_fail"));
  }
  _set_hint(message, level);
  _update_wise_token_ui();
  // The outcome stays readable; the update would put the state's own hint there.
  _set_hint(message, level);
}

// Removes the stored token and opens an empty field for a new one. Edit mode is forced on, so the
// field is editable even while a token from the environment is active.
void WiseTokenPanel::_clear_wise_token_requested() {
  clear_saved_wise_token();
  _wise_token_saved = false;
  clear_error_text();
  _wise_last_test_ok = false;
  _wise_token_edit_mode = true;
  _set_editable_look(QString());
  emit wise_token_changed();
  const QString message = _text(QStringLiteral("clear_saved"));
  _set_hint(message, HintLevel::Info);
  _update_wise_token_ui();
  // Set again because the update sees an empty field in edit mode and puts the general edit hint
  // there.
  _set_hint(message, HintLevel::Info);
}

}  // namespace varnok
