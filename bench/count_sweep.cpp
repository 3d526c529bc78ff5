// SPDX-License-Identifier: MIT
// How long `ravelind-cli --count` takes at each weight of a range: every weight from FROM to TO
// grams in steps of STEP hundredths (default: every even hundredth from 0 to 10000 g), all coins,
// as whole clicks that only count, on a host that writes nothing:
//
//   build/bench/count_sweep [--from G] [--to G] [--step N] [--threads N] [--order large|small]
//                           [--limit SECONDS]
//
// Times each click by the processor time of its thread (the machine is shared; wall time would
// add other programs' turns) and prints the medians and maxima per band of 1000 g, the clicks a
// limit (default 1 s) stopped, and the slowest weights, the hundred slowest timed again. The
// process's start is not included: compare `hyperfine -N 'build/cli/ravelind-cli --count W'` at the
// slowest weights.
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/quiet_host.h"
#include "engine/click.h"

namespace ravelind {
namespace {

double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double SystemSeconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return static_cast<double>(usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_stime.tv_usec) * 1e-6;
}

// All coins; keeps the last summary line, and stops a click that runs past the limit.
class SweepHost : public QuietHost {
 public:
  SweepHost(std::string entry, SearchOrder order, double limit)
      : QuietHost(std::move(entry)), order_(order), deadline_(ThreadSeconds() + limit) {}

  bool stopped = false;
  std::string summary;

  bool GetTick(int) override { return true; }
  SearchOrder GetOrderIndex() override { return order_; }
  SolutionMode GetCalculationIndex() override { return SolutionMode::AllSolutions; }
  void AppendLine(std::string_view line) override {
    if (!line.empty()) summary = line;
  }
  bool GetRunning() override {
    if (running_ && ++polls_ % 1024 == 0 && ThreadSeconds() > deadline_) {
      stopped = true;
      running_ = false;
    }
    return running_;
  }
  RegionalSettings GetRegionalSettings() override { return {",", "."}; }

 private:
  SearchOrder order_;
  double deadline_;
  std::uint64_t polls_ = 0;
};

struct Result {
  std::int64_t centigrams = 0;
  double seconds = 0;
  double systemSeconds = 0;  // of `seconds`, in the kernel (page faults)
  bool stopped = false;
  std::string summary;
};

std::string Entry(std::int64_t centigrams) {
  char text[32];
  std::snprintf(text, sizeof text, "%" PRId64 ",%02" PRId64, centigrams / 100, centigrams % 100);
  return text;
}

Result Count(std::int64_t centigrams, SearchOrder order, double limit) {
  SweepHost host(Entry(centigrams), order, limit);
  const double start = ThreadSeconds();
  const double startSystem = SystemSeconds();
  CoinSearchEngine(host, CoinSearchEngine::Output::Count).btnBottomCalcClick();
  return {centigrams, ThreadSeconds() - start, SystemSeconds() - startSystem, host.stopped,
          host.summary};
}

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: count_sweep [--from G] [--to G] [--step N] [--threads N] "
               "[--order large|small] [--limit SECONDS]\n");
  std::exit(2);
}

int Main(int argc, char** argv) {
  double from = 0, to = 10000, limit = 1;
  std::int64_t step = 2;
  unsigned threads = 1;
  SearchOrder order = SearchOrder::LargeFirst;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) Usage();
    const char* value = argv[++i];
    if (arg == "--from") {
      from = std::atof(value);
    } else if (arg == "--to") {
      to = std::atof(value);
    } else if (arg == "--step") {
      step = std::atoll(value);
    } else if (arg == "--threads") {
      threads = static_cast<unsigned>(std::atoi(value));
    } else if (arg == "--limit") {
      limit = std::atof(value);
    } else if (arg == "--order") {
      order = std::strcmp(value, "small") == 0 ? SearchOrder::SmallFirst : SearchOrder::LargeFirst;
    } else {
      Usage();
    }
  }
  if (step <= 0 || threads == 0 || to < from) Usage();
  std::vector<std::int64_t> weights;
  for (auto c = static_cast<std::int64_t>(from * 100 + 0.5);
       c <= static_cast<std::int64_t>(to * 100 + 0.5); c += step)
    weights.push_back(c);
  // The first click builds the tables every later one shares.
  Count(10000, order, limit);
  std::vector<Result> results(weights.size());
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t)
    workers.emplace_back([&] {
      for (std::size_t i; (i = next.fetch_add(1)) < weights.size();)
        results[i] = Count(weights[i], order, limit);
    });
  for (std::thread& worker : workers) worker.join();

  std::printf("%zu weights from %s to %s g, every %" PRId64
              " hundredths, all coins, %s first, %u thread(s)\n",
              weights.size(), Entry(weights.front()).c_str(), Entry(weights.back()).c_str(), step,
              order == SearchOrder::LargeFirst ? "large" : "small", threads);
  std::vector<Result> stopped;
  for (const Result& r : results)
    if (r.stopped) stopped.push_back(r);
  std::printf("stopped at the limit of %g s: %zu\n", limit, stopped.size());
  for (std::size_t i = 0; i < std::min<std::size_t>(stopped.size(), 20); ++i)
    std::printf("  %s g\n", Entry(stopped[i].centigrams).c_str());

  std::printf("per band: weights, median, maximum (ms of thread CPU time) and where\n");
  for (std::int64_t band = 0; band * 100000 <= weights.back(); ++band) {
    std::vector<Result> in;
    for (const Result& r : results)
      if (r.centigrams / 100000 == band) in.push_back(r);
    if (in.empty()) continue;
    std::sort(in.begin(), in.end(),
              [](const Result& a, const Result& b) { return a.seconds < b.seconds; });
    std::printf("  %6" PRId64 " g to %6" PRId64 " g: %7zu  %8.3f  %8.3f  at %s g\n", band * 1000,
                band * 1000 + 1000, in.size(), in[in.size() / 2].seconds * 1e3,
                in.back().seconds * 1e3, Entry(in.back().centigrams).c_str());
  }
  // The slowest of a sweep over several threads are mostly another program's turn on the
  // core or the memory bus: they are timed again, one at a time, best of three.
  std::sort(results.begin(), results.end(),
            [](const Result& a, const Result& b) { return a.seconds > b.seconds; });
  const auto over = static_cast<std::size_t>(std::count_if(
      results.begin(), results.end(), [](const Result& r) { return r.seconds > 0.05; }));
  std::printf("over 50 ms at the first timing: %zu\n", over);
  for (std::size_t i = 0; i < over && i < 10; ++i)
    std::printf("  %s g  %8.3f ms, %8.3f ms of it in the kernel\n",
                Entry(results[i].centigrams).c_str(), results[i].seconds * 1e3,
                results[i].systemSeconds * 1e3);
  std::vector<Result> again(
      results.begin(),
      results.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(results.size(), 100)));
  for (Result& r : again) {
    for (int i = 0; i < 3; ++i)
      r.seconds = std::min(r.seconds, Count(r.centigrams, order, limit).seconds);
  }
  std::sort(again.begin(), again.end(),
            [](const Result& a, const Result& b) { return a.seconds > b.seconds; });
  std::printf("slowest, the first %zu timed again (best of the first timing and three more):\n",
              again.size());
  for (std::size_t i = 0; i < std::min<std::size_t>(again.size(), 10); ++i)
    std::printf("  %s g  %8.3f ms  %s\n", Entry(again[i].centigrams).c_str(),
                again[i].seconds * 1e3, again[i].summary.c_str());
  return stopped.empty() ? 0 : 1;
}

}  // namespace
}  // namespace ravelind

int main(int argc, char** argv) {
  return ravelind::Main(argc, argv);
}
