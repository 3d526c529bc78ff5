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
//   ravelind-window-bench --copy [--order large|small] WEIGHT
//       fills the results area with an all-solutions calculation, then selects all and copies:
//       the copy's time and the resident memory it adds (peak and after)
//   ravelind-window-bench --soak [--dump FILE] [--order large|small] WEIGHT
//       an all-solutions calculation left to run until it ends or the window stops it: lines
//       kept, notices, memory, and how late posted events are handled throughout; --dump
//       writes the results area's lines to FILE
//   ravelind-window-bench --paint [--order large|small] WEIGHT
//       fills the results area with an all-solutions calculation, then times repaints of the
//       results area at its end, as each display of new lines during a calculation does
//   ravelind-window-bench --read-clipboard
//       what another program pastes from the clipboard: its text/plain bytes, counted
#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/quiet_host.h"
#include "engine/click.h"
#include "engine/result_line.h"
#include "main_window.h"
#include "results_view.h"
#include "tests/ui/notice_closer.h"

namespace {

using ravelind::TForm1;

struct Options {
  bool all = false;
  bool smallFirst = false;
  int repeat = 5;
  double latencySeconds = 0;
  long memoryLines = 0;
  bool copy = false;
  bool paint = false;
  bool soak = false;
  bool readClipboard = false;
  QString dump;
  QString weight = QStringLiteral("100");
};

// Buffers the lines as ravelind-cli does and hands each full buffer on (here: drops it, as
// writing to /dev/null would), with the controls fixed and pumps that do nothing: the
// engine's own cost.
class CollectingHost final : public ravelind::QuietHost {
 public:
  static constexpr std::size_t kOutputBuffer = 1 << 16;

  CollectingHost(std::string entry, bool all, bool smallFirst)
      : QuietHost(std::move(entry)), all_(all), smallFirst_(smallFirst) {}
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
  ravelind::RegionalSettings GetRegionalSettings() override {
    return ravelind::SystemRegionalSettings();
  }
  long Lines() const { return lines_; }

 private:
  bool all_;
  bool smallFirst_;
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

// A field of /proc/self/status or /proc/meminfo in bytes (they are given in kB).
long ProcField(const char* file, const char* field) {
  std::ifstream in(file);
  std::string line;
  const std::string prefix = std::string(field) + ':';
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) != 0) continue;
    std::istringstream value(line.substr(prefix.size()));
    long kilobytes = 0;
    value >> kilobytes;
    return kilobytes * 1024;
  }
  return -1;
}

long Status(const char* field) {
  return ProcField("/proc/self/status", field);
}

double MiB(long bytes) {
  return bytes / 1048576.0;
}

// Lets VmHWM start again from the current resident size.
void ResetPeakResident() {
  std::ofstream("/proc/self/clear_refs") << "5";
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
  const ravelind::CountVector counts{34, 2, 4, 0, 0, 0, 0, 0};
  ravelind::SolutionLineBuilder builder(',');
  const ravelind::Solution solution(builder, counts, ravelind::MassTotal(counts),
                                    ravelind::SearchOrder::LargeFirst);
  const std::size_t lineBytes = solution.Text().size();
  malloc_trim(0);
  const long heapBefore = HeapInUse();
  const long residentBefore = ResidentBytes();
  // As a calculation delivers them: appended one by one, pumped after each.
  ravelind::UiHost& host = form;
  QElapsedTimer elapsed;
  elapsed.start();
  host.SetRunning(true);
  for (long i = 0; i < options.memoryLines; ++i) {
    host.AppendSolution(solution);
    host.PumpEvents();
  }
  host.SetRunning(false);
  host.AppendLine("");
  QCoreApplication::processEvents();
  malloc_trim(0);
  const long heap = HeapInUse() - heapBefore;
  const long resident = ResidentBytes() - residentBefore;
  std::printf("%ld solution lines of %zu bytes, appended and shown in %.0f ms\n",
              options.memoryLines, lineBytes, elapsed.nsecsElapsed() / 1e6);
  // The results area maps its chunks directly; the heap holds only the rest.
  std::printf("  heap in use  +%.1f MiB = %.0f bytes per line (without the results' chunks)\n",
              heap / 1048576.0, double(heap) / options.memoryLines);
  std::printf("  resident     +%.1f MiB = %.0f bytes per line\n", resident / 1048576.0,
              double(resident) / options.memoryLines);
  return 0;
}

// Runs the calculation set up in `options` through the window's button; returns its time.
double RunCalculation(TForm1& form) {
  auto* button = Find<QPushButton>(form, "btnBottomCalc");
  QElapsedTimer timer;
  timer.start();
  button->click();
  return timer.nsecsElapsed() / 1e9;
}

// Reads and closes every notice while it lives, as a user would with OK.
struct NoticeReader {
  QStringList texts;
  long availableAtNotice = -1;
  long residentAtNotice = -1;
  ravelind::NoticeCloser closer{[this](QMessageBox& box) {
                                  texts.append(box.text());
                                  availableAtNotice = ProcField("/proc/meminfo", "MemAvailable");
                                  residentAtNotice = Status("VmRSS");
                                  box.accept();
                                },
                                20};
};

int MeasurePaint(const Options& options) {
  TForm1 form;
  form.show();
  SetUp(form, options);
  SettleDown();
  NoticeReader notices;
  RunCalculation(form);
  auto* memo = Find<ravelind::ResultsView>(form, "memClientClient");
  SettleDown();
  const auto timeRepaints = [&](QWidget* widget, const char* what) {
    std::vector<double> paints;
    for (int i = 0; i < 5 * options.repeat; ++i) {
      QElapsedTimer timer;
      timer.start();
      widget->repaint();
      paints.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("  repaint of %-18s (%4d x %3d px), median of %zu: %6.2f ms (min %.2f)\n", what,
                widget->width(), widget->height(), paints.size(), Median(paints),
                *std::min_element(paints.begin(), paints.end()));
  };
  std::printf("weight %s, %s first: %lld lines\n", options.weight.toUtf8().constData(),
              options.smallFirst ? "small" : "large", static_cast<long long>(memo->LineCount()));
  timeRepaints(memo->viewport(), "the results area");
  timeRepaints(Find<QWidget>(form, "prbClientClientTop1"), "the progress bar");
  timeRepaints(&form, "the window");
  return 0;
}

int MeasureCopy(const Options& options) {
  TForm1 form;
  form.show();
  SetUp(form, options);
  SettleDown();
  NoticeReader notices;
  const double calculation = RunCalculation(form);
  auto* memo = Find<ravelind::ResultsView>(form, "memClientClient");
  memo->setFocus();
  SettleDown();
  const long residentBefore = Status("VmRSS");
  ResetPeakResident();
  QElapsedTimer timer;
  const double cpu = ThreadCpuMs();
  timer.start();
  memo->SelectAll();
  memo->Copy();
  const double copy = timer.nsecsElapsed() / 1e6;
  const double copyCpu = ThreadCpuMs() - cpu;
  const long peak = Status("VmHWM");
  const long resident = Status("VmRSS");
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  std::printf("weight %s, all solutions, %s first: %lld lines in %.2f s\n",
              options.weight.toUtf8().constData(), options.smallFirst ? "small" : "large",
              static_cast<long long>(memo->LineCount()), calculation);
  std::printf("  select all and copy  %.0f ms, thread CPU %.0f ms\n", copy, copyCpu);
  std::printf("  resident before %.0f MiB, peak during copy +%.0f MiB, after +%.0f MiB\n",
              MiB(residentBefore), MiB(peak - residentBefore), MiB(resident - residentBefore));
  std::printf("  clipboard formats: %s\n",
              mime ? mime->formats().join(QStringLiteral(", ")).toUtf8().constData() : "none");
  for (const QString& text : notices.texts)
    std::printf("  notice: %s\n", text.toUtf8().constData());
  return 0;
}

// Posts an event every millisecond from a thread of its own and records how long each waited
// for the window's thread: the delay any input would see.
class LatencyProbe : public QObject {
 public:
  using Clock = std::chrono::steady_clock;

  LatencyProbe()
      : thread_([this](std::stop_token stop) {
          while (!stop.stop_requested()) {
            QCoreApplication::postEvent(this, new Probe(Clock::now()));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  ~LatencyProbe() override {
    thread_.request_stop();
    thread_.join();
    QCoreApplication::removePostedEvents(this);
  }
  void Stop() { thread_.request_stop(); }
  std::vector<double> delays;  // ms

 protected:
  bool event(QEvent* event) override {
    if (event->type() != kType) return QObject::event(event);
    const auto delay = Clock::now() - static_cast<Probe*>(event)->posted;
    delays.push_back(std::chrono::duration<double, std::milli>(delay).count());
    return true;
  }

 private:
  static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 1);
  struct Probe : QEvent {
    explicit Probe(Clock::time_point at) : QEvent(kType), posted(at) {}
    Clock::time_point posted;
  };
  std::jthread thread_;
};

// The results area's lines after the first (the initial text), one a line.
bool Dump(const ravelind::ResultsView& memo, qsizetype lines, const QString& path) {
  std::FILE* out = std::fopen(path.toLocal8Bit().constData(), "w");
  if (out == nullptr) return false;
  for (qsizetype i = 1; i < lines; ++i) {
    const QByteArray line = memo.Line(i).toUtf8();
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), out);
    std::fputc('\n', out);
  }
  return std::fclose(out) == 0;
}

int Soak(const Options& options) {
  TForm1 form;
  form.show();
  SetUp(form, options);
  SettleDown();
  const long residentBefore = Status("VmRSS");
  NoticeReader notices;
  auto probe = std::make_unique<LatencyProbe>();
  const double seconds = RunCalculation(form);
  probe->Stop();
  std::vector<double> delays = std::move(probe->delays);
  probe.reset();
  std::sort(delays.begin(), delays.end());

  auto* memo = Find<ravelind::ResultsView>(form, "memClientClient");
  const qsizetype lines = memo->LineCount();
  std::printf("weight %s, all solutions, %s first: %.1f s, %lld lines in the results area\n",
              options.weight.toUtf8().constData(), options.smallFirst ? "small" : "large", seconds,
              static_cast<long long>(lines));
  for (qsizetype i = std::max<qsizetype>(1, lines - 3); i < lines; ++i)
    std::printf("  line %lld: \"%s\"\n", static_cast<long long>(i),
                memo->Line(i).toUtf8().constData());
  for (const QString& text : notices.texts)
    std::printf("  notice: %s\n", text.toUtf8().constData());
  if (notices.availableAtNotice >= 0)
    std::printf("  at the notice: resident %.0f MiB, MemAvailable %.0f MiB\n",
                MiB(notices.residentAtNotice), MiB(notices.availableAtNotice));
  std::printf(
      "  resident at start %.0f MiB, at the end %.0f MiB (peak %.0f MiB), VmSize %.0f MiB\n",
      MiB(residentBefore), MiB(Status("VmRSS")), MiB(Status("VmHWM")), MiB(Status("VmSize")));
  std::printf("  MemAvailable at the end %.0f MiB of %.0f MiB\n",
              MiB(ProcField("/proc/meminfo", "MemAvailable")),
              MiB(ProcField("/proc/meminfo", "MemTotal")));
  if (!delays.empty())
    std::printf("  %zu posted events: delay median %.2f ms, 99th percentile %.2f ms, max %.1f ms\n",
                delays.size(), delays[delays.size() / 2], delays[delays.size() * 99 / 100],
                delays.back());
  // Still usable: a small calculation after it.
  Find<QLineEdit>(form, "edtClientRightWeight")->setText(QStringLiteral("50"));
  Find<QRadioButton>(form, "rgrClientRightAllSol0")->setChecked(true);
  RunCalculation(form);
  std::printf("  a 50 g click after it added %lld lines; notices now %lld\n",
              static_cast<long long>(memo->LineCount() - lines),
              static_cast<long long>(notices.texts.size()));
  if (!options.dump.isEmpty()) {
    if (!Dump(*memo, lines, options.dump)) return 1;
  }
  // Copying all of it, then replacing all of it by one typed character.
  const qsizetype noticesBefore = notices.texts.size();
  QElapsedTimer timer;
  timer.start();
  memo->SelectAll();
  memo->Copy();
  QCoreApplication::processEvents();
  std::printf(
      "  select all and copy: %.0f ms, %s\n", timer.nsecsElapsed() / 1e6,
      notices.texts.size() > noticesBefore ? notices.texts.last().toUtf8().constData() : "copied");
  timer.restart();
  memo->SelectAll();
  memo->InsertText(QStringLiteral("x"));
  QCoreApplication::processEvents();
  std::printf("  select all and type: %.0f ms, %lld lines left, resident %.0f MiB\n",
              timer.nsecsElapsed() / 1e6, static_cast<long long>(memo->LineCount()),
              MiB(Status("VmRSS")));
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
    } else if (argument == QLatin1String("--copy")) {
      options.copy = options.all = true;
    } else if (argument == QLatin1String("--paint")) {
      options.paint = options.all = true;
    } else if (argument == QLatin1String("--soak")) {
      options.soak = options.all = true;
    } else if (argument == QLatin1String("--read-clipboard")) {
      options.readClipboard = true;
    } else if (argument == QLatin1String("--dump")) {
      options.dump = value();
    } else if (argument.startsWith(QLatin1Char('-')) && argument.size() > 1 &&
               !argument[1].isDigit()) {
      // Anything else that looks like an option; taken as a weight, its notice would wait for
      // an OK nobody can click offscreen.
      std::fputs(
          "usage: ravelind-window-bench [--all] [--order large|small] [--repeat N] WEIGHT\n"
          "       ravelind-window-bench --latency SECONDS [--order large|small] WEIGHT\n"
          "       ravelind-window-bench --memory LINES\n"
          "       ravelind-window-bench --copy [--order large|small] WEIGHT\n"
          "       ravelind-window-bench --soak [--dump FILE] [--order large|small] WEIGHT\n"
          "       ravelind-window-bench --paint [--order large|small] WEIGHT\n"
          "       ravelind-window-bench --read-clipboard\n",
          argument == QLatin1String("--help") ? stdout : stderr);
      return argument == QLatin1String("--help") ? 0 : 2;
    } else {
      options.weight = argument;
    }
  }
  if (options.memoryLines > 0) return MeasureMemory(options);
  if (options.copy) return MeasureCopy(options);
  if (options.paint) return MeasurePaint(options);
  if (options.readClipboard) {
    QElapsedTimer timer;
    timer.start();
    const QByteArray text =
        QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("text/plain"));
    std::printf("%lld bytes, %lld lines in %.0f ms\n", static_cast<long long>(text.size()),
                static_cast<long long>(text.count('\n') + (text.isEmpty() ? 0 : 1)),
                timer.nsecsElapsed() / 1e6);
    return 0;
  }
  if (options.soak) return Soak(options);
  if (options.latencySeconds > 0) return MeasureLatency(options);
  return TimeClicks(options);
}
