#pragma once
// The Wise API token block of the settings dialog's rate tab: enter a token, test it against the
// Wise rate service, store it protected, replace or clear it. A token is stored only after a test
// of exactly that text succeeded; a stored token is never read back or shown.
#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "common/translations.h"

class QLabel;
class QLineEdit;
class QNetworkAccessManager;
class QNetworkReply;
class QPushButton;
class QTimer;

namespace varnok {

// Language code -> text key -> text of the token panel.
const QHash<QString, QHash<QString, QString>>& WISE_UI_TEXT();
// The key's text in `lang`; English for a language without a table or a key it lacks.
QString wise_ui_text(const QString& lang, const QString& key);

// True when a Wise rates reply body names at least one rate: a JSON array holding an object with
// a non-blank text `target` and a numeric `rate`.
bool wise_rates_reply_ok(const QByteArray& body);

class WiseTokenPanel : public QWidget {
  Q_OBJECT

 public:
  // How long a token test may take before it counts as failed.
  static constexpr int TEST_TIMEOUT_MS = 20'000;

  WiseTokenPanel(bool token_saved, bool token_from_env, Translator translator, const QString& language_code,
                 QWidget* parent = nullptr);

  // The panel's texts in a language (labels from the translator, the rest from WISE_UI_TEXT).
  void set_language(Translator translator, const QString& language_code);
  void retranslate();
  // The rate source picker shows "wise" (the panel is visible only then).
  void set_wise_selected(bool selected);

  // Fresh store flags: the locked state they give (the environment first), or blank.
  void set_wise_token_state(bool token_saved, bool token_from_env);
  // The dialog's refill: takes the flags, clears the error and empties the field; the edit mode
  // stays. The caller updates the panel afterwards.
  void refill(bool token_saved, bool token_from_env);
  // The error of the dialog's Save check; it stands until typing, a source pick or a refill.
  void set_error_text(const QString& text);
  // Also takes the error off the hint; the caller updates the panel afterwards.
  void clear_error_text();
  bool token_available() const { return _wise_token_saved || _wise_token_from_env; }
  void focus_field();

  void _update_wise_token_ui();
  void _test_wise_token_requested();
  void _save_wise_token_requested();
  void _clear_wise_token_requested();
  void _edit_wise_token_requested();

  // Test seam: a shorter time-out for the token test.
  void set_test_timeout_ms(int ms) { _test_timeout_ms = ms; }

  bool _wise_token_saved = false;
  bool _wise_token_from_env = false;
  bool _wise_token_edit_mode = true;
  bool _wise_token_testing = false;
  QString _wise_last_tested_token;
  bool _wise_last_test_ok = false;
  QString _wise_token_error_text;

  QLabel* label = nullptr;
  QLineEdit* token_edit = nullptr;
  QPushButton* test_button = nullptr;
  QPushButton* save_button = nullptr;
  QPushButton* edit_button = nullptr;
  QPushButton* clear_button = nullptr;
  QLabel* hint = nullptr;

 signals:
  // A token was stored or cleared.
  void wise_token_changed();

 private:
  enum class HintLevel { Plain, Info, Success, Error };
  void _set_hint(const QString& text, HintLevel level);
  void _set_locked_look(const QString& text);
  void _set_editable_look(const QString& text);
  void _set_field_text(const QString& text);
  void _on_token_edited();
  void _on_wise_test_finished();
  QString _field_token() const;
  QString _text(const QString& key) const { return wise_ui_text(_language, key); }

  Translator _translator;
  QString _language;
  bool _wise_selected = true;
  int _test_timeout_ms = TEST_TIMEOUT_MS;
  bool _test_timed_out = false;
  QNetworkAccessManager* _wise_test_network = nullptr;
  QPointer<QNetworkReply> _wise_test_reply;
  QTimer* _test_timer = nullptr;
};

}  // namespace varnok
