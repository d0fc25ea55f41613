// The chat popup's transcript and composer:
//   BM_TranscriptRedraw: the HTML of 200 messages of about 300 characters set into a transcript
//     view of the popup's width, laid out and scrolled to the bottom (a full redraw).
//   After the benchmarks, over a dashboard page whose store holds one session of 5,000 messages
//   and 24 more of 500 (the 5,000 open), the printed figures: the "AI" press until the popup is
//   painted (against a store of one 20-message session), ten key presses 100 ms apart until the
//   composer shows each (collapsed and expanded transcript) with the longest time the interface
//   thread did not answer meanwhile, and the interface-thread time of a save of the sessions
//   (the popup's hide, which saves them); then, in the popup shown and expanded, another session
//   of 200 messages opened until its last row is in the view, with the longest block meanwhile.
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>

#include "assistant/chat_transcript.h"
#include "assistant_ui/ai_composer_widgets.h"
#include "assistant_ui/ai_sessions_dialog.h"
#include "assistant_ui/transcript_view.h"
#include "chat_bench_support.h"

using namespace varnok;
using namespace varnok::bench;

namespace {

ordered_json transcript(int count) {
  const std::string words =
      "Netflix costs 15 USD monthly & the server <hk-1> answers in 42 ms; \"rates\" moved by 0.3% today. ";
  ordered_json out = ordered_json::array();
  for (int i = 0; i < count; ++i) {
    std::string text;
    while (text.size() < 300) text += words;
    text.resize(300);
    if (i % 3 == 0) text.replace(120, 1, "\n");
    out.push_back({{"role", i % 2 ? "assistant" : "user"}, {"content", text}});
  }
  return out;
}

void redraw(QTextBrowser& view, const ordered_json& messages) {
  set_transcript_html(&view, _chat_transcript_html(messages, QStringLiteral("en"), QStringLiteral("Thinking...")));
  view.document()->size();  // the whole layout, as a scroll to the bottom needs it
  QScrollBar* bar = view.verticalScrollBar();
  bar->setValue(bar->maximum());
}

struct View {
  QTextBrowser view;
  View() {
    view.resize(584, 560);
    view.setOpenLinks(false);
    view.setOpenExternalLinks(false);
    view.show();
  }
};

View* g_view = nullptr;  // made in main, so it goes before the application does

void BM_TranscriptRedraw(benchmark::State& state) {
  const ordered_json messages = transcript(200);
  for (auto _ : state) redraw(g_view->view, messages);
}
BENCHMARK(BM_TranscriptRedraw)->Unit(benchmark::kMillisecond);

void BM_TranscriptHtmlOnly(benchmark::State& state) {
  const ordered_json messages = transcript(200);
  for (auto _ : state) benchmark::DoNotOptimize(_chat_transcript_html(messages, QStringLiteral("en")));
}
BENCHMARK(BM_TranscriptHtmlOnly)->Unit(benchmark::kMillisecond);

std::vector<int> big_store() {
  std::vector<int> sizes{5000};
  sizes.insert(sizes.end(), 24, 500);
  return sizes;
}

// The "AI" press on a fresh page until the popup's first paint, in milliseconds.
double open_ms(const std::vector<int>& sizes) {
  write_chat_store(chat_settings(QStringLiteral("http://127.0.0.1:9/v1"), sizes));
  ChatPage p;
  QElapsedTimer t;
  t.start();
  p.press_ai();
  FinanceAIDialog* popup = p.popup();
  if (!popup) return -1.0;
  PaintCounter painted(popup);
  run_until([&] { return painted.paints > 0; });
  const double ms = double(t.nsecsElapsed()) / 1e6;
  Heartbeat beat;
  beat.start();
  idle_for(1500);
  std::printf(
      "  %5zu sessions, open one of %5d messages: AI press -> popup painted %8.1f ms;"
      " longest block in the 1.5 s after %7.1f ms\n",
      sizes.size(), sizes.front(), ms, beat.stop());
  return ms;
}

void type_key(QWidget* target, char c) {
  const QString text(QLatin1Char{c});
  QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (c - 'a'), Qt::NoModifier, text);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_A + (c - 'a'), Qt::NoModifier, text);
  QApplication::sendEvent(target, &release);
}

// Ten letters 100 ms apart: each key until the composer has painted it.
void typing(FinanceAIDialog* popup, const char* label) {
  auto* input = popup->findChild<ComposerEdit*>(QStringLiteral("_input"));
  input->setFocus();
  idle_for(300);
  PaintCounter painted(input->viewport());
  std::vector<double> keys;
  Heartbeat beat;
  beat.start();
  for (int i = 0; i < 10; ++i) {
    const int before = painted.paints;
    QElapsedTimer t;
    t.start();
    type_key(input, char('a' + i));
    run_until([&] { return painted.paints > before; });
    keys.push_back(double(t.nsecsElapsed()) / 1e6);
    idle_for(100);
  }
  idle_for(2000);
  std::printf(
      "  typing, transcript %s: key -> composer text median %.2f ms, worst %.2f ms;"
      " longest block over the keys and 2 s after %.1f ms (goal <= 50 ms)\n",
      label, median(keys), worst(keys), beat.stop());
  input->clear();
  idle_for(100);
}

void popup_figures() {
  std::printf("chat popup over a store of one 5,000-message session and 24 of 500:\n");
  open_ms({20});
  std::vector<double> opens;
  for (int i = 0; i < 3; ++i) opens.push_back(open_ms(big_store()));
  std::printf("  popup painted: median %.1f ms (goal <= 300 ms)\n", median(opens));

  write_chat_store(chat_settings(QStringLiteral("http://127.0.0.1:9/v1"), big_store()));
  ChatPage p;
  p.press_ai();
  FinanceAIDialog* popup = p.popup();
  idle_for(1000);
  typing(popup, "collapsed");
  {
    // Expanding draws the open conversation between events: until its last row is in the view.
    auto* view = popup->findChild<QTextBrowser*>(QStringLiteral("_conversation_browser"));
    const QString last = QString::fromStdString(chat_text(4999)).section(QLatin1Char('\n'), -1);
    Heartbeat beat;
    beat.start();
    QElapsedTimer t;
    t.start();
    popup->findChild<QPushButton*>(QStringLiteral("_conversation_toggle"))->click();
    run_until([&] { return view->document()->lastBlock().text().contains(last.left(40)); }, 60000);
    std::printf("  expand: the 5,000-message transcript drawn to its end in %.0f ms, longest block %.1f ms\n",
                double(t.nsecsElapsed()) / 1e6, beat.stop());
  }
  idle_for(1000);
  typing(popup, "expanded ");

  // A save: the hide stores the sessions through the page into "dashboard.json".
  std::vector<double> saves;
  for (int i = 0; i < 6; ++i) {
    QElapsedTimer t;
    t.start();
    popup->hide();
    saves.push_back(double(t.nsecsElapsed()) / 1e6);
    idle_for(200);
    popup->show();
    idle_for(300);
  }
  std::printf(
      "  a save of the sessions (popup hide): interface thread median %.1f ms, worst %.1f ms"
      " (goal <= 16 ms)\n",
      median(saves), worst(saves));
  std::fflush(stdout);
}

// Another session of 200 messages opened from the "≡" list (from one of 150) until its last row
// is in the view, with the longest time the interface thread did not answer meanwhile: in the
// expanded popup, and in the collapsed one (opening a session expands it).
void session_switch_figures() {
  write_chat_store(chat_settings(QStringLiteral("http://127.0.0.1:9/v1"), {150, 200}));
  ChatPage p;
  p.press_ai();
  FinanceAIDialog* popup = p.popup();
  idle_for(1000);
  auto* view = popup->findChild<QTextBrowser*>(QStringLiteral("_conversation_browser"));
  auto* toggle = popup->findChild<QPushButton*>(QStringLiteral("_conversation_toggle"));
  // Opens the session (the list's row press, as its own button sends it): the longest block, and
  // the time until the last row is in the view.
  const auto open = [&](bool to_long, double* drawn_ms) {
    popup->findChild<QPushButton*>(QStringLiteral("_history_btn"))->click();
    idle_for(200);
    const QString last = QString::fromStdString(chat_text(to_long ? 199 : 149)).section(QLatin1Char('\n'), -1);
    Heartbeat beat;
    beat.start();
    QElapsedTimer t;
    t.start();
    emit popup->sessions_dialog()->session_selected(QString::fromLatin1(to_long ? "session-1" : "session-0"));
    run_until([&] { return view->document()->lastBlock().text().contains(last.left(40)); });
    if (drawn_ms) *drawn_ms = double(t.nsecsElapsed()) / 1e6;
    idle_for(300);
    return beat.stop();
  };
  if (!popup->conversation_expanded()) toggle->click();
  idle_for(500);
  std::vector<double> blocks, drawn, collapsed;
  for (int i = 0; i < 5; ++i) {
    double ms = 0.0;
    blocks.push_back(open(true, &ms));
    drawn.push_back(ms);
    open(false, nullptr);
  }
  for (int i = 0; i < 5; ++i) {
    toggle->click();
    idle_for(300);
    collapsed.push_back(open(true, nullptr));
    open(false, nullptr);
  }
  std::printf(
      "another session of 200 messages opened in the expanded popup: drawn to its end in median %.1f ms;"
      " longest block median %.1f ms, worst %.1f ms (goal <= 16 ms); from the collapsed popup, which"
      " it expands: longest block median %.1f ms, worst %.1f ms\n",
      median(drawn), median(blocks), worst(blocks), median(collapsed), worst(collapsed));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The page reads and writes the data folder: keep the bench away from the user's files.
  QTemporaryDir home;
  qputenv("LOCALAPPDATA", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
  qputenv("VARNOK_NO_RESTART_ON_EXIT", "1");
  QApplication app(argc, argv);
  View v;
  g_view = &v;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const ordered_json messages = transcript(200);
  std::vector<double> ms;
  for (int i = 0; i < 30; ++i) {
    QElapsedTimer t;
    t.start();
    redraw(v.view, messages);
    ms.push_back(t.nsecsElapsed() / 1e6);
  }
  std::sort(ms.begin(), ms.end());
  std::printf("200-message redraw, whole, as one block (the popup draws it in slices): median %.2f ms, worst %.2f ms\n",
              ms[ms.size() / 2], ms.back());
  {
    // What the popup redraws now: the same transcript kept in step, a message stored at its end
    // (the pending row replaced by it), and a chunk of the pending reply.
    QTextBrowser view;
    view.resize(584, 560);
    view.show();
    ordered_json kept = transcript(200);
    TranscriptSync sync(&view, &kept, QStringLiteral("en"));
    sync.show(QStringLiteral("Thinking..."), QString());
    view.document()->size();
    std::vector<double> stored, chunk;
    QString pending;
    for (int i = 0; i < 30; ++i) {
      QElapsedTimer t;
      t.start();
      kept.push_back({{"role", i % 2 ? "assistant" : "user"}, {"content", "a stored message of a few words"}});
      sync.show(QString(), QString());
      view.document()->size();
      view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
      stored.push_back(t.nsecsElapsed() / 1e6);
      pending += QStringLiteral("word ");
      t.restart();
      sync.show(pending, QString());
      view.document()->size();
      view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
      chunk.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf(
        "200-message redraw as the popup does it: a stored message median %.2f ms, a chunk median %.2f ms"
        " (goal < 16 ms)\n",
        median(stored), median(chunk));
  }
  std::fflush(stdout);
  if (!qEnvironmentVariableIsSet("VARNOK_BENCH_NO_POPUP")) {
    popup_figures();
    session_switch_figures();
  }
  benchmark::Shutdown();
  return 0;
}
