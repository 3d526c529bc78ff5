// SPDX-License-Identifier: MIT
#include "sum_verdicts.h"

#include <algorithm>
#include <cmath>

#include "engine/coin_table.h"
#include "engine/search/exact_units.h"
#include "engine/search/pass_visitor.h"
#include "engine/search/reachable_sums.h"

namespace ravelind {
namespace {

// The bound on a vector's double total.
//
// Let the vector hold c_k coins of decimal mass μ_k (grams), and m_k = μ_k (1 + α_k) the double
// of that mass. T = Σ c_k μ_k = s / 100 is the decimal value of its centigram sum s. MassTotal
// forms p_k = fl(c_k m_k) and S_0 = p_0, S_k = fl(S_k-1 + p_k), t = S_7, so
//
//   t - T = Σ c_k μ_k α_k  +  Σ (p_k - c_k m_k)  +  Σ_{k=1..7} (S_k - S_k-1 - p_k).
//
// 1. The masses: α⁻ <= α_k <= α⁺ (from the table below: 4,1 g is the lowest, -32/41 · 2^-53;
//    5,74 g the highest, +0,33 · 2^-53; 7,5 and 8,5 g are exact), so the first sum lies in
//    [α⁻ T, α⁺ T].
// 2. The eight products: each is rounded to the nearest double, off by at most half its ulp,
//    which is at most 2^-53 of the product; together at most 2^-53 Σ c_k m_k <= 2^-53 (1 + α⁺) T.
//    (A zero count gives a zero product, exactly.)
// 3. The seven additions: let 2^E <= U < 2^(E+1) with U >= T + B + u, B the bound that
//    follows and u = 2^(E-53), half the spacing of the doubles in [2^E, 2^(E+1)). Each exact
//    sum S_k-1 + p_k is below U - u: take the first that were not; all roundings before it
//    obey the bounds here, so it is at most T + B. Its double is then below 2^(E+1) too. A
//    value below 2^(E+1) - u is rounded by at most u, one whose double is below 2^E by at
//    most u / 2. The products of 1 and 2 Euro are
//    exact multiples of 0,5 g, and so of the spacing of any binade below 2^52; added to a partial
//    sum of the same binade as the result, they give a double: no rounding. So if S_5 >= 2^E,
//    additions 6 and 7 are exact and 1 to 5 add at most 5u; if S_5 < 2^E, additions 1 to 5 add
//    at most 5u / 2 and 6 and 7 at most u each. Either way at most 5u. (A zero product, or the
//    first nonzero one, is added exactly.)
//
// Hence t ∈ [T - (|α⁻| T + 2^-53 (1 + α⁺) T + 5u), T + (α⁺ T + 2^-53 (1 + α⁺) T + 5u)]. With
// x = T / 2^E in [1, 2): the bound is (1,79 x + 5) u below and (1,34 x + 5) u above.
//
// How tight: all of it would need the bulk of the mass in a product just above a power of two
// of the lightest double, every further addition rounding down by u, and no mass left to add.
// Where the bulk is 1 Cent's (α = -0,70 · 2^-53) with p_0 + p_1 in the top binade, the error
// can reach (0,70 x + 6) u; TotalErrorBoundTest builds such vectors count by count in the
// binades from 1 kg to 2^14 g. In the top binade t is a multiple of 2u, so one sum's errors lie
// on one class modulo 2u; the built ones come within one step of the bound's lowest member of
// that class. What matters for the table is decided by that step: see SumVerdicts below.
constexpr double kHalf = 0x1p-53;

struct MassErrors {
  double low = 0;   // α⁻ <= 0, rounded away from zero
  double high = 0;  // α⁺ >= 0, rounded away from zero
};

MassErrors FindMassErrors() {
  MassErrors errors;
  for (int k = 0; k < kCoinCount; ++k) {
    // m_k - μ_k in units of 2^-64 / 100 g: a small whole number, exact as a double.
    const auto difference = static_cast<double>(exact::Exact(CoinTable[k].mass) -
                                                exact::Centigrams(kCoinMassCentigrams[k]));
    // μ_k in the same units is kCoinMassCentigrams[k] × 2^64.
    const double alpha =
        difference / (static_cast<double>(kCoinMassCentigrams[k]) * 0x1p64) * (1 + 0x1p-52);
    errors.low = std::min(errors.low, alpha);
    errors.high = std::max(errors.high, alpha);
  }
  return errors;
}

// The spacing of the doubles at a positive normal x.
double Spacing(double x) {
  return std::ldexp(1.0, std::ilogb(x) - 52);
}

}  // namespace

TotalErrorBound BoundTotalError(std::int64_t centigrams) {
  static const MassErrors kMassErrors = FindMassErrors();
  if (centigrams <= 0) return {};
  // Computed with a few roundings of at most 2^-53 each; 2^-50 more covers them, and the
  // bound is at most 7 × 2^-53 T, so U = T (1 + 2^-45) is above T + bound.
  const double total = static_cast<double>(centigrams) / 100 * (1 + 0x1p-50);
  const double top = total * (1 + 0x1p-45);
  const double u = std::ldexp(1.0, std::ilogb(top) - 53);
  const double products = kHalf * (1 + kMassErrors.high) * total;
  const double additions = 5 * u;
  return {(-kMassErrors.low * total + products + additions) * (1 + 0x1p-50),
          (kMassErrors.high * total + products + additions) * (1 + 0x1p-50)};
}

SumVerdicts::SumVerdicts(double weight, double tolerance)
    : weight_(weight),
      tolerance_(tolerance),
      centigrams_(std::nearbyint(weight * 100)),
      rest_(std::fma(weight, 100, -centigrams_)) {}

bool SumVerdicts::Takes(double total) const {
  return WithinTolerance(total, weight_, tolerance_) && !(weight_ + tolerance_ < total);
}

double SumVerdicts::ExpectedShare(std::int64_t sum) const {
  const double nearest = static_cast<double>(sum) / 100;
  return 0.2 * Takes(std::nextafter(nearest, 0.0)) + 0.6 * Takes(nearest) +
         0.2 * Takes(std::nextafter(nearest, 2 * nearest));
}

// With t in [T - below, T + above] (BoundTotalError), t - W lies in [d - below, d + above],
// d = T - W. Both t and W are multiples of g, the spacing of the doubles at the lower of the
// lowest t and |W| (spacings are powers of two, the lower divides the higher), so t - W is
// one of the multiples of g in that interval: the test sees only those. Where W / 2 <= t <= 2W
// the subtraction is exact (Sterbenz); elsewhere its rounding is monotone, so it keeps
// |t - W| <= Tolerance, and a margin of 2^-50 keeps |t - W| > Tolerance. The test's second half,
// t <= fl(W + Tolerance), follows from t - W <= Tolerance by the same monotony.
//
// At the exact tolerance this accepts the sum of W itself up to 16383,98 g: in [2^13, 2^14)
// the bound is below 8,6u, W lies within u of T, and g = 2u, so |t - W| < 4,8g is at most
// 4g = 7,3e-12 <= 1e-11. From 2^14 g on g = 2u is 2^-38 and Tolerance is 2,75g: the bound of
// at least 6,8u = 3,4g leaves the sum undecided, and vectors of TotalErrorBoundTest are 3g off.
Verdict SumVerdicts::operator()(std::int64_t sum) const {
  // The vector of zeros has the total 0 exactly; the nest visits it unless W + Tolerance < 0.
  if (sum == 0) return Takes(0) ? Verdict::Accepted : Verdict::Rejected;
  const TotalErrorBound bound = BoundTotalError(sum);
  // (sum - W × 100) / 100: the integer parts cancel exactly, the rest and the division round.
  const double d = ((static_cast<double>(sum) - centigrams_) - rest_) / 100;
  const double slack = (std::fabs(d) + bound.below + bound.above) * 0x1p-48;
  const double low = d - bound.below - slack;
  const double high = d + bound.above + slack;
  const double lowest = (static_cast<double>(sum) / 100 - bound.below) * (1 - 0x1p-48);
  const double highest = (static_cast<double>(sum) / 100 + bound.above) * (1 + 0x1p-48);
  double g = lowest > 0 ? Spacing(lowest) : 0;
  if (weight_ != 0) g = std::min(g, Spacing(std::fabs(weight_)));
  // Far below any weight a pass can have, the multiples are left out rather than overflow.
  const bool grid = g >= 0x1p-900;
  const double lowStep = grid ? std::ceil(low / g) * g : low;
  const double highStep = grid ? std::floor(high / g) * g : high;
  if (lowStep >= -tolerance_ && highStep <= tolerance_) return Verdict::Accepted;
  const bool exact = weight_ > 0 && lowest >= weight_ / 2 && highest <= 2 * weight_;
  const double beyond = exact ? tolerance_ : tolerance_ * (1 + 0x1p-50);
  if (lowStep > beyond || highStep < -beyond) return Verdict::Rejected;
  return Verdict::Undecided;
}

}  // namespace ravelind
