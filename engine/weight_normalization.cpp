// SPDX-License-Identifier: MIT
#include "weight_normalization.h"

#include <cmath>

#include "number_format.h"

namespace ravelind {
namespace {

// The hundredths digit is even exactly when the fractional part, written with six
// significant digits, equals one of i/10 + 2j/100 written the same way.
bool HasEvenHundredths(double w) {
  const double fraction = w - std::trunc(w);
  const std::string text = FormatGeneral(fraction, 6, '.');
  for (int i = 0; i <= 10; ++i)
    for (int j = 0; j <= 4; ++j)
      if (FormatGeneral(i / 10.0 + (2.0 * j) / 100.0, 6, '.') == text) return true;
  return false;
}

}  // namespace

double NormalizeWeight(double w, UiHost& host) {
  if (!(w >= 23)) return w;
  if (w > 1'000'000) {
    host.ShowNotice(kMaximumNotice);
    w = 1'000'000;
  }
  const double before = w;
  w = std::nearbyint(w * 100) / 100;
  if (std::fabs(w - before) > 0.001) host.ShowNotice(kRoundedNotice);
  if (HasEvenHundredths(w)) return w;
  host.ShowNotice(kReducedNotice);
  return w - 0.01;
}

}  // namespace ravelind
