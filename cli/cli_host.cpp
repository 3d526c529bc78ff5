// SPDX-License-Identifier: MIT
#include "cli_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "engine/pass.h"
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
  struct stat out {
  }, err{};
  noticesShareStdout_ = ::fstat(outFd, &out) == 0 && ::fstat(errFd, &err) == 0 &&
                        out.st_dev == err.st_dev && out.st_ino == err.st_ino;
  if (options.format == OutputFormat::CsvLocale) {
    decimal_ = ReadSeparators(*this).decimal;
    // Where the decimal separator is the comma, spreadsheets take the semicolon between fields.
    if (decimal_ == ',') csvSeparator_ = ';';
  }
  if (options.progress) {
    const bool terminal = ::isatty(errFd) == 1;
    progress_.emplace(errFd, terminal);
    progressSharesStdout_ = terminal && ::isatty(outFd) == 1;
  }
  growPipe_ = S_ISFIFO(out.st_mode);
}

CliHost::~CliHost() {
  Finish();
}

void CliHost::Click() {
  const std::size_t before = linesAppended_;
  engine_.btnBottomCalcClick();
  lastClickRan_ = linesAppended_ > before;
  if (passStopped_) {
    passStopped_ = false;
    ShowNotice(kStoppedNotice);
  }
}

void CliHost::SetBatchLine(std::size_t number, std::string_view line) {
  entryText_ = line;
  input_ = line;
  noticePrefix_ = "ravelind-cli: Zeile " + std::to_string(number) + ": ";
}

void CliHost::PassStarted(double weight, double tolerance) {
  if (options_.format == OutputFormat::Text) return;
  const bool json = options_.format == OutputFormat::Json;
  const char separator = csvSeparator_;
  if (!json && !headerWritten_) {
    std::string header = options_.batch ? "input," : "";
    header.append(options_.count ? "weight,tolerance,solutions,complete\n"
                                 : "weight,tolerance,1ct,2ct,5ct,10ct,20ct,50ct,1eur,2eur,coins,"
                                   "value_cent,mass_g,complete\n");
    std::replace(header.begin(), header.end(), ',', separator);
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
    AppendNumber(rowPrefix_, weight, true, '.');
    rowPrefix_.append(",\"tolerance\":");
    AppendNumber(rowPrefix_, tolerance, true, '.');
    passSize_ = rowPrefix_.size();
    rowPrefix_.append(options_.count ? ",\"solutions\":" : ",\"counts\":");
  } else {
    if (options_.batch) {
      AppendCsvField(rowPrefix_, input_, separator);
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
}

void CliHost::AppendPassSummary(std::int64_t solutionCount, double tolerance,
                                std::string_view line) {
  // The first summary after the stop click closes the pass it cut short.
  const bool stopped = stopPending_;
  stopPending_ = false;
  passStopped_ = passStopped_ || stopped;
  if (options_.format == OutputFormat::Text)
    return UiHost::AppendPassSummary(solutionCount, tolerance, line);
  ++linesAppended_;
  if (outputEnded_ || (!options_.count && !stopped)) return;
  const bool json = options_.format == OutputFormat::Json;
  std::string row;
  if (options_.count) {
    row = rowPrefix_.substr(0, rowPrefixSize_);
    char count[kIntegerTextCapacity];
    row.append(count, WriteCount(count, solutionCount));
    if (json)
      row.append(stopped ? ",\"complete\":false}\n" : "}\n");
    else
      row.append({csvSeparator_, stopped ? '0' : '1', '\n'});
  } else if (json) {
    // A listing's rows have gone out as they were found; this row says that no more follow.
    row = rowPrefix_.substr(0, passSize_);
    row.append(",\"complete\":false}\n");
  } else {
    row = rowPrefix_.substr(0, passSize_);
    row.append(kCoinCount + 3, csvSeparator_);  // no counts, coins, value or mass
    row.append("0\n");
  }
  PutBytes(row);
}

void CliHost::PutBytes(std::string_view bytes) {
  if (outputEnded_) return;
  if (used_ + bytes.size() > kOutputBuffer) Flush();
  if (bytes.size() > kOutputBuffer) return Write(bytes);
  std::memcpy(output_ + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

// The mass as the text line shows it, 15 significant digits, read back and written as the
// shortest plain decimal of that value: rows whose totals differ only in their last bits
// have one mass, as their lines have.
void CliHost::FormatMass(MassText& slot, double mass) {
  char shown[kGeneralTextCapacity];
  char* const shownEnd = WriteGeneral(shown, mass, 15, '.');
  double value = mass;
  std::from_chars(shown, shownEnd, value);
  char text[kNumberTextCapacity];
  const bool json = options_.format == OutputFormat::Json;
  const auto size = static_cast<std::size_t>(WriteNumber(text, value, json, decimal_) - text);
  // Every total a pass can reach has at most 15 digits and no more than 5 zeros after the
  // point; this keeps the copy in bounds whatever comes.
  slot.size = std::min(size, sizeof slot.text - 8);
  std::memcpy(slot.text, text, sizeof slot.text);
  slot.bits = std::bit_cast<std::uint64_t>(mass);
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
    const SmallNumbers& numbers = csvSeparator_ == ';' ? kNumbersWithSemicolon : kNumbersWithComma;
    for (int k = 0; k < kCoinCount; ++k) out = WriteSmall(out, counts[k], numbers);
    out = WriteSmall(out, coins, numbers);
    out = WriteSmall(out, cent, numbers);
    out = WriteMass(out, solution.MassTotal());
    *out++ = csvSeparator_;
    *out++ = '1';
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
  if (!OutputEnded() && used_ != 0) {
    if (growPipe_ && used_ >= kOutputBuffer) {
      // A long output into a pipe: with room for four buffers, the reader takes one while the
      // calculation fills the next instead of the two taking turns. Where the kernel refuses
      // (the user's pipes hold their quota), the pipe stays as it is.
      growPipe_ = false;
      ::fcntl(outFd_, F_SETPIPE_SZ, kPipeSize);
    }
    Write({output_, used_});
  }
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
    inStopClick_ = true;
    engine_.btnBottomCalcClick();
    inStopClick_ = false;
    stopPending_ = true;
  }
}

RegionalSettings CliHost::GetRegionalSettings() {
  const LocaleSeparators separators = SystemSeparators();
  return {std::string(separators.decimalPoint), std::string(separators.groupSeparator)};
}

}  // namespace ravelind
