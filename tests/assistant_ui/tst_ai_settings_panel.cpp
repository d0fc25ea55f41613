/*
 * Builds the AI settings page from stored JSON, drives its widgets directly, and compares their
 * state and the settings the page gives back. Cases that send requests use a local scripted
 * server, reached through a custom provider's address or through an environment variable for
 * OpenRouter, and wait until the page's running flag drops. The workers behind those requests
 * belong to a process-wide registry that outlives a page, so these cases also wait for it to empty
 * before they finish.
 */
#include <QtTest>
#include <QComboBox>
#include <QCompleter>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <memory>

#include "assistant/dashboard_ai_settings.h"
#include "assistant/worker_registry.h"
#include "assistant_ui/ai_settings_panel.h"
#include "support/scripted_model.h"

using namespace varnok;
using namespace varnok::test;

namespace {

// Throws on malformed text, so a mistake in a fixture ends the case instead of producing empty
// settings.
ordered_json J(const char* text) { return ordered_json::parse(text); }

// Throws when the value is not a string, so a null or a number cannot pass for text.
QString S(const ordered_json& v) { return QString::fromStdString(v.get<std::string>()); }

QStringList combo_texts(const QComboBox* combo) {
  QStringList out;
  for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
  return out;
}

// The rows as displayed, so the "[Default]" mark is part of the compared text.
QStringList list_texts(const QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
  return out;
}

QStringList json_list(const ordered_json& v) {
  QStringList out;
  for (const auto& e : v) out << S(e);
  return out;
}

// Two complete providers at one address, with "First" active. Their keys and models differ, so a
// request or a saved entry shows which one it came from.
ordered_json two_custom(const QString& url = "https://a.test/v1") {
  ordered_json o = J(R"({"active_provider": "First", "custom_providers": [
      {"name": "First", "base_url": "", "api_key": "k1", "model": "m1"},
      {"name": "Second", "base_url": "", "api_key": "k2", "model": "m2"}]})");
  o["custom_providers"][0]["base_url"] = url.toStdString();
  o["custom_providers"][1]["base_url"] = url.toStdString();
  return o;
}

// Waits with the event loop running, which workers need to be released, and gives false if some
// are left after 10 seconds.
bool settled() {
  return QTest::qWaitFor([] { return WorkerRegistry::instance().count() == 0; }, 10000);
}

const QString kDefault = QString::fromUtf8(DEFAULT_OPENROUTER_MODEL);

}  // namespace

// Every case builds its own page, so no widget state carries over. The environment variable and
// the worker registry are shared by the process, and the cases that use them have to clear them
// again.
class TestAiSettingsPanel : public QObject {
  Q_OBJECT

 private slots:
  void without_custom_providers_only_openrouter() {
    // The active provider names no entry, the key has spaces around it, and the sessions are not
    // edited on this page. Saving has to give the built-in provider, the trimmed key and the
    // sessions as they were.
    const ordered_json stored = J(R"({"active_provider": "gone", "openrouter_api_key": " sk-or-1 ",
        "sessions": [{"id": "a", "title": "t", "updated_at": "", "messages": []}], "current_session_id": "a"})");
    AISettingsPanel page(stored, "en");
    QCOMPARE(combo_texts(page._active_provider_combo), QStringList{"OpenRouter"});
    // With no entry to edit, the whole custom form is off; Add is checked separately below, as it
    // is the way out of this state.
    for (QWidget* w : std::initializer_list<QWidget*>{page._custom_selector, page._custom_name, page._custom_url,
                                                      page._custom_key, page._custom_model, page._custom_action,
                                                      page._custom_protocol, page._custom_key_toggle,
                                                      page._custom_remove_btn, page._custom_test_btn}) {
      QVERIFY(!w->isEnabled());
    }
    QVERIFY(page._custom_name->text().isEmpty());
    QVERIFY(page._custom_add_btn->isEnabled());
    QCOMPARE(page._or_key->echoMode(), QLineEdit::Password);
    QVERIFY(page.apply_changes());
    const ordered_json out = page.selected_settings();
    // The list shows "OpenRouter", while the stored value is the lower-case id.
    QCOMPARE(S(out["active_provider"]), QString("openrouter"));
    QCOMPARE(S(out["openrouter_api_key"]), QString("sk-or-1"));
    QCOMPARE(S(out["current_session_id"]), QString("a"));
    QCOMPARE(out["sessions"].size(), 1u);
    page._or_key_toggle->click();
    QCOMPARE(page._or_key->echoMode(), QLineEdit::Normal);
    QCOMPARE(page._or_key_toggle->text(), QString("🙈"));
  }

  void saved_models_lead_with_the_default() {
    // The default is stored second here, so the page has to move it: a, b with default b becomes
    // b, a, both on screen and in the saved list.
    AISettingsPanel page(J(R"({"openrouter_model": "b", "openrouter_models": ["a", "b"]})"), "en");
    QCOMPARE(page._or_model_input->currentText(), QString("b"));
    QCOMPARE(list_texts(page._or_saved_models), (QStringList{"b    [Default]", "a"}));
    // No row is picked yet, so neither button has a model to act on.
    QVERIFY(!page._or_set_default_btn->isEnabled());
    QVERIFY(!page._or_remove_btn->isEnabled());
    const QStringList choices = combo_texts(page._or_model_input);
    // Saved models come first with the default leading, then the built-in ones.
    QCOMPARE(choices, (QStringList{"b", "a", kDefault, OPENROUTER_MODEL_OPTIONS().at(1)}));
    const QCompleter* completer = page._or_model_input->completer();
    QVERIFY(completer != nullptr);
    // Matching anywhere and ignoring case lets a typed "Y" find an id such as a/y.
    QCOMPARE(completer->filterMode(), Qt::MatchContains);
    QCOMPARE(completer->caseSensitivity(), Qt::CaseInsensitive);
    QCOMPARE(completer->model()->rowCount(), choices.size());
    // Pressing Enter in the field must not add an entry by itself.
    QCOMPARE(page._or_model_input->insertPolicy(), QComboBox::NoInsert);
    QCOMPARE(json_list(page.selected_settings()["openrouter_models"]), (QStringList{"b", "a"}));

    // A typed id, saved without Add Model, leads; an emptied field stands for the default.
    page._or_model_input->setEditText("  typed/x ");
    // The field's spaces are trimmed, and typed/x goes in front of b, a in the saved list without
    // touching the list on screen.
    ordered_json out = page.selected_settings();
    QCOMPARE(S(out["openrouter_model"]), QString("typed/x"));
    QCOMPARE(json_list(out["openrouter_models"]), (QStringList{"typed/x", "b", "a"}));
    page._or_model_input->setEditText("");
    out = page.selected_settings();
    QCOMPARE(S(out["openrouter_model"]), kDefault);
    QCOMPARE(json_list(out["openrouter_models"]).first(), kDefault);
  }

  void removing_the_default_moves_the_mark() {
    AISettingsPanel page(J(R"({"openrouter_model": "b", "openrouter_models": ["b", "a"]})"), "en");
    // Picking a row turns both buttons on; Remove also needs a second model to be left over.
    page._or_saved_models->setCurrentRow(0);
    QVERIFY(page._or_set_default_btn->isEnabled());
    QVERIFY(page._or_remove_btn->isEnabled());
    // Row 0 is the default b, so its mark and the text of the input field both pass to a.
    page._or_remove_btn->click();
    QCOMPARE(list_texts(page._or_saved_models), QStringList{"a    [Default]"});
    QCOMPARE(page._or_model_input->currentText(), QString("a"));
    // After the redraw nothing is picked; with one model Remove stays off even when picked.
    QVERIFY(!page._or_set_default_btn->isEnabled());
    page._or_saved_models->setCurrentRow(0);
    QVERIFY(page._or_set_default_btn->isEnabled());
    // The last model cannot be removed, which keeps a default in the list.
    QVERIFY(!page._or_remove_btn->isEnabled());
    // The removed id is still offered.
    QVERIFY(combo_texts(page._or_model_input).contains("b"));

    // An added model becomes the default at once and goes to the front, pushing a to row 1.
    page._or_model_input->setEditText("c");
    page._or_model_add_btn->click();
    QCOMPARE(list_texts(page._or_saved_models), (QStringList{"c    [Default]", "a"}));
    QCOMPARE(page._or_model_status->text(), QString("Added model: c"));
    page._or_saved_models->setCurrentRow(1);
    // Making row 1 the default reorders the list as well: c, a becomes a, c, and the saved list
    // follows that order.
    page._or_set_default_btn->click();
    QCOMPARE(list_texts(page._or_saved_models), (QStringList{"a    [Default]", "c"}));
    QCOMPARE(json_list(page.selected_settings()["openrouter_models"]), (QStringList{"a", "c"}));
  }

  void catalogue_refresh() {
    AISettingsPanel page(J(R"({"openrouter_model": "m", "openrouter_models": ["m", "s"]})"), "en");
    ScriptedModel server;
    // There is no key yet, so the click is answered with a hint and no fetch starts.
    page._or_model_refresh_btn->click();
    QCOMPARE(page._or_model_status->text(), QString("Enter an OpenRouter API Key first"));
    QCOMPARE(page._or_model_status->styleSheet(), QString("color: #ffb86b;"));
    QVERIFY(!page.models_loading());

    HttpResponse slow = HttpResponse::json(R"({"data": [{"id": "z/x"}, {"id": "a/y"}]})");
    // The delay keeps the fetch running while the loading state and the second click are checked.
    slow.delay_ms = 300;
    server.push(slow);
    // Sends the catalogue request to the local server. It is set before the click that needs it
    // and removed after the fetch, so that it does not reach later cases.
    qputenv("VARNOK_OPENROUTER_BASE_URL", server.server().base_url().toUtf8());
    page._or_key->setText("sk-or-k");
    page._or_model_refresh_btn->click();
    QVERIFY(page.models_loading());
    QVERIFY(!page._or_model_refresh_btn->isEnabled());
    QCOMPARE(page._or_model_status->text(), QString("Loading model list…"));
    QMetaObject::invokeMethod(page._or_model_refresh_btn, "click");  // refused while the fetch runs
    QTRY_VERIFY_WITH_TIMEOUT(!page.models_loading(), 10000);
    qunsetenv("VARNOK_OPENROUTER_BASE_URL");
    // A single request shows that the second click sent nothing.
    QCOMPARE(server.request_count(), 1);
    QCOMPARE(server.requests().at(0).headers.value("authorization"), QByteArray("Bearer sk-or-k"));
    QCOMPARE(page._or_model_status->text(), QString("Loaded 2 models. Type to filter."));
    QCOMPARE(page._or_model_status->styleSheet(), QString("color: #7be495;"));
    // The server sent z/x before a/y; the fetched ids are sorted and follow the saved and built-in
    // ones.
    QCOMPARE(combo_texts(page._or_model_input),
             (QStringList{"m", "s", kDefault, OPENROUTER_MODEL_OPTIONS().at(1), "a/y", "z/x"}));
    // Refilling the choices must not change the model in the field.
    QCOMPARE(page._or_model_input->currentText(), QString("m"));
    QVERIFY(page._or_model_refresh_btn->isEnabled());
    QVERIFY(settled());
  }

  void custom_add_rename_delete() {
    AISettingsPanel page(two_custom(), "en");
    QCOMPARE(page._active_provider_combo->currentText(), QString("First"));
    page._custom_add_btn->click();
    // With two entries present the new one is named "Custom 3" and opened for editing at index 2,
    // while the active provider stays as it was.
    QCOMPARE(page._custom_name->text(), QString("Custom 3"));
    QCOMPARE(page._custom_selector->currentIndex(), 2);
    QCOMPARE(page._active_provider_combo->currentText(), QString("First"));
    // An entry that was just added is not complete enough to be tested.
    QVERIFY(!page._custom_test_btn->isEnabled());
    QCOMPARE(combo_texts(page._active_provider_combo), (QStringList{"OpenRouter", "First", "Second", "Custom 3"}));

    // Renaming the active provider keeps it active.
    page._custom_selector->setCurrentIndex(0);
    QCOMPARE(page._custom_name->text(), QString("First"));
    page._custom_name->setText("Renamed");
    // The rename shows in the active provider list right away, before any save.
    QCOMPARE(page._active_provider_combo->currentText(), QString("Renamed"));
    QCOMPARE(S(page.selected_settings()["active_provider"]), QString("Renamed"));
    // A name cleared in one step keeps the previous one.
    page._custom_name->setText("");
    QCOMPARE(S(page.selected_settings()["custom_providers"][0]["name"]), QString("Renamed"));

    page._custom_remove_btn->click();  // the active one
    // Removing the active provider falls back to the built-in one. The item's data is compared
    // because it holds the stored id, not the display text.
    QCOMPARE(page._active_provider_combo->currentData().toString(), QString("openrouter"));
    QCOMPARE(page._custom_name->text(), QString("Second"));
    // These two clicks remove "Second" and "Custom 3"; after the last one the form is blank and
    // disabled again.
    page._custom_remove_btn->click();
    page._custom_remove_btn->click();
    QCOMPARE(page._custom_selector->count(), 0);
    QVERIFY(page._custom_name->text().isEmpty());
    QVERIFY(!page._custom_name->isEnabled());
    QVERIFY(page.selected_settings()["custom_providers"].empty());
  }

  // Equal names are settled on save; the active choice stays with the first of them.
  void equal_names_are_settled() {
    // Two entries share the name "A", and the third has the id of the built-in provider. The
    // second "A" has no key, so Save would be refused if the active choice slipped to it.
    ordered_json stored = J(R"({"active_provider": "A", "custom_providers": [
        {"name": "A", "base_url": "", "api_key": "k1", "model": "m1"},
        {"name": "A", "base_url": "", "api_key": "", "model": "m2"},
        {"name": "openrouter", "base_url": "", "api_key": "k3", "model": "m3"}]})");
    // Addresses a key may go to (kept out of the raw string, which moc misreads with two slashes).
    for (int i = 0; i < 3; ++i)
      stored["custom_providers"][i]["base_url"] = QString("https://u%1.test/v1").arg(i + 1).toStdString();
    AISettingsPanel page(stored, "en");
    QVERIFY(page.apply_changes());  // the first A is complete
    const ordered_json out = page.selected_settings();
    // The later of two equal names keeps it and the earlier one gets the suffix: A, A becomes A
    // (2), A. The active choice was the first, so it has to follow to "A (2)".
    QCOMPARE(S(out["custom_providers"][0]["name"]), QString("A (2)"));
    QCOMPARE(S(out["custom_providers"][1]["name"]), QString("A"));
    // Left as "openrouter", this entry could not be told from the built-in provider in the active
    // choice.
    QCOMPARE(S(out["custom_providers"][2]["name"]), QString("openrouter (2)"));
    QCOMPARE(S(out["active_provider"]), QString("A (2)"));
    QCOMPARE(S(out["custom_providers"][0]["base_url"]), QString("https://u1.test/v1"));
    // The stored form resolves to the provider that was chosen.
    QCOMPARE(resolve_provider_config(out).base_url, QString("https://u1.test/v1"));
  }

  // With equal names, the provider Test button tests the provider that Save makes active, and the
  // custom Test button the selected one.
  void equal_names_test_the_saved_choice() {
    ScriptedModel model;
    model.push_reply("ok");
    model.push_reply("ok");
    ordered_json stored = J(R"({"active_provider": "A", "custom_providers": [
        {"name": "A", "base_url": "", "api_key": "k1", "model": "m1"},
        {"name": "A", "base_url": "", "api_key": "k2", "model": "m2"}]})");
    // Both entries use the same server, so the model name in the request body shows which one was
    // tested.
    stored["custom_providers"][0]["base_url"] = model.base_url().toStdString();
    stored["custom_providers"][1]["base_url"] = model.base_url().toStdString();
    AISettingsPanel page(stored, "en");
    QCOMPARE(resolve_provider_config(page.selected_settings()).model, QString("m1"));
    page._test_btn->click();
    QTRY_VERIFY_WITH_TIMEOUT(!page.test_running(), 10000);
    QCOMPARE(model.request_count(), 1);
    QCOMPARE(model.body(0).value("model").toString(), QString("m1"));
    // Selects the second "A" for editing; the custom test must send m2 although the active choice
    // is still the first.
    page._custom_selector->setCurrentIndex(1);
    page._custom_test_btn->click();
    QTRY_VERIFY_WITH_TIMEOUT(!page.test_running(), 10000);
    QCOMPARE(model.request_count(), 2);
    QCOMPARE(model.body(1).value("model").toString(), QString("m2"));
    QVERIFY(settled());
  }

  // A key that would go out in clear: Save and both tests say why, and nothing is sent.
  void key_in_clear_refused_data() {
    QTest::addColumn<QString>("lang");
    // Only the start of the message is compared, so its remaining words are free to change.
    QTest::addColumn<QString>("lead");
    QTest::newRow("en") << "en"
                        << "The API key is sent only over https";
    QTest::newRow("zh") << "zh"
                        << "API Key 只通过 https 发送";
  }
  void key_in_clear_refused() {
    QFETCH(QString, lang);
    QFETCH(QString, lead);
    // A plain http address on another machine, with a key set for both providers.
    ordered_json stored = two_custom("http://192.0.2.10/v1");
    AISettingsPanel page(stored, lang);
    QVERIFY(!page._test_btn->isEnabled());
    QVERIFY(!page.apply_changes());
    QVERIFY2(page._error_label->text().startsWith(lead), qPrintable(page._error_label->text()));
    QVERIFY(!page._error_label->isHidden());
    // The custom button is clicked to check its handler: it has to give the reason and start no
    // test.
    page._custom_test_btn->click();
    QVERIFY(!page.test_running());
    QVERIFY2(page._custom_test_status->text().startsWith(lead), qPrintable(page._custom_test_status->text()));
    // An emptied key is no longer refused for being sent in clear.
    page._custom_key->setText("");
    // Save is still refused, but now because the key is missing, so the message names the field
    // instead.
    QVERIFY(!page.apply_changes());
    QVERIFY(page._error_label->text().contains("API Key"));
    QVERIFY(!page._error_label->text().startsWith(lead));
    // With the key back and an https address, the same page can be saved; the edits count without
    // rebuilding it.
    page._custom_key->setText("k1");
    page._custom_url->setText("https://a.test/v1");
    QVERIFY(page.apply_changes());
  }

  // Both key field labels speak the page's language.
  void key_labels_are_translated_data() {
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("label");
    QTest::newRow("es") << "es"
                        << "Clave de API";
    QTest::newRow("ja") << "ja"
                        << "APIキー";
    QTest::newRow("zh") << "zh"
                        << "API Key";
    QTest::newRow("en") << "en"
                        << "API Key";
  }
  void key_labels_are_translated() {
    QFETCH(QString, lang);
    QFETCH(QString, label);
    AISettingsPanel page(two_custom(), lang);
    int count = 0;
    for (const QLabel* l : page.findChildren<QLabel*>()) {
      if (l->text() == label) ++count;
      // Spanish and Japanese have their own wording, so no English label may remain. In the other
      // two languages "API Key" is itself the expected text.
      if (lang == "es" || lang == "ja") QVERIFY(l->text() != "API Key");
    }
    // One label belongs to the OpenRouter key and one to the custom provider's key.
    QCOMPARE(count, 2);
  }

  void save_refusals_data() {
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("message");
    QTest::newRow("en") << "en" << "openai" << "" << "" << "Please fill in: API URL / Model";
    // Spanish and Japanese expect the English message here; Chinese has its own.
    QTest::newRow("es") << "es" << "openai" << "" << "" << "Please fill in: API URL / Model";
    QTest::newRow("ja") << "ja" << "openai" << "" << "" << "Please fill in: API URL / Model";
    QTest::newRow("zh") << "zh" << "openai" << "" << "" << "请补全：API URL / Model";
    // Address and model are given, so the action is the one field left to report. The key is set
    // in every row and never appears in the message.
    QTest::newRow("gateway") << "en" << "gateway_action" << "https://g.test/v1" << "m" << "Please fill in: Action";
  }
  void save_refusals() {
    QFETCH(QString, lang);
    QFETCH(QString, protocol);
    QFETCH(QString, url);
    QFETCH(QString, model);
    QFETCH(QString, message);
    ordered_json stored = J(R"({"active_provider": "P", "custom_providers": [{"name": "P", "api_key": "k"}]})");
    stored["custom_providers"][0]["protocol"] = protocol.toStdString();
    stored["custom_providers"][0]["base_url"] = url.toStdString();
    stored["custom_providers"][0]["model"] = model.toStdString();
    AISettingsPanel page(stored, lang);
    QVERIFY(!page.apply_changes());
    QCOMPARE(page._error_label->text(), message);
    QVERIFY(!page._error_label->isHidden());
    // The two test buttons differ for a missing action: the one for the active provider stays on,
    // the one in the custom form is off.
    if (protocol == "gateway_action") {
      QVERIFY(page._test_btn->isEnabled());
      QVERIFY(!page._custom_test_btn->isEnabled());
    }
    // An edit in the custom form hides the old refusal without another Save.
    page._custom_action->setText("Chat");
    QVERIFY(page._error_label->isHidden());
  }

  void connection_test_reaches_its_card() {
    ScriptedModel model;
    // The replies are used in order: the first answers the provider test, the 401 answers the
    // custom test.
    model.push_reply("ok");
    model.push(HttpResponse::json(R"({"error":{"message":"Invalid API key"}})", 401));
    ordered_json stored = two_custom(model.base_url());
    stored["custom_providers"][0]["name"] = "Local";
    stored["active_provider"] = "Local";
    AISettingsPanel page(stored, "en");
    QVERIFY(page._test_btn->isEnabled());
    page._test_btn->click();
    // The running state has to be set within the click itself, before the event loop gets to run.
    QVERIFY(page.test_running());
    QCOMPARE(page._test_btn->text(), QString("Testing…"));
    QVERIFY(!page._test_btn->isEnabled());
    QMetaObject::invokeMethod(page._custom_test_btn, "click");  // one test at a time
    QTRY_VERIFY_WITH_TIMEOUT(!page.test_running(), 10000);
    QCOMPARE(model.request_count(), 1);
    const QJsonObject body = model.body(0);
    QCOMPARE(body.value("max_tokens").toInt(), 12);
    const QJsonArray messages = body.value("messages").toArray();
    QCOMPARE(messages.at(0).toObject().value("content").toString(),
             QString("Reply with one short confirmation sentence only."));
    QCOMPARE(messages.at(1).toObject().value("content").toString(), QString("Health check"));
    QCOMPARE(page._test_status->text(), QString("✓ Local connected"));
    QCOMPARE(page._test_status->styleSheet(), QString("color: #7be495;"));
    // The result goes to the card whose button was pressed, so the other card stays empty.
    QVERIFY(page._custom_test_status->text().isEmpty());
    QCOMPARE(page._test_btn->text(), QString("Test Connection"));
    QVERIFY(page._test_btn->isEnabled());

    // "Second" is tested from the custom form while "Local" remains the active provider.
    page._custom_selector->setCurrentIndex(1);
    page._custom_test_btn->click();
    QTRY_VERIFY_WITH_TIMEOUT(!page.test_running(), 10000);
    // The message in the error body is shown, not the status code.
    QCOMPARE(page._custom_test_status->text(), QString("✕ Invalid API key"));
    QCOMPARE(page._custom_test_status->styleSheet(), QString("color: #ff8d8d;"));
    QCOMPARE(page._custom_test_btn->text(), QString("Test Connection"));
    // The earlier result on the other card must survive this test.
    QCOMPARE(page._test_status->text(), QString("✓ Local connected"));
    QVERIFY(settled());

    // Not ready: the reason, and nothing sent.
    page._active_provider_combo->setCurrentIndex(0);
    // Index 0 is OpenRouter, which has no key in these settings.
    QVERIFY(!page._test_btn->isEnabled());
    page._test_btn->setEnabled(true);  // the handler itself refuses a provider that is not ready
    page._test_btn->click();
    QCOMPARE(page._test_status->text(), QString("OpenRouter API Key is missing."));
    QVERIFY(!page.test_running());
    // Still the two requests from before, so the refused click sent nothing.
    QCOMPARE(model.request_count(), 2);
  }

  // A page deleted during a stalled test or fetch gets nothing late; the workers end alone.
  void rebuild_during_stalled_workers() {
    // Held by pointer so that the server can be destroyed in the middle of the case.
    auto model = std::make_unique<ScriptedModel>();
    HttpResponse stall;
    stall.stall = true;
    // One stalled reply for the connection test and one for the model list.
    model->push(stall);
    model->push(stall);
    qputenv("VARNOK_OPENROUTER_BASE_URL", model->server().base_url().toUtf8());
    ordered_json stored = two_custom(model->base_url());
    stored["openrouter_api_key"] = "sk-or-k";
    QWidget host;
    auto* page = new AISettingsPanel(stored, "en", &host);
    page->_test_btn->click();
    page->_or_model_refresh_btn->click();
    QVERIFY(page->test_running());
    QVERIFY(page->models_loading());
    // Both requests must have reached the server before the page goes, or the case would not cover
    // workers waiting for a reply.
    QTRY_COMPARE_WITH_TIMEOUT(model->request_count(), 2, 10000);
    page->setParent(nullptr);
    page->deleteLater();
    // Deferred deletion normally waits for the event loop; this carries it out now, so the page is
    // gone before the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The workers belong to the registry and not to the page, so both are still there after its
    // deletion.
    QCOMPARE(WorkerRegistry::instance().count(), 2);
    // A new page built from the same settings starts idle, whatever the old page had running.
    AISettingsPanel fresh(stored, "en");
    QVERIFY(!fresh.test_running());
    QVERIFY(fresh._test_btn->isEnabled());
    model.reset();  // the stalled peers close; both workers fail into no page
    QVERIFY(settled());
    qunsetenv("VARNOK_OPENROUTER_BASE_URL");
    // The late failures must not show up on the page that took the old one's place.
    QVERIFY(fresh._test_status->text().isEmpty());
  }
};

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(TestAiSettingsPanel)
#include "tst_ai_settings_panel.moc"
