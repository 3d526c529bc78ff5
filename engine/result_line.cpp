// SPDX-License-Identifier: MIT
#include "result_line.h"

#include "combination_search.h"
#include "number_format.h"

namespace ravelind {
namespace {

void AppendTerm(std::string& out, const CountVector& counts, int k) {
  if (counts[k] <= 0) return;
  AppendInteger(out, counts[k]);
  out.append(CoinTable[k].termText);
}

}  // namespace

void BuildSolutionLine(std::string& out, const CountVector& counts, SearchOrder termOrder,
                       char decimal) {
  out.clear();
  AppendInteger(out, CoinNumber(counts));
  out.append(" Münzen (Gesamtwert ");
  const auto cent = static_cast<double>(FaceValueCent(counts));
  AppendDecimal(out, cent, decimal);
  out.append(" Cent / ");
  AppendDecimal(out, cent / 100, decimal);
  out.append(" Euro) ");
  if (termOrder == SearchOrder::SmallFirst) {
    for (int k = 0; k < kCoinCount; ++k) AppendTerm(out, counts, k);
  } else {
    for (int k = kCoinCount - 1; k >= 0; --k) AppendTerm(out, counts, k);
  }
  // Without terms this cuts ") " instead of "+ "; the zero line keeps that quirk.
  out.resize(out.size() - 2);
  out.append(" = ");
  AppendDecimal(out, MassTotal(counts), decimal);
  out.append(" Gramm");
}

std::string SolutionLine(const CountVector& counts, SearchOrder termOrder, char decimal) {
  std::string out;
  BuildSolutionLine(out, counts, termOrder, decimal);
  return out;
}

std::string PassSummaryLine(std::int32_t solutionCount, double tolerance, char decimal) {
  std::string out = FormatInteger(solutionCount);
  if (tolerance == kExactTolerance) {
    out.append(" genaue Lösungen gefunden");
  } else {
    out.append(" Lösungen mit einer Abweichung von maximal ");
    AppendDecimal(out, tolerance, decimal);
    out.append(" Gramm gefunden");
  }
  return out;
}

}  // namespace ravelind
