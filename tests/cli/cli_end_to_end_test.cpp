// SPDX-License-Identifier: MIT
// Runs the real ravelind-cli binary and compares its whole stdout, stderr and exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

struct CliRun {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

struct CliCall {
  std::vector<std::string> args;
  std::string locale;
  // Sends SIGINT once stdout holds this many bytes (the calculation is then running).
  std::optional<std::size_t> interruptAfterBytes;
  // Closes the read end of stdout once it holds this many bytes, as `| head -c N` does.
  std::optional<std::size_t> closeAfterBytes;
};

CliRun RunCli(const CliCall& call) {
  int outPipe[2], errPipe[2];
  EXPECT_EQ(pipe(outPipe), 0);
  EXPECT_EQ(pipe(errPipe), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(outPipe[1], STDOUT_FILENO);
    dup2(errPipe[1], STDERR_FILENO);
    close(outPipe[0]);
    close(errPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    setenv("LC_ALL", call.locale.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(RAVELIND_CLI_PATH)};
    for (const std::string& arg : call.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);

  CliRun run;
  bool interrupted = false;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((fds[0].fd >= 0 || fds[1].fd >= 0) && std::chrono::steady_clock::now() < deadline) {
    if (poll(fds, 2, 1000) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[65536];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        continue;
      }
      (i == 0 ? run.out : run.err).append(buffer, static_cast<std::size_t>(n));
    }
    if (call.interruptAfterBytes && !interrupted && run.out.size() >= *call.interruptAfterBytes) {
      kill(pid, SIGINT);
      interrupted = true;
    }
    if (call.closeAfterBytes && fds[0].fd >= 0 && run.out.size() >= *call.closeAfterBytes) {
      close(fds[0].fd);
      fds[0].fd = -1;
    }
  }
  if (fds[0].fd >= 0 || fds[1].fd >= 0) {
    kill(pid, SIGKILL);
    ADD_FAILURE() << "ravelind-cli did not end within 60 s";
  }
  for (pollfd& fd : fds)
    if (fd.fd >= 0) close(fd.fd);
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

struct WholeRunCase {
  const char* name;
  std::vector<std::string> args;
  std::string locale;
  int status;
  std::string out;
  std::string err;
};

class WholeRun : public testing::TestWithParam<WholeRunCase> {};

TEST_P(WholeRun, MatchesStdoutStderrAndStatus) {
  const WholeRunCase& c = GetParam();
  const CliRun run = RunCli(CliCall{c.args, c.locale, {}, {}});
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.err, c.err);
  EXPECT_EQ(run.status, c.status);
}

const std::string kInvalid = "Das Gewicht ist ungültig!\n";

INSTANTIATE_TEST_SUITE_P(
    Cli, WholeRun,
    testing::Values(
        WholeRunCase{
            "FiftyGramsOneSolution",
            {"50"},
            "de_DE.UTF-8",
            0,
            "6 Münzen (Gesamtwert 1100 Cent / 11 Euro) 5 * 2 Euro + 1 * 1 Euro  = 50 Gramm\n"
            "1 genaue Lösungen gefunden\n\n",
            ""},
        WholeRunCase{
            "SixteenGramsAllSolutionsSmallFirst",
            {"--all", "--order", "small", "16"},
            "de_DE.UTF-8",
            0,
            "3 Münzen (Gesamtwert 70 Cent / 0,7 Euro) 2 * 10 Cent + 1 * 50 Cent  = 16 Gramm\n"
            "2 Münzen (Gesamtwert 300 Cent / 3 Euro) 1 * 1 Euro + 1 * 2 Euro  = 16 Gramm\n"
            "2 genaue Lösungen gefunden\n\n",
            ""},
        WholeRunCase{"WideningWithOnlyTwoEuro",
                     {"--coins=200", "--all", "5"},
                     "de_DE.UTF-8",
                     0,
                     "0 genaue Lösungen gefunden\n"
                     "0 Lösungen mit einer Abweichung von maximal 0,01 Gramm gefunden\n"
                     "0 Lösungen mit einer Abweichung von maximal 0,1 Gramm gefunden\n"
                     "0 Lösungen mit einer Abweichung von maximal 1 Gramm gefunden\n\n",
                     ""},
        WholeRunCase{"OnlyOneCentFoundAtOneGram",
                     {"--coins", "1", "--all", "30"},
                     "de_DE.UTF-8",
                     0,
                     "0 genaue Lösungen gefunden\n"
                     "0 Lösungen mit einer Abweichung von maximal 0,01 Gramm gefunden\n"
                     "0 Lösungen mit einer Abweichung von maximal 0,1 Gramm gefunden\n"
                     "13 Münzen (Gesamtwert 13 Cent / 0,13 Euro) 13 * 1 Cent  = 29,9 Gramm\n"
                     "1 Lösungen mit einer Abweichung von maximal 1 Gramm gefunden\n\n",
                     ""},
        WholeRunCase{"NegativeWeightAfterDoubleDash",
                     {"--", "-0,5"},
                     "de_DE.UTF-8",
                     0,
                     "0 genaue Lösungen gefunden\n"
                     "0 Lösungen mit einer Abweichung von maximal 0,01 Gramm gefunden\n"
                     "0 Lösungen mit einer Abweichung von maximal 0,1 Gramm gefunden\n"
                     "0 Münzen (Gesamtwert 0 Cent / 0 Euro = 0 Gramm\n"
                     "1 Lösungen mit einer Abweichung von maximal 1 Gramm gefunden\n\n",
                     ""},
        WholeRunCase{"OddHundredthsReducedWithNotice",
                     {"--coins", "none", "23,15"},
                     "de_DE.UTF-8",
                     0,
                     "0 genaue Lösungen gefunden\n"
                     "0 Lösungen mit einer Abweichung von maximal 0,01 Gramm gefunden\n"
                     "0 Lösungen mit einer Abweichung von maximal 0,1 Gramm gefunden\n"
                     "0 Lösungen mit einer Abweichung von maximal 1 Gramm gefunden\n\n",
                     "Das eingegebene Gewicht wurde um ein hundertstel Gramm verringert.\n"},
        WholeRunCase{"EnglishSeparators",
                     {" 22.99 "},
                     "en_US.UTF-8",
                     0,
                     "0 genaue Lösungen gefunden\n"
                     "4 Münzen (Gesamtwert 307 Cent / 3.07 Euro) 1 * 2 Euro + 1 * 1 Euro + 1 * 5 "
                     "Cent + 1 * 2 Cent  = 22.98 Gramm\n"
                     "1 Lösungen mit einer Abweichung von maximal 0.01 Gramm gefunden\n\n",
                     ""},
        WholeRunCase{"FullStopInvalidInGerman", {"23.15"}, "de_DE.UTF-8", 1, "", kInvalid},
        WholeRunCase{"CommaInvalidInEnglish", {"23,15"}, "en_US.UTF-8", 1, "", kInvalid},
        WholeRunCase{"NotANumberInvalid", {"nan"}, "de_DE.UTF-8", 1, "", kInvalid}),
    [](const testing::TestParamInfo<WholeRunCase>& info) { return info.param.name; });

struct UsageErrorCase {
  const char* name;
  std::vector<std::string> args;
};

class UsageError : public testing::TestWithParam<UsageErrorCase> {};

TEST_P(UsageError, ExitsWithStatusTwoAndUsage) {
  const CliRun run = RunCli(CliCall{GetParam().args, "de_DE.UTF-8", {}, {}});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("ravelind-cli: ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find("Aufruf: ravelind-cli"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cli, UsageError,
    testing::Values(UsageErrorCase{"UnknownOption", {"--frobnicate", "50"}},
                    UsageErrorCase{"NoSuchCoin", {"--coins", "3", "50"}},
                    UsageErrorCase{"EmptyCoinItem", {"--coins", "1,,2", "50"}},
                    UsageErrorCase{"UnknownOrder", {"--order", "medium", "50"}},
                    UsageErrorCase{"MissingOptionValue", {"--coins"}},
                    UsageErrorCase{"NoWeight", {}}, UsageErrorCase{"TwoWeights", {"50", "60"}}),
    [](const testing::TestParamInfo<UsageErrorCase>& info) { return info.param.name; });

TEST(Cli, HelpGoesToStdout) {
  const CliRun run = RunCli(CliCall{{"--help"}, "de_DE.UTF-8", {}, {}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind("Aufruf: ravelind-cli", 0), 0u);
  EXPECT_EQ(run.err, "");
}

// Splits at line feeds; the text ends with one.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  EXPECT_EQ(start, text.size()) << "output does not end with a line feed";
  return lines;
}

TEST(Cli, InterruptStopsLikeTheStopClick) {
  // 1000 g in all solutions runs far longer than the test waits.
  const CliRun run = RunCli(CliCall{{"--all", "1000"}, "de_DE.UTF-8", 1, {}});
  EXPECT_EQ(run.status, 130);
  EXPECT_EQ(run.err, "");
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_GE(lines.size(), 4u);
  const std::size_t n = lines.size();
  // The stop click's empty line, the interrupted pass's summary, the stopped click's empty line.
  EXPECT_EQ(lines[n - 1], "");
  EXPECT_EQ(lines[n - 3], "");
  EXPECT_EQ(lines[n - 2], std::to_string(n - 3) + " genaue Lösungen gefunden");
  for (std::size_t i = 0; i + 3 < n; ++i)
    EXPECT_NE(lines[i].find(" Münzen (Gesamtwert "), std::string::npos) << lines[i];
}

TEST(Cli, ClosedStdoutEndsQuietly) {
  const CliRun run = RunCli(CliCall{{"--all", "1000"}, "de_DE.UTF-8", {}, 1});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
}

}  // namespace
