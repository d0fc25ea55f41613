/*
 * Fetches exchange rates over HTTP, keeps the latest set in snapshot_ and mirrors it to a JSON
 * cache file. start() announces the currency catalogue, loads the cache, requests fresh rates and
 * then starts the timer that repeats refresh_rates(). One request is tracked at a time through
 * rates_reply_, with reply_source_ recording which source it was sent to. A usable cache and a
 * usable reply both end in snapshot_, then rates_updated, then status_changed; a failed fetch
 * leaves the earlier snapshot in place.
 */
#include "app/exchange_service.h"

#include "common/constants.h"
#include "core/long_interval_timer.h"
#include "core/paths.h"
#include "core/number_text.h"
#include "core/py_json.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace varnok {

namespace {

// Shapes updated_at for fetched rates; load_rates_cache() takes the stored text back as it stands
// and does not parse it.
const QString kFormatTime = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Python's str() of a scalar read from the cache; nothing for null, arrays and objects.
std::optional<QString> scalar_text(const ordered_json& value) {
  if (value.is_string()) return to_q(value.get<std::string>());
  if (value.is_boolean()) return value.get<bool>() ? QStringLiteral("True") : QStringLiteral("False");
  // Must come before the is_number() test, which is also true for floats and would send them
  // through dump() instead of the Python formatting. An integer 5 gives "5".
  if (value.is_number_float()) return py_float_repr_q(value.get<double>());
  if (value.is_number()) return to_q(value.dump());
  return std::nullopt;
}

// A line break or other control character in the token would end the header early and let the
// rest pose as headers of its own; such a token is not sent.
bool is_header_safe(const QString& token) {
  for (const QChar c : token) {
    // Tab is refused along with the line breaks, while a space (0x20) and characters above 0x7f
    // pass.
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) return false;
  }
  return true;
}

// Null means the key is absent; a key holding JSON null still gives a pointer, so callers check
// for that themselves. The pointer refers into the object and is valid only while the object lives
// unchanged.
const ordered_json* member(const ordered_json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A currency without an English name is listed under its own code.
QMap<QString, QString> seeded_catalog() {
  QMap<QString, QString> catalog;
  for (const auto& [code, names] : CURRENCY_NAMES_ML) {
    const QString en = names.value(QStringLiteral("en"));
    catalog.insert(code, en.isEmpty() ? code : en);
  }
  return catalog;
}

}  // namespace

// The timer gets its default interval here but does not run until start(). The time comes through
// now_, so the clock can be replaced without touching the code that stamps a snapshot.
ExchangeRateManager::ExchangeRateManager(QObject* parent)
    : QObject(parent),
      network_(new QNetworkAccessManager(this)),
      timer_(new LongIntervalTimer(this)),
      raw_catalog_(seeded_catalog()),
      now_([] { return QDateTime::currentDateTime(); }) {
  timer_->set_interval_ms(REFRESH_INTERVAL_MS);
  connect(timer_, &LongIntervalTimer::timeout, this, &ExchangeRateManager::refresh_rates);
}

ExchangeRateManager::~ExchangeRateManager() = default;

// An unknown id selects the default source. Nothing is fetched here: the choice counts from the
// next refresh_rates(), or when a request already out finishes. Set it before start(), because the
// cache is accepted only for the source chosen at that moment.
void ExchangeRateManager::set_rate_source(const QString& source_id) {
  const auto spec = rate_source_by_id(source_id);
  source_id_ = spec ? spec->id : DEFAULT_RATE_SOURCE_ID;
}

void ExchangeRateManager::set_refresh_interval(int minutes) {
  // Zero and negative values become one minute, 60000 ms. The cast comes before the multiplication
  // because 50000 minutes is 3000000000 ms, more than a 32-bit int holds.
  timer_->set_interval_ms(qint64(std::max(1, minutes)) * 60 * 1000);
}

qint64 ExchangeRateManager::refresh_interval_ms() const { return timer_->interval_ms(); }

bool ExchangeRateManager::is_timer_active() const { return timer_->is_active(); }

// The cache is loaded before the request goes out, so stored rates can be shown while the reply is
// pending.
void ExchangeRateManager::start() {
  emit catalog_updated(raw_catalog_);
  load_rates_cache();
  refresh_rates();
  timer_->start();
}

QString ExchangeRateManager::rates_cache_path() const {
  try {
    return app_data_dir() + QLatin1Char('/') + RATES_CACHE_FILENAME;
  } catch (const FileSystemError&) {
    // An empty path makes both loading and saving skip the cache, so rates can still be fetched
    // without a data folder.
    return {};
  }
}

// Each early return comes before snapshot_ is assigned and sends no signal, so an unusable file
// changes nothing.
void ExchangeRateManager::load_rates_cache() {
  const QString path = rates_cache_path();
  if (path.isEmpty() || !QFileInfo::exists(path)) return;
  const auto doc = read_json_file(path);
  if (!doc || !doc->is_object()) return;

  const ordered_json* stored_source = member(*doc, "rate_source_id");
  if (stored_source && !stored_source->is_null()) {
    if (!stored_source->is_string() || to_q(stored_source->get<std::string>()) != source_id_) return;
  } else if (source_id_ != DEFAULT_RATE_SOURCE_ID) {
    return;  // files written before sources were recorded hold the default source's rates
  }

  const ordered_json* date = member(*doc, "date");
  const ordered_json* updated_at = member(*doc, "updated_at");
  const ordered_json* rates = member(*doc, "eur_rates");
  if (!date || !updated_at || !rates || !rates->is_object()) return;
  const auto date_text = scalar_text(*date);
  const auto updated_text = scalar_text(*updated_at);
  if (!date_text || !updated_text) return;

  ExchangeSnapshot snap;
  snap.date = *date_text;
  snap.updated_at = *updated_text;
  for (auto it = rates->begin(); it != rates->end(); ++it) {
    const auto rate = rate_value(it.value());
    if (!rate) return;  // taken whole or not at all
    snap.eur_rates.set(to_q(it.key()).toUpper(), *rate);
  }
  const ordered_json* source = member(*doc, "source");
  snap.source = (source ? scalar_text(*source) : std::nullopt).value_or(QStringLiteral("cache"));
  snap.source_id = source_id_;
  const ordered_json* info = member(*doc, "source_info_url");
  const QString info_text = (info ? scalar_text(*info) : std::nullopt).value_or(QString());
  const auto spec = rate_source_by_id(source_id_);
  snap.source_info_url = !info_text.isEmpty() ? info_text : (spec ? spec->info_url : QString());

  // Stored before the signals, so a slot that asks the manager for its snapshot finds the new one.
  snapshot_ = snap;
  emit rates_updated(*snapshot_);
  emit status_changed(QStringLiteral("cache"), QStringLiteral("cache"));
}

void ExchangeRateManager::refresh_rates() {
  // A call made while a request is out does nothing; handle_rates_finished() clears the guard.
  if (rates_reply_) return;
  auto spec = rate_source_by_id(source_id_);
  if (!spec) spec = rate_source_by_id(DEFAULT_RATE_SOURCE_ID);
  if (!spec) return;

  QNetworkRequest request{QUrl(spec->rates_url)};
  request.setHeader(QNetworkRequest::UserAgentHeader, APP_NAME);
  request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  // A stalled service must not hold the one-request guard for ever.
  request.setTransferTimeout(transfer_timeout_ms_);
  if (spec->uses_wise_bearer) {
    const auto token = wise_bearer_token();
    if (!token || !is_header_safe(*token)) {
      // No request has been made yet, so the guard stays clear and the next tick looks for a token
      // again.
      emit status_changed(QStringLiteral("wise_no_token"), QStringLiteral("error"));
      return;
    }
    request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    // The token must never reach another origin through a redirect.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
  }

  QNetworkReply* reply = network_->get(request);
  rates_reply_ = reply;
  reply_source_ = *spec;
  connect(reply, &QNetworkReply::finished, this, [this, reply] {
    // Only the tracked reply is handled; another one is just disposed of.
    if (reply != rates_reply_) {
      reply->deleteLater();
      return;
    }
    handle_rates_finished();
  });
  emit status_changed(QStringLiteral("updating"), QStringLiteral("info"));
}

// The guard is cleared first, so the refresh_rates() call at the end can send a new request. The
// source is copied because that call, or one from a slot, overwrites reply_source_.
void ExchangeRateManager::handle_rates_finished() {
  QNetworkReply* reply = rates_reply_;
  rates_reply_.clear();
  if (!reply) return;
  // Deletion is deferred because this runs inside the reply's own finished signal, and its status
  // and body are still read below.
  reply->deleteLater();
  // The reply is read under the source it was asked for, whatever was chosen since.
  const RateSourceSpec source = reply_source_;

  // Without an HTTP response the attribute is empty and gives 0, so such failures are caught by
  // error() instead.
  const int http_status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (reply->error() != QNetworkReply::NoError || http_status >= 400) {
    if (source.id == QLatin1String("wise") && (http_status == 401 || http_status == 403)) {
      emit status_changed(QStringLiteral("wise_no_token"), QStringLiteral("error"));
    } else {
      report_failure();
    }
  } else {
    handle_rates_body(source, reply->readAll());
  }
  // A source chosen while the request was out is fetched now rather than at the next tick.
  if (source.id != source_id_) refresh_rates();
}

void ExchangeRateManager::report_failure() {
  // Rates from the cache count too: with any snapshot to show, a failure is reported as offline
  // rather than as an error.
  if (snapshot_) emit status_changed(QStringLiteral("offline"), QStringLiteral("info"));
  else emit status_changed(QStringLiteral("error"), QStringLiteral("error"));
}

// Both parsing steps finish before snapshot_ is replaced, so a malformed body costs nothing but a
// status message.
void ExchangeRateManager::handle_rates_body(const RateSourceSpec& source, const QByteArray& body) {
  const auto doc = parse_json(body.toStdString());
  if (!doc) {
    report_failure();
    return;
  }
  ParsedRates parsed;
  try {
    parsed = parse_rates_json(source.id, *doc);
  } catch (const RateParseError&) {
    report_failure();
    return;
  }

  // The values are matched by position to the fields of ExchangeSnapshot; source.id fills two of
  // them.
  ExchangeSnapshot snap{parsed.date, parsed.rates, now_().toString(kFormatTime), source.id, source.id,
                        source.info_url};
  snapshot_ = snap;

  bool grown = false;
  for (const auto& entry : snap.eur_rates) {
    // Codes not yet known are added under their own code as name. Existing names are kept, and
    // codes missing from this reply are not removed.
    if (!raw_catalog_.contains(entry.first)) {
      raw_catalog_.insert(entry.first, entry.first);
      grown = true;
    }
  }
  if (grown) emit catalog_updated(raw_catalog_);

  ordered_json rates = ordered_json::object();
  for (const auto& [code, rate] : snap.eur_rates) rates[to_std(code)] = rate;
  ordered_json cache = ordered_json::object();
  cache["date"] = to_std(snap.date);
  cache["updated_at"] = to_std(snap.updated_at);
  cache["source"] = to_std(snap.source);
  // The id of the source that answered, not the one chosen now; load_rates_cache() compares it and
  // ignores rates from a different source.
  cache["rate_source_id"] = to_std(source.id);
  cache["source_info_url"] = to_std(source.info_url);
  cache["eur_rates"] = std::move(rates);
  const QString path = rates_cache_path();
  if (!path.isEmpty()) write_json_file_py(path, cache);  // a failed write waits for the next success

  emit rates_updated(snap);
  emit status_changed(QStringLiteral("updated"), QStringLiteral("success"));
}

}  // namespace varnok
