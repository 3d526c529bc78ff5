// SPDX-License-Identifier: MIT
#include "coin_table.h"

namespace ravelind {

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
