#pragma once
// The world-clock page's rows and the clock-city operations shared with the settings dialog.
#include <QDateTime>
#include <QFrame>
#include <QList>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

#include "common/world_clock.h"
#include "ui/flags.h"

class QLabel;
class QPushButton;

namespace varnok {

class DragHandleButton;

using Translator = std::function<QString(const QString&)>;
using UtcClock = std::function<QDateTime()>;

// The 27 whole-hour offsets -12..+14.
const QList<int>& UTC_CITY_OFFSETS();
const QSet<QString>& UTC_CITY_ID_SET();

QString _utc_city_id(int hours);
bool _is_utc_city_id(const QString& id);
std::optional<int> _utc_offset_from_city_id(const QString& id);
QString _utc_label_from_offset(int hours);
QString _clock_city_name(const QString& id, const QString& lang);
QString _clock_city_meta(const QString& id);
std::optional<QDateTime> _clock_city_datetime(const QString& id, const QDateTime& now_utc);
std::optional<QPixmap> _clock_city_flag(const QString& id, const FlagBox& box = picker_flag_box());
TimeState _clock_city_state(const QString& id, const QDateTime& now_utc);
bool _is_valid_clock_city_id(const QString& id);

// "2h 30m behind", "Local time", ... for a difference of `minutes` (city minus computer).
QString _format_clock_offset(int minutes, const QString& lang);
QString _format_solar_countdown(double seconds, bool sunrise, const QString& lang);
QString _format_solar_elapsed(double seconds, bool sunrise, const QString& lang);
// The painted day-state icon, a transparent square of `size` pixels.
QPixmap _draw_time_state_icon(const QString& state, int size);

class ClockRow : public QFrame {
  Q_OBJECT
 public:
  ClockRow(const QString& city_id, const QString& lang, bool use_12h, Translator tr, QWidget* parent = nullptr);

  QString city_id() const { return city_id_; }
  void set_format(bool use_12h, const QString& lang, Translator tr);
  void set_language_tooltips(const Translator& tr);
  void refresh();

  // The clock the row reads; tests inject a fixed instant.
  static void set_clock(UtcClock clock);

  QLabel* time_label() const { return time_label_; }
  QLabel* ampm_label() const { return ampm_label_; }
  QLabel* name_label() const { return name_label_; }
  QLabel* offset_label() const { return offset_label_; }
  QLabel* hint_label() const { return hint_label_; }
  QLabel* icon_label() const { return icon_label_; }
  QLabel* flag_label() const { return flag_label_; }
  DragHandleButton* handle_button() const { return handle_; }
  QPushButton* remove_button() const { return remove_button_; }
  QString current_state() const { return state_; }

 signals:
  void remove_requested(ClockRow* row);
  void drag_requested(ClockRow* row);

 protected:
  // Fits the flag again once the screen's pixel ratio is known.
  void showEvent(QShowEvent* event) override;

 private:
  void apply_flag();

  QString city_id_;
  QString lang_;
  bool use_12h_;
  Translator tr_;
  QString state_;
  DragHandleButton* handle_;
  QLabel* icon_label_;
  QLabel* flag_label_;
  QLabel* name_label_;
  QLabel* offset_label_;
  QLabel* hint_label_;
  QLabel* time_label_;
  QLabel* ampm_label_;
  QPushButton* remove_button_;
};

}  // namespace varnok
