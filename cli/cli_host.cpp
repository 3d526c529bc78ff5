// SPDX-License-Identifier: MIT
#include "cli_host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "engine/number_format.h"
#include "output.h"
#include "system_locale.h"

namespace ravelind {
namespace {

// Room a row needs beyond its prefix: eight counts, their names in json, coins, value, mass.
constexpr std::size_t kRowRoom = 512;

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

constexpr SmallNumbers MakeSmallNumbers(bool comma) {
  SmallNumbers numbers{};
  for (int n = 0; n < 1000; ++n) {
    SmallNumber& number = numbers[static_cast<std::size_t>(n)];
    if (n >= 100) number.text[number.size++] = static_cast<char>('0' + n / 100);
    if (n >= 10) number.text[number.size++] = static_cast<char>('0' + n / 10 % 10);
    number.text[number.size++] = static_cast<char>('0' + n % 10);
    if (comma) number.text[number.size++] = ',';
  }
  return numbers;
}

constexpr SmallNumbers kPlainNumbers = MakeSmallNumbers(false);
// "000" to "999", for the lower digits of larger numbers.
constexpr auto kThreeDigits = [] {
  std::array<std::array<char, 4>, 1000> digits{};
  for (int n = 0; n < 1000; ++n)
    digits[static_cast<std::size_t>(n)] = {static_cast<char>('0' + n / 100),
                                           static_cast<char>('0' + n / 10 % 10),
                                           static_cast<char>('0' + n % 10), 0};
  return digits;
}();
constexpr SmallNumbers kNumbersWithComma = MakeSmallNumbers(true);

// Shortest text that reads back as the same double, with '.' whatever the locale; json has
// no words for infinities, csv readers take these.
char* WriteNumber(char* out, double x, bool json) {
  if (!std::isfinite(x)) {
    const std::string_view text = json ? "null" : std::isnan(x) ? "nan" : x > 0 ? "inf" : "-inf";
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
  }
  return std::to_chars(out, out + 32, x).ptr;
}

void AppendNumber(std::string& out, double x, bool json) {
  char text[32];
  out.append(text, WriteNumber(text, x, json));
}

char* WriteCount(char* out, std::int64_t n) {
  if (n < 0) {
    *out++ = '-';
    return WriteDigits(out, static_cast<std::uint64_t>(-n));
  }
  return WriteDigits(out, static_cast<std::uint64_t>(n));
}

// Counts and cents are mostly below a million: one or two table lookups, no division loop.
char* WriteSmall(char* out, std::int64_t n, const SmallNumbers& numbers) {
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
  if (&numbers == &kNumbersWithComma) *out++ = ',';
  return out;
}

// RFC 4180: quoted when it holds a separator, a quote or a line break.
void AppendCsvField(std::string& out, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    out.append(field);
    return;
  }
  out.push_back('"');
  for (const char c : field) {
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

void ReportWriteError(int error, int errFd) {
  std::string message = "ravelind-cli: Fehler beim Schreiben auf die Standardausgabe: ";
  message.append(ErrorText(error));
  message.push_back('\n');
  WriteAll(errFd, message);
}

bool WriteStdout(std::string_view text) {
  const int error = WriteAll(STDOUT_FILENO, text);
  if (error == 0 || error == EPIPE) return true;
  ReportWriteError(error);
  return false;
}

CliHost::CliHost(const CliOptions& options, const volatile std::sig_atomic_t& stopSignal, int outFd,
                 int errFd)
    : options_(options),
      stopSignal_(stopSignal),
      outFd_(outFd),
      errFd_(errFd),
      engine_(*this,
              options.count ? CoinSearchEngine::Output::Count : CoinSearchEngine::Output::Lines),
      entryText_(options.weight),
      buffer_(new char[kOutputBuffer + kLineRoom]),
      output_(buffer_.get()) {
  // Where notices and results share a file (a terminal, `2>&1`), a batch line's notice has to
  // follow the results of the lines before it.
  struct stat out {}, err {};
  noticesShareStdout_ = ::fstat(outFd, &out) == 0 && ::fstat(errFd, &err) == 0 &&
                        out.st_dev == err.st_dev && out.st_ino == err.st_ino;
  if (options.progress) {
    const bool terminal = ::isatty(errFd) == 1;
    progress_.emplace(errFd, terminal);
    progressSharesStdout_ = terminal && ::isatty(outFd) == 1;
  }
}

CliHost::~CliHost() {
  Finish();
}

void CliHost::Click() {
  const std::size_t before = linesAppended_;
  engine_.btnBottomCalcClick();
  lastClickRan_ = linesAppended_ > before;
}

void CliHost::SetBatchLine(std::size_t number, std::string_view line) {
  entryText_ = line;
  input_ = line;
  noticePrefix_ = "ravelind-cli: Zeile " + std::to_string(number) + ": ";
}

void CliHost::PassStarted(double weight, double tolerance) {
  if (options_.format == OutputFormat::Text) return;
  const bool json = options_.format == OutputFormat::Json;
  if (!json && !headerWritten_) {
    std::string header = options_.batch ? "input," : "";
    header.append(options_.count ? "weight,tolerance,solutions\n"
                                 : "weight,tolerance,1ct,2ct,5ct,10ct,20ct,50ct,1eur,2eur,coins,"
                                   "value_cent,mass_g\n");
    PutBytes(header);
  }
  headerWritten_ = true;

  rowPrefix_.clear();
  if (json) {
    rowPrefix_.push_back('{');
    if (options_.batch) {
      rowPrefix_.append("\"input\":");
      AppendJsonString(rowPrefix_, input_);
      rowPrefix_.push_back(',');
    }
    rowPrefix_.append("\"weight\":");
    AppendNumber(rowPrefix_, weight, true);
    rowPrefix_.append(",\"tolerance\":");
    AppendNumber(rowPrefix_, tolerance, true);
    rowPrefix_.append(options_.count ? ",\"solutions\":" : ",\"counts\":");
  } else {
    if (options_.batch) {
      AppendCsvField(rowPrefix_, input_);
      rowPrefix_.push_back(',');
    }
    AppendNumber(rowPrefix_, weight, false);
    rowPrefix_.push_back(',');
    AppendNumber(rowPrefix_, tolerance, false);
    rowPrefix_.push_back(',');
  }
  rowPrefixSize_ = rowPrefix_.size();
  rowPrefix_.resize(rowPrefixSize_ + 16);
}

void CliHost::AppendPassSummary(std::int64_t solutionCount, double tolerance,
                                std::string_view line) {
  if (options_.format == OutputFormat::Text)
    return UiHost::AppendPassSummary(solutionCount, tolerance, line);
  ++linesAppended_;
  if (outputEnded_ || !options_.count) return;
  std::string row = rowPrefix_.substr(0, rowPrefixSize_);
  char count[kIntegerTextCapacity];
  row.append(count, WriteCount(count, solutionCount));
  row.append(options_.format == OutputFormat::Json ? "}\n" : "\n");
  PutBytes(row);
}

void CliHost::PutBytes(std::string_view bytes) {
  if (outputEnded_) return;
  if (used_ + bytes.size() > kOutputBuffer) Flush();
  if (bytes.size() > kOutputBuffer) return Write(bytes);
  std::memcpy(output_ + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

void CliHost::FormatMass(double mass) {
  massBits_ = std::bit_cast<std::uint64_t>(mass);
  const bool json = options_.format == OutputFormat::Json;
  massSize_ = static_cast<std::size_t>(WriteNumber(massText_, mass, json) - massText_);
}

void CliHost::PutRow(const Solution& solution) {
  if (used_ + rowPrefixSize_ + kRowRoom > kOutputBuffer + kLineRoom) Flush();
  char* out = output_ + used_;
  // Whole blocks: the prefix is padded, and the buffer has room behind the row.
  for (std::size_t i = 0; i < rowPrefixSize_; i += 16)
    std::memcpy(out + i, rowPrefix_.data() + i, 16);
  out += rowPrefixSize_;
  const CountVector& counts = solution.Counts();
  const std::int64_t coins = CoinNumber(counts);
  const std::int64_t cent = FaceValueCent(counts);
  if (options_.format == OutputFormat::Json) {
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
    for (int k = 0; k < kCoinCount; ++k) out = WriteSmall(out, counts[k], kNumbersWithComma);
    out = WriteSmall(out, coins, kNumbersWithComma);
    out = WriteSmall(out, cent, kNumbersWithComma);
    out = WriteMass(out, solution.MassTotal());
  }
  *out++ = '\n';
  used_ = static_cast<std::size_t>(out - output_);
  if (used_ >= kOutputBuffer) Flush();
}

void CliHost::Finish() {
  // Gone before the last lines, so that they are not followed by a redrawn line.
  if (progress_) progress_->SetText({});
  Flush();
}

void CliHost::Flush() {
  if (!OutputEnded() && used_ != 0) Write({output_, used_});
  used_ = 0;
}

void CliHost::Write(std::string_view data) {
  if (progressSharesStdout_) progress_->Hide();
  const int error = WriteAll(outFd_, data);
  if (error == EPIPE) {
    readerGone_ = true;
  } else if (error != 0) {
    writeError_ = error;
    if (progress_) progress_->Hide();
    ReportWriteError(error, errFd_);
  }
  outputEnded_ = readerGone_ || writeError_ != 0;
  if (progressSharesStdout_ && !OutputEnded()) progress_->Show();
}

// As the buffered lines would have gone: in one write with those before it, once the buffer
// is full.
void CliHost::PutLong(std::string_view line) {
  if (used_ + line.size() < kOutputBuffer) {
    std::memcpy(output_ + used_, line.data(), line.size());
    used_ += line.size();
    output_[used_++] = '\n';
    if (used_ >= kOutputBuffer) Flush();
    return;
  }
  std::string joined(output_, used_);
  joined.append(line);
  joined.push_back('\n');
  used_ = 0;
  Write(joined);
}

void CliHost::ShowNotice(std::string_view text) {
  if (noticesShareStdout_) Flush();
  std::string line = noticePrefix_;
  line.append(text);
  line.push_back('\n');
  if (progress_) progress_->Hide();
  WriteAll(errFd_, line);
  if (progress_) progress_->Show();
}

void CliHost::SetProgressText(std::string_view text) {
  if (progress_) progress_->SetText(text);
}

void CliHost::PumpEvents() {
  // The stop click runs inside the pump, as a second click does in the window.
  if (stopSignal_ != 0 && !stopClicked_ && running_) {
    stopClicked_ = true;
    engine_.btnBottomCalcClick();
  }
}

RegionalSettings CliHost::GetRegionalSettings() {
  const LocaleSeparators separators = SystemSeparators();
  return {std::string(separators.decimalPoint), std::string(separators.groupSeparator)};
}

}  // namespace ravelind
