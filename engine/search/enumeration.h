// SPDX-License-Identifier: MIT
#pragma once

// The enumeration below a pass: EnumerateCombinations walks the pass's vectors in the nest's
// order, entering only counts that can still lead to a line (OutputSensitiveSearch in
// enumeration.cpp), and hands them to the pass's PassVisitor. Above it, the pass
// (engine/pass.h) sets it going, and the click (engine/click.h) runs the passes.

#include <cstdint>

#include "engine/search/pass_visitor.h"

namespace ravelind {

// Steps of search work between two checks of FRunning (with an event pump) while no solution
// line is written; one step takes a few nanoseconds, so the window hears from the search well
// within a millisecond.
inline constexpr std::int64_t kStepsPerCheck = 4096;

// The enumeration the program uses. It reports exactly the solutions of the nest of counts,
// in the nest's order, with work that follows the number of solutions: sums are searched in
// whole centigrams, and each level only tries counts after which the inner coins can still
// reach the weight. Vectors that are not solutions are never handed to the visitor; instead
// it hears Visit(nullptr) where the nest's visits of such vectors would show: at the start
// of the pass, between two lines with vectors between them in the nest, after the last line,
// and every kStepsPerCheck steps of a stretch without lines. A solution that directly
// follows the previous one in the nest is visited with a pump, the others without (the
// Visit(nullptr) before them pumped).
void EnumerateCombinations(const PassInput& input, PassVisitor& visitor);

// Knobs for tests and benchmarks; the defaults are what EnumerateCombinations uses.
struct EnumerationOptions {
  std::int64_t stepsPerCheck = kStepsPerCheck;  // at least 1
  // Skip counts after which no double total can be accepted (only where the exact tolerance
  // is finer than the totals' rounding). Without it the output is the same, but a pass can
  // take forever to wade through candidates that all miss W by an ulp.
  bool filterByDoubleTotals = true;
  // Small coins first: skip the second counts of an outer count, or whole ranges of outer
  // counts, that earlier outer counts have already shown to lead to no line. Without it the
  // output is the same.
  bool shiftByPeriods = true;
  // With the filter: jump over runs of counts whose products' roundings keep the filter (or,
  // large coins first in the innermost pair, the pair's total) from letting them through,
  // instead of trying them one by one; small coins first at the outermost level only.
  // Without it the output is the same.
  bool jumpByRoundings = true;
  // Large coins first, with the filter: at levels with two or three levels inside, skip
  // runs of counts after which the free levels' total cannot reach the filter's interval,
  // by bounds from the periodic errors of their products. Without it the output is the same.
  bool boundByPeriods = true;
  // Exact passes: jump over the counts whose residual the coins inside cannot make, by a table
  // each level builds once it has tried enough counts. Without it the output is the same.
  bool jumpToReachable = true;
  // Levels with one candidate sum take their skips and jumps from tables kept for the
  // process, built once for every such sum; without it each pass builds its own, the jumps
  // cut at its candidate sum. The output and the visits are the same.
  bool shareTables = true;
  // At least 0: only the vectors whose sum is this many centigrams, as the pass would write
  // them (a pass's count visits only the sums whose lines the roundings decide).
  std::int64_t onlySum = -1;
};

void EnumerateCombinations(const PassInput& input, PassVisitor& visitor,
                           const EnumerationOptions& options);

// Builds the tables every pass shares, kept for the whole process (the sums each set of
// coins can reach, the products' periodic errors of each coin and pair, the levels' skips and
// jumps of exact passes with every coin ticked), which passes otherwise build on first use: a
// window calls it on a thread of its own at start-up, so that its first clicks find them
// ready. Safe while passes run: each table is built once.
void PrepareSearchTables();

}  // namespace ravelind
