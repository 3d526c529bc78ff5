// SPDX-License-Identifier: MIT
#include "double_total_filter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>

#include "exact_units.h"
#include "modular_steps.h"
#include "pass_visitor.h"
#include "reachable_sums.h"

namespace ravelind {
namespace {

using namespace exact;
constexpr int kCoefficientBits = 20;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Half an ulp of every double up to `bound` (at least 1/128).
Wide HalfUlpUpTo(double bound) {
  return static_cast<Wide>(100) << (Exponent(bound) - 54 + kFractionBits);
}

// Partial totals are 0 or at least 2.3 g, so values below 1 g stand for 0. `guess`, a double
// within a few ulps of v, spares converting v.
double SmallestAtLeast(Wide v, bool strict, double guess) {
  if (v < Exact(1.0)) return 0.0;
  double d = guess >= 1.0 ? guess : 1.0;
  auto tooSmall = [&](double x) { return strict ? Exact(x) <= v : Exact(x) < v; };
  while (tooSmall(d)) d = Next(d);
  for (double below = Previous(d); below >= 1.0 && !tooSmall(below); below = Previous(d)) d = below;
  return d;
}

// -1 when no value qualifies.
double LargestAtMost(Wide v, bool strict, double guess) {
  if (v < Exact(1.0)) return v > 0 || (v == 0 && !strict) ? 0.0 : -1.0;
  double d = guess >= 1.0 ? guess : 1.0;
  auto tooLarge = [&](double x) { return strict ? Exact(x) >= v : Exact(x) > v; };
  while (tooLarge(d)) d = Previous(d);
  for (double above = Next(d); !tooLarge(above); above = Next(d)) d = above;
  return d;
}

// Narrows [low, high] to the doubles x >= 0 with fl(x + p) in [low, high]. A sum exactly
// halfway between two doubles rounds to the one with the even mantissa.
void UndoAddition(double& low, double& high, double p) {
  if (p == 0 || high < low) return;
  if (low < 1.0) {
    low = 0.0;
  } else {
    const Wide halfway = (Exact(Previous(low)) + Exact(low)) / 2;
    low = SmallestAtLeast(halfway - Exact(p), IsOdd(low), (low - p) - (low - Previous(low)) / 2);
  }
  if (high < 1.0) {
    high = -1.0;  // p is at least 2.3 g
  } else {
    const Wide halfway = (Exact(high) + Exact(Next(high))) / 2;
    high = LargestAtMost(halfway - Exact(p), IsOdd(high), (high - p) + (Next(high) - high) / 2);
  }
}

// A value in units of 2^-64 rounded to a multiple of 2^-bits, half to even.
Wide RoundedToGrid(Wide fixed, int bits) {
  const int shift = kFractionBits - bits;
  if (shift <= 0) return fixed;
  // A power of two: the quotient is a shift (rounding down, like RoundedToMultiple's).
  const Wide spacing = static_cast<Wide>(1) << shift;
  Wide multiple = fixed >> shift;
  const Wide rest = fixed - multiple * spacing;
  if (2 * rest > spacing || (2 * rest == spacing && (multiple & 1) != 0)) ++multiple;
  return multiple * spacing;
}

// Tolerance in exact units, rounded outwards by far more than its double error.
Wide ToleranceUnits(double tolerance, bool up) {
  const double scaled = std::ldexp(tolerance * 100, kFractionBits);
  return up ? static_cast<Wide>(scaled * (1 + 0x1p-40)) + 1
            : static_cast<Wide>(scaled * (1 - 0x1p-40));
}

// The least count c with c × mantissa >= 2^(length - 1), mantissa a double's 53-bit integer
// mantissa: a quotient below 2^31 that a double estimates to within one, so two products
// settle it without a 128-bit division.
std::int64_t LeastCountInBinade(std::uint64_t mantissa, int length) {
  using Unsigned = unsigned __int128;
  const Unsigned binadeStart = static_cast<Unsigned>(1) << (length - 1);
  const double power = std::bit_cast<double>(static_cast<std::uint64_t>(length - 1 + 1023) << 52);
  auto c = static_cast<std::int64_t>(std::ceil(power / static_cast<double>(mantissa)));
  while (c > 0 && static_cast<Unsigned>(c - 1) * mantissa >= binadeStart) --c;
  while (static_cast<Unsigned>(c) * mantissa < binadeStart) ++c;
  return c;
}

int BitLength(unsigned __int128 x) {
  const auto upper = static_cast<std::uint64_t>(x >> 64);
  return upper != 0 ? 128 - std::countl_zero(upper)
                    : 64 - std::countl_zero(static_cast<std::uint64_t>(x));
}

// The largest double at most `v` (v >= Exact(1.0)), in exact units, and the spacing of the
// doubles of its binade. A double in [2^(k-1), 2^k) is a multiple of 2^(k-53), that is of
// 100 << (k + 11) exact units, so whole-number shifts and a 64-bit division find it.
Wide DoubleAtMost(Wide v, Wide& spacing) {
  int k = BitLength(static_cast<unsigned __int128>(v)) - 70;  // 2^6 < 100 < 2^7
  while (v >= (static_cast<Wide>(100) << (64 + k))) ++k;
  while (v < (static_cast<Wide>(100) << (63 + k))) --k;
  const int shift = k + 11;
  spacing = static_cast<Wide>(100) << shift;
  const std::uint64_t multiple = static_cast<std::uint64_t>(v >> shift) / 100;  // below 100 × 2^53
  return static_cast<Wide>(multiple * 100) << shift;
}

// The smallest double at least `v` (v >= Exact(1.0)), in exact units; 2^k is a double too.
Wide DoubleAtLeast(Wide v) {
  Wide spacing = 0;
  const Wide below = DoubleAtMost(v, spacing);
  return below == v ? v : below + spacing;
}

// Large coins first: how far rounding can take the free levels' own total from the
// decimal value of `residual`: half an ulp for each partial sum, and for the products
// together at most a 2^-53 share of their sum (a product's half ulp is at most that share of
// it), which is the residual up to the masses' representation errors.
Wide FreeRounding(int levels, int inexact, std::int64_t residual) {
  if (residual == 0) return 0;
  const Wide halfUlp = HalfUlpUpTo(residual / 100.0 * (1 + 0x1p-40));
  const Wide sum = Centigrams(residual);
  const Wide products = ((sum + (sum >> 40)) >> 53) + 1;
  return halfUlp * (levels - 1) + std::min(halfUlp * inexact, products);
}

// Counts of a level are entered in blocks this long: the free levels' error bounds grow
// with the residual, and a block takes those of its largest.
constexpr std::int64_t kLevelBlock = 1024;

// The highest count from `highest` down to `lowest` that `find(c, blockLow, residual)` lets
// through, block by block: the bounds grow with the residual, so each block takes them at
// its largest residual.
template <typename Find>
std::int64_t HighestByBlocks(std::int64_t highest, std::int64_t lowest, std::int64_t stride,
                             std::int64_t top, std::int64_t centigrams, const Find& find) {
  for (std::int64_t c = highest; c >= lowest;) {
    const std::int64_t blockLow =
        c - std::min((c - lowest) / stride, (kLevelBlock - 1) / stride) * stride;
    const std::int64_t found = find(c, blockLow, top - blockLow * centigrams);
    if (found >= blockLow) return found;
    c = blockLow - stride;
  }
  return lowest - 1;
}
// Steps of the innermost pair per block: its innermost count's error moves by about half an
// ulp of the pair's total in that many steps near 1,000,000 g with 1 Cent innermost. Shorter
// blocks bound it tighter, but a block costs as much as a few dozen pair totals.
constexpr std::int64_t kPairBlock = 128;

}  // namespace

// The product c × mass with the mass's integer mantissa M, mass = M × 2^e, is c × M × 2^e
// exactly; its double drops the s lowest bits of c × M (s fixed within a binade of the
// product), rounding to nearest, so fl(c × mass) = (c × M - rho) × 2^e with
// rho = c × M mod 2^s taken between -2^(s-1) and 2^(s-1). Along counts c = from ± t · stride
// c × M mod 2^s is a linear sequence in t, and the counts whose rho lies in a window are found
// by a jump instead of one by one. The window for rho follows from the representation error
// c × (mass - its decimal value), taken over a whole binade of the product, and lets through
// counts whose error lies a little outside [low, high].
//
// `exact` returns only counts whose error lies in [low, high]. Their errors are the products,
// multiples of the binade's spacing u, less c × the decimal mass, which stays the same modulo
// u along a stride whose step is a multiple of u: so the window shrinks to the errors that
// can occur, and over pieces along which the representation error moves by less than u the
// rho window lets through no other counts. Each count found is checked all the same.
std::int64_t DoubleTotalFilter::WalkToProductError(const Level& level, std::int64_t from,
                                                   std::int64_t to, bool down, std::int64_t stride,
                                                   Wide low, Wide high, bool exact) {
  using Unsigned = unsigned __int128;
  const std::uint64_t mantissa = Mantissa(level.mass);
  // One unit of rho in exact units.
  const Wide unit = static_cast<Wide>(100) << (Exponent(level.mass) - 53 + kFractionBits);
  const std::int64_t none = down ? to - 1 : to + 1;
  const std::int64_t sign = down ? -1 : 1;
  // The first t in [0, steps] from c whose rho lies in [rhoLow, rhoHigh], -1 when none.
  auto firstStep = [&](std::int64_t c, std::int64_t steps, int length, Wide rhoLow,
                       Wide rhoHigh) -> std::int64_t {
    const int dropped = std::max(0, length - 53);
    const Wide half = dropped == 0 ? 0 : static_cast<Wide>(1) << (dropped - 1);
    rhoLow = std::max(rhoLow, -half);
    rhoHigh = std::min(rhoHigh, half);
    if (rhoLow > rhoHigh) return -1;
    if (dropped == 0 || rhoHigh - rhoLow >= 2 * half) return 0;
    const std::uint64_t modulus = std::uint64_t{1} << dropped;
    const std::uint64_t mask = modulus - 1;
    const std::uint64_t start =
        static_cast<std::uint64_t>(static_cast<Unsigned>(c) * mantissa) & mask;
    const std::uint64_t up =
        static_cast<std::uint64_t>(static_cast<Unsigned>(stride) * mantissa) & mask;
    const std::int64_t t = FirstStepIntoRange(start, down ? (modulus - up) & mask : up, modulus,
                                              static_cast<std::uint64_t>(rhoLow) & mask,
                                              static_cast<std::uint64_t>(rhoHigh) & mask);
    return t <= steps ? t : -1;
  };
  auto rhoWindow = [&](std::int64_t c, std::int64_t end, Wide windowLow, Wide windowHigh,
                       Wide& rhoLow, Wide& rhoHigh) {
    const Wide errorAtC = static_cast<Wide>(c) * level.error;
    const Wide errorAtEnd = static_cast<Wide>(end) * level.error;
    rhoLow = CeilDivision(std::min(errorAtC, errorAtEnd) - windowHigh, unit);
    rhoHigh = FloorDivision(std::max(errorAtC, errorAtEnd) - windowLow, unit);
  };
  auto errorOf = [&](std::int64_t c) {
    return Exact(static_cast<double>(c) * level.mass) - Centigrams(c * level.centigrams);
  };

  std::int64_t c = from;
  if (c == 0) {
    if (low <= 0 && high >= 0) return 0;
    if (down) return none;
    c += stride;
  }
  while (down ? c >= to : c <= to) {
    if (c == 0) return low <= 0 && high >= 0 ? 0 : none;
    const int length = BitLength(static_cast<Unsigned>(c) * mantissa);
    // The far end of this binade of the product, on the stride's grid.
    const std::int64_t end = down ? std::max(LeastCountInBinade(mantissa, length), to)
                                  : std::min(LeastCountInBinade(mantissa, length + 1) - 1, to);
    const std::int64_t steps = (down ? c - end : end - c) / stride;
    const std::int64_t segmentEnd = c + sign * steps * stride;
    Wide rhoLow = 0, rhoHigh = 0;
    rhoWindow(c, segmentEnd, low, high, rhoLow, rhoHigh);
    const std::int64_t t = firstStep(c, steps, length, rhoLow, rhoHigh);
    if (t >= 0 && !exact) return c + sign * t * stride;
    if (t >= 0) {
      const Wide spacing = unit << std::max(0, length - 53);
      Wide windowLow = low, windowHigh = high;
      std::int64_t pieceSteps = steps;
      if (static_cast<Wide>(stride) * Centigrams(level.centigrams) % spacing == 0) {
        const Wide offset = -(static_cast<Wide>(c) * Centigrams(level.centigrams)) % spacing;
        auto modulo = [&](Wide x) { return (x % spacing + spacing) % spacing; };
        windowLow = low + modulo(offset - low);
        windowHigh = high - modulo(high - offset);
        const Wide drift = (level.error < 0 ? -level.error : level.error) * stride;
        if (drift > 0)
          pieceSteps = static_cast<std::int64_t>(std::min<Wide>(steps, (spacing - 1) / drift));
      }
      for (std::int64_t at = c + sign * t * stride;
           windowLow <= windowHigh && (down ? at >= segmentEnd : at <= segmentEnd);) {
        const std::int64_t left = (down ? at - segmentEnd : segmentEnd - at) / stride;
        const std::int64_t span = std::min(left, pieceSteps);
        const std::int64_t pieceEnd = at + sign * span * stride;
        rhoWindow(at, pieceEnd, windowLow, windowHigh, rhoLow, rhoHigh);
        const std::int64_t found = firstStep(at, span, length, rhoLow, rhoHigh);
        if (found < 0) {
          at = pieceEnd + sign * stride;
          continue;
        }
        const std::int64_t count = at + sign * found * stride;
        const Wide error = errorOf(count);
        if (error >= low && error <= high) return count;
        at = count + sign * stride;
      }
    }
    c = segmentEnd + sign * stride;
  }
  return none;
}

void DoubleTotalFilter::FreeErrors(const Free& free, std::int64_t residual, Wide& up, Wide& down) {
  up = ((static_cast<Wide>(residual) * free.errorUp) >> kCoefficientBits) + 1;
  down = -((static_cast<Wide>(residual) * -free.errorDown) >> kCoefficientBits) - 1;
}

// Mirrors the quick test of Enter, with the bounds that grow with the residual taken at the
// largest residual of each block.
std::int64_t DoubleTotalFilter::HighestCountToEnter(int depth, std::int64_t highest,
                                                    std::int64_t lowest, std::int64_t top) const {
  double low = 0, high = 0;
  FreeTotals(depth, low, high);
  if (high < low) return lowest - 1;
  if (high < 1.0) return highest;
  const Level& level = levels_[depth];
  const Free& free = free_[depth];
  const Wide halfUlp = HalfUlpUpTo(high);
  const Wide highEnd = Exact(high) + halfUlp + 1 - Centigrams(top);
  const Wide lowEnd = Exact(low) - halfUlp - 1 - Centigrams(top);
  return HighestByBlocks(highest, lowest, 1, top, level.centigrams,
                         [&](std::int64_t c, std::int64_t blockLow, std::int64_t residual) {
                           Wide errorUp = 0, errorDown = 0;
                           FreeErrors(free, residual, errorUp, errorDown);
                           const Wide slack = FreeRounding(free.levels, free.inexact, residual);
                           return HighestCountWithProductError(level, c, blockLow, 1,
                                                               lowEnd - errorUp - slack,
                                                               highEnd - errorDown + slack);
                         });
}

// Enter's test with small coins first, for the outermost level: the product's error, less
// the weight's, within the tolerance widened by what the free levels add; their bounds grow
// with the residual and are taken at the largest residual of each block.
std::int64_t DoubleTotalFilter::HighestFirstCountToEnter(std::int64_t highest, std::int64_t lowest,
                                                         std::int64_t top, std::int64_t stride) {
  const Level& level = levels_[0];
  const Free& free = free_[0];
  if (free.inexact == 0) return HighestFirstCountBeforeExact(highest, lowest, top, stride);
  const Wide sumHalfUlp = sumHalfUlp_;
  const std::int64_t found = HighestByBlocks(
      highest, lowest, stride, top, level.centigrams,
      [&](std::int64_t c, std::int64_t blockLow, std::int64_t residual) {
        Wide errorUp = 0, errorDown = 0;
        FreeErrors(free, residual, errorUp, errorDown);
        const Wide restHalfUlp = residual == 0 ? 0 : HalfUlpUpTo(residual / 100.0 * (1 + 0x1p-40));
        // Products in the total's binade add one rounding per inexact level, others one per
        // level, as Enter counts them.
        const int binade = Exponent(largestTotal_);
        const bool finalBinade = Exponent(static_cast<double>(blockLow) * level.mass) == binade &&
                                 Exponent(static_cast<double>(c) * level.mass) == binade;
        const Wide slack =
            restHalfUlp * free.inexact + sumHalfUlp * (finalBinade ? free.inexact : free.levels);
        return HighestCountWithProductError(level, c, blockLow, stride,
                                            weightError_ - tolerance_ - errorUp - slack,
                                            weightError_ + tolerance_ - errorDown + slack);
      });
  // Along such a stride the residual's class modulo the exact coins' divisor stays the same.
  if (found < lowest || !singleInexactTest || !singleInexact_[0].applies ||
      (stride * level.centigrams) % 50 != 0)
    return found;
  return HighestFirstCountThatFits(found, lowest, top, stride);
}

// Only exact products follow: once the product is in the binade of the accepted totals they
// add without rounding, so its own error must be that of an accepted total. One
// binade below, adding them rounds it once to the accepted totals' spacing s, by at most
// s / 2; further down it may first be rounded to s / 2, by at most 3 s / 4 in all. A tie in
// the last rounding ends on an even double, so with a single accepted total of odd mantissa
// the ends of those ranges are excluded.
std::int64_t DoubleTotalFilter::HighestFirstCountBeforeExact(std::int64_t highest,
                                                             std::int64_t lowest, std::int64_t top,
                                                             std::int64_t stride) const {
  const Level& level = levels_[0];
  const int binade = Exponent(largestTotal_);
  const std::uint64_t mantissa = Mantissa(level.mass);
  const int length = binade - Exponent(level.mass) + 53;
  if (highest <= 0 || length < 54 || highest >= LeastCountInBinade(mantissa, length + 1))
    return highest;
  // The products' errors along a stride repeat modulo the spacing only when its step is a
  // multiple of 0,5 g; the exact walk takes each class of such a stride on its own.
  const std::int64_t classes = 50 / std::gcd<std::int64_t>(50, stride * level.centigrams);
  const std::int64_t step = classes * stride;
  // The lowest counts of the binade and of the one below.
  const std::array<std::int64_t, 2> least{LeastCountInBinade(mantissa, length),
                                          LeastCountInBinade(mantissa, length - 1)};
  const Wide spacing = Spacing(binade);
  const Wide open = openWindows_ ? 1 : 0;
  const std::array<Wide, 3> slack{0, spacing / 2 - open, spacing * 3 / 4 - open};
  // Classes whose residuals the exact coins cannot make are rejected whole.
  const std::int64_t divisor = std::gcd<std::int64_t>(50, freeDivisor_[0]);
  std::int64_t best = lowest - 1;
  for (std::int64_t j = 0; j < classes && highest - j * stride > best; ++j) {
    std::int64_t c = highest - j * stride;
    if ((top - c * level.centigrams) % divisor != 0) continue;
    for (int part = 0; part < 3 && c > best; ++part) {
      const std::int64_t end = std::max(best + 1, part < 2 ? least[part] : lowest);
      if (c >= end) {
        const std::int64_t found = WalkToProductError(
            level, c, end, true, step, weightError_ + acceptedBelow_ - slack[part],
            weightError_ + acceptedAbove_ + slack[part], true);
        if (found >= end) {
          best = found;
          break;
        }
        c -= ((c - end) / step + 1) * step;  // the class's highest count below `end`
      }
    }
  }
  return best;
}

std::int64_t DoubleTotalFilter::HighestFirstCountThatFits(std::int64_t highest, std::int64_t lowest,
                                                          std::int64_t top, std::int64_t stride) {
  const Level& level = levels_[0];
  const Level& inexact = levels_[1];
  const SingleInexact& single = singleInexact_[0];
  const int binade = Exponent(largestTotal_);
  // The counts whose products lie in the binade: from cBinade up.
  const int length = binade - Exponent(level.mass) + 53;
  const std::int64_t cBinade = LeastCountInBinade(Mantissa(level.mass), length);
  // Enter asks products above the binade the usual way (they lead to no accepted total).
  if (highest >= LeastCountInBinade(Mantissa(level.mass), length + 1)) return highest;
  const std::int64_t least = std::max(lowest, cBinade);
  auto below = [&](std::int64_t bound) {  // the highest count of the stride below `bound`
    if (bound > highest) return highest;
    const std::int64_t c = highest - ((highest - bound) / stride + 1) * stride;
    return c >= lowest ? c : lowest - 1;
  };
  if (highest < least) return highest;
  const std::int64_t cLow = highest - (highest - least) / stride * stride;
  const std::int64_t cls =
      single.classOf[static_cast<std::size_t>((top - highest * level.centigrams) % single.divisor)];
  if (cls < 0) return below(least);
  // The fixed level's errors along the stride are those of `highest` plus whole grid steps,
  // within the product's rounding of the representation error's range.
  const Wide spacing = Spacing(binade);
  const Wide errorHigh =
      Exact(static_cast<double>(highest) * level.mass) - Centigrams(highest * level.centigrams);
  const Wide atHigh = static_cast<Wide>(highest) * level.error,
             atLow = static_cast<Wide>(cLow) * level.error;
  const Wide lo = std::min(atHigh, atLow) - spacing / 2, hi = std::max(atHigh, atLow) + spacing / 2;
  const Wide first = CeilDivision(lo - errorHigh, spacing),
             last = FloorDivision(hi - errorHigh, spacing);
  if (last - first > 8) return highest;
  const std::int64_t kMost = (top - cLow * level.centigrams) / inexact.centigrams;
  if (kMost < cls) return below(least);
  const std::int64_t most = kMost - (kMost - cls) % single.modulus;
  std::int64_t best = lowest - 1;
  for (Wide i = first; i <= last; ++i) {
    const Wide fixedError = errorHigh + i * spacing;
    Wide low = 0, high = 0;
    SingleInexactWindow(fixedError, top, low, high);
    const std::int64_t hit = LowestSingleInexactHit(0, cls, low, high, most);
    if (hit < 0) continue;
    // The counts whose residual holds `hit` of the inexact coin.
    const std::int64_t fits = (top - hit * inexact.centigrams) / level.centigrams;
    const std::int64_t from =
        fits >= highest ? highest : highest - (highest - fits + stride - 1) / stride * stride;
    if (from < cLow || from <= best) continue;
    best = std::max(best, WalkToProductError(level, from, std::max(cLow, best + 1), true, stride,
                                             fixedError, fixedError, true));
  }
  return best >= cLow ? best : below(least);
}

void DoubleTotalFilter::SingleInexactWindow(Wide fixedError, std::int64_t top, Wide& low,
                                            Wide& high) const {
  const Wide base = -Centigrams(top) - fixedError;
  const Wide halfStep = sumHalfUlp_ - (openWindows_ ? 1 : 0);
  low = accepted_.exactLow + base - halfStep;
  high = accepted_.exactHigh + base + halfStep;
}

std::int64_t DoubleTotalFilter::LowestSingleInexactHit(int depth, std::int64_t cls, Wide low,
                                                       Wide high, std::int64_t most) {
  SingleInexact& single = singleInexact_[depth];
  SingleInexact::Kept* kept = nullptr;
  for (SingleInexact::Kept& k : single.kept)
    if (k.cls == cls && k.low == low) kept = &k;
  if (!kept) {
    kept = &single.kept[static_cast<std::size_t>(single.nextSlot)];
    single.nextSlot = (single.nextSlot + 1) % static_cast<int>(single.kept.size());
    *kept = SingleInexact::Kept{cls, low, cls - single.modulus, -1};
  }
  if (kept->hit >= 0) return kept->hit <= most ? kept->hit : -1;
  if (most <= kept->searched) return -1;
  const std::int64_t found = WalkToProductError(levels_[depth + 1], kept->searched + single.modulus,
                                                most, false, single.modulus, low, high, true);
  kept->searched = most;
  if (found <= most) kept->hit = found;
  return kept->hit;
}

bool DoubleTotalFilter::SingleInexactFits(int depth, Wide fixedError, std::int64_t residual,
                                          std::int64_t top) {
  const SingleInexact& single = singleInexact_[depth];
  const std::int64_t cls = single.classOf[static_cast<std::size_t>(residual % single.divisor)];
  const std::int64_t kMost = residual / levels_[depth + 1].centigrams;
  if (cls < 0 || kMost < cls) return false;
  Wide low = 0, high = 0;
  SingleInexactWindow(fixedError, top, low, high);
  return LowestSingleInexactHit(depth, cls, low, high, kMost - (kMost - cls) % single.modulus) >= 0;
}

std::int64_t DoubleTotalFilter::FirstLevelPeriod() const {
  if (order_ != SearchOrder::SmallFirst || free_[0].inexact == 0) return 0;
  return 50 / std::gcd<std::int64_t>(50, levels_[0].centigrams);
}

// fl(P + Q) in [low, high] needs P + Q within half an ulp of [low, high]; the innermost
// product P = fl(rest × m) lies within half an ulp of its own binade of rest × m, whose
// decimal part with that of c × m' makes exactly the residual.
std::int64_t DoubleTotalFilter::HighestPairCount(int depth, std::int64_t residual,
                                                 std::int64_t highest, std::int64_t lowest,
                                                 std::int64_t stride, std::int64_t rest,
                                                 std::int64_t restStride) const {
  double low = 0, high = 0;
  FreeTotals(depth, low, high);
  if (high < low) return lowest - 1;
  if (low < 1.0) return highest;
  const Level& level = levels_[depth];
  const Level& innermost = levels_[depth + 1];
  const Wide halfUlp = HalfUlpUpTo(high);
  const Wide highEnd = Exact(high) + halfUlp - Centigrams(residual);
  const Wide lowEnd = Exact(low) - halfUlp - Centigrams(residual);
  for (std::int64_t c = highest; c >= lowest;) {
    const std::int64_t steps = std::min((c - lowest) / stride, kPairBlock - 1);
    const std::int64_t blockLow = c - steps * stride;
    const std::int64_t restLow = rest + (highest - c) / stride * restStride;
    const std::int64_t restHigh = restLow + steps * restStride;
    const Wide errorAtLow = static_cast<Wide>(restLow) * innermost.error;
    const Wide errorAtHigh = static_cast<Wide>(restHigh) * innermost.error;
    const Wide rounding =
        restHigh == 0 ? 0 : HalfUlpUpTo(static_cast<double>(restHigh) * innermost.mass);
    const std::int64_t found = HighestCountWithProductError(
        level, c, blockLow, stride, lowEnd - std::max(errorAtLow, errorAtHigh) - rounding,
        highEnd - std::min(errorAtLow, errorAtHigh) + rounding);
    if (found >= blockLow) return found;
    c = blockLow - stride;
  }
  return lowest - 1;
}

bool DoubleTotalFilter::Needed(double weight, double tolerance, std::int64_t centigrams) {
  if (!(weight >= 1) || !(tolerance >= 0) || !(tolerance < weight / 4) || centigrams <= 0)
    return false;
  const Wide distance = Exact(weight) - Centigrams(centigrams);
  // Any total of this centigram sum: 8 product and 7 sum roundings of at most half an ulp,
  // and representation errors below 2^-52 of the sum.
  const Wide rounding =
      32 * HalfUlpUpTo(centigrams / 100.0 * (1 + 0x1p-40)) + (Centigrams(centigrams) >> 51) + 1;
  return (distance < 0 ? -distance : distance) + rounding > ToleranceUnits(tolerance, false);
}

DoubleTotalFilter::DoubleTotalFilter(const std::array<int, kCoinCount>& levelCoins, int levelCount,
                                     SearchOrder order, double weight, double tolerance,
                                     std::int64_t centigrams)
    : levelCount_(levelCount),
      order_(order),
      weightError_(Exact(weight) - Centigrams(centigrams)),
      tolerance_(ToleranceUnits(tolerance, true)),
      largestTotal_(std::nextafter(weight + tolerance, kInfinity)),
      sumHalfUlp_(HalfUlpUpTo(largestTotal_)) {
  for (int depth = 0; depth < levelCount; ++depth) {
    const int coin = levelCoins[depth];
    Level& level = levels_[depth];
    level.mass = CoinTable[coin].mass;
    level.centigrams = kCoinMassCentigrams[coin];
    level.error = Exact(level.mass) - Centigrams(level.centigrams);
    level.exact = level.error == 0;
  }
  for (int depth = levelCount - 1; depth >= 0; --depth) {
    // What the levels inside `depth` bring.
    Free& free = free_[depth];
    if (depth + 1 < levelCount) {
      free = free_[depth + 1];
      const Level& inner = levels_[depth + 1];
      freeDivisor_[depth] = std::gcd(freeDivisor_[depth + 1], inner.centigrams);
      ++free.levels;
      free.inexact += !inner.exact;
      // count <= residual / centigrams: the error per centigram, rounded outwards
      const auto perCentigram =
          static_cast<std::int64_t>((inner.error << kCoefficientBits) / inner.centigrams);
      if (inner.error > 0) free.errorUp += perCentigram + 1;
      if (inner.error < 0) free.errorDown += perCentigram - 1;
    }
  }
  // The accepted totals: the doubles t with |t - W| <= tolerance as CheckCombination
  // computes it (the difference of two near doubles is exact).
  auto accepted = [&](double t) { return WithinTolerance(t, weight, tolerance); };
  acceptedLow_ = weight - tolerance;
  while (!accepted(acceptedLow_)) acceptedLow_ = std::nextafter(acceptedLow_, kInfinity);
  while (accepted(std::nextafter(acceptedLow_, 0.0)))
    acceptedLow_ = std::nextafter(acceptedLow_, 0.0);
  acceptedHigh_ = weight + tolerance;
  while (!accepted(acceptedHigh_)) acceptedHigh_ = std::nextafter(acceptedHigh_, 0.0);
  while (accepted(std::nextafter(acceptedHigh_, kInfinity)))
    acceptedHigh_ = std::nextafter(acceptedHigh_, kInfinity);
  accepted_.low = acceptedLow_;
  accepted_.high = acceptedHigh_;
  KeepExactBounds(accepted_);
  acceptedBelow_ = accepted_.exactLow - Exact(weight);
  acceptedAbove_ = accepted_.exactHigh - Exact(weight);
  if (order == SearchOrder::SmallFirst) {
    const int binade = Exponent(largestTotal_);
    openWindows_ =
        acceptedLow_ == acceptedHigh_ && Exponent(acceptedLow_) == binade && IsOdd(acceptedLow_);
    for (int depth = 0; depth + 2 < levelCount; ++depth) {
      if (free_[depth].inexact != 1 || levels_[depth + 1].exact) continue;
      SingleInexact& single = singleInexact_[depth];
      std::int64_t divisor = 50;
      for (int inner = depth + 2; inner < levelCount; ++inner)
        divisor = std::gcd(divisor, levels_[inner].centigrams);
      // The exact products must be whole even numbers of the binade's grid steps.
      if (Centigrams(divisor) % (2 * Spacing(binade)) != 0) continue;
      const std::int64_t centigrams = levels_[depth + 1].centigrams;
      single.applies = true;
      single.divisor = divisor;
      single.modulus = divisor / std::gcd(divisor, centigrams);
      single.classOf.fill(-1);
      for (std::int64_t k = 0; k < single.modulus; ++k)
        single.classOf[static_cast<std::size_t>(k * centigrams % divisor)] =
            static_cast<std::int8_t>(k);
    }
  }
  if (order == SearchOrder::LargeFirst) {
    for (int depth = 0; depth < levelCount; ++depth) {
      const int free = levelCount - 1 - depth;
      if (free != 2 && free != 3) continue;
      const int coins[3] = {levelCoins[levelCount - 1], levelCoins[levelCount - 2],
                            levelCoins[std::max(0, levelCount - 3)]};
      bounds_[depth] = &FreeTotalBoundsOf(coins, free);
    }
  }
}

std::int64_t DoubleTotalFilter::BoundsPeriod(int depth) {
  if (!bounds_[depth]) return 0;
  std::int64_t& period = boundsPeriods_[depth];
  if (period == 0) {
    const std::int64_t modulus = bounds_[depth]->Modulus();
    const std::int64_t centigrams = levels_[depth].centigrams;
    const std::int64_t own = 50 / std::gcd<std::int64_t>(50, centigrams);
    period = own * (modulus / std::gcd(modulus, own * centigrams));
  }
  return period;
}

namespace {

constexpr std::int64_t kLongRun = std::numeric_limits<std::int64_t>::max() / 4;

// The free levels' totals, less the residual at `at`, that round into [low, high] (a total
// halfway between two doubles goes to the even one), as FreeTotalBounds takes them.
FreeTotalBounds::Window RoundingWindow(Wide halfwayLow, Wide halfwayHigh, Wide at, double low,
                                       double high) {
  auto clamp = [](Wide x) {
    constexpr Wide kFar = Wide{1} << 62;
    return static_cast<std::int64_t>(std::clamp(x, -kFar, kFar));
  };
  return {clamp(halfwayLow - at), clamp(halfwayHigh - at), !IsOdd(low), !IsOdd(high)};
}

// The product's run: how many further counts c - t · period (t >= 1) drop the same part of
// c × mantissa in rounding as c does, the drift per step moving it towards the halfway
// point, before it passes that point or the product leaves its binade (the product of a mass
// of few bits, rounding nothing, has no end of its own: kLongRun).
std::int64_t ProductRun(std::int64_t c, std::uint64_t mantissa, Wide drift, std::int64_t period) {
  const auto full = static_cast<unsigned __int128>(c) * mantissa;
  const int length = BitLength(full);
  const int dropped = length - 53;
  if (dropped <= 0) return 0;
  const Wide modulus = static_cast<Wide>(1) << dropped, half = modulus / 2;
  const Wide part = static_cast<Wide>(full & static_cast<unsigned __int128>(modulus - 1));
  const Wide rho = part > half ? part - modulus : part;
  std::int64_t run = kLongRun;
  if (part == half) {
    run = 0;
  } else if (drift > 0) {
    run = static_cast<std::int64_t>((rho + half - 1) / drift);
  } else if (drift < 0) {
    run = static_cast<std::int64_t>((half - 1 - rho) / -drift);
  }
  return std::min(run, (c - LeastCountInBinade(mantissa, length)) / period);
}

// The interval's binade: `run` shortened to the counts along which the interval [low, high],
// moving by `shiftCentigrams` a step, stays in the binade it is in (0 when it straddles two).
std::int64_t RunWithinBinade(double low, double high, std::int64_t shiftCentigrams,
                             std::int64_t run) {
  const int binade = Exponent(Previous(low));
  if (Exponent(Next(high)) != binade) return 0;
  const Wide room = (static_cast<Wide>(100) << (binade + kFractionBits)) - Exact(Next(high));
  // The run moves the interval by whole centigrams: room rounded up to one, in 64 bits.
  const auto roomCentigrams = static_cast<std::int64_t>(
      (room + ((static_cast<Wide>(1) << kFractionBits) - 1)) >> kFractionBits);
  return std::min(run,
                  static_cast<std::int64_t>(CeilDivision(roomCentigrams, shiftCentigrams)) - 1);
}

// The longest run below `in` (where `ruledOut` fails, or the run's end) that `ruledOut`
// rules out, given that it rules out the count itself: by doubling, then halving.
template <typename RuledOut>
std::int64_t LongestRuledOutRun(std::int64_t in, const RuledOut& ruledOut, std::int64_t& tests) {
  std::int64_t out = 0;  // ruled out
  for (std::int64_t length = 1; length < in; length *= 2, ++tests)
    (ruledOut(length) ? out : in) = length;
  while (in - out > 1) {
    ++tests;
    const std::int64_t middle = out + (in - out) / 2;
    (ruledOut(middle) ? out : in) = middle;
  }
  return out;
}

}  // namespace

// Along c - t · period the product drops the same part, moved by a small drift per step,
// until that part passes the halfway point or the product leaves its binade: the product
// moves by exactly period × (decimal mass), P, a multiple of 0.5 g. The residual grows by P
// as well, and while it stays in its cell and the interval of free totals (which moves by P
// too) in its binade, the test below decides alike. So a count ruled out rules out its run.
std::int64_t DoubleTotalFilter::HighestCountWithinBounds(int depth, std::int64_t highest,
                                                         std::int64_t lowest, std::int64_t top,
                                                         std::int64_t& tests) {
  constexpr int kTestsPerCall = 48;
  const std::int64_t period = BoundsPeriod(depth);
  const State& outer = depth > 0 ? states_[depth - 1] : accepted_;
  if (period == 0 || outer.high < outer.low) return highest;
  FreeTotalBounds& bounds = *bounds_[depth];
  const Level& level = levels_[depth];
  if (ClassMissing(depth, highest % period, top)) return lowest - 1;
  const std::int64_t shiftCentigrams = period * level.centigrams;
  const std::uint64_t mantissa = Mantissa(level.mass);
  const int scale = Exponent(level.mass) - 53;
  const Wide drift = static_cast<Wide>(period) * mantissa -
                     (static_cast<Wide>(shiftCentigrams / 50) << (-scale - 1));
  for (std::int64_t c = highest, tried = 0; c >= lowest; ++tried) {
    if (tried >= kTestsPerCall) return c;
    ++tests;
    const double product = static_cast<double>(c) * level.mass;
    double low = outer.low, high = outer.high;
    UndoAddition(low, high, product);
    const std::int64_t residual = top - c * level.centigrams;
    std::int64_t run = 0;  // further counts of the run, below c, that are ruled out too
    if (high >= low) {
      if (low < 1.0) return c;
      // The same window holds along the run, where the free totals and the residual move
      // alike.
      const FreeTotalBounds::Window window =
          RoundingWindow((Exact(Previous(low)) + Exact(low)) / 2,
                         (Exact(high) + Exact(Next(high))) / 2, Centigrams(residual), low, high);
      // Whether the bounds for the residuals of the next `length` counts of the run rule
      // them all out.
      auto ruledOut = [&](std::int64_t length, bool narrowed) {
        return bounds.Misses(residual, residual + length * shiftCentigrams, narrowed, window);
      };
      const bool wholeCell = ruledOut(0, false);
      run = level.exact ? kLongRun : ProductRun(c, mantissa, drift, period);
      run = RunWithinBinade(low, high, shiftCentigrams, run);
      // Along these further counts the window stays the same; the plain bounds change with
      // the residual's cell only, so once the whole cell is ruled out, the next cells take
      // one look each.
      const std::int64_t same = std::clamp<std::int64_t>(run, 0, (c - lowest) / period);
      auto cellEnd = [&](std::int64_t from) {
        const std::int64_t r = residual + from * shiftCentigrams;
        return std::min(same,
                        from + (FreeTotalBounds::LastResidualOfCell(r) - r) / shiftCentigrams);
      };
      run = cellEnd(0);
      while (wholeCell && run < same && ++tried < kTestsPerCall) {
        ++tests;
        const std::int64_t next = residual + (run + 1) * shiftCentigrams;
        if (!bounds.Misses(next, next, false, window)) break;
        run = cellEnd(run + 1);
      }
      // The narrowed bounds widen with the run: as long a run as they rule out. Most counts
      // they rule out go with their whole run, so the run comes first.
      if (!wholeCell && (run == 0 || !ruledOut(run, true))) {
        if (!ruledOut(0, true)) return c;
        run = LongestRuledOutRun(
            run, [&](std::int64_t length) { return ruledOut(length, true); }, tests);
      }
    }
    if (run >= (c - lowest) / period) return lowest - 1;
    c -= (run + 1) * period;
  }
  return lowest - 1;
}

// The level outside has three free levels, this one's among them: its bounds, asked once per
// count entered there, rule out whole classes of this level's counts.
bool DoubleTotalFilter::ClassMissing(int depth, std::int64_t r, std::int64_t top) {
  if (depth == 0 || !bounds_[depth - 1]) return false;
  const State& outer = states_[depth - 1];
  OuterClasses& known = outerClasses_[depth];
  if (known.top != top || known.halfwayLow != outer.halfwayLow ||
      known.halfwayHigh != outer.halfwayHigh) {
    known.top = top;
    known.halfwayLow = outer.halfwayLow;
    known.halfwayHigh = outer.halfwayHigh;
    known.valid = false;
    if (outer.high >= outer.low && outer.low >= 1.0) {
      const FreeTotalBounds::Window window = RoundingWindow(outer.halfwayLow, outer.halfwayHigh,
                                                            Centigrams(top), outer.low, outer.high);
      known.valid =
          bounds_[depth - 1]->OuterClassesMissing(top, window, BoundsPeriod(depth), known.missing);
    }
  }
  return known.valid && known.missing[static_cast<std::size_t>(r)];
}

void DoubleTotalFilter::KeepExactBounds(State& state) {
  state.exactLow = Exact(state.low);
  state.exactHigh = state.high >= 0 ? Exact(state.high) : 0;
  state.halfUlp = state.high >= 1.0 ? HalfUlpUpTo(state.high) : 0;
  state.halfwayLow = state.low >= 1.0 ? (Exact(Previous(state.low)) + state.exactLow) / 2 : 0;
  state.halfwayHigh = state.high >= 1.0 ? (state.exactHigh + Exact(Next(state.high))) / 2 : 0;
}

bool DoubleTotalFilter::Enter(int depth, std::int32_t count, std::int64_t residual) {
  const Level& level = levels_[depth];
  const double product = count * level.mass;
  const Free& free = free_[depth];
  Wide errorUp = 0, errorDown = 0;
  FreeErrors(free, residual, errorUp, errorDown);
  // Every product of a free level, and every partial total of the free levels alone, is at
  // most residual / 100 (up to its own rounding).
  State& state = states_[depth];

  if (order_ == SearchOrder::LargeFirst) {
    const State& outer = depth > 0 ? states_[depth - 1] : accepted_;
    state.low = outer.low;
    state.high = outer.high;
    if (state.high < state.low) return false;
    // The free levels' own total lies within these bounds of residual / 100.
    const Wide slack = FreeRounding(free.levels, free.inexact, residual);
    const Wide centre = Centigrams(residual);
    const Wide p = Exact(product);
    // Undoing the addition exactly is dear, and most counts fail already by this much: the
    // free total plus the product is within half an ulp of a double in [low, high].
    if (state.high >= 1.0 &&
        (centre + errorDown - slack - 1 + p > outer.exactHigh + outer.halfUlp ||
         centre + errorUp + slack + 1 + p < outer.exactLow - outer.halfUlp))
      return false;
    // The free levels' total is a double in [atLeast, atMost], and so is the x with
    // fl(x + p) in [low, high] that UndoAddition would look for: x is at least halfway from
    // Previous(low) to low, less p, and at most halfway from high to Next(high), less p. So
    // the doubles next to the bounds decide most counts without undoing the addition.
    const Wide atLeast = centre + errorDown - slack, atMost = centre + errorUp + slack;
    if (gridTest && state.low >= 1.0 && residual > 0 && atLeast >= Exact(1.0)) {
      Wide spacing = 0;
      if (DoubleAtMost(atMost, spacing) < outer.halfwayLow - p ||
          DoubleAtLeast(atLeast) > outer.halfwayHigh - p)
        return false;
    }
    UndoAddition(state.low, state.high, product);
    if (state.high < state.low) return false;
    // With a residual of 0 the free levels add exactly 0.
    const bool passes =
        residual == 0 ? state.low == 0 : Exact(state.low) <= atMost && Exact(state.high) >= atLeast;
    if (passes) KeepExactBounds(state);
    return passes;
  }

  // Every product of a free level, and every partial total of the free levels alone, is at
  // most residual / 100 (up to its own rounding).
  const Wide restHalfUlp = residual == 0 ? 0 : HalfUlpUpTo(residual / 100.0 * (1 + 0x1p-40));

  const State* outer = depth > 0 ? &states_[depth - 1] : nullptr;
  state.total = outer ? outer->total + product : product;
  state.centigrams = (outer ? outer->centigrams : 0) + count * level.centigrams;
  const Wide fixedError = Exact(state.total) - Centigrams(state.centigrams);
  if (free.inexact == 0) {
    if (freeDivisor_[depth] > 0 && residual % freeDivisor_[depth] != 0) return false;
    // Only exact products follow, multiples of 0.5 g: adding one rounds the partial total
    // to the grid of the binade it reaches, as if the partial total alone were rounded. So
    // the total is the free products plus the fixed partial total rounded to some grid and
    // then to the grid of the total's binade; try every such pair.
    const Wide fixedSum = Centigrams(state.centigrams) + weightError_;
    auto accepted = [&](Wide rounded) {
      const Wide distance = rounded * 100 - fixedSum;
      return distance >= acceptedBelow_ && distance <= acceptedAbove_;
    };
    if (state.total == 0) return accepted(0);
    const Wide total = Fixed(state.total);
    const int own = 53 - Exponent(state.total);  // the grid of a double is 2^-(53 - exponent)
    for (double last : {acceptedLow_, acceptedHigh_})
      for (int first = own; first >= 53 - Exponent(last); --first)
        if (accepted(RoundedToGrid(RoundedToGrid(total, first), 53 - Exponent(last)))) return true;
    return false;
  }
  // Each free level adds its product (rounded, unless exact) to a partial total that may
  // round by half an ulp of the largest accepted total; exact products (multiples of 0.5 g)
  // add without rounding once the partial total has reached the binade of the total.
  Wide slack = restHalfUlp * free.inexact;
  const Wide sumHalfUlp = sumHalfUlp_;
  const bool finalBinade = state.total > 0 && Exponent(state.total) == Exponent(largestTotal_);
  slack += sumHalfUlp * (finalBinade ? free.inexact : free.levels);
  // The accepted totals lie within the tolerance of W, whose distance from the centigram
  // sum of every candidate is weightError_.
  const Wide centre = fixedError - weightError_;
  if (centre + errorDown - slack > tolerance_ || centre + errorUp + slack < -tolerance_)
    return false;
  return !finalBinade || !singleInexactTest || !singleInexact_[depth].applies ||
         SingleInexactFits(depth, fixedError, residual, state.centigrams + residual);
}

}  // namespace ravelind
