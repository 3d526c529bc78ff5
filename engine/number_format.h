// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace ravelind {

// The user's regional separators reduced to one character each.
struct Separators {
  char decimal = '.';
  char thousands = ',';
};

// Reduces the separator strings a locale reports (UTF-8, possibly several characters or
// non-ASCII, e.g. U+202F or U+066B) to the single characters the parser and formatter use.
Separators ReduceSeparators(std::string_view decimalPoint, std::string_view groupSeparator);

// The entry field's text as a weight in grams; nullopt when the text is invalid.
// Independent of the C library's locale.
std::optional<double> ParseDecimal(std::string_view text, Separators separators);

// Room the Write functions below need at `out`. The general format's text is at most 24
// characters; its writer copies fixed-size blocks past the end of shorter texts.
inline constexpr std::size_t kIntegerTextCapacity = 20;
inline constexpr std::size_t kGeneralTextCapacity = 48;

// Decimal digits, leading '-' when negative, no grouping.
std::string FormatInteger(std::int64_t n);
void AppendInteger(std::string& out, std::int64_t n);
char* WriteInteger(char* out, std::int64_t n);  // returns the end of the text

namespace detail {
inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";
}  // namespace detail

// The same text as WriteInteger for n >= 0, inline for the lines of a pass, whose numbers
// have a few digits.
inline char* WriteDigits(char* out, std::uint64_t n) {
  if (n < 10) {
    *out = static_cast<char>('0' + n);
    return out + 1;
  }
  int length = 2;
  for (std::uint64_t limit = 100; length < 20 && n >= limit; limit *= 10) ++length;
  char* end = out + length;
  char* p = end;
  while (n >= 100) {
    p -= 2;
    std::memcpy(p, detail::kDigitPairs + 2 * (n % 100), 2);
    n /= 100;
  }
  if (n >= 10) {
    std::memcpy(p - 2, detail::kDigitPairs + 2 * n, 2);
  } else {
    p[-1] = static_cast<char>('0' + n);
  }
  return end;
}

// The general format with `precision` significant digits (clamped to 1..17) and `decimal`
// as separator. Infinities read "Inf" / "-Inf" and not-a-number "Nan", so that the text
// parses back.
std::string FormatGeneral(double x, int precision, char decimal);
void AppendGeneral(std::string& out, double x, int precision, char decimal);
char* WriteGeneral(char* out, double x, int precision, char decimal);  // returns the end

// The general format with precision 15.
std::string FormatDecimal(double x, char decimal);
void AppendDecimal(std::string& out, double x, char decimal);

// The same text as FormatGeneral, always through the library's 17-digit conversion and the
// plain digit-string rounding; the fast formatter is checked against it.
std::string FormatGeneralReference(double x, int precision, char decimal);

}  // namespace ravelind
