// SPDX-License-Identifier: MIT
#include "cli_options.h"

#include <algorithm>
#include <charconv>

#include "quote.h"

namespace ravelind {

// The help text lists the options, formats, coin values and exit statuses by hand; unlike the
// completions, it is not built from kOptionTable, so a new option or format name needs a line here
// as well.
const std::string_view kCliUsage =
    "Aufruf: ravelind-cli [--coins LISTE] [--order large|small] [--all] [--count]\n"
    "                     [--format FORMAT] [--progress] [--] GEWICHT\n"
    "        ravelind-cli [OPTIONEN] -\n"
    "\n"
    "Sucht die Kombinationen von Euro-Münzen, die zusammen GEWICHT Gramm wiegen, wie\n"
    "ein Klick auf \"Berechnen\" im Fenster, und schreibt die Ergebnisse auf die\n"
    "Standardausgabe.\n"
    "\n"
    "  GEWICHT             wie im Eingabefeld, mit dem Dezimaltrennzeichen der\n"
    "                      Regionaleinstellung\n"
    "  -                   ein Klick je Zeile der Standardeingabe, mit denselben\n"
    "                      Optionen; leere Zeilen werden übersprungen, Hinweise\n"
    "                      nennen die Zeile\n"
    "  --coins LISTE       verwendete Münzen als Nennwerte in Cent, durch Kommas\n"
    "                      getrennt (1,2,5,10,20,50,100,200; 'none' oder leer:\n"
    "                      keine); Vorgabe: alle\n"
    "  --order large|small große (Vorgabe) oder kleine Münzen zuerst\n"
    "  --all               alle Lösungen statt einer\n"
    "  --count             statt der Lösungen nur die Zusammenfassung jedes\n"
    "                      Durchgangs, mit der Zahl aller Lösungen (wie mit --all)\n"
    "  --format FORMAT     text (Vorgabe: die Zeilen des Fensters), csv (RFC 4180,\n"
    "                      eine Kopfzeile, LF), json (JSON Lines) oder csv-locale\n"
    "                      (csv für Tabellenkalkulationen: Dezimaltrennzeichen der\n"
    "                      Regionaleinstellung, bei Komma ';' zwischen Feldern);\n"
    "                      je Lösung weight,tolerance,1ct,2ct,5ct,10ct,20ct,50ct,\n"
    "                      1eur,2eur,coins,value_cent,mass_g,complete; Zahlen ohne\n"
    "                      Exponent, mit '.' (csv-locale: wie eingestellt); bei -\n"
    "                      zuerst input (die gelesene Zeile)\n"
    "  --progress          den Fortschritt auf der Standardfehlerausgabe zeigen\n"
    "  -h, --help          diese Hilfe\n"
    "  --version           Version, Copyright und Lizenz\n"
    "\n"
    "Beispiele:\n"
    "  ravelind-cli --all --format csv 200 | awk -F, 'NR > 1 && $11 <= 25'\n"
    "                      die Lösungen für 200 g mit höchstens 25 Münzen\n"
    "  ravelind-cli --count 1000\n"
    "                      die Zahl der Lösungen für 1 kg, ohne sie aufzulisten\n"
    "  printf '16\\n23,15\\n' | ravelind-cli -\n"
    "                      zwei Gewichte in einem Aufruf\n"
    "\n"
    "Hinweise erscheinen auf der Standardfehlerausgabe. Exit-Status: 0 Berechnung\n"
    "gelaufen, 1 ungültiges Gewicht (bei -: in mindestens einer Zeile), 2 falscher\n"
    "Aufruf oder nicht lesbare Standardeingabe, 3 Schreibfehler, 130/143/129 mit\n"
    "Strg+C (SIGINT), SIGTERM oder SIGHUP abgebrochen.\n"
    "Alles Weitere: man ravelind-cli\n";

const std::string_view kCliUsageHint = "„ravelind-cli --help“ liefert weitere Informationen.\n";

std::string CliVersionText(std::string_view version) {
  std::string text = "ravelind-cli (Ravelind) ";
  text.append(version);
  text.append(
      "\n"
      "Copyright © 2026 The Ravelind developers\n"
      "Lizenz MIT: <https://opensource.org/licenses/MIT>.\n"
      "Dies ist freie Software: Sie können sie ändern und weitergeben.\n"
      "Es gibt keinerlei Garantien, soweit wie es das Gesetz erlaubt.\n");
  return text;
}

namespace {

// The parser finds options here by exact name, after cutting any "=value", and the completion
// generator emits them in this order. A name added here also needs a branch in ParseCliArguments;
// without one it is accepted and does nothing. Single-dash names other than "-h" are never looked
// up, since the isOption test in the parser lets only "-h" through.
constexpr CliOptionSpec kOptionTable[] = {
    {"--coins", CliValue::Coins, "verwendete Münzen als Nennwerte in Cent"},
    {"--order", CliValue::Order, "große oder kleine Münzen zuerst"},
    {"--all", CliValue::None, "alle Lösungen statt einer"},
    {"--count", CliValue::None, "nur die Zahl der Lösungen je Durchgang"},
    {"--format", CliValue::Format, "Ausgabeformat"},
    {"--progress", CliValue::None, "den Fortschritt auf der Standardfehlerausgabe zeigen"},
    {"--help", CliValue::None, "diese Hilfe"},
    {"-h", CliValue::None, "diese Hilfe"},
    {"--version", CliValue::None, "Version, Copyright und Lizenz"},
};

// "a, b oder c" for a message.
template <typename Names>
std::string NameList(const Names& names) {
  // For the two order names this gives "large oder small": at i = 1, i + 1 equals the size, so "
  // oder " goes before the last name and ", " before every earlier one.
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) list += i + 1 == names.size() ? " oder " : ", ";
    list.append(names[i].name);
  }
  return list;
}

}  // namespace

// The table itself has internal linkage; other files such as the completion generator reach it
// only through this span.
const std::span<const CliOptionSpec> kCliOptions(kOptionTable);

namespace {

// Ticks from a list of face values; false when an item is not a coin.
bool ParseCoins(std::string_view list, std::array<bool, kCoinCount>& ticks) {
  // Cleared first, so a list replaces the default of all coins instead of adding to them; an empty
  // list or "none" leaves every tick false and still counts as valid.
  ticks.fill(false);
  if (list.empty() || list == kNoCoins) return true;
  // Each round takes the item before the next comma. For "1,20" the first item is "1", the prefix
  // "1," is removed, and "20" has no comma left, so it ends with true. A trailing comma leaves an
  // empty item, which fails below. A repeated value only ticks its coin again.
  while (true) {
    const std::size_t comma = list.find(',');
    const std::string_view item = list.substr(0, comma);
    int cent = 0;
    const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), cent);
    // The end check rejects items with trailing characters such as "5x", and the empty check
    // rejects ",," and a trailing comma. "none" inside a longer list is not a number and fails
    // here.
    if (ec != std::errc() || end != item.data() + item.size() || item.empty()) return false;
    bool found = false;
    // An item that matches no face value, such as "3", makes the whole list invalid.
    for (const CoinKind& coin : CoinTable) {
      if (coin.faceValueCent == cent) {
        ticks[coin.index] = true;
        found = true;
      }
    }
    if (!found) return false;
    if (comma == std::string_view::npos) return true;
    list.remove_prefix(comma + 1);
  }
}

}  // namespace

// The arguments are read in one pass, and the first error returns at once with `error` set and the
// options only partly filled. --help and --version do not stop the pass, so a later bad argument
// still fails the call.
CliParseResult ParseCliArguments(const std::vector<std::string_view>& arguments) {
  CliParseResult result;
  CliOptions& options = result.options;
  bool weightSeen = false;
  bool stdinSeen = false;
  bool optionsEnded = false;
  // Returns a copy of `result` that carries the message, so each error path is a single `return
  // fail(...)`.
  auto fail = [&result](std::string message) {
    result.error = std::move(message);
    return result;
  };

  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string_view argument = arguments[i];
    // A single dash followed by anything but 'h' is a weight: negative weights are valid.
    const bool isOption = !optionsEnded && (argument.starts_with("--") || argument == "-h");
    if (!isOption) {
      // "-" may appear only once and rules out a weight in either order.
      if (argument == "-") {
        if (stdinSeen) return fail("- (die Gewichte von der Standardeingabe) mehrfach angegeben.");
        if (weightSeen) return fail("Ein Gewicht und - zugleich angegeben.");
        stdinSeen = true;
        options.batch = true;
        continue;
      }
      if (stdinSeen) return fail("Ein Gewicht und - zugleich angegeben.");
      if (weightSeen) return fail("Mehr als ein Gewicht angegeben.");
      options.weight = std::string(argument);
      weightSeen = true;
      continue;
    }
    std::string_view value;
    bool hasValue = false;
    // "--format=csv" splits at the first '=' into "--format" and "csv". "--coins=" gives an empty
    // value, which means no coins.
    if (const std::size_t equals = argument.find('='); equals != std::string_view::npos) {
      value = argument.substr(equals + 1);
      argument = argument.substr(0, equals);
      hasValue = true;
    }
    // Without '=', the next argument becomes the value even when it starts with dashes. In
    // "--format --all", "--all" is taken as the format name and the call fails as an unknown
    // format.
    auto takeValue = [&]() -> bool {
      if (hasValue) return true;
      if (i + 1 >= arguments.size()) return false;
      value = arguments[++i];
      return true;
    };

    // "--=x" is reported as an unknown option and does not end the options.
    if (argument == "--") {
      if (hasValue) return fail("Unbekannte Option: " + QuoteForMessage(arguments[i]));
      optionsEnded = true;
      continue;
    }
    const auto known = std::ranges::find(kOptionTable, argument, &CliOptionSpec::name);
    if (known == std::ranges::end(kOptionTable))
      return fail("Unbekannte Option: " + QuoteForMessage(arguments[i]));
    // --help and -h accept and ignore "=value"; --version and the other flags reject it.
    if (known->value == CliValue::None && hasValue && argument != "--help" && argument != "-h")
      return fail(std::string(argument) + " erwartet keinen Wert.");

    if (argument == "--help" || argument == "-h") {
      options.help = true;
    } else if (argument == "--version") {
      options.version = true;
    } else if (argument == "--progress") {
      options.progress = true;
    } else if (argument == "--count") {
      options.count = true;
    } else if (argument == "--all") {
      options.mode = SolutionMode::AllSolutions;
    } else if (argument == "--format") {
      const std::string expected = "--format erwartet " + NameList(kFormatNames);
      if (!takeValue()) return fail(expected + ".");
      const auto name = std::ranges::find(kFormatNames, value, &FormatName::name);
      if (name == kFormatNames.end()) return fail(expected + ", nicht: " + QuoteForMessage(value));
      options.format = name->format;
    } else if (argument == "--order") {
      const std::string expected = "--order erwartet " + NameList(kOrderNames);
      if (!takeValue()) return fail(expected + ".");
      const auto name = std::ranges::find(kOrderNames, value, &OrderName::name);
      if (name == kOrderNames.end()) return fail(expected + ", nicht: " + QuoteForMessage(value));
      options.order = name->order;
    } else if (argument == "--coins") {
      if (!takeValue()) return fail("--coins erwartet eine Liste von Nennwerten.");
      if (!ParseCoins(value, options.ticks))
        return fail("Ungültige Münzliste: " + QuoteForMessage(value) +
                    " (erlaubt: 1,2,5,10,20,50,100,200 oder none)");
    }
  }
  // A missing weight matters only when neither help nor the version was asked for.
  if (!options.help && !options.version && !weightSeen && !stdinSeen)
    return fail("Kein Gewicht angegeben.");
  // A count of one solution would say only whether there is one.
  if (options.count) options.mode = SolutionMode::AllSolutions;
  return result;
}

}  // namespace ravelind
