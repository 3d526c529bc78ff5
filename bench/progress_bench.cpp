// SPDX-License-Identifier: MIT
// The progress bar against time, on whole clicks with a host that records every position and
// text the engine shows and keeps the lines in a 64 KiB buffer as ravelind-cli does:
//
//   build/bench/progress_bench [--repeat N]
//   build/bench/progress_bench --fit
//
// Prints, for all solutions at 300 g and 400 g in both orders, the bar's position at each
// tenth of the pass's processor time (a bar that moves evenly with time reads 100, 200, … 900) and
// the largest distance from that; then the count each pass showed at its start against the lines it
// wrote, for these and a few passes whose count is an estimate; then what working the count out
// costs, and the work per outermost count that the bar's map weighs the lines by. With --fit it
// times the same passes under each count of the outermost coin instead and fits the time there
// to a · lines + b · nodes (least squares, weighted by 1 / lines), which gives the map's node
// weight b / a.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/click.h"
#include "engine/search/pass_line_count.h"

namespace ravelind {
namespace {

using Clock = std::chrono::steady_clock;

// The click's own processor time: the machines are shared, and another program's share of
// a core would show as a bend in the bar's curve.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

class RecordingHost : public UiHost {
 public:
  struct Position {
    double seconds;
    int value;
  };
  struct Pass {
    std::string firstText;  // shown at its start
    std::string lastText;   // shown when it was over
    std::int64_t lines = 0;
    double start = 0;  // seconds since the click
    double end = 0;
    std::vector<Position> positions;
  };

  RecordingHost(std::string entry, unsigned coins, SearchOrder order)
      : entry_(std::move(entry)), coins_(coins), order_(order) {}

  std::vector<Pass> passes;
  // Line counts of the first pass at which the time is taken, and the times.
  std::vector<std::int64_t> marks;
  std::vector<double> markSeconds;

  std::string GetEntryText() override { return entry_; }
  void SetEntryText(std::string_view text) override { entry_ = text; }
  bool GetTick(int coin) override { return (coins_ >> coin) & 1; }
  SearchOrder GetOrderIndex() override { return order_; }
  SolutionMode GetCalculationIndex() override { return SolutionMode::AllSolutions; }
  void AppendLine(std::string_view line) override {
    if (used_ + line.size() + 1 > sizeof buffer_) used_ = 0;  // "written"
    std::memcpy(buffer_ + used_, line.data(), line.size());
    used_ += line.size();
    buffer_[used_++] = '\n';
    if (!passes.empty() && line.find(" Münzen (") != std::string_view::npos) {
      ++passes.back().lines;
      if (next_ < marks.size() && passes.back().lines == marks[next_]) {
        markSeconds.push_back(Seconds());
        ++next_;
      }
    }
  }
  void ShowNotice(std::string_view) override {}
  void PumpEvents() override {}
  void SetProgress(int position) override {
    if (passes.empty()) return;  // the click's own 0
    const double now = Seconds();
    passes.back().positions.push_back({now, position});
    if (position == 1000) passes.back().end = now;
  }
  void SetProgressText(std::string_view text) override {
    if (text.empty()) return;
    if (text.starts_with("0 % ")) {  // only a pass's start shows 0 %
      passes.push_back({});
      passes.back().firstText = text;
      passes.back().start = Seconds();
    }
    if (!passes.empty() && text.starts_with("100 % ")) passes.back().lastText = text;
  }
  void SetButtonCaption(std::string_view) override {}
  void SetButtonDefault(bool) override {}
  bool GetRunning() override { return running_; }
  void SetRunning(bool running) override { running_ = running; }
  RegionalSettings GetRegionalSettings() override { return {",", "."}; }

  void StartClock() { start_ = ThreadSeconds(); }

 private:
  double Seconds() const { return ThreadSeconds() - start_; }

  std::string entry_;
  unsigned coins_;
  SearchOrder order_;
  bool running_ = false;
  double start_ = 0;
  char buffer_[1 << 16];
  std::size_t used_ = 0;
  std::size_t next_ = 0;
};

const char* OrderName(SearchOrder order) {
  return order == SearchOrder::LargeFirst ? "large" : "small";
}

std::vector<RecordingHost::Pass> Click(const char* entry, unsigned coins, SearchOrder order) {
  auto host = std::make_unique<RecordingHost>(entry, coins, order);
  CoinSearchEngine engine(*host);
  host->StartClock();
  engine.btnBottomCalcClick();
  return host->passes;
}

// The position shown at `seconds` after the pass's start.
int PositionAt(const RecordingHost::Pass& pass, double seconds) {
  int value = 0;
  for (const auto& p : pass.positions)
    if (p.seconds - pass.start <= seconds) value = p.value;
  return value;
}

void TenthsTable(int repeat) {
  std::printf(
      "All solutions, all coins: the bar at each tenth of the pass's processor time (median of "
      "%d)\n\n",
      repeat);
  std::printf(
      "| weight | order | time | 10%% | 20%% | 30%% | 40%% | 50%% | 60%% | 70%% | 80%% | 90%% |"
      " largest distance |\n|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (const char* entry : {"300", "400"}) {
    for (SearchOrder order : {SearchOrder::LargeFirst, SearchOrder::SmallFirst}) {
      std::vector<std::vector<int>> rows;
      std::vector<double> times;
      for (int r = 0; r < repeat; ++r) {
        const auto passes = Click(entry, 0xFF, order);
        if (passes.size() != 1) {
          std::fprintf(stderr, "%s g: %zu passes\n", entry, passes.size());
          std::exit(1);
        }
        const auto& pass = passes[0];
        const double time = pass.end - pass.start;
        std::vector<int> row;
        for (int tenth = 1; tenth <= 9; ++tenth) row.push_back(PositionAt(pass, time * tenth / 10));
        rows.push_back(row);
        times.push_back(time);
      }
      std::vector<int> median;
      int largest = 0;
      for (int tenth = 0; tenth < 9; ++tenth) {
        std::vector<int> values;
        for (const auto& row : rows) values.push_back(row[static_cast<std::size_t>(tenth)]);
        std::sort(values.begin(), values.end());
        median.push_back(values[values.size() / 2]);
        largest = std::max(largest, std::abs(median.back() - 100 * (tenth + 1)));
      }
      std::sort(times.begin(), times.end());
      std::printf("| %s g | %s | %.2f s |", entry, OrderName(order), times[times.size() / 2]);
      for (int v : median) std::printf(" %d |", v);
      std::printf(" %d |\n", largest);
    }
  }
}

void CountTable() {
  struct Case {
    const char* entry;
    unsigned coins;
    const char* coinNames;
  };
  const Case cases[] = {
      {"300", 0xFF, "all"},
      {"400", 0xFF, "all"},
      {"100000,02", 0xE0, "50 Cent, 1 and 2 Euro"},
      {"276713,36", 0x28, "10 and 50 Cent"},
      {"5000", 0x03, "1 and 2 Cent"},
      {"22,99", 0xFF, "all"},
      {"5", 0x80, "2 Euro"},
  };
  std::printf("\nThe count shown at each pass's start against the lines it wrote\n\n");
  std::printf(
      "| weight | coins | order | pass | shown at the start | lines written |\n"
      "|---|---|---|---|---|---|\n");
  for (const Case& c : cases) {
    for (SearchOrder order : {SearchOrder::LargeFirst, SearchOrder::SmallFirst}) {
      const auto passes = Click(c.entry, c.coins, order);
      for (std::size_t i = 0; i < passes.size(); ++i)
        std::printf("| %s g | %s | %s | %zu | %s | %lld |\n", c.entry, c.coinNames,
                    OrderName(order), i + 1, passes[i].firstText.c_str(),
                    static_cast<long long>(passes[i].lines));
    }
  }
}

void CostTable() {
  struct Case {
    const char* name;
    double weight;
    unsigned coins;
    double tolerance;
  };
  const Case cases[] = {
      {"300 g, all coins", 300, 0xFF, kExactTolerance},
      {"400 g, all coins", 400, 0xFF, kExactTolerance},
      {"1000 g, all coins", 1000, 0xFF, kExactTolerance},
      {"2500 g, all coins", 2500, 0xFF, kExactTolerance},
      {"2600 g, all coins (estimate)", 2600, 0xFF, kExactTolerance},
      {"1000000 g, all coins (estimate)", 1000000, 0xFF, kExactTolerance},
      {"5000 g, 1 and 2 Cent", 5000, 0x03, kExactTolerance},
      {"5 g, 2 Euro, tolerance 1 (nothing)", 5, 0x80, 1},
      {"999999,98 g, 1 Cent (nothing)", 999999.98, 0x01, kExactTolerance},
  };
  std::printf(
      "\nWorking the count out, and the work per outermost count for the bar's map (median of 101 "
      "calls)\n\n| pass | count | time | map | time |\n|---|---|---|---|---|\n");
  for (const Case& c : cases) {
    PassInput input{c.weight, c.tolerance, {}, SearchOrder::LargeFirst};
    for (int k = 0; k < kCoinCount; ++k)
      if ((c.coins >> k) & 1)
        input.bound[k] =
            static_cast<std::int32_t>(std::nearbyint(c.weight / CoinTable[k].mass)) + 1;
    std::vector<double> micros;
    PassLineCount count;
    for (int r = 0; r < 101; ++r) {
      const auto start = Clock::now();
      count = CountPassLines(input);
      micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::vector<double> mapMicros;
    std::size_t counts = 0;
    for (int r = 0; r < 101; ++r) {
      const auto start = Clock::now();
      counts = CountOuterCountWork(input).size();
      mapMicros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    std::sort(mapMicros.begin(), mapMicros.end());
    std::printf("| %s | %s%.6g | %.1f µs | %zu counts | %.1f µs |\n", c.name,
                count.exact ? "" : "≈ ", count.lines, micros[micros.size() / 2], counts,
                mapMicros[mapMicros.size() / 2]);
  }
}

void FitNodeWeight() {
  std::printf(
      "Time under each count of the outermost coin, fitted to a · lines + b · nodes\n\n"
      "| weight | order | counts | a | b | b / a |\n|---|---|---|---|---|---|\n");
  for (double weight : {300.0, 400.0}) {
    for (SearchOrder order : {SearchOrder::LargeFirst, SearchOrder::SmallFirst}) {
      PassInput input{weight, kExactTolerance, {}, order};
      for (int k = 0; k < kCoinCount; ++k)
        input.bound[k] = static_cast<std::int32_t>(std::nearbyint(weight / CoinTable[k].mass)) + 1;
      const std::vector<OuterCountWork> work = CountOuterCountWork(input);
      const std::string entry = std::to_string(static_cast<int>(weight));
      auto host = std::make_unique<RecordingHost>(entry, 0xFF, order);
      std::int64_t lines = 0;
      for (const OuterCountWork& w : work) host->marks.push_back(lines += w.lines);
      CoinSearchEngine engine(*host);
      host->StartClock();
      engine.btnBottomCalcClick();
      // The first count carries the pass's start (the search's tables); counts of a few lines
      // are mostly the clock's noise.
      double ll = 0, ln = 0, nn = 0, lt = 0, nt = 0;
      for (std::size_t i = 1; i < work.size() && i < host->markSeconds.size(); ++i) {
        const auto l = static_cast<double>(work[i].lines);
        if (l < 1000) continue;
        const double n = work[i].nodes;
        const double t = host->markSeconds[i] - host->markSeconds[i - 1];
        ll += l;  // l · l / l
        ln += n;
        nn += n * n / l;
        lt += t;
        nt += n * t / l;
      }
      const double det = ll * nn - ln * ln;
      const double a = (lt * nn - nt * ln) / det;
      const double b = (nt * ll - lt * ln) / det;
      std::printf("| %s g | %s | %zu | %.1f ns | %.1f ns | %.2f |\n", entry.c_str(),
                  OrderName(order), work.size(), a * 1e9, b * 1e9, b / a);
    }
  }
}

}  // namespace
}  // namespace ravelind

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--fit") == 0) {
    ravelind::FitNodeWeight();
    return 0;
  }
  int repeat = 3;
  if (argc == 3 && std::strcmp(argv[1], "--repeat") == 0) repeat = std::max(1, std::atoi(argv[2]));
  ravelind::TenthsTable(repeat);
  ravelind::CountTable();
  ravelind::CostTable();
  return 0;
}
