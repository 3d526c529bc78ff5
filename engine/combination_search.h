// SPDX-License-Identifier: MIT
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "coin_table.h"
#include "number_format.h"
#include "result_line.h"
#include "ui_host.h"

namespace ravelind {

inline constexpr double kExactTolerance = 1e-11;
inline constexpr std::string_view kInvalidWeightNotice = "Das Gewicht ist ungültig!";

class PassProgress;
class PassVisitor;

// What an enumeration knows of its pass.
struct PassInput {
  double weight;      // W, finite
  double tolerance;   // the calculation's current Tolerance
  CountVector bound;  // Round(W / mass) + 1 for ticked coins, 0 for the others
  SearchOrder order;  // LargeFirst or SmallFirst: the nest order
};

// Walks the vectors of one pass in the nest order and hands them to the visitor; returns as
// soon as the visitor says the pass is over.
using PassEnumerator = void (*)(const PassInput& input, PassVisitor& visitor);

// One calculation: started by one click, shared by all passes that click runs. A nested
// click (the stop click) has a Calculation of its own.
struct Calculation {
  UiHost& host;
  PassEnumerator enumerate;
  double Tolerance = kExactTolerance;
  // The passes count their lines without writing them; the summaries are the same.
  bool countOnly = false;
};

// The window's side of one pass: everything an enumeration may do to the window goes through
// Visit, so that enumerations differ only in which vectors they visit and when they pump.
class PassVisitor {
 public:
  // `progress` hears of the pass's lines (see PassProgress).
  PassVisitor(Calculation& calculation, double weight, char decimal, PassProgress& progress)
      : calculation_(calculation), weight_(weight), lines_(decimal), progress_(progress) {}

  // One visited point of the pass: pumps events when `pump` is set, ends the pass when
  // FRunning has been cleared, tests `counts` (when given) with CheckCombination, and ends a
  // one-solution pass once it has a solution. Returns false when the pass must end.
  bool Visit(const CountVector* counts, bool pump);
  // The same for a vector whose mass total the enumeration has formed already (`massTotal`
  // is MassTotal(counts)); inline, as an enumeration visits one for every line it writes.
  bool Visit(const CountVector& counts, double massTotal, bool pump) {
    UiHost& host = calculation_.host;
    if (pump) host.PumpEvents();
    if (!host.GetRunning()) return false;
    if (std::fabs(massTotal - weight_) <= calculation_.Tolerance) AppendSolution(counts, massTotal);
    if (SolutionCount_ >= progressAt_) AdvanceProgress();
    return !(SolutionCount_ >= 1 && host.GetCalculationIndex() == SolutionMode::OneSolution);
  }

  // Visit(nullptr, true) and, unless it ended the pass, Visit(counts, massTotal, false), where
  // FRunning, just read, is not read again.
  bool VisitAfterCheck(const CountVector& counts, double massTotal) {
    UiHost& host = calculation_.host;
    host.PumpEvents();
    if (!host.GetRunning()) return false;
    if (SolutionCount_ >= progressAt_) AdvanceProgress();
    if (SolutionCount_ >= 1 && host.GetCalculationIndex() == SolutionMode::OneSolution)
      return false;
    if (std::fabs(massTotal - weight_) <= calculation_.Tolerance) AppendSolution(counts, massTotal);
    if (SolutionCount_ >= progressAt_) AdvanceProgress();
    return !(SolutionCount_ >= 1 && host.GetCalculationIndex() == SolutionMode::OneSolution);
  }

  // Appends the line of `counts` when its mass total lies within the tolerance.
  void CheckCombination(const CountVector& counts, double W);

  std::int64_t SolutionCount() const { return SolutionCount_; }

  // A pass that only counts its lines (Calculation::countOnly) may add lines it has counted
  // without visiting them: `lines` solutions of the pass, as many as a one-solution pass
  // would take of them. Returns false when the pass must end.
  bool CountsOnly() const { return calculation_.countOnly; }
  bool AddCountedLines(std::int64_t lines);
  // Such a pass shows the bar's count (an estimate where the roundings decide) once it is
  // about to visit vectors.
  void StartProgress();

 private:
  void AppendSolution(const CountVector& counts, double massTotal) {
    UiHost& host = calculation_.host;
    if (!calculation_.countOnly)
      host.AppendSolution(Solution(lines_, counts, massTotal, host.GetOrderIndex()));
    ++SolutionCount_;
    host.PumpEvents();
  }
  void AdvanceProgress();

  Calculation& calculation_;
  double weight_;
  std::int64_t SolutionCount_ = 0;
  SolutionLineBuilder lines_;  // a pass may write millions of lines

  PassProgress& progress_;
  std::int64_t progressAt_ = 0;  // SolutionCount_ at which progress_ hears next
};

// The regional separators as the host reports them now.
Separators ReadSeparators(UiHost& host);

// One pass: parse the entry, derive the bounds, enumerate, then ReportPass.
void SearchCombinations(Calculation& calculation);

// Writes the pass summary and, while nothing was found and the calculation runs, widens the
// tolerance and starts the next pass.
void ReportPass(Calculation& calculation, std::int64_t solutionCount, char decimal);

}  // namespace ravelind
