// SPDX-License-Identifier: MIT
#include "engine/number_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/coin_table.h"

namespace ravelind {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// ---------------------------------------------------------------------------------------
// Separators

TEST(ReduceSeparatorsTest, LocalesAndMappings) {
  // A pair of separator strings as the platform reports them, with the single characters they must
  // reduce to.
  struct Case {
    const char* decimalPoint;
    const char* groupSeparator;
    char decimal;
    char thousands;
  };
  // The cases show that the first non-blank character counts. Unicode spaces become ' ',
  // quote-like marks become '\'', and the middle dot and em dash become '.' and '-'. Empty,
  // invalid or unmapped input and control characters fall back to '.' for the decimal and ',' for
  // the group separator.
  const Case cases[] = {
      {",", ".", ',', '.'},            // de_DE
      {".", ",", '.', ','},            // en_US
      {",", "\u202F", ',', ' '},       // fr_FR: narrow no-break space
      {".", "\u2019", '.', '\''},      // de_CH: right single quotation mark
      {"\u066B", "\u066C", ',', ','},  // ar_EG: the group mark has no mapping
      {",", "\u00A0", ',', ' '},       // no-break space
      {",", "\u2009", ',', ' '},       // thin space
      {",", "\u2002", ',', ' '},       // en space
      {",", "\u2003", ',', ' '},       // em space
      {"\u00B7", "\u2014", '.', '-'},  // middle dot, em dash
      {".", "\u02BC", '.', '\''},      // modifier letter apostrophe
      {".", "\u2018", '.', '\''},
      {".", "\u00B4", '.', '\''},
      {".", "\uFF07", '.', '\''},
      {" ,", "  .", ',', '.'},                 // several characters: first non-blank
      {"\u00A0,", " \u2019x", ' ', '\''},      // a no-break space is not skipped
      {"   ", " ", ' ', ' '},                  // only blanks: a blank
      {"", "", '.', ','},                      // unreadable
      {"\xFF", "\xE2\x80", '.', ','},          // invalid UTF-8, truncated sequence
      {"\xC0\xAE", "\xED\xA0\x80", '.', ','},  // overlong '.', surrogate
      {"\u20AC", "\u00E4", '.', ','},          // characters without a mapping
      {"\t", "\x7F", '.', ','},                // control characters
      {"x", "_", 'x', '_'},                    // printable ASCII is kept as it is
  };
  for (const Case& c : cases) {
    const Separators s = ReduceSeparators(c.decimalPoint, c.groupSeparator);
    // The input string is printed on failure, since the expected character alone may not show
    // which case failed.
    EXPECT_EQ(s.decimal, c.decimal) << '"' << c.decimalPoint << '"';
    EXPECT_EQ(s.thousands, c.thousands) << '"' << c.groupSeparator << '"';
  }
}

// ---------------------------------------------------------------------------------------
// Parsing

constexpr Separators kGerman{',', '.'};
constexpr Separators kEnglish{'.', ','};
constexpr Separators kFrench{',', ' '};
constexpr Separators kSwiss{'.', '\''};
// Both separators are ',', so the reduced decimal and group characters can coincide.
constexpr Separators kArabic{',', ','};

// An empty expected value means the text must be rejected.
struct ParseCase {
  const char* text;
  Separators separators;
  std::optional<double> expected;
};

// Comparing bit patterns tells -0.0 from 0.0 and catches a result one step away from the nearest
// double. EXPECT_EQ on doubles would treat the two zeros as equal.
void CheckParse(const ParseCase& c) {
  const std::optional<double> value = ParseDecimal(c.text, c.separators);
  ASSERT_EQ(value.has_value(), c.expected.has_value())
      << '"' << c.text << "\" with " << c.separators.decimal << c.separators.thousands;
  if (!value) return;
  EXPECT_EQ(std::bit_cast<std::uint64_t>(*value), std::bit_cast<std::uint64_t>(*c.expected))
      << '"' << c.text << "\" gave " << *value;
}

// Only the decimal separator is accepted. Any group separator rejects the text, and so does a
// second decimal separator, while a lone "," reads as 0. Blanks, tabs, CR and LF are trimmed at
// both ends. When the group separator is a blank, an outer or inner blank or tab rejects the text
// instead. With kArabic the shared ',' acts as the decimal separator.
TEST(ParseDecimalTest, SeparatorRules) {
  const ParseCase cases[] = {
      {"23,15", kGerman, 23.15},
      {"1e3", kGerman, 1000.0},
      {"23.15", kGerman, std::nullopt},
      {"1.000", kGerman, std::nullopt},
      {",", kGerman, 0.0},
      {"1,5,", kGerman, std::nullopt},
      {" \t23,15\r\n", kGerman, 23.15},
      {"23.15", kEnglish, 23.15},
      {"  23.15  ", kEnglish, 23.15},
      {"23,15", kEnglish, std::nullopt},
      {"1.2.3", kEnglish, std::nullopt},
      {"1,5", kFrench, 1.5},
      {" 1,5", kFrench, std::nullopt},
      {"1,5 ", kFrench, std::nullopt},
      {"1\t,5", kFrench, std::nullopt},
      {"1'000.5", kSwiss, std::nullopt},
      {"1000.5", kSwiss, 1000.5},
      {"\u066B5", kArabic, std::nullopt},  // non-ASCII bytes are no part of a literal
      {"2,5", kArabic, 2.5},
      {"2.5", kArabic, std::nullopt},
      {"2,5,", kArabic, std::nullopt},
      // A blank as decimal separator becomes the point before trimming.
      {"1 ", Separators{' ', ','}, 1.0},
      {" 5", Separators{' ', ','}, 0.5},
      {" 5 ", Separators{' ', ','}, std::nullopt},
  };
  for (const ParseCase& c : cases) CheckParse(c);
}

// An exponent without mantissa digits gives a signed zero ("e5", "-E5"), and an exponent sign
// without digits leaves the mantissa ("1e+"). Hexadecimal forms, suffixes and "infinity" are
// rejected, and "inf" is accepted in any case with an optional sign.
TEST(ParseDecimalTest, LiteralForms) {
  const ParseCase cases[] = {
      {"", kGerman, std::nullopt},
      {"   ", kGerman, std::nullopt},
      {"+", kGerman, std::nullopt},
      {"-", kGerman, std::nullopt},
      {"0", kGerman, 0.0},
      {"-0", kGerman, -0.0},
      {"+7", kGerman, 7.0},
      {"-,5", kGerman, -0.5},
      {"5,", kGerman, 5.0},
      {"e5", kGerman, 0.0},
      {"-E5", kGerman, -0.0},
      {",e", kGerman, std::nullopt},
      {"1e", kGerman, std::nullopt},
      {"1e+", kGerman, 1.0},
      {"1e-", kGerman, 1.0},
      {"2,5E-1", kGerman, 0.25},
      {"1e+2", kGerman, 100.0},
      {"1e5,", kGerman, std::nullopt},
      {"1e2e3", kGerman, std::nullopt},
      {"1e++2", kGerman, std::nullopt},
      {"+-1", kGerman, std::nullopt},
      {"1 000", kGerman, std::nullopt},
      {"0x10", kGerman, std::nullopt},
      {"1f", kGerman, std::nullopt},
      {"inf", kGerman, kInf},
      {"-INF", kGerman, -kInf},
      {"+Inf", kGerman, kInf},
      {"infinity", kGerman, std::nullopt},
      {"in", kGerman, std::nullopt},
      {"1inf", kGerman, std::nullopt},
      {"\xEF\xBC\x91", kGerman, std::nullopt},  // fullwidth digit one
      {"1\xC2\xA0", kGerman, std::nullopt},     // trailing no-break space is not trimmed
  };
  for (const ParseCase& c : cases) CheckParse(c);
  // NaN is accepted in any case, with a sign and surrounding blanks. It is checked with isnan
  // because its bit pattern is not compared.
  for (const char* text : {"nan", "NaN", "-nAn", " +NAN "}) {
    const std::optional<double> value = ParseDecimal(text, kGerman);
    ASSERT_TRUE(value.has_value()) << text;
    EXPECT_TRUE(std::isnan(*value)) << text;
  }
}

TEST(ParseDecimalTest, NearestDoubleAndRange) {
  const std::string zeros400(400, '0');
  // Overflow gives ±Inf and underflow gives a zero of the input's sign. Exponents too long for any
  // integer still saturate, and a zero mantissa stays zero even with such an exponent.
  const ParseCase cases[] = {
      {"0,1000000000000000055511151231257827021181583404541015625", kGerman, 0.1},
      // 2^53 + 1 lies halfway: ties go to even, any later nonzero digit decides upwards.
      {"9007199254740993", kGerman, 9007199254740992.0},
      {"9007199254740993,00000000000000000000000000001", kGerman, 9007199254740994.0},
      {"1,7976931348623157e308", kGerman, std::numeric_limits<double>::max()},
      {"1,8e308", kGerman, kInf},
      {"-1e309", kGerman, -kInf},
      {"4,9406564584124654e-324", kGerman, std::numeric_limits<double>::denorm_min()},
      {"2e-324", kGerman, 0.0},
      {"-1e-400", kGerman, -0.0},
      {"1e99999999999999999999999999999", kGerman, kInf},
      {"1e-99999999999999999999999999999", kGerman, 0.0},
      {"0e99999999999999999999999999999", kGerman, 0.0},
      {"1000000,00", kGerman, 1e6},
      {"999999,98", kGerman, 999999.98},
  };
  for (const ParseCase& c : cases) CheckParse(c);
  // Leading and trailing zeros only move the exponent.
  CheckParse({("1" + zeros400 + "e-400").c_str(), kGerman, 1.0});
  // 15 * 10^-402 * 10^401 = 1,5, even though the digits start after 400 zeros.
  CheckParse({("0," + zeros400 + "15e401").c_str(), kGerman, 1.5});
  // 10^-401 lies below the smallest subnormal and reads as 0.
  CheckParse({("0," + zeros400 + "1").c_str(), kGerman, 0.0});
}

// Every literal with at most two decimals parses to the double nearest to it, which for
// these is the quotient of the hundredths by 100.
TEST(ParseDecimalTest, TwoDecimalsMatchTheQuotient) {
  // Hundredths from 0 to 100000000 cover weights up to 1000000,00. Both h and 100 are exact
  // doubles, and the division is correctly rounded, so the quotient is the nearest double.
  std::mt19937_64 random(7);
  std::uniform_int_distribution<std::int64_t> hundredths(0, 100'000'000);
  for (int k = 0; k < 20000; ++k) {
    const std::int64_t h = hundredths(random);
    // Builds, e.g., h = 2315 as "23,15" and h = 7 as "0,07", always with exactly two decimals.
    const std::string text =
        std::to_string(h / 100) + "," + std::to_string(h % 100 / 10) + std::to_string(h % 10);
    const std::optional<double> value = ParseDecimal(text, kGerman);
    ASSERT_TRUE(value.has_value()) << text;
    ASSERT_EQ(*value, static_cast<double>(h) / 100) << text;
  }
}

// ---------------------------------------------------------------------------------------
// Formatting

TEST(FormatIntegerTest, Values) {
  EXPECT_EQ(FormatInteger(0), "0");
  EXPECT_EQ(FormatInteger(1234567), "1234567");
  EXPECT_EQ(FormatInteger(-42), "-42");
  // The most negative int64 must come out in full.
  EXPECT_EQ(FormatInteger(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(FormatInteger(std::numeric_limits<std::int64_t>::max()), "9223372036854775807");
}

struct FormatCase {
  double value;
  int precision;
  const char* expected;
};

// Each case is checked against both formatters and against ExactGeneral. Plain notation holds
// while the decimal exponent lies from -5 to precision - 1; outside that range the form is
// scientific with "E", no plus sign and no leading zeros. Trailing zeros are dropped and -0 prints
// as "0".
const FormatCase kFormatCases[] = {
    {0.0, 15, "0"},
    {1.0, 15, "1"},
    {0.1, 15, "0,1"},
    {0.01, 15, "0,01"},
    {3.01, 15, "3,01"},
    {8.5 + 7.5 + 2.3, 15, "18,3"},
    {999999.98, 15, "999999,98"},
    {1000000.0, 15, "1000000"},
    {0.00001, 15, "0,00001"},
    {1e-6, 15, "1E-6"},
    {1e-11, 15, "1E-11"},
    {1e15, 15, "1E15"},
    {-2.5, 15, "-2,5"},
    {1000000.0, 6, "1E6"},
    {999999.98, 6, "1E6"},
    {2.0 / 3, 6, "0,666667"},
    {-0.0, 15, "0"},
    {-0.0, 6, "0"},
    {kInf, 15, "Inf"},
    {-kInf, 15, "-Inf"},
    {std::numeric_limits<double>::quiet_NaN(), 15, "Nan"},
    {0.1 + 0.2, 15, "0,3"},
    {2.0 / 3, 15, "0,666666666666667"},
    {-1e-300, 15, "-1E-300"},
    {123456789012345678.0, 15, "1,23456789012346E17"},
    {999999999999999.4, 15, "999999999999999"},
    {999999999999999.5, 15, "1E15"},
    {0.000123, 15, "0,000123"},
    {1.5e-6, 15, "1,5E-6"},
    {-0.000009999999999999999, 15, "-0,00001"},
    {std::numeric_limits<double>::max(), 15, "1,79769313486232E308"},
    {std::numeric_limits<double>::denorm_min(), 15, "4,94065645841247E-324"},
    {std::numeric_limits<double>::min(), 15, "2,2250738585072E-308"},
    // Half up at p digits: ties do not go to even.
    {1000000000000005.0, 15, "1,00000000000001E15"},
    {1000000000000025.0, 15, "1,00000000000003E15"},
    {1234565.0, 6, "1,23457E6"},
    {0.125, 2, "0,13"},
    // The 17-digit rounding comes first: the exact values lie just below the tie.
    {1.000000000000145, 15, "1,00000000000015"},  // 1.00000000000014499512...
    {1.000065, 6, "1,00007"},                     // 1.00006499999999998173...
    {1.000135, 6, "1,00014"},
    // and ties at 17 digits go to even: 1 + 2^-17 = 1.00000762939453125.
    {1 + 0x1p-17, 17, "1,0000076293945312"},
    {1 + 3 * 0x1p-17, 17, "1,0000228881835938"},
    {1 + 0x1p-17, 16, "1,000007629394531"},
};

// Both formatters must agree with the same table.
TEST(FormatGeneralTest, Examples) {
  for (const FormatCase& c : kFormatCases) {
    EXPECT_EQ(FormatGeneral(c.value, c.precision, ','), c.expected)
        << c.value << " p=" << c.precision;
    EXPECT_EQ(FormatGeneralReference(c.value, c.precision, ','), c.expected)
        << c.value << " p=" << c.precision;
  }
  // FormatDecimal writes the separator passed to it and switches to scientific form by the same
  // exponent rule as the table's precision-15 cases.
  EXPECT_EQ(FormatDecimal(3.01, '.'), "3.01");
  EXPECT_EQ(FormatDecimal(1.5e-6, '.'), "1.5E-6");
  EXPECT_EQ(FormatDecimal(1e-11, ','), "1E-11");
  // AppendDecimal keeps what the string already holds and adds the formatted value after it.
  std::string out = "x=";
  AppendDecimal(out, 18.299999999999997, ',');
  EXPECT_EQ(out, "x=18,3");
}

// What the entry field shows parses back to the value, for every precision-15 text of a
// value with at most two decimals and for infinities.
TEST(FormatGeneralTest, EntryTextParsesBack) {
  // The values include infinities, since the parser reads "Inf" and "-Inf" back.
  for (double w : {0.0, 23.14, 999999.98, 1e6, -1.0, 0.01, kInf, -kInf}) {
    const std::optional<double> back = ParseDecimal(FormatDecimal(w, ','), kGerman);
    ASSERT_TRUE(back.has_value()) << w;
    EXPECT_EQ(*back, w);
  }
  // NaN prints as "Nan", which the parser accepts because it reads NaN in any case.
  const std::optional<double> nan =
      ParseDecimal(FormatDecimal(std::numeric_limits<double>::quiet_NaN(), ','), kGerman);
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*nan));
}

// ---------------------------------------------------------------------------------------
// Cross-checks on many values

// The general format computed from the value's exact decimal expansion with plain string
// rounding: independent of the library's tie rule and of both formatters' arithmetic.
std::string ExactGeneral(double x, int precision, char decimal) {
  // These three are handled before to_chars, which would print them in its own spelling.
  if (x == 0) return "0";
  if (std::isnan(x)) return "Nan";
  if (std::isinf(x)) return x < 0 ? "-Inf" : "Inf";
  // A double has at most 767 significant digits, so 780 show all of them unrounded.
  char text[800];
  // Scientific form with 780 digits after the point gives "d.ddd…e±XX". The buffer needs at most 1
  // + 1 + 780 + 1 + 1 + 3 characters.
  const auto written =
      std::to_chars(text, text + sizeof text, std::fabs(x), std::chars_format::scientific, 780);
  // text[1] is the point and text[782] the 'e', so these are the 781 significant digits.
  std::string digits = std::string(1, text[0]) + std::string(text + 2, text + 782);
  // stoi reads the exponent together with its '+' or '-' sign.
  int exponent = std::stoi(std::string(text + 783, written.ptr));

  // Cuts the digits to keep places. With halfEven set, a leading '5' in the rest rounds up only if
  // a later digit is nonzero or the last kept digit is odd. Otherwise a '5' or more rounds up.
  const auto round = [&](std::size_t keep, bool halfEven) {
    const std::string rest = digits.substr(keep);
    digits.resize(keep);
    bool up = rest[0] > '5' || (rest[0] == '5' && !halfEven);
    if (rest[0] == '5' && halfEven)
      up = rest.find_first_not_of('0', 1) != std::string::npos || (digits.back() - '0') % 2 == 1;
    if (!up) return;
    // Carries through trailing nines, e.g. 0,99995 kept to 4 digits turns 9999 into 0000 and
    // reaches the front.
    int k = static_cast<int>(keep) - 1;
    while (k >= 0 && digits[k] == '9') digits[k--] = '0';
    if (k >= 0) {
      ++digits[k];
    } else {
      // After a full carry the digits read 1000…, and the value gains a decimal place. The loop
      // below trims the trailing zeros.
      digits[0] = '1';  // all digits carried to zero
      ++exponent;
    }
  };
  // Rounding first to 17 digits with ties to even, then to the precision with ties up, gives the
  // table's double-rounding cases. For example, 1.000065 exactly is just below the tie, but it
  // reads 1,0000650000000000 at 17 digits and then rounds up to 1,00007.
  round(17, true);
  if (precision < 17) round(precision, false);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = x < 0 ? "-" : "";
  // Same switch between plain and scientific form as the table: the exponent must lie above -6 and
  // below the precision.
  if (exponent > -6 && exponent < precision) {
    // For a small value, e.g. 0.000123 with exponent -4 and digits "123", this gives "0," + "000"
    // + "123".
    if (exponent < 0) return out + "0" + decimal + std::string(-exponent - 1, '0') + digits;
    // For an integer, zeros are padded up to the exponent, e.g. 1000000 with digits "1" and
    // exponent 6 gives "1" + "000000".
    if (digits.size() <= static_cast<std::size_t>(exponent) + 1)
      return out + digits + std::string(exponent + 1 - digits.size(), '0');
    return out + digits.substr(0, exponent + 1) + decimal + digits.substr(exponent + 1);
  }
  // One digit before the separator, the rest after it if any, then "E" with the signed exponent,
  // e.g. "1,23456789012346E17".
  out += digits.substr(0, 1);
  if (digits.size() > 1) out += decimal + digits.substr(1);
  return out + "E" + std::to_string(exponent);
}

double FromText(const std::string& text) {
  double value = 0;
  // On failure from_chars leaves value at 0. The tests only pass it texts they built themselves.
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// Named value generators; each draws one double.
struct Distribution {
  // Shown in the failure message together with the value in hexfloat.
  const char* name;
  std::function<double(std::mt19937_64&)> draw;
};

// The generators cover raw bit patterns (NaN, infinities, subnormals included), exact hundredths,
// integers beyond 2^53 and coin mass totals. They also cover fractional remainders and values
// stepped a few ulps around decimal ties and powers of ten, where rounding and the choice of
// notation change.
std::vector<Distribution> Distributions() {
  using Int = std::uniform_int_distribution<std::int64_t>;
  return {
      {"uniform bits",
       [](std::mt19937_64& r) { return std::bit_cast<double>(static_cast<std::uint64_t>(r())); }},
      {"hundredths",
       [](std::mt19937_64& r) { return static_cast<double>(Int(0, 200'000'000)(r)) / 100; }},
      {"large hundredths",
       [](std::mt19937_64& r) { return static_cast<double>(Int(0, 1LL << 60)(r)) / 100; }},
      {"integers", [](std::mt19937_64& r) { return static_cast<double>(Int(0, 1LL << 54)(r)); }},
      {"mass totals",
       [](std::mt19937_64& r) {
         CountVector counts{};
         // One draw in four allows up to 100000 coins of a kind; the others stay at 200.
         const std::int64_t limit = Int(0, 3)(r) == 0 ? 100'000 : 200;
         for (std::int32_t& c : counts) c = static_cast<std::int32_t>(Int(0, limit)(r));
         return MassTotal(counts);
       }},
      {"differences",
       [](std::mt19937_64& r) {
         // The part after the decimal point of a weight in hundredths, such as the rest left after
         // truncating.
         const double w = static_cast<double>(Int(2300, 100'000'000)(r)) / 100;
         return w - std::trunc(w);
       }},
      {"near 15-digit ties",
       [](std::mt19937_64& r) {
         const std::int64_t d = Int(100'000'000'000'000, 999'999'999'999'999)(r);
         const int e = static_cast<int>(Int(-9, 17)(r));
         // A "5" after fifteen digits lies halfway at precision 15, e.g. d = 123456789012345 and e
         // = 0 give 1,234567890123455.
         double x = FromText(std::to_string(d) + "5e" + std::to_string(e - 15));
         // |s| steps of one ulp, toward zero for negative s and toward +Inf for positive s, so
         // both sides of the tie are drawn.
         for (std::int64_t s = Int(-3, 3)(r); s != 0; s += s < 0 ? 1 : -1)
           x = std::nextafter(x, s < 0 ? 0.0 : kInf);
         return x;
       }},
      {"near 6-digit ties",
       [](std::mt19937_64& r) {
         const std::int64_t d = Int(100'000, 999'999)(r);
         const int e = static_cast<int>(Int(-7, 7)(r));
         // Same tie construction for precision 6: six digits then "5".
         double x = FromText(std::to_string(d) + "5e" + std::to_string(e - 6));
         for (std::int64_t s = Int(-3, 3)(r); s != 0; s += s < 0 ? 1 : -1)
           x = std::nextafter(x, s < 0 ? 0.0 : kInf);
         return x;
       }},
      {"wide exponents",
       [](std::mt19937_64& r) {
         const double mantissa = std::uniform_real_distribution<double>(1, 2)(r);
         // The exponent runs over the whole double range. At the low end the subnormals appear.
         return std::ldexp(mantissa, static_cast<int>(Int(-1074, 1023)(r)));
       }},
      {"range edges",
       [](std::mt19937_64& r) {
         // Just around powers of ten, where the decimal exponent changes.
         const int e = static_cast<int>(Int(-8, 17)(r));
         // The exponent from -8 to 17 spans both switches of notation and the 15-digit limit.
         double x = FromText("1e" + std::to_string(e));
         // Up to four ulps on either side of the power of ten.
         for (std::int64_t s = Int(-4, 4)(r); s != 0; s += s < 0 ? 1 : -1)
           x = std::nextafter(x, s < 0 ? 0.0 : kInf);
         return x;
       }},
  };
}

TEST(FormatGeneralTest, FastMatchesReferenceOnManyValues) {
  std::mt19937_64 random(20240611);
  for (const Distribution& d : Distributions()) {
    for (int k = 0; k < 100000; ++k) {
      double x = d.draw(random);
      // Odd draws are negated, so the sign is exercised too.
      if (k % 2 == 1) x = -x;
      for (int precision : {15, 6}) {
        // Every third draw uses '.', to show the separator only affects the output.
        const char decimal = k % 3 == 0 ? '.' : ',';
        ASSERT_EQ(FormatGeneral(x, precision, decimal),
                  FormatGeneralReference(x, precision, decimal))
            << d.name << ": " << std::hexfloat << x << " p=" << precision;
      }
    }
  }
}

TEST(FormatGeneralTest, BothMatchExactRoundingOnManyValues) {
  std::mt19937_64 random(99);
  // The table's cases check ExactGeneral itself first, so that it can serve as the standard for
  // the random values.
  for (const FormatCase& c : kFormatCases)
    EXPECT_EQ(ExactGeneral(c.value, c.precision, ','), c.expected) << c.value;
  for (const Distribution& d : Distributions()) {
    for (int k = 0; k < 3000; ++k) {
      const double x = d.draw(random);
      // Every fourth draw cycles its precision through 1 to 17, e.g. k = 4 gives 2; the other
      // draws alternate between 15 and 6.
      const int precision = k % 4 == 0 ? 1 + k / 4 % 17 : (k % 2 == 0 ? 15 : 6);
      const std::string exact = ExactGeneral(x, precision, ',');
      ASSERT_EQ(FormatGeneral(x, precision, ','), exact)
          << d.name << ": " << std::hexfloat << x << " p=" << precision;
      ASSERT_EQ(FormatGeneralReference(x, precision, ','), exact)
          << d.name << ": " << std::hexfloat << x << " p=" << precision;
    }
  }
}

}  // namespace
}  // namespace ravelind
