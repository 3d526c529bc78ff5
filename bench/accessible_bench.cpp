// SPDX-License-Identifier: MIT
// What a screen reader's reads of the results area cost once an all-solutions calculation
// has filled it (offscreen, in-process, through QAccessible as Qt's AT-SPI bridge calls it).
//
//   ravelind-accessible-bench [--weight GRAMS] [benchmark options]
//   ravelind-accessible-bench --weight GRAMS --click-ratio RUNS
//
// --click-ratio times RUNS all-solutions clicks with the platform's accessibility off and as
// many with it on (as when a screen reader runs: every change event is made and passed on),
// alternating, and prints the medians and their ratio.
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>
#include <benchmark/benchmark.h>

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "main_window.h"
#include "results_view.h"

namespace {

QAccessibleTextInterface* text = nullptr;

void LineNearTheEnd(benchmark::State& state) {
  const int offset = text->characterCount() - 200;
  int start = 0;
  int end = 0;
  for (auto _ : state) {
    QString line = text->textAtOffset(offset, QAccessible::LineBoundary, &start, &end);
    benchmark::DoNotOptimize(line);
  }
}
BENCHMARK(LineNearTheEnd);

void WordNearTheEnd(benchmark::State& state) {
  const int offset = text->characterCount() - 200;
  int start = 0;
  int end = 0;
  for (auto _ : state) {
    QString word = text->textAtOffset(offset, QAccessible::WordBoundary, &start, &end);
    benchmark::DoNotOptimize(word);
  }
}
BENCHMARK(WordNearTheEnd);

void LineInTheMiddle(benchmark::State& state) {
  const int offset = text->characterCount() / 2;
  int start = 0;
  int end = 0;
  for (auto _ : state) {
    QString line = text->textAtOffset(offset, QAccessible::LineBoundary, &start, &end);
    benchmark::DoNotOptimize(line);
  }
}
BENCHMARK(LineInTheMiddle);

void CaretAndCount(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(text->cursorPosition());
    benchmark::DoNotOptimize(text->characterCount());
  }
}
BENCHMARK(CaretAndCount);

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int ClickRatio(const QString& weight, int runs) {
  auto window = std::make_unique<ravelind::TForm1>();
  window->show();
  window->findChild<QLineEdit*>(QStringLiteral("edtClientRightWeight"))->setText(weight);
  window->findChild<QRadioButton*>(QStringLiteral("rgrClientRightAllSol1"))->setChecked(true);
  auto* button = window->findChild<QPushButton*>(QStringLiteral("btnBottomCalc"));
  QPlatformAccessibility* platform = QGuiApplicationPrivate::platformIntegration()->accessibility();
  if (platform == nullptr) {
    std::fprintf(stderr, "no platform accessibility\n");
    return 1;
  }
  std::vector<double> off;
  std::vector<double> on;
  for (int run = 0; run < 2 * runs; ++run) {
    const bool reader = run % 2 == 1;
    platform->setActive(reader);
    QElapsedTimer timer;
    timer.start();
    button->click();
    (reader ? on : off).push_back(timer.nsecsElapsed() / 1e6);
  }
  platform->setActive(false);
  std::printf(
      "%s g, %d clicks each: without a reader %.0f ms, with %.0f ms (medians), ratio %.2f\n",
      qPrintable(weight), runs, Median(off), Median(on), Median(on) / Median(off));
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QString weight = QStringLiteral("300");
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--weight") == 0) {
      weight = QString::fromLocal8Bit(argv[i + 1]);
      for (int k = i; k + 2 < argc; ++k) argv[k] = argv[k + 2];
      argc -= 2;
      break;
    }
  QApplication app(argc, argv);
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--click-ratio") == 0)
      return ClickRatio(weight, std::atoi(argv[i + 1]));
  benchmark::Initialize(&argc, argv);

  auto window = std::make_unique<ravelind::TForm1>();
  window->show();
  window->findChild<QLineEdit*>(QStringLiteral("edtClientRightWeight"))->setText(weight);
  window->findChild<QRadioButton*>(QStringLiteral("rgrClientRightAllSol1"))->setChecked(true);
  window->findChild<QPushButton*>(QStringLiteral("btnBottomCalc"))->click();
  auto* view = window->findChild<ravelind::ResultsView*>(QStringLiteral("memClientClient"));
  text = QAccessible::queryAccessibleInterface(view)->textInterface();

  // The first read takes in every line appended since the index was last asked.
  QElapsedTimer first;
  first.start();
  const int count = text->characterCount();
  const qint64 firstNs = first.nsecsElapsed();
  std::printf("%lld lines, %d characters; first read (index built): %.1f ms\n",
              static_cast<long long>(view->LineCount()), count, firstNs / 1e6);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
