// SPDX-License-Identifier: MIT
#include "row_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "engine/number_format.h"

namespace ravelind {
namespace {

// Texts copied as whole blocks, of which the first `size` bytes count.
struct Piece {
  char text[16];
  std::uint8_t size;
};

// What comes before the count of coin k in a json row (the first is the prefix's end).
constexpr std::array<Piece, kCoinCount> kJsonCountKeys{{{"{\"1ct\":", 7},
                                                        {",\"2ct\":", 7},
                                                        {",\"5ct\":", 7},
                                                        {",\"10ct\":", 8},
                                                        {",\"20ct\":", 8},
                                                        {",\"50ct\":", 8},
                                                        {",\"1eur\":", 8},
                                                        {",\"2eur\":", 8}}};

// The numbers below 1000, which most counts are, as texts of four bytes.
struct SmallNumber {
  char text[4];
  std::uint8_t size;
};
using SmallNumbers = std::array<SmallNumber, 1000>;

constexpr SmallNumbers MakeSmallNumbers(char separator) {
  SmallNumbers numbers{};
  for (int n = 0; n < 1000; ++n) {
    SmallNumber& number = numbers[static_cast<std::size_t>(n)];
    if (n >= 100) number.text[number.size++] = static_cast<char>('0' + n / 100);
    if (n >= 10) number.text[number.size++] = static_cast<char>('0' + n / 10 % 10);
    number.text[number.size++] = static_cast<char>('0' + n % 10);
    if (separator != 0) number.text[number.size++] = separator;
  }
  return numbers;
}

constexpr SmallNumbers kPlainNumbers = MakeSmallNumbers(0);
// "000" to "999", for the lower digits of larger numbers.
constexpr auto kThreeDigits = [] {
  std::array<std::array<char, 4>, 1000> digits{};
  for (int n = 0; n < 1000; ++n)
    digits[static_cast<std::size_t>(n)] = {static_cast<char>('0' + n / 100),
                                           static_cast<char>('0' + n / 10 % 10),
                                           static_cast<char>('0' + n % 10), 0};
  return digits;
}();
constexpr SmallNumbers kNumbersWithComma = MakeSmallNumbers(',');
constexpr SmallNumbers kNumbersWithSemicolon = MakeSmallNumbers(';');

// Room for the plain text of any double: 309 integer digits, or 324 fraction digits.
constexpr std::size_t kNumberTextCapacity = 400;

// Plain decimals only, never an exponent: the shortest text that reads back as the same
// double, with `decimal` for the point. Infinities and not-a-number are words, in json as
// strings (it has no numbers for them).
char* WriteNumber(char* out, double x, bool json, char decimal) {
  if (!std::isfinite(x)) {
    const std::string_view text = std::isnan(x) ? "nan" : x > 0 ? "inf" : "-inf";
    if (json) *out++ = '"';
    std::memcpy(out, text.data(), text.size());
    out += text.size();
    if (json) *out++ = '"';
    return out;
  }
  char* const end = std::to_chars(out, out + kNumberTextCapacity, x, std::chars_format::fixed).ptr;
  if (decimal != '.')
    if (char* const point = std::find(out, end, '.'); point != end) *point = decimal;
  return end;
}

void AppendNumber(std::string& out, double x, bool json, char decimal) {
  char text[kNumberTextCapacity];
  out.append(text, WriteNumber(text, x, json, decimal));
}

char* WriteCount(char* out, std::int64_t n) {
  if (n < 0) {
    *out++ = '-';
    return WriteDigits(out, static_cast<std::uint64_t>(-n));
  }
  return WriteDigits(out, static_cast<std::uint64_t>(n));
}

// Counts and cents are mostly below a million: one or two table lookups, no division loop.
[[gnu::always_inline]] inline char* WriteSmall(char* out, std::int64_t n,
                                               const SmallNumbers& numbers) {
  if (static_cast<std::uint64_t>(n) < numbers.size()) {
    const SmallNumber& number = numbers[static_cast<std::size_t>(n)];
    std::memcpy(out, number.text, sizeof number.text);
    return out + number.size;
  }
  if (static_cast<std::uint64_t>(n) < 1000 * numbers.size()) {
    const SmallNumber& high = kPlainNumbers[static_cast<std::size_t>(n / 1000)];
    std::memcpy(out, high.text, sizeof high.text);
    out += high.size;
    std::memcpy(out, kThreeDigits[static_cast<std::size_t>(n % 1000)].data(), 4);
    out += 3;
  } else {
    out = WriteCount(out, n);
  }
  if (&numbers != &kPlainNumbers) *out++ = numbers[0].text[1];
  return out;
}

// Control bytes as json writes them, \u001b for ESC: a valid weight holds no backslash, so
// the text stays unambiguous, and none reaches the terminal of whoever looks at the file.
void AppendEscapedControls(std::string& out, std::string_view text) {
  constexpr char kHex[] = "0123456789abcdef";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      out.append("\\u00");
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 15]);
    } else {
      out.push_back(c);
    }
  }
}

// RFC 4180: quoted when it holds the separator or a quote.
void AppendCsvField(std::string& out, std::string_view field, char separator) {
  std::string escaped;
  AppendEscapedControls(escaped, field);
  if (escaped.find_first_of(std::string{separator, '"'}) == std::string::npos) {
    out.append(escaped);
    return;
  }
  out.push_back('"');
  for (const char c : escaped) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

void AppendJsonString(std::string& out, std::string_view text) {
  out.push_back('"');
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (byte < 0x20) {
      constexpr char kHex[] = "0123456789abcdef";
      out.append("\\u00");
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 15]);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
}

}  // namespace

std::string RowWriter::StartPass(std::string_view input, double weight, double tolerance) {
  const char separator = csvSeparator_;
  std::string header;
  if (!json_ && !headerWritten_) {
    header = batch_ ? "input," : "";
    header.append(count_ ? "weight,tolerance,solutions,complete\n"
                         : "weight,tolerance,1ct,2ct,5ct,10ct,20ct,50ct,1eur,2eur,coins,"
                           "value_cent,mass_g,complete\n");
    std::replace(header.begin(), header.end(), ',', separator);
  }
  headerWritten_ = true;

  rowPrefix_.clear();
  if (json_) {
    rowPrefix_.push_back('{');
    if (batch_) {
      rowPrefix_.append("\"input\":");
      AppendJsonString(rowPrefix_, input);
      rowPrefix_.push_back(',');
    }
    rowPrefix_.append("\"weight\":");
    AppendNumber(rowPrefix_, weight, true, '.');
    rowPrefix_.append(",\"tolerance\":");
    AppendNumber(rowPrefix_, tolerance, true, '.');
    passSize_ = rowPrefix_.size();
    rowPrefix_.append(count_ ? ",\"solutions\":" : ",\"counts\":");
  } else {
    if (batch_) {
      AppendCsvField(rowPrefix_, input, separator);
      rowPrefix_.push_back(separator);
    }
    AppendNumber(rowPrefix_, weight, false, decimal_);
    rowPrefix_.push_back(separator);
    AppendNumber(rowPrefix_, tolerance, false, decimal_);
    rowPrefix_.push_back(separator);
    passSize_ = rowPrefix_.size();
  }
  rowPrefixSize_ = rowPrefix_.size();
  rowPrefix_.resize(rowPrefixSize_ + 16);
  return header;
}

std::string RowWriter::EndRow(std::int64_t solutionCount, bool stopped) const {
  std::string row;
  if (count_) {
    row = rowPrefix_.substr(0, rowPrefixSize_);
    char count[kIntegerTextCapacity];
    row.append(count, WriteCount(count, solutionCount));
    if (json_)
      row.append(stopped ? ",\"complete\":false}\n" : "}\n");
    else
      row.append({csvSeparator_, stopped ? '0' : '1', '\n'});
  } else if (json_) {
    // A listing's rows have gone out as they were found; this row says that no more follow.
    row = rowPrefix_.substr(0, passSize_);
    row.append(",\"complete\":false}\n");
  } else {
    row = rowPrefix_.substr(0, passSize_);
    row.append(kCoinCount + 3, csvSeparator_);  // no counts, coins, value or mass
    row.append("0\n");
  }
  return row;
}

// The mass as the text line shows it, 15 significant digits, read back and written as the
// shortest plain decimal of that value: rows whose totals differ only in their last bits
// have one mass, as their lines have.
void RowWriter::FormatMass(MassText& slot, double mass) {
  char shown[kGeneralTextCapacity];
  char* const shownEnd = WriteGeneral(shown, mass, 15, '.');
  double value = mass;
  std::from_chars(shown, shownEnd, value);
  char text[kNumberTextCapacity];
  const auto size = static_cast<std::size_t>(WriteNumber(text, value, json_, decimal_) - text);
  // Every total a pass can reach has at most 15 digits and no more than 5 zeros after the
  // point; this keeps the copy in bounds whatever comes.
  slot.size = std::min(size, sizeof slot.text - 8);
  std::memcpy(slot.text, text, sizeof slot.text);
  slot.bits = std::bit_cast<std::uint64_t>(mass);
}

void RowWriter::PutRow(const Solution& solution) {
  std::size_t& used = *output_.used;
  if (used + rowPrefixSize_ + kRowRoom > output_.capacity) output_.flush(output_.host);
  char* out = output_.buffer + used;
  // Whole blocks: the prefix is padded, and the buffer has room behind the row.
  for (std::size_t i = 0; i < rowPrefixSize_; i += 16)
    std::memcpy(out + i, rowPrefix_.data() + i, 16);
  out += rowPrefixSize_;
  const CountVector& counts = solution.Counts();
  const std::int64_t coins = CoinNumber(counts);
  const std::int64_t cent = FaceValueCent(counts);
  if (json_) {
    for (int k = 0; k < kCoinCount; ++k) {
      std::memcpy(out, kJsonCountKeys[k].text, sizeof kJsonCountKeys[k].text);
      out = WriteSmall(out + kJsonCountKeys[k].size, counts[k], kPlainNumbers);
    }
    constexpr std::string_view kCoins = "},\"coins\":";
    std::memcpy(out, kCoins.data(), kCoins.size());
    out = WriteSmall(out + kCoins.size(), coins, kPlainNumbers);
    constexpr std::string_view kValue = ",\"value_cent\":";
    std::memcpy(out, kValue.data(), kValue.size());
    out = WriteSmall(out + kValue.size(), cent, kPlainNumbers);
    constexpr std::string_view kMass = ",\"mass_g\":";
    std::memcpy(out, kMass.data(), kMass.size());
    out = WriteMass(out + kMass.size(), solution.MassTotal());
    *out++ = '}';
  } else {
    const SmallNumbers& numbers = csvSeparator_ == ';' ? kNumbersWithSemicolon : kNumbersWithComma;
    for (int k = 0; k < kCoinCount; ++k) out = WriteSmall(out, counts[k], numbers);
    out = WriteSmall(out, coins, numbers);
    out = WriteSmall(out, cent, numbers);
    out = WriteMass(out, solution.MassTotal());
    *out++ = csvSeparator_;
    *out++ = '1';
  }
  *out++ = '\n';
  used = static_cast<std::size_t>(out - output_.buffer);
  if (used >= output_.full) output_.flush(output_.host);
}

}  // namespace ravelind
