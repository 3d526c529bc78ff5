// SPDX-License-Identifier: MIT
#include "enumeration.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

#include "double_total_filter.h"
#include "periodic_errors.h"
#include "reachable_sums.h"

namespace ravelind {
namespace {

// Runs of rejected counts after which the search tries a jump (see jumpByRoundings).
constexpr int kMissesBeforeLevelJump = 4;
constexpr int kMissesBeforePairJump = 16;
constexpr std::int64_t kLevelJumpPayoff = 8;
constexpr int kLongestLevelJumpWait = 256;
// The innermost pair: a jump that passes over fewer candidates than this did not pay, and the
// search waits twice as long before the next (up to the longest wait); one that passes over
// more halves the wait again. Where the pair's candidates that the bound lets through lie
// densely (2 Cent innermost), the jumps would cost more than they save.
constexpr std::int64_t kPairJumpPayoff = 64;
constexpr int kLongestPairJumpWait = 1024;
// Work one run of a level does before it asks its free levels' periodic bounds: a count tried
// is one unit, a count let through (and the levels inside it) 64. Most runs of inner levels
// do little, and the bounds' walk over every class would cost them more; building the bounds
// costs about as much as a few thousand counts tried.
constexpr std::int64_t kEffortBeforeBounds = 256;
constexpr std::int64_t kEffortPerEntered = 64;
constexpr std::int64_t kLongestBoundsPeriod = 128;
// Small coins first: a class of the outermost level's counts that the filter may let through
// is asked again after this many of its counts.
constexpr std::int64_t kFirstLevelAskEvery = 64;
// A level's reachable jumps (see BuildJumps) are built, or taken from those kept for the
// process, once it has tried this many counts, or one for every so many entries of its table,
// whichever is more: a pass that ends soon (one solution) does not build them, a long one
// spends on them a small share of its work. The steps a pass takes depend on that moment.
constexpr std::int64_t kCountsBeforeJumps = 64;
constexpr std::int64_t kJumpUnitsPerCount = 8;
constexpr std::uint16_t kNoReachable = 0xFFFF;
// Every coin's mass is an even number of centigrams, so 25 of any coin weigh a multiple of
// 0,5 g (kHalfGram centigrams), where the products' roundings start to repeat.
constexpr std::int64_t kHalfGram = 50;
constexpr std::int64_t kHalfGramCount = 25;
// Small coins first: after an attempt to skip a range of outer counts has failed, the outer
// counts of one such period go the usual way before the next attempt. Any wait gives the same
// lines; attempts at every count would cost more than they find.
constexpr std::int64_t kOuterCountsBetweenRangeAttempts = kHalfGramCount;

// See OutputSensitiveSearch::ExactStart.
struct ExactStartEntry {
  std::int32_t countOffset;
  std::int32_t innerUnits;
};

// Division by a divisor fixed for the pass, as a multiplication: a pass divides about once for
// every line, and a division takes as long as a few dozen other instructions.
// n / d = (n · ⌈2^64 / d⌉) >> 64 for 0 <= n < 2^64 / d; other n divide as usual.
class FixedDivisor {
 public:
  FixedDivisor() = default;
  explicit FixedDivisor(std::int64_t d)
      : divisor_(d),
        factor_(d > 1
                    ? std::numeric_limits<std::uint64_t>::max() / static_cast<std::uint64_t>(d) + 1
                    : 0),
        limit_(d > 1 ? factor_ - 1 : 0) {}

  std::int64_t Quotient(std::int64_t n) const {
#if defined(__SIZEOF_INT128__) && !defined(__wasm__)
    if (static_cast<std::uint64_t>(n) >= limit_) return n / divisor_;
    using Wide = unsigned __int128;
    return static_cast<std::int64_t>((static_cast<Wide>(static_cast<std::uint64_t>(n)) * factor_) >>
                                     64);
#else
    // No 128-bit product at hand, or (WebAssembly) only as a library call that costs more
    // than the division.
    return n / divisor_;
#endif
  }

 private:
  std::int64_t divisor_ = 1;
  std::uint64_t factor_ = 0;
  std::uint64_t limit_ = 0;  // 0 for the divisor 1 (and below): every n divides as usual
};

// A count one lower adds the mass to the residual, so its remainder moves by massRemainder
// around a cycle; a remainder r is good when the candidate sums [residual - width, residual] hold
// a multiple of the divisor, that is r <= width. Walking each cycle backwards twice gives
// every remainder the distance to the next good one (-1: none).
void FillSkips(std::int64_t divisor, std::int64_t massRemainder, std::int64_t width,
               std::int16_t* skip, std::int16_t* landing) {
  if (width >= divisor - 1) {
    for (std::int64_t r = 0; r < divisor; ++r) {
      skip[r] = 0;
      landing[r] = static_cast<std::int16_t>(r);
    }
    return;
  }
  constexpr std::int16_t kUnseen = std::numeric_limits<std::int16_t>::min();
  std::fill(skip, skip + divisor, kUnseen);
  const std::int64_t length = divisor / std::gcd(divisor, massRemainder);
  for (std::int64_t start = 0; start < divisor; ++start) {
    if (skip[start] != kUnseen) continue;
    int nextSkip = -1;
    std::int16_t nextLanding = 0;
    std::int64_t here = start;
    for (std::int64_t t = 2 * length; t-- > 0;) {
      here = here >= massRemainder ? here - massRemainder : here + divisor - massRemainder;
      if (here <= width) {
        nextSkip = 0;
        nextLanding = static_cast<std::int16_t>(here);
      } else if (nextSkip >= 0) {
        ++nextSkip;
      }
      skip[here] = static_cast<std::int16_t>(nextSkip);
      landing[here] = nextLanding;
    }
  }
}

// With one candidate sum, for each residual in units of the divisor below `units`
// (at most the inner coins' largest gap + 1, above which they reach every unit): how many
// cycles of counts further down (a cycle: from one count that leaves the inner coins a
// multiple of the divisor to the next) lies the next count whose residual they can make
// (kNoReachable: none below `units`). Without it, below that gap a level tries one count
// after another that leads nowhere; with 2 and 1 Cent inside, most of them.
std::vector<std::uint16_t> JumpTable(const ReachableSums& inner, std::int64_t unitsPerCycle,
                                     std::int64_t units) {
  std::vector<std::uint16_t> table(static_cast<std::size_t>(units), 0);
  for (std::int64_t u = units - 1; u >= 0; --u) {
    if (inner.Reaches(u)) continue;
    const std::int64_t next = u + unitsPerCycle;
    std::uint16_t cycles = kNoReachable;
    if (next >= units) {
      if (next > inner.LargestGap()) cycles = 1;
    } else if (table[static_cast<std::size_t>(next)] != kNoReachable) {
      // A longer run lands on a count the table sends on again.
      cycles = static_cast<std::uint16_t>(
          std::min<int>(table[static_cast<std::size_t>(next)] + 1, kNoReachable - 1));
    }
    table[static_cast<std::size_t>(u)] = cycles;
  }
  return table;
}

// The tables of a level of `coin` over the coins of `innerMask` where there is one candidate sum,
// kept for the process. The skips then depend on nothing else. The jumps go up to the inner
// coins' largest gap and never say kNoReachable: a pass's own table, cut at its top candidate sum,
// says so for the runs that reach above the top, but a jump there would take the count below
// 0, so the search stops at the same count either way, and all other entries agree. That
// holds while no run outlasts the longest jump, which the coins' gaps keep far off; where
// one could, the pass builds its own.
struct SharedLevelTables {
  std::once_flag skipsBuilt;
  std::once_flag jumpsBuilt;
  std::vector<std::int16_t> skips;  // skip, then landing (see Level)
  std::vector<std::uint16_t> jumps;
};

// Static storage that is never destroyed. The tables stay in use to the end of the process;
// destroying thousands of mostly empty entries at exit touched every page of them and took a
// noticeable part of a short ravelind-cli call.
template <class T>
union KeptToTheEnd {
  constexpr KeptToTheEnd() : value() {}
  ~KeptToTheEnd() {}
  T value;
};

SharedLevelTables& SharedTablesOf(int coin, unsigned innerMask) {
  constinit static KeptToTheEnd<std::array<SharedLevelTables, kCoinCount << kCoinCount>> tables;
  return tables.value[static_cast<std::size_t>(coin) << kCoinCount | innerMask];
}

const std::int16_t* SharedSkips(int coin, unsigned innerMask) {
  SharedLevelTables& tables = SharedTablesOf(coin, innerMask);
  std::call_once(tables.skipsBuilt, [&] {
    const std::int64_t divisor = ReachableSumsOfCoins(innerMask).Divisor();
    tables.skips.resize(2 * static_cast<std::size_t>(divisor));
    FillSkips(divisor, kCoinMassCentigrams[coin] % divisor, 0, tables.skips.data(),
              tables.skips.data() + divisor);
  });
  return tables.skips.data();
}

// Nothing where the coins inside reach every unit, or where a run could outlast the table.
const std::uint16_t* SharedJumps(int coin, unsigned innerMask) {
  SharedLevelTables& tables = SharedTablesOf(coin, innerMask);
  std::call_once(tables.jumpsBuilt, [&] {
    const ReachableSums& inner = ReachableSumsOfCoins(innerMask);
    const std::int64_t mass = kCoinMassCentigrams[coin];
    const std::int64_t unitsPerCycle = mass / std::gcd(inner.Divisor(), mass);
    if (inner.LargestGap() < 0 || inner.LargestGap() / unitsPerCycle + 1 > kNoReachable - 1) return;
    // Above the largest gap every unit is reachable: the runs below end there at the latest.
    const std::int64_t units = inner.LargestGap() + 1;
    tables.jumps.assign(static_cast<std::size_t>(units + unitsPerCycle), 0);
    std::uint16_t* jumps = tables.jumps.data();
    const std::uint64_t* reachable = inner.Bits().data();
    const auto step = static_cast<std::size_t>(unitsPerCycle);
    for (auto u = static_cast<std::size_t>(units); u-- > 0;)
      jumps[u] =
          (reachable[u / 64] >> (u % 64)) & 1 ? 0 : static_cast<std::uint16_t>(jumps[u + step] + 1);
  });
  return tables.jumps.empty() ? nullptr : tables.jumps.data();
}

// The nest of counts visits, in its order (each level counting down, outermost level first),
// every vector within the bounds whose total is at most W + Tolerance, and the solutions are
// the visited vectors within Tolerance of W. This search walks the same order but enters a
// count only when the coins of the levels inside can still complete the total, in whole
// centigrams, to one of the candidate sums; the double totals then decide
// each candidate exactly as the nest's visit would. For weights of 0 and more the bounds
// never cut a candidate off (a count above Round(W / mass) + 1 alone outweighs W), so the
// reachable sums of the inner coins tell whether a count leads to a candidate.
class OutputSensitiveSearch {
 public:
  OutputSensitiveSearch(const PassInput& input, PassVisitor& visitor,
                        const EnumerationOptions& options)
      : input_(input),
        visitor_(visitor),
        options_(options),
        stepsPerCheck_(std::max<std::int64_t>(1, options.stepsPerCheck)),
        weight_(input.weight),
        tolerance_(input.tolerance),
        limit_(input.weight + input.tolerance) {
    for (int i = 0; i < kCoinCount; ++i)
      nestCoins_[i] = input.order == SearchOrder::LargeFirst ? kCoinCount - 1 - i : i;
  }

  void Run();

 private:
  struct Level {
    int coin;
    std::int64_t mass;  // centigrams
    double grams;       // the coin table's mass
    std::int64_t bound;
    // All but the innermost level: the sums the coins of the levels inside can make, and
    // for each remainder of the residual (the centigrams left for this level and those
    // inside) by their divisor, how many counts further down the next count lies that
    // leaves the inner coins a multiple of the divisor among the candidate sums (-1: none ever
    // does), and the remainder there.
    const ReachableSums* inner = nullptr;
    std::int64_t divisor = 1;
    std::int64_t massRemainder = 0;
    const std::int16_t* skip = nullptr;
    const std::int16_t* landing = nullptr;
    // With one candidate sum, see BuildJumps: counts the level tries before its table is
    // built (0: no table for this level), then the table and its counts per cycle.
    std::int64_t untilJumps = 0;
    const std::uint16_t* jumps = nullptr;
    std::int64_t jumpUnits = 0;
    // From one count that leaves the inner coins a multiple of the divisor to the next: the
    // counts in between, and the units the residual grows by.
    std::int64_t cycleCounts = 0;
    std::int64_t unitsPerCycle = 0;
    // With one candidate sum and no filter, see ExactStart.
    const ExactStartEntry* starts = nullptr;
    FixedDivisor byUnitsPerCycle;
  };

  // One run of the general descent over a level's counts, downwards from its highest: where
  // it stands, and what its rules have learnt on the way.
  struct LevelWalk {
    LevelWalk(int depth, Level& level, std::int64_t high, std::int64_t floor, std::int64_t c)
        : depth(depth),
          level(level),
          divisor(level.divisor),
          high(high),
          floor(floor),
          start(c),
          c(c),
          residual(high - c * level.mass),
          remainder(residual % divisor) {}

    // Moves to count `to`, below the current one.
    void MoveTo(std::int64_t to) {
      c = to;
      residual = high - c * level.mass;
      remainder = residual % divisor;
    }
    // False at count 0.
    bool StepDown() {
      if (c == 0) return false;
      --c;
      residual += level.mass;
      remainder += level.massRemainder;
      if (remainder >= divisor) remainder -= divisor;
      return true;
    }

    const int depth;
    Level& level;
    const std::int64_t divisor;  // level.divisor
    const std::int64_t high;
    const std::int64_t floor;
    const std::int64_t start;  // the level's first count
    std::int64_t c;            // the current count
    std::int64_t residual;     // high - c × mass: the top of the inner coins' candidate sums
    std::int64_t remainder;    // residual % divisor
    // With one candidate sum, once the reachable jumps have looked: the sum the inner coins
    // must make, in units of the divisor (-1: not known yet).
    std::int64_t units = -1;
    int misses = 0;           // counts in a row that the filter rejected
    std::int64_t effort = 0;  // see kEffortBeforeBounds
    // Per class of counts modulo the bounds' period: the highest count, at most the last
    // asked for, that the bounds do not rule out (set up on first use).
    bool withinSet = false;
    std::array<std::int64_t, kLongestBoundsPeriod> within;
    // Small coins first, where a class the filter lets through tends to stay so for long: the
    // count down to which the class is not asked again.
    std::array<std::int64_t, kLongestBoundsPeriod> askAgainBelow;
  };
  // What a rule of the walk decided: go on with the current count, go on from the count it
  // moved to, or the level has no more counts.
  enum class Next { ThisCount, Moved, NoMore };

  enum class Successor { Unknown, NotSolution, SolutionOrNone };

  bool FindCandidateSums();
  void BuildLevels();
  void SetUpPeriodShift();
  std::int64_t SecondCountsKnownToFail(std::int64_t c, std::int64_t start,
                                       std::int64_t residual) const;
  std::int64_t LowestSkippedOuterCount(std::int64_t c, std::int64_t start) const;
  bool OuterCountsSkipped(std::int64_t low, std::int64_t high, std::int64_t start) const;
  void BuildSkipTables(int levels);
  void BuildSkips(Level& level, std::int16_t* skip, std::int16_t* landing) const;
  void BuildJumps(int depth);
  bool Descend(int depth, std::int64_t high, std::int64_t floor = -1);
  // The steps of Descend, one rule each, in the order it takes them for each count.
  [[gnu::always_inline]] bool SkipToReachable(LevelWalk& walk) const;
  [[gnu::always_inline]] bool JumpToReachable(LevelWalk& walk);
  [[gnu::always_inline]] Next JumpByRoundings(LevelWalk& walk);
  [[gnu::always_inline]] Next BoundByPeriods(LevelWalk& walk);
  [[gnu::always_inline]] Next SkipOuterRange(LevelWalk& walk);
  [[gnu::always_inline]] bool LeadsToCandidate(LevelWalk& walk);
  [[gnu::always_inline]] bool EnterCount(LevelWalk& walk);
  [[gnu::always_inline]] bool DescendInnermost(const Level& level, std::int64_t high,
                                               std::int64_t c);
  bool DescendLastPair(int depth, std::int64_t high);
  bool DescendExactPair(int depth, std::int64_t high, std::int64_t floor);
  bool DescendExact(int depth, std::int64_t high);
  // Not inlined into Descend: on its own it keeps its counts in registers.
  [[gnu::noinline]] bool DescendExactFrom(int top, std::int64_t c, std::int64_t units);
  bool ExactStart(const Level& level, std::int64_t units, std::int64_t& c,
                  std::int64_t& innerUnits) const;
  bool ExactPair(const Level& level, std::int64_t units, std::int64_t floor, double outer);
  void BuildExactStarts();
  bool Candidate() { return Candidate(MassTotal(counts_)); }
  bool Candidate(double total);
  bool FollowsLastSolution() const;
  bool Step() { return ++steps_ < stepsPerCheck_ || Check(); }
  bool Check();
  bool CheckNow();
  std::optional<CountVector> NestSuccessor(const CountVector& from,
                                           const CountVector* expected) const;
  std::optional<std::int32_t> NestStart(CountVector& counts, int depth) const;
  double EnteredTotal(const CountVector& counts, int depth) const;

  const PassInput& input_;
  PassVisitor& visitor_;
  const EnumerationOptions& options_;
  const std::int64_t stepsPerCheck_;
  const double weight_;
  const double tolerance_;
  const double limit_;  // W + Tolerance, as the nest forms it
  std::array<int, kCoinCount> nestCoins_;

  // Candidate sums in centigrams: [high - width_, high] at the outermost level.
  std::int64_t candidateHigh_ = 0;
  std::int64_t width_ = 0;
  std::array<Level, kCoinCount> levels_;
  int levelCount_ = 0;
  std::vector<std::int16_t> skipTables_;
  // The innermost pair of levels, for ExactPair; `last`: small coins first.
  struct ExactPairCoins {
    int coin = 0, lastCoin = 0;
    std::int64_t cycleCounts = 0, unitsPerCycle = 0, lastBound = 0;
    double mass = 0, lastMass = 0;
    bool last = false;
  };
  ExactPairCoins exactPair_;
  std::array<std::vector<std::uint16_t>, kCoinCount> jumpTables_;
  std::optional<DoubleTotalFilter> filter_;
  bool jumpByRoundings_ = false;
  bool jumpFirstLevel_ = false;  // small coins first: the outermost level jumps alike

  CountVector counts_{};
  std::int64_t steps_ = 0;
  bool checkedSinceLine_ = false;  // a Visit(nullptr) since the last solution
  bool haveSolution_ = false;
  CountVector lastSolution_{};
  Successor successor_ = Successor::Unknown;
  std::int64_t linesWritten_ = 0;

  // Small coins first, see SetUpPeriodShift; a period of 0 means the shift does not apply.
  std::int64_t shiftPeriod_ = 0;
  std::int64_t shiftMargin_ = 0;          // centigrams
  double shiftMass_ = 0;                  // period × the outer coin's mass, a multiple of 0.5 g
  double binadeLow_ = 0;                  // 2^(e-1) <= W < 2^e
  std::vector<std::int64_t> solutionAt_;  // per outer count modulo the period: the last with a line
  // Whole ranges of outer counts, see LowestSkippedOuterCount: p outer coins weigh as much
  // as q second coins (pairMass_).
  std::int64_t pairOuter_ = 0;
  std::int64_t pairSecond_ = 0;
  double pairMass_ = 0;
  std::int64_t lowestOuterWithLine_ = std::numeric_limits<std::int64_t>::max();
  std::int64_t nextRangeAttempt_ = std::numeric_limits<std::int64_t>::max();
  // Large coins first, the innermost pair: the inverse of the outer pair level's mass modulo
  // the inner one's, both divided by their common divisor (-1: not yet known).
  std::int64_t pairInverse_ = -1;
  int pairJumpWait_ = kMissesBeforePairJump;  // misses in a row before a jump, see kPairJumpPayoff
  // Large coins first, see boundByPeriods: per level, the period of its bounds once asked (0:
  // not yet, -1: none).
  std::array<std::int64_t, kCoinCount> boundsPeriod_{};
  std::array<int, kCoinCount> levelJumpWait_ = [] {
    std::array<int, kCoinCount> waits{};
    waits.fill(kMissesBeforeLevelJump);
    return waits;
  }();
};

// The x in [0, modulus) with a · x ≡ 1 (mod modulus), for a coprime to modulus (0 for
// modulus 1).
std::int64_t InverseModulo(std::int64_t a, std::int64_t modulus) {
  std::int64_t r0 = modulus, r1 = a, x0 = 0, x1 = 1;
  while (r1 != 0) {
    const std::int64_t q = r0 / r1;
    r0 = std::exchange(r1, r0 - q * r1);
    x0 = std::exchange(x1, x0 - q * x1);
  }
  return modulus == 1 ? 0 : (x0 % modulus + modulus) % modulus;
}

// For a sum of u units (of the divisor g of a coin's mass and the inner coins' divisor D) the
// coin's counts c that leave the inner coins a whole number v of units of D satisfy
// c × t + v × s = u, t = mass / g and s = D / g coprime: v ≡ u × s⁻¹ (mod t), and the least
// such v gives the highest c. Per remainder m of u by t: that v, and c - u div t. Built on
// first use and kept, as the inner coins' sums are.
const std::vector<ExactStartEntry>& ExactStartsOf(int coin, unsigned innerMask) {
  static std::array<std::once_flag, kCoinCount << kCoinCount> built;
  constinit static KeptToTheEnd<std::array<std::vector<ExactStartEntry>, kCoinCount << kCoinCount>>
      kept;
  auto& tables = kept.value;
  const std::size_t key = static_cast<std::size_t>(coin) << kCoinCount | innerMask;
  std::call_once(built[key], [&] {
    const std::int64_t mass = kCoinMassCentigrams[coin];
    const std::int64_t divisor = ReachableSumsOfCoins(innerMask).Divisor();
    const std::int64_t common = std::gcd(mass, divisor);
    const std::int64_t t = mass / common, s = divisor / common;
    const std::int64_t inverse = InverseModulo(s % t, t);
    // From m to m + 1, v moves by the inverse around t, and c - u div t by (1 - s × dv) / t.
    const std::int64_t offsetStep = (1 - inverse * s) / t;
    std::vector<ExactStartEntry>& table = tables[key];
    table.resize(static_cast<std::size_t>(t));
    std::int64_t v = 0, offset = 0;
    for (std::int64_t m = 0; m < t; ++m) {
      table[static_cast<std::size_t>(m)] = {static_cast<std::int32_t>(offset),
                                            static_cast<std::int32_t>(v)};
      v += inverse;
      offset += offsetStep;
      if (v >= t) {
        v -= t;
        offset += s;
      }
    }
  });
  return tables[key];
}

void OutputSensitiveSearch::Run() {
  // A level whose bound is negative never iterates, so the nest visits nothing at all.
  for (std::int32_t bound : input_.bound)
    if (bound < 0) return;
  // Otherwise the nest visits at least the vector of zeros, and its first visit pumps.
  if (limit_ < 0 || !CheckNow()) return;
  if (!FindCandidateSums()) return;
  BuildLevels();
  if (levelCount_ == 0) {
    Candidate();  // the vector of zeros
    return;
  }
  if (options_.filterByDoubleTotals && width_ == 0 &&
      DoubleTotalFilter::Needed(weight_, tolerance_, candidateHigh_)) {
    std::array<int, kCoinCount> levelCoins{};
    for (int depth = 0; depth < levelCount_; ++depth) levelCoins[depth] = levels_[depth].coin;
    filter_.emplace(levelCoins, levelCount_, input_.order, weight_, tolerance_, candidateHigh_);
    // Where the filter is needed the residuals lie far above the inner coins' gaps, and the
    // jumps would cost their tables for nothing.
    for (int depth = 0; depth < levelCount_; ++depth) levels_[depth].untilJumps = 0;
  }
  // With one candidate sum and no filter the general Descend runs only at the outer two
  // levels (see Descend); the others start from the exact start tables.
  const bool exact = !filter_ && width_ == 0;
  BuildSkipTables(exact ? std::min(2, levelCount_ - 1) : levelCount_ - 1);
  if (exact) BuildExactStarts();
  if (options_.shiftByPeriods) SetUpPeriodShift();
  jumpByRoundings_ = options_.jumpByRoundings && filter_ && input_.order == SearchOrder::LargeFirst;
  jumpFirstLevel_ = options_.jumpByRoundings && filter_ && input_.order == SearchOrder::SmallFirst;
  if (!options_.boundByPeriods || !filter_ || input_.order != SearchOrder::LargeFirst)
    boundsPeriod_.fill(-1);
  if (jumpFirstLevel_) boundsPeriod_[0] = 0;
  if (!Descend(0, candidateHigh_)) return;
  // The nest goes on visiting the vectors after the last solution before it ends; only the
  // vector of zeros has no successor.
  if (haveSolution_ && !checkedSinceLine_ && lastSolution_ != CountVector{}) CheckNow();
}

// The double total of a vector lies within about ten ulps of its exact centigram sum (eight
// product and seven sum roundings, and the masses' own representation errors), well inside
// the margin.
bool OutputSensitiveSearch::FindCandidateSums() {
  if (!std::isfinite(weight_) || !std::isfinite(tolerance_) || tolerance_ < 0) return false;
  std::int64_t maxSum = 0;
  for (int k = 0; k < kCoinCount; ++k) maxSum += input_.bound[k] * kCoinMassCentigrams[k];
  const double largest = std::fabs(weight_) + tolerance_ + 1;
  const double margin = 64 * (std::nextafter(largest, largest * 2) - largest);
  const double high = (weight_ + tolerance_ + margin) * 100;
  const double low = (weight_ - tolerance_ - margin) * 100;
  if (!(high >= 0) || low > static_cast<double>(maxSum)) return false;
  candidateHigh_ =
      high >= static_cast<double>(maxSum) ? maxSum : static_cast<std::int64_t>(std::floor(high));
  const std::int64_t candidateLow = low <= 0 ? 0 : static_cast<std::int64_t>(std::ceil(low));
  if (candidateLow > candidateHigh_) return false;
  width_ = candidateHigh_ - candidateLow;
  if (options_.onlySum >= 0) {
    if (options_.onlySum < candidateLow || options_.onlySum > candidateHigh_) return false;
    candidateHigh_ = options_.onlySum;
    width_ = 0;
  }
  return true;
}

void OutputSensitiveSearch::BuildLevels() {
  // Coins with bound 0 keep the count 0 in every visited vector: they take no level here.
  for (int coin : nestCoins_) {
    if (input_.bound[coin] == 0) continue;
    Level& level = levels_[levelCount_++];
    level.coin = coin;
    level.mass = kCoinMassCentigrams[coin];
    level.bound = input_.bound[coin];
    level.grams = CoinTable[coin].mass;
  }
  unsigned innerMask = 0;
  for (int depth = levelCount_ - 2; depth >= 0; --depth) {
    Level& level = levels_[depth];
    innerMask |= 1u << levels_[depth + 1].coin;
    level.inner = &ReachableSumsOfCoins(innerMask);
    level.divisor = level.inner->Divisor();
    level.massRemainder = level.mass % level.divisor;
    const std::int64_t common = std::gcd(level.divisor, level.mass);
    level.cycleCounts = level.divisor / common;
    level.unitsPerCycle = level.mass / common;
    if (options_.jumpToReachable && width_ == 0 && level.inner->LargestGap() >= 0) {
      level.jumpUnits = std::min(level.inner->LargestGap(), candidateHigh_ / level.divisor) + 1;
      level.untilJumps = std::max(kCountsBeforeJumps, level.jumpUnits / kJumpUnitsPerCount);
    }
  }
}

// The skip tables of the levels above `levels`, which are those the general Descend can run.
void OutputSensitiveSearch::BuildSkipTables(int levels) {
  // With one candidate sum the skips are the same in every pass.
  if (options_.shareTables && width_ == 0) {
    unsigned innerMask = 0;
    for (int depth = levelCount_ - 2; depth >= 0; --depth) {
      innerMask |= 1u << levels_[depth + 1].coin;
      if (depth >= levels) continue;
      Level& level = levels_[depth];
      level.skip = SharedSkips(level.coin, innerMask);
      level.landing = level.skip + level.divisor;
    }
    return;
  }
  std::size_t tableSize = 0;
  for (int depth = 0; depth < levels; ++depth)
    tableSize += 2 * static_cast<std::size_t>(levels_[depth].divisor);
  skipTables_.resize(tableSize);
  std::int16_t* table = skipTables_.data();
  for (int depth = 0; depth < levels; ++depth) {
    Level& level = levels_[depth];
    std::int16_t* skip = table;
    std::int16_t* landing = table + level.divisor;
    table += 2 * level.divisor;
    BuildSkips(level, skip, landing);
  }
}

void OutputSensitiveSearch::BuildExactStarts() {
  unsigned innerMask = 0;
  for (int depth = levelCount_ - 2; depth >= 0; --depth) {
    Level& level = levels_[depth];
    innerMask |= 1u << levels_[depth + 1].coin;
    level.starts = ExactStartsOf(level.coin, innerMask).data();
    level.byUnitsPerCycle = FixedDivisor(level.unitsPerCycle);
  }
  if (levelCount_ >= 2) {
    const Level& level = levels_[levelCount_ - 2];
    const Level& last = levels_[levelCount_ - 1];
    exactPair_ = {
        level.coin, last.coin,   level.cycleCounts, level.unitsPerCycle,
        last.bound, level.grams, last.grams,        input_.order == SearchOrder::SmallFirst};
  }
}

void OutputSensitiveSearch::BuildSkips(Level& level, std::int16_t* skip,
                                       std::int16_t* landing) const {
  level.skip = skip;
  level.landing = landing;
  FillSkips(level.divisor, level.massRemainder, width_, skip, landing);
}

void OutputSensitiveSearch::BuildJumps(int depth) {
  Level& level = levels_[static_cast<std::size_t>(depth)];
  if (options_.shareTables) {
    unsigned innerMask = 0;
    for (int inner = depth + 1; inner < levelCount_; ++inner)
      innerMask |= 1u << levels_[static_cast<std::size_t>(inner)].coin;
    level.jumps = SharedJumps(level.coin, innerMask);
    if (level.jumps != nullptr) return;
  }
  std::vector<std::uint16_t>& table = jumpTables_[static_cast<std::size_t>(depth)];
  table = JumpTable(*level.inner, level.unitsPerCycle, level.jumpUnits);
  level.jumps = table.data();
}

// Small coins first, when every level below the second has a mass that is a multiple of
// 0.5 g (1 and 2 Euro) and the outer product alone reaches the binade of W: from there on
// every addition is exact, so all completions of the outer two counts share one total,
// which a period p of outer counts (p × its mass a multiple of 0.5 g) shifts by exactly as
// much as the outer product, as long as the outer product's rounding repeats:
//   fl((c + p) · m) = fl(c · m) + p · m.
// Then c + p with second count x and c with the same x have the same total, and for x far
// enough below the top both have completions or neither. So once c + p has written no line,
// c only needs the second counts near the top, where c has completions that c + p lacks.
// Without this rule, a rounding bias of the outer product that keeps every total off W
// (say 400,000 × 1 Cent) makes the search try every second count for each outer count.
void OutputSensitiveSearch::SetUpPeriodShift() {
  if (input_.order != SearchOrder::SmallFirst || width_ != 0 || levelCount_ < 3 || !(weight_ > 0))
    return;
  for (int depth = 2; depth < levelCount_; ++depth) {
    const double twice = CoinTable[levels_[depth].coin].mass * 2;
    if (twice != std::floor(twice)) return;
  }
  int exponent = 0;
  std::frexp(weight_, &exponent);
  // The sums stay below 2^e, and its grid divides 0.5 g with an even quotient.
  if (exponent > 50 ||
      !(static_cast<double>(candidateHigh_) / 100 * (1 + 0x1p-40) < std::ldexp(1.0, exponent)))
    return;
  const ReachableSums& rest = *levels_[1].inner;
  const std::int64_t step = kHalfGramCount * levels_[0].mass;
  // p × mass a multiple of the rest's divisor too, so that far above its largest gap the
  // rest reaches a residual exactly when it reaches that residual plus p × mass.
  shiftPeriod_ = kHalfGramCount * (rest.Divisor() / std::gcd(rest.Divisor(), step));
  const std::int64_t shift = shiftPeriod_ * levels_[0].mass;
  shiftMargin_ = shift + std::max<std::int64_t>(0, (rest.LargestGap() + 1) * rest.Divisor());
  shiftMass_ = static_cast<double>(shift) / 100;  // exact: every centigram mass is even
  binadeLow_ = std::ldexp(1.0, exponent - 1);
  solutionAt_.assign(static_cast<std::size_t>(shiftPeriod_), -1);

  const std::int64_t secondMass = levels_[1].mass;
  const std::int64_t common = std::lcm(levels_[0].mass, secondMass);
  const std::int64_t outerStep = common / levels_[0].mass, secondStep = common / secondMass;
  // The smallest counts whose products are multiples of 0.5 g.
  const std::int64_t outerPeriod = kHalfGram / std::gcd(kHalfGram, levels_[0].mass);
  const std::int64_t secondPeriod = kHalfGram / std::gcd(kHalfGram, secondMass);
  const std::int64_t times = std::lcm(outerPeriod / std::gcd(outerPeriod, outerStep),
                                      secondPeriod / std::gcd(secondPeriod, secondStep));
  pairOuter_ = times * outerStep;
  pairSecond_ = times * secondStep;
  pairMass_ = static_cast<double>(pairOuter_ * levels_[0].mass) / 100;  // a multiple of 0.5 g
}

// The outer counts from the result up to c write no line and can be skipped (c + 1: no
// such range found). Besides the period shift, which leaves each outer count only second
// counts near the top, this pairs c and second count x with c + p and x - q: the two
// products add to exactly the same sum where both roundings repeat,
//   fl((c + p) · m0) = fl(c · m0) + p · m0  and  fl((x - q) · m1) = fl(x · m1) - q · m1,
// and the coins inside have the same residual, so the same completions with the same
// totals; once c + p has written no line, neither does c with x. Where both rules cover
// every second count of a range of outer counts, the whole range is skipped.
std::int64_t OutputSensitiveSearch::LowestSkippedOuterCount(std::int64_t c,
                                                            std::int64_t start) const {
  if (!OuterCountsSkipped(c, c, start)) return c + 1;
  std::int64_t good = c, length = 1;
  for (;;) {  // galloping, then halving: a range that holds also holds when shortened
    const std::int64_t low = c - 2 * length + 1;
    if (low < 0 || !OuterCountsSkipped(low, c, start)) break;
    good = low;
    length *= 2;
  }
  for (std::int64_t step = length / 2; step >= 1; step /= 2)
    if (good - step >= 0 && OuterCountsSkipped(good - step, c, start)) good -= step;
  return good;
}

namespace {

// Whether fl(x · mass) - x · (the mass's decimal value) is the same for all counts x of each
// class modulo `period` in [low, high] (period × the decimal value a multiple of 0.5 g). Within
// one binade it moves monotonically along a class, so its ends decide.
bool RoundingRepeats(double mass, std::int64_t centigrams, std::int64_t period, std::int64_t low,
                     std::int64_t high) {
  if (low < 0 || low > high) return low <= high + 1 && low >= 0;
  const double first = static_cast<double>(low) * mass;
  const double last = static_cast<double>(high) * mass;
  int firstExponent = 0, lastExponent = 0;
  std::frexp(first, &firstExponent);
  std::frexp(last, &lastExponent);
  if (first == 0 || firstExponent != lastExponent) return false;
  for (std::int64_t x = low; x < low + period && x <= high; ++x) {
    const std::int64_t y = x + (high - x) / period * period;
    // Both in one binade: the difference is exact, and so is the decimal one.
    if (static_cast<double>(y) * mass - static_cast<double>(x) * mass !=
        static_cast<double>((y - x) * centigrams) / 100)
      return false;
  }
  return true;
}

}  // namespace

bool OutputSensitiveSearch::OuterCountsSkipped(std::int64_t low, std::int64_t high,
                                               std::int64_t start) const {
  const std::int64_t longest = std::max(shiftPeriod_, pairOuter_);
  if (low < longest || high + longest > start || lowestOuterWithLine_ <= high + longest)
    return false;
  const Level& outer = levels_[0];
  const Level& second = levels_[1];
  const double outerMass = CoinTable[outer.coin].mass;
  if (static_cast<double>(low) * outerMass < binadeLow_) return false;
  // The second counts the period shift leaves: above the floor of `high`, up to the top of
  // `low`.
  const std::int64_t room = candidateHigh_ - high * outer.mass - shiftMargin_;
  if (room < 0) return false;
  const std::int64_t first = room / second.mass + 1;
  const std::int64_t last =
      std::min(second.bound, (candidateHigh_ - low * outer.mass) / second.mass);
  if (first < 2 * pairSecond_) return false;
  const std::int64_t outerPeriod = kHalfGram / std::gcd(kHalfGram, outer.mass);
  const std::int64_t secondPeriod = kHalfGram / std::gcd(kHalfGram, second.mass);
  return RoundingRepeats(outerMass, outer.mass, outerPeriod, low, high + longest) &&
         RoundingRepeats(CoinTable[second.coin].mass, second.mass, secondPeriod,
                         first - pairSecond_, last);
}

// The second level's counts at and below the result lead to no line for outer count c
// (-1: no such knowledge); `start` is the outer level's first count, `residual` what c
// leaves.
std::int64_t OutputSensitiveSearch::SecondCountsKnownToFail(std::int64_t c, std::int64_t start,
                                                            std::int64_t residual) const {
  const std::int64_t period = shiftPeriod_;
  if (c < period || c + period > start ||
      solutionAt_[static_cast<std::size_t>(c % period)] == c + period)
    return -1;
  const double mass = CoinTable[levels_[0].coin].mass;
  const double here = static_cast<double>(c) * mass;  // as the mass total forms it
  const double there = static_cast<double>(c + period) * mass;
  // The difference is exact: there <= 2 × here.
  if (here < binadeLow_ || there - here != shiftMass_) return -1;
  const std::int64_t room = residual - shiftMargin_;
  return room < 0 ? -1 : room / levels_[1].mass;
}

// Enters every count of level `depth` (downwards) after which the inner levels can still
// reach a candidate; `high` is the top of the candidate sums for this level and those inside,
// and counts at and below `floor` are known to lead to no line. Returns false once the pass
// must end. The exact levels and the innermost ones have descents of their own; the others
// walk their counts here, each rule of the search a step of the walk.
bool OutputSensitiveSearch::Descend(int depth, std::int64_t high, std::int64_t floor) {
  Level& level = levels_[depth];
  const std::int64_t first = std::min(level.bound, high / level.mass);
  if (depth + 1 == levelCount_) return DescendInnermost(level, high, first);
  if (depth + 2 == levelCount_ && filter_ && input_.order == SearchOrder::LargeFirst)
    return DescendLastPair(depth, high);
  if (!filter_ && width_ == 0) {
    if (depth + 2 == levelCount_) return DescendExactPair(depth, high, floor);
    if (floor < 0 && (depth > 0 || (shiftPeriod_ == 0 && pairOuter_ == 0)))
      return DescendExact(depth, high);
  }

  LevelWalk walk(depth, level, high, floor, first);
  for (;;) {
    if (!SkipToReachable(walk) || !JumpToReachable(walk)) break;
    if (!Step()) return false;
    Next next = JumpByRoundings(walk);
    if (next == Next::ThisCount) next = BoundByPeriods(walk);
    if (next == Next::ThisCount) next = SkipOuterRange(walk);
    if (next == Next::NoMore) break;
    if (next == Next::Moved) continue;
    if (LeadsToCandidate(walk) && !EnterCount(walk)) return false;
    if (!walk.StepDown()) break;
  }
  counts_[level.coin] = 0;
  return true;
}

// The innermost count follows from the others: every count whose sum lies among the
// candidate sums is a candidate.
inline bool OutputSensitiveSearch::DescendInnermost(const Level& level, std::int64_t high,
                                                    std::int64_t c) {
  std::int32_t& count = counts_[level.coin];
  const std::int64_t low = high - width_;
  const std::int64_t least = low <= 0 ? 0 : (low + level.mass - 1) / level.mass;
  for (; c >= least; --c) {
    count = static_cast<std::int32_t>(c);
    if (!Candidate()) return false;
  }
  count = 0;
  return true;
}

// Reachable sums: on from the current count (included) to the next one that leaves the inner
// coins a multiple of their divisor among the candidate sums, by the level's skip table.
// False when there is none above the floor.
inline bool OutputSensitiveSearch::SkipToReachable(LevelWalk& walk) const {
  const std::int64_t skip = walk.level.skip[walk.remainder];
  if (skip < 0 || skip > walk.c) return false;
  walk.c -= skip;
  if (walk.c <= walk.floor) return false;
  walk.residual += skip * walk.level.mass;
  walk.remainder = walk.level.landing[walk.remainder];
  walk.units = -1;
  return true;
}

// Reachable jumps: with one candidate sum the skip leaves the inner coins a multiple of the
// divisor (remainder 0), and the level's jump table, once built, passes over the counts whose
// residual the inner coins cannot make. False when no count above the floor is left.
inline bool OutputSensitiveSearch::JumpToReachable(LevelWalk& walk) {
  Level& level = walk.level;
  if (level.jumps == nullptr) {
    if (level.untilJumps > 0 && --level.untilJumps == 0) BuildJumps(walk.depth);
    return true;
  }
  walk.units = walk.residual / walk.divisor;
  if (walk.units >= level.jumpUnits) return true;
  const std::uint16_t cycles = level.jumps[walk.units];
  if (cycles == 0) return true;
  if (cycles == kNoReachable) return false;
  const std::int64_t counts = cycles * level.cycleCounts;
  if (counts > walk.c) return false;
  walk.c -= counts;
  if (walk.c <= walk.floor) return false;
  walk.residual += counts * level.mass;
  walk.units = -1;
  return true;
}

// Rounding jumps: after a run of counts the filter rejected, on to the highest count whose
// products' roundings it can let through. One step of work per jump: the jump costs a few
// divisions, whatever its length, about as much as a few of the filter's own tests, so it
// waits for a run of rejections. Where the jumps pass over only a few counts, they wait
// longer (see kPairJumpPayoff).
inline OutputSensitiveSearch::Next OutputSensitiveSearch::JumpByRoundings(LevelWalk& walk) {
  const int depth = walk.depth;
  int& wait = levelJumpWait_[static_cast<std::size_t>(depth)];
  if (!(jumpByRoundings_ || (jumpFirstLevel_ && depth == 0)) || depth + 2 >= levelCount_ ||
      ++walk.misses <= wait)
    return Next::ThisCount;
  walk.misses = 0;
  const std::int64_t c = walk.c;
  const std::int64_t next = jumpByRoundings_ ? filter_->HighestCountToEnter(depth, c, 0, walk.high)
                                             : filter_->HighestFirstCountToEnter(c, 0, walk.high);
  wait = c - next < kLevelJumpPayoff ? std::min(2 * wait, kLongestLevelJumpWait)
                                     : std::max(wait / 2, kMissesBeforeLevelJump);
  if (next >= c) return Next::ThisCount;
  if (next < 0) return Next::NoMore;
  walk.MoveTo(next);
  return Next::Moved;
}

// Periodic bounds: once the level has done enough work, per class of counts modulo the
// period of its bounds the highest count the bounds do not rule out; a count they rule out
// moves the walk to the highest count of any class that is not.
inline OutputSensitiveSearch::Next OutputSensitiveSearch::BoundByPeriods(LevelWalk& walk) {
  const int depth = walk.depth;
  std::int64_t& period = boundsPeriod_[static_cast<std::size_t>(depth)];
  ++walk.effort;
  const bool largeFirst = input_.order == SearchOrder::LargeFirst;
  if (period == 0 && walk.effort >= kEffortBeforeBounds) {
    const std::int64_t found =
        largeFirst ? filter_->BoundsPeriod(depth) : filter_->FirstLevelPeriod();
    period = found > 0 && found <= kLongestBoundsPeriod ? found : -1;
  }
  if (period <= 0 || walk.effort < kEffortBeforeBounds) return Next::ThisCount;
  if (!walk.withinSet) {
    walk.within.fill(std::numeric_limits<std::int64_t>::max());
    walk.askAgainBelow.fill(std::numeric_limits<std::int64_t>::max());
    walk.withinSet = true;
  }
  auto highestWithin = [&](std::int64_t from) {
    const auto r = static_cast<std::size_t>(from % period);
    std::int64_t& known = walk.within[r];
    if (known <= from) return known;
    if (largeFirst) {
      known = filter_->HighestCountWithinBounds(depth, from, 0, walk.high, steps_);
    } else if (from >= walk.askAgainBelow[r]) {
      known = from;
    } else {
      ++steps_;
      known = filter_->HighestFirstCountToEnter(from, 0, walk.high, period);
      walk.askAgainBelow[r] = known - kFirstLevelAskEvery * period;
    }
    return known;
  };
  const std::int64_t c = walk.c;
  if (highestWithin(c) >= c) return Next::ThisCount;
  std::int64_t next = -1;
  for (std::int64_t below = c - 1; below >= 0 && below >= c - period; --below)
    next = std::max(next, highestWithin(below));
  if (next < 0) return Next::NoMore;
  walk.MoveTo(next);
  return Next::Moved;
}

// Period shift, the outermost level: a whole range of outer counts below the current one that
// leads to no line (see LowestSkippedOuterCount) is passed over.
inline OutputSensitiveSearch::Next OutputSensitiveSearch::SkipOuterRange(LevelWalk& walk) {
  if (walk.depth != 0 || pairOuter_ <= 0 || walk.c > nextRangeAttempt_) return Next::ThisCount;
  const std::int64_t lowest = LowestSkippedOuterCount(walk.c, walk.start);
  if (lowest > walk.c) {
    nextRangeAttempt_ = walk.c - kOuterCountsBetweenRangeAttempts;
    return Next::ThisCount;
  }
  if (lowest == 0) return Next::NoMore;
  walk.MoveTo(lowest - 1);
  nextRangeAttempt_ = walk.c;
  return Next::Moved;
}

// Reachable sums and the double-total filter: whether the current count leads anywhere. The
// inner coins must reach a multiple of their divisor among the candidate sums the residual
// leaves them; next to the innermost level the candidate itself is the cheaper test than
// the filter.
inline bool OutputSensitiveSearch::LeadsToCandidate(LevelWalk& walk) {
  const std::int64_t divisor = walk.divisor;
  if (walk.units < 0) walk.units = (walk.residual - walk.remainder) / divisor;
  const std::int64_t top = walk.units;
  const std::int64_t bottom =
      width_ == 0 ? top : std::max<std::int64_t>(0, top - (width_ - walk.remainder) / divisor);
  return walk.level.inner->AnyInUnits(bottom, top) &&
         (!filter_ || walk.depth + 2 == levelCount_ ||
          filter_->Enter(walk.depth, static_cast<std::int32_t>(walk.c), walk.residual));
}

// Enters the current count: the levels inside run with its residual. At the outermost level
// under the period shift the second level starts above the counts known to fail, and the
// counts that wrote a line are noted for the counts one period lower.
inline bool OutputSensitiveSearch::EnterCount(LevelWalk& walk) {
  counts_[walk.level.coin] = static_cast<std::int32_t>(walk.c);
  walk.misses = 0;
  walk.effort += kEffortPerEntered;
  if (walk.depth != 0 || shiftPeriod_ <= 0) return Descend(walk.depth + 1, walk.residual);
  const std::int64_t before = linesWritten_;
  if (!Descend(1, walk.residual, SecondCountsKnownToFail(walk.c, walk.start, walk.residual)))
    return false;
  if (linesWritten_ != before) {
    solutionAt_[static_cast<std::size_t>(walk.c % shiftPeriod_)] = walk.c;
    lowestOuterWithLine_ = walk.c;
  }
  return true;
}

// Large coins first, the two innermost levels take the lowest coins, whose products are the
// first two terms of the total: their sum alone decides, against the filter's interval of
// the partial totals that lead to an accepted total, whether a candidate can be a solution.
// Near 1,000,000 g with the light coins the outer counts let through are many and each has
// hundreds of candidates, nearly all an ulp off; testing the pair's sum first spares them
// the full total. Candidates inside the interval still go the usual way.
bool OutputSensitiveSearch::DescendLastPair(int depth, std::int64_t high) {
  const Level& level = levels_[depth];
  const Level& last = levels_[depth + 1];
  std::int32_t& count = counts_[level.coin];
  std::int32_t& lastCount = counts_[last.coin];
  double low = 0, highTotal = 0;
  filter_->FreeTotals(depth, low, highTotal);
  const double mass = CoinTable[level.coin].mass;
  const double lastMass = CoinTable[last.coin].mass;
  const std::int64_t common = std::gcd(level.mass, last.mass);
  if (high % common != 0) return true;
  // The counts that leave the innermost coin a multiple of its mass are `stride` apart.
  const std::int64_t stride = last.mass / common;
  const std::int64_t restStride = level.mass / common;
  // The highest count c with c × restStride ≡ high / common modulo stride, by the inverse of
  // restStride: a step down per count cost more than the rest of a node's candidates.
  if (pairInverse_ < 0) pairInverse_ = InverseModulo(restStride % stride, stride);
  const std::int64_t wanted = (high / common % stride) * pairInverse_ % stride;
  std::int64_t c = std::min(level.bound, high / level.mass);
  c -= ((c - wanted) % stride + stride) % stride;
  if (c < 0) return true;
  int misses = 0;
  for (std::int64_t rest = (high - c * level.mass) / last.mass; c >= 0;
       c -= stride, rest += restStride) {
    if (rest > last.bound) break;  // lower counts leave still more
    if (!Step()) return false;
    // A jump costs as much as a few dozen pair totals: worth it only in a run of misses, and
    // only where jumps pass over more than that.
    if (jumpByRoundings_ && ++misses > pairJumpWait_) {
      misses = 0;
      const std::int64_t next =
          filter_->HighestPairCount(depth, high, c, 0, stride, rest, restStride);
      const std::int64_t passed = next < 0 ? last.bound - rest : (c - next) / stride;
      pairJumpWait_ = passed < kPairJumpPayoff ? std::min(2 * pairJumpWait_, kLongestPairJumpWait)
                                               : std::max(pairJumpWait_ / 2, kMissesBeforePairJump);
      if (next < c) {
        if (next < 0) break;
        rest += (c - next) / stride * restStride;
        c = next;
        if (rest > last.bound) break;
      }
    }
    const double pair = static_cast<double>(rest) * lastMass + static_cast<double>(c) * mass;
    if (pair < low || pair > highTotal) continue;
    count = static_cast<std::int32_t>(c);
    lastCount = static_cast<std::int32_t>(rest);
    misses = 0;
    if (!Candidate()) return false;
  }
  count = 0;
  lastCount = 0;
  return true;
}

// A level with one candidate sum, no filter and nothing known of its counts from elsewhere
// (the period shift): the counts that leave the inner coins a multiple of their divisor are a
// cycle apart, and the jumps pass over those whose residual the inner coins cannot make.
bool OutputSensitiveSearch::DescendExact(int depth, std::int64_t high) {
  const Level& level = levels_[depth];
  // Only sums that are multiples of the gcd of the level's mass and the inner coins' divisor
  // leave the inner coins a multiple of their divisor.
  const std::int64_t common = level.mass / level.unitsPerCycle;
  std::int64_t c = 0, units = 0;
  if (high % common != 0 || !ExactStart(level, high / common, c, units)) return true;
  return DescendExactFrom(depth, c, units);
}

// The highest count of `level` within its bound that leaves the coins inside a whole number of
// units of their divisor, for a sum of `units` units of the divisor of the level's coin and
// those inside (which every sum the level above hands down is), and the units it leaves;
// false when there is none. A table per remainder of `units` by the units per cycle stands
// for the inverse modulo the cycle and the divisions a search by the masses would cost.
bool OutputSensitiveSearch::ExactStart(const Level& level, std::int64_t units, std::int64_t& c,
                                       std::int64_t& innerUnits) const {
  const std::int64_t quotient = level.byUnitsPerCycle.Quotient(units);
  const ExactStartEntry& start = level.starts[units - quotient * level.unitsPerCycle];
  c = quotient + start.countOffset;
  innerUnits = start.innerUnits;
  if (c > level.bound) {
    const std::int64_t cycles = (c - level.bound + level.cycleCounts - 1) / level.cycleCounts;
    c -= cycles * level.cycleCounts;
    innerUnits += cycles * level.unitsPerCycle;
  }
  return c >= 0;
}

// Level `top` enters its counts from `c` (one that leaves the inner coins `units`) downwards,
// and so do the levels inside it down to the one next to the innermost pair, which runs the
// pair's candidates itself. One loop for all of them, with the levels' counts on a stack: at
// small weights a level is entered about once for every line and tries a count or two, and a
// call for each entry cost more than the counts.
bool OutputSensitiveSearch::DescendExactFrom(int top, std::int64_t c, std::int64_t units) {
  const int abovePair = levelCount_ - 3;
  // Small coins first, the total of the levels down to each (see ExactPair).
  const bool pairLast = exactPair_.last;
  struct Saved {
    std::int64_t c, units;
    double total;
  };
  std::array<Saved, kCoinCount> saved;
  const int topCoin = levels_[top].coin;
  double outer = pairLast && topCoin > 0 ? MassTotal(counts_, 0, topCoin - 1) : 0;
  int depth = top;
  Level* level = &levels_[depth];
  for (;;) {
    bool exhausted = false;
    bool reachable = true;
    if (level->jumps != nullptr) {
      if (units < level->jumpUnits) {
        if (const std::uint16_t cycles = level->jumps[units]; cycles != 0) {
          const std::int64_t counts = cycles * level->cycleCounts;
          if (cycles == kNoReachable || counts > c) {
            exhausted = true;
          } else {
            c -= counts;
            units += cycles * level->unitsPerCycle;
            reachable = units >= level->jumpUnits || level->jumps[units] == 0;
          }
        }
      }
    } else {
      if (level->untilJumps > 0 && --level->untilJumps == 0) BuildJumps(depth);
      reachable = level->inner->Reaches(units);
    }
    if (!exhausted) {
      if (!Step()) return false;
      if (reachable) {
        std::int32_t& count = counts_[level->coin];
        count = static_cast<std::int32_t>(c);
        const double total = pairLast ? outer + count * level->grams : 0;
        if (depth == abovePair) {
          if (!ExactPair(level[1], units, -1, total)) return false;
        } else if (std::int64_t nextCount = 0, nextUnits = 0;
                   ExactStart(level[1], units, nextCount, nextUnits)) {
          saved[depth] = {c, units, outer};
          outer = total;
          ++depth;
          ++level;
          c = nextCount;
          units = nextUnits;
          continue;
        }
      }
      exhausted = c < level->cycleCounts;
    }
    while (exhausted) {
      counts_[level->coin] = 0;
      if (depth == top) return true;
      --depth;
      --level;
      c = saved[depth].c;
      units = saved[depth].units;
      outer = saved[depth].total;
      exhausted = c < level->cycleCounts;
    }
    c -= level->cycleCounts;
    units += level->unitsPerCycle;
  }
}

// The two innermost levels with one candidate sum (and no filter), from a sum of `high`
// centigrams.
bool OutputSensitiveSearch::DescendExactPair(int depth, std::int64_t high, std::int64_t floor) {
  const Level& level = levels_[depth];
  const std::int64_t common = level.mass / level.unitsPerCycle;  // the gcd of the pair's masses
  if (high % common != 0) return true;
  const int coin = level.coin;
  return ExactPair(level, high / common, floor,
                   exactPair_.last && coin > 0 ? MassTotal(counts_, 0, coin - 1) : 0);
}

// The counts of the pair's outer level that leave the inner one a whole count are a cycle apart
// (the inner count grows by the units per cycle), so each candidate costs one step, not a walk
// through the counts between; `units` is the pair's sum in units of the gcd of its masses.
// Small coins first the pair's coins come last in the total's sum, after the outer ones
// (`outer`, their total) and before only zero counts, whose products add nothing.
inline bool OutputSensitiveSearch::ExactPair(const Level& level, std::int64_t units,
                                             std::int64_t floor, double outer) {
  std::int64_t c = 0, rest = 0;
  if (!ExactStart(level, units, c, rest) || c <= floor) return true;
  const ExactPairCoins& pair = exactPair_;
  std::int32_t& count = counts_[pair.coin];
  std::int32_t& lastCount = counts_[pair.lastCoin];
  for (; c >= 0 && c > floor; c -= pair.cycleCounts, rest += pair.unitsPerCycle) {
    if (rest > pair.lastBound) break;  // lower counts leave still more
    count = static_cast<std::int32_t>(c);
    lastCount = static_cast<std::int32_t>(rest);
    if (!(pair.last ? Candidate(outer + count * pair.mass + lastCount * pair.lastMass)
                    : Candidate()))
      return false;
  }
  count = 0;
  lastCount = 0;
  return true;
}

// The double totals decide: a candidate is handed to the visitor exactly when the nest
// would visit it (its total is at most W + Tolerance; the totals of its outer levels are
// smaller still) and CheckCombination will take it.
//
// The visitor then sees what the nest's visits would show between two lines: when the nest
// visits other vectors between them, the first of those visits pumps and reads FRunning and
// the calculation index (a switch to one solution there ends the pass before the next
// line), which one Visit(nullptr) stands for; when the solutions follow each other
// directly, the solution's own visit pumps.
bool OutputSensitiveSearch::Candidate(double total) {
  if (limit_ < total || !WithinTolerance(total, weight_, tolerance_)) return Step();
  const bool adjacent = haveSolution_ && FollowsLastSolution();
  const bool check = !adjacent && !checkedSinceLine_;
  steps_ = 0;
  checkedSinceLine_ = false;
  haveSolution_ = true;
  lastSolution_ = counts_;
  successor_ = Successor::Unknown;
  ++linesWritten_;
  // The check's visit and the solution's, in one.
  if (check) return visitor_.VisitAfterCheck(counts_, total);
  return visitor_.Visit(counts_, total, adjacent);
}

// Whether counts_ is the nest's successor of lastSolution_. Mostly it differs already in the
// count that steps down, and the full comparison costs several totals.
bool OutputSensitiveSearch::FollowsLastSolution() const {
  int depth = kCoinCount - 1;
  while (depth >= 0 && lastSolution_[nestCoins_[depth]] == 0) --depth;
  if (depth < 0) return false;
  const int coin = nestCoins_[depth];
  if (counts_[coin] != lastSolution_[coin] - 1) return false;
  return NestSuccessor(lastSolution_, &counts_).has_value();
}

// A check between two solutions stands for the nest's visits of the vectors between them, so
// it is made only when there is such a vector. Until then the check waits for the next
// solution, which then comes at once.
bool OutputSensitiveSearch::Check() {
  if (haveSolution_) {
    if (successor_ == Successor::Unknown) {
      const std::optional<CountVector> next = NestSuccessor(lastSolution_, nullptr);
      successor_ = next && !WithinTolerance(MassTotal(*next), weight_, tolerance_)
                       ? Successor::NotSolution
                       : Successor::SolutionOrNone;
    }
    if (successor_ != Successor::NotSolution) return true;
  }
  return CheckNow();
}

bool OutputSensitiveSearch::CheckNow() {
  steps_ = 0;
  checkedSinceLine_ = true;
  return visitor_.Visit(nullptr, true);
}

// The vector the nest visits right after `from`: the innermost level with a count above 0
// steps down, and every level inside it starts afresh. Nothing when `from` is the vector of
// zeros, the nest's last, or when the successor differs from `expected` (given).
std::optional<CountVector> OutputSensitiveSearch::NestSuccessor(const CountVector& from,
                                                                const CountVector* expected) const {
  int depth = kCoinCount - 1;
  while (depth >= 0 && from[nestCoins_[depth]] == 0) --depth;
  if (depth < 0) return std::nullopt;
  CountVector next = from;
  --next[nestCoins_[depth]];
  if (expected) {
    for (int outer = 0; outer <= depth; ++outer)
      if ((*expected)[nestCoins_[outer]] != next[nestCoins_[outer]]) return std::nullopt;
  }
  for (int inner = depth + 1; inner < kCoinCount; ++inner) {
    // Always found: a count of 0 keeps the total of the outer levels, which the nest
    // has already accepted.
    const std::optional<std::int32_t> start = NestStart(next, inner);
    if (!start || (expected && (*expected)[nestCoins_[inner]] != *start)) return std::nullopt;
    next[nestCoins_[inner]] = *start;
  }
  return next;
}

// The nest's start of level `depth` (> 0) for the outer counts in `counts`, whose inner counts
// are 0: the bound, stepped down while the total of the levels entered so far exceeds
// W + Tolerance; found by a division and settled by the nest's own comparison.
std::optional<std::int32_t> OutputSensitiveSearch::NestStart(CountVector& counts, int depth) const {
  const int coin = nestCoins_[depth];
  const std::int32_t bound = input_.bound[coin];
  std::int32_t& count = counts[coin];
  count = 0;
  const double outer = EnteredTotal(counts, depth);
  if (bound < 0 || limit_ < outer) return std::nullopt;
  const double estimate = std::floor((limit_ - outer) / CoinTable[coin].mass);
  count = estimate >= bound ? bound : estimate <= 0 ? 0 : static_cast<std::int32_t>(estimate);
  while (count > 0 && limit_ < EnteredTotal(counts, depth)) --count;
  while (count < bound) {
    ++count;
    if (limit_ < EnteredTotal(counts, depth)) {
      --count;
      break;
    }
  }
  return count;
}

double OutputSensitiveSearch::EnteredTotal(const CountVector& counts, int depth) const {
  const int coin = nestCoins_[depth];
  return input_.order == SearchOrder::LargeFirst ? MassTotal(counts, coin, kCoinCount - 1)
                                                 : MassTotal(counts, 0, coin);
}

}  // namespace

void EnumerateCombinations(const PassInput& input, PassVisitor& visitor) {
  EnumerateCombinations(input, visitor, EnumerationOptions{});
}

void EnumerateCombinations(const PassInput& input, PassVisitor& visitor,
                           const EnumerationOptions& options) {
  OutputSensitiveSearch(input, visitor, options).Run();
}

void PrepareSearchTables() {
  for (unsigned coins = 1; coins < (1u << kCoinCount); ++coins) ReachableSumsOfCoins(coins);
  // The levels' tables of exact passes with every coin ticked, in both orders.
  for (int coin = 0; coin < kCoinCount; ++coin) {
    const unsigned lower = (1u << coin) - 1;
    const unsigned upper = ((1u << kCoinCount) - 1) & ~((2u << coin) - 1);
    for (unsigned inner : {lower, upper}) {
      if (inner == 0) continue;
      SharedSkips(coin, inner);
      SharedJumps(coin, inner);
    }
  }
  for (int lower = 0; lower < kCoinCount; ++lower)
    for (int upper = lower + 1; upper < kCoinCount; ++upper) PairErrorsOf(lower, upper);
}

}  // namespace ravelind
