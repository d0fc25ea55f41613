/*
 * Checks the rules behind the schedule: colours, list order and editing, date entry, the upcoming
 * list, tooltip texts, and the building of an event from its form. Events are ordered by date,
 * then creation time, then id, all compared as text by code point. upsert_sorted_event relies on
 * that order and must keep it. Functions that need the current day get it as an argument;
 * finish_schedule_event reads the clock, so its test fixes the time.
 */
#include "dashboard/schedule_event_rules.h"

#include <QRegularExpression>
#include <QtTest>

#include "core/clock.h"
#include "core/text_util.h"

using namespace varnok;

namespace {

// The note is derived from the id, so the titles in tooltips tell which event they came from. An
// empty colour leaves the choice to the rules under test.
ScheduleEvent make_event(const QString& id, const QString& date, const QString& created_at = QStringLiteral("2026-01-01T00:00:00"),
                    const QString& color = QString(), const QString& detail = QString()) {
  ScheduleEvent e;
  e.id = id;
  e.date = date;
  e.note = QStringLiteral("T ") + id;
  e.created_at = created_at;
  e.color = color;
  e.detail = detail;
  return e;
}

QStringList ids(const QList<ScheduleEvent>& events) {
  QStringList out;
  for (const ScheduleEvent& e : events) out << e.id;
  return out;
}

// A fixed day, so that countdowns and the thirty-day limit come out the same on any run.
const QDate kToday(2026, 4, 15);

}  // namespace

class TestScheduleEventRules : public QObject {
  Q_OBJECT

 private slots:
  void colors_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("style");
    QTest::addColumn<bool>("romance");
    QTest::newRow("default") << "" << "#60a5fa" << false;
    QTest::newRow("green") << "#4ade80" << "#4ade80" << false;
    // Case doesn't matter: the style colour is written in lower case, and the event still counts
    // as romance.
    QTest::newRow("pink in capitals") << "#F472B6" << "#f472b6" << true;
    QTest::newRow("pink padded is no romance") << " #f472b6" << "#60a5fa" << false;
    // The whole text must be one colour. Anything around it, even a leading blank as in the row
    // above, gives the default colour.
    QTest::newRow("style sheet injection") << "red; image: url(x)" << "#60a5fa" << false;
    QTest::newRow("closing brace") << "#fff} QWidget { background: red" << "#60a5fa" << false;
    // Named colours are accepted and written out as hex.
    QTest::newRow("named colour") << "red" << "#ff0000" << false;
    QTest::newRow("garbage") << "#12345" << "#60a5fa" << false;
  }
  void colors() {
    QFETCH(QString, text);
    QTEST(schedule_style_color(text), "style");
    QTEST(is_romance_color(text), "romance");
  }

  void color_meta_in_button_order() {
    // The position in this list is the color_id of the form: initial_color_id returns it and
    // finish_schedule_event looks it up. Reordering the entries would change which colour a saved
    // choice gives.
    const QList<ScheduleColorMeta>& meta = SCHEDULE_COLOR_META();
    QCOMPARE(meta.size(), 5);
    QCOMPARE(meta[0].color, QString::fromLatin1(kScheduleDefaultColor));
    QCOMPARE(meta[3].color, QString::fromLatin1(SCHEDULE_PINK));
    QCOMPARE(meta[3].name("zh"), QStringLiteral("粉 · 恋爱"));
    QCOMPARE(meta[4].name("en"), QStringLiteral("Purple · Other"));
  }

  void sorting_and_editing_the_list() {
    QList<ScheduleEvent> events = {make_event("b", "2026-05-01", "2026-01-02T00:00:00"),
                                   make_event("a", "2026-05-01", "2026-01-02T00:00:00"),
                                   make_event("c", "2026-04-30", "2026-03-01T00:00:00"),
                                   make_event("d", "2026-05-01", "2026-01-01T00:00:00")};
    sort_schedule_events(events);
    // c has the earliest date; d was created before the other two of its day; a and b tie on both
    // and fall back to the id. By creation alone, c goes last.
    QCOMPARE(ids(events), (QStringList{"c", "d", "a", "b"}));
    QCOMPARE(ids(sorted_by_creation(events)), (QStringList{"d", "a", "b", "c"}));

    ScheduleEvent moved = make_event("c", "2026-06-01");
    // Replacing keeps the event's place even though its new date is the latest, and a new event
    // goes to the end whatever its date. Callers must sort afterwards.
    QCOMPARE(ids(replace_or_append_event(events, moved)), (QStringList{"c", "d", "a", "b"}));
    QCOMPARE(replace_or_append_event(events, moved).first().date, QStringLiteral("2026-06-01"));
    QCOMPARE(ids(replace_or_append_event(events, make_event("e", "2026-01-01"))), (QStringList{"c", "d", "a", "b", "e"}));
    // The stream operator appends to events itself, so from here on the list holds two events with
    // the id "a". Removing that id takes both away.
    QCOMPARE(ids(without_event(events << make_event("a", "2027-01-01"), "a")), (QStringList{"c", "d", "b"}));
    QCOMPARE(ids(without_event(events, "zz")).size(), events.size());

    // The second "a" lies in 2027 and so stays out. An id as the third argument leaves that event
    // out, as when listing the others of the day beside the one being edited.
    QCOMPARE(ids(same_day_events(events, "2026-05-01", std::nullopt)), (QStringList{"d", "a", "b"}));
    QCOMPARE(ids(same_day_events(events, "2026-05-01", QStringLiteral("a"))), (QStringList{"d", "b"}));
  }

  // Moving one event to its place gives the list that replacing it and sorting the whole list
  // gives, for every event and every place it can go: equal sort keys and a repeated id too.
  void upsert_matches_replace_and_sort() {
    // a and b differ in the id alone, and the two events called x are equal in all three sort
    // keys, so their order depends on where they stood before.
    QList<ScheduleEvent> events = {make_event("a", "2026-05-01"),
                                   make_event("b", "2026-05-01"),
                                   make_event("x", "2026-05-02", "2026-01-03T00:00:00"),
                                   make_event("x", "2026-05-02", "2026-01-03T00:00:00"),
                                   make_event("c", "2026-05-02", "2026-01-04T00:00:00"),
                                   make_event("d", "2026-05-03")};
    // Without a different note the two x events would be equal, and swapping them would go
    // unnoticed.
    events[3].note = QStringLiteral("second x");
    sort_schedule_events(events);
    // These dates fall before, on and after those in the list. The unparsable one sorts last,
    // because a letter comes after the digits.
    const QStringList dates = {"2026-04-30", "2026-05-01", "2026-05-02", "2026-05-03", "2026-05-04", "not a date"};
    const QStringList created = {"2026-01-01T00:00:00", "2026-01-03T00:00:00", "2026-01-05T00:00:00"};
    // "new" and "0" are not in the list and test inserting. With seven ids, six dates and three
    // creation times, 126 cases are tried.
    for (const QString& id : QStringList{"a", "b", "x", "c", "d", "new", "0"}) {
      for (const QString& date : dates) {
        for (const QString& at : created) {
          ScheduleEvent changed = make_event(id, date, at);
          // Marks the event, so the comparison also shows whether the new content was stored and
          // not just moved.
          changed.note = QStringLiteral("changed");
          QList<ScheduleEvent> expected = replace_or_append_event(events, changed);
          // Written out here instead of calling sort_schedule_events, so the expected order
          // doesn't depend on the code under test. It must be stable, because equal keys have to
          // keep their places.
          std::stable_sort(expected.begin(), expected.end(), [](const ScheduleEvent& l, const ScheduleEvent& r) {
            if (const int c = code_point_compare(l.date, r.date)) return c < 0;
            if (const int c = code_point_compare(l.created_at, r.created_at)) return c < 0;
            return code_point_less(l.id, r.id);
          });
          // A fresh copy for each case, since upsert_sorted_event changes the list in place and
          // expects it to be sorted.
          QList<ScheduleEvent> got = events;
          upsert_sorted_event(got, changed);
          QVERIFY2(got == expected, qPrintable(id + " " + date + " " + at));
        }
      }
    }
  }

  // Texts order by code points: U+E000..U+FFFF come before characters beyond the BMP, which
  // UTF-16 units would put first.
  void code_point_order_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    // In UTF-16 U+1D7D8 starts with the unit D835, which is less than FFFF, so comparing units
    // would give the opposite order.
    QTest::newRow("U+FFFF before U+1D7D8") << QString::fromUtf8("\uffffz") << QString::fromUtf8("\U0001d7d8x");
    QTest::newRow("U+E000 before U+10000") << QString::fromUtf8("\ue000") << QString::fromUtf8("\U00010000");
    QTest::newRow("BMP letters") << QStringLiteral("a") << QStringLiteral("b");
    QTest::newRow("prefix first") << QStringLiteral("ab") << QStringLiteral("abc");
    // Both characters start with the same unit and differ in the second, so the comparison must
    // not stop at the first half of a pair.
    QTest::newRow("same high surrogate") << QString::fromUtf8("x\U0001d7d8") << QString::fromUtf8("x\U0001d7d9");
  }
  void code_point_order() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    const QString day = kToday.toString(Qt::ISODate);
    const QString t = QStringLiteral("2026-01-01T00:00:00");
    // By id, by created_at and (for the list) by date, each in both starting orders.
    for (bool swapped : {false, true}) {
      QList<ScheduleEvent> by_id = {make_event(second, day, t), make_event(first, day, t)};
      QList<ScheduleEvent> by_time = {make_event("2", day, t + second), make_event("1", day, t + first)};
      // The text is appended to the date, which then no longer parses. That is why this list is
      // only sorted and not given to upcoming_events, which leaves out unreadable dates.
      QList<ScheduleEvent> by_date = {make_event("2", day + second, t), make_event("1", day + first, t)};
      if (swapped) {
        std::swap(by_id[0], by_id[1]);
        std::swap(by_time[0], by_time[1]);
        std::swap(by_date[0], by_date[1]);
      }
      QList<ScheduleEvent> sorted = by_id;
      sort_schedule_events(sorted);
      QCOMPARE(ids(sorted), (QStringList{first, second}));
      QCOMPARE(ids(sorted_by_creation(by_id)), (QStringList{first, second}));
      QStringList listed;
      for (const UpcomingEvent& u : upcoming_events(by_id, kToday)) listed << u.event.id;
      QCOMPARE(listed, (QStringList{first, second}));
      // value(0) gives an empty section if the list is empty, so a failure shows as a wrong title
      // and not as a read past the end.
      QCOMPARE(tooltip_sections(by_id, "en", kToday).value(0).title, QStringLiteral("T ") + first);

      sorted = by_time;
      sort_schedule_events(sorted);
      QCOMPARE(ids(sorted), (QStringList{"1", "2"}));
      QCOMPARE(ids(sorted_by_creation(by_time)), (QStringList{"1", "2"}));
      sorted = by_date;
      sort_schedule_events(sorted);
      QCOMPARE(ids(sorted), (QStringList{"1", "2"}));
    }
  }

  void dates_save_takes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored");  // empty: refused
    QTest::newRow("plain") << QStringLiteral("2026-05-01") << QStringLiteral("2026-05-01");
    QTest::newRow("blanks around") << QStringLiteral(" 2026-05-01 ") << QStringLiteral("2026-05-01");
    QTest::newRow("first year") << QStringLiteral("2000-01-01") << QStringLiteral("2000-01-01");
    QTest::newRow("last year") << QStringLiteral("2100-12-31") << QStringLiteral("2100-12-31");
    // The day must exist in the calendar; it is refused, not moved to the end of February or into
    // March.
    QTest::newRow("30 February") << QStringLiteral("2025-02-30") << QStringLiteral("");
    QTest::newRow("29 February of a common year") << QStringLiteral("2025-02-29") << QStringLiteral("");
    QTest::newRow("29 February of a leap year") << QStringLiteral("2024-02-29") << QStringLiteral("2024-02-29");
    QTest::newRow("after 2100") << QStringLiteral("2150-01-01") << QStringLiteral("");
    QTest::newRow("before 2000") << QStringLiteral("1999-12-31") << QStringLiteral("");
    QTest::newRow("slashes") << QStringLiteral("2026/05/01") << QStringLiteral("");
    QTest::newRow("with a time") << QStringLiteral("2026-05-01T10:00") << QStringLiteral("");
    QTest::newRow("empty") << QStringLiteral("") << QStringLiteral("");
    QTest::newRow("words") << QStringLiteral("tomorrow") << QStringLiteral("");
  }
  void dates_save_takes() {
    QFETCH(QString, text);
    QFETCH(QString, stored);
    const std::optional<QString> got = schedule_date_from_field(text);
    // An empty text in the stored column stands for a refusal, which the next comparison checks
    // for real, so that an accepted empty text could not pass.
    QCOMPARE(got.value_or(QString()), stored);
    QCOMPARE(got.has_value(), !stored.isEmpty());
    QVERIFY(schedule_date_error_text("zh") != schedule_date_error_text("en"));
  }

  void upcoming_thirty_days() {
    // Both ends count: today gives 0 days and day 30 is still listed, while day 31, yesterday and
    // the unreadable date are left out. Events of the same day are listed by creation time.
    const QList<ScheduleEvent> events = {
        make_event("later", kToday.addDays(30).toString(Qt::ISODate)), make_event("too far", kToday.addDays(31).toString(Qt::ISODate)),
        make_event("past", kToday.addDays(-1).toString(Qt::ISODate)), make_event("bad", "2026-04-1x"),
        make_event("today2", kToday.toString(Qt::ISODate), "2026-02-01T00:00:00"),
        make_event("today1", kToday.toString(Qt::ISODate), "2026-01-01T00:00:00"),
        make_event("tomorrow", kToday.addDays(1).toString(Qt::ISODate))};
    const QList<UpcomingEvent> up = upcoming_events(events, kToday);
    QStringList got;
    QList<int> days;
    for (const UpcomingEvent& u : up) {
      got << u.event.id;
      days << u.days;
    }
    QCOMPARE(got, (QStringList{"today1", "today2", "tomorrow", "later"}));
    QCOMPARE(days, (QList<int>{0, 0, 1, 30}));
  }

  void list_countdowns_data() {
    QTest::addColumn<int>("days");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("color");
    QTest::newRow("today zh") << 0 << "zh" << "今天" << "#fbbf24";
    QTest::newRow("today en") << 0 << "en" << "Today" << "#fbbf24";
    QTest::newRow("tomorrow zh") << 1 << "zh" << "还有 1 天" << "#fb923c";
    QTest::newRow("tomorrow en") << 1 << "en" << "In 1 day" << "#fb923c";
    QTest::newRow("thirty zh") << 30 << "zh" << "还有 30 天" << "#f5f5f4";
    // Languages other than Chinese get the English text. The unit is singular for one day and
    // plural for thirty.
    QTest::newRow("thirty en") << 30 << "ja" << "In 30 days" << "#f5f5f4";
  }
  void list_countdowns() {
    QFETCH(int, days);
    QFETCH(QString, language);
    QTEST(list_countdown_text(days, language), "text");
    QTEST(list_countdown_color(days), "color");
  }

  void tooltip_sections_of_a_group() {
    // Chinese New Year 2027: a lunar festival, so its note heads the detail.
    ScheduleEvent late = make_event("z", "2027-02-06", "2026-03-02T10:00:00", QString(), "  bring gifts  ");
    late.note = QStringLiteral("  Visit  ");
    ScheduleEvent early = make_event("y", "2027-02-06", "2026-03-01T10:00:00", "#4ade80");
    early.note = QStringLiteral("   ");
    // The later event is passed first, but sections are ordered by creation time, so the green one
    // heads the result.
    const QList<TooltipSectionText> zh = tooltip_sections({late, early}, "zh", kToday);
    QCOMPARE(zh.size(), 2);
    // 2026-04-15 to 2027-02-06 is 297 days: 15 left in April, 276 from May to January, and 6 in
    // February.
    const QString meta = QStringLiteral("2027-02-06  ·  农历 正月初一  ·  春节  ·  还有 297 天");
    // A blank note gives the placeholder title. The event's own colour wins over the festival's.
    QCOMPARE(zh[0], (TooltipSectionText{"未命名事件", meta, "春节", "#4ade80"}));
    // An event without a colour gets red on a festival day, not the usual default blue. Its title
    // and detail are trimmed.
    QCOMPARE(zh[1], (TooltipSectionText{"Visit", meta, "春节\nbring gifts", "#f87171"}));

    const QList<TooltipSectionText> en = tooltip_sections({early}, "en", kToday);
    QCOMPARE(en[0].title, QStringLiteral("Untitled event"));
    // English leaves out the lunar date but keeps the festival, whose name stays Chinese.
    QCOMPARE(en[0].meta, QStringLiteral("2027-02-06  ·  春节  ·  In 297 days"));
  }

  void tooltip_sections_plain_days() {
    const QString long_detail = QString(54, u'x') + QStringLiteral("  yz");  // 58 characters
    const QList<TooltipSectionText> s =
        tooltip_sections({make_event("a", "2026-04-14", "t", QString(), long_detail), make_event("b", "bad date", "u")}, "en", kToday);
    // Blanks before the cut are dropped, so the dots follow the 54th x directly. A past day is
    // counted with "days" even when it is one.
    QCOMPARE(s[0], (TooltipSectionText{"T a", "2026-04-14  ·  1 days ago", QString(54, u'x') + "...", "#60a5fa"}));
    // An unparsable date has no countdown, no lunar text and no festival.
    QCOMPARE(s[1], (TooltipSectionText{"T b", "bad date", QString(), "#60a5fa"}));
    const QString exact(56, u'x');
    // 56 characters is the longest detail shown whole, so this one gets no dots.
    QCOMPARE(tooltip_sections({make_event("a", "2026-04-14", "t", QString(), exact)}, "en", kToday)[0].detail, exact);
  }

  void same_day_meta_lines() {
    const QString detail = QStringLiteral("0123456789012345678901234567890123456789");  // 40
    // This line has a tighter limit than the tooltip: 36 characters are kept whole, and of these
    // 40 the first 36 stay, followed by dots. It has no countdown and doesn't name the festival.
    QCOMPARE(same_day_meta_line(make_event("a", "2027-02-06", "t", QString(), detail), "zh"),
             QStringLiteral("2027-02-06  ·  农历 正月初一  ·  012345678901234567890123456789012345..."));
    QCOMPARE(same_day_meta_line(make_event("a", "2027-02-06", "t", QString(), detail.left(36)), "en"),
             QStringLiteral("2027-02-06  ·  ") + detail.left(36));
    // Parts without text are skipped together with their separators, so an event without date and
    // detail gives an empty line.
    QCOMPARE(same_day_meta_line(make_event("a", "", "t"), "zh"), QString());
  }

  void initial_colors() {
    QCOMPARE(initial_color_id(std::nullopt), std::optional<int>(0));
    QCOMPARE(initial_color_id(make_event("a", "2026-01-01")), std::optional<int>(0));
    QCOMPARE(initial_color_id(make_event("a", "2026-01-01", "t", "#fbbf24")), std::optional<int>(2));
    // The match with the buttons is exact. Pink in capitals selects none of them, although
    // is_romance_color accepts it.
    QCOMPARE(initial_color_id(make_event("a", "2026-01-01", "t", "#F472B6")), std::nullopt);
  }

  void finishing_an_event() {
    // The 456 milliseconds must not show up in created_at, which is stored to the second.
    ScopedTestClock clock(QDateTime(QDate(2026, 4, 15), QTime(9, 30, 0, 456)));
    ScheduleEventForm form{.editing = std::nullopt, .title = "  Meeting ", .detail = "   ", .color_id = 3,
                           .date_iso = "2026-05-01"};
    const std::optional<ScheduleEvent> added = finish_schedule_event(form);
    QVERIFY(added);
    // The 4 is the version of a random UUID and [89ab] its variant. The anchors rule out the
    // braces that QUuid adds by default.
    static const QRegularExpression uuid4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    QVERIFY(uuid4.match(added->id).hasMatch());
    QCOMPARE(added->created_at, QStringLiteral("2026-04-15T09:30:00"));
    QCOMPARE(added->note, QStringLiteral("Meeting"));
    QCOMPARE(added->detail, QString());
    QCOMPARE(added->color, QString::fromLatin1(SCHEDULE_PINK));
    QCOMPARE(added->date, QStringLiteral("2026-05-01"));

    form.editing = make_event("keep", "2026-01-01", "2025-12-31T23:59:59", "#F472B6");
    // With no button chosen the default colour is stored; the pink of the edited event is not
    // carried over.
    form.color_id = std::nullopt;
    const std::optional<ScheduleEvent> edited = finish_schedule_event(form);
    QCOMPARE(edited->id, QStringLiteral("keep"));
    QCOMPARE(edited->created_at, QStringLiteral("2025-12-31T23:59:59"));
    QCOMPARE(edited->color, QString::fromLatin1(kScheduleDefaultColor));

    // An edited event without id or creation time gets new ones, so what is saved has both.
    form.editing->id.clear();
    form.editing->created_at.clear();
    const std::optional<ScheduleEvent> repaired = finish_schedule_event(form);
    QVERIFY(uuid4.match(repaired->id).hasMatch());
    QCOMPARE(repaired->created_at, QStringLiteral("2026-04-15T09:30:00"));

    form.title = QStringLiteral(" \t\u3000");
    QVERIFY(!finish_schedule_event(form));
  }
};

QTEST_GUILESS_MAIN(TestScheduleEventRules)
#include "tst_schedule_event_rules.moc"
