// SPDX-License-Identifier: MIT
// Times calculations through the real window (offscreen unless QT_QPA_PLATFORM says otherwise),
// measures how late input is handled while one runs, and what a stored result line costs.
//
//   ravelind-window-bench [--all] [--order large|small] [--repeat N] WEIGHT
//       the click's time through the window, and through a host that only collects the lines
//       in memory as ravelind-cli does (same process, same engine)
//   ravelind-window-bench --latency SECONDS [--order large|small] WEIGHT
//       a 1 ms timer's lateness during an all-solutions calculation stopped after SECONDS
//   ravelind-window-bench --memory LINES
//       heap and resident memory per line for LINES solution lines in the results area
#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/calculation_run.h"
#include "engine/result_line.h"
#include "main_window.h"
#include "results_view.h"

namespace {

using ravelind::TForm1;

struct Options {
  bool all = false;
  bool smallFirst = false;
  int repeat = 5;
  double latencySeconds = 0;
  long memoryLines = 0;
  QString weight = QStringLiteral("100");
};

// Buffers the lines as ravelind-cli does and hands each full buffer on (here: drops it, as
// writing to /dev/null would), with the controls fixed and pumps that do nothing: the
// engine's own cost.
class CollectingHost final : public ravelind::UiHost {
 public:
  static constexpr std::size_t kOutputBuffer = 1 << 16;

  CollectingHost(std::string entry, bool all, bool smallFirst)
      : entry_(std::move(entry)), all_(all), smallFirst_(smallFirst) {}
  std::string GetEntryText() override { return entry_; }
  void SetEntryText(std::string_view text) override { entry_ = text; }
  bool GetTick(int) override { return true; }
  ravelind::SearchOrder GetOrderIndex() override {
    return smallFirst_ ? ravelind::SearchOrder::SmallFirst : ravelind::SearchOrder::LargeFirst;
  }
  ravelind::SolutionMode GetCalculationIndex() override {
    return all_ ? ravelind::SolutionMode::AllSolutions : ravelind::SolutionMode::OneSolution;
  }
  void AppendLine(std::string_view line) override {
    output_.append(line);
    output_.push_back('\n');
    if (output_.size() >= kOutputBuffer) output_.clear();
    ++lines_;
  }
  void ShowNotice(std::string_view) override {}
  void PumpEvents() override {}
  void SetProgress(int) override {}
  void SetProgressText(std::string_view) override {}
  void SetButtonCaption(std::string_view) override {}
  void SetButtonDefault(bool) override {}
  bool GetRunning() override { return running_; }
  void SetRunning(bool running) override { running_ = running; }
  ravelind::RegionalSettings GetRegionalSettings() override {
    const QLocale locale = QLocale::system();
    return {locale.decimalPoint().toStdString(), locale.groupSeparator().toStdString()};
  }
  long Lines() const { return lines_; }

 private:
  std::string entry_;
  bool all_;
  bool smallFirst_;
  bool running_ = false;
  std::string output_;
  long lines_ = 0;
};

long ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

long HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<long>(info.uordblks + info.hblkhd);
}

template <typename T>
T* Find(TForm1& window, const char* name) {
  return window.findChild<T*>(QString::fromLatin1(name));
}

void SetUp(TForm1& window, const Options& options) {
  Find<QLineEdit>(window, "edtClientRightWeight")->setText(options.weight);
  Find<QRadioButton>(window, options.smallFirst ? "rgrClientRightOrder1" : "rgrClientRightOrder0")
      ->setChecked(true);
  Find<QRadioButton>(window, options.all ? "rgrClientRightAllSol1" : "rgrClientRightAllSol0")
      ->setChecked(true);
}

// CPU time of the calling thread: on a shared machine it shows what the click costs the
// window's thread itself, beside the wall-clock time.
double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// The window as a user finds it before a click: shown, painted, nothing pending.
void SettleDown() {
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int TimeClicks(const Options& options) {
  std::vector<double> window, windowCpu;
  std::vector<double> collecting, collectingCpu;
  long lines = 0;
  for (int i = 0; i < options.repeat; ++i) {
    {
      TForm1 form;
      form.show();
      SetUp(form, options);
      SettleDown();
      auto* button = Find<QPushButton>(form, "btnBottomCalc");
      QElapsedTimer timer;
      const double cpu = ThreadCpuMs();
      timer.start();
      button->click();
      window.push_back(timer.nsecsElapsed() / 1e6);
      windowCpu.push_back(ThreadCpuMs() - cpu);
      lines = Find<ravelind::ResultsView>(form, "memClientClient")->LineCount() - 1;
    }
    CollectingHost host(options.weight.toStdString(), options.all, options.smallFirst);
    ravelind::CoinSearchEngine engine(host);
    QElapsedTimer timer;
    const double cpu = ThreadCpuMs();
    timer.start();
    engine.btnBottomCalcClick();
    collecting.push_back(timer.nsecsElapsed() / 1e6);
    collectingCpu.push_back(ThreadCpuMs() - cpu);
  }
  const double w = Median(window);
  const double c = Median(collecting);
  std::printf("weight %s, %s, %s first: %ld lines, median of %d\n",
              options.weight.toUtf8().constData(), options.all ? "all solutions" : "one solution",
              options.smallFirst ? "small" : "large", lines, options.repeat);
  std::printf("  window click          %10.3f ms (min %.3f), thread CPU %.3f ms\n", w,
              *std::min_element(window.begin(), window.end()), Median(windowCpu));
  std::printf("  collecting host click %10.3f ms (min %.3f), thread CPU %.3f ms\n", c,
              *std::min_element(collecting.begin(), collecting.end()), Median(collectingCpu));
  std::printf("  ratio                 %10.2f (thread CPU %.2f)\n", w / c,
              Median(windowCpu) / Median(collectingCpu));
  return 0;
}

int MeasureLatency(const Options& options) {
  TForm1 form;
  form.show();
  SetUp(form, options);
  SettleDown();
  auto* button = Find<QPushButton>(form, "btnBottomCalc");

  std::vector<double> gaps;
  QElapsedTimer clock;
  qint64 last = -1;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    if (last >= 0) gaps.push_back((now - last) / 1e6);
    last = now;
  });
  QTimer::singleShot(static_cast<int>(options.latencySeconds * 1000), button,
                     [button] { button->click(); });
  QTimer::singleShot(0, [&] {
    clock.start();
    ticker.start(1);
  });
  button->click();
  ticker.stop();
  if (gaps.empty()) {
    std::printf("the calculation ended before the timer ran\n");
    return 1;
  }
  std::sort(gaps.begin(), gaps.end());
  const long lines = Find<ravelind::ResultsView>(form, "memClientClient")->LineCount() - 1;
  std::printf("1 ms timer during %.1f s of weight %s, all solutions, %s first (%ld lines):\n",
              options.latencySeconds, options.weight.toUtf8().constData(),
              options.smallFirst ? "small" : "large", lines);
  std::printf("  %zu ticks, gap median %.2f ms, 99th percentile %.2f ms, max %.2f ms\n",
              gaps.size(), gaps[gaps.size() / 2], gaps[gaps.size() * 99 / 100], gaps.back());
  return 0;
}

int MeasureMemory(const Options& options) {
  TForm1 form;
  form.show();
  SettleDown();
  const std::string line =
      ravelind::SolutionLine({34, 2, 4, 0, 0, 0, 0, 0}, ravelind::SearchOrder::LargeFirst, ',');
  malloc_trim(0);
  const long heapBefore = HeapInUse();
  const long residentBefore = ResidentBytes();
  // As a calculation delivers them: appended one by one, pumped after each.
  ravelind::UiHost& host = form;
  QElapsedTimer elapsed;
  elapsed.start();
  host.SetRunning(true);
  for (long i = 0; i < options.memoryLines; ++i) {
    host.AppendLine(line);
    host.PumpEvents();
  }
  host.SetRunning(false);
  host.AppendLine("");
  QCoreApplication::processEvents();
  malloc_trim(0);
  const long heap = HeapInUse() - heapBefore;
  const long resident = ResidentBytes() - residentBefore;
  std::printf("%ld lines of %zu characters, appended and shown in %.0f ms\n", options.memoryLines,
              line.size(), elapsed.nsecsElapsed() / 1e6);
  // The results area maps its chunks directly; the heap holds only the rest.
  std::printf("  heap in use  +%.1f MiB = %.0f bytes per line (without the results' chunks)\n",
              heap / 1048576.0, double(heap) / options.memoryLines);
  std::printf("  resident     +%.1f MiB = %.0f bytes per line\n", resident / 1048576.0,
              double(resident) / options.memoryLines);
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  Options options;
  const QStringList arguments = QCoreApplication::arguments().mid(1);
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    const auto value = [&] { return i + 1 < arguments.size() ? arguments[++i] : QString(); };
    if (argument == QLatin1String("--all")) {
      options.all = true;
    } else if (argument == QLatin1String("--order")) {
      options.smallFirst = value() == QLatin1String("small");
    } else if (argument == QLatin1String("--repeat")) {
      options.repeat = std::max(1, value().toInt());
    } else if (argument == QLatin1String("--latency")) {
      options.latencySeconds = value().toDouble();
      options.all = true;
    } else if (argument == QLatin1String("--memory")) {
      options.memoryLines = value().toLong();
    } else if (argument.startsWith(QLatin1Char('-')) && argument.size() > 1 &&
               !argument[1].isDigit()) {
      // Anything else that looks like an option; taken as a weight, its notice would wait for
      // an OK nobody can click offscreen.
      std::fputs(
          "usage: ravelind-window-bench [--all] [--order large|small] [--repeat N] WEIGHT\n"
          "       ravelind-window-bench --latency SECONDS [--order large|small] WEIGHT\n"
          "       ravelind-window-bench --memory LINES\n",
          argument == QLatin1String("--help") ? stdout : stderr);
      return argument == QLatin1String("--help") ? 0 : 2;
    } else {
      options.weight = argument;
    }
  }
  if (options.memoryLines > 0) return MeasureMemory(options);
  if (options.latencySeconds > 0) return MeasureLatency(options);
  return TimeClicks(options);
}
