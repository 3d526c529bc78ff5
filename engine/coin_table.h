// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace ravelind {

inline constexpr int kCoinCount = 8;

struct CoinKind {
  int index;
  int faceValueCent;
  double mass;                // grams
  std::string_view caption;   // text of the coin's tick box
  std::string_view termText;  // follows the coin's count in a result line
};

// Ordered by face value, not by mass: 50 Cent (7.8 g) is heavier than 1 Euro (7.5 g).
inline constexpr std::array<CoinKind, kCoinCount> CoinTable{{
    {0, 1, 2.3, "1 Cent", " * 1 Cent + "},
    {1, 2, 3.06, "2 Cent", " * 2 Cent + "},
    {2, 5, 3.92, "5 Cent", " * 5 Cent + "},
    {3, 10, 4.1, "10 Cent", " * 10 Cent + "},
    {4, 20, 5.74, "20 Cent", " * 20 Cent + "},
    {5, 50, 7.8, "50 Cent", " * 50 Cent + "},
    {6, 100, 7.5, "1 Euro", " * 1 Euro + "},
    {7, 200, 8.5, "2 Euro", " * 2 Euro + "},
}};

// The tolerance of a calculation's first pass, in grams: "exact", as the summary line says.
inline constexpr double kExactTolerance = 1e-11;

// One count per coin, in table order (1 Cent first).
using CountVector = std::array<std::int32_t, kCoinCount>;

// The index of the order radio group; any other value skips the enumeration.
enum class SearchOrder : int { LargeFirst = 0, SmallFirst = 1 };
// The index of the calculation radio group.
enum class SolutionMode : int { OneSolution = 0, AllSolutions = 1 };

// Sum of count x mass over the coins first..last, added left to right in ascending index.
// Every total in the program is formed in exactly this grouping, because the double results
// of other groupings differ in the last place and decide which vectors match.
// Inline: a pass forms several totals for each line it writes.
inline double MassTotal(const CountVector& counts, int first = 0, int last = kCoinCount - 1) {
  double total = counts[first] * CoinTable[first].mass;
  for (int k = first + 1; k <= last; ++k) total += counts[k] * CoinTable[k].mass;
  return total;
}
std::int64_t FaceValueCent(const CountVector& counts);
std::int64_t CoinNumber(const CountVector& counts);

}  // namespace ravelind
