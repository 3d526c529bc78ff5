// SPDX-License-Identifier: MIT
#include "engine/weight_normalization.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "tests/engine/named_case.h"
#include "tests/engine/scripted_host.h"

namespace ravelind {
namespace {

using ravelind::PrintTo;

using Notices = std::vector<std::string>;

const std::string kMax(kMaximumNotice);
const std::string kRounded(kRoundedNotice);
const std::string kReduced(kReducedNotice);
constexpr double kInf = std::numeric_limits<double>::infinity();

struct NormalizationCase {
  const char* name;
  double input;
  double expected;  // compared exactly: the passes search for this very double
  Notices notices;  // in the order shown
};

class NormalizeWeightTest : public ::testing::TestWithParam<NormalizationCase> {};

TEST_P(NormalizeWeightTest, ResultAndNotices) {
  const NormalizationCase& c = GetParam();
  ScriptedHost host;
  EXPECT_EQ(NormalizeWeight(c.input, host), c.expected);
  EXPECT_EQ(host.Notices(), c.notices);
  // Normalizing shows notices and does nothing else to the window.
  EXPECT_EQ(host.Log().size(), c.notices.size());
}

INSTANTIATE_TEST_SUITE_P(
    Weights, NormalizeWeightTest,
    ::testing::Values(
        NormalizationCase{"Plain50", 50, 50, {}}, NormalizationCase{"Exactly23", 23, 23, {}},
        NormalizationCase{"OneDecimal23_1", 23.1, 23.1, {}},
        // Below 23 g nothing is capped, rounded or lowered.
        NormalizationCase{"Below23_19_1", 19.1, 19.1, {}},
        NormalizationCase{"Below23_16", 16, 16, {}},
        NormalizationCase{"Below23_22_999", 22.999, 22.999, {}},
        NormalizationCase{"Below23_22_995", 22.995, 22.995, {}},
        NormalizationCase{"Below23_22_99", 22.99, 22.99, {}}, NormalizationCase{"Zero", 0, 0, {}},
        NormalizationCase{"Negative", -5.555, -5.555, {}},
        NormalizationCase{"MinusInfinity", -kInf, -kInf, {}},
        // Odd hundredths: lowered by the double subtraction, not recomputed from digits.
        NormalizationCase{"Odd23_15", 23.15, 23.15 - 0.01, {kReduced}},
        NormalizationCase{"Odd24_01", 24.01, 24.01 - 0.01, {kReduced}},
        NormalizationCase{"Odd23_99", 23.99, 23.99 - 0.01, {kReduced}},
        NormalizationCase{"Even23_98", 23.98, 23.98, {}},
        NormalizationCase{"Odd999999_99", 999999.99, 999999.99 - 0.01, {kReduced}},
        // The cap comes alone: one tonne has no hundredths.
        NormalizationCase{"Exactly1000000", 1000000, 1000000, {}},
        NormalizationCase{"Above1000000", 1000001, 1000000, {kMax}},
        NormalizationCase{"JustAbove1000000", 1000000.004, 1000000, {kMax}},
        NormalizationCase{"PlusInfinity", kInf, 1000000, {kMax}},
        // Rounding to hundredths, half to even on the hundredfold value.
        NormalizationCase{"Round23_137", 23.137, 23.14, {kRounded}},
        NormalizationCase{"RoundThenOdd23_132", 23.132, 23.13 - 0.01, {kRounded, kReduced}},
        NormalizationCase{"HalfEven23_145", 23.145, 23.14, {kRounded}},
        NormalizationCase{"HalfEven23_155", 23.155, 23.16, {kRounded}},
        NormalizationCase{"HalfEven23_125", 23.125, 23.12, {kRounded}},
        NormalizationCase{"HalfEven23_135", 23.135, 23.14, {kRounded}},
        // The rounding notice needs a double difference above 0.001.
        NormalizationCase{"SilentRound23_1204", 23.1204, 23.12, {}},
        NormalizationCase{"SilentRoundThenOdd23_449", 23.449, 23.45 - 0.01, {kReduced}}),
    [](const ::testing::TestParamInfo<NormalizationCase>& info) { return info.param.name; });

}  // namespace
}  // namespace ravelind
