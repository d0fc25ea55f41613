// One redraw of the chat popup's transcript: the HTML of 200 messages of about 300 characters,
// set into a transcript view of the popup's width, laid out and scrolled to the bottom.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTextBrowser>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "assistant/chat_transcript.h"
#include "assistant_ui/transcript_view.h"

using namespace varnok;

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

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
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
  std::printf("200-message redraw: median %.2f ms, worst %.2f ms (goal < 16 ms)\n", ms[ms.size() / 2], ms.back());
  std::fflush(stdout);
  benchmark::Shutdown();
  return 0;
}
