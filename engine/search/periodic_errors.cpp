// SPDX-License-Identifier: MIT
#include "periodic_errors.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <mutex>
#include <numeric>
#include <unordered_map>
#include <utility>

#include "exact_units.h"
#include "reachable_sums.h"

namespace ravelind {
namespace {

using namespace exact;

std::int64_t PeriodOfCoin(int coin) {
  return 50 / std::gcd<std::int64_t>(50, kCoinMassCentigrams[coin]);
}

std::int64_t Error(int coin, std::int64_t count) {
  const Wide e = Exact(static_cast<double>(count) * CoinTable[coin].mass) -
                 Centigrams(count * kCoinMassCentigrams[coin]);
  return static_cast<std::int64_t>(e);
}

// 2^(n - 1) for n >= 1, and 0 for n = 0: the least value of binade n.
constexpr std::array<double, kBinades + 1> kBinadeStart = [] {
  std::array<double, kBinades + 1> starts{};
  double power = 1;
  for (int n = 1; n <= kBinades; ++n, power *= 2) starts[static_cast<std::size_t>(n)] = power;
  return starts;
}();

double LowOf(int binade) {
  return kBinadeStart[static_cast<std::size_t>(binade)];
}
double HighOf(int binade) {
  return binade == 0 ? 0.0 : kBinadeStart[static_cast<std::size_t>(binade) + 1];
}

// Whether two terms of these binades can have an exact sum in [low, high) (low > 0): each
// term lies in [LowOf, HighOf) of its binade, or is 0.
bool SumCanLieIn(int first, int second, double low, double high) {
  return LowOf(first) + LowOf(second) < high && HighOf(first) + HighOf(second) > low;
}

ErrorRange Sum(const ErrorRange& a, const ErrorRange& b) {
  if (a.Empty() || b.Empty()) return {};
  return {a.low + b.low, a.high + b.high};
}

// A sum of R / 100 g made of two terms of binades u and v (max M, min m) is possible when
// R / 100 lies in the cell [2^(k-1) + 2^(b-1), 2^(k-1) + 2^b) of sums of two powers of two
// and M = k, m <= b, or M = k - 1, m >= b. Cells with b = 0 also take the points just above
// 2^(k-1), where a superset of the binade pairs is allowed.
// a - b modulo `modulus`, for residues a and b.
std::int64_t Difference(std::int64_t a, std::int64_t b, std::int64_t modulus) {
  return a >= b ? a - b : a - b + modulus;
}

using Cell = FreeTotalBounds::Cell;
Cell CellOf(double x) {
  const int k = Exponent(x);
  const double rest = x - LowOf(k);  // exact
  return {k, rest < 1.0 ? 0 : Exponent(rest)};
}
// Bounds of errors kept apart, where an empty range is this far out on both sides (so that
// sums need no checks).
constexpr std::int64_t kFar = std::int64_t{1} << 61;

// Values just off R / 100 by the free levels' errors, a few ulps, stay within this of it.
constexpr double kSlack = 1e-6;

}  // namespace

CoinErrors::CoinErrors(int coin) : coin_(coin), period_(PeriodOfCoin(coin)) {
  ranges_.resize(static_cast<std::size_t>(kBinades * period_));
  changes_.resize(ranges_.size());
  ranges_[0].Add(0);
  lastCount_.fill(-1);
  firstCount_[0] = lastCount_[0] = 0;
  const double mass = CoinTable[coin].mass;
  const std::uint64_t mantissa = Mantissa(mass);
  const int scale = Exponent(mass) - 53;  // mass = mantissa × 2^scale
  // period × mantissa = (period × the decimal mass) × 2^-scale + drift, exactly
  const Wide drift = static_cast<Wide>(period_) * mantissa -
                     (static_cast<Wide>(period_ * kCoinMassCentigrams[coin] / 50) << (-scale - 1));
  const Wide driftSize = drift < 0 ? -drift : drift;
  for (int binade = 1; binade < kBinades; ++binade) {
    const double low = LowOf(binade), high = HighOf(binade);
    auto first = static_cast<std::int64_t>(std::ceil(low / mass));
    while (first > 1 && static_cast<double>(first - 1) * mass >= low) --first;
    while (static_cast<double>(first) * mass < low) ++first;
    auto last = static_cast<std::int64_t>(high / mass) + 1;
    while (static_cast<double>(last) * mass >= high) --last;
    if (last < first) continue;
    firstCount_[static_cast<std::size_t>(binade)] = first;
    lastCount_[static_cast<std::size_t>(binade)] = last;
    const int dropped = binade - 53 - scale;  // bits of count × mantissa the product drops
    linear_[static_cast<std::size_t>(binade)] = dropped <= 0;
    for (std::int64_t r = 0; r < period_; ++r) {
      const std::int64_t f = first + ((r - first) % period_ + period_) % period_;
      if (f > last) continue;
      const std::int64_t l = last - ((last - r) % period_ + period_) % period_;
      ErrorRange& range = ranges_[static_cast<std::size_t>(binade * period_ + r)];
      // Without dropped bits the error grows linearly along the class; with them the dropped
      // part moves by the drift per period and passes the halfway point at most once, as
      // long as it moves less than a whole spacing. Otherwise every count is asked.
      const Wide moved = driftSize * ((l - f) / period_);
      if (dropped <= 0 || moved < (static_cast<Wide>(1) << dropped)) {
        Change& change = changes_[static_cast<std::size_t>(binade * period_ + r)];
        change = {Error(coin, f), Error(coin, l), f};
        range.Add(change.firstError);
        range.Add(change.lastError);
        if (dropped > 0 && change.firstError != change.lastError) {
          std::int64_t before = 0, after = (l - f) / period_;  // steps along the class
          while (after - before > 1) {
            const std::int64_t middle = before + (after - before) / 2;
            (Error(coin, f + middle * period_) == change.firstError ? before : after) = middle;
          }
          change.at = f + after * period_;
        }
      } else {
        for (std::int64_t c = f; c <= l; c += period_) range.Add(Error(coin, c));
        everyCount_ = true;
      }
    }
  }
  upTo_ = ranges_;
  for (std::size_t i = static_cast<std::size_t>(period_); i < upTo_.size(); ++i)
    upTo_[i].Add(upTo_[i - static_cast<std::size_t>(period_)]);
}

std::int64_t CoinErrors::ErrorOf(std::int64_t count) const {
  return Error(coin_, count);
}

PairErrors::PairErrors(int lowerCoin, int upperCoin)
    : lower_(CoinErrorsOf(lowerCoin)), upper_(CoinErrorsOf(upperCoin)) {
  const std::int64_t massA = kCoinMassCentigrams[lowerCoin];
  const std::int64_t massB = kCoinMassCentigrams[upperCoin];
  const std::int64_t periodA = lower_.Period(), periodB = upper_.Period();
  modulus_ = std::gcd(massA * periodA, massB * periodB);
  // The class pairs, grouped by residue.
  firstPair_.assign(static_cast<std::size_t>(modulus_) + 1, 0);
  for (std::int64_t ra = 0; ra < periodA; ++ra)
    for (std::int64_t rb = 0; rb < periodB; ++rb)
      ++firstPair_[static_cast<std::size_t>((massA * ra + massB * rb) % modulus_) + 1];
  for (std::size_t r = 1; r < firstPair_.size(); ++r) firstPair_[r] += firstPair_[r - 1];
  pairs_.resize(static_cast<std::size_t>(periodA * periodB));
  std::vector<std::uint16_t> next(firstPair_.begin(), firstPair_.end() - 1);
  for (std::int64_t ra = 0; ra < periodA; ++ra)
    for (std::int64_t rb = 0; rb < periodB; ++rb)
      pairs_[next[static_cast<std::size_t>((massA * ra + massB * rb) % modulus_)]++] = {
          static_cast<std::uint8_t>(ra), static_cast<std::uint8_t>(rb)};

  // Y rounds the exact sum to the spacing of the sum's binade s. Its terms lie in binades
  // (s, m) or (m, s) with m < s, or (s - 1, m) or (m, s - 1) with 0 < m < s; binade 0 holds
  // the count 0 alone, of class 0.
  auto aboveZeroUpTo = [](const CoinErrors& coin, int binade, std::int64_t r) {
    if (r != 0) return coin.UpTo(binade, r);
    ErrorRange errors;
    for (int m = 1; m <= binade; ++m) errors.Add(coin.Of(m, 0));
    return errors;
  };
  // Every sum with this residue differs from the residue's own centigrams by a multiple of
  // 0.5 g, an even number of spacings, so they all round alike.
  slotOf_.assign(static_cast<std::size_t>(modulus_), -1);
  std::int32_t slots = 0;
  for (std::int64_t residue = 0; residue < modulus_; ++residue)
    if (!ClassPairs(residue).empty()) slotOf_[static_cast<std::size_t>(residue)] = slots++;
  rounded_.resize(static_cast<std::size_t>(slots * kBinades));
  for (std::int64_t residue = 0; residue < modulus_; ++residue) {
    const std::int32_t slot = slotOf_[static_cast<std::size_t>(residue)];
    if (slot < 0) continue;
    ErrorRange* row = &rounded_[static_cast<std::size_t>(slot * kBinades)];
    if (residue == 0) row[0].Add(0);  // both counts 0
    const Wide base = Centigrams(residue);
    for (int sum = 1; sum < kBinades; ++sum) {
      ErrorRange errors;
      for (const auto [a, b] : ClassPairs(residue)) {
        errors.Add(Sum(lower_.Of(sum, a), upper_.UpTo(sum - 1, b)));
        errors.Add(Sum(lower_.UpTo(sum - 1, a), upper_.Of(sum, b)));
        if (sum == 1) continue;
        errors.Add(Sum(lower_.Of(sum - 1, a), aboveZeroUpTo(upper_, sum - 1, b)));
        errors.Add(Sum(aboveZeroUpTo(lower_, sum - 1, a), upper_.Of(sum - 1, b)));
      }
      if (errors.Empty()) continue;
      const Wide spacing = Spacing(sum);
      row[sum].Add(static_cast<std::int64_t>(RoundedToMultiple(base + errors.low, spacing) - base));
      row[sum].Add(
          static_cast<std::int64_t>(RoundedToMultiple(base + errors.high, spacing) - base));
    }
  }
}

namespace {
// The errors of class r over the binades in a bit mask.
ErrorRange UnionOver(const CoinErrors& coin, std::uint32_t binades, std::int64_t r) {
  ErrorRange errors;
  for (; binades != 0; binades &= binades - 1) errors.Add(coin.Of(std::countr_zero(binades), r));
  return errors;
}
}  // namespace

ErrorRange PairErrors::Products(std::int64_t residue, int lowerBinade, int upperBinade) const {
  ErrorRange errors;
  for (const auto [a, b] : ClassPairs(residue))
    errors.Add(Sum(lower_.Of(lowerBinade, a), upper_.Of(upperBinade, b)));
  return errors;
}

const CoinErrors& CoinErrorsOf(int coin) {
  static std::array<std::once_flag, kCoinCount> built;
  static std::array<std::unique_ptr<const CoinErrors>, kCoinCount> errors;
  std::call_once(built[coin], [coin] { errors[coin] = std::make_unique<const CoinErrors>(coin); });
  return *errors[coin];
}

const PairErrors& PairErrorsOf(int lowerCoin, int upperCoin) {
  constexpr int kPairs = kCoinCount * kCoinCount;
  static std::array<std::once_flag, kPairs> built;
  static std::array<std::unique_ptr<const PairErrors>, kPairs> errors;
  const int index = lowerCoin * kCoinCount + upperCoin;
  std::call_once(built[index],
                 [&] { errors[index] = std::make_unique<const PairErrors>(lowerCoin, upperCoin); });
  return *errors[index];
}

FreeTotalBounds& FreeTotalBoundsOf(const int* coins, int count) {
  thread_local std::map<std::array<int, 4>, std::unique_ptr<FreeTotalBounds>> kept;
  const std::array<int, 4> key{count, coins[0], coins[1], count == 3 ? coins[2] : -1};
  std::unique_ptr<FreeTotalBounds>& bounds = kept[key];
  if (!bounds) bounds = std::make_unique<FreeTotalBounds>(coins, count);
  return *bounds;
}

FreeTotalBounds::FreeTotalBounds(const int* coins, int count) : count_(count) {
  for (int i = 0; i < count; ++i) coins_[i] = coins[i];
}

std::int64_t FreeTotalBounds::Modulus() {
  if (!pair_) {
    pair_ = &PairErrorsOf(coins_[0], coins_[1]);
    const std::int64_t modulus = pair_->Modulus();
    if (count_ == 3) {
      outer_ = &CoinErrorsOf(coins_[2]);
      const std::int64_t step = kCoinMassCentigrams[coins_[2]] * outer_->Period();
      outerPeriod_ = outer_->Period() * (modulus / std::gcd(modulus, step));
    }
    values_.resize(static_cast<std::size_t>(modulus));
    // The residues of each coin's classes, so that pairing them needs no division.
    for (int i = 0; i < count_; ++i) {
      const std::int64_t classes = i == 2 ? outerPeriod_ : CoinErrorsOf(coins_[i]).Period();
      for (std::int64_t r = 0; r < classes; ++r)
        residueOf_[static_cast<std::size_t>(i)].push_back(kCoinMassCentigrams[coins_[i]] * r %
                                                          modulus);
    }
  }
  return pair_->Modulus();
}

// Three coins: X = fl(Y + P3), and X's exact value less R / 100 is e3 + (Y - its decimal
// value); P3's class fixes the residue of Y's centigrams.
const FreeTotalBounds::Matrix& FreeTotalBounds::Values(std::int64_t residue) {
  std::unique_ptr<Matrix>& slot = values_[static_cast<std::size_t>(residue)];
  if (slot) return *slot;
  static const Matrix kNone{};
  if (count_ == 2 && pair_->ClassPairs(residue).empty()) return kNone;  // no counts make it
  slot = std::make_unique<Matrix>();
  if (count_ == 2) {
    for (int u = 0; u < kBinades; ++u)
      for (int v = 0; v < kBinades; ++v)
        (*slot)[static_cast<std::size_t>(u * kBinades + v)] = pair_->Products(residue, u, v);
    return *slot;
  }
  const std::int64_t modulus = pair_->Modulus();
  for (int outer = 0; outer < kBinades; ++outer)
    for (std::int64_t r = 0; r < (outer == 0 ? 1 : outerPeriod_); ++r) {
      const ErrorRange& e = outer_->Of(outer, r % outer_->Period());
      if (e.Empty()) continue;
      const std::int64_t rest =
          Difference(residue, residueOf_[2][static_cast<std::size_t>(r)], modulus);
      for (int sum = 0; sum < kBinades; ++sum)
        (*slot)[static_cast<std::size_t>(outer * kBinades + sum)].Add(
            Sum(e, pair_->Rounded(rest, sum)));
    }
  return *slot;
}

namespace {

// Calls visit(u, v) for the binades of the two last terms that a sum in `cell` allows,
// until it returns false; returns whether it never did.
template <typename Visit>
bool EveryBinadePair(const Cell& cell, const Visit& visit) {
  const int k = cell.k, b = cell.b;
  for (int m = 0; m <= b; ++m)
    if (!visit(k, m) || !visit(m, k)) return false;
  for (int m = b; m <= k - 1; ++m)
    if (!visit(k - 1, m) || (m != k - 1 && !visit(m, k - 1))) return false;
  return true;
}

// Whether EveryBinadePair visits (u, v) for `cell`.
bool InCell(const Cell& cell, int u, int v) {
  const int k = cell.k, b = cell.b;
  if (u == k || v == k) return std::min(u, v) <= b && std::max(u, v) == k;
  return std::max(u, v) == k - 1 && std::min(u, v) >= b;
}

// Calls take(r, errors) for the classes of `coin` with counts whose products lie in
// `binade` and in [from, to] grams.
template <typename Take>
void ForEachClassIn(int coin, int binade, double from, double to, const Take& take) {
  const CoinErrors& errors = CoinErrorsOf(coin);
  if (binade == 0) {
    if (from <= 0 && to >= 0) take(std::int64_t{0}, errors.Of(0, 0));
    return;
  }
  from = std::max(from, LowOf(binade));
  to = std::min(to, HighOf(binade));
  if (from > to) return;
  const double mass = CoinTable[coin].mass;
  // One count more on either side than the quotients say, for their rounding.
  errors.ForEachClass(binade, static_cast<std::int64_t>(std::ceil(from / mass)) - 1,
                      static_cast<std::int64_t>(std::floor(to / mass)) + 1, take);
}

// The counts of `coin` whose products lie in `binade` and in [from, to] grams, give or take
// one on either side.
struct CountRange {
  int binade = 0;
  std::int64_t first = 1, last = 0;
  bool Empty() const { return first > last; }
  ErrorRange ClassErrors(const CoinErrors& errors, std::int64_t r) const {
    return errors.ClassErrors(binade, first, last, r);
  }
};
CountRange CountsIn(int coin, int binade, double from, double to) {
  if (binade == 0) return from <= 0 && to >= 0 ? CountRange{0, 0, 0} : CountRange{};
  from = std::max(from, LowOf(binade));
  to = std::min(to, HighOf(binade));
  if (from > to) return {};
  const double mass = CoinTable[coin].mass;
  // One count more on either side than the quotients say, for their rounding.
  return {binade, static_cast<std::int64_t>(std::ceil(from / mass)) - 1,
          static_cast<std::int64_t>(std::floor(to / mass)) + 1};
}

// X - (its decimal value) for X = fl(D + E), E the errors, D a decimal value with `residue`
// centigrams modulo a multiple of 50 (so that D's place among the doubles of `binade` follows
// from the residue) and in `binade`.
// D = K × spacing + offset (0 <= offset < spacing), so D + e rounds as offset + e does, with
// the parity of K for ties: in 64 bits, where the errors and the spacings of these binades
// fit, with D × 2^-64 = residue × 2^(53 - binade) × spacing / 100.
ErrorRange RoundedErrors(std::int64_t residue, int binade, const ErrorRange& errors) {
  if (errors.Empty() || binade == 0) return errors;
  static constexpr std::array<std::int64_t, kBinades> kPowerModulo200 = [] {
    std::array<std::int64_t, kBinades> powers{};
    for (int b = 1; b < kBinades; ++b) {
      std::int64_t p = 1;
      for (int i = 0; i < 53 - b; ++i) p = p * 2 % 200;
      powers[static_cast<std::size_t>(b)] = p;
    }
    return powers;
  }();
  const std::int64_t scaled =
      residue % 200 * kPowerModulo200[static_cast<std::size_t>(binade)] % 200;
  const int shift = binade - 53 + kFractionBits;
  const std::int64_t spacing = std::int64_t{100} << shift;
  const std::int64_t offset = (scaled % 100) << shift;
  const bool oddK = scaled >= 100;
  auto rounded = [&](std::int64_t e) {
    const std::int64_t v = offset + e;
    const std::int64_t shifted = v >> shift;  // rounded down, like the quotient below
    std::int64_t multiple = shifted / 100;
    if (multiple * 100 > shifted) --multiple;
    const std::int64_t rest = v - multiple * spacing;
    if (2 * rest > spacing || (2 * rest == spacing && ((multiple & 1) != 0) != oddK)) ++multiple;
    return multiple * spacing - offset;
  };
  return {rounded(errors.low), rounded(errors.high)};
}

}  // namespace

bool FreeTotalBounds::Window::Touches(const ErrorRange& values) const {
  if (values.Empty()) return false;
  if (values.high < low || (values.high == low && !lowIncluded)) return false;
  if (values.low > high || (values.low == high && !highIncluded)) return false;
  return true;
}

// Two coins, the lower one's product in binade u, the upper one's in v, their sum between
// `below` and `above` grams: each class of each coin over the counts that leaves it, paired
// by the residue.
ErrorRange FreeTotalBounds::NarrowedPair(int u, int v, std::int64_t residue, double below,
                                         double above) {
  const CountRange lower = CountsIn(coins_[0], u, below - HighOf(v), above - LowOf(v));
  const CountRange upper = CountsIn(coins_[1], v, below - HighOf(u), above - LowOf(u));
  if (lower.Empty() || upper.Empty()) return {};
  ErrorRange range;
  for (const auto [a, b] : pair_->ClassPairs(residue))
    range.Add(Sum(lower.ClassErrors(pair_->Lower(), a), upper.ClassErrors(pair_->Upper(), b)));
  return range;
}

const std::vector<ErrorRange>& FreeTotalBounds::BothBelow(int v, std::uint32_t allowed) {
  std::vector<ErrorRange>& unions =
      bothBelow_[(std::uint64_t{allowed} << 5) | static_cast<std::uint64_t>(v)];
  if (!unions.empty()) return unions;
  const std::int64_t modulus = pair_->Modulus();
  unions.resize(static_cast<std::size_t>(modulus));
  // Each class's errors in v - 1 and over the allowed binades, then every class pair.
  std::array<ErrorRange, 50> lowerTop, lowerAllowed, upperTop, upperAllowed;
  for (std::int64_t r = 0; r < pair_->Lower().Period(); ++r) {
    lowerTop[static_cast<std::size_t>(r)] = pair_->Lower().Of(v - 1, r);
    lowerAllowed[static_cast<std::size_t>(r)] = UnionOver(pair_->Lower(), allowed, r);
  }
  for (std::int64_t r = 0; r < pair_->Upper().Period(); ++r) {
    upperTop[static_cast<std::size_t>(r)] = pair_->Upper().Of(v - 1, r);
    upperAllowed[static_cast<std::size_t>(r)] = UnionOver(pair_->Upper(), allowed, r);
  }
  for (std::int64_t g = 0; g < modulus; ++g) {
    ErrorRange& range = unions[static_cast<std::size_t>(g)];
    for (const auto [a, b] : pair_->ClassPairs(g)) {
      range.Add(Sum(lowerTop[a], upperAllowed[b]));
      range.Add(Sum(lowerAllowed[a], upperTop[b]));
    }
  }
  return unions;
}

// Three coins, the outer product P in binade u, the exact sum S of the other two in v, with
// P + S between `below` and `above` grams: P's classes over the counts that leaves it, and
// for S, whose range is known more closely now, the binades of its terms that S's range
// allows; where one of them lies in S's binade, its classes over the counts that leaves it.
ErrorRange FreeTotalBounds::NarrowedTriple(int u, int v, std::int64_t residue, double below,
                                           double above) {
  ErrorRange range;
  NarrowedTripleByClass(u, v, residue, below, above,
                        [&](std::int64_t, const ErrorRange& values) { range.Add(values); });
  return range;
}

// One term in v with these classes' errors (the lower coin's classes first), the other in
// any binade up to `small`.
void FreeTotalBounds::OneInBinadeUnions(int small, const std::vector<ErrorRange>& classErrors,
                                        std::vector<std::int64_t>& lows,
                                        std::vector<std::int64_t>& highs) const {
  const std::int64_t modulus = pair_->Modulus();
  lows.assign(static_cast<std::size_t>(modulus), kFar);
  highs.assign(static_cast<std::size_t>(modulus), -kFar);
  const std::size_t lowerClasses = residueOf_[0].size();
  for (int big = 0; big < 2; ++big) {
    const CoinErrors& smallErrors = big == 0 ? pair_->Upper() : pair_->Lower();
    const std::int64_t classes = smallErrors.Period();
    std::array<std::int64_t, 50> smallLows, smallHighs;
    const std::int64_t* smallResidues = residueOf_[static_cast<std::size_t>(1 - big)].data();
    for (std::int64_t rs = 0; rs < classes; ++rs) {
      const ErrorRange& e = smallErrors.UpTo(small, rs);
      smallLows[static_cast<std::size_t>(rs)] = e.Empty() ? kFar : e.low;
      smallHighs[static_cast<std::size_t>(rs)] = e.Empty() ? -kFar : e.high;
    }
    const std::size_t bigClasses = residueOf_[static_cast<std::size_t>(big)].size();
    for (std::size_t rb = 0; rb < bigClasses; ++rb) {
      const ErrorRange& e = classErrors[(big == 0 ? 0 : lowerClasses) + rb];
      if (e.Empty()) continue;
      const std::int64_t at = residueOf_[static_cast<std::size_t>(big)][rb];
      for (std::int64_t rs = 0; rs < classes; ++rs) {
        std::int64_t g = at + smallResidues[rs];
        if (g >= modulus) g -= modulus;
        const auto i = static_cast<std::size_t>(g);
        lows[i] = std::min(lows[i], e.low + smallLows[static_cast<std::size_t>(rs)]);
        highs[i] = std::max(highs[i], e.high + smallHighs[static_cast<std::size_t>(rs)]);
      }
    }
  }
}

template <typename Take>
void FreeTotalBounds::NarrowedTripleByClass(int u, int v, std::int64_t residue, double below,
                                            double above, const Take& take) {
  const std::int64_t modulus = pair_->Modulus();
  const double low = std::max(LowOf(v), below - HighOf(u));
  const double high = std::min(HighOf(v), above - LowOf(u));
  if (low > high) return;
  // The errors of the pair by the residue of its centigrams.
  std::vector<std::int64_t>& lows = scratchLows_;
  std::vector<std::int64_t>& highs = scratchHighs_;
  lows.assign(static_cast<std::size_t>(modulus), kFar);
  highs.assign(static_cast<std::size_t>(modulus), -kFar);
  if (v == 0) {
    lows[0] = highs[0] = 0;
  } else {
    const double edge = std::nextafter(high, HUGE_VAL);
    // One term in v, the other in any binade up to `small`.
    int small = -1;
    while (small + 1 < v && LowOf(small + 1) + LowOf(v) < edge) ++small;
    if (small >= 0) {
      // The classes' errors over the counts S's range leaves the term in v: the same few sets
      // of them come back call after call, and so do the unions they lead to.
      std::vector<ErrorRange>& classErrors = scratchClasses_;
      const std::size_t lowerClasses = residueOf_[0].size();
      classErrors.assign(lowerClasses + residueOf_[1].size(), ErrorRange{});
      for (int big = 0; big < 2; ++big)
        ForEachClassIn(
            coins_[big], v, low - HighOf(small), high, [&](std::int64_t rb, const ErrorRange& e) {
              classErrors[(big == 0 ? 0 : lowerClasses) + static_cast<std::size_t>(rb)] = e;
            });
      std::vector<OneInBinade>& kept = oneInBinade_[v * kBinades + small];
      const auto same = [&](const OneInBinade& k) {
        return std::equal(k.classErrors.begin(), k.classErrors.end(), classErrors.begin(),
                          classErrors.end(), [](const ErrorRange& a, const ErrorRange& b) {
                            return a.low == b.low && a.high == b.high;
                          });
      };
      auto found = std::find_if(kept.begin(), kept.end(), same);
      if (found == kept.end()) {
        constexpr std::size_t kKept = 4;  // then the oldest makes room, in turn
        if (kept.size() < kKept) {
          kept.emplace_back();
          found = kept.end() - 1;
        } else {
          found = kept.begin() + static_cast<std::ptrdiff_t>(nextKept_++ % kKept);
        }
        found->classErrors = classErrors;
        OneInBinadeUnions(small, classErrors, found->lows, found->highs);
      }
      lows = found->lows;
      highs = found->highs;
    }
    // Both terms below v: one in v - 1, the other in any binade that S's range allows (the
    // same few sets of them come back call after call, so their unions are kept).
    std::uint32_t allowed = 0;
    for (int m = 0; m < v; ++m)
      if (SumCanLieIn(v - 1, m, low, edge)) allowed |= std::uint32_t{1} << m;
    const std::vector<ErrorRange>& below = BothBelow(v, allowed);
    for (std::size_t g = 0; g < lows.size(); ++g) {
      lows[g] = std::min(lows[g], below[g].low);
      highs[g] = std::max(highs[g], below[g].high);
    }
  }
  const int outerCoin = coins_[2];
  const CoinErrors& outer = CoinErrorsOf(outerCoin);
  // The outer coin's classes modulo its period, each standing for those modulo the longer
  // period that fixes the pair's residue.
  ForEachClassIn(
      outerCoin, u, below - HighOf(v), above - LowOf(v), [&](std::int64_t r, const ErrorRange& e) {
        for (std::int64_t longer = r; longer < (u == 0 ? 1 : outerPeriod_);
             longer += outer.Period()) {
          const std::int64_t rest =
              Difference(residue, residueOf_[2][static_cast<std::size_t>(longer)], modulus);
          const auto i = static_cast<std::size_t>(rest);
          if (lows[i] <= highs[i])
            take(longer, Sum(e, RoundedErrors(rest, v, ErrorRange{lows[i], highs[i]})));
        }
      });
}

bool FreeTotalBounds::OuterClassesMissing(std::int64_t residual, const Window& window,
                                          std::int64_t period, std::vector<bool>& missing) {
  if (count_ != 3 || residual < 400) return false;
  const std::int64_t residue = residual % Modulus();
  if (period != outerPeriod_) return false;
  const double below = static_cast<double>(residual) / 100 - kSlack;
  const double above = static_cast<double>(residual) / 100 + kSlack;
  if (Exponent(above) >= kBinades) return false;
  const Cell start = CellOf(below), cell = CellOf(above);
  missing.assign(static_cast<std::size_t>(period), true);
  const Matrix& matrix = Values(residue);
  auto visit = [&](int u, int v) {
    if (window.Touches(matrix[static_cast<std::size_t>(u * kBinades + v)]))
      NarrowedTripleByClass(u, v, residue, below, above,
                            [&](std::int64_t longer, const ErrorRange& values) {
                              if (window.Touches(values))
                                missing[static_cast<std::size_t>(longer)] = false;
                            });
    return true;
  };
  EveryBinadePair(start, visit);
  if (cell != start) EveryBinadePair(cell, visit);
  return true;
}

bool FreeTotalBounds::Misses(std::int64_t first, std::int64_t last, bool narrowed,
                             const Window& window) {
  // Most residuals are ruled out by the plain bounds of all their binade pairs together,
  // the same throughout a cell.
  if (first >= 400 && last >= first) {
    const double below = static_cast<double>(first) / 100 - kSlack;
    const double above = static_cast<double>(last) / 100 + kSlack;
    const Cell start = CellOf(below), cell = CellOf(static_cast<double>(first) / 100 + kSlack);
    if (Exponent(above) < kBinades && CellOf(above) == cell) {
      const std::int64_t residue = first % Modulus();
      ErrorRange all = PlainOfCell(residue, start);
      if (cell != start) all.Add(PlainOfCell(residue, cell));
      if (!window.Touches(all)) return true;
    }
  }
  bool misses = true;
  const auto take = [&](const ErrorRange& values) {
    misses = !window.Touches(values);
    return misses;
  };
  return ForEachBinadePair(first, last, narrowed, take, &window) && misses;
}

const ErrorRange& FreeTotalBounds::PlainOfCell(std::int64_t residue, const Cell& cell) {
  const auto key = static_cast<std::uint32_t>((residue * kBinades + cell.k) * kBinades + cell.b);
  const auto found = plainOfCells_.find(key);
  if (found != plainOfCells_.end()) return found->second;
  ErrorRange all;
  const Matrix& matrix = Values(residue);
  EveryBinadePair(cell, [&](int u, int v) {
    all.Add(matrix[static_cast<std::size_t>(u * kBinades + v)]);
    return true;
  });
  return plainOfCells_.emplace(key, all).first->second;
}

bool FreeTotalBounds::Range(std::int64_t first, std::int64_t last, bool narrowed, std::int64_t& low,
                            std::int64_t& high) {
  ErrorRange range;
  if (!ForEachBinadePair(first, last, narrowed,
                         [&](const ErrorRange& values) {
                           range.Add(values);
                           return true;
                         }) ||
      range.Empty())
    return false;
  low = range.low;
  high = range.high;
  return true;
}

// Hands `take` the bounds for each pair of binades of the two last terms that the residuals
// allow, narrowed where asked (and, given a window, only where the plain bounds touch it),
// until it returns false. False when the bounds are not known.
template <typename Take>
bool FreeTotalBounds::ForEachBinadePair(std::int64_t first, std::int64_t last, bool narrowed,
                                        const Take& take, const Window* window) {
  if (first < 400 || last < first) return false;
  const double below = static_cast<double>(first) / 100 - kSlack;
  const double above = static_cast<double>(last) / 100 + kSlack;
  if (Exponent(above) >= kBinades) return false;
  const Cell start = CellOf(below), cell = CellOf(static_cast<double>(first) / 100 + kSlack);
  if (CellOf(above) != cell) return false;
  const std::int64_t residue = first % Modulus();
  const Matrix& matrix = Values(residue);
  auto visit = [&](int u, int v) {
    const ErrorRange& plain = matrix[static_cast<std::size_t>(u * kBinades + v)];
    if (plain.Empty() || !narrowed || (window && !window->Touches(plain))) return take(plain);
    const bool more = take(count_ == 2 ? NarrowedPair(u, v, residue, below, above)
                                       : NarrowedTriple(u, v, residue, below, above));
    if (!more) touched_ = {u, v};
    return more;
  };
  // The binade pair that last stopped a walk tends to stop the next one too: it goes first.
  const int lastU = touched_.first, lastV = touched_.second;
  const bool lastFirst =
      narrowed && window && (InCell(start, lastU, lastV) || InCell(cell, lastU, lastV));
  if (lastFirst && !visit(lastU, lastV)) return true;
  auto rest = [&](int u, int v) { return (lastFirst && u == lastU && v == lastV) || visit(u, v); };
  if (!EveryBinadePair(start, rest)) return true;
  if (cell != start) EveryBinadePair(cell, rest);
  return true;
}

std::int64_t FreeTotalBounds::LastResidualOfCell(std::int64_t residual) {
  const double x = static_cast<double>(residual) / 100;
  const Cell cell = CellOf(x - kSlack);
  if (CellOf(x + kSlack) != cell || cell.k < 1) return residual;
  const double top = LowOf(cell.k) + (cell.b == 0 ? 1.0 : HighOf(cell.b));
  // residual / 100 + slack < top, in whole centigrams
  return std::max(residual, static_cast<std::int64_t>(top) * 100 - 1);
}

}  // namespace ravelind
