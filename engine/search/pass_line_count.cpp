// SPDX-License-Identifier: MIT
#include "pass_line_count.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <span>
#include <vector>

#include "reachable_sums.h"
#include "sum_verdicts.h"

namespace ravelind {
namespace {

// The table costs one addition per coin and sum; about a millisecond here, and a fraction of
// what a pass with that many sums writes unless it writes next to nothing.
constexpr std::int64_t kTableBudget = 1'000'000;
constexpr double kExactTableCount = 0x1p52;
// The rows are a few slots longer than their rings: rows whose slots lie a multiple of 4 KiB
// apart make the processor wait on the stores to the other rows.
constexpr std::size_t kRowPadding = 8;

struct Coin {
  std::int64_t units;  // centigrams / the coins' common divisor
  std::int64_t bound;
};

// A sum the pass may write lines for, in units of the common divisor.
struct Candidate {
  std::int64_t units;
  bool sure;     // every vector of the sum is a line, else the rounding decides
  double share;  // of its vectors expected to be lines
};

// Fills the slots of sum `u` in the rings of ways (row i + 1: the first i + 1 coins; row 0
// holds 1 at the sum 0) from the sums below it, and returns the ways of all coins. Bounds that
// bind above `top` never do within the table.
template <typename Ways>
Ways AddSum(std::vector<Ways>& rows, std::size_t size, std::size_t mask,
            const std::vector<Coin>& coins, std::int64_t u, std::int64_t top) {
  const auto here = static_cast<std::size_t>(u) & mask;
  Ways ways = u == 0 ? 1 : 0;
  rows[here] = ways;
  for (std::size_t i = 0; i < coins.size(); ++i) {
    const Ways* below = &rows[i * size];
    Ways* row = &rows[(i + 1) * size];
    const std::int64_t a = coins[i].units;
    ways += row[static_cast<std::size_t>(u - a) & mask];
    const std::int64_t past = (coins[i].bound + 1) * a;
    if (past <= top) ways -= below[static_cast<std::size_t>(u - past) & mask];
    row[here] = ways;
  }
  return ways;
}

// Tallies the ways of each candidate sum into the pass's count.
PassLineCount Tally(const std::vector<Candidate>& candidates, bool tableExact, const auto& waysOf) {
  std::uint64_t sure = 0;
  double decided = 0, undecided = 0, expected = 0;
  for (const Candidate& c : candidates) {
    const double w = waysOf(c.units);
    expected += c.share * w;
    if (c.sure) {
      sure += static_cast<std::uint64_t>(w);
      decided += w;
    } else {
      undecided += w;
    }
  }
  const bool exact = tableExact && undecided == 0 && decided <= 0x1p53;
  return {exact ? static_cast<double>(sure) : expected, exact};
}

// The number of ways to make each sum up to `top` units within the bounds, coin by coin: with
// ways_k(u) those of the first k coins, ways_k(u) = ways_k-1(u) + ways_k(u - a), less
// ways_k-1(u - (bound + 1) a) where the bound binds. A coin's row is filled from the previous
// one in three plain runs (below a, below the bound, above), which the compiler vectorizes:
// the count then costs a fraction of a pass of a few thousand lines. The two rows are kept
// for the thread's next count, as fresh memory costs more to touch than to fill.
//
// Where no count can reach 2^52 (their product over the coins of the counts each can take,
// one more for the bound's subtraction, stays below it), every sum is exact in any order, and
// only the candidates need the two coins with the most units: their ways are sums over a few
// dozen entries of the other coins' row.
PassLineCount CountByTable(const std::vector<Coin>& coins, std::int64_t top,
                           const std::vector<Candidate>& candidates) {
  const auto n = static_cast<std::size_t>(top) + 1;
  const auto counts = [top](const Coin& coin) {
    return std::min(coin.bound, top / coin.units) + 1;
  };
  double largestCount = 1;
  for (const Coin& coin : coins) largestCount *= static_cast<double>(counts(coin) + 1);
  // The coins of the row, and the two summed per candidate (most units last).
  std::vector<Coin> rowCoins = coins;
  std::stable_sort(rowCoins.begin(), rowCoins.end(),
                   [](const Coin& x, const Coin& y) { return x.units < y.units; });
  const auto k = rowCoins.size();
  const bool sparse = k >= 3 && largestCount <= kExactTableCount &&
                      static_cast<double>(candidates.size()) *
                              static_cast<double>(counts(rowCoins[k - 1])) *
                              static_cast<double>(counts(rowCoins[k - 2])) <
                          static_cast<double>(n);
  Coin second{}, last{};
  if (sparse) {
    last = rowCoins[k - 1];
    second = rowCoins[k - 2];
    rowCoins.resize(k - 2);
  } else {
    rowCoins = coins;
  }
  thread_local std::vector<double> before, after;
  // The first coin alone makes each of its multiples within its bound one way.
  before.assign(n, 0.0);
  after.resize(n);
  for (std::int64_t c = 0; c < counts(rowCoins[0]); ++c)
    before[static_cast<std::size_t>(c * rowCoins[0].units)] = 1;
  for (const Coin& coin : std::span(rowCoins).subspan(1)) {
    const auto a = std::min(static_cast<std::size_t>(coin.units), n);
    const std::int64_t bound = (coin.bound + 1) * coin.units;
    const std::size_t past = bound <= top ? static_cast<std::size_t>(bound) : n;
    const double* old = before.data();
    double* row = after.data();
    for (std::size_t u = 0; u < a; ++u) row[u] = old[u];
    for (std::size_t u = a; u < past; ++u) row[u] = old[u] + row[u - a];
    for (std::size_t u = past; u < n; ++u) row[u] = old[u] + row[u - a] - old[u - past];
    std::swap(before, after);
  }
  const double* ways = before.data();
  if (sparse) {
    return Tally(candidates, true, [&](std::int64_t units) {
      double sum = 0;
      for (std::int64_t i = 0; i <= std::min(last.bound, units / last.units); ++i) {
        const std::int64_t rest = units - i * last.units;
        for (std::int64_t j = 0; j <= std::min(second.bound, rest / second.units); ++j)
          sum += ways[static_cast<std::size_t>(rest - j * second.units)];
      }
      return sum;
    });
  }
  // The last row bounds all others. Four maxima side by side: the comparisons need not wait
  // for each other.
  std::array<double, 4> largests{};
  std::size_t u = 0;
  for (; u + 4 <= n; u += 4)
    for (std::size_t i = 0; i < 4; ++i) largests[i] = std::max(largests[i], ways[u + i]);
  for (; u < n; ++u) largests[0] = std::max(largests[0], ways[u]);
  const double largest = *std::max_element(largests.begin(), largests.end());
  // An addition of two counts of at most `largest` is exact below 2^53.
  return Tally(candidates, largest <= kExactTableCount,
               [&](std::int64_t units) { return ways[static_cast<std::size_t>(units)]; });
}

// Far above the coins' largest gap the number of ways to make n units is, up to terms two
// powers of n smaller, (n + Σa / 2)^(k-1) / ((k-1)! Πa) for k coins of a units each
// (common divisor 1). Only used where the bounds cannot bind: W >= 0 and many sums.
PassLineCount CountByFormula(const std::vector<Coin>& coins,
                             const std::vector<Candidate>& candidates) {
  double sum = 0, product = 1, factorial = 1;
  for (std::size_t i = 0; i < coins.size(); ++i) {
    sum += static_cast<double>(coins[i].units);
    product *= static_cast<double>(coins[i].units);
    if (i > 0) factorial *= static_cast<double>(i);
  }
  const int power = static_cast<int>(coins.size()) - 1;
  double lines = 0;
  for (const Candidate& c : candidates)
    lines +=
        c.share * std::pow(static_cast<double>(c.units) + sum / 2, power) / (factorial * product);
  return {lines, false};
}

// The work under each count of the outermost coin where the pass has one sum to make, all of
// whose vectors are lines (see OuterCountWork). With the coins innermost first, ways_j the
// ways of the first j coins, a level of coin j >= 2 called with the residual u enters the
// counts whose residual its inner coins can make, and each of those calls the level inside:
//   G_j(u) = 1 + Σ_c [ways_j(u - c a_j) > 0] G_j-1(u - c a_j),  G_1 = 1,
// as the two innermost levels find their lines without entering counts. The sums over c are
// kept as the table keeps the ways, one ring per level.
std::vector<OuterCountWork> WorkByTable(const std::vector<Coin>& coins, std::int64_t sum) {
  const std::size_t k = coins.size();
  std::int64_t reach = 1;
  for (const Coin& coin : coins) {
    const bool binds = (coin.bound + 1) * coin.units <= sum;
    reach = std::max(reach, binds ? sum + 1 : coin.units + 1);
  }
  const std::size_t mask = std::bit_ceil(static_cast<std::uint64_t>(reach)) - 1;
  const std::size_t size = mask + 1 + kRowPadding;
  std::vector<double> ways((k + 1) * size, 0.0);
  std::vector<double> entered(k * size, 0.0);  // [ways_j(u) > 0] G_j-1(u), where the bound binds
  std::vector<double> under(k * size, 0.0);    // G_j(u) - 1
  const Coin& outer = coins[k - 1];
  // The residual the outermost coin's next count leaves the coins inside.
  std::int64_t outerResidual = sum - std::min(outer.bound, sum / outer.units) * outer.units;
  std::vector<OuterCountWork> work;
  double largest = 0;
  for (std::int64_t u = 0; u <= sum; ++u) {
    const auto here = static_cast<std::size_t>(u) & mask;
    largest = std::max(largest, AddSum(ways, size, mask, coins, u, sum));
    double g = 1;
    for (std::size_t j = 2; j + 2 <= k; ++j) {
      const double h = ways[j * size + here] > 0 ? g : 0;
      const std::int64_t a = coins[j].units;
      double s = under[j * size + (static_cast<std::size_t>(u - a) & mask)] + h;
      if (const std::int64_t past = (coins[j].bound + 1) * a; past <= sum) {
        entered[j * size + here] = h;
        s -= entered[j * size + (static_cast<std::size_t>(u - past) & mask)];
      }
      under[j * size + here] = s;
      g = 1 + s;
    }
    if (u == outerResidual) {
      outerResidual += outer.units;
      const double lines = ways[(k - 1) * size + here];
      if (lines > 0) work.push_back({static_cast<std::int64_t>(lines), g});
    }
  }
  if (largest > kExactTableCount) return {};
  return work;
}

}  // namespace

namespace {

// What CountPassLines works from: the coins within their bounds and the sums that may be lines.
struct PassSums {
  std::vector<Coin> coins;
  std::vector<Candidate> candidates;
  std::int64_t divisor = 1;  // centigrams per unit
  std::int64_t bottom = 0;
  std::int64_t top = 0;
  std::optional<PassLineCount> settled;  // a pass without sums to count
};

PassSums FindPassSums(const PassInput& input) {
  PassSums sums;
  const double weight = input.weight;
  const double tolerance = input.tolerance;
  // What the enumeration does not search has no lines (see OutputSensitiveSearch::Run).
  if (!std::isfinite(weight) || !std::isfinite(tolerance) || tolerance < 0) {
    sums.settled = PassLineCount{0, true};
    return sums;
  }
  for (std::int32_t bound : input.bound) {
    if (bound < 0) {
      sums.settled = PassLineCount{0, true};
      return sums;
    }
  }

  std::int64_t divisor = 0, largestSum = 0;
  unsigned mask = 0;
  for (int k = 0; k < kCoinCount; ++k) {
    if (input.bound[k] == 0) continue;
    divisor = std::gcd(divisor, kCoinMassCentigrams[k]);
    largestSum += input.bound[k] * kCoinMassCentigrams[k];
    mask |= 1u << k;
  }
  sums.divisor = divisor;
  const SumVerdicts verdict(weight, tolerance);
  if (mask == 0) {
    sums.settled = PassLineCount{verdict(0) == Verdict::Accepted ? 1.0 : 0.0, true};
    return sums;
  }
  // Innermost coin of the nest first: the last row of the table then holds the coins inside
  // the outermost one.
  for (int i = kCoinCount - 1; i >= 0; --i) {
    const int k = input.order == SearchOrder::SmallFirst ? i : kCoinCount - 1 - i;
    if (input.bound[k] > 0)
      sums.coins.push_back({kCoinMassCentigrams[k] / divisor, input.bound[k]});
  }

  // Every sum outside the candidate sums lies a centigram or more beyond the tolerance.
  const double high = std::floor(((weight + tolerance) * 100 + 2) / static_cast<double>(divisor));
  const double low = std::ceil(((weight - tolerance) * 100 - 2) / static_cast<double>(divisor));
  if (high < 0) {
    sums.settled = PassLineCount{0, true};
    return sums;
  }
  sums.top = static_cast<std::int64_t>(std::min(static_cast<double>(largestSum / divisor), high));
  sums.bottom = low > 0 ? static_cast<std::int64_t>(low) : 0;
  const ReachableSums& reachable = ReachableSumsOfCoins(mask);
  for (std::int64_t u = sums.bottom; u <= sums.top; ++u) {
    const Verdict v = verdict(u * divisor);
    if (v == Verdict::Rejected || !reachable.AnyInUnits(u, u)) continue;
    const bool sure = v == Verdict::Accepted;
    sums.candidates.push_back({u, sure, sure ? 1.0 : verdict.ExpectedShare(u * divisor)});
  }
  if (sums.candidates.empty()) sums.settled = PassLineCount{0, true};
  return sums;
}

bool FitsTable(const PassSums& sums) {
  return (sums.top + 1) * static_cast<std::int64_t>(sums.coins.size()) <= kTableBudget;
}

}  // namespace

PassLineCount CountPassLines(const PassInput& input) {
  const PassSums sums = FindPassSums(input);
  if (sums.settled) return *sums.settled;
  if (FitsTable(sums)) return CountByTable(sums.coins, sums.top, sums.candidates);
  return CountByFormula(sums.coins, sums.candidates);
}

// The table of AddSum in 128-bit integers, up to the highest sure sum: exact far beyond where
// the doubles of CountByTable run out, and cheap in memory at any weight, as its rings hold only
// the largest coin's units of sums.
PassLineSplit SplitPassLines(const PassInput& input) {
  using Ways = unsigned __int128;
  PassLineSplit split;
  const PassSums sums = FindPassSums(input);
  if (sums.settled) {
    split.sureLines = static_cast<std::int64_t>(sums.settled->lines);
    return split;
  }
  std::vector<std::int64_t> sure;
  for (const Candidate& c : sums.candidates) {
    if (c.sure)
      sure.push_back(c.units);
    else
      split.roundedSums.push_back(c.units * sums.divisor);
  }
  if (sure.empty()) return split;
  const std::int64_t top = sure.back();
  // The rings add and subtract modulo 2^128, so a sum's ways come out exact wherever they
  // stay below it. They are at most the choices x of the other coins than the last with
  // Σ a x <= u, each the corner of a unit cube inside Σ a y <= u + Σ a, whose volume is
  // (u + Σ a)^m / (m! Π a).
  double most = 1, free = static_cast<double>(top);
  for (std::size_t i = 0; i + 1 < sums.coins.size(); ++i) {
    const auto a = static_cast<double>(sums.coins[i].units);
    free += a;
    most *= static_cast<double>(i + 1) * a;
  }
  most = std::pow(free, static_cast<double>(sums.coins.size() - 1)) / most;
  if (!(most * static_cast<double>(sure.size()) < 0x1p120)) {
    split.counted = false;
    return split;
  }
  std::int64_t reach = 1;
  for (const Coin& coin : sums.coins) {
    const bool binds = (coin.bound + 1) * coin.units <= top;
    reach = std::max(reach, binds ? top + 1 : coin.units + 1);
  }
  const std::size_t mask = std::bit_ceil(static_cast<std::uint64_t>(reach)) - 1;
  const std::size_t size = mask + 1 + kRowPadding;
  // Rings rather than the bar's table of every sum up to W: they stay within a few pages, and
  // a process that asks for one count pays more for first touching the table's pages (800 KB
  // at 1000 g) than for the rings' additions.
  std::vector<Ways> rows((sums.coins.size() + 1) * size, 0);
  Ways total = 0;
  auto next = sure.begin();
  for (std::int64_t u = 0; u <= top; ++u) {
    const Ways ways = AddSum(rows, size, mask, sums.coins, u, top);
    if (u == *next) {
      total += ways;
      ++next;
    }
  }
  split.tableSums = top + 1;
  if (total > static_cast<Ways>(std::numeric_limits<std::int64_t>::max()))
    split.counted = false;
  else
    split.sureLines = static_cast<std::int64_t>(total);
  return split;
}

std::vector<OuterCountWork> CountOuterCountWork(const PassInput& input) {
  const PassSums sums = FindPassSums(input);
  if (sums.settled || sums.coins.size() < 3 || sums.candidates.size() != 1 ||
      !sums.candidates[0].sure || !FitsTable(sums))
    return {};
  return WorkByTable(sums.coins, sums.candidates[0].units);
}

}  // namespace ravelind
