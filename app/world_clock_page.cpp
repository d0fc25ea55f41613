/*
 * Works out and shows the time, offset, day state and sun hint of one city per row. City ids come
 * in two kinds: presets found in CITY_BY_ID, and whole-hour UTC ids such as utc_plus_05, which
 * have no place and so no flag or sun events. The _clock_city_ functions hide that difference from
 * ClockRow. The constructor builds the widgets and the flag, while the clock texts appear only
 * with refresh(), which has to be called again after set_format and as time passes. All rows share
 * one replaceable clock.
 */
#include "app/world_clock_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimeZone>
#include <QVBoxLayout>
#include <cmath>

#include "common/bilingual.h"
#include "core/text_util.h"
#include "ui/flags.h"
#include "ui/reorderable_list.h"

namespace varnok {

namespace {

// Returns a reference to the one function object, so that an assignment in set_clock reaches every
// row.
UtcClock& clock_fn() {
  static UtcClock fn = [] { return QDateTime::currentDateTimeUtc(); };
  return fn;
}

// Pads to two digits, 7 giving "07". Callers pass a magnitude, since a minus sign would use up one
// of the two places.
QString two(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

QString fill(const QString& tpl, const QList<QPair<QString, QString>>& values) { return fill_placeholders(tpl, values); }

}  // namespace

const QList<int>& UTC_CITY_OFFSETS() {
  static const QList<int> offsets = [] {
    QList<int> out;
    for (int h = -12; h <= 14; ++h) out.append(h);
    return out;
  }();
  return offsets;
}

// Built from the offsets, so only the exact spelling counts: utc_plus_05 is a member, while
// utc_plus_5 and utc_plus_15 are not.
const QSet<QString>& UTC_CITY_ID_SET() {
  static const QSet<QString> ids = [] {
    QSet<QString> out;
    for (int h : UTC_CITY_OFFSETS()) out.insert(_utc_city_id(h));
    return out;
  }();
  return ids;
}

// Zero counts as plus: 0 gives utc_plus_00 and -3 gives utc_minus_03. utc_minus_00 is therefore
// never produced.
QString _utc_city_id(int hours) {
  return QStringLiteral("utc_%1_%2").arg(hours >= 0 ? QStringLiteral("plus") : QStringLiteral("minus"), two(std::abs(hours)));
}

bool _is_utc_city_id(const QString& id) { return UTC_CITY_ID_SET().contains(id); }

// Checks the form but not the range: utc_plus_99 gives 99. The _clock_city_ functions test
// _is_utc_city_id first, and that is what lets them dereference the result unchecked.
std::optional<int> _utc_offset_from_city_id(const QString& id) {
  const QStringList parts = id.split(QLatin1Char('_'));
  if (parts.size() != 3 || parts[0] != QLatin1String("utc")) return std::nullopt;
  if (parts[1] != QLatin1String("plus") && parts[1] != QLatin1String("minus")) return std::nullopt;
  if (parts[2].isEmpty()) return std::nullopt;
  // toInt alone would accept a sign, so utc_plus_-5 would read as -5; the digit test rules that
  // out. A run of digits too long for an int is caught by `ok` below.
  for (QChar ch : parts[2]) {
    if (!ch.isDigit()) return std::nullopt;
  }
  bool ok = false;
  const int hours = parts[2].toInt(&ok);
  if (!ok) return std::nullopt;
  return parts[1] == QLatin1String("minus") ? -hours : hours;
}

QString _utc_label_from_offset(int hours) {
  return QStringLiteral("UTC%1%2").arg(hours >= 0 ? QStringLiteral("+") : QStringLiteral("-"), two(std::abs(hours)));
}

// A preset falls back from the asked language to English and then to the bare id, so the result is
// blank only if a table entry or the id is.
QString _clock_city_name(const QString& id, const QString& lang) {
  if (_is_utc_city_id(id)) return _utc_label_from_offset(*_utc_offset_from_city_id(id));
  const auto it = CITY_NAMES_ML().constFind(id);
  if (it == CITY_NAMES_ML().cend()) return id;
  if (it->contains(lang)) return it->value(lang);
  if (it->contains(QStringLiteral("en"))) return it->value(QStringLiteral("en"));
  return id;
}

QString _clock_city_meta(const QString& id) {
  if (_is_utc_city_id(id)) return _utc_label_from_offset(*_utc_offset_from_city_id(id));
  const auto it = CITY_BY_ID().constFind(id);
  return it == CITY_BY_ID().cend() ? id : it->tz;
}

// The offset is in seconds, so utc_minus_03 gives -10800. A preset goes through its time zone
// instead, which applies the daylight saving rule in force at that instant. An unknown id gives
// nothing.
std::optional<QDateTime> _clock_city_datetime(const QString& id, const QDateTime& now_utc) {
  if (_is_utc_city_id(id)) return now_utc.toOffsetFromUtc(*_utc_offset_from_city_id(id) * 3600);
  const auto it = CITY_BY_ID().constFind(id);
  if (it == CITY_BY_ID().cend()) return std::nullopt;
  return now_utc.toTimeZone(QTimeZone(it->tz.toUtf8()));
}

std::optional<QPixmap> _clock_city_flag(const QString& id, const FlagBox& box) {
  if (_is_utc_city_id(id)) return std::nullopt;
  return get_city_flag_pixmap(id, box);
}

// Presets get their state from get_time_state. A UTC id has no sunrise to go by, so fixed local
// hours decide: 05:30 is 5.5 and gives DAWN, 18:00 gives DUSK, and 19:00 up to 05:00 stays NIGHT.
// An id of neither kind is NIGHT too.
TimeState _clock_city_state(const QString& id, const QDateTime& now_utc) {
  const auto it = CITY_BY_ID().constFind(id);
  if (it != CITY_BY_ID().cend()) return get_time_state(*it, now_utc);
  if (!_is_utc_city_id(id)) return {NIGHT, std::nullopt, std::nullopt};
  const QTime t = _clock_city_datetime(id, now_utc)->time();
  const double h = t.hour() + t.minute() / 60.0;
  QString state = NIGHT;
  if (h >= 5 && h < 6) state = DAWN;
  else if (h >= 18 && h < 19) state = DUSK;
  else if (h >= 6 && h < 18) state = DAY;
  return {state, std::nullopt, std::nullopt};
}

bool _is_valid_clock_city_id(const QString& id) { return CITY_BY_ID().contains(id) || _is_utc_city_id(id); }

// The sign only picks the ahead or behind wording; hours and minutes come from the magnitude. In
// English, 330 splits into 5 and 30 and gives "5h 30m ahead", while -120 has no minutes left and
// gives "2h behind".
QString _format_clock_offset(int minutes, const QString& lang_in) {
  struct Texts {
    const char* local;
    const char* hours_only;
    const char* hours_minutes;
    const char* ahead;
    const char* behind;
  };
  static const QHash<QString, Texts> table = {
      {"zh", {"本地时间", "{h} 小时", "{h} 小时 {m} 分", "比你早 {t}", "比你晚 {t}"}},
      {"en", {"Local time", "{h}h", "{h}h {m}m", "{t} ahead", "{t} behind"}},
      {"es", {"Hora local", "{h}h", "{h}h {m}m", "{t} adelante", "{t} atrás"}},
      {"de", {"Ortszeit", "{h}h", "{h}h {m}min", "{t} früher", "{t} später"}},
      {"fr", {"Heure locale", "{h}h", "{h}h {m}m", "{t} en avance", "{t} en retard"}},
      {"ja", {"現地時間", "{h}時間", "{h}時間{m}分", "あなたより{t}早い", "あなたより{t}遅い"}},
      {"ko", {"현지 시간", "{h}시간", "{h}시간 {m}분", "당신보다 {t} 빠름", "당신보다 {t} 느림"}},
  };
  // operator[] on a const QHash returns a copy; binding it to a const reference keeps that copy
  // alive until the function ends.
  const Texts& tx = table.contains(lang_in) ? table[lang_in] : table[QStringLiteral("en")];
  if (minutes == 0) return QString::fromUtf8(tx.local);
  const int h = std::abs(minutes) / 60;
  const int m = std::abs(minutes) % 60;
  const QString t = fill(QString::fromUtf8(m == 0 ? tx.hours_only : tx.hours_minutes),
                         {{"h", QString::number(h)}, {"m", QString::number(m)}});
  return fill(QString::fromUtf8(minutes > 0 ? tx.ahead : tx.behind), {{"t", t}});
}

namespace {

// Seconds are cut to whole minutes, not rounded: 5400 gives "1h 30m", 3600 gives "1h", and
// anything under a minute gives "0m".
QString solar_duration(double seconds, const QString& lang) {
  const long long total = static_cast<long long>(seconds / 60);
  const long long h = total / 60;
  const long long m = total % 60;
  const char* both = "{h}h {m}m";
  const char* hours = "{h}h";
  const char* mins = "{m}m";
  if (is_chinese(lang)) {
    both = "{h} 小时 {m} 分"; hours = "{h} 小时"; mins = "{m} 分";
  } else if (lang == QLatin1String("ja")) {
    both = "{h}時間{m}分"; hours = "{h}時間"; mins = "{m}分";
  } else if (lang == QLatin1String("ko")) {
    both = "{h}시간 {m}분"; hours = "{h}시간"; mins = "{m}분";
  }
  const char* tpl = h != 0 ? (m != 0 ? both : hours) : mins;
  return fill(QString::fromUtf8(tpl), {{"h", QString::number(h)}, {"m", QString::number(m)}});
}

// In the two sentence templates {ts} stands for the duration and {ev} for the event name taken
// from `rise` or `set`.
struct SolarTexts {
  const char* rise;
  const char* set;
  const char* countdown;
  const char* since;
};

// The result refers into the static table, which never changes, so it stays valid. The "en" entry
// must remain, because the fallback dereferences it without a check.
const SolarTexts& solar_texts(const QString& lang) {
  static const QHash<QString, SolarTexts> table = {
      {"zh", {"日出", "日落", "还有 {ts} {ev}", "已{ev} {ts}"}},
      {"ja", {"日の出", "日没", "{ev}まであと{ts}", "{ev}から{ts}"}},
      {"ko", {"일출", "일몰", "{ev}까지 {ts} 남음", "{ev} 후 {ts}"}},
      {"es", {"Amanecer", "Atardecer", "{ev} en {ts}", "{ev} hace {ts}"}},
      {"de", {"Sonnenaufgang", "Sonnenuntergang", "{ev} in {ts}", "{ev} vor {ts}"}},
      {"fr", {"Lever", "Coucher", "{ev} du soleil dans {ts}", "{ev} du soleil il y a {ts}"}},
      {"en", {"Sunrise", "Sunset", "{ev} in {ts}", "{ev} {ts} ago"}},
  };
  const auto it = table.constFind(lang);
  return it == table.cend() ? *table.constFind(QStringLiteral("en")) : *it;
}

// In English, 5400 seconds to a sunrise gives "Sunrise in 1h 30m"; with `countdown` false the same
// values give "Sunrise 1h 30m ago".
QString solar_text(double seconds, bool sunrise, const QString& lang, bool countdown) {
  const SolarTexts& tx = solar_texts(lang);
  return fill(QString::fromUtf8(countdown ? tx.countdown : tx.since),
              {{"ts", solar_duration(seconds, lang)}, {"ev", QString::fromUtf8(sunrise ? tx.rise : tx.set)}});
}

}  // namespace

QString _format_solar_countdown(double seconds, bool sunrise, const QString& lang) {
  return solar_text(seconds, sunrise, lang, true);
}

QString _format_solar_elapsed(double seconds, bool sunrise, const QString& lang) {
  return solar_text(seconds, sunrise, lang, false);
}

// Nearly all measures are fractions of `size`, so the picture scales as a whole. A state other
// than NIGHT, DAWN or DUSK is drawn as the full sun.
QPixmap _draw_time_state_icon(const QString& state, int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const double s = size;
  const double c = s / 2;
  constexpr double kPi = 3.14159265358979323846;
  if (state == NIGHT) {
    const QColor col(QStringLiteral("#7090d0"));
    const double r = 0.37 * s;
    QPainterPath disc;
    disc.addEllipse(QPointF(c, c), r, r);
    // The crescent is a disc with a smaller circle cut out towards the right. At size 32 the disc
    // has radius 11.84 around (16, 16), and the cut has radius 9.47 around about (24.5, 14.9).
    // Subtracting the path keeps the cut area transparent, which painting over it would not.
    QPainterPath bite;
    const double br = 0.8 * r;
    bite.addEllipse(QRectF(c - 0.08 * r, c - 1.12 * br, 2 * br, 2 * br));
    p.setPen(Qt::NoPen);
    p.setBrush(col);
    p.drawPath(disc.subtracted(bite));
    p.drawEllipse(QPointF(0.76 * s, 0.20 * s), 0.038 * s, 0.038 * s);
    p.drawEllipse(QPointF(0.83 * s, 0.54 * s), 0.028 * s, 0.028 * s);
    p.drawEllipse(QPointF(0.71 * s, 0.74 * s), 0.028 * s, 0.028 * s);
  } else if (state == DAWN || state == DUSK) {
    const QColor col(state == DAWN ? QStringLiteral("#ffaa44") : QStringLiteral("#ff5522"));
    const double horizon = c + 0.1 * s;
    const double r = 0.22 * s;
    p.save();
    // The clip leaves only the upper half of the sun showing. It has to be restored before the
    // horizon line is drawn, or the lower half of that line's thickness would be lost.
    p.setClipRect(QRectF(0, 0, s, horizon));
    p.setPen(Qt::NoPen);
    p.setBrush(col);
    p.drawEllipse(QPointF(c, horizon), r, r);
    p.restore();
    // The lower bound keeps the line visible in small icons: size 18 would give a width of 1.0 and
    // gets 1.5, while size 32 gives about 1.78.
    QPen line(col, std::max(1.5, s / 18));
    line.setCapStyle(Qt::RoundCap);
    p.setPen(line);
    p.drawLine(QPointF(c - 0.4 * s, horizon), QPointF(c + 0.4 * s, horizon));
    QPen ray(col, std::max(1.2, s / 20));
    ray.setCapStyle(Qt::RoundCap);
    p.setPen(ray);
    const QPointF origin(c, horizon - 0.01 * s);
    // Angles are measured from straight up, and the cosine is negated because y grows downwards: 0
    // degrees gives the direction (0, -1).
    for (double deg : {-50.0, -25.0, 0.0, 25.0, 50.0}) {
      const double a = deg * kPi / 180;
      const QPointF dir(std::sin(a), -std::cos(a));
      const QPointF from = origin + dir * (r + 0.05 * s);
      const QPointF to = origin + dir * (r + 0.15 * s);
      if (from.y() <= horizon && to.y() <= horizon) p.drawLine(from, to);
    }
  } else {
    const QColor col(QStringLiteral("#ffd200"));
    const double r = 0.24 * s;
    p.setPen(Qt::NoPen);
    p.setBrush(col);
    p.drawEllipse(QPointF(c, c), r, r);
    QPen ray(col, std::max(1.2, s / 18));
    ray.setCapStyle(Qt::RoundCap);
    p.setPen(ray);
    for (int i = 0; i < 8; ++i) {
      const double a = i * 45.0 * kPi / 180;
      const QPointF dir(std::cos(a), std::sin(a));
      p.drawLine(QPointF(c, c) + dir * (r + 0.04 * s), QPointF(c, c) + dir * (r + 0.13 * s));
    }
  }
  // Painting has to end before the pixmap is handed out, as an active painter still holds it.
  p.end();
  return pm;
}

// An empty function brings back the system clock; calling an empty std::function would throw in
// refresh(). Rows already on screen change only at their next refresh.
void ClockRow::set_clock(UtcClock clock) {
  clock_fn() = clock ? std::move(clock) : UtcClock([] { return QDateTime::currentDateTimeUtc(); });
}

// Lays out, from left to right, the drag handle, day icon, city block, time block and remove
// button. The city block has the only stretch, so it takes the spare width and keeps the time at
// the right.
ClockRow::ClockRow(const QString& city_id, const QString& lang, bool use_12h, Translator tr, QWidget* parent)
    : QFrame(parent), city_id_(city_id), lang_(lang), use_12h_(use_12h), tr_(std::move(tr)) {
  setObjectName(QStringLiteral("ClockRow"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->setSpacing(8);

  handle_ = new DragHandleButton(this);
  layout->addWidget(handle_);

  icon_label_ = new QLabel(this);
  icon_label_->setFixedSize(32, 32);
  icon_label_->setAlignment(Qt::AlignCenter);
  layout->addWidget(icon_label_);

  auto* left = new QVBoxLayout;
  left->setContentsMargins(0, 0, 0, 0);
  left->setSpacing(1);
  auto* city_line = new QHBoxLayout;
  city_line->setContentsMargins(0, 0, 0, 0);
  city_line->setSpacing(4);
  flag_label_ = new QLabel(this);
  flag_label_->setFixedSize(30, 22);
  flag_label_->setAlignment(Qt::AlignCenter);
  name_label_ = new QLabel(this);
  name_label_->setObjectName(QStringLiteral("ClockCityName"));
  // Plain text shows the name exactly as it is; by default QLabel would render text that looks
  // like markup.
  name_label_->setTextFormat(Qt::PlainText);
  city_line->addWidget(flag_label_);
  city_line->addWidget(name_label_);
  city_line->addStretch(1);
  left->addLayout(city_line);
  offset_label_ = new QLabel(this);
  offset_label_->setObjectName(QStringLiteral("ClockOffset"));
  offset_label_->setTextFormat(Qt::PlainText);
  left->addWidget(offset_label_);
  hint_label_ = new QLabel(this);
  hint_label_->setObjectName(QStringLiteral("ClockHint"));
  hint_label_->setTextFormat(Qt::PlainText);
  hint_label_->hide();
  left->addWidget(hint_label_);
  layout->addLayout(left, 1);

  auto* right = new QVBoxLayout;
  right->setContentsMargins(0, 0, 0, 0);
  right->setSpacing(0);
  right->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  time_label_ = new QLabel(this);
  time_label_->setObjectName(QStringLiteral("ClockTime"));
  time_label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  ampm_label_ = new QLabel(this);
  ampm_label_->setObjectName(QStringLiteral("ClockAmPm"));
  ampm_label_->setAlignment(Qt::AlignRight);
  ampm_label_->hide();
  right->addWidget(time_label_);
  right->addWidget(ampm_label_);
  layout->addLayout(right);

  remove_button_ = new QPushButton(QStringLiteral("×"), this);
  remove_button_->setObjectName(QStringLiteral("RemoveButton"));
  remove_button_->setFixedSize(20, 20);
  layout->addWidget(remove_button_);

  apply_flag();
  // Both signals carry the row itself, so one slot can serve many rows. The row neither moves nor
  // removes itself.
  connect(handle_, &DragHandleButton::drag_requested, this, [this] { emit drag_requested(this); });
  connect(remove_button_, &QPushButton::clicked, this, [this] { emit remove_requested(this); });
}

void ClockRow::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  apply_flag();
}

void ClockRow::apply_flag() { _apply_flag_pixmap_to_label(flag_label_, _clock_city_flag(city_id_, flag_box(flag_label_))); }

// Only stores the values; the labels keep their old text until refresh() runs.
void ClockRow::set_format(bool use_12h, const QString& lang, Translator tr) {
  use_12h_ = use_12h;
  lang_ = lang;
  tr_ = std::move(tr);
}

// Uses the translator passed in, not the stored one, and shows the bare key when that translator
// is empty.
void ClockRow::set_language_tooltips(const Translator& tr) {
  handle_->setToolTip(tr ? tr(QStringLiteral("drag_sort")) : QStringLiteral("drag_sort"));
}

// The instant is read once and used for the time, state, offset and sun hint, so they cannot
// disagree across a minute change. An unknown id returns before any label is touched.
void ClockRow::refresh() {
  const QDateTime now = clock_fn()().toUTC();
  const auto local = _clock_city_datetime(city_id_, now);
  if (!local) return;
  name_label_->setText(_clock_city_name(city_id_, lang_));

  const QTime t = local->time();
  if (use_12h_) {
    // Midnight and noon both leave a remainder of 0 and show as 12: 00:05 becomes 12:05 AM and
    // 13:05 becomes 1:05 PM.
    const int h12 = t.hour() % 12 == 0 ? 12 : t.hour() % 12;
    time_label_->setText(QString::number(h12) + u':' + two(t.minute()));
    ampm_label_->setText(t.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
    ampm_label_->show();
  } else {
    time_label_->setText(QStringLiteral("%1:%2").arg(two(t.hour()), two(t.minute())));
    ampm_label_->hide();
  }

  const TimeState st = _clock_city_state(city_id_, now);
  state_ = st.state;
  icon_label_->setPixmap(_draw_time_state_icon(st.state, 32));

  // Both offsets are taken at the same instant, so daylight saving counts on either side. A city
  // at 19800 seconds and a computer at 3600 differ by 16200, which is 270 minutes or "4h 30m
  // ahead".
  const int computer = now.toLocalTime().offsetFromUtc();
  const int city = local->offsetFromUtc();
  const int d = static_cast<int>((city - computer) / 60);  // truncates toward zero
  offset_label_->setText(_format_clock_offset(d, lang_));

  OptInstant last_rise, last_set, next_rise, next_set;
  const auto preset = CITY_BY_ID().constFind(city_id_);
  // UTC ids are not presets, so their four events stay empty and no hint is shown.
  if (preset != CITY_BY_ID().cend()) {
    std::tie(last_rise, last_set) = get_recent_solar_events(*preset, now);
    std::tie(next_rise, next_set) = get_next_solar_events(*preset, now);
  }
  // Events count within four hours. A difference of zero or less is left out, so an event exactly
  // now gives no hint.
  constexpr qint64 kLimitMs = 14400LL * 1000;
  auto within = [](qint64 ms) { return ms > 0 && ms <= kLimitMs; };
  QString hint;
  QString colour = QStringLiteral("#c8943a");
  // A recent event that fits the day state wins over a coming one. By day, a sunrise 90 minutes
  // ago gives "Sunrise 1h 30m ago" in blue. If it was five hours ago and sunset is two hours off,
  // the later branches give "Sunset in 2h" in amber.
  if ((st.state == DAWN || st.state == DAY) && last_rise && within(last_rise->msecsTo(now))) {
    hint = _format_solar_elapsed(last_rise->msecsTo(now) / 1000.0, true, lang_);
    colour = QStringLiteral("#5fa8ff");
  }
  if (hint.isEmpty() && (st.state == DUSK || st.state == NIGHT) && last_set && within(last_set->msecsTo(now))) {
    hint = _format_solar_elapsed(last_set->msecsTo(now) / 1000.0, false, lang_);
    colour = QStringLiteral("#5fa8ff");
  }
  if (hint.isEmpty() && next_rise && within(now.msecsTo(*next_rise))) {
    hint = _format_solar_countdown(now.msecsTo(*next_rise) / 1000.0, true, lang_);
  }
  if (hint.isEmpty() && next_set && within(now.msecsTo(*next_set))) {
    hint = _format_solar_countdown(now.msecsTo(*next_set) / 1000.0, false, lang_);
  }
  hint_label_->setText(hint);
  hint_label_->setVisible(!hint.isEmpty());
  hint_label_->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(colour));
}

}  // namespace varnok
