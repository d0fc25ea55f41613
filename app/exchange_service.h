#pragma once
// The one source of exchange rates: fetches euro-based rates from the chosen rate service on a
// timer and on demand, keeps the last good set in "rates_cache.json" and reports each step as a
// status key with a level.
#include "common/rate_sources.h"
#include "app/wise_token_store.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace varnok {

class LongIntervalTimer;

inline const QString RATES_CACHE_FILENAME = QStringLiteral("rates_cache.json");

class ExchangeRateManager : public QObject {
  Q_OBJECT

 public:
  explicit ExchangeRateManager(QObject* parent = nullptr);
  ~ExchangeRateManager() override;

  // Keeps the id when it names a rate source, else "open_er". Does not fetch.
  void set_rate_source(const QString& source_id);
  QString rate_source_id() const { return source_id_; }

  // max(1, minutes) x 60,000 ms; a running timer restarts its countdown. Does not fetch.
  void set_refresh_interval(int minutes);
  qint64 refresh_interval_ms() const;
  bool is_timer_active() const;

  // Publishes the catalogue, loads the cache, fetches once and starts the timer.
  void start();

  // "rates_cache.json" in the data folder; empty when the data folder cannot be made.
  QString rates_cache_path() const;
  // Publishes the cache file when it is whole and of the current source; silent otherwise.
  void load_rates_cache();
  // Sends one request for the current source unless one is outstanding.
  void refresh_rates();

  // The last good snapshot, or nothing.
  const std::optional<ExchangeSnapshot>& snapshot() const { return snapshot_; }
  // Currency code to display name: the 35 known codes, plus any code a service brought.
  QMap<QString, QString> catalog() const { return raw_catalog_; }
  bool is_request_outstanding() const { return !rates_reply_.isNull(); }

  // Seams: how long a stalled transfer may go without data (default 20 s), and the local clock.
  void set_transfer_timeout_ms(int ms) { transfer_timeout_ms_ = ms; }
  void set_clock(std::function<QDateTime()> now) { now_ = std::move(now); }

 signals:
  void rates_updated(const varnok::ExchangeSnapshot& snapshot);
  void status_changed(const QString& key, const QString& level);
  void catalog_updated(const QMap<QString, QString>& catalog);

 private:
  void handle_rates_finished();
  void report_failure();
  void handle_rates_body(const RateSourceSpec& source, const QByteArray& body);

  QNetworkAccessManager* network_;
  LongIntervalTimer* timer_;
  QPointer<QNetworkReply> rates_reply_;
  RateSourceSpec reply_source_;
  QString source_id_ = DEFAULT_RATE_SOURCE_ID;
  std::optional<ExchangeSnapshot> snapshot_;
  QMap<QString, QString> raw_catalog_;
  int transfer_timeout_ms_ = 20000;
  std::function<QDateTime()> now_;
};

}  // namespace varnok
