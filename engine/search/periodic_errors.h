// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/coin_table.h"

namespace ravelind {

// Binades of products and partial totals as frexp numbers them: binade B >= 1 holds
// [2^(B-1), 2^B), binade 0 the value 0. Everything a pass adds stays below 2^20 g.
inline constexpr int kBinades = 21;

// The least and greatest of some errors, in exact units (2^-64 / 100 g); empty when
// low > high.
struct ErrorRange {
  std::int64_t low = INT64_MAX;
  std::int64_t high = INT64_MIN;

  bool Empty() const { return low > high; }
  void Add(std::int64_t value) {
    low = value < low ? value : low;
    high = value > high ? value : high;
  }
  void Add(const ErrorRange& other) {
    low = other.low < low ? other.low : low;
    high = other.high > high ? other.high : high;
  }
};

// The error of a product, fl(c × mass) - c × (its decimal mass), repeats along the counts of
// one class modulo the coin's period p (p × the decimal mass is a multiple of 0.5 g, a
// multiple of every spacing of doubles below 2^51): within a binade of the product,
// fl((c + p) × mass) = fl(c × mass) + p × (decimal mass) unless the dropped bits of the
// product pass the halfway point, which they do at most once per class and binade. So two
// counts per class and binade give every error the class can have there.
class CoinErrors {
 public:
  explicit CoinErrors(int coin);

  std::int64_t Period() const { return period_; }
  // The errors of the counts of class `r` (count mod Period()) whose products lie in
  // `binade`; binade 0 holds the count 0 alone.
  const ErrorRange& Of(int binade, std::int64_t r) const {
    return ranges_[static_cast<std::size_t>(binade * period_ + r)];
  }
  // The same over the binades up to `binade`.
  const ErrorRange& UpTo(int binade, std::int64_t r) const {
    return upTo_[static_cast<std::size_t>(binade * period_ + r)];
  }
  // Calls take(r, errors) for each class r with counts from `first` to `last` whose
  // products lie in `binade`, with the errors of those counts: those of the class's first
  // and last such count, since the error changes at most once along a class (or grows
  // linearly, without dropped bits).
  template <typename Take>
  void ForEachClass(int binade, std::int64_t first, std::int64_t last, const Take& take) const;
  // The same for class `r` alone.
  ErrorRange ClassErrors(int binade, std::int64_t first, std::int64_t last, std::int64_t r) const;

 private:
  // One class in one binade: the errors of its first and last count, and the first count
  // with the last one's error (where the dropped bits pass the halfway point).
  struct Change {
    std::int64_t firstError = 0, lastError = 0;
    std::int64_t at = 0;
  };

  std::int64_t ErrorOf(std::int64_t count) const;
  ErrorRange ErrorsOf(int binade, std::int64_t f, std::int64_t l, std::int64_t r) const;

  int coin_;
  std::int64_t period_;
  bool everyCount_ = false;  // some class needed every count asked: ForEachClass gives Of
  std::vector<ErrorRange> ranges_;
  std::vector<ErrorRange> upTo_;
  std::vector<Change> changes_;
  std::array<std::int64_t, kBinades> firstCount_{}, lastCount_{};  // of each binade
  std::array<bool, kBinades> linear_{};  // no dropped bits: errors grow along a class
};

// The errors of class r's counts from f to l (both of the class, f <= l), in `binade`.
inline ErrorRange CoinErrors::ErrorsOf(int binade, std::int64_t f, std::int64_t l,
                                       std::int64_t r) const {
  if (everyCount_) return Of(binade, r);
  ErrorRange errors;
  if (linear_[static_cast<std::size_t>(binade)]) {
    errors.Add(ErrorOf(f));
    errors.Add(ErrorOf(l));
  } else {
    const Change& change = changes_[static_cast<std::size_t>(binade * period_ + r)];
    errors.Add(f < change.at ? change.firstError : change.lastError);
    errors.Add(l < change.at ? change.firstError : change.lastError);
  }
  return errors;
}

template <typename Take>
void CoinErrors::ForEachClass(int binade, std::int64_t first, std::int64_t last,
                              const Take& take) const {
  const auto b = static_cast<std::size_t>(binade);
  first = first > firstCount_[b] ? first : firstCount_[b];
  last = last < lastCount_[b] ? last : lastCount_[b];
  if (first > last) return;
  const std::int64_t firstClass = first % period_, lastClass = last % period_;
  for (std::int64_t r = 0; r < period_; ++r) {
    const std::int64_t f = first + (r >= firstClass ? r - firstClass : r - firstClass + period_);
    const std::int64_t l = last - (lastClass >= r ? lastClass - r : lastClass - r + period_);
    if (f <= l) take(r, ErrorsOf(binade, f, l, r));
  }
}

inline ErrorRange CoinErrors::ClassErrors(int binade, std::int64_t first, std::int64_t last,
                                          std::int64_t r) const {
  const auto b = static_cast<std::size_t>(binade);
  first = first > firstCount_[b] ? first : firstCount_[b];
  last = last < lastCount_[b] ? last : lastCount_[b];
  if (first > last) return {};
  const std::int64_t firstClass = first % period_, lastClass = last % period_;
  const std::int64_t f = first + (r >= firstClass ? r - firstClass : r - firstClass + period_);
  const std::int64_t l = last - (lastClass >= r ? lastClass - r : lastClass - r + period_);
  return f <= l ? ErrorsOf(binade, f, l, r) : ErrorRange{};
}

// Two coins whose products are added first, Y = fl(fl(ca × ma) + fl(cb × mb)) (a the lower
// coin index). Y - (its decimal value) then depends only on the classes of both counts and
// the binades involved: the centigram sum's residue modulo the pair's modulus (the gcd of
// both periods' centigrams) and the binades bound it.
class PairErrors {
 public:
  PairErrors(int lowerCoin, int upperCoin);

  std::int64_t Modulus() const { return modulus_; }
  // The classes of both counts (lower coin first) whose centigrams add up to `residue`
  // modulo the modulus: a few per residue, and none for most residues of some pairs.
  struct ClassPair {
    std::uint8_t lower, upper;
  };
  std::span<const ClassPair> ClassPairs(std::int64_t residue) const {
    const auto r = static_cast<std::size_t>(residue);
    return {pairs_.data() + firstPair_[r], pairs_.data() + firstPair_[r + 1]};
  }
  const CoinErrors& Lower() const { return lower_; }
  const CoinErrors& Upper() const { return upper_; }
  // The errors of both products together, by residue of the centigram sum and binades of
  // the products (lower coin first).
  ErrorRange Products(std::int64_t residue, int lowerBinade, int upperBinade) const;
  // Y - (its decimal value), by residue and binade of the products' exact sum.
  const ErrorRange& Rounded(std::int64_t residue, int sumBinade) const {
    static const ErrorRange kNone;
    const std::int32_t slot = slotOf_[static_cast<std::size_t>(residue)];
    return slot < 0 ? kNone : rounded_[static_cast<std::size_t>(slot * kBinades + sumBinade)];
  }

 private:
  const CoinErrors& lower_;
  const CoinErrors& upper_;
  std::int64_t modulus_;
  std::vector<std::uint16_t> firstPair_;  // by residue, into pairs_
  std::vector<ClassPair> pairs_;
  std::vector<std::int32_t> slotOf_;  // by residue: its row of rounded_, -1 without pairs
  std::vector<ErrorRange> rounded_;
};

// Built on first use and kept, like the reachable sums.
const CoinErrors& CoinErrorsOf(int coin);
const PairErrors& PairErrorsOf(int lowerCoin, int upperCoin);

// The free levels inside a level, two or three coins, whose total
// X = fl(fl(P1 + P2) + P3) (or fl(P1 + P2)) is added in ascending coin index. For a
// residual of R centigrams the bounds hold X's exact value before its last rounding, less
// R / 100, for every set of counts of these coins that makes R: by the residue of R and the
// binades the two last terms can have for a sum of R / 100. Within one cell of residuals
// (between two sums of two powers of two) and one residue these plain bounds are the same.
class FreeTotalBounds {
 public:
  // `coins`: ascending coin index, the levels' coins from the innermost out.
  FreeTotalBounds(const int* coins, int count);

  std::int64_t Modulus();
  // The values of X's exact value less R / 100 that a search accepts: from `low` to `high`,
  // each end included when said.
  struct Window {
    std::int64_t low, high;
    bool lowIncluded, highIncluded;
    bool Touches(const ErrorRange& values) const;
  };
  // Whether no set of counts that makes a residual from `first` to `last` (with the residue
  // of `first`, all in the cell of `first` or of first + 1 cg) has a value in `window`.
  // Narrowed, the bounds of the binade pairs whose plain bounds touch the window are worked
  // out again from each class's errors over the counts these residuals leave it: tighter,
  // but no longer the same throughout a cell.
  bool Misses(std::int64_t first, std::int64_t last, bool narrowed, const Window& window);
  // Three coins: for each class of the outer coin's counts modulo `period`, whether the
  // narrowed bounds rule out every set of counts of that class that makes `residual`; false
  // when they cannot tell classes apart (another period, or no clear-cut cell).
  bool OuterClassesMissing(std::int64_t residual, const Window& window, std::int64_t period,
                           std::vector<bool>& missing);
  // The bounds of those values themselves (for tests); false when not known (residuals
  // below 4 g or beyond the binades).
  bool Range(std::int64_t residual, std::int64_t& low, std::int64_t& high) {
    return Range(residual, residual, false, low, high);
  }
  bool Range(std::int64_t first, std::int64_t last, bool narrowed, std::int64_t& low,
             std::int64_t& high);
  // The greatest residual from `residual` on in the same cell; `residual` itself when that
  // cell is not clear-cut.
  static std::int64_t LastResidualOfCell(std::int64_t residual);

  // Residuals between two sums of two powers of two: 2^(k-1) + 2^(b-1) <= R / 100 g <
  // 2^(k-1) + 2^b (b = 0: just above 2^(k-1)).
  struct Cell {
    int k = 0, b = 0;
    bool operator==(const Cell&) const = default;
  };

 private:
  // The plain bounds of X's value less R / 100 by the binades of the two last terms, for
  // residuals with this residue; built on first use.
  using Matrix = std::array<ErrorRange, kBinades * kBinades>;
  const Matrix& Values(std::int64_t residue);
  const ErrorRange& PlainOfCell(std::int64_t residue, const Cell& cell);
  ErrorRange NarrowedPair(int u, int v, std::int64_t residue, double below, double above);
  ErrorRange NarrowedTriple(int u, int v, std::int64_t residue, double below, double above);
  // The same by class of the outer coin's counts modulo the longer period: take(class, bounds).
  template <typename Take>
  void NarrowedTripleByClass(int u, int v, std::int64_t residue, double below, double above,
                             const Take& take);
  // By residue: the products' errors for the binade pairs (v - 1, m) and (m, v - 1), m in
  // `allowed`.
  const std::vector<ErrorRange>& BothBelow(int v, std::uint32_t allowed);
  template <typename Take>
  bool ForEachBinadePair(std::int64_t first, std::int64_t last, bool narrowed, const Take& take,
                         const Window* window = nullptr);

  std::array<int, 3> coins_{};
  int count_;
  const PairErrors* pair_ = nullptr;
  const CoinErrors* outer_ = nullptr;
  std::int64_t outerPeriod_ = 1;  // of the outer coin, also a multiple for the pair's modulus
  std::vector<std::unique_ptr<Matrix>> values_;  // by residue
  std::vector<std::int64_t> scratchLows_, scratchHighs_;
  std::vector<ErrorRange> scratchClasses_;
  // The pair's errors by residue, their low and high ends apart (empty ones far out), with
  // one term in v, for the classes' errors of that term; a few per v and small binade of
  // the other term.
  struct OneInBinade {
    std::vector<ErrorRange> classErrors;
    std::vector<std::int64_t> lows, highs;
  };
  void OneInBinadeUnions(int small, const std::vector<ErrorRange>& classErrors,
                         std::vector<std::int64_t>& lows, std::vector<std::int64_t>& highs) const;
  std::unordered_map<int, std::vector<OneInBinade>> oneInBinade_;  // by v and small
  std::size_t nextKept_ = 0;
  std::pair<int, int> touched_{-1, -1};  // the binade pair whose bounds last touched a window
  std::array<std::vector<std::int64_t>, 3> residueOf_;          // centigrams of each class, by coin
  std::unordered_map<std::uint32_t, ErrorRange> plainOfCells_;  // by residue and cell
  std::unordered_map<std::uint64_t, std::vector<ErrorRange>> bothBelow_;  // by allowed and v
};

// Kept per thread for each set of coins, so that what a pass works out serves the next
// passes too; a thread's passes use it one at a time.
FreeTotalBounds& FreeTotalBoundsOf(const int* coins, int count);

}  // namespace ravelind
