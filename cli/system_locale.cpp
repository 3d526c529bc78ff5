// SPDX-License-Identifier: MIT
#include "system_locale.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace ravelind {
namespace locale_table {
namespace {

#include "locale_table.inc"

// Every step below follows Qt's own lookup, quirks included (a script code found only
// where it starts at a multiple of four, the last script never recognised by its code), so
// that no name gives other separators than QLocale.

constexpr std::size_t kLanguageCount = std::size(kLanguageCodes);
// kScriptCodes holds four-character codes back to back plus the string's terminating zero: 3 codes
// take 13 bytes, and (13 - 1) / 4 = 3.
constexpr std::size_t kScriptCount = (sizeof kScriptCodes - 1) / 4;
// The language IdOfName gives a name it cannot split, or whose language code is unknown.
constexpr std::uint16_t kCLanguage = 1;

// ASCII only, unlike std::tolower, which follows the C library's current locale.
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsTagCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// find reports only the first occurrence and compares byte for byte, so the tag's case must match
// the table's. The terminating zero is not searched.
bool IsScript(std::string_view tag) {
  const std::string_view all(kScriptCodes, sizeof kScriptCodes - 1);
  const std::size_t at = all.find(tag);
  return tag.size() == 4 && at != std::string_view::npos && at % 4 == 0;
}

struct SplitName {
  std::string_view language, script, territory;
};

// language[_script][_territory], each part ended by any of _-.@; what follows a part that is
// not letters and digits is ignored.
bool Split(std::string_view name, SplitName& parts) {
  // Example: "de_DE.UTF-8" gives language "de". "DE" is too short for a script, so it falls
  // through to the territory, which ends the walk before ".UTF-8" is read.
  enum State { kNone, kLanguage, kScript, kTerritory } state = kLanguage;
  while (!name.empty() && state != kNone) {
    const std::string_view tag = name.substr(0, std::min(name.find_first_of("_-.@"), name.size()));
    // An empty tag (from a leading or doubled separator) or a tag with other characters stops the
    // walk. Parts taken so far stand; with no language yet, the name is rejected.
    if (tag.empty() || !std::all_of(tag.begin(), tag.end(), IsTagCharacter)) break;
    name.remove_prefix(tag.size());
    const bool separated = !name.empty();
    if (separated) name.remove_prefix(1);
    switch (state) {
      case kLanguage:
        if (tag.size() != 2 && tag.size() != 3) return false;
        parts.language = tag;
        state = separated ? kScript : kNone;
        break;
      case kScript:
        if (IsScript(tag)) {
          parts.script = tag;
          state = separated ? kTerritory : kNone;
          break;
        }
        // A second part that is not a known script is the territory, as in "de_DE".
        [[fallthrough]];
      case kTerritory:
        parts.territory = tag;
        state = kNone;
        break;
      case kNone:
        break;
    }
  }
  return state != kLanguage;
}

std::uint16_t LanguageOfCode(std::string_view code) {
  if (code.size() != 2 && code.size() != 3) return 0;
  // Zero-filled, so all four bytes are compared, padding included. A two-letter code cannot match
  // a longer entry that begins with it.
  char sought[4] = {};
  for (std::size_t i = 0; i < code.size(); ++i) sought[i] = Lower(code[i]);
  const auto find = [&](int part) -> std::uint16_t {
    for (std::size_t i = 0; i < kLanguageCount; ++i)
      if (std::memcmp(kLanguageCodes[i].codes[part], sought, 4) == 0)
        return static_cast<std::uint16_t>(i);
    return 0;
  };
  enum { kPart1, kPart2B, kPart2T, kPart3 };
  std::uint16_t found = 0;
  if (code.size() == 2) {
    found = find(kPart1);
  } else {
    found = find(kPart2B);
    if (found == 0) found = find(kPart3);
  }
  // A two-letter code not found in part 1 is tried among the withdrawn codes, compared on their
  // two letters.
  if (found != 0 || code.size() != 2) return found;
  for (const LegacyLanguage& legacy : kLegacyLanguages)
    if (std::memcmp(sought, legacy.code, 2) == 0) return legacy.language;
  return 0;
}

std::uint16_t ScriptOfCode(std::string_view code) {
  if (code.size() != 4) return 0;
  // Normalized to one capital and three small letters: "LATN" and "latn" both become "Latn". A
  // missing script part has size 0 and gives 0.
  const char sought[4] = {Upper(code[0]), Lower(code[1]), Lower(code[2]), Lower(code[3])};
  for (std::size_t i = 0; i + 1 < kScriptCount; ++i)
    if (std::memcmp(kScriptCodes + 4 * i, sought, 4) == 0) return static_cast<std::uint16_t>(i);
  return 0;
}

std::uint16_t TerritoryOfCode(std::string_view code) {
  if (code.size() != 2 && code.size() != 3) return 0;
  // Upper-cased; a two-letter code is padded with a zero, so both lengths compare on three bytes.
  const char sought[3] = {Upper(code[0]), Upper(code[1]), code.size() > 2 ? Upper(code[2]) : '\0'};
  for (std::size_t i = 0; 3 * i < sizeof kTerritoryCodes - 1 && kTerritoryCodes[3 * i] != 0; ++i)
    if (std::memcmp(kTerritoryCodes + 3 * i, sought, 3) == 0) return static_cast<std::uint16_t>(i);
  return 0;
}

LocaleId IdOfName(std::string_view name) {
  SplitName parts;
  if (!Split(name, parts)) return {kCLanguage, 0, 0};
  const std::uint16_t language = LanguageOfCode(parts.language);
  if (language == 0) return {kCLanguage, 0, 0};
  // Unknown script or territory codes become 0, which later matches any; "de_DE.UTF-8" gives de's
  // language with script 0 and DE's territory.
  return {language, ScriptOfCode(parts.script), TerritoryOfCode(parts.territory)};
}

// kLikelySubtags is a flat run of LocaleIds read two at a time as key and value. The
// static_asserts make sure the count is even and the pair has no padding, so the cast in
// WithLikelySubtags lines up.
struct LikelyPair {
  LocaleId key;
  LocaleId value;
};

static_assert(std::size(kLikelySubtags) % 2 == 0);
static_assert(sizeof(LikelyPair) == 2 * sizeof(LocaleId));

// Language, then territory, then script; an unset field after every set one.
bool KeyBefore(const LikelyPair& pair, LocaleId sought) {
  // 0x10000 is above every uint16_t, so an unset field sorts after all set ones: {L, 0, 0} comes
  // after {L, 0, T}. lower_bound needs kLikelySubtags sorted in this order.
  const auto rank = [](std::uint16_t field) { return field != 0 ? int{field} : 0x10000; };
  const LocaleId& key = pair.key;
  if (key.language != sought.language) return rank(key.language) < rank(sought.language);
  if (key.territory != sought.territory) return rank(key.territory) < rank(sought.territory);
  return rank(key.script) < rank(sought.script);
}

// The unset fields filled in from CLDR's likely subtags.
LocaleId WithLikelySubtags(LocaleId id) {
  const auto* pairs = reinterpret_cast<const LikelyPair*>(kLikelySubtags);
  const auto* const end = pairs + std::size(kLikelySubtags) / 2;
  if (id.language != 0) {
    // For {L, S, T} the scan meets keys of territory T (script S, then unset) before keys of
    // territory 0, so the most specific fitting key wins. Keys with another set territory or
    // script are skipped.
    pairs = std::lower_bound(pairs, end, id, KeyBefore);
    for (; pairs < end && pairs->key.language == id.language; ++pairs) {
      const LocaleId& key = pairs->key;
      if (key.territory != 0 && key.territory != id.territory) continue;
      if (key.script != 0 && key.script != id.script) continue;
      LocaleId value = pairs->value;
      if (id.territory != 0 && key.territory == 0) value.territory = id.territory;
      if (id.script != 0 && key.script == 0) value.script = id.script;
      return value;
    }
  }
  if (id.territory != 0) {
    // Keys without a language rank after all keys with one, so the search may go on from where the
    // language step stopped.
    pairs = std::lower_bound(pairs, end, LocaleId{0, id.script, id.territory}, KeyBefore);
    for (; pairs < end && pairs->key.territory == id.territory; ++pairs) {
      const LocaleId& key = pairs->key;
      if (key.script != 0 && key.script != id.script) continue;
      LocaleId value = pairs->value;
      if (id.language != 0) value.language = id.language;
      if (id.script != 0 && key.script == 0) value.script = id.script;
      return value;
    }
  }
  if (id.script != 0) {
    // Keys with language and territory unset rank last; this lands on the first of them whose
    // script is not below S, and only that key is tested.
    pairs = std::lower_bound(pairs, end, LocaleId{0, id.script, 0}, KeyBefore);
    if (pairs < end && pairs->key.script == id.script) {
      LocaleId value = pairs->value;
      if (id.language != 0) value.language = id.language;
      if (id.territory != 0) value.territory = id.territory;
      return value;
    }
  }
  if (id.language == 0 && id.script == 0 && id.territory == 0) {
    pairs = std::lower_bound(pairs, end, id, KeyBefore);
    if (pairs < end) return pairs->value;
  }
  return id;
}

bool AcceptsLanguage(LocaleId filter, std::uint16_t language) {
  // With no language in the filter, any entry with a language passes. IndexOfId's loop therefore
  // ends at the first entry of another language, or at one with language 0.
  return filter.language != 0 ? language == filter.language : language != 0;
}

bool AcceptsScriptTerritory(LocaleId filter, LocaleId id) {
  return (filter.territory == 0 || id.territory == filter.territory) &&
         (filter.script == 0 || id.script == filter.script);
}

constexpr long kNoMatch = -1;

long IndexOfId(LocaleId id) {
  // kLocaleIndex gives each language's first entry. Entries of one language lie together and are
  // tried in table order; the first whose script and territory fit wins.
  std::size_t index = kLocaleIndex[id.language];
  // A language without locales of its own.
  if (id.language != 0 && index == 0) return 0;
  do {
    if (AcceptsScriptTerritory(id, kLocales[index].id)) return static_cast<long>(index);
    ++index;
  } while (AcceptsLanguage(id, kLocales[index].id.language));
  return kNoMatch;
}

std::size_t IndexOfLocale(LocaleId wanted) {
  LocaleId id = wanted;
  LocaleId likely = WithLikelySubtags(id);
  const std::uint16_t fallback = likely.language;
  // At most six ids are tried: the likely one, the id as given, and two each in the territory-less
  // and script-less steps. So tried cannot overflow.
  LocaleId tried[6];
  std::size_t triedCount = 0;
  long index = IndexOfId(likely);
  if (index != kNoMatch) return static_cast<std::size_t>(index);
  tried[triedCount++] = likely;
  const auto check = [&](LocaleId candidate) {
    if (std::find(tried, tried + triedCount, candidate) != tried + triedCount) return false;
    index = IndexOfId(candidate);
    if (index != kNoMatch) return true;
    tried[triedCount++] = candidate;
    return false;
  };
  if (check(id)) return static_cast<std::size_t>(index);
  // Example: {L, 0, T} tries its likely id, itself, then {L, 0, 0} filled and as is. The script
  // step below needs a script and is skipped.
  if (wanted.territory != 0 && (wanted.language != 0 || wanted.script != 0)) {
    id.territory = 0;
    if (check(WithLikelySubtags(id)) || check(id)) return static_cast<std::size_t>(index);
  }
  if (wanted.script != 0 && (wanted.language != 0 || wanted.territory != 0)) {
    // Rebuilt from wanted, because id lost its territory above.
    id = {wanted.language, 0, wanted.territory};
    if (check(WithLikelySubtags(id)) || check(id)) return static_cast<std::size_t>(index);
  }
  return kLocaleIndex[fallback];
}

}  // namespace

std::size_t LocaleCount() {
  return std::size(kLocales) - 1;  // without the guard
}

// The index is used unchecked; it must come from FindLocaleIndex or lie below LocaleCount().
const LocaleEntry& LocaleAt(std::size_t index) {
  return kLocales[index];
}

std::size_t FindLocaleIndex(std::string_view name) {
  // Only the exact name "C" skips the lookup. "POSIX" has a five-letter first part, so it fails
  // Split and is looked up with the C language.
  if (name == "C") return 0;
  return IndexOfLocale(IdOfName(name));
}

}  // namespace locale_table

std::string_view NumericLocaleName() {
  for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return "C";
}

LocaleSeparators SeparatorsOfLocaleNamed(std::string_view name) {
  // The entry's arrays hold a terminating zero, so each view ends there. The views point into the
  // static table and stay valid.
  const locale_table::LocaleEntry& entry =
      locale_table::LocaleAt(locale_table::FindLocaleIndex(name));
  return {entry.decimalPoint, entry.groupSeparator};
}

LocaleSeparators SystemSeparators() {
  return SeparatorsOfLocaleNamed(NumericLocaleName());
}

}  // namespace ravelind
