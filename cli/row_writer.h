// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "cli_options.h"
#include "engine/result_line.h"

namespace ravelind {

// The rows of csv and json: the header, what every row of a pass begins with, a solution's
// row, and the row that ends a count or a stopped listing.
class RowWriter {
 public:
  // Where a solution's row goes: a buffer whose first `*used` bytes are taken, flushed by
  // `flush(host)` once `full` bytes are, and a row may reach up to `capacity` bytes.
  struct Output {
    char* buffer;
    std::size_t* used;
    std::size_t full;
    std::size_t capacity;
    void (*flush)(void* host);
    void* host;
  };

  RowWriter(OutputFormat format, bool batch, bool count, const Output& output)
      : output_(output), json_(format == OutputFormat::Json), batch_(batch), count_(count) {}

  // csv's separators for spreadsheets in a locale whose decimal separator is `decimal`.
  void UseLocaleSeparators(char decimal) {
    decimal_ = decimal;
    // Where the decimal separator is the comma, spreadsheets take the semicolon between fields.
    if (decimal_ == ',') csvSeparator_ = ';';
  }

  // Begins the rows of a pass for the batch line `input`; returns what comes before them,
  // csv's header before the first pass, else nothing.
  std::string StartPass(std::string_view input, double weight, double tolerance);
  // Appends the row of `solution` to the output.
  void PutRow(const Solution& solution);
  // The row after a pass: a count's summary, or that a listing was stopped.
  std::string EndRow(std::int64_t solutionCount, bool stopped) const;

 private:
  // Room a row needs beyond its prefix: eight counts, their names in json, coins, value, mass.
  static constexpr std::size_t kRowRoom = 512;

  struct MassText {
    char text[40];  // padded for block copies
    std::uint64_t bits = ~std::uint64_t{0};
    std::size_t size = 0;
  };
  char* WriteMass(char* out, double mass) {
    const auto bits = std::bit_cast<std::uint64_t>(mass);
    MassText& slot = masses_[(bits * 0x9E3779B97F4A7C15u) >> 58];
    if (slot.bits != bits) FormatMass(slot, mass);
    std::memcpy(out, slot.text, sizeof slot.text);
    return out + slot.size;
  }
  void FormatMass(MassText& slot, double mass);

  Output output_;
  bool json_;
  bool batch_;
  bool count_;
  // What every row of the running pass begins with: input, weight, tolerance.
  std::string rowPrefix_;  // padded for block copies
  std::size_t rowPrefixSize_ = 0;
  // The part of the prefix that names the pass: input, weight, tolerance, in csv with the
  // separator after it, in json without the key that follows.
  std::size_t passSize_ = 0;
  // csv's separators: the comma and the point, or the locale's for spreadsheets.
  char csvSeparator_ = ',';
  char decimal_ = '.';
  bool headerWritten_ = false;
  // The texts of recent masses by their bits: a pass's totals are a few doubles next to its
  // weight, whose texts cost as much as the rest of the row.
  std::array<MassText, 64> masses_{};
};

}  // namespace ravelind
