// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "coin_table.h"

namespace ravelind {

// The text of a solution: coins, face value, terms in `termOrder`, mass total.
std::string SolutionLine(const CountVector& counts, SearchOrder termOrder, char decimal);
// The same text written into `out` (replacing its content), so a pass can reuse one buffer.
void BuildSolutionLine(std::string& out, const CountVector& counts, SearchOrder termOrder,
                       char decimal);
// The same with the mass total already at hand (MassTotal(counts)), as a pass has it from the
// check that accepted the vector.
void BuildSolutionLine(std::string& out, const CountVector& counts, double massTotal,
                       SearchOrder termOrder, char decimal);

// Builds the same text as BuildSolutionLine for the lines of one pass, where consecutive
// solutions share most of it: the terms that did not change since the previous line are
// copied from the previous line's (the inner levels' coins come last in the term order that
// matches the nest), the face value is written from whole cents, and the text of each mass
// total is looked up once.
class SolutionLineBuilder {
 public:
  explicit SolutionLineBuilder(char decimal);
  SolutionLineBuilder(const SolutionLineBuilder&) = delete;
  SolutionLineBuilder& operator=(const SolutionLineBuilder&) = delete;

  // `massTotal` is MassTotal(counts). The text stays valid until the next call.
  std::string_view Build(const CountVector& counts, double massTotal, SearchOrder termOrder);
  // The same text written to `out`, which has room for kWriteRoom bytes (block copies may
  // write past the text's end); returns its size. Written in one go, it spares a host that
  // keeps text (ravelind-cli) the copy of Build's text, whose bytes are still on their way
  // to the cache when the copy reads them.
  static constexpr std::size_t kWriteRoom = 512;
  std::size_t Write(char* out, const CountVector& counts, double massTotal, SearchOrder termOrder);
  // The size of that text (the same in either term order), mostly without writing it: a host
  // that keeps the counts needs only the size.
  std::size_t Size(const CountVector& counts, double massTotal, SearchOrder termOrder);
  char Decimal() const { return decimal_; }

 private:
  // 8 terms of at most 23 characters, and room for the block copies that read and write them.
  static constexpr std::size_t kTermsCapacity = 256;
  static constexpr int kMassSlots = 64;

  struct alignas(64) MassText {
    char text[48];  // " = " mass " Gramm", padded for block copies
    std::uint64_t bits;
    std::uint8_t size;
  };

  template <bool kSmallFirst>
  std::size_t WriteInOrder(char* out, const CountVector& counts, double massTotal);
  template <bool kSmallFirst, int kFirst>
  [[gnu::noinline]] static std::size_t WriteFrom(SolutionLineBuilder& lines, char* out,
                                                 const CountVector& counts, double massTotal);
  template <bool kSmallFirst, int kFirst>
  std::size_t WriteFromTerm(char* out, const CountVector& counts, double massTotal);
  template <bool kSmallFirst, int kFirst>
  [[gnu::noinline]] std::size_t WriteWithMass(char* out, const CountVector& counts,
                                              double massTotal);
  [[gnu::noinline]] std::size_t WriteAny(char* out, const CountVector& counts, double massTotal,
                                         bool smallFirst, int first);
  const MassText& Mass(double massTotal);

  char decimal_;
  // otherOrder_[smallFirst]: all bits set unless terms_ holds the terms in that order.
  using OrderMasks = std::array<std::uint8_t, 2>;
  static constexpr OrderMasks kOtherIsLarge{0xFF, 0};
  static constexpr OrderMasks kOtherIsSmall{0, 0xFF};
  OrderMasks otherOrder_{0xFF, 0xFF};
  CountVector termCounts_{};
  // termEnd_[p]: end of the text of the first p coins in term order; termCoins_[p] and
  // termCent_[p]: their number and face value (kept up to p = kCoinCount - 1).
  std::array<std::uint32_t, kCoinCount + 1> termEnd_{};
  std::array<std::int64_t, kCoinCount + 1> termCoins_{};
  std::array<std::int64_t, kCoinCount + 1> termCent_{};
  // The mass text of the previous line: a pass's lines mostly share one mass total.
  MassText lastMass_;
  std::array<MassText, kMassSlots> masses_;
  alignas(16) char terms_[kTermsCapacity];
  alignas(16) char line_[kWriteRoom];
};

// One solution line of a pass as a host receives it: what the line is made of, and its text,
// built only when asked for. A host that keeps lines in a form of its own (the window keeps
// the counts) need not pay for the text. Valid during the call that hands it over.
class Solution {
 public:
  Solution(SolutionLineBuilder& lines, const CountVector& counts, double massTotal,
           SearchOrder termOrder)
      : lines_(lines), counts_(counts), massTotal_(massTotal), termOrder_(termOrder) {}

  const CountVector& Counts() const { return counts_; }
  SearchOrder TermOrder() const { return termOrder_; }
  char Decimal() const { return lines_.Decimal(); }
  // The total the line shows, MassTotal(Counts()).
  double MassTotal() const { return massTotal_; }
  // Equal to BuildSolutionLine(counts, termOrder, decimal); valid until the next Text() of
  // the pass.
  std::string_view Text() const { return lines_.Build(counts_, massTotal_, termOrder_); }
  std::size_t TextSize() const { return lines_.Size(counts_, massTotal_, termOrder_); }
  // Text() written to `out` (room for SolutionLineBuilder::kWriteRoom bytes); returns its size.
  std::size_t WriteTo(char* out) const {
    return lines_.Write(out, counts_, massTotal_, termOrder_);
  }

 private:
  SolutionLineBuilder& lines_;
  const CountVector& counts_;
  double massTotal_;
  SearchOrder termOrder_;
};

// The summary that closes every search pass.
std::string PassSummaryLine(std::int64_t solutionCount, double tolerance, char decimal);

}  // namespace ravelind
