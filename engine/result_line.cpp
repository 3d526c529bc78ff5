// SPDX-License-Identifier: MIT
#include "result_line.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The term texts with their counts below kTabledCounts, in blocks of 16 bytes, so that such a
// term is one fixed-size copy (of nothing for a count of 0); the texts of higher counts are
// written. A power of two, so that one test covers several counts.
constexpr std::uint32_t kTabledCounts = 128;
static_assert(std::has_single_bit(kTabledCounts));

using TermText = std::array<char, 16>;

struct TermTexts {
  std::array<std::array<TermText, kTabledCounts>, kCoinCount> texts{};
  std::array<std::array<std::uint8_t, kTabledCounts>, kCoinCount> sizes{};
};

constexpr auto kTerms = [] {
  TermTexts terms;
  for (int k = 0; k < kCoinCount; ++k) {
    const std::string_view term = CoinTable[k].termText;
    for (std::uint32_t n = 1; n < kTabledCounts; ++n) {
      TermText& text = terms.texts[k][n];
      std::size_t size = 0;
      if (n >= 100) text[size++] = static_cast<char>('0' + n / 100);
      if (n >= 10) text[size++] = static_cast<char>('0' + n / 10 % 10);
      text[size++] = static_cast<char>('0' + n % 10);
      for (char c : term) text[size++] = c;
      terms.sizes[k][n] = static_cast<std::uint8_t>(size);
    }
  }
  return terms;
}();
static_assert([] {
  for (const CoinKind& coin : CoinTable)
    if (coin.termText.size() + 3 > sizeof(TermText)) return false;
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

// The length of the text ",dd" for the cents of a face value, without a trailing zero.
constexpr auto kFractionLength = [] {
  std::array<std::uint8_t, 100> lengths{};
  for (int n = 1; n < 100; ++n) lengths[n] = n % 10 == 0 ? 2 : 3;
  return lengths;
}();

// The numbers below kTabledNumbers as their digits, with their length in the last byte, so
// that one is written with one fixed-size copy, whose last byte the next text overwrites.
constexpr std::uint32_t kTabledNumbers = 1000;

constexpr auto kNumberTexts = [] {
  std::array<std::array<char, 4>, kTabledNumbers> texts{};
  for (std::uint32_t n = 0; n < kTabledNumbers; ++n) {
    char digits[3];
    int size = 0;
    for (std::uint32_t rest = n; size == 0 || rest != 0; rest /= 10)
      digits[size++] = static_cast<char>('0' + rest % 10);
    for (int i = 0; i < size; ++i) texts[n][i] = digits[size - 1 - i];
    texts[n][3] = static_cast<char>(size);
  }
  return texts;
}();

char* PutTabledNumber(char* out, std::uint32_t n) {
  const std::array<char, 4> text = kNumberTexts[n];
  std::memcpy(out, text.data(), 4);
  return out + text[3];
}

// The head of a line with fewer than kTabledNumbers coins and euros, which covers the passes
// up to a few kilograms; the cents are the euros' digits and two more. Returns the end.
[[gnu::always_inline]] inline char* WriteTabledHead(char* out, std::uint32_t coins,
                                                    std::uint32_t cent, char decimal) {
  out = PutLiteral(PutTabledNumber(out, coins), " Münzen (Gesamtwert ");
  const std::uint32_t euro = cent / 100;
  const std::uint32_t fraction = cent - 100 * euro;
  char pair[2];
  std::memcpy(pair, detail::kDigitPairs + 2 * fraction, 2);
  if (euro != 0) [[likely]] {
    out = PutTabledNumber(out, euro);
    std::memcpy(out, pair, 2);
    out += 2;
  } else {
    out = PutTabledNumber(out, fraction);
  }
  out = PutTabledNumber(PutLiteral(out, " Cent / "), euro);
  out[0] = decimal;
  std::memcpy(out + 1, pair, 2);
  return PutLiteral(out + kFractionLength[fraction], " Euro) ");
}

bool HasTabledHead(std::int64_t coins, std::int64_t cent) {
  return static_cast<std::uint64_t>(coins) < kTabledNumbers &&
         static_cast<std::uint64_t>(cent) < 100 * kTabledNumbers;
}

// Every other head: the digits of larger numbers, and the general format for face values
// outside the plain range and negative ones.
[[gnu::noinline]] char* WriteLargeHead(char* out, std::int64_t coins, std::int64_t cent,
                                       char decimal) {
  out = PutLiteral(WriteInteger(out, coins), " Münzen (Gesamtwert ");
  if (cent >= 0 && cent < kPlainCentLimit) {
    out = PutLiteral(WriteDigits(out, static_cast<std::uint64_t>(cent)), " Cent / ");
    out = WriteDigits(out, static_cast<std::uint64_t>(cent / 100));
    if (const auto fraction = static_cast<std::size_t>(cent % 100); fraction != 0) {
      const char* const pair = detail::kDigitPairs + 2 * fraction;
      *out++ = decimal;
      *out++ = pair[0];
      if (pair[1] != '0') *out++ = pair[1];
    }
  } else {
    const auto value = static_cast<double>(cent);
    out = PutLiteral(WriteGeneral(out, value, 15, decimal), " Cent / ");
    out = WriteGeneral(out, value / 100, 15, decimal);
  }
  return PutLiteral(out, " Euro) ");
}

// The term of a count beyond the table, written to both places; returns its size.
[[gnu::noinline]] std::size_t WriteLargeTerm(char* out, char* copy, int k, std::int32_t n) {
  if (n <= 0) return 0;
  char* end = WriteDigits(out, static_cast<std::uint32_t>(n));
  const std::string_view term = CoinTable[k].termText;
  std::memcpy(end, term.data(), term.size());
  end += term.size();
  const auto size = static_cast<std::size_t>(end - out);
  std::memcpy(copy, out, size);
  return size;
}

// Bit k set when the counts of coin k differ.
unsigned ChangedCoins(const CountVector& a, const CountVector& b) {
#if defined(__SSE2__)
  const auto* const a128 = reinterpret_cast<const __m128i*>(a.data());
  const auto* const b128 = reinterpret_cast<const __m128i*>(b.data());
  const __m128i low = _mm_cmpeq_epi32(_mm_loadu_si128(a128), _mm_loadu_si128(b128));
  const __m128i high = _mm_cmpeq_epi32(_mm_loadu_si128(a128 + 1), _mm_loadu_si128(b128 + 1));
  const __m128i equal = _mm_packs_epi16(_mm_packs_epi32(low, high), _mm_setzero_si128());
  return ~static_cast<unsigned>(_mm_movemask_epi8(equal)) & 0xFF;
#else
  unsigned changed = 0;
  for (int k = 0; k < kCoinCount; ++k) changed |= static_cast<unsigned>(a[k] != b[k]) << k;
  return changed;
#endif
}

}  // namespace

SolutionLineBuilder::SolutionLineBuilder(char decimal) : decimal_(decimal) {
  // A slot holds only bits that hash to it, so a slot's own index is never found empty.
  for (int i = 0; i < kMassSlots; ++i) {
    masses_[i].bits = i == 0 ? 1 : 0;
    masses_[i].size = 0;
  }
  lastMass_ = Mass(0.0);
}

const SolutionLineBuilder::MassText& SolutionLineBuilder::Mass(double massTotal) {
  const auto bits = std::bit_cast<std::uint64_t>(massTotal);
  static_assert(kMassSlots == 64);
  MassText& slot = masses_[(bits * 0x9E3779B97F4A7C15u) >> 58];
  if (slot.bits != bits) {
    char text[3 + kGeneralTextCapacity + 8];
    char* end = PutLiteral(text, " = ");
    end = PutLiteral(WriteGeneral(end, massTotal, 15, decimal_), " Gramm");
    static_assert(sizeof slot.text >= 3 + 24 + 6);
    std::memcpy(slot.text, text, sizeof slot.text);
    slot.bits = bits;
    slot.size = static_cast<std::uint8_t>(end - text);
  }
  return slot;
}

std::string_view SolutionLineBuilder::Build(const CountVector& counts, double massTotal,
                                            SearchOrder termOrder) {
  return {line_, Write(line_, counts, massTotal, termOrder)};
}

std::size_t SolutionLineBuilder::Write(char* out, const CountVector& counts, double massTotal,
                                       SearchOrder termOrder) {
  if (termOrder == SearchOrder::SmallFirst) return WriteInOrder<true>(out, counts, massTotal);
  return WriteInOrder<false>(out, counts, massTotal);
}

std::size_t SolutionLineBuilder::Size(const CountVector& counts, double massTotal,
                                      SearchOrder termOrder) {
  std::int64_t coins = 0, cent = 0;
  std::uint32_t countBits = 0;
  std::size_t terms = 0;
  for (int k = 0; k < kCoinCount; ++k) {
    const std::int32_t n = counts[k];
    countBits |= static_cast<std::uint32_t>(n);
    coins += n;
    cent += static_cast<std::int64_t>(n) * CoinTable[k].faceValueCent;
    terms += kTerms.sizes[k][static_cast<std::uint32_t>(n) % kTabledCounts];
  }
  if (countBits >= kTabledCounts || !HasTabledHead(coins, cent))
    return Build(counts, massTotal, termOrder).size();
  if (std::bit_cast<std::uint64_t>(massTotal) != lastMass_.bits) lastMass_ = Mass(massTotal);
  // As WriteTabledHead writes it.
  const auto euro = static_cast<std::uint32_t>(cent / 100);
  const auto fraction = static_cast<std::uint32_t>(cent % 100);
  const auto digits = [](std::uint32_t n) { return static_cast<std::size_t>(kNumberTexts[n][3]); };
  const std::size_t euroText = digits(euro) + kFractionLength[fraction];
  const std::size_t centText = euro != 0 ? digits(euro) + 2 : digits(fraction);
  const std::size_t head = digits(static_cast<std::uint32_t>(coins)) +
                           (sizeof " Münzen (Gesamtwert " - 1) + centText +
                           (sizeof " Cent / " - 1) + euroText + (sizeof " Euro) " - 1);
  return head + terms - 2 + lastMass_.size;
}

// From the first term whose count changed onwards; with the order unchanged and only inner
// counts changed, that is the last few.
template <bool kSmallFirst>
std::size_t SolutionLineBuilder::WriteInOrder(char* out, const CountVector& counts,
                                              double massTotal) {
  // Terms in the other order count as all changed.
  const unsigned changed = ChangedCoins(counts, termCounts_) | otherOrder_[kSmallFirst];
  // The first changed term; the last one when none changed, which spares keeping the sums and
  // the end of all terms.
  const int first = kSmallFirst ? std::countr_zero(changed | 1u << (kCoinCount - 1))
                                : std::countl_zero(changed << 24 | 1u << 24);
  // Unrolled from each first term: the loop's bookkeeping cost as much as the terms.
  using Writer = std::size_t (*)(SolutionLineBuilder&, char*, const CountVector&, double);
  static constexpr auto kWriters = []<int... p>(std::integer_sequence<int, p...>) {
    return std::array<Writer, kCoinCount>{&WriteFrom<kSmallFirst, p>...};
  }
  (std::make_integer_sequence<int, kCoinCount>{});
  return kWriters[first](*this, out, counts, massTotal);
}

template <bool kSmallFirst, int kFirst>
std::size_t SolutionLineBuilder::WriteFrom(SolutionLineBuilder& lines, char* out,
                                           const CountVector& counts, double massTotal) {
  return lines.WriteFromTerm<kSmallFirst, kFirst>(out, counts, massTotal);
}

// The lines of a pass: counts in the table, a small head and the previous line's mass total.
// Without calls, it needs no registers saved.
template <bool kSmallFirst, int kFirst>
std::size_t SolutionLineBuilder::WriteFromTerm(char* out, const CountVector& counts,
                                               double massTotal) {
  constexpr auto coinAt = [](int p) { return kSmallFirst ? p : kCoinCount - 1 - p; };
  if (std::bit_cast<std::uint64_t>(massTotal) != lastMass_.bits)
    return WriteWithMass<kSmallFirst, kFirst>(out, counts, massTotal);
  if constexpr (kFirst == 0) otherOrder_ = kSmallFirst ? kOtherIsLarge : kOtherIsSmall;
  std::int64_t coins = termCoins_[kFirst];
  std::int64_t cent = termCent_[kFirst];
  std::uint32_t countBits = 0;
  [&]<int... p>(std::integer_sequence<int, p...>) {
    [[maybe_unused]] auto sum = [&](int q) {
      const std::int32_t n = counts[coinAt(q)];
      countBits |= static_cast<std::uint32_t>(n);
      termCounts_[coinAt(q)] = n;
      coins += n;
      cent += static_cast<std::int64_t>(n) * CoinTable[coinAt(q)].faceValueCent;
      if (q + 1 < kCoinCount) {
        termCoins_[q + 1] = coins;
        termCent_[q + 1] = cent;
      }
    };
    (sum(kFirst + p), ...);
  }
  (std::make_integer_sequence<int, kCoinCount - kFirst>{});
  if (countBits >= kTabledCounts || !HasTabledHead(coins, cent))
    return WriteAny(out, counts, massTotal, kSmallFirst, kFirst);

  char* const terms = WriteTabledHead(out, static_cast<std::uint32_t>(coins),
                                      static_cast<std::uint32_t>(cent), decimal_);
  // The terms that stay come from the previous line's, copied before the changed ones are
  // written: the copy reads only bytes stored lines ago, and the changed terms go to both
  // places from the same registers. A tabled term takes at most 16 bytes.
  std::size_t end = termEnd_[kFirst];
  if constexpr (kFirst > 0) {
    for (std::size_t i = 0; i < kFirst * sizeof(TermText); i += 16)
      std::memcpy(terms + i, terms_ + i, 16);
    for (std::size_t i = kFirst * sizeof(TermText); i < end; i += 16)
      std::memcpy(terms + i, terms_ + i, 16);
  }
  [&]<int... p>(std::integer_sequence<int, p...>) {
    [[maybe_unused]] auto term = [&](int q) {
      const int k = coinAt(q);
      const std::int32_t n = counts[k];
      std::memcpy(terms_ + end, &kTerms.texts[k][n], sizeof(TermText));  // nothing for 0
      std::memcpy(terms + end, &kTerms.texts[k][n], sizeof(TermText));
      end += kTerms.sizes[k][n];
      if (q + 1 < kCoinCount) termEnd_[q + 1] = static_cast<std::uint32_t>(end);
    };
    (term(kFirst + p), ...);
  }
  (std::make_integer_sequence<int, kCoinCount - kFirst>{});

  // Without terms this cuts ") " instead of "+ ", as BuildSolutionLine does.
  char* const mass = terms + end - 2;
  std::memcpy(mass, lastMass_.text, sizeof lastMass_.text);
  return static_cast<std::size_t>(mass + lastMass_.size - out);
}

// The mass totals of an exact pass differ in their last bits now and then.
template <bool kSmallFirst, int kFirst>
std::size_t SolutionLineBuilder::WriteWithMass(char* out, const CountVector& counts,
                                               double massTotal) {
  lastMass_ = Mass(massTotal);
  return WriteFromTerm<kSmallFirst, kFirst>(out, counts, massTotal);
}

// Every line, from the term at `first` onwards.
std::size_t SolutionLineBuilder::WriteAny(char* out, const CountVector& counts, double massTotal,
                                          bool smallFirst, int first) {
  if (std::bit_cast<std::uint64_t>(massTotal) != lastMass_.bits) lastMass_ = Mass(massTotal);
  if (first == 0) otherOrder_ = smallFirst ? kOtherIsLarge : kOtherIsSmall;
  std::int64_t coins = termCoins_[first];
  std::int64_t cent = termCent_[first];
  for (int q = first; q < kCoinCount; ++q) {
    const int k = smallFirst ? q : kCoinCount - 1 - q;
    termCounts_[k] = counts[k];
    coins += counts[k];
    cent += static_cast<std::int64_t>(counts[k]) * CoinTable[k].faceValueCent;
    termCoins_[q + 1] = coins;
    termCent_[q + 1] = cent;
  }
  char* const terms = HasTabledHead(coins, cent)
                          ? WriteTabledHead(out, static_cast<std::uint32_t>(coins),
                                            static_cast<std::uint32_t>(cent), decimal_)
                          : WriteLargeHead(out, coins, cent, decimal_);
  std::size_t end = termEnd_[first];
  for (std::size_t i = 0; i < end; i += 16) std::memcpy(terms + i, terms_ + i, 16);
  for (int q = first; q < kCoinCount; ++q) {
    const int k = smallFirst ? q : kCoinCount - 1 - q;
    const std::int32_t n = counts[k];
    if (static_cast<std::uint32_t>(n) < kTabledCounts) {
      std::memcpy(terms_ + end, &kTerms.texts[k][n], sizeof(TermText));
      std::memcpy(terms + end, &kTerms.texts[k][n], sizeof(TermText));
      end += kTerms.sizes[k][n];
    } else {
      end += WriteLargeTerm(terms + end, terms_ + end, k, n);
    }
    termEnd_[q + 1] = static_cast<std::uint32_t>(end);
  }
  char* const mass = terms + end - 2;
  std::memcpy(mass, lastMass_.text, sizeof lastMass_.text);
  return static_cast<std::size_t>(mass + lastMass_.size - out);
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
