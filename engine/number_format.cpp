// SPDX-License-Identifier: MIT
#include "number_format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace ravelind {
namespace {

// ---------------------------------------------------------------------------------------
// Separators

constexpr char32_t kUnreadable = 0xFFFFFFFF;

// Decodes strict UTF-8 (no overlong forms, no surrogates); kUnreadable on any fault.
std::u32string DecodeUtf8(std::string_view text) {
  std::u32string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int extra = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
      cp = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1, cp = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, cp = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, cp = lead & 0x07, minimum = 0x10000;
    } else {
      return {kUnreadable};
    }
    if (i + extra >= text.size() && extra > 0) return {kUnreadable};
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return {kUnreadable};
      cp = (cp << 6) | (next & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {kUnreadable};
    out.push_back(cp);
    i += extra + 1;
  }
  return out;
}

// The one character a separator string stands for, or kUnreadable.
char32_t SeparatorCharacter(std::string_view setting) {
  const std::u32string chars = DecodeUtf8(setting);
  if (chars.empty()) return kUnreadable;
  if (chars.size() == 1) return chars[0];
  for (char32_t c : chars)
    if (c != U' ') return c;
  return U' ';
}

// The ASCII character the parser and formatter use for `c`, or 0 when there is none.
char MapSeparator(char32_t c) {
  if (c >= 0x20 && c <= 0x7E) return static_cast<char>(c);
  switch (c) {
    case 0x00A0:  // no-break space
    case 0x2000:  // en quad
    case 0x2001:  // em quad
    case 0x2002:  // en space
    case 0x2003:  // em space
    case 0x2007:  // figure space
    case 0x2008:  // punctuation space
    case 0x2009:  // thin space
    case 0x202F:  // narrow no-break space
      return ' ';
    case 0x00B7:  // middle dot
      return '.';
    case 0x066B:  // Arabic decimal separator
      return ',';
    case 0x2014:  // em dash
      return '-';
    case 0x00B4:  // acute accent
    case 0x02B9:  // modifier letter prime
    case 0x02BB:  // modifier letter turned comma
    case 0x02BC:  // modifier letter apostrophe
    case 0x02BD:  // modifier letter reversed comma
    case 0x2018:  // left single quotation mark
    case 0x2019:  // right single quotation mark
    case 0x201B:  // single high-reversed-9 quotation mark
    case 0x2032:  // prime
    case 0xFF07:  // fullwidth apostrophe
      return '\'';
    default:
      return 0;
  }
}

char ReduceSeparator(std::string_view setting, char fallback) {
  const char32_t c = SeparatorCharacter(setting);
  if (c == kUnreadable) return fallback;
  const char mapped = MapSeparator(c);
  return mapped != 0 ? mapped : fallback;
}

// ---------------------------------------------------------------------------------------
// Parsing

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsWord(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (Lower(text[i]) != word[i]) return false;
  return true;
}

// Exponents this far out are far beyond any double; saturating keeps the sums below exact.
constexpr std::int64_t kExponentLimit = 1'000'000'000'000;

// Value of a literal already checked to be [sign] digits [. digits] [e [sign] digits].
std::optional<double> ConvertLiteral(std::string_view literal) {
  std::size_t i = 0;
  bool negative = false;
  if (i < literal.size() && (literal[i] == '+' || literal[i] == '-'))
    negative = literal[i++] == '-';

  // Mantissa digits without the point; `pointPosition` counts the integer digits.
  std::string digits;
  std::int64_t pointPosition = 0;
  while (i < literal.size() && IsDigit(literal[i])) digits.push_back(literal[i++]);
  pointPosition = static_cast<std::int64_t>(digits.size());
  if (i < literal.size() && literal[i] == '.') {
    ++i;
    while (i < literal.size() && IsDigit(literal[i])) digits.push_back(literal[i++]);
  }
  std::int64_t exponent = 0;
  if (i < literal.size() && (literal[i] == 'e' || literal[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < literal.size() && (literal[i] == '+' || literal[i] == '-'))
      negativeExponent = literal[i++] == '-';
    while (i < literal.size() && IsDigit(literal[i])) {
      exponent = std::min(exponent * 10 + (literal[i++] - '0'), kExponentLimit);
    }
    if (negativeExponent) exponent = -exponent;
  }

  const double zero = negative ? -0.0 : 0.0;
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return zero;
  const std::size_t last = digits.find_last_not_of('0');
  // The value is d.ddd x 10^leading with d the first nonzero digit.
  const std::int64_t leading = pointPosition - static_cast<std::int64_t>(first) - 1 + exponent;
  const double infinity =
      negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (leading > 310) return infinity;
  if (leading < -330) return zero;

  std::string normalized;
  normalized.reserve(last - first + 16);
  if (negative) normalized.push_back('-');
  normalized.push_back(digits[first]);
  if (last > first) {
    normalized.push_back('.');
    normalized.append(digits, first + 1, last - first);
  }
  normalized.push_back('e');
  char exponentText[24];
  const auto written = std::to_chars(exponentText, exponentText + sizeof exponentText, leading);
  normalized.append(exponentText, written.ptr);

  double value = 0;
  const auto [end, error] =
      std::from_chars(normalized.data(), normalized.data() + normalized.size(), value);
  if (error == std::errc::result_out_of_range) return leading > 0 ? infinity : zero;
  if (error != std::errc() || end != normalized.data() + normalized.size()) return std::nullopt;
  return value;
}

// ---------------------------------------------------------------------------------------
// The general format

// A positive finite value rounded to `precision` significant digits: digits[0..count) with
// no trailing zeros, the first digit standing for 10^exponent. The array is longer than any
// digit string so that the writer can copy fixed-size blocks.
struct RoundedDigits {
  char digits[32];
  int count;
  int exponent;
};

void StripTrailingZeros(RoundedDigits& r) {
  while (r.count > 1 && r.digits[r.count - 1] == '0') --r.count;
}

// The straightforward way: the library's correctly rounded 17 digits (ties to even), then
// the digit string rounded half up.
RoundedDigits RoundReference(double magnitude, int precision) {
  char text[40];
  const auto written =
      std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific, 16);
  // text is "d.dddddddddddddddde±xx"
  RoundedDigits r{};
  r.digits[0] = text[0];
  std::memcpy(r.digits + 1, text + 2, 16);
  const char* exponentText = text + 19;
  if (*exponentText == '+') ++exponentText;
  std::from_chars(exponentText, written.ptr, r.exponent);

  if (precision < 17 && r.digits[precision] >= '5') {
    int k = precision - 1;
    while (k >= 0 && r.digits[k] == '9') r.digits[k--] = '0';
    if (k >= 0) {
      ++r.digits[k];
    } else {
      r.digits[0] = '1';
      ++r.exponent;
    }
  }
  r.count = precision;
  StripTrailingZeros(r);
  return r;
}

using U128 = unsigned __int128;

constexpr auto kPow10 = [] {
  std::array<U128, 24> table{};
  U128 p = 1;
  for (U128& entry : table) entry = p, p *= 10;
  return table;
}();

// 10^(k-7) as the nearest doubles, for the first guess of a decimal exponent.
constexpr double kPow10Double[] = {1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1e0,
                                   1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
                                   1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16};

using detail::kDigitPairs;

// Exact arithmetic on the binary value for the usual magnitudes. With x * 10^(p-1-e) = I + t
// (I integer, 0 <= t < 1), the 17-digit rounding leaves Q = 10^(17-p) times t as its last
// digits, rounded to even; half up at p digits then rounds up exactly when
// Q * t >= Q/2 - 1/2 (Q/2 is even for p <= 15, so that tie would go up too; a binary
// fraction never hits it, since Q - 1 is prime to 10).
// Returns false outside the ranges where the 128-bit products are known not to overflow,
// and in the rare case that the first guess of e was off.
template <int kPrecision>
bool RoundFast(double magnitude, RoundedDigits& r) {
  static_assert(kPrecision >= 1 && kPrecision <= 15);
  const auto bits = std::bit_cast<std::uint64_t>(magnitude);
  const int biased = static_cast<int>(bits >> 52);
  const int leadingBinary = biased - 1023;  // 2^leadingBinary <= magnitude
  // Above 2^53 the scale would be a division; below 2^-20 the fraction needs > 72 bits
  // (subnormals are far below).
  if (leadingBinary < -20 || leadingBinary > 52) return false;
  const std::uint64_t mantissa = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int fractionBits = 52 - leadingBinary;  // magnitude = mantissa / 2^fractionBits

  // floor(leadingBinary * log10(2)) is e or e - 1; the power of ten decides, except when
  // the magnitude is the double just below a negative power of ten, caught below.
  int exponent = (leadingBinary * 78913) >> 18;
  exponent += magnitude >= kPow10Double[exponent + 8];
  const int scale = kPrecision - 1 - exponent;
  if (scale < 0) return false;

  const U128 product = static_cast<U128>(mantissa) * kPow10[scale];
  const U128 integer = product >> fractionBits;
  const U128 fraction = product & ((static_cast<U128>(1) << fractionBits) - 1);
  constexpr std::uint64_t kLow = static_cast<std::uint64_t>(kPow10[kPrecision - 1]);
  constexpr std::uint64_t kHigh = static_cast<std::uint64_t>(kPow10[kPrecision]);
  if (integer < kLow || integer >= kHigh) return false;

  auto n = static_cast<std::uint64_t>(integer);
  constexpr U128 kQ = kPow10[17 - kPrecision];
  if (fraction * (2 * kQ) >= (kQ - 1) << fractionBits) ++n;
  if (n == kHigh) {
    n = kLow;
    ++exponent;
  }

  int count = kPrecision;
  if constexpr (kPrecision > 8) {
    if (n % 100'000'000 == 0) n /= 100'000'000, count -= 8;
  }
  if constexpr (kPrecision > 4) {
    if (n % 10'000 == 0) n /= 10'000, count -= 4;
  }
  if (n % 100 == 0) n /= 100, count -= 2;
  if (n % 10 == 0) n /= 10, count -= 1;

  int k = count;
  while (k >= 2) {
    const auto pair = static_cast<unsigned>(n % 100) * 2;
    n /= 100;
    r.digits[k - 2] = kDigitPairs[pair];
    r.digits[k - 1] = kDigitPairs[pair + 1];
    k -= 2;
  }
  if (k == 1) r.digits[0] = static_cast<char>('0' + n);
  r.count = count;
  r.exponent = exponent;
  return true;
}

// Writes the text of a rounded value; returns the end. Copies whole 17-byte blocks, which
// kGeneralTextCapacity leaves room for.
char* WriteRounded(char* out, bool negative, const RoundedDigits& r, int precision, char decimal) {
  constexpr std::size_t kBlock = 17;
  if (negative) *out++ = '-';
  const int e = r.exponent;
  if (e > -6 && e < precision) {
    if (e < 0) {
      std::memcpy(out, "0.0000", 6);
      out[1] = decimal;
      out += 1 - e;
      std::memcpy(out, r.digits, kBlock);
      return out + r.count;
    }
    const int integerDigits = e + 1;
    if (r.count <= integerDigits) {
      std::memcpy(out, r.digits, kBlock);
      for (int k = r.count; k < integerDigits; ++k) out[k] = '0';
      return out + integerDigits;
    }
    std::memcpy(out, r.digits, kBlock);
    out += integerDigits;
    *out++ = decimal;
    std::memcpy(out, r.digits + integerDigits, kBlock);
    return out + (r.count - integerDigits);
  }
  *out++ = r.digits[0];
  if (r.count > 1) {
    *out++ = decimal;
    std::memcpy(out, r.digits + 1, kBlock);
    out += r.count - 1;
  }
  *out++ = 'E';
  return std::to_chars(out, out + 8, e).ptr;
}

// Zero, infinities and not-a-number; returns nullptr for every other value.
char* WriteSpecial(char* out, double x) {
  if (x == 0) {
    *out++ = '0';
    return out;
  }
  if (std::isnan(x)) {
    std::memcpy(out, "Nan", 3);
    return out + 3;
  }
  if (std::isinf(x)) {
    if (x < 0) *out++ = '-';
    std::memcpy(out, "Inf", 3);
    return out + 3;
  }
  return nullptr;
}

int ClampPrecision(int precision) {
  return std::clamp(precision, 1, 17);
}

}  // namespace

Separators ReduceSeparators(std::string_view decimalPoint, std::string_view groupSeparator) {
  return {ReduceSeparator(decimalPoint, '.'), ReduceSeparator(groupSeparator, ',')};
}

std::optional<double> ParseDecimal(std::string_view text, Separators separators) {
  const char d = separators.decimal;
  const char t = separators.thousands;
  // Separators are ASCII, so byte searches cannot hit the inside of a UTF-8 sequence.
  if (t != d && text.find(t) != std::string_view::npos) return std::nullopt;
  if (d != '.' && text.find('.') != std::string_view::npos) return std::nullopt;
  const std::size_t point = text.find(d);
  if (point != std::string_view::npos && text.find(d, point + 1) != std::string_view::npos)
    return std::nullopt;

  // The separator becomes the point before trimming, so a blank separator is not trimmed.
  std::string literal(text);
  if (point != std::string_view::npos) literal[point] = '.';
  const auto isTrimmed = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  std::size_t begin = 0;
  std::size_t end = literal.size();
  while (begin < end && isTrimmed(literal[begin])) ++begin;
  while (end > begin && isTrimmed(literal[end - 1])) --end;
  const std::string_view body = std::string_view(literal).substr(begin, end - begin);

  std::size_t i = 0;
  bool negative = false;
  if (i < body.size() && (body[i] == '+' || body[i] == '-')) negative = body[i++] == '-';
  const std::string_view rest = body.substr(i);
  if (rest.empty()) return std::nullopt;
  if (EqualsWord(rest, "inf"))
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  if (EqualsWord(rest, "nan")) return std::numeric_limits<double>::quiet_NaN();

  while (i < body.size() && IsDigit(body[i])) ++i;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && IsDigit(body[i])) ++i;
  }
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i == body.size()) return std::nullopt;
    if (body[i] == '+' || body[i] == '-') ++i;
    while (i < body.size() && IsDigit(body[i])) ++i;
  }
  if (i != body.size()) return std::nullopt;
  return ConvertLiteral(body);
}

char* WriteInteger(char* out, std::int64_t n) {
  return std::to_chars(out, out + kIntegerTextCapacity, n).ptr;
}

void AppendInteger(std::string& out, std::int64_t n) {
  char text[kIntegerTextCapacity];
  out.append(text, WriteInteger(text, n));
}

std::string FormatInteger(std::int64_t n) {
  std::string out;
  AppendInteger(out, n);
  return out;
}

char* WriteGeneral(char* out, double x, int precision, char decimal) {
  if (char* end = WriteSpecial(out, x)) return end;
  precision = ClampPrecision(precision);
  const double magnitude = std::fabs(x);
  RoundedDigits r;
  // The program asks for 15 (every output) and 6 (the hundredths test) digits only.
  const bool fast = precision == 15  ? RoundFast<15>(magnitude, r)
                    : precision == 6 ? RoundFast<6>(magnitude, r)
                                     : false;
  if (!fast) r = RoundReference(magnitude, precision);
  return WriteRounded(out, x < 0, r, precision, decimal);
}

void AppendGeneral(std::string& out, double x, int precision, char decimal) {
  char text[kGeneralTextCapacity];
  out.append(text, WriteGeneral(text, x, precision, decimal));
}

std::string FormatGeneral(double x, int precision, char decimal) {
  char text[kGeneralTextCapacity];
  return std::string(text, WriteGeneral(text, x, precision, decimal));
}

void AppendDecimal(std::string& out, double x, char decimal) {
  AppendGeneral(out, x, 15, decimal);
}

std::string FormatDecimal(double x, char decimal) {
  return FormatGeneral(x, 15, decimal);
}

std::string FormatGeneralReference(double x, int precision, char decimal) {
  char text[kGeneralTextCapacity];
  char* end = WriteSpecial(text, x);
  if (end == nullptr) {
    precision = ClampPrecision(precision);
    const RoundedDigits r = RoundReference(std::fabs(x), precision);
    end = WriteRounded(text, x < 0, r, precision, decimal);
  }
  return std::string(text, end);
}

}  // namespace ravelind
