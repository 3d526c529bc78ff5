// SPDX-License-Identifier: MIT
#include "coin_table.h"

namespace ravelind {

double MassTotal(const CountVector& counts, int first, int last) {
  double total = counts[first] * CoinTable[first].mass;
  for (int k = first + 1; k <= last; ++k) total += counts[k] * CoinTable[k].mass;
  return total;
}

std::int64_t FaceValueCent(const CountVector& counts) {
  std::int64_t value = 0;
  for (int k = 0; k < kCoinCount; ++k)
    value += static_cast<std::int64_t>(counts[k]) * CoinTable[k].faceValueCent;
  return value;
}

std::int64_t CoinNumber(const CountVector& counts) {
  std::int64_t number = 0;
  for (std::int32_t c : counts) number += c;
  return number;
}

}  // namespace ravelind
