// SPDX-License-Identifier: MIT
#pragma once

// The pass: one search of a calculation at one tolerance. Calculation, SearchCombinations
// (parse the entry, derive the bounds, run the enumeration of engine/search/enumeration.h)
// and ReportPass (the summary line, the widened next pass; where the tolerance widens). The
// click that runs the passes is engine/click.h; the visitor a pass hands its
// enumeration is in search/pass_visitor.h.

#include <cmath>
#include <cstdint>
#include <string>

#include "coin_table.h"
#include "number_format.h"
#include "result_line.h"
#include "search/pass_visitor.h"
#include "ui_host.h"

namespace ravelind {

inline constexpr std::string_view kInvalidWeightNotice = "Das Gewicht ist ungültig!";

// One calculation: started by one click, shared by all passes that click runs. A nested
// click (the stop click) has a Calculation of its own.
struct Calculation {
  UiHost& host;
  PassEnumerator enumerate;
  double Tolerance = kExactTolerance;
  // The passes count their lines without writing them; the summaries are the same.
  bool countOnly = false;
};

// The regional separators as the host reports them now.
Separators ReadSeparators(UiHost& host);

// One pass: parse the entry, derive the bounds, enumerate, then ReportPass.
void SearchCombinations(Calculation& calculation);

// Writes the pass summary and, while nothing was found and the calculation runs, widens the
// tolerance and starts the next pass.
void ReportPass(Calculation& calculation, std::int64_t solutionCount, char decimal);

}  // namespace ravelind
