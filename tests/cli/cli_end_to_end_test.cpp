// SPDX-License-Identifier: MIT
// Runs the real ravelind-cli binary and compares its whole stdout, stderr and exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Where the program's stdout goes.
enum class Stdout {
  Pipe,             // read by the test as fast as it comes
  SlowNonBlocking,  // a pipe in non-blocking mode, read in small pieces with pauses
  DevFull,
  Closed,
  ReadOnly,         // /dev/null opened for reading
  SizeLimitedFile,  // a file, with the file size limit at kFileSizeLimit
};

constexpr rlim_t kFileSizeLimit = 100000;

struct CliCall {
  std::vector<std::string> args;
  std::string locale = "de_DE.UTF-8";
  Stdout out = Stdout::Pipe;
  bool closeStdinAndStderr = false;
  // Starts the program with SIGHUP ignored, as nohup does.
  bool hangupIgnored = false;
  // Sends `signal` once stdout holds this many bytes (the calculation is then running).
  std::optional<std::size_t> signalAfterBytes = std::nullopt;
  int signal = SIGINT;
  // Closes the read end of stdout once it holds this many bytes, as `| head -c N` does.
  std::optional<std::size_t> closeAfterBytes = std::nullopt;
};

struct CliRun {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

int StatusOf(int waitStatus) {
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

// A running ravelind-cli. The test holds the read ends of its stdout (when that is a pipe)
// and stderr.
class CliProcess {
 public:
  explicit CliProcess(const CliCall& call) : call_(call) {
    int outPipe[2], errPipe[2];
    EXPECT_EQ(pipe(outPipe), 0);
    EXPECT_EQ(pipe(errPipe), 0);
    if (call.out == Stdout::SlowNonBlocking)
      fcntl(outPipe[1], F_SETFL, fcntl(outPipe[1], F_GETFL) | O_NONBLOCK);
    int file = -1;
    if (call.out == Stdout::SizeLimitedFile) {
      std::string path = testing::TempDir() + "ravelind-cli-XXXXXX";
      file = mkstemp(path.data());
      EXPECT_GE(file, 0);
      unlink(path.c_str());
    }
    pid_ = fork();
    if (pid_ == 0) {
      if (call.closeStdinAndStderr) close(STDIN_FILENO);
      switch (call.out) {
        case Stdout::Pipe:
        case Stdout::SlowNonBlocking:
          dup2(outPipe[1], STDOUT_FILENO);
          break;
        case Stdout::DevFull:
          dup2(open("/dev/full", O_WRONLY), STDOUT_FILENO);
          break;
        case Stdout::Closed:
          close(STDOUT_FILENO);
          break;
        case Stdout::ReadOnly:
          dup2(open("/dev/null", O_RDONLY), STDOUT_FILENO);
          break;
        case Stdout::SizeLimitedFile: {
          dup2(file, STDOUT_FILENO);
          const rlimit limit{kFileSizeLimit, kFileSizeLimit};
          setrlimit(RLIMIT_FSIZE, &limit);
          break;
        }
      }
      if (call.closeStdinAndStderr)
        close(STDERR_FILENO);
      else
        dup2(errPipe[1], STDERR_FILENO);
      for (int fd = STDERR_FILENO + 1; fd < 64; ++fd) close(fd);
      if (call.hangupIgnored) signal(SIGHUP, SIG_IGN);
      setenv("LC_ALL", call.locale.c_str(), 1);
      std::vector<char*> argv{const_cast<char*>(RAVELIND_CLI_PATH)};
      for (const std::string& arg : call.args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    errFd_ = errPipe[0];
    if (call.out == Stdout::Pipe || call.out == Stdout::SlowNonBlocking)
      outFd_ = outPipe[0];
    else
      close(outPipe[0]);
    file_ = file;
  }

  ~CliProcess() {
    if (!status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {outFd_, errFd_, file_})
      if (fd >= 0) close(fd);
  }

  pid_t pid() const { return pid_; }
  int outFd() const { return outFd_; }

  void CloseStdout() {
    close(outFd_);
    outFd_ = -1;
  }

  // Waits up to `limit` for the program to end; nullopt while it still runs.
  std::optional<int> Wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!status_) {
      int waitStatus = 0;
      if (waitpid(pid_, &waitStatus, WNOHANG) == pid_)
        status_ = StatusOf(waitStatus);
      else if (std::chrono::steady_clock::now() >= deadline)
        break;
      else
        std::this_thread::sleep_for(1ms);
    }
    return status_;
  }

  // Reads stdout and stderr until the program has closed both, then waits for its end.
  CliRun Collect() {
    CliRun run;
    bool signalled = false;
    const bool slow = call_.out == Stdout::SlowNonBlocking;
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while ((fds[0].fd >= 0 || fds[1].fd >= 0) && std::chrono::steady_clock::now() < deadline) {
      if (poll(fds, 2, 1000) < 0) break;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
        char buffer[65536];
        const ssize_t n = read(fds[i].fd, buffer, i == 0 && slow ? 4096 : sizeof buffer);
        if (n <= 0) {
          close(fds[i].fd);
          fds[i].fd = -1;
          continue;
        }
        (i == 0 ? run.out : run.err).append(buffer, static_cast<std::size_t>(n));
      }
      if (slow) std::this_thread::sleep_for(2ms);
      if (call_.signalAfterBytes && !signalled && run.out.size() >= *call_.signalAfterBytes) {
        kill(pid_, call_.signal);
        signalled = true;
      }
      if (call_.closeAfterBytes && fds[0].fd >= 0 && run.out.size() >= *call_.closeAfterBytes) {
        close(fds[0].fd);
        fds[0].fd = -1;
      }
    }
    outFd_ = fds[0].fd;
    errFd_ = fds[1].fd;
    if (outFd_ >= 0 || errFd_ >= 0) ADD_FAILURE() << "ravelind-cli did not end within 60 s";
    run.status = Wait(60s).value_or(-1);
    if (file_ >= 0) {
      char buffer[65536];
      for (ssize_t n;
           (n = pread(file_, buffer, sizeof buffer, static_cast<off_t>(run.out.size()))) > 0;)
        run.out.append(buffer, static_cast<std::size_t>(n));
    }
    return run;
  }

 private:
  CliCall call_;
  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  int file_ = -1;
  std::optional<int> status_;
};

CliRun RunCli(const CliCall& call) {
  CliProcess process(call);
  return process.Collect();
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
  const CliRun run = RunCli({.args = c.args, .locale = c.locale});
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
  const CliRun run = RunCli({.args = GetParam().args});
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
                    UsageErrorCase{"NoWeight", {}}, UsageErrorCase{"TwoWeights", {"50", "60"}},
                    UsageErrorCase{"CountWithValue", {"--count=1", "50"}},
                    // Qt's application object would have taken this and the next argument.
                    UsageErrorCase{"QtDebuggerOption", {"16", "-qmljsdebugger", "17"}}),
    [](const testing::TestParamInfo<UsageErrorCase>& info) { return info.param.name; });

TEST(Cli, HelpGoesToStdout) {
  const CliRun run = RunCli({.args = {"--help"}});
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

TEST(Cli, VersionGoesToStdout) {
  const CliRun run = RunCli({.args = {"--version"}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "ravelind-cli " RAVELIND_VERSION "\n");
  EXPECT_EQ(run.err, "");
}

TEST(Cli, ReaderGoneEndsQuietly) {
  const CliRun run = RunCli({.args = {"--all", "1000"}, .closeAfterBytes = 1});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
}

// The system's reason for `error` as the program words it: in the child's locale where the
// C library has it, in English otherwise.
std::string Reason(int error) {
  locale_t locale = newlocale(LC_ALL_MASK, "de_DE.UTF-8", nullptr);
  if (locale == nullptr) locale = newlocale(LC_ALL_MASK, "C", nullptr);
  std::string reason = strerror_l(error, locale);
  freelocale(locale);
  return reason;
}

// The first lines of an all-solutions run at 1000 g, far more than any run below writes
// before it is stopped.
class AllSolutions : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    const CliRun run = RunCli({.args = {"--all", "1000"}, .closeAfterBytes = 8 << 20});
    text_ = new std::string(run.out.substr(0, run.out.rfind('\n') + 1));
    lines_ = new std::vector<std::string>(Lines(*text_));
  }
  static void TearDownTestSuite() {
    delete text_;
    delete lines_;
  }

  // An exact prefix of the uninterrupted run, then the stop click's empty line, the summary
  // of the stopped pass and the stopped click's empty line.
  static void ExpectPrefixAndStopLines(const std::string& out) {
    const std::vector<std::string> lines = Lines(out);
    ASSERT_GE(lines.size(), 3u);
    const std::size_t solutions = lines.size() - 3;
    EXPECT_EQ(lines[solutions], "");
    EXPECT_EQ(lines[solutions + 1], std::to_string(solutions) + " genaue Lösungen gefunden");
    EXPECT_EQ(lines[solutions + 2], "");
    ASSERT_LE(solutions, lines_->size());
    const auto [mismatch, unused] = std::mismatch(
        lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(solutions), lines_->begin());
    EXPECT_EQ(mismatch - lines.begin(), static_cast<std::ptrdiff_t>(solutions))
        << "first differing line: " << *mismatch;
  }

  static std::string* text_;
  static std::vector<std::string>* lines_;
};

std::string* AllSolutions::text_ = nullptr;
std::vector<std::string>* AllSolutions::lines_ = nullptr;

struct WriteErrorCase {
  const char* name;
  Stdout out;
  int error;
};

class WriteError : public AllSolutions, public testing::WithParamInterface<WriteErrorCase> {};

TEST_P(WriteError, IsReportedAndEndsTheRun) {
  const WriteErrorCase& c = GetParam();
  const CliRun run = RunCli({.args = {"--all", "1000"}, .out = c.out});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err, "ravelind-cli: Fehler beim Schreiben auf die Standardausgabe: " +
                         Reason(c.error) + "\n");
  if (c.out == Stdout::SizeLimitedFile) {
    EXPECT_EQ(run.out, text_->substr(0, kFileSizeLimit));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cli, WriteError,
    testing::Values(WriteErrorCase{"FullDevice", Stdout::DevFull, ENOSPC},
                    WriteErrorCase{"ClosedStdout", Stdout::Closed, EBADF},
                    WriteErrorCase{"ReadOnlyStdout", Stdout::ReadOnly, EBADF},
                    WriteErrorCase{"FileSizeLimit", Stdout::SizeLimitedFile, EFBIG}),
    [](const testing::TestParamInfo<WriteErrorCase>& info) { return info.param.name; });

// Runs that must write exactly what the same call on a plain pipe writes.
struct IntactOutputCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> extraArgs;
  Stdout out;
  bool closeStdinAndStderr;
  // Sent SIGHUP while it runs, with SIGHUP ignored from the start.
  bool hangupIgnored = false;
};

class IntactOutput : public testing::TestWithParam<IntactOutputCase> {};

TEST_P(IntactOutput, MatchesThePlainRun) {
  const IntactOutputCase& c = GetParam();
  const CliRun plain = RunCli({.args = c.args});
  std::vector<std::string> args = c.extraArgs;
  args.insert(args.end(), c.args.begin(), c.args.end());
  CliCall call{.args = args, .out = c.out, .closeStdinAndStderr = c.closeStdinAndStderr};
  if (c.hangupIgnored) {
    call.hangupIgnored = true;
    call.signalAfterBytes = 1;
    call.signal = SIGHUP;
  }
  const CliRun run = RunCli(call);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.size(), plain.out.size());
  EXPECT_TRUE(run.out == plain.out);
  // The notices stay; the progress lines may come between them.
  if (!c.closeStdinAndStderr) {
    EXPECT_NE(run.err.find(plain.err), std::string::npos) << run.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cli, IntactOutput,
    testing::Values(
        IntactOutputCase{
            "NonBlockingPipeSlowReader", {"--all", "100"}, {}, Stdout::SlowNonBlocking, false},
        IntactOutputCase{"ClosedStdinAndStderr", {"--all", "23,15"}, {}, Stdout::Pipe, true},
        IntactOutputCase{
            "Progress", {"--all", "--order=small", "100,05"}, {"--progress"}, Stdout::Pipe, false},
        IntactOutputCase{
            "HangupIgnoredByTheCaller", {"--all", "150"}, {}, Stdout::Pipe, false, true}),
    [](const testing::TestParamInfo<IntactOutputCase>& info) { return info.param.name; });

class StopSignal : public AllSolutions, public testing::WithParamInterface<int> {};

TEST_P(StopSignal, AtARandomMomentActsAsTheStopClick) {
  const int signal = GetParam();
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  for (int i = 0; i < 3; ++i) {
    const std::size_t after = std::uniform_int_distribution<std::size_t>(1, 4 << 20)(random);
    SCOPED_TRACE("signal after " + std::to_string(after) + " bytes");
    const CliRun run =
        RunCli({.args = {"--all", "1000"}, .signalAfterBytes = after, .signal = signal});
    EXPECT_EQ(run.status, 128 + signal);
    EXPECT_EQ(run.err, "");
    ExpectPrefixAndStopLines(run.out);
  }
}

INSTANTIATE_TEST_SUITE_P(Cli, StopSignal, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

// A stop signal while the program waits for a reader that does not read.
enum class Then { ReaderReads, SecondSignal, ReaderGoes };

struct BlockedCase {
  const char* name;
  int first;
  Then then;
  int second;
};

class StopSignalWhileBlocked : public AllSolutions,
                               public testing::WithParamInterface<BlockedCase> {};

TEST_P(StopSignalWhileBlocked, LosesNothingAndEndsWithTheFirstSignalsStatus) {
  const BlockedCase& c = GetParam();
  CliProcess process({.args = {"--all", "1000"}});
  const int capacity = fcntl(process.outFd(), F_GETPIPE_SZ);
  int queued = 0;
  for (const auto deadline = std::chrono::steady_clock::now() + 30s;
       queued < capacity && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(1ms);
    ASSERT_EQ(ioctl(process.outFd(), FIONREAD, &queued), 0);
  }
  ASSERT_EQ(queued, capacity) << "the program never filled the pipe";
  std::this_thread::sleep_for(50ms);

  kill(process.pid(), c.first);
  // The lines of the stopped pass still have to be written.
  EXPECT_EQ(process.Wait(200ms), std::nullopt);
  switch (c.then) {
    case Then::ReaderReads: {
      const CliRun run = process.Collect();
      EXPECT_EQ(run.status, 128 + c.first);
      ExpectPrefixAndStopLines(run.out);
      break;
    }
    case Then::SecondSignal:
      kill(process.pid(), c.second);
      EXPECT_EQ(process.Wait(30s), 128 + c.first);
      break;
    case Then::ReaderGoes:
      process.CloseStdout();
      EXPECT_EQ(process.Wait(30s), 128 + c.first);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cli, StopSignalWhileBlocked,
    testing::Values(BlockedCase{"HangupThenRead", SIGHUP, Then::ReaderReads, 0},
                    BlockedCase{"InterruptTwice", SIGINT, Then::SecondSignal, SIGINT},
                    BlockedCase{"TerminateThenInterrupt", SIGTERM, Then::SecondSignal, SIGINT},
                    BlockedCase{"InterruptThenReaderGone", SIGINT, Then::ReaderGoes, 0}),
    [](const testing::TestParamInfo<BlockedCase>& info) { return info.param.name; });

// --count writes what the listing writes less its solution lines, pass by pass.
class CountMatchesListing : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(CountMatchesListing, SummariesAndEmptyLines) {
  std::vector<std::string> all = GetParam(), count = GetParam();
  all.insert(all.begin(), "--all");
  count.insert(count.begin(), "--count");
  const CliRun listing = RunCli({.args = all});
  std::string expected;
  for (const std::string& line : Lines(listing.out))
    if (!line.ends_with(" Gramm")) expected += line + "\n";
  const CliRun run = RunCli({.args = count});
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(run.err, listing.err);
  EXPECT_EQ(run.status, listing.status);
}

INSTANTIATE_TEST_SUITE_P(Cli, CountMatchesListing,
                         testing::Values(std::vector<std::string>{"200"},
                                         std::vector<std::string>{"--order=small", "150,03"},
                                         std::vector<std::string>{"--coins", "1", "2,2"},
                                         std::vector<std::string>{"--coins", "1,2", "--order",
                                                                  "small", "9,1"},
                                         std::vector<std::string>{"--coins", "50,100,200", "20000"},
                                         std::vector<std::string>{"--coins", "100,200", "100000,4"},
                                         std::vector<std::string>{"--coins", "none", "23,15"},
                                         std::vector<std::string>{"--", "-0,5"}));

TEST(Cli, CountOfOneKilogramWithoutAll) {
  const CliRun run = RunCli({.args = {"--count", "1000"}});
  EXPECT_EQ(run.out, "14254533266 genaue Lösungen gefunden\n\n");
  EXPECT_EQ(run.status, 0);
}

// Where the roundings decide every sum the count visits every line's vector; a stop signal
// ends it as it ends the listing, with the count so far.
TEST(Cli, StopSignalEndsALongCountWithTheCountSoFar) {
  CliProcess process({.args = {"--count", "10000"}});
  std::this_thread::sleep_for(300ms);
  kill(process.pid(), SIGINT);
  const CliRun run = process.Collect();
  EXPECT_EQ(run.status, 128 + SIGINT);
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 3u) << run.out;
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[2], "");
  const std::string suffix = " genaue Lösungen gefunden";
  ASSERT_TRUE(lines[1].ends_with(suffix)) << lines[1];
  const std::string count = lines[1].substr(0, lines[1].size() - suffix.size());
  EXPECT_FALSE(count.empty());
  EXPECT_EQ(count.find_first_not_of("0123456789"), std::string::npos) << count;
  EXPECT_NE(count, "0");
}

}  // namespace
