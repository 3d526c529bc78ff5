// SPDX-License-Identifier: MIT
#include "cli_options.h"

#include <charconv>

#include "quote.h"

namespace ravelind {

const std::string_view kCliUsage =
    "Aufruf: ravelind-cli [--coins LISTE] [--order large|small] [--all] [--count]\n"
    "                     [--format FORMAT] [--progress] [--] GEWICHT\n"
    "        ravelind-cli [OPTIONEN] -    (Gewichte von der Standardeingabe, eines je Zeile)\n"
    "\n"
    "Sucht die Kombinationen von Euro-Münzen, die zusammen GEWICHT Gramm wiegen, wie ein Klick\n"
    "auf \"Berechnen\" im Fenster, und schreibt die Ergebnisse auf die Standardausgabe.\n"
    "\n"
    "  GEWICHT             wie im Eingabefeld, mit dem Dezimaltrennzeichen der "
    "Regionaleinstellung\n"
    "  -                   ein Klick je Zeile der Standardeingabe, mit denselben Optionen;\n"
    "                      leere Zeilen werden übersprungen, Hinweise nennen die Zeile\n"
    "  --coins LISTE       verwendete Münzen als Nennwerte in Cent, durch Kommas getrennt\n"
    "                      (1,2,5,10,20,50,100,200; 'none' oder leer: keine); Vorgabe: alle\n"
    "  --order large|small große (Vorgabe) oder kleine Münzen zuerst\n"
    "  --all               alle Lösungen statt einer\n"
    "  --count             statt der Lösungen nur die Zusammenfassung jedes Durchgangs mit\n"
    "                      der Zahl aller Lösungen (wie mit --all), z. B.\n"
    "                      ravelind-cli --count 1000: 14254533266 genaue Lösungen gefunden\n"
    "  --format FORMAT     text (Vorgabe: die Zeilen des Fensters), csv (RFC 4180,\n"
    "                      eine Kopfzeile, LF), json (JSON Lines) oder csv-locale\n"
    "                      (csv für Tabellenkalkulationen: Dezimaltrennzeichen der\n"
    "                      Regionaleinstellung, bei Komma ';' zwischen den Feldern);\n"
    "                      je Lösung weight,tolerance,1ct,2ct,5ct,10ct,20ct,50ct,\n"
    "                      1eur,2eur,coins,value_cent,mass_g,complete; Zahlen ohne\n"
    "                      Exponent, mit '.' (csv-locale: wie eingestellt); bei -\n"
    "                      zuerst input (die gelesene Zeile)\n"
    "  --progress          den Fortschritt auf der Standardfehlerausgabe zeigen\n"
    "  -h, --help          diese Hilfe\n"
    "  --version           die Version\n"
    "\n"
    "Beispiele:\n"
    "  ravelind-cli --all --format csv 200 | awk -F, 'NR > 1 && $11 <= 25'\n"
    "                      die Lösungen für 200 g mit höchstens 25 Münzen\n"
    "  ravelind-cli --count 1000\n"
    "                      die Zahl der Lösungen für 1 kg, ohne sie aufzulisten\n"
    "  printf '16\\n23,15\\n' | ravelind-cli -\n"
    "                      zwei Gewichte in einem Aufruf\n"
    "\n"
    "Hinweise erscheinen auf der Standardfehlerausgabe. Exit-Status: 0 Berechnung gelaufen,\n"
    "1 ungültiges Gewicht (bei -: in mindestens einer Zeile), 2 falscher Aufruf oder nicht\n"
    "lesbare Standardeingabe, 3 Schreibfehler, 130/143/129 mit Strg+C (SIGINT), SIGTERM oder\n"
    "SIGHUP abgebrochen.\n";

namespace {

// Ticks from a list of face values; false when an item is not a coin.
bool ParseCoins(std::string_view list, std::array<bool, kCoinCount>& ticks) {
  ticks.fill(false);
  if (list.empty() || list == "none") return true;
  while (true) {
    const std::size_t comma = list.find(',');
    const std::string_view item = list.substr(0, comma);
    int cent = 0;
    const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), cent);
    if (ec != std::errc() || end != item.data() + item.size() || item.empty()) return false;
    bool found = false;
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

CliParseResult ParseCliArguments(const std::vector<std::string_view>& arguments) {
  CliParseResult result;
  CliOptions& options = result.options;
  bool weightSeen = false;
  bool stdinSeen = false;
  bool optionsEnded = false;
  auto fail = [&result](std::string message) {
    result.error = std::move(message);
    return result;
  };

  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string_view argument = arguments[i];
    // A single dash followed by anything but 'h' is a weight: negative weights are valid.
    const bool isOption = !optionsEnded && (argument.starts_with("--") || argument == "-h");
    if (!isOption) {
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
    if (const std::size_t equals = argument.find('='); equals != std::string_view::npos) {
      value = argument.substr(equals + 1);
      argument = argument.substr(0, equals);
      hasValue = true;
    }
    auto takeValue = [&]() -> bool {
      if (hasValue) return true;
      if (i + 1 >= arguments.size()) return false;
      value = arguments[++i];
      return true;
    };

    if (argument == "--") {
      if (hasValue) return fail("Unbekannte Option: " + QuoteForMessage(arguments[i]));
      optionsEnded = true;
    } else if (argument == "--help" || argument == "-h") {
      options.help = true;
    } else if (argument == "--version") {
      if (hasValue) return fail("--version erwartet keinen Wert.");
      options.version = true;
    } else if (argument == "--progress") {
      if (hasValue) return fail("--progress erwartet keinen Wert.");
      options.progress = true;
    } else if (argument == "--count") {
      if (hasValue) return fail("--count erwartet keinen Wert.");
      options.count = true;
    } else if (argument == "--all") {
      if (hasValue) return fail("--all erwartet keinen Wert.");
      options.mode = SolutionMode::AllSolutions;
    } else if (argument == "--format") {
      if (!takeValue()) return fail("--format erwartet text, csv, csv-locale oder json.");
      if (value == "text")
        options.format = OutputFormat::Text;
      else if (value == "csv")
        options.format = OutputFormat::Csv;
      else if (value == "csv-locale")
        options.format = OutputFormat::CsvLocale;
      else if (value == "json")
        options.format = OutputFormat::Json;
      else
        return fail("--format erwartet text, csv, csv-locale oder json, nicht: " +
                    QuoteForMessage(value));
    } else if (argument == "--order") {
      if (!takeValue()) return fail("--order erwartet large oder small.");
      if (value == "large")
        options.order = SearchOrder::LargeFirst;
      else if (value == "small")
        options.order = SearchOrder::SmallFirst;
      else
        return fail("--order erwartet large oder small, nicht: " + QuoteForMessage(value));
    } else if (argument == "--coins") {
      if (!takeValue()) return fail("--coins erwartet eine Liste von Nennwerten.");
      if (!ParseCoins(value, options.ticks))
        return fail("Ungültige Münzliste: " + QuoteForMessage(value) +
                    " (erlaubt: 1,2,5,10,20,50,100,200 oder none)");
    } else {
      return fail("Unbekannte Option: " + QuoteForMessage(arguments[i]));
    }
  }
  if (!options.help && !options.version && !weightSeen && !stdinSeen)
    return fail("Kein Gewicht angegeben.");
  // A count of one solution would say only whether there is one.
  if (options.count) options.mode = SolutionMode::AllSolutions;
  return result;
}

}  // namespace ravelind
