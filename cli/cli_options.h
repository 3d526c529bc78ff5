// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/coin_table.h"

namespace ravelind {

// How results go to stdout: the window's lines, or rows for programs to read.
// CsvLocale is csv for spreadsheets: the locale's decimal separator, and the semicolon between
// fields where that is the comma.
enum class OutputFormat { Text, Csv, CsvLocale, Json };

// What the command line asks for: the state of the window's controls before one click.
struct CliOptions {
  std::array<bool, kCoinCount> ticks{true, true, true, true, true, true, true, true};
  SearchOrder order = SearchOrder::LargeFirst;
  SolutionMode mode = SolutionMode::OneSolution;
  std::string weight;
  bool help = false;
  bool version = false;
  // The calculation's progress text on stderr.
  bool progress = false;
  OutputFormat format = OutputFormat::Text;
  // Each pass's summary only, with the number of lines all solutions would give.
  bool count = false;
  // The weights come from stdin, one per line (the weight `-`).
  bool batch = false;
};

struct CliParseResult {
  CliOptions options;
  std::string error;  // empty when the arguments are valid
};

CliParseResult ParseCliArguments(const std::vector<std::string_view>& arguments);

// The words an option's value may be; the parser, its messages and the shell completions
// (cli/completion_generator.cpp) all read them from here, so a new one is one more row.
struct FormatName {
  std::string_view name;
  OutputFormat format;
};
inline constexpr std::array kFormatNames{
    FormatName{"text", OutputFormat::Text},
    FormatName{"csv", OutputFormat::Csv},
    FormatName{"csv-locale", OutputFormat::CsvLocale},
    FormatName{"json", OutputFormat::Json},
};
struct OrderName {
  std::string_view name;
  SearchOrder order;
};
inline constexpr std::array kOrderNames{
    OrderName{"large", SearchOrder::LargeFirst},
    OrderName{"small", SearchOrder::SmallFirst},
};
// The --coins item that ticks no coin; the others are the coin table's face values in cent.
inline constexpr std::string_view kNoCoins = "none";

// What follows an option on the command line.
enum class CliValue { None, Coins, Order, Format };
struct CliOptionSpec {
  std::string_view name;  // with its dashes
  CliValue value;
  std::string_view summary;  // for the shells' completion menus
};
// Every option the parser knows; an option missing here is an unknown option.
extern const std::span<const CliOptionSpec> kCliOptions;

extern const std::string_view kCliUsage;
// The second line of the message for a wrong call (the first names what is wrong).
extern const std::string_view kCliUsageHint;
// --version's text, in the GNU form: the program, its version, copyright and licence.
std::string CliVersionText(std::string_view version);

}  // namespace ravelind
