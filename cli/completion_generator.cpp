// SPDX-License-Identifier: MIT
// Writes ravelind-cli's completions for bash, zsh and fish into a folder, from the option
// table the parser uses, so that a new option or format name needs no edit here.
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli_options.h"
#include "engine/coin_table.h"

namespace {

using ravelind::CliValue;

std::vector<std::string_view> ValueWords(CliValue value) {
  std::vector<std::string_view> words;
  if (value == CliValue::Format)
    for (const auto& name : ravelind::kFormatNames) words.push_back(name.name);
  if (value == CliValue::Order)
    for (const auto& name : ravelind::kOrderNames) words.push_back(name.name);
  return words;
}

// Concatenation by appending: GCC 12 warns falsely (-Wrestrict) on chains of operator+.
std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts) text.append(part);
  return text;
}

std::string Joined(const std::vector<std::string_view>& words) {
  std::string text;
  for (const std::string_view word : words) {
    if (!text.empty()) text.push_back(' ');
    text.append(word);
  }
  return text;
}

std::string CoinValues() {
  std::string text;
  for (const ravelind::CoinKind& coin : ravelind::CoinTable) {
    if (!text.empty()) text.push_back(' ');
    text += std::to_string(coin.faceValueCent);
  }
  return text;
}

const std::string_view kHeader = "generated from ravelind-cli's option table; do not edit";

std::string Bash() {
  std::string options;
  std::string cases;
  for (const auto& option : ravelind::kCliOptions) {
    if (!options.empty()) options.push_back(' ');
    options.append(option.name);
    if (option.value == CliValue::Format || option.value == CliValue::Order)
      cases += "    " + std::string(option.name) + ")\n        COMPREPLY=($(compgen -W '" +
               Joined(ValueWords(option.value)) + "' -- \"$cur\"))\n        return 0 ;;\n";
    if (option.value == CliValue::Coins)
      cases += "    " + std::string(option.name) +
               R"()
        # One list of face values: the items not yet given, after those that are.
        local head= item list=
        [[ $cur == *,* ]] && head=${cur%,*},
        for item in )" +
               CoinValues() + R"(; do
            [[ ,$head == *,$item,* ]] || list+=" $head$item"
        done
        [[ -z $head ]] && list+=" )" +
               std::string(ravelind::kNoCoins) + R"("
        COMPREPLY=($(compgen -W "$list" -- "$cur"))
        [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == )" +
               std::string(ravelind::kNoCoins) + R"( ]] || compopt -o nospace
        return 0 ;;
)";
  }
  return "# bash completion for ravelind-cli, " + std::string(kHeader) + R"(

_ravelind_cli()
{
    local cur=${COMP_WORDS[COMP_CWORD]} option=${COMP_WORDS[COMP_CWORD-1]} i
    # bash splits --option=value into three words at the '='.
    if [[ $cur == = ]]; then
        cur=
    elif [[ $option == = ]] && ((COMP_CWORD >= 2)); then
        option=${COMP_WORDS[COMP_CWORD-2]}
    fi
    COMPREPLY=()
    case $option in
)" + cases +
         R"(    esac
    # After -- only the weight may follow; a weight is typed, not completed.
    for ((i = 1; i < COMP_CWORD; i++)); do
        [[ ${COMP_WORDS[i]} == -- ]] && return 0
    done
    [[ $cur == -* ]] && COMPREPLY=($(compgen -W ')" +
         options + R"(' -- "$cur"))
    return 0
}
complete -F _ravelind_cli ravelind-cli
)";
}

std::string Zsh() {
  std::string coins;
  for (const ravelind::CoinKind& coin : ravelind::CoinTable)
    coins += Cat({" '(", ravelind::kNoCoins, ")", std::to_string(coin.faceValueCent), "[",
                  coin.caption, "]'"});
  std::string arguments;
  for (const auto& option : ravelind::kCliOptions) {
    // --help, -h and --version stand alone: nothing else is offered beside them.
    const bool alone = option.name == "--help" || option.name == "-h" || option.name == "--version";
    std::string argument =
        Cat({alone ? "'(- :)" : "'", option.name, option.value == CliValue::None ? "" : "=", "[",
             option.summary, "]"});
    if (option.value == CliValue::Coins) argument += ":Münzen:_ravelind-cli_coins";
    if (option.value == CliValue::Format)
      argument += Cat({":Format:(", Joined(ValueWords(option.value)), ")"});
    if (option.value == CliValue::Order)
      argument += Cat({":Reihenfolge:(", Joined(ValueWords(option.value)), ")"});
    arguments += Cat({"  ", argument, "' \\\n"});
  }
  return "#compdef ravelind-cli\n# zsh completion for ravelind-cli, " + std::string(kHeader) +
         R"(

_ravelind-cli_coins() {
  _values -s , 'Münzen (Nennwerte in Cent)')" +
         coins + " '(" + CoinValues() + ")" + std::string(ravelind::kNoCoins) + R"([keine Münze]'
}

_arguments -S \
)" + arguments +
         // Guarded: a bare message would keep zsh from inserting a unique option name.
         R"(  ':Gewicht:_guard "^-*" "Gewicht in Gramm, oder - für eines je Zeile der Standardeingabe"'
)";
}

std::string Fish() {
  std::string text = "# fish completion for ravelind-cli, " + std::string(kHeader) + R"(

function __ravelind_cli_coins
    # One list of face values: the items not yet given, after those that are.
    set -l token (string replace -r -- '^--coins=' '' (commandline -ct))
    set -l head (string match -r -- '^.*,' $token)
    set -l used (string split , -- $head)
)";
  for (const ravelind::CoinKind& coin : ravelind::CoinTable) {
    const std::string value = std::to_string(coin.faceValueCent);
    text += "    contains -- " + value + " $used; or printf '%s%s\\t%s\\n' \"$head\" " + value +
            " '" + std::string(coin.caption) + "'\n";
  }
  text +=
      "    test -z \"$head\"; and printf '%s\\t%s\\n' " + std::string(ravelind::kNoCoins) +
      " 'keine Münze'\nend\n\n# A weight is typed, not a file name.\ncomplete -c ravelind-cli -f\n";
  for (const auto& option : ravelind::kCliOptions) {
    const std::string_view name = option.name;
    std::string line = "complete -c ravelind-cli ";
    line += name.starts_with("--") ? "-l " + std::string(name.substr(2))
                                   : "-s " + std::string(name.substr(1));
    if (option.value == CliValue::Coins) line += " -x -a '(__ravelind_cli_coins)'";
    if (option.value == CliValue::Format || option.value == CliValue::Order)
      line += " -x -a '" + Joined(ValueWords(option.value)) + "'";
    line += " -d '" + std::string(option.summary) + "'\n";
    text += line;
  }
  return text;
}

bool Write(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  if (!file) std::cerr << "cannot write " << path << '\n';
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " FOLDER\n";
    return 2;
  }
  const std::string folder = argv[1];
  const bool written = Write(folder + "/ravelind-cli", Bash()) &&
                       Write(folder + "/_ravelind-cli", Zsh()) &&
                       Write(folder + "/ravelind-cli.fish", Fish());
  return written ? 0 : 1;
}
