// SPDX-License-Identifier: MIT
#pragma once

#include <array>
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

extern const std::string_view kCliUsage;

}  // namespace ravelind
