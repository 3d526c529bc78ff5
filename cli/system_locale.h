// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The number separators of QLocale::system() on Unix, found from the environment with Qt's
// own locale data (taken from Qt when the program is built), so that ravelind-cli reads and
// writes numbers exactly as the window does without loading Qt.
namespace ravelind {

struct LocaleSeparators {
  std::string_view decimalPoint;  // UTF-8, as QLocale reports it
  std::string_view groupSeparator;
};

// The variable Qt takes the numbers' locale from: the first of LC_ALL, LC_NUMERIC and LANG
// that is set and not empty, else "C". LANGUAGE and LC_MESSAGES play no part in numbers.
std::string_view NumericLocaleName();

// The separators of QLocale(name), the name's bytes read as Latin-1 as Qt reads the
// environment.
LocaleSeparators SeparatorsOfLocaleNamed(std::string_view name);

// The separators of QLocale::system().
LocaleSeparators SystemSeparators();

namespace locale_table {

inline constexpr std::size_t kSeparatorCapacity = 8;  // bytes, with the terminating zero

struct LocaleId {
  std::uint16_t language;
  std::uint16_t script;
  std::uint16_t territory;
  bool operator==(const LocaleId&) const = default;
};

// ISO 639 codes of one language: part 1, part 2B, part 2T, part 3; empty where it has none.
struct LanguageCodes {
  char codes[4][4];
};

// A two-letter code ISO has withdrawn that Qt still reads, e.g. "iw" for Hebrew.
struct LegacyLanguage {
  char code[3];
  std::uint16_t language;
};

struct LocaleEntry {
  LocaleId id;
  char decimalPoint[kSeparatorCapacity];
  char groupSeparator[kSeparatorCapacity];
};

// Every locale of Qt's data, in QLocale::matchingLocales(AnyLanguage, AnyScript,
// AnyTerritory)'s order.
std::size_t LocaleCount();
const LocaleEntry& LocaleAt(std::size_t index);

// The index QLocale(name) takes its data from.
std::size_t FindLocaleIndex(std::string_view name);

}  // namespace locale_table
}  // namespace ravelind
