// SPDX-License-Identifier: MIT
#include "tests/oracle/plain_enumeration.h"

namespace ravelind {
namespace {

// Every count runs down from its start to 0; an inner level's start is its bound, stepped
// down while the total of the levels entered so far exceeds W + Tolerance.
class Nest {
 public:
  Nest(const PassInput& input, PassVisitor& visitor) : input_(input), visitor_(visitor) {
    for (int i = 0; i < kCoinCount; ++i)
      levels_[i] = input.order == SearchOrder::LargeFirst ? kCoinCount - 1 - i : i;
  }

  void Run() { Level(0); }

 private:
  // Total of the coins of levels 0..depth, added in ascending coin index.
  double EnteredTotal(int depth) const {
    const int coin = levels_[depth];
    return input_.order == SearchOrder::LargeFirst ? MassTotal(counts_, coin, kCoinCount - 1)
                                                   : MassTotal(counts_, 0, coin);
  }

  // Returns false once the visitor has ended the pass.
  bool Level(int depth) {
    const int coin = levels_[depth];
    counts_[coin] = input_.bound[coin];
    if (depth > 0) {
      while (input_.weight + input_.tolerance < EnteredTotal(depth)) {
        if (counts_[coin] <= 0) {
          counts_[coin] = 0;
          return true;
        }
        --counts_[coin];
      }
    }
    for (; counts_[coin] >= 0; --counts_[coin]) {
      const bool goOn = depth == kCoinCount - 1 ? visitor_.Visit(&counts_, true) : Level(depth + 1);
      if (!goOn) return false;
    }
    counts_[coin] = 0;
    return true;
  }

  const PassInput& input_;
  PassVisitor& visitor_;
  int levels_[kCoinCount];
  CountVector counts_{};
};

}  // namespace

void EnumeratePlain(const PassInput& input, PassVisitor& visitor) {
  Nest(input, visitor).Run();
}

}  // namespace ravelind
