// SPDX-License-Identifier: MIT
#include "result_line.h"

#include <cstring>
#include <string_view>

#include "combination_search.h"
#include "number_format.h"

namespace ravelind {
namespace {

// The longest line: a 20-character coin number, three numbers of the general format and
// eight terms with counts of up to 10 digits, with room for the writers' block copies.
constexpr std::size_t kLineCapacity = 512;

char* Put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

char* PutTerm(char* out, const CountVector& counts, int k) {
  if (counts[k] <= 0) return out;
  return Put(WriteInteger(out, counts[k]), CoinTable[k].termText);
}

}  // namespace

// Composed in a stack buffer and copied once, so a reused `out` allocates nothing once it
// has grown to the longest line.
void BuildSolutionLine(std::string& out, const CountVector& counts, SearchOrder termOrder,
                       char decimal) {
  BuildSolutionLine(out, counts, MassTotal(counts), termOrder, decimal);
}

void BuildSolutionLine(std::string& out, const CountVector& counts, double massTotal,
                       SearchOrder termOrder, char decimal) {
  char line[kLineCapacity];
  char* end = WriteInteger(line, CoinNumber(counts));
  end = Put(end, " Münzen (Gesamtwert ");
  const auto cent = static_cast<double>(FaceValueCent(counts));
  end = Put(WriteGeneral(end, cent, 15, decimal), " Cent / ");
  end = Put(WriteGeneral(end, cent / 100, 15, decimal), " Euro) ");
  if (termOrder == SearchOrder::SmallFirst) {
    for (int k = 0; k < kCoinCount; ++k) end = PutTerm(end, counts, k);
  } else {
    for (int k = kCoinCount - 1; k >= 0; --k) end = PutTerm(end, counts, k);
  }
  // Without terms this cuts ") " instead of "+ "; the zero line keeps that quirk.
  end = Put(end - 2, " = ");
  end = Put(WriteGeneral(end, massTotal, 15, decimal), " Gramm");
  out.assign(line, end);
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
