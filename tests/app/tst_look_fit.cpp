// The dashboard and the assistant as a user sees them, in every interface language: the page at
// the minimum width and on a wide screen, the item dialog of each category, the schedule dialog
// with its same-day list, the server input box, the finance details, the chat popup with its
// history list and the assistant settings page at its first opening, the timeline card's 30-day
// list with a long title among its events included. Every shown text fits its
// widget and reads against the background grabbed behind it; nothing reaches past its window;
// at the minimum width every control is in the page's visible width.
// VARNOK_LOOK_SHOTS=<folder> also saves each grab there as a PNG.
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QtTest>
#include <functional>

#include "app/main_window.h"
#include "app/settings_dialog.h"
#include "assistant/dashboard_ai_settings.h"
#include "assistant_ui/ai_sessions_dialog.h"
#include "assistant_ui/ai_settings_panel.h"
#include "assistant_ui/finance_ai_dialog.h"
#include "core/json_file.h"
#include "core/paths.h"
#include "dashboard/finance_plan_bridge.h"
#include "dashboard_ui/cost_income_card.h"
#include "dashboard_ui/dashboard_page.h"
#include "dashboard_ui/finance_ui_tabs.h"
#include "dashboard_ui/item_dialog.h"
#include "dashboard_ui/mini_rate_card.h"
#include "dashboard_ui/schedule_event_dialog.h"
#include "dashboard_ui/server_monitor_card.h"
#include "dashboard_ui/timeline_canvas.h"
#include "dashboard_ui/timeline_schedule_card.h"
#include "dashboard_ui/upcoming_event_list.h"
#include "finance_core/db.h"
#include "finance_core/service.h"
#include "support/chat_turn_script.h"
#include "support/look_check.h"
#include "support/rates_snapshot.h"
#include "support/ui_state_file.h"
#include "ui/dialog_runner.h"
#include "ui/wheel_guard.h"
#include "ui/window_style.h"

using namespace varnok;

namespace {

const char* const kLanguages[] = {"en", "zh", "es", "de", "fr", "ja", "ko"};

QString data_file(const char* name) { return QDir(app_data_dir()).filePath(QString::fromLatin1(name)); }

QString today_plus(int days) { return QDate::currentDate().addDays(days).toString(Qt::ISODate); }

// Long data a user may enter: it must give way, never widen a page.
const QString kLongName = QString(2000, QLatin1Char('N'));
const QString kLongTarget = QString(290, QLatin1Char('h')) + QStringLiteral(".example");

QList<SubscriptionItem> items() {
  auto make = [](const QString& name, const char* category, double amount, const char* currency, const char* tag) {
    SubscriptionItem item = SubscriptionItem::create(name, QString::fromLatin1(category), "monthly", amount,
                                                     QString::fromLatin1(currency), "2026-01-10", "");
    item.tag = QString::fromUtf8(tag);
    return item;
  };
  return {
      make("Netflix", "cost", 15.99, "USD", "生活"),        make("Spotify Family", "cost", 17.0, "USD", "生活"),
      make("ChatGPT Plus", "cost", 20.0, "USD", "AI"),      make(kLongName, "cost", 9.0, "EUR", "软件"),
      make("Salary", "income", 8800.0, "CNY", "工资"),      make("Freelance design", "income", 1250.5, "EUR", "副业"),
      make("Credit card", "debt", 3200.0, "CNY", "信用卡"), make("Huabei", "debt", 640.0, "CNY", "花呗")};
}

void write_dashboard_file() {
  ordered_json doc = ordered_json::object();
  doc["ping_targets"] = ordered_json::array({"127.0.0.1", kLongTarget.toStdString()});
  ordered_json events = ordered_json::array();
  const auto event = [&](const char* id, const QString& date, const QString& note, const char* color) {
    events.push_back({{"id", id},
                      {"date", date.toStdString()},
                      {"note", note.toStdString()},
                      {"created_at", "2026-01-01 10:00:00"},
                      {"detail", "Room 4, bring the slides"},
                      {"color", color}});
  };
  event("e1", today_plus(3), QStringLiteral("Quarterly review"), "#60a5fa");
  event("e2", today_plus(3), QString(300, QLatin1Char('T')), "#f472b6");
  event("e3", today_plus(12), QStringLiteral("Flight to Berlin"), "#4ade80");
  doc["schedule_events"] = events;
  // A 48-digit amount: the other rows' results are longer than their fields.
  doc["mini_rate_amounts"] = {{"USD", "100000000000000000000000000000000000000000000000"}};
  ordered_json settings = test::local_settings(QStringLiteral("http://127.0.0.1:9"), "sk-local");
  settings["custom_providers"][0]["model"] = std::string(90, 'm');
  settings["sessions"] = ordered_json::array({{{"id", "s-long"},
                                               {"title", std::string(28 * 4, 'W')},
                                               {"updated_at", "2026-03-02 10:00:00"},
                                               {"messages", ordered_json::array()}},
                                              {{"id", "s-2"},
                                               {"title", "Budget"},
                                               {"updated_at", "2026-03-01 09:00:00"},
                                               {"messages", ordered_json::array()}}});
  settings["current_session_id"] = "s-2";
  doc["ai_chat"] = settings;
  QVERIFY(write_json_file(data_file("dashboard.json"), doc));
}

void settle() {
  for (int i = 0; i < 8; ++i) {
    QCoreApplication::processEvents();
    QTest::qWait(5);
  }
}

// Saves the grab when asked to, for a person to look at.
void shoot(QWidget* w, const QString& name) {
  const QByteArray folder = qgetenv("VARNOK_LOOK_SHOTS");
  if (folder.isEmpty()) return;
  QDir().mkpath(QString::fromLocal8Bit(folder));
  w->grab().save(QDir(QString::fromLocal8Bit(folder)).filePath(name + QStringLiteral(".png")));
}

void expect_good_look(QWidget* w, const QString& name, const test::LookOptions& options = {}) {
  settle();
  shoot(w, name);
  const QStringList problems = test::check_look(w, options);
  // Every problem on its own line: the failure message is cut at a length.
  for (const QString& p : problems) qWarning("%s: %s", qPrintable(name), qPrintable(p));
  QVERIFY2(problems.isEmpty(), qPrintable(name + QStringLiteral(": %1 problems").arg(problems.size())));
}

// Runs `open`, which starts a modal window, and checks that window while it runs, then closes it.
void check_modal(const std::function<void()>& open, const QString& name) {
  bool seen = false;
  QString failure;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activePopupWidget();
    if (!modal) modal = QApplication::activeModalWidget();
    if (!modal || seen || !modal->isVisible()) return;
    seen = true;
    settle();
    shoot(modal, name);
    const QStringList problems = test::check_look(modal);
    for (const QString& p : problems) qWarning("%s: %s", qPrintable(name), qPrintable(p));
    if (!problems.isEmpty()) failure = name + QStringLiteral(": %1 problems").arg(problems.size());
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
    else
      modal->close();
  });
  poll.start();
  open();
  poll.stop();
  QVERIFY2(seen, qPrintable(name + QStringLiteral(": no modal window opened")));
  QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

struct Window {
  FinanceDB db{data_file("finance.db")};
  FinanceService svc{db, data_file("finance_backups")};
  std::unique_ptr<MainWindow> window;

  explicit Window(const QString& lang) {
    sync_plans_to_service(svc, items());
    write_dashboard_file();
    test::write_state("{\"settings\": {\"language\": \"" + lang.toStdString() + "\"}, \"last_tab\": \"dashboard\"}");
    window = std::make_unique<MainWindow>(lang, nullptr);
    window->show();
    window->_switch_tab(QStringLiteral("dashboard"));
    QTRY_VERIFY(window->dashboard_page);
    // Rates, so the cards show their amounts and the details their chart.
    const ExchangeSnapshot rates = test::rates_snapshot({{"EUR", 1.0}, {"USD", 1.08}, {"CNY", 7.8}, {"JPY", 162.5}});
    window->dashboard_page->update_rates(&rates);
  }
  DashboardPage* page() const { return window->dashboard_page; }
};

QScrollArea* page_scroll(DashboardPage* page) {
  return page->findChild<QScrollArea*>(QStringLiteral("DashboardScroll"));
}

test::LookOptions page_options(DashboardPage* page, bool minimum) {
  test::LookOptions options;
  if (minimum) options.page_viewport = page_scroll(page)->viewport();
  for (TimelineCanvas* canvas : page->findChildren<TimelineCanvas*>())
    options.sideways_areas << canvas->parentWidget()->parentWidget();
  return options;
}

}  // namespace

class TestLookFit : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    install_window_style();
    install_wheel_guard();
    register_finance_ai_dialog();
  }

  void init() {
    QDir(app_data_dir()).removeRecursively();
    QDir().mkpath(app_data_dir());
  }

  void dashboard_data() {
    QTest::addColumn<QString>("lang");
    QTest::addColumn<int>("width");
    for (const char* lang : kLanguages) {
      for (const int width : {640, 1920})
        QTest::newRow(QByteArray(lang) + "-" + QByteArray::number(width)) << QString::fromLatin1(lang) << width;
    }
  }
  // The page at the minimum width and on a wide screen: nothing cut, nothing sideways.
  void dashboard() {
    QFETCH(QString, lang);
    QFETCH(int, width);
    Window w(lang);
    w.window->resize(width, width == 640 ? 900 : 1040);
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    QTRY_VERIFY(w.page());
    settle();
    DashboardPage* page = w.page();
    // The page keeps room below its last card for the floating button.
    QScrollArea* scroll = page_scroll(page);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    settle();
    const QRect button(page->floating_ai_button()->mapTo(page, QPoint(0, 0)), page->floating_ai_button()->size());
    for (QWidget* card : {static_cast<QWidget*>(page->sub_card()), static_cast<QWidget*>(page->timeline_card())}) {
      const QRect r(card->mapTo(page, QPoint(0, 0)), card->size());
      QVERIFY2(!r.intersects(button), qPrintable(lang));
    }
    // A result longer than its field shows its first digits with "…", the whole in the tooltip.
    int cut = 0;
    for (FocusEdit* field : page->rate_card()->findChildren<FocusEdit*>()) {
      if (!field->text_is_cut()) continue;
      ++cut;
      QCOMPARE(field->toolTip(), field->text());
    }
    if (width == 640) QVERIFY2(cut > 0, qPrintable(lang));
    // The 30-day list's 300-character title gives way with "…", whole in the tooltip, and its
    // rows stay within the list's width.
    UpcomingEventList* list = page->timeline_card()->list_area();
    QCOMPARE(list->events().size(), 3);
    bool long_title_cut = false;
    for (QWidget* row : list->built_rows()) {
      QVERIFY2(row->width() <= list->viewport()->width(), qPrintable(lang));
      for (ElidedLabel* title : row->findChildren<ElidedLabel*>()) {
        if (!title->full_text().endsWith(QString(300, QLatin1Char('T')))) continue;
        long_title_cut = title->is_elided() && title->toolTip() == title->full_text();
      }
    }
    QVERIFY2(long_title_cut, qPrintable(lang));
    // No sideways bar at either width: the cards give way first.
    QVERIFY2(!scroll->horizontalScrollBar()->isVisible(), qPrintable(lang));
    scroll->verticalScrollBar()->setValue(0);
    expect_good_look(w.window.get(), QStringLiteral("dashboard-%1-%2").arg(lang).arg(width),
                     page_options(page, width == 640));
    if (width == 640) {
      scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
      expect_good_look(w.window.get(), QStringLiteral("dashboard-%1-%2-bottom").arg(lang).arg(width),
                       page_options(page, true));
    }
  }

  void dialogs_data() {
    QTest::addColumn<QString>("lang");
    for (const char* lang : kLanguages) QTest::newRow(lang) << QString::fromLatin1(lang);
  }
  // The item dialog in each category, the schedule dialog with a same-day list, the server input
  // box and the finance details.
  void dialogs() {
    QFETCH(QString, lang);
    Window w(lang);
    w.window->resize(1000, 900);
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    QTRY_VERIFY(w.page());
    DashboardPage* page = w.page();

    for (const char* category : {"cost", "income", "debt"}) {
      AddSubscriptionDialog dialog(lang, std::nullopt, w.window.get());
      for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
        if (b->property("category_key").toString() == QLatin1String(category)) b->click();
      }
      dialog.show();
      QVERIFY(QTest::qWaitForWindowExposed(&dialog));
      expect_good_look(&dialog, QStringLiteral("item-%1-%2").arg(lang, QLatin1String(category)));
    }

    ScheduleEventDialogOptions options;
    options.language = lang;
    options.initial_date = today_plus(3);
    for (const ScheduleEvent& e : page->timeline_card()->get_events()) {
      if (e.date == options.initial_date) options.same_day_events << e;
    }
    QCOMPARE(options.same_day_events.size(), 2);
    ScheduleEventDialog schedule(w.window.get(), options);
    schedule.show();
    QVERIFY(QTest::qWaitForWindowExposed(&schedule));
    // A 300-character title gives way; it does not widen the dialog.
    QVERIFY2(schedule.width() <= 720, qPrintable(QString::number(schedule.width())));
    expect_good_look(&schedule, QStringLiteral("schedule-%1").arg(lang));

    check_modal([&] { page->server_card()->add_button()->click(); }, QStringLiteral("server-input-%1").arg(lang));
    // The calendar of the date field, a message box and a context menu.
    {
      AddSubscriptionDialog dialog(lang, std::nullopt, w.window.get());
      dialog.show();
      QVERIFY(QTest::qWaitForWindowExposed(&dialog));
      QPushButton* calendar = dialog.findChild<QPushButton*>(QStringLiteral("DateCalendarButton"));
      QVERIFY(calendar);
      check_modal([&] { calendar->click(); }, QStringLiteral("calendar-%1").arg(lang));
    }
    check_modal([&] { show_message(w.window.get(), QStringLiteral("Info"), QStringLiteral("Please enter an event title.")); },
                QStringLiteral("message-%1").arg(lang));
    check_modal(
        [&] {
          std::unique_ptr<QMenu> menu(page->server_card()->_build_row_menu(QStringLiteral("127.0.0.1")));
          menu->exec(page->mapToGlobal(QPoint(100, 100)));
        },
        QStringLiteral("menu-%1").arg(lang));

    page->sub_card()->detail_button()->click();
    settle();
    FinanceDetailDialog* details = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (auto* d = qobject_cast<FinanceDetailDialog*>(top); d && d->isVisible()) details = d;
    }
    QVERIFY(details);
    QVERIFY(QTest::qWaitForWindowExposed(details));
    expect_good_look(details, QStringLiteral("details-%1").arg(lang));
    details->close();
  }

  void assistant_data() { dialogs_data(); }
  // The chat popup over the page at the minimum width, its history list, and the settings page.
  void assistant() {
    QFETCH(QString, lang);
    Window w(lang);
    w.window->resize(640, 900);
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    QTRY_VERIFY(w.page());
    DashboardPage* page = w.page();
    page->floating_ai_button()->click();
    auto* popup = qobject_cast<FinanceAIDialog*>(page->ai_dialog());
    QVERIFY(popup);
    QTRY_VERIFY(popup->isVisible());
    QTest::qWait(300);  // the slide-in
    settle();
    // Over the window and within it, whatever the model id's length.
    const QRect frame = w.window->frameGeometry();
    QVERIFY2(frame.contains(popup->frameGeometry()), qPrintable(QStringLiteral("%1 popup %2,%3 %4x%5")
                                                                    .arg(lang)
                                                                    .arg(popup->x())
                                                                    .arg(popup->y())
                                                                    .arg(popup->width())
                                                                    .arg(popup->height())));
    expect_good_look(popup, QStringLiteral("chat-%1").arg(lang));

    popup->findChild<QPushButton*>(QStringLiteral("_history_btn"))->click();
    QTRY_VERIFY(popup->sessions_dialog() && popup->sessions_dialog()->isVisible());
    AISessionsDialog* history = popup->sessions_dialog();
    settle();
    int marked = 0;
    for (QWidget* row : history->findChildren<QWidget*>(QStringLiteral("session_row")))
      marked += row->property("current").toBool();
    QCOMPARE(marked, 1);
    expect_good_look(history, QStringLiteral("history-%1").arg(lang));
    history->hide();
    popup->hide();

    // The settings page at its first opening.
    w.window->show_settings(4);
    SettingsDialog* d = w.window->settings_dialog;
    QVERIFY(QTest::qWaitForWindowExposed(d));
    settle();
    QScrollArea* area = qobject_cast<QScrollArea*>(d->tabs->currentWidget());
    QVERIFY(area);
    QVERIFY2(!area->horizontalScrollBar()->isVisible(), qPrintable(lang));
    expect_good_look(d, QStringLiteral("assistant-settings-%1").arg(lang));
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    expect_good_look(d, QStringLiteral("assistant-settings-%1-bottom").arg(lang));
    d->close();
  }
};

QTEST_MAIN(TestLookFit)
#include "tst_look_fit.moc"
