// SPDX-License-Identifier: MIT
#pragma once

// What the search below the pass knows of it: PassInput, the acceptance test WithinTolerance,
// PassHost (the window as a pass's visits see it) and PassVisitor.

#include <cmath>
#include <cstdint>

#include "engine/coin_table.h"
#include "engine/result_line.h"

namespace ravelind {

// What an enumeration knows of its pass.
struct PassInput {
  double weight;      // W, finite
  double tolerance;   // the calculation's current Tolerance
  CountVector bound;  // Round(W / mass) + 1 for ticked coins, 0 for the others
  SearchOrder order;  // LargeFirst or SmallFirst: the nest order
};

// The nest's test of a visited vector's double total: within Tolerance of W. Every place that
// decides or predicts a line asks this, so that they cannot drift apart.
inline bool WithinTolerance(double total, double weight, double tolerance) {
  return std::fabs(total - weight) <= tolerance;
}

// What a pass's visitor tells the progress bar as its lines are written. The bar
// (PassProgress in engine/pass_progress.h) lives above the search and implements this.
class PassProgressSink {
 public:
  // Before a counting pass first visits vectors (a listing pass is started by the pass).
  virtual void Start() = 0;
  // The pass has written `lines`; returns the line count at which to call again.
  virtual std::int64_t Advance(std::int64_t lines) = 0;

 protected:
  ~PassProgressSink() = default;
};

// What a pass's visits need of the window; UiHost (engine/ui_host.h) holds these and the rest.
class PassHost {
 public:
  virtual ~PassHost() = default;

  virtual SearchOrder GetOrderIndex() = 0;
  virtual SolutionMode GetCalculationIndex() = 0;
  // A solution line of a pass; UiHost makes it AppendLine(solution.Text()) unless a host
  // keeps solutions in a form of its own.
  virtual void AppendSolution(const Solution& solution) = 0;
  // Handles all pending window events and returns without waiting for new ones.
  virtual void PumpEvents() = 0;
  virtual bool GetRunning() = 0;
};

// The window's side of one pass: everything an enumeration may do to the window goes through
// Visit, so that enumerations differ only in which vectors they visit and when they pump.
// Inline, as an enumeration visits once for every line it writes.
class PassVisitor {
 public:
  // `progress` hears of the pass's lines (see PassProgress).
  // A pass that only counts (`countOnly`) writes no lines; its summaries are the same.
  PassVisitor(PassHost& host, double weight, double tolerance, bool countOnly, char decimal,
              PassProgressSink& progress)
      : host_(host),
        countOnly_(countOnly),
        weight_(weight),
        tolerance_(tolerance),
        lines_(decimal),
        progress_(progress) {}

  // One visited point of the pass: pumps events when `pump` is set, ends the pass when
  // FRunning has been cleared, tests `counts` (when given) with CheckCombination, and ends a
  // one-solution pass once it has a solution. Returns false when the pass must end.
  bool Visit(const CountVector* counts, bool pump) {
    if (!Pumped(pump)) return false;
    if (counts != nullptr) CheckCombination(*counts, weight_);
    return GoesOn();
  }
  // The same for a vector whose mass total the enumeration has formed already (`massTotal`
  // is MassTotal(counts)).
  bool Visit(const CountVector& counts, double massTotal, bool pump) {
    if (!Pumped(pump)) return false;
    Accept(counts, massTotal);
    return GoesOn();
  }
  // Visit(nullptr, true) and, unless it ended the pass, Visit(counts, massTotal, false), where
  // FRunning, just read, is not read again.
  bool VisitAfterCheck(const CountVector& counts, double massTotal) {
    if (!Pumped(true) || !GoesOn()) return false;
    Accept(counts, massTotal);
    return GoesOn();
  }

  // Appends the line of `counts` when its mass total lies within the tolerance.
  void CheckCombination(const CountVector& counts, double W) {
    const double m = MassTotal(counts);
    if (WithinTolerance(m, W, tolerance_)) AppendSolution(counts, m);
  }

  std::int64_t SolutionCount() const { return SolutionCount_; }

  // A pass that only counts its lines may add lines it has counted without visiting them:
  // `lines` solutions of the pass, as many as a one-solution pass would take of them. Returns
  // false when the pass must end.
  bool CountsOnly() const { return countOnly_; }
  bool AddCountedLines(std::int64_t lines);
  // Such a pass shows the bar's count (an estimate where the roundings decide) once it is
  // about to visit vectors.
  void StartProgress() { progress_.Start(); }

 private:
  // Every visit starts so: the pump, when asked for, and FRunning.
  bool Pumped(bool pump) {
    if (pump) host_.PumpEvents();
    return host_.GetRunning();
  }
  void Accept(const CountVector& counts, double massTotal) {
    if (WithinTolerance(massTotal, weight_, tolerance_)) AppendSolution(counts, massTotal);
  }
  // And ends so: the progress bar, and a one-solution pass ends at its first line.
  bool GoesOn() {
    if (SolutionCount_ >= progressAt_) AdvanceProgress();
    return !(SolutionCount_ >= 1 && host_.GetCalculationIndex() == SolutionMode::OneSolution);
  }
  void AppendSolution(const CountVector& counts, double massTotal) {
    if (!countOnly_)
      host_.AppendSolution(Solution(lines_, counts, massTotal, host_.GetOrderIndex()));
    ++SolutionCount_;
    host_.PumpEvents();
  }
  // Out of line: it runs about a thousand times a pass, and inlined at every visit it would
  // crowd the enumeration's loops.
  void AdvanceProgress();

  PassHost& host_;
  const bool countOnly_;
  double weight_;
  double tolerance_;  // the calculation's Tolerance, which a pass does not change
  std::int64_t SolutionCount_ = 0;
  SolutionLineBuilder lines_;  // a pass may write millions of lines

  PassProgressSink& progress_;
  std::int64_t progressAt_ = 0;  // SolutionCount_ at which progress_ hears next
};

// Walks the vectors of one pass in the nest order and hands them to the visitor; returns as
// soon as the visitor says the pass is over.
using PassEnumerator = void (*)(const PassInput& input, PassVisitor& visitor);

}  // namespace ravelind
