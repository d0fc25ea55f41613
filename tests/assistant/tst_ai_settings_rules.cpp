/*
 * Tests cover the rules behind the AI settings page, called as plain functions on lists, strings
 * and records, without a window or a network. They fall into two groups: custom providers, with
 * unique names, required fields and the JSON form, and the model lists, with their order, removal
 * and the merge of a fetched catalogue. Two rules recur in both: text is trimmed before it is
 * compared, and a blank value gets a default. Most tests take their rows from the _data slot of
 * the same name.
 */
#include <QTest>

#include "assistant/ai_settings_rules.h"
#include "assistant/dashboard_ai_settings.h"

using namespace varnok;

namespace {

// Only the name matters to the naming rules, so the other fields stay blank.
CustomProviderRecord named(const QString& name) {
  return CustomProviderRecord{.name = name, .base_url = {}, .api_key = {}, .model = {}, .protocol = "openai", .action = {}};
}

QStringList names_of(const QList<CustomProviderRecord>& list) {
  QStringList out;
  for (const auto& r : list) out << r.name;
  return out;
}

// Taken from the program's constant, so the expected lists follow when the default model changes.
const QString kDefault = QString::fromUtf8(DEFAULT_OPENROUTER_MODEL);

}  // namespace

class TestAiSettingsRules : public QObject {
  Q_OBJECT

 private slots:
  void settles_names_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QStringList>("settled");
    QTest::newRow("distinct") << QStringList{"A", "B"} << "en" << QStringList{"A", "B"};
    // The last of several equal names keeps the plain form and the earlier ones get numbers from 2
    // up, so three times "A" gives "A (2)", "A (3)", "A".
    QTest::newRow("equal pair") << QStringList{"A", "A"} << "en" << QStringList{"A (2)", "A"};
    QTest::newRow("three equal") << QStringList{"A", "A", "A"} << "en" << QStringList{"A (2)", "A (3)", "A"};
    // "A (2)" is already in the list, so the first "A" skips to 3. Numbers are checked against
    // names further down as well.
    QTest::newRow("suffix already held") << QStringList{"A", "A", "A (2)"} << "en"
                                         << QStringList{"A (3)", "A", "A (2)"};
    QTest::newRow("trimmed before compare") << QStringList{" A ", "A"} << "en" << QStringList{"A (2)", "A"};
    QTest::newRow("case sensitive") << QStringList{"a", "A"} << "en" << QStringList{"a", "A"};
    // The number is the place in the list, counted from 1, not a count of blank names: the second
    // entry becomes "Custom 2".
    QTest::newRow("blank takes position") << QStringList{"x", "  "} << "en" << QStringList{"x", "Custom 2"};
    QTest::newRow("blank in chinese") << QStringList{""} << "zh" << QStringList{"自定义 1"};
    QTest::newRow("blank in japanese") << QStringList{"a", "b", ""} << "ja" << QStringList{"a", "b", "カスタム 3"};
    QTest::newRow("blank in spanish") << QStringList{""} << "es" << QStringList{"Personalizado 1"};
    QTest::newRow("blank in korean") << QStringList{"", "x"} << "ko" << QStringList{"사용자 지정 1", "x"};
    QTest::newRow("blank in german") << QStringList{""} << "de" << QStringList{"Benutzerdefiniert 1"};
    QTest::newRow("blank in french") << QStringList{""} << "fr" << QStringList{"Personnalisé 1"};
    // The blank second entry would become "Custom 2", which was typed by hand above it. The typed
    // name stays and the default takes the suffix.
    QTest::newRow("blank meets held default") << QStringList{"Custom 2", ""} << "en"
                                             << QStringList{"Custom 2", "Custom 2 (2)"};
    // A custom provider is never stored under the built-in key.
    QTest::newRow("openrouter is held") << QStringList{"openrouter"} << "en" << QStringList{"openrouter (2)"};
    // Neither can keep the plain name, so numbering reaches 3, whereas two equal ordinary names
    // need only one suffix.
    QTest::newRow("two openrouter") << QStringList{"openrouter", "openrouter"} << "en"
                                    << QStringList{"openrouter (2)", "openrouter (3)"};
    // The built-in key is compared with case, so this spelling is free to use.
    QTest::newRow("other case stays") << QStringList{"OpenRouter"} << "en" << QStringList{"OpenRouter"};
  }
  void settles_names() {
    QFETCH(QStringList, names);
    QFETCH(QString, lang);
    QFETCH(QStringList, settled);
    QList<CustomProviderRecord> list;
    for (const auto& n : names) list << named(n);
    const auto out = settle_custom_provider_names(list, lang);
    QCOMPARE(names_of(out), settled);
    // Checks the row itself: settled names must be unique, so a table entry that expects
    // duplicates fails here.
    QCOMPARE(QSet<QString>(settled.begin(), settled.end()).size(), settled.size());
  }

  void field_check_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("missing");
    QTest::newRow("complete") << "https://x/v1" << "k" << "m" << "openai" << "" << QStringList{};
    QTest::newRow("url and model") << " " << "k" << "" << "openai" << "" << QStringList{"API URL", "Model"};
    // Blank means empty or whitespace, and the labels come in this order whatever the protocol.
    QTest::newRow("all") << "" << "" << "" << "gateway_action" << "  " << QStringList{"API URL", "API Key", "Model", "Action"};
    // An action is needed only for gateway_action; the "complete" row leaves it blank under openai
    // and passes.
    QTest::newRow("gateway without action") << "u" << "k" << "m" << "gateway_action" << "" << QStringList{"Action"};
    QTest::newRow("gateway with action") << "u" << "k" << "m" << "gateway_action" << "Chat" << QStringList{};
    QTest::newRow("blank protocol is openai") << "u" << "k" << "m" << "" << "" << QStringList{};
  }
  void field_check() {
    QFETCH(QString, url);
    QFETCH(QString, key);
    QFETCH(QString, model);
    QFETCH(QString, protocol);
    QFETCH(QString, action);
    QFETCH(QStringList, missing);
    const CustomProviderRecord r{.name = "n", .base_url = url, .api_key = key, .model = model, .protocol = protocol, .action = action};
    QCOMPARE(missing_custom_fields(r), missing);
  }

  // Only the lead-in depends on the language, and just zh differs here. The field labels stay in
  // English and are joined with " / ".
  void refusal_text_data() {
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("text");
    QTest::newRow("en") << "en" << "Please fill in: API URL / Model";
    QTest::newRow("es stays english") << "es" << "Please fill in: API URL / Model";
    QTest::newRow("ja stays english") << "ja" << "Please fill in: API URL / Model";
    QTest::newRow("zh") << "zh" << "请补全：API URL / Model";
  }
  void refusal_text() {
    QFETCH(QString, lang);
    QFETCH(QString, text);
    QCOMPARE(missing_fields_message(lang, {"API URL", "Model"}), text);
  }

  // Reading trims the text, turns a blank protocol into "openai" and drops the unknown "extra".
  // Writing gives six keys, including the action that the input did not have.
  void record_round_trip() {
    const ordered_json stored = ordered_json::parse(
        R"({"name": " A ", "base_url": "u", "api_key": " k ", "model": "m", "protocol": "", "extra": 1})");
    const CustomProviderRecord r = custom_provider_from_json(stored);
    QCOMPARE(r.name, QString("A"));
    QCOMPARE(r.api_key, QString("k"));
    QCOMPARE(r.protocol, QString("openai"));
    const ordered_json back = custom_provider_to_json(r);
    QCOMPARE(back.size(), 6u);
    // Compared as text, so the order of the keys is part of the check.
    QCOMPARE(back.dump(), std::string(R"({"name":"A","base_url":"u","api_key":"k","model":"m","protocol":"openai","action":""})"));
  }

  void model_lists_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QStringList>("saved");
    QTest::addColumn<QStringList>("catalogue");
    QTest::addColumn<QStringList>("choices");
    QTest::addColumn<QStringList>("drawn");
    // The second built-in model. It and kDefault are the built-in entries the rows expect, so a
    // change to the option list must be carried over here.
    const QString opt2 = OPENROUTER_MODEL_OPTIONS().at(1);
    // The choices run field, saved, catalogue, built-in, each model at its first place. The
    // field's "b" therefore moves ahead of the saved "a". The drawn list stops after the saved
    // models.
    QTest::newRow("stored b with a, b")
        << "b" << QStringList{"a", "b"} << QStringList{"a", "b"} << QStringList{"b", "a", kDefault, opt2}
        << QStringList{"b", "a"};
    QTest::newRow("blank field is default")
        << "  " << QStringList{"a"} << QStringList{} << QStringList{kDefault, "a", opt2} << QStringList{kDefault, "a"};
    QTest::newRow("new id typed leads")
        << " new " << QStringList{"a", "b"} << QStringList{"z"} << QStringList{"new", "a", "b", "z", kDefault, opt2}
        << QStringList{"new", "a", "b"};
    // " a" equals "a" once trimmed, and the catalogue's default is not repeated by the built-in
    // entries.
    QTest::newRow("blanks and repeats dropped")
        << "a" << QStringList{"", "a", " a"} << QStringList{" ", kDefault} << QStringList{"a", kDefault, opt2}
        << QStringList{"a"};
  }
  void model_lists() {
    QFETCH(QString, field);
    QFETCH(QStringList, saved);
    QFETCH(QStringList, catalogue);
    QFETCH(QStringList, choices);
    QFETCH(QStringList, drawn);
    QCOMPARE(openrouter_model_choices(field, saved, catalogue), choices);
    QCOMPARE(saved_models_with_current(field, saved), drawn);
  }

  void row_text() {
    QCOMPARE(saved_model_row_text("en", "b", true), QString("b    [Default]"));
    QCOMPARE(saved_model_row_text("zh", "b", true), QString("b    [默认]"));
    QCOMPARE(saved_model_row_text("en", "a", false), QString("a"));
  }

  void removal_data() {
    QTest::addColumn<QStringList>("saved");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QString>("field_after");
    // Removing the model that the field names moves the field to the first one left: "b" goes and
    // "a" takes over.
    QTest::newRow("default removed, next takes it") << QStringList{"b", "a"} << "b" << "b" << QStringList{"a"} << "a";
    QTest::newRow("other removed, field kept") << QStringList{"b", "a"} << "a" << " b " << QStringList{"b"} << "b";
    // The saved list does not end up empty: the field's "c" fills it.
    QTest::newRow("last removed, field's model stays") << QStringList{"b"} << "b" << "c" << QStringList{"c"} << "c";
    // The default goes into the list but the field stays blank, since a blank field already stands
    // for the default.
    QTest::newRow("last removed, blank field") << QStringList{"b"} << "b" << "" << QStringList{kDefault} << "";
  }
  void removal() {
    QFETCH(QStringList, saved);
    QFETCH(QString, model);
    QFETCH(QString, field);
    QFETCH(QStringList, left);
    QFETCH(QString, field_after);
    const SavedModelRemoval r = remove_saved_model(saved, model, field);
    QCOMPARE(r.saved, left);
    QCOMPARE(r.field_text, field_after);
  }

  void catalogue_merge() {
    const QString opt2 = OPENROUTER_MODEL_OPTIONS().at(1);
    const CatalogueMerge m = merge_catalogue("m", {"s"}, {"z/x", " ", "a/y", "z/x"});
    // Counts distinct ids with content: of four received, one is blank and one a repeat.
    QCOMPARE(m.received, 2);
    QCOMPARE(m.catalogue, (QStringList{"m", "s", kDefault, opt2, "a/y", "z/x"}));
    // The page's choices then keep the field and saved models ahead of the catalogue.
    QCOMPARE(openrouter_model_choices("m", {"s"}, m.catalogue), (QStringList{"m", "s", kDefault, opt2, "a/y", "z/x"}));
    // Code-point order: an astral character sorts after U+FFFD, unlike in UTF-16 unit order.
    const QString astral = QString::fromUcs4(U"\U0001F600");
    // U+1F600 starts with the unit 0xD83D in UTF-16, which is below 0xFFFD. A plain QString
    // comparison would therefore put it first.
    const QString high = QString::fromUcs4(U"\uFFFD");
    const CatalogueMerge order = merge_catalogue("m", {}, {astral, high, "B", "a"});
    // Skips "m" and the two built-in models, which keep their places; only the fetched ids are
    // sorted. Capital "B" comes before "a" by code point.
    QCOMPARE(order.catalogue.mid(3), (QStringList{"B", "a", high, astral}));
    QCOMPARE(merge_catalogue("m", {}, {" ", ""}).received, 0);
    // With nothing fetched the catalogue is empty, not a list made up of the field and the
    // built-in models.
    QVERIFY(merge_catalogue("m", {}, {}).catalogue.isEmpty());
    QCOMPARE(catalogue_loaded_text("en", 2), QString("Loaded 2 models. Type to filter."));
    QCOMPARE(catalogue_loaded_text("zh", 2), QString("已加载 2 个模型，输入即可筛选"));
  }
};

QTEST_GUILESS_MAIN(TestAiSettingsRules)
#include "tst_ai_settings_rules.moc"
