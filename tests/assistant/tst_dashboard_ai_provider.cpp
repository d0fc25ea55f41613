/*
 * Checks the path of a chat request from the stored settings to the answer: settings become a
 * provider config, the config gives address, headers and body, and the reply gives text and usage
 * or a ProviderError. The first tests call these steps one by one on plain data. The later ones
 * send real requests to a loopback server that records what arrives and answers as the test tells
 * it. The environment variable for the OpenRouter address is shared by the whole process, so a
 * test that sets it clears it again before it ends.
 */
#include <QElapsedTimer>
#include <QTest>
#include <thread>

#include "assistant/dashboard_ai_provider.h"
#include "core/lenient_json.h"
#include "platform/http_client.h"
#include "support/loopback_http_server.h"
#include "support/thrown_message.h"

using namespace varnok;
using varnok::test::thrown_message;
using varnok::test::HttpRequest;
using varnok::test::HttpResponse;
using varnok::test::LoopbackHttpServer;
using varnok::test::closed_port;

namespace {

// Parses test data and dereferences the result unchecked, so the text must be JSON that the parser
// accepts. The byte array is a named variable because the view points into it during the parse.
ordered_json J(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return *parse_json_lenient(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

// A complete config that skips the settings, so a test can vary address, protocol and action
// alone. Key and name are the same, and the model and API key are the values that the expected
// bodies and headers repeat.
ProviderConfig custom(const QString& base, const QString& protocol = "openai", const QString& action = {}) {
  ProviderConfig p;
  p.key = p.name = "Mine";
  p.model = "m-1";
  p.api_key = "sk-test";
  p.base_url = base;
  p.protocol = protocol;
  p.action = action;
  return p;
}

// The blanks around the text are there on purpose: tests that use this reply expect "hello", which
// shows that the answer is trimmed. The usage count of 7 must come through beside it.
const QByteArray kReply = R"({"choices": [{"message": {"content": "  hello  "}}], "usage": {"total_tokens": 7}})";

}  // namespace

class TestDashboardAiProvider : public QObject {
  Q_OBJECT
 private slots:
  // Runs before the first test. A value set in the environment of the machine would otherwise
  // change the default addresses expected below.
  void initTestCase() { qunsetenv("VARNOK_OPENROUTER_BASE_URL"); }

  void endpoints_default_and_override() {
    QCOMPARE(OPENROUTER_API_URL(), QString("https://openrouter.ai/api/v1/chat/completions"));
    QCOMPARE(OPENROUTER_MODELS_URL(), QString("https://openrouter.ai/api/v1/models"));
    qputenv("VARNOK_OPENROUTER_BASE_URL", "http://example.com");  // plain http only for loopback
    QCOMPARE(OPENROUTER_API_URL(), QString("https://openrouter.ai/api/v1/chat/completions"));
    // The override is accepted for a loopback address. Its final slash is dropped before the path
    // is added, and the host keeps its port.
    qputenv("VARNOK_OPENROUTER_BASE_URL", "http://127.0.0.1:9/");
    QCOMPARE(OPENROUTER_MODELS_URL(), QString("http://127.0.0.1:9/api/v1/models"));
    QCOMPARE(openrouter_host(), QString("127.0.0.1:9"));
    qunsetenv("VARNOK_OPENROUTER_BASE_URL");
  }

  void resolve_data() {
    // The settings are JSON text, and an empty active column means that no provider is passed in.
    // All fields of the config are joined into one expected text, so a row fixes the fields that
    // stay empty as well.
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("active");
    QTest::addColumn<QString>("expected");  // key|name|model|api_key|base_url|is_openrouter|protocol|action|reason|ready|label
    QTest::newRow("no key") << "{}" << ""
                            << "openrouter|OpenRouter|kwaipilot/kat-coder-pro-v2||https://openrouter.ai/api/v1/chat/"
                               "completions|1|openai||OpenRouter API Key is missing.|0|OpenRouter: kwaipilot/"
                               "kat-coder-pro-v2";
    // A list in place of the settings object must give the same result as the empty object above.
    QTest::newRow("settings not an object") << "[1]" << "" << "openrouter|OpenRouter|kwaipilot/kat-coder-pro-v2||https://openrouter.ai/api/v1/chat/completions|1|openai||OpenRouter API Key is missing.|0|OpenRouter: kwaipilot/kat-coder-pro-v2";
    // The blank active name counts as none and leads to OpenRouter. Key and model are trimmed.
    QTest::newRow("openrouter ready")
        << R"({"openrouter_api_key": " k ", "openrouter_model": " x/y "})" << " "
        << "openrouter|OpenRouter|x/y|k|https://openrouter.ai/api/v1/chat/completions|1|openai|||1|OpenRouter: x/y";
    // With nothing but a name, the reason lists the missing fields in a fixed order. The gateway
    // protocol adds Action to that list, and the label is the name alone because there is no
    // model.
    QTest::newRow("gateway, only a name")
        << R"({"active_provider": "G", "custom_providers": [{"name": "G", "protocol": "gateway_action"}]})" << ""
        << "G|G||||0|gateway_action||Missing API URL / API Key / Model / Action.|0|G";
    // A missing action is reported as a reason, yet the provider is ready. An empty reason and
    // ready() are therefore not the same test.
    QTest::newRow("gateway without action is ready")
        << R"({"custom_providers": [{"name": "G", "protocol": "gateway_action", "base_url": "https://g.example", "api_key": "k", "model": "m"}]})"
        << "G" << "G|G|m|k|https://g.example|0|gateway_action||Missing Action.|1|G: m";
    QTest::newRow("missing key and model")
        << R"({"active_provider": "C", "custom_providers": [{"name": "C", "base_url": "https://c.example"}]})" << ""
        << "C|C|||https://c.example|0|openai||Missing API Key / Model.|0|C";
    // An unknown name is kept as key and name, so the label still tells which provider was asked
    // for.
    QTest::newRow("not found") << R"({"active_provider": "Nope"})" << ""
                               << "Nope|Nope||||0|openai||Provider not found.|0|Nope";
    QTest::newRow("case counts") << R"({"custom_providers": [{"name": "Mine", "base_url": "u", "api_key": "k", "model": "m"}]})"
                                 << "mine" << "mine|mine||||0|openai||Provider not found.|0|mine";
    // Names need not be unique. The first match in list order wins, with its own address and
    // model.
    QTest::newRow("first of two with one name")
        << R"({"custom_providers": [{"name": "D", "base_url": "https://one", "api_key": "k", "model": "m1"}, {"name": "D", "base_url": "https://two", "api_key": "k", "model": "m2"}]})"
        << "D" << "D|D|m1|k|https://one|0|openai|||1|D: m1";
    // The OpenRouter mark follows the host of the address, not the name of the provider. The blank
    // protocol falls back to openai.
    QTest::newRow("custom on openrouter host")
        << R"({"custom_providers": [{"name": "R", "base_url": "https://openrouter.ai/api/v1", "api_key": "k", "model": "m", "protocol": " "}]})"
        << "R" << "R|R|m|k|https://openrouter.ai/api/v1|1|openai|||1|R: m";
    // The fields are complete, but a key would travel over plain http to another host. That alone
    // makes the provider not ready; the config still carries its key and address.
    QTest::newRow("key in clear to another host")
        << R"({"custom_providers": [{"name": "L", "base_url": "http://192.0.2.10/v1", "api_key": "k", "model": "m"}]})"
        << "L"
        << "L|L|m|k|http://192.0.2.10/v1|0|openai||" + key_in_clear_reason() + "|0|L: m";
    // Without a scheme the address does not count as https, so it gets the same refusal as plain
    // http.
    QTest::newRow("address without scheme keeps its key")
        << R"({"custom_providers": [{"name": "L", "base_url": "api.example/v1", "api_key": "k", "model": "m"}]})"
        << "L"
        << "L|L|m|k|api.example/v1|0|openai||" + key_in_clear_reason() + "|0|L: m";
    // Both reasons would apply here: the model is missing and the address is plain http. Only the
    // missing field is reported.
    QTest::newRow("missing fields come first")
        << R"({"custom_providers": [{"name": "L", "base_url": "http://192.0.2.10/v1", "api_key": "k"}]})"
        << "L"
        << "L|L||k|http://192.0.2.10/v1|0|openai||Missing Model.|0|L";
    QTest::newRow("plain http on loopback")
        << R"({"custom_providers": [{"name": "L", "base_url": "http://127.0.0.2:8080/v1", "api_key": "k", "model": "m"}]})"
        << "L"
        << "L|L|m|k|http://127.0.0.2:8080/v1|0|openai|||1|L: m";
    QTest::newRow("plain http on localhost")
        << R"({"custom_providers": [{"name": "L", "base_url": "http://localhost:11434/v1", "api_key": "k", "model": "m"}]})"
        << "L"
        << "L|L|m|k|http://localhost:11434/v1|0|openai|||1|L: m";
    // The protocol name is not checked at this step. It is carried as it stands, and the provider
    // is ready.
    QTest::newRow("unknown protocol carried")
        << R"({"custom_providers": [{"name": "P", "base_url": "https://p", "api_key": "k", "model": "m", "protocol": "grpc"}]})"
        << "P" << "P|P|m|k|https://p|0|grpc|||1|P: m";
  }
  void resolve() {
    QFETCH(QString, settings);
    QFETCH(QString, active);
    QFETCH(QString, expected);
    // Only an empty column becomes nullopt, which lets active_provider from the settings decide.
    // The row with a single blank passes that blank on as a real argument.
    const ProviderConfig p = resolve_provider_config(J(settings), active.isEmpty() ? std::nullopt : std::optional(active));
    // Joining the fields makes a failure print the whole config at once. ready() and label() are
    // computed by the config, so they are compared along with the stored fields.
    const QString got = QStringList{p.key, p.name, p.model, p.api_key, p.base_url, p.is_openrouter ? "1" : "0",
                                    p.protocol, p.action, p.reason, p.ready() ? "1" : "0", p.label()}
                            .join('|');
    QCOMPARE(got, expected);
  }

  void request_url_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("url");
    // Blanks and the final slash go first, then the path is added to the version folder.
    QTest::newRow("version folder and slash") << " https://x.example/v1/ " << "openai"
                                              << "https://x.example/v1/chat/completions";
    // An address that already ends in the endpoint is only cleaned of its slashes, so the path is
    // not added twice.
    QTest::newRow("already chat completions") << "https://x.example/v1/chat/completions//" << "openai"
                                              << "https://x.example/v1/chat/completions";
    // An address ending in /responses is left as it is, too.
    QTest::newRow("responses") << "https://x.example/v1/responses" << "openai" << "https://x.example/v1/responses";
    // The gateway has one address for everything: slashes at the end are cut and no path is added.
    QTest::newRow("gateway") << "https://g.example/api///" << "gateway_action" << "https://g.example/api";
    QTest::newRow("other protocol like openai") << "https://x.example" << "grpc"
                                                << "https://x.example/chat/completions";
  }
  void request_url() {
    QFETCH(QString, base);
    QFETCH(QString, protocol);
    QFETCH(QString, url);
    QCOMPARE(_provider_request_url(custom(base, protocol)), url);
  }

  // The headers are compared by position, so their order is part of the check. A custom host gets
  // two; the OpenRouter host gets the referer and the title after them.
  void headers() {
    const HttpHeaders plain = _build_chat_headers("k1", "https://x.example/v1");
    QCOMPARE(plain.size(), 2);
    QCOMPARE(plain[0], qMakePair(QByteArray("Authorization"), QByteArray("Bearer k1")));
    QCOMPARE(plain[1], qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    const HttpHeaders routed = _build_chat_headers("k2", "https://openrouter.ai/api/v1/chat/completions");
    QCOMPARE(routed.size(), 4);
    QCOMPARE(routed[2].first, QByteArray("HTTP-Referer"));
    QVERIFY(routed[2].second.startsWith("https://"));
    QCOMPARE(routed[3], qMakePair(QByteArray("X-Title"), QByteArray("Varnok")));
    // The host test is case-sensitive.
    QCOMPARE(_build_chat_headers("k", "https://OpenRouter.ai/x").size(), 2);
  }

  void payload_data() {
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<bool>("stream");
    QTest::addColumn<int>("limit");  // -1: none
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("openai with limit") << "openai" << false << 12
                                       << QByteArray(R"({"model":"m-1","stream":false,"messages":[{"role":"user","content":"\u4f60\u597d \u00e9"}],"max_tokens":12})");
    // Without a limit the field is left out altogether; it is not sent as null or zero.
    QTest::newRow("openai streamed, no limit") << "openai" << true << -1
                                               << QByteArray(R"({"model":"m-1","stream":true,"messages":[{"role":"user","content":"\u4f60\u597d \u00e9"}]})");
    // The gateway has its own capitalised field names and an added action. The messages inside
    // keep the lower-case role and content.
    QTest::newRow("gateway with limit")
        << "gateway_action" << false << 700
        << QByteArray(R"({"Action":"chat.run","Model":"m-1","Stream":false,"Messages":[{"role":"user","content":"\u4f60\u597d \u00e9"}],"MaxTokens":700})");
    QTest::newRow("gateway no limit")
        << "gateway_action" << true << -1
        << QByteArray(R"({"Action":"chat.run","Model":"m-1","Stream":true,"Messages":[{"role":"user","content":"\u4f60\u597d \u00e9"}]})");
  }
  void payload() {
    QFETCH(QString, protocol);
    QFETCH(bool, stream);
    QFETCH(int, limit);
    QFETCH(QByteArray, body);
    ordered_json messages = ordered_json::array();
    messages.push_back(chat_message("user", QString::fromUtf8("你好 é")));
    // The column holds -1 for no limit because a test column has a plain type; it becomes nullopt
    // here.
    const auto p = _provider_payload(custom("u", protocol, "chat.run"), messages, stream,
                                     limit < 0 ? std::nullopt : std::optional(limit));
    QCOMPARE(provider_body_bytes(p), body);
  }

  void extract_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("text");  // or the failure
    QTest::newRow("string content") << R"({"choices": [{"message": {"content": " hi "}}]})" << "hi";
    // Only objects with a text count as parts; the bare string and the part without text are
    // skipped. "a " and " b" are joined without a separator or inner trimming, so two blanks
    // remain between the letters.
    QTest::newRow("parts")
        << R"({"choices": [{"message": {"content": [{"type": "text", "text": "a "}, "bare", {"text": " b"}, {"type": "x"}]}}]})"
        << "a  b";
    QTest::newRow("no choices") << R"({"error": {"message": "quota"}})" << "Provider returned no choices";
    QTest::newRow("empty choices") << R"({"choices": []})" << "Provider returned no choices";
    QTest::newRow("no message") << R"({"choices": [{"text": "x"}]})" << "Provider response has no text content";
    QTest::newRow("null content") << R"({"choices": [{"message": {"content": null}}]})"
                                  << "Provider response has no text content";
    // A number is not turned into text here. Like null, it counts as an answer without text.
    QTest::newRow("number content") << R"({"choices": [{"message": {"content": 5}}]})"
                                    << "Provider response has no text content";
    QTest::newRow("choice not object") << R"({"choices": ["x"]})" << "Provider response choice is not a JSON object";
    QTest::newRow("body not object") << "[1]" << "Provider response is not a JSON object";
  }
  // One column serves both outcomes: the text that came back or the text of the ProviderError. An
  // exception of another type is not caught and fails the row.
  void extract() {
    QFETCH(QString, body);
    QFETCH(QString, text);
    QString got;
    try {
      got = _extract_chat_text(J(body)).first;
    } catch (const ProviderError& e) {
      got = e.text();
    }
    QCOMPARE(got, text);
  }

  void usage_travels() {
    const auto [text, usage] = _extract_chat_text(J(QString::fromUtf8(kReply)));
    QCOMPARE(text, QString("hello"));
    QCOMPARE(usage.dump(), std::string(R"({"total_tokens":7})"));
    // A usage that is no object is replaced by an empty value, and the text still comes through. A
    // number would not count as empty().
    QVERIFY(_extract_chat_text(J(R"({"usage": 3, "choices": [{"message": {"content": "x"}}]})")).second.empty());
  }

  void summarize_data() {
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("summary");
    QTest::newRow("empty") << "  \n" << "Unknown error";
    QTest::newRow("error object") << R"({"error": {"message": " Invalid key ", "code": 401}})" << "Invalid key";
    QTest::newRow("top-level message") << R"({"message": " Rate limited "})" << "Rate limited";
    // The error is a plain string and there is no message, so the whole body is returned, trimmed.
    QTest::newRow("error text, no message") << R"( {"error": "bad"} )" << R"({"error": "bad"})";
    // An empty message inside the error object does not end the search; the one at the top level
    // is used.
    QTest::newRow("error object with empty message") << R"({"error": {"message": ""}, "message": "top"})" << "top";
    // Text that is no JSON is kept whole, with its inner line breaks. Only the one at the end is
    // trimmed.
    QTest::newRow("html page whole") << "<html>\n<body>502 Bad Gateway</body>\n</html>\n"
                                     << "<html>\n<body>502 Bad Gateway</body>\n</html>";
    QTest::newRow("json list") << "[1, 2]" << "[1, 2]";
  }
  void summarize() {
    QFETCH(QString, raw);
    QFETCH(QString, summary);
    QCOMPARE(_summarize_provider_error(raw), summary);
  }

  void openai_request_on_the_wire() {
    LoopbackHttpServer server([](const HttpRequest&) { return HttpResponse::json(kReply); });
    const ProviderConfig p = custom(server.base_url() + "/v1/");
    // The 30 is the timeout in seconds, and the 12 comes back as max_tokens in the body below.
    const auto [text, usage] = request_chat_completion_once(p, "sys", QString::fromUtf8("用户"), 30, 12);
    QCOMPARE(text, QString("hello"));
    QCOMPARE(usage["total_tokens"].get<int>(), 7);
    // The count is checked before the first request is read, since the list would be empty if
    // nothing had arrived.
    QCOMPARE(server.request_count(), 1);
    // The recorded request shows what was really sent: the slash in the base address is not
    // doubled, the header names are looked up in lower case, and the system message comes before
    // the user message.
    const HttpRequest r = server.requests().first();
    QCOMPARE(r.method, QByteArray("POST"));
    QCOMPARE(r.path, QByteArray("/v1/chat/completions"));
    QCOMPARE(r.headers.value("authorization"), QByteArray("Bearer sk-test"));
    QCOMPARE(r.headers.value("content-type"), QByteArray("application/json"));
    QVERIFY(!r.headers.contains("http-referer"));
    QVERIFY(!r.headers.contains("x-title"));
    QVERIFY(!r.headers.contains("expect"));
    QCOMPARE(r.body, QByteArray(R"({"model":"m-1","stream":false,"messages":[{"role":"system","content":"sys"},{"role":"user","content":"\u7528\u6237"}],"max_tokens":12})"));
  }

  void gateway_request_on_the_wire() {
    LoopbackHttpServer server([](const HttpRequest&) { return HttpResponse::json(kReply); });
    // The action is empty and no limit is given. The body still has an empty Action, but no
    // MaxTokens.
    ProviderConfig p = custom(server.base_url() + "/gateway/", "gateway_action", "");
    ordered_json messages = ordered_json::array({chat_message("user", "hi")});
    QCOMPARE(request_chat_messages_once(p, messages, 30).first, QString("hello"));
    const HttpRequest r = server.requests().first();
    QCOMPARE(r.path, QByteArray("/gateway"));
    QCOMPARE(r.body, QByteArray(R"({"Action":"","Model":"m-1","Stream":false,"Messages":[{"role":"user","content":"hi"}]})"));
  }

  void openrouter_request_on_the_wire() {
    LoopbackHttpServer server([](const HttpRequest&) { return HttpResponse::json(kReply); });
    // Set before the config is resolved, because the config takes its address from the variable
    // then. The loopback server is one of the hosts allowed over plain http.
    qputenv("VARNOK_OPENROUTER_BASE_URL", server.base_url().toUtf8());
    const ProviderConfig p = resolve_provider_config(J(R"({"openrouter_api_key": "or-key"})"));
    QVERIFY(p.ready());
    // The config counts as OpenRouter although the host is the local server, and the two extra
    // headers are sent to it.
    QVERIFY(p.is_openrouter);
    request_chat_messages_once(p, ordered_json::array({chat_message("user", "x")}), 30, 400);
    qunsetenv("VARNOK_OPENROUTER_BASE_URL");
    const HttpRequest r = server.requests().first();
    QCOMPARE(r.path, QByteArray("/api/v1/chat/completions"));
    QCOMPARE(r.headers.value("authorization"), QByteArray("Bearer or-key"));
    QCOMPARE(r.headers.value("x-title"), QByteArray("Varnok"));
    QVERIFY(r.headers.value("http-referer").startsWith("https://"));
    QVERIFY(r.body.endsWith(R"("max_tokens":400})"));
  }

  void failures_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");
    QTest::newRow("401 error object") << 401 << QByteArray(R"({"error": {"message": "No auth credentials found"}})")
                                      << "No auth credentials found";
    QTest::newRow("500 empty") << 500 << QByteArray() << "Unknown error";
    QTest::newRow("502 html") << 502 << QByteArray("<h1>Bad gateway</h1>\n") << "<h1>Bad gateway</h1>";
    QTest::newRow("429 message") << 429 << QByteArray(R"({"message": "slow down"})") << "slow down";
    // With status 200 the body is read as an answer, so the message inside the error object is not
    // used. The failure is the missing choices.
    QTest::newRow("200 error, no choices") << 200 << QByteArray(R"({"error": {"message": "upstream"}})")
                                           << "Provider returned no choices";
    QTest::newRow("200 no text") << 200 << QByteArray(R"({"choices": [{"message": {}}]})")
                                 << "Provider response has no text content";
    QTest::newRow("200 not json") << 200 << QByteArray("<html>ok</html>") << "Provider response is not valid JSON";
    // This body is sent with status 400, so it goes through the error summary. The byte that is no
    // UTF-8 shows up there as U+FFFD.
    QTest::newRow("200 invalid utf-8 error") << 400 << QByteArray("bad \xff byte") << QString::fromUtf8("bad \xef\xbf\xbd byte");
    // The empty body would otherwise give "Unknown error". A redirect has its own text, which
    // names the status.
    QTest::newRow("302") << 302 << QByteArray() << "The provider answered with a redirect (HTTP 302), which is not followed.";
  }
  void failures() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    // The handler captures status and body by reference. Both are declared before the server and
    // so outlive it.
    LoopbackHttpServer server([&](const HttpRequest&) { return HttpResponse::json(body, status); });
    const ProviderConfig p = custom(server.base_url());
    QCOMPARE(thrown_message<ProviderError>([&] { request_chat_completion_once(p, "s", "u", 30, 12); }), text);
  }

  void connection_refused() {
    const ProviderConfig p = custom(QString("http://127.0.0.1:%1/v1").arg(closed_port()));
    const QString text = thrown_message<ProviderError>([&] { request_chat_completion_once(p, "s", "u", 30, 12); });
    // What follows the prefix depends on the system, so only the start is compared. The API key
    // must not leak into a text that the user sees.
    QVERIFY2(text.startsWith("Connection failed: "), qPrintable(text));
    QVERIFY(!text.contains("sk-test"));
  }

  void stalled_server() {
    // The server takes the request but sends no answer, so only the timeout of one second can end
    // the call.
    LoopbackHttpServer server([](const HttpRequest&) {
      HttpResponse r;
      r.stall = true;
      return r;
    });
    const ProviderConfig p = custom(server.base_url());
    QCOMPARE(thrown_message<ProviderError>([&] { request_chat_completion_once(p, "s", "u", 1, 12); }),
             QString("The request timed out: no data for 1 seconds."));
  }

  // A set abort flag stops a request at once and reaches the caller as the stop it asked for,
  // not as a provider failure that a chat would show.
  void abort_is_no_provider_error() {
    LoopbackHttpServer server([](const HttpRequest&) {
      HttpResponse r;
      r.stall = true;
      return r;
    });
    const ProviderConfig p = custom(server.base_url());
    const auto flag = make_abort_flag();
    bool aborted = false;
    QElapsedTimer timer;
    timer.start();
    // The call blocks, so it runs in its own thread while this one sets the flag. The last catch
    // keeps other exceptions from leaving the thread, which would end the process; aborted then
    // stays false and the check fails.
    std::thread call([&] {
      try {
        request_chat_messages_once(p, ordered_json::array(), 60, 12, flag);
      } catch (const HttpAbortedError&) {
        aborted = true;
      } catch (...) {
      }
    });
    // Waits until the request has reached the server, so the flag stops a call under way and not
    // one that has yet to start.
    QTRY_COMPARE(server.request_count(), 1);
    flag->store(true);
    // The join comes before aborted is read. The flag is a plain bool, and the join makes the
    // write of the other thread visible here.
    call.join();
    QVERIFY(aborted);
    // The timeout is 60 seconds, so an end within 5 can only come from the flag.
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    // Already set: nothing is sent.
    QVERIFY_THROWS_EXCEPTION(HttpAbortedError, request_chat_completion_once(p, "s", "u", 30, 12, flag));
    // Still the one request from before: the second call threw without reaching the server.
    QCOMPARE(server.request_count(), 1);
  }
};

QTEST_GUILESS_MAIN(TestDashboardAiProvider)
#include "tst_dashboard_ai_provider.moc"
