// SPDX-License-Identifier: MIT
#include "engine/search/sum_verdicts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "engine/coin_table.h"
#include "engine/search/exact_units.h"
#include "engine/search/pass_visitor.h"
#include "engine/search/reachable_sums.h"

namespace ravelind {
namespace {

constexpr double kUnitsPerGram = 100 * 0x1p64;

std::int64_t SumOf(const CountVector& counts) {
  std::int64_t sum = 0;
  for (int k = 0; k < kCoinCount; ++k) sum += counts[k] * kCoinMassCentigrams[k];
  return sum;
}

// t - T in grams, exactly (as a double of the exact difference).
double TotalError(const CountVector& counts) {
  const double t = MassTotal(counts);
  return static_cast<double>(exact::Exact(t) - exact::Centigrams(SumOf(counts))) / kUnitsPerGram;
}

// The error's share of the bound on its side: at most 1 where the bound holds.
double ShareOfBound(const CountVector& counts) {
  const double error = TotalError(counts);
  const TotalErrorBound bound = BoundTotalError(SumOf(counts));
  return error < 0 ? -error / bound.below : error / bound.above;
}

// Every vector up to 128 g, which fills the binades of a few grams to [64, 128) with every
// mix of coins: none lies outside its bound.
TEST(TotalErrorBoundTest, HoldsForEveryVectorUpTo128Grams) {
  constexpr std::int64_t kTop = 12800;
  std::map<int, double> worst;  // by binade
  std::int64_t vectors = 0;
  CountVector counts{};
  std::function<void(int, std::int64_t)> fill = [&](int k, std::int64_t rest) {
    if (k < 0) {
      if (rest == kTop) return;  // the zero vector
      ++vectors;
      const double share = ShareOfBound(counts);
      double& w = worst[std::ilogb(static_cast<double>(kTop - rest) / 100)];
      w = std::max(w, share);
      return;
    }
    for (counts[k] = 0; counts[k] * kCoinMassCentigrams[k] <= rest; ++counts[k])
      fill(k - 1, rest - counts[k] * kCoinMassCentigrams[k]);
    counts[k] = 0;
  };
  fill(kCoinCount - 1, kTop);
  ASSERT_GT(vectors, 10'000'000);
  for (const auto& [binade, share] : worst) EXPECT_LE(share, 1) << "binade 2^" << binade;
  // Even among these small counts the roundings use most of the bound (0,71 in [64, 128)).
  EXPECT_GT(worst[6], 0.65);
}

// A vector of the centigram sum `sum` whose total lies as far below T as the roundings allow:
// the bulk in 1 Cent (whose double is light against its decimal and whose product comes
// first), the partial sums in the top binade from the first addition on, and each further
// count the one of a short range whose addition rounds furthest down. 20 Cent (in steps that
// keep the rest a multiple of 0,1 g), 50 Cent, 1 and 2 Euro, which make up the rest, are
// chosen together, as 50 Cent's roundings repeat along the counts that 1 and 2 Euro allow.
std::optional<CountVector> BuildLowTotal(std::int64_t sum) {
  const double grams = static_cast<double>(sum) / 100;
  const double binade = std::ldexp(1.0, std::ilogb(grams));
  // Coins 1 to 7 together stay below T - 2^E, so that p_0 + p_1 is in the top binade.
  const double spare = std::min(0.9 * (grams - binade), 3000.0);
  if (spare < 300) return std::nullopt;
  CountVector counts{};
  const auto error = [&](int last) {
    CountVector part{};
    std::copy_n(counts.begin(), last + 1, part.begin());
    return exact::Exact(MassTotal(part)) - exact::Centigrams(SumOf(part));
  };
  // Picks coin k's count among from, from + step, ... to that leaves the partial total lowest.
  const auto pick = [&](int k, std::int64_t from, std::int64_t to, std::int64_t step) {
    std::optional<exact::Wide> best;
    std::int32_t chosen = 0;
    for (std::int64_t c = from; c <= to; c += step) {
      counts[k] = static_cast<std::int32_t>(c);
      const exact::Wide e = error(k);
      if (!best || e < *best) best = e, chosen = counts[k];
    }
    counts[k] = chosen;
  };
  const auto c0 = static_cast<std::int64_t>((grams - spare) / 2.3);
  pick(0, c0 - 63, c0, 1);
  // 2, 5 and 10 Cent up to a tenth of `spare` each, 20 Cent in steps of 5 (which keep the rest
  // modulo 10 centigrams) up to a fifth; 50 Cent, 1 and 2 Euro the rest, at least 0,3 · spare.
  for (int k = 1; k <= 3; ++k) {
    const auto top = std::min<std::int64_t>(64, 0.1 * spare / CoinTable[k].mass);
    pick(k, 1, top, 1);
  }
  const auto rest = [&] { return sum - SumOf(counts); };
  std::int64_t first = 0;
  while ((rest() - first * kCoinMassCentigrams[4]) % 10 != 0) ++first;
  std::optional<exact::Wide> best;
  CountVector chosen{};
  const std::int64_t last4 = first + 5 * std::min<std::int64_t>(31, 0.2 * spare / 5 / 5.74);
  for (counts[4] = static_cast<std::int32_t>(first); counts[4] <= last4; counts[4] += 5) {
    const std::int64_t r = rest();
    if (r < 0) break;
    for (counts[5] = 0; counts[5] < 64 && counts[5] * 780 <= r; ++counts[5]) {
      const std::int64_t r5 = r - counts[5] * 780;
      if (r5 % 50 != 0) continue;
      for (std::int64_t c7 = 0; c7 * 850 <= r5; ++c7) {
        if ((r5 - c7 * 850) % 750 != 0) continue;
        counts[6] = static_cast<std::int32_t>((r5 - c7 * 850) / 750);
        counts[7] = static_cast<std::int32_t>(c7);
        const exact::Wide e = error(7);
        if (!best || e < *best) best = e, chosen = counts;
      }
    }
    counts[5] = counts[6] = counts[7] = 0;
  }
  if (!best) return std::nullopt;
  return chosen;
}

// In each binade from 1 kg to the table's edge, built worst cases stay within the bound and
// come within one step of it: in the top binade t is a multiple of 2u, so a sum's errors lie on
// one class modulo 2u, and the built error is at most 2u above the class's lowest member that
// the bound allows. (They reach 4,5u to 6,5u, 0,56 to 0,78 of the bound itself.)
TEST(TotalErrorBoundTest, BuiltWorstCasesComeWithinOneStepOfTheBound) {
  for (const std::int64_t sum :
       {153398, 193398, 303398, 383398, 603398, 763398, 1003398, 1203398, 1403398, 1638398}) {
    SCOPED_TRACE(sum);
    const std::optional<CountVector> counts = BuildLowTotal(sum);
    ASSERT_TRUE(counts);
    ASSERT_EQ(SumOf(*counts), sum);
    const double error = TotalError(*counts);
    const double below = BoundTotalError(sum).below;
    EXPECT_LE(-error, below);
    const double step = std::ldexp(1.0, std::ilogb(static_cast<double>(sum) / 100) - 52);
    EXPECT_LE(std::floor((error + below) / step), 1) << error / step << " steps";
  }
}

CountVector ExactTotal20000() {
  return {0, 0, 0, 0, 0, 0, 9, 2345};  // 9 × 7,5 + 2345 × 8,5: exact doubles
}

// The exact pass's sum of W at the table's edge: up to 16383,98 g the worst totals of the sum
// still pass CheckCombination's test, and the verdict counts them all; above 2^14 g, at
// 20000 g, they do not while others do, so the sum must be visited.
TEST(SumVerdictsTest, TheExactTableEndsAt16384Grams) {
  const double inside = 16383.98;
  const std::optional<CountVector> worstInside = BuildLowTotal(1638398);
  ASSERT_TRUE(worstInside);
  EXPECT_TRUE(WithinTolerance(MassTotal(*worstInside), inside, kExactTolerance));
  EXPECT_EQ(SumVerdicts(inside, kExactTolerance)(1638398), Verdict::Accepted);

  const double outside = 20000;
  const std::optional<CountVector> worstOutside = BuildLowTotal(2000000);
  ASSERT_TRUE(worstOutside);
  EXPECT_FALSE(WithinTolerance(MassTotal(*worstOutside), outside, kExactTolerance));
  ASSERT_EQ(SumOf(ExactTotal20000()), 2000000);
  EXPECT_TRUE(WithinTolerance(MassTotal(ExactTotal20000()), outside, kExactTolerance));
  EXPECT_EQ(SumVerdicts(outside, kExactTolerance)(2000000), Verdict::Undecided);
  // Just above 2^14 g the bound already leaves the sum to the visit.
  EXPECT_EQ(SumVerdicts(16384, kExactTolerance)(1638400), Verdict::Undecided);
}

struct VerdictCase {
  double weight;
  double tolerance;
  std::int64_t sum;
  Verdict verdict;
};

TEST(SumVerdictsTest, DecidesWhatTheRoundingsCannotMove) {
  const VerdictCase cases[] = {
      // The exact pass's own sum, accepted across the old edge near 5384 g and to 2^14 g.
      {5383.98, kExactTolerance, 538398, Verdict::Accepted},
      {5629.98, kExactTolerance, 562998, Verdict::Accepted},
      {10000, kExactTolerance, 1000000, Verdict::Accepted},
      {20000, kExactTolerance, 2000000, Verdict::Undecided},
      // Its neighbours, a centigram away, are never lines.
      {16383.98, kExactTolerance, 1638396, Verdict::Rejected},
      {999999.98, kExactTolerance, 100000000, Verdict::Rejected},
      // A widened pass: inside, outside, and exactly at W ± Tolerance.
      {100, 0.1, 10008, Verdict::Accepted},
      {100, 0.1, 10012, Verdict::Rejected},
      {100, 0.1, 10010, Verdict::Undecided},
      {100, 0.1, 9990, Verdict::Undecided},
      // The zero vector, and weights below zero that only it can match.
      {0, kExactTolerance, 0, Verdict::Accepted},
      {-0.5, 1, 0, Verdict::Accepted},
      {-0.5, 0.1, 0, Verdict::Rejected},
      {-0.5, 1, 230, Verdict::Rejected},
  };
  for (const VerdictCase& c : cases)
    EXPECT_EQ(SumVerdicts(c.weight, c.tolerance)(c.sum), c.verdict)
        << c.weight << " ± " << c.tolerance << ", sum " << c.sum;
}

}  // namespace
}  // namespace ravelind
