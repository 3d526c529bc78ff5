// SPDX-License-Identifier: MIT
// ravelind-cli's own copy of Qt's locale lookup against QLocale itself: every locale Qt
// knows, every code, odd names, and the choice of variable from the environment.
#include "system_locale.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLocale>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using ravelind::LocaleSeparators;
namespace table = ravelind::locale_table;

// QString::toStdString yields UTF-8, so Qt's separators compare directly with the table's byte
// strings.
std::string Utf8(const QString& text) {
  return text.toStdString();
}

// Qt's language, script and territory enum values as the table's 16-bit id.
table::LocaleId IdOf(const QLocale& locale) {
  return {static_cast<std::uint16_t>(locale.language()),
          static_cast<std::uint16_t>(locale.script()),
          static_cast<std::uint16_t>(locale.territory())};
}

// Ids are compared as "language/script/territory" text so that a mismatch prints all three
// numbers.
std::string Describe(table::LocaleId id) {
  return std::to_string(id.language) + "/" + std::to_string(id.script) + "/" +
         std::to_string(id.territory);
}

// The locale and the separators ravelind-cli finds for `name` are QLocale(name)'s.
void ExpectAsQt(const std::string& name) {
  // fromLatin1 maps each byte to one character, so names with bytes above 0x7f, as in OddNames,
  // reach Qt without UTF-8 decoding.
  const QLocale qt(QString::fromLatin1(name));
  // The index goes straight to LocaleAt, so every name, even one Qt does not know, is expected to
  // map to some table entry.
  const table::LocaleEntry& entry = table::LocaleAt(table::FindLocaleIndex(name));
  EXPECT_EQ(Describe(entry.id), Describe(IdOf(qt))) << "name: \"" << name << "\"";
  const LocaleSeparators ours = ravelind::SeparatorsOfLocaleNamed(name);
  EXPECT_EQ(ours.decimalPoint, Utf8(qt.decimalPoint())) << "name: \"" << name << "\"";
  EXPECT_EQ(ours.groupSeparator, Utf8(qt.groupSeparator())) << "name: \"" << name << "\"";
}

// Once the counts agree, entry i is compared with all[i], so the table must list the locales in
// matchingLocales order.
TEST(SystemLocale, TableHoldsEveryLocaleOfQtWithItsSeparators) {
  const QList<QLocale> all =
      QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
  ASSERT_EQ(table::LocaleCount(), static_cast<std::size_t>(all.size()));
  for (qsizetype i = 0; i < all.size(); ++i) {
    const QLocale& locale = all[i];
    const table::LocaleEntry& entry = table::LocaleAt(static_cast<std::size_t>(i));
    EXPECT_EQ(Describe(entry.id), Describe(IdOf(locale)));
    EXPECT_EQ(entry.decimalPoint, Utf8(locale.decimalPoint())) << Utf8(locale.name());
    EXPECT_EQ(entry.groupSeparator, Utf8(locale.groupSeparator())) << Utf8(locale.name());
  }
}

TEST(SystemLocale, EveryLocaleOfQtByTheNamesAnEnvironmentCarries) {
  for (const QLocale& locale :
       QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory)) {
    const std::string name = Utf8(locale.name());
    // name is Qt's short form. full spells out the language code plus the script and territory
    // codes where they are not Any. Both are also tried with encoding and modifier suffixes, next
    // to the BCP 47 name.
    std::string full = Utf8(QLocale::languageToCode(locale.language()));
    if (locale.script() != QLocale::AnyScript)
      full.append("_").append(Utf8(QLocale::scriptToCode(locale.script())));
    if (locale.territory() != QLocale::AnyTerritory)
      full.append("_").append(Utf8(QLocale::territoryToCode(locale.territory())));
    for (const std::string& variant :
         {name, name + ".UTF-8", name + ".utf8", name + "@euro", name + ".ISO-8859-15@euro", full,
          full + ".UTF-8", Utf8(locale.bcp47Name())})
      ExpectAsQt(variant);
  }
}

TEST(SystemLocale, EveryLanguageScriptAndTerritoryCode) {
  const std::string characters = "abcdefghijklmnopqrstuvwxyz0123456789";
  // Every two- and three-character code over 36 letters and digits: 1296 plus 46656 names.
  for (const char a : characters) {
    for (const char b : characters) {
      ExpectAsQt({a, b});
      for (const char c : characters) ExpectAsQt({a, b, c});
    }
  }
  for (int script = 0; script <= QLocale::LastScript; ++script) {
    const std::string code = Utf8(QLocale::scriptToCode(QLocale::Script(script)));
    std::string lower = code;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Each script code behind a known language, before a territory, behind the unknown "und" and
    // "xx", and in lower case behind sr.
    for (const std::string& name :
         {"de_" + code, "zh_" + code + "_TW", "und_" + code, "sr_" + lower + "_RS", "xx_" + code})
      ExpectAsQt(name);
  }
  for (int territory = 0; territory <= QLocale::LastTerritory; ++territory) {
    const std::string code = Utf8(QLocale::territoryToCode(QLocale::Territory(territory)));
    // Each territory code, also with "-" as separator and behind an explicit script.
    for (const std::string& name : {"de_" + code, "en-" + code, "und_" + code, "sr_Latn_" + code})
      ExpectAsQt(name);
  }
  for (int number = 0; number < 1000; ++number) {
    // Adding 1000 and dropping the first digit gives three digits with leading zeros: 7 becomes
    // "1007", then "007". So es_000 to es_999 are all tried.
    std::string digits = std::to_string(1000 + number).substr(1);
    ExpectAsQt("es_" + digits);
  }
}

TEST(SystemLocale, OddNames) {
  for (const char* name : {"",
                           "C",
                           "POSIX",
                           "c",
                           "C.UTF-8",
                           "C.utf8",
                           "de",
                           "DE",
                           "De_de",
                           "de_DE.UTF-8",
                           "de_DE@euro",
                           "sr_RS@latin",
                           "sr@latin",
                           "sr_Latn_RS",
                           "und",
                           "und_DE",
                           "xx",
                           "xx_DE",
                           "de_XX",
                           "de__DE",
                           "_de",
                           "de-",
                           "de_DE_",
                           "de_DE_1996",
                           "de_Latn_DE_extra",
                           "deu_DEU",
                           "ger_DE",
                           "deu",
                           "en_001",
                           "es_419",
                           "zh_TW",
                           "zh_Hant",
                           "zh_Hans_HK",
                           "zh-Hant-TW",
                           "no_NO",
                           "nb_NO",
                           "nn",
                           "iw_IL",
                           "in",
                           "ji",
                           "tl_PH",
                           "mo",
                           "sh_YU",
                           "de\xe9_DE",
                           "d\xe9_DE",
                           "de_DE.ISO-8859-1",
                           "de_Latn",
                           "Latn",
                           "de_latn_DE",
                           "de_LATN",
                           "de_zzzA",
                           "de_zzzA_CH",
                           "de_atnA_CH",
                           "de_Zzzz_DE",
                           "de_Yiii",
                           "ii_Yiii",
                           "de DE",
                           " de_DE",
                           "de_DE ",
                           "e",
                           "abcd",
                           "1234",
                           "fa_IR.UTF-8",
                           "ar_EG",
                           "ar_SA",
                           "fr_CH",
                           "de_CH",
                           "en_IN",
                           "ps_AF",
                           "my_MM",
                           "bn_BD"})
    ExpectAsQt(name);
  // Overlong names: a thousand-letter language, then a thousand-letter territory.
  ExpectAsQt(std::string(1000, 'a'));
  ExpectAsQt("de_" + std::string(1000, 'D'));
}

TEST(SystemLocale, RandomNamesOfKnownCodes) {
  std::vector<std::string> languages, scripts, territories;
  // Starts at 2 to skip AnyLanguage and C. Each language adds up to three codes, and empty codes
  // are skipped.
  for (int i = 2; i <= QLocale::LastLanguage; ++i) {
    for (const auto type : {QLocale::ISO639Part1, QLocale::ISO639Part2B, QLocale::ISO639Part3}) {
      const QString code = QLocale::languageToCode(QLocale::Language(i), type);
      if (!code.isEmpty()) languages.push_back(Utf8(code));
    }
  }
  // Starting at 1 skips AnyScript here and AnyTerritory below.
  for (int i = 1; i <= QLocale::LastScript; ++i)
    scripts.push_back(Utf8(QLocale::scriptToCode(QLocale::Script(i))));
  for (int i = 1; i <= QLocale::LastTerritory; ++i)
    territories.push_back(Utf8(QLocale::territoryToCode(QLocale::Territory(i))));
  // The seed is fixed, so every run checks the same 30000 names.
  std::mt19937 random(20);
  const auto pick = [&](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
  };
  const std::string separators = "_-.@";
  for (int i = 0; i < 30000; ++i) {
    std::string name = pick(languages);
    const auto separator = [&] { return separators[random() % separators.size()]; };
    // A script is added half the time, a territory three times in four, and ".UTF-8" once in
    // three. Each separator is drawn from "_-.@".
    if (random() % 2) name += separator() + pick(scripts);
    if (random() % 4) name += separator() + pick(territories);
    if (random() % 3 == 0) name += ".UTF-8";
    ExpectAsQt(name);
  }
}

// nullptr leaves a variable unset. language and lcMessages default to unset, so three-value
// entries set only the first three.
struct Environment {
  const char* lcAll;
  const char* lcNumeric;
  const char* lang;
  const char* language = nullptr;
  const char* lcMessages = nullptr;
};

std::string Show(const Environment& e) {
  const auto show = [](const char* value) {
    // Set values are quoted, so an empty value reads differently from an unset one.
    return value == nullptr ? std::string("unset") : std::string("\"").append(value).append("\"");
  };
  return "LC_ALL=" + show(e.lcAll) + " LC_NUMERIC=" + show(e.lcNumeric) + " LANG=" + show(e.lang) +
         " LANGUAGE=" + show(e.language) + " LC_MESSAGES=" + show(e.lcMessages);
}

// A fresh process for each environment, since QLocale::system() reads it only once.
TEST(SystemLocale, EnvironmentChoosesTheLocaleAsQLocaleSystemDoes) {
  // The entries mix LC_ALL, LC_NUMERIC and LANG, empty and unset values, LANGUAGE and LC_MESSAGES,
  // a value with a leading space, and names with suffixes or unknown codes. In each case both
  // lookups must agree.
  const Environment environments[] = {
      {nullptr, nullptr, nullptr},
      {nullptr, nullptr, "de_DE.UTF-8"},
      {nullptr, "en_US.UTF-8", "de_DE.UTF-8"},
      {"fr_FR.UTF-8", "en_US.UTF-8", "de_DE.UTF-8"},
      {"", "de_CH.UTF-8", "en_US.UTF-8"},
      {"", "", ""},
      {"", "", "de_DE.UTF-8"},
      {nullptr, nullptr, "C", "de:en"},
      {nullptr, nullptr, "en_US.UTF-8", "de_DE"},
      {nullptr, nullptr, "", "de_DE"},
      {nullptr, nullptr, "en_US.UTF-8", nullptr, "de_DE.UTF-8"},
      {nullptr, nullptr, nullptr, "de", "de_DE.UTF-8"},
      {nullptr, nullptr, "POSIX"},
      {nullptr, nullptr, "de_DE@euro"},
      {nullptr, nullptr, "sr_RS@latin"},
      {nullptr, nullptr, "xx_YY"},
      {nullptr, nullptr, "de"},
      {nullptr, nullptr, "fa_IR.UTF-8"},
      {nullptr, nullptr, "fr_CH.UTF-8"},
      {"C.UTF-8", nullptr, "de_DE.UTF-8"},
      {nullptr, " de_DE", "en_US.UTF-8"},
      {nullptr, "ar_EG.UTF-8", nullptr, "de"},
  };
  for (const Environment& environment : environments) {
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(channel[0]);
      // The child starts from an empty environment, so only the listed variables are set.
      clearenv();
      const auto set = [](const char* variable, const char* value) {
        if (value != nullptr) setenv(variable, value, 1);
      };
      set("LC_ALL", environment.lcAll);
      set("LC_NUMERIC", environment.lcNumeric);
      set("LANG", environment.lang);
      set("LANGUAGE", environment.language);
      set("LC_MESSAGES", environment.lcMessages);
      // Our lookup and Qt's run in the same child. Each becomes one "decimal|group" line of the
      // report.
      const LocaleSeparators ours = ravelind::SystemSeparators();
      const QLocale system = QLocale::system();
      const std::string report = std::string(ours.decimalPoint) + "|" +
                                 std::string(ours.groupSeparator) + "\n" +
                                 Utf8(system.decimalPoint()) + "|" + Utf8(system.groupSeparator());
      [[maybe_unused]] const ssize_t written = write(channel[1], report.data(), report.size());
      // _exit leaves without running exit handlers or the test framework's teardown in the forked
      // copy.
      _exit(0);
    }
    // The parent closes its copy of the write end so that read reaches end of file once the child
    // exits.
    close(channel[1]);
    std::string report;
    char buffer[256];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;)
      report.append(buffer, static_cast<std::size_t>(n));
    close(channel[0]);
    int status = 0;
    // Reaps the child; the status shows whether it reached _exit(0).
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Show(environment);
    const std::size_t newline = report.find('\n');
    ASSERT_NE(newline, std::string::npos) << Show(environment);
    // The first line is ours and the second is Qt's, and they must be equal.
    EXPECT_EQ(report.substr(0, newline), report.substr(newline + 1)) << Show(environment);
  }
}

}  // namespace
