// SPDX-License-Identifier: MIT
#include "result_line.h"

#include <bit>
#include <cstring>
#include <string_view>
#include <utility>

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

// The term texts with their counts up to kTabledCounts, in blocks of 16 bytes, so that such a
// term is one fixed-size copy (of nothing for a count of 0); the texts of higher counts are
// written.
constexpr std::int32_t kTabledCounts = 100;

struct TermText {
  char text[15];
  std::uint8_t size;
};

constexpr auto kTermTexts = [] {
  std::array<std::array<TermText, kTabledCounts>, kCoinCount> texts{};
  for (int k = 0; k < kCoinCount; ++k) {
    const std::string_view term = CoinTable[k].termText;
    for (std::int32_t n = 0; n < kTabledCounts; ++n) {
      TermText& entry = texts[k][n];
      std::size_t size = 0;
      if (n >= 10) entry.text[size++] = static_cast<char>('0' + n / 10);
      entry.text[size++] = static_cast<char>('0' + n % 10);
      for (char c : term) entry.text[size++] = c;
      entry.size = static_cast<std::uint8_t>(n == 0 ? 0 : size);
    }
  }
  return texts;
}();
static_assert([] {
  for (const CoinKind& coin : CoinTable)
    if (coin.termText.size() + 2 > sizeof(TermText::text)) return false;
  return true;
}());

template <std::size_t N>
char* PutLiteral(char* out, const char (&text)[N]) {
  std::memcpy(out, text, N - 1);
  return out + (N - 1);
}

// Below 10^15 cents the general format of a face value is its digits, and that of the face
// value / 100 is the cents with the point moved two places: the quotient lies within 2^-53
// of the decimal value's magnitude from it, so its 17 digits lie within 2.3 units of the
// 15th digit's tenth from that value, which has at most 15 significant digits, and round back
// to it. Other values (negative ones, from vectors no pass visits) take the general format.
constexpr std::int64_t kPlainCentLimit = 1'000'000'000'000'000;

}  // namespace

SolutionLineBuilder::SolutionLineBuilder(char decimal) : decimal_(decimal) {
  for (MassText& slot : masses_) slot.size = 0;
}

// The terms from the first one whose count changed onwards; with the order unchanged and
// only inner counts changed, that is the last few.
template <bool kSmallFirst>
void SolutionLineBuilder::UpdateTerms(const CountVector& counts) {
  int first = 0;
  if (termsValid_ && termsSmallFirst_ == kSmallFirst) {
    while (first < kCoinCount) {
      const int k = kSmallFirst ? first : kCoinCount - 1 - first;
      if (counts[k] != termCounts_[k]) break;
      ++first;
    }
    if (first == kCoinCount) return;
  }
  termsValid_ = true;
  termsSmallFirst_ = kSmallFirst;
  // Unrolled from each first term: the loop's bookkeeping cost as much as the terms.
  switch (first) {
    case 0:
      return UpdateTermsFrom<kSmallFirst, 0>(counts);
    case 1:
      return UpdateTermsFrom<kSmallFirst, 1>(counts);
    case 2:
      return UpdateTermsFrom<kSmallFirst, 2>(counts);
    case 3:
      return UpdateTermsFrom<kSmallFirst, 3>(counts);
    case 4:
      return UpdateTermsFrom<kSmallFirst, 4>(counts);
    case 5:
      return UpdateTermsFrom<kSmallFirst, 5>(counts);
    case 6:
      return UpdateTermsFrom<kSmallFirst, 6>(counts);
    default:
      return UpdateTermsFrom<kSmallFirst, 7>(counts);
  }
}

template <bool kSmallFirst, int kFirst>
void SolutionLineBuilder::UpdateTermsFrom(const CountVector& counts) {
  char* out = terms_ + termEnd_[kFirst];
  // The previous line's mass text may have covered the end of the terms that stay.
  if (out - terms_ >= 2) std::memcpy(out - 2, "+ ", 2);
  std::int64_t coins = termCoins_[kFirst];
  std::int64_t cent = termCent_[kFirst];
  auto term = [&]<int p>() {
    constexpr int k = kSmallFirst ? p : kCoinCount - 1 - p;
    const std::int32_t n = counts[k];
    termCounts_[k] = n;
    coins += n;
    cent += static_cast<std::int64_t>(n) * CoinTable[k].faceValueCent;
    termCoins_[p + 1] = coins;
    termCent_[p + 1] = cent;
    if (static_cast<std::uint32_t>(n) < kTabledCounts) {
      const TermText& text = kTermTexts[k][n];  // empty for 0
      std::memcpy(out, &text, sizeof text);
      out += text.size;
    } else if (n > 0) {
      out = WriteDigits(out, static_cast<std::uint32_t>(n));
      const TermText& text = kTermTexts[k][1];  // "1" and the term text
      std::memcpy(out, text.text + 1, sizeof text.text - 1);
      out += text.size - 1;
    }
    termEnd_[p + 1] = static_cast<std::uint16_t>(out - terms_);
  };
  [&]<int... p>(std::integer_sequence<int, p...>) {
    (term.template operator()<kFirst + p>(), ...);
  }
  (std::make_integer_sequence<int, kCoinCount - kFirst>{});
}

const SolutionLineBuilder::MassText& SolutionLineBuilder::Mass(double massTotal) {
  const auto bits = std::bit_cast<std::uint64_t>(massTotal);
  MassText& slot = masses_[(bits * 0x9E3779B97F4A7C15u) >> 58];
  static_assert(kMassSlots == 64);
  if (slot.size == 0 || slot.bits != bits) {
    char* end = PutLiteral(slot.text, " = ");
    static_assert(sizeof slot.text >= 3 + kGeneralTextCapacity);
    end = PutLiteral(WriteGeneral(end, massTotal, 15, decimal_), " Gramm");
    slot.bits = bits;
    slot.size = static_cast<std::uint8_t>(end - slot.text);
  }
  return slot;
}

namespace {

// Writes the digits of n to end at `end`; returns their start.
char* WriteDigitsBackwards(char* end, std::uint64_t n) {
  while (n >= 100) {
    end -= 2;
    std::memcpy(end, detail::kDigitPairs + 2 * (n % 100), 2);
    n /= 100;
  }
  if (n >= 10) {
    end -= 2;
    std::memcpy(end, detail::kDigitPairs + 2 * n, 2);
  } else {
    *--end = static_cast<char>('0' + n);
  }
  return end;
}

// The digits of 0 < n < 10^8 as the last bytes of a word in memory, zero bytes before them,
// built in a register: written to the line twice, a word read back from the line would wait
// for the single bytes stored just before. False on a big-endian machine.
bool DigitsWord(std::uint64_t n, std::uint64_t& word) {
  if constexpr (std::endian::native != std::endian::little) return false;
  word = 0;
  int shift = 64;
  while (n >= 10) {
    std::uint16_t pair;
    std::memcpy(&pair, detail::kDigitPairs + 2 * (n % 100), 2);
    shift -= 16;
    word |= static_cast<std::uint64_t>(pair) << shift;
    n /= 100;
  }
  if (n != 0) word |= static_cast<std::uint64_t>('0' + n) << (shift - 8);
  return true;
}

template <std::size_t N>
char* PutLiteralBackwards(char* end, const char (&text)[N]) {
  std::memcpy(end - (N - 1), text, N - 1);
  return end - (N - 1);
}

char* PutBackwards(char* end, const char* text, const char* textEnd) {
  const auto size = static_cast<std::size_t>(textEnd - text);
  std::memcpy(end - size, text, size);
  return end - size;
}

}  // namespace

// The head, backwards from the start of the terms; returns the start of the line.
char* SolutionLineBuilder::WriteHead() {
  const std::int64_t coins = termCoins_[kCoinCount];
  const std::int64_t cent = termCent_[kCoinCount];
  char* start = PutLiteralBackwards(terms_, " Euro) ");
  char number[kGeneralTextCapacity];
  if (cent >= 0 && cent < kPlainCentLimit) {
    const auto euro = static_cast<std::uint64_t>(cent / 100);
    const auto fraction = static_cast<std::size_t>(cent % 100);
    const char* const pair = detail::kDigitPairs + 2 * fraction;
    if (fraction % 10 != 0) {
      start -= 2;
      std::memcpy(start, pair, 2);
      *--start = decimal_;
    } else if (fraction != 0) {
      *--start = pair[0];
      *--start = decimal_;
    }
    if (euro == 0) {
      *--start = '0';
      start = PutLiteralBackwards(start, " Cent / ");
      start = WriteDigitsBackwards(start, fraction);
    } else if (std::uint64_t digits = 0; euro < 100'000'000 && DigitsWord(euro, digits)) {
      // The cents are the euros' digits and two more. Each block store puts its zero bytes
      // where the words before the number go.
      const int size = 8 - std::countr_zero(digits) / 8;
      std::memcpy(start - 8, &digits, 8);
      start = PutLiteralBackwards(start - size, " Cent / ");
      start -= 2;
      std::memcpy(start, pair, 2);
      std::memcpy(start - 8, &digits, 8);
      start -= size;
    } else {
      start = WriteDigitsBackwards(start, euro);
      start = PutLiteralBackwards(start, " Cent / ");
      start = WriteDigitsBackwards(start, static_cast<std::uint64_t>(cent));
    }
  } else {
    const auto value = static_cast<double>(cent);
    start = PutBackwards(start, number, WriteGeneral(number, value / 100, 15, decimal_));
    start = PutLiteralBackwards(start, " Cent / ");
    start = PutBackwards(start, number, WriteGeneral(number, value, 15, decimal_));
  }
  start = PutLiteralBackwards(start, " Münzen (Gesamtwert ");
  if (coins >= 0) return WriteDigitsBackwards(start, static_cast<std::uint64_t>(coins));
  return PutBackwards(start, number, WriteInteger(number, coins));
}

std::string_view SolutionLineBuilder::Build(const CountVector& counts, double massTotal,
                                            SearchOrder termOrder) {
  if (termOrder == SearchOrder::SmallFirst)
    UpdateTerms<true>(counts);
  else
    UpdateTerms<false>(counts);
  char* const start = WriteHead();
  // Without terms this cuts ") " instead of "+ ", as BuildSolutionLine does.
  char* const end = terms_ + termEnd_[kCoinCount] - 2;
  const MassText& mass = Mass(massTotal);
  std::memcpy(end, mass.text, sizeof mass.text);
  return {start, static_cast<std::size_t>(end + mass.size - start)};
}

std::size_t SolutionLineBuilder::Write(char* out, const CountVector& counts, double massTotal,
                                       SearchOrder termOrder) {
  std::int64_t coins = 0;
  std::int64_t cent = 0;
  for (int k = 0; k < kCoinCount; ++k) {
    coins += counts[k];
    cent += static_cast<std::int64_t>(counts[k]) * CoinTable[k].faceValueCent;
  }
  if (coins < 0 || cent < 0 || cent >= kPlainCentLimit) {
    const std::string_view text = Build(counts, massTotal, termOrder);
    std::memcpy(out, text.data(), text.size());
    return text.size();
  }
  char* p = PutLiteral(WriteDigits(out, static_cast<std::uint64_t>(coins)), " Münzen (Gesamtwert ");
  p = PutLiteral(WriteDigits(p, static_cast<std::uint64_t>(cent)), " Cent / ");
  p = WriteDigits(p, static_cast<std::uint64_t>(cent / 100));
  if (const auto fraction = static_cast<std::size_t>(cent % 100); fraction != 0) {
    const char* const pair = detail::kDigitPairs + 2 * fraction;
    *p++ = decimal_;
    *p++ = pair[0];
    if (pair[1] != '0') *p++ = pair[1];
  }
  p = PutLiteral(p, " Euro) ");
  auto term = [&](int k) {
    const std::int32_t n = counts[k];
    if (static_cast<std::uint32_t>(n) < kTabledCounts) {
      const TermText& text = kTermTexts[k][n];
      std::memcpy(p, &text, sizeof text);
      p += text.size;
    } else if (n > 0) {
      p = WriteDigits(p, static_cast<std::uint32_t>(n));
      const TermText& text = kTermTexts[k][1];
      std::memcpy(p, text.text + 1, sizeof text.text - 1);
      p += text.size - 1;
    }
  };
  if (termOrder == SearchOrder::SmallFirst) {
    for (int k = 0; k < kCoinCount; ++k) term(k);
  } else {
    for (int k = kCoinCount - 1; k >= 0; --k) term(k);
  }
  p -= 2;  // "+ ", or ") " without terms
  const MassText& mass = Mass(massTotal);
  std::memcpy(p, mass.text, sizeof mass.text);
  return static_cast<std::size_t>(p + mass.size - out);
}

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

std::string PassSummaryLine(std::int64_t solutionCount, double tolerance, char decimal) {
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
