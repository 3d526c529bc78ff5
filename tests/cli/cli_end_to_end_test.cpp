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
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Where the program's stdout goes.
enum class Stdout {
  // The test reads this pipe only as fast as the program writes to it.
  Pipe,             // read by the test as fast as it comes
  SlowNonBlocking,  // a pipe in non-blocking mode, read in small pieces with pauses
  // Every write to /dev/full fails with ENOSPC.
  DevFull,
  // The child closes descriptor 1, so every write to stdout fails with EBADF.
  Closed,
  ReadOnly,         // /dev/null opened for reading
  SizeLimitedFile,  // a file, with the file size limit at kFileSizeLimit
};

// RLIMIT_FSIZE counts bytes. WriteError expects the file to hold exactly this many bytes of the
// run's output.
constexpr rlim_t kFileSizeLimit = 100000;

// One call of the program. The tests fill it with designated initializers and leave the other
// members at these defaults.
struct CliCall {
  std::vector<std::string> args;
  // The child sets this as LC_ALL, which overrides every other locale variable.
  std::string locale = "de_DE.UTF-8";
  Stdout out = Stdout::Pipe;
  // The child closes descriptors 0 and 2, not only redirects them.
  bool closeStdinAndStderr = false;
  // Starts the program with SIGHUP ignored, as nohup does.
  bool hangupIgnored = false;
  // Sends `signal` once stdout holds this many bytes (the calculation is then running).
  std::optional<std::size_t> signalAfterBytes = std::nullopt;
  int signal = SIGINT;
  // Closes the read end of stdout once it holds this many bytes, as `| head -c N` does.
  std::optional<std::size_t> closeAfterBytes = std::nullopt;
  // What stdin reads (a file holding `input`, or the file at `stdinPath`); else /dev/null
  // or, with closeStdin, nothing.
  std::optional<std::string> input = std::nullopt;
  // Used only when neither `input` nor thenZerosForever is set.
  std::string stdinPath = "/dev/null";
  bool closeStdin = false;
  // Stdin a pipe that gives `input`, then NUL bytes without end, as /dev/zero does.
  bool thenZerosForever = false;
};

// What one finished call gave back: the status as StatusOf words it, and all of stdout and stderr.
struct CliRun {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// This is the shell's convention. A normal exit gives its code, and a death by SIGINT gives 130.
int StatusOf(int waitStatus) {
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

// A running ravelind-cli. The test holds the read ends of its stdout (when that is a pipe)
// and stderr.
class CliProcess {
 public:
  // Prepares the stdin source, the stdout target and the stderr pipe, then forks the program. The
  // parent keeps only the read ends it needs.
  explicit CliProcess(const CliCall& call) : call_(call) {
    int outPipe[2], errPipe[2];
    EXPECT_EQ(pipe(outPipe), 0);
    EXPECT_EQ(pipe(errPipe), 0);
    // The child's stdout shares the O_NONBLOCK flag through dup2, so the program's writes can fail
    // with EAGAIN when the slow reader lags behind.
    if (call.out == Stdout::SlowNonBlocking)
      fcntl(outPipe[1], F_SETFL, fcntl(outPipe[1], F_GETFL) | O_NONBLOCK);
    int in = -1;
    // A separate writer process feeds the pipe, so the test never blocks writing to the program's
    // stdin.
    if (call.thenZerosForever) {
      int pipeFds[2];
      EXPECT_EQ(pipe(pipeFds), 0);
      writer_ = fork();
      if (writer_ == 0) {
        // The writer would otherwise hold the write ends of the stdout and stderr pipes, and
        // Collect would never see them close.
        for (int fd = STDERR_FILENO + 1; fd < 64; ++fd)
          if (fd != pipeFds[1]) close(fd);
        const std::string head = call.input.value_or("");
        // Zeros follow only when the whole head went out. The loop ends when a write fails once
        // the program has closed its read end.
        if (write(pipeFds[1], head.data(), head.size()) == static_cast<ssize_t>(head.size())) {
          static const char zeros[65536] = {};
          while (write(pipeFds[1], zeros, sizeof zeros) > 0) {
          }
        }
        // _exit skips the test runner's exit handlers and stdio flushing in the forked copy.
        _exit(0);
      }
      // After this only the writer holds the write end, so its end is the end of the pipe.
      close(pipeFds[1]);
      in = pipeFds[0];
    } else if (call.input) {
      // The file is unlinked at once and lives on through the descriptor. The seek back to 0 lets
      // the child read it from the start, since both share the same offset.
      std::string path = testing::TempDir() + "ravelind-cli-in-XXXXXX";
      in = mkstemp(path.data());
      EXPECT_GE(in, 0);
      unlink(path.c_str());
      EXPECT_EQ(write(in, call.input->data(), call.input->size()),
                static_cast<ssize_t>(call.input->size()));
      lseek(in, 0, SEEK_SET);
    } else {
      in = open(call.stdinPath.c_str(), O_RDONLY);
      EXPECT_GE(in, 0);
    }
    int file = -1;
    // The output file is unlinked too. Collect reads it back through file_ after the run.
    if (call.out == Stdout::SizeLimitedFile) {
      std::string path = testing::TempDir() + "ravelind-cli-XXXXXX";
      file = mkstemp(path.data());
      EXPECT_GE(file, 0);
      unlink(path.c_str());
    }
    pid_ = fork();
    if (pid_ == 0) {
      // With closeStdin the program finds descriptor 0 closed, not merely empty.
      if (call.closeStdinAndStderr || call.closeStdin)
        close(STDIN_FILENO);
      else
        dup2(in, STDIN_FILENO);
      switch (call.out) {
        case Stdout::Pipe:
        case Stdout::SlowNonBlocking:
          dup2(outPipe[1], STDOUT_FILENO);
          break;
        case Stdout::DevFull:
          // open takes the lowest free descriptor. The loop below closes that extra copy after
          // dup2.
          dup2(open("/dev/full", O_WRONLY), STDOUT_FILENO);
          break;
        case Stdout::Closed:
          close(STDOUT_FILENO);
          break;
        case Stdout::ReadOnly:
          // The descriptor is readable only, so every write to it fails with EBADF.
          dup2(open("/dev/null", O_RDONLY), STDOUT_FILENO);
          break;
        case Stdout::SizeLimitedFile: {
          dup2(file, STDOUT_FILENO);
          // The limit is set only in the child, so the test process keeps its own limit. Soft and
          // hard limits are equal.
          const rlimit limit{kFileSizeLimit, kFileSizeLimit};
          setrlimit(RLIMIT_FSIZE, &limit);
          break;
        }
      }
      if (call.closeStdinAndStderr)
        close(STDERR_FILENO);
      else
        dup2(errPipe[1], STDERR_FILENO);
      // Closes the test's pipe ends and temporary files that the child inherited, so each pipe
      // ends as soon as the program and the writer close theirs.
      for (int fd = STDERR_FILENO + 1; fd < 64; ++fd) close(fd);
      // An ignored disposition survives execv, as it does under nohup.
      if (call.hangupIgnored) signal(SIGHUP, SIG_IGN);
      setenv("LC_ALL", call.locale.c_str(), 1);
      std::vector<char*> argv{const_cast<char*>(RAVELIND_CLI_PATH)};
      for (const std::string& arg : call.args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      // Reached only when execv fails. 127 is the shell's status for a command that could not be
      // run.
      _exit(127);
    }
    // The parent drops its write ends, or its reads would never see end of file.
    close(outPipe[1]);
    close(errPipe[1]);
    if (in >= 0) close(in);
    errFd_ = errPipe[0];
    // In the other stdout modes there is nothing to read, so the read end is closed at once.
    if (call.out == Stdout::Pipe || call.out == Stdout::SlowNonBlocking)
      outFd_ = outPipe[0];
    else
      close(outPipe[0]);
    file_ = file;
  }

  // An unreaped program is killed, so a failed assertion does not leave it running. Its stdin
  // writer is reaped as well.
  ~CliProcess() {
    if (!status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    // The program has closed its end of the pipe: the writer ends with SIGPIPE.
    if (writer_ > 0) waitpid(writer_, nullptr, 0);
    for (int fd : {outFd_, errFd_, file_})
      if (fd >= 0) close(fd);
  }

  pid_t pid() const { return pid_; }
  int outFd() const { return outFd_; }

  // The program's next write to stdout then fails, as when a pager or head quits.
  void CloseStdout() {
    close(outFd_);
    outFd_ = -1;
  }

  // Waits up to `limit` for the program to end; nullopt while it still runs.
  std::optional<int> Wait(std::chrono::milliseconds limit) {
    // Polls with WNOHANG every millisecond. Once the program is reaped, status_ holds the status,
    // so later calls return it without another waitpid.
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
    // Reads both streams until both close or 60 s pass, then reaps the program. It also sends the
    // signal and closes stdout at the byte counts the call sets.
    CliRun run;
    bool signalled = false;
    const bool slow = call_.out == Stdout::SlowNonBlocking;
    // poll ignores entries with a negative descriptor, so a stream that is closed or not a pipe
    // drops out without changing the array.
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while ((fds[0].fd >= 0 || fds[1].fd >= 0) && std::chrono::steady_clock::now() < deadline) {
      // Any poll error ends the collection. The one-second timeout lets the deadline be checked
      // while the program is silent.
      if (poll(fds, 2, 1000) < 0) break;
      for (int i = 0; i < 2; ++i) {
        // POLLHUP is taken too, so a closed stream is read once more and gives the 0 that ends it.
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
        char buffer[65536];
        // Slow mode reads at most 4096 bytes and then sleeps 2 ms, so the pipe fills and the
        // program meets EAGAIN.
        const ssize_t n = read(fds[i].fd, buffer, i == 0 && slow ? 4096 : sizeof buffer);
        // End of file or a read error: the stream is closed and no longer watched.
        if (n <= 0) {
          close(fds[i].fd);
          fds[i].fd = -1;
          continue;
        }
        (i == 0 ? run.out : run.err).append(buffer, static_cast<std::size_t>(n));
      }
      if (slow) std::this_thread::sleep_for(2ms);
      // The threshold counts the bytes the test has received, not the bytes the program has
      // written, and the signal goes out only once.
      if (call_.signalAfterBytes && !signalled && run.out.size() >= *call_.signalAfterBytes) {
        kill(pid_, call_.signal);
        signalled = true;
      }
      // Closing the read end makes the program's later writes fail with EPIPE.
      if (call_.closeAfterBytes && fds[0].fd >= 0 && run.out.size() >= *call_.closeAfterBytes) {
        close(fds[0].fd);
        fds[0].fd = -1;
      }
    }
    // Streams still open after the deadline stay in the members, so the destructor closes them.
    outFd_ = fds[0].fd;
    errFd_ = fds[1].fd;
    if (outFd_ >= 0 || errFd_ >= 0) ADD_FAILURE() << "ravelind-cli did not end within 60 s";
    // -1 stands for a program still running after 60 more seconds. The destructor then kills it.
    run.status = Wait(60s).value_or(-1);
    // run.out is empty here because stdout was not a pipe. The offset therefore walks the file
    // from its start as the text grows.
    if (file_ >= 0) {
      char buffer[65536];
      for (ssize_t n;
           (n = pread(file_, buffer, sizeof buffer, static_cast<off_t>(run.out.size()))) > 0;)
        run.out.append(buffer, static_cast<std::size_t>(n));
    }
    return run;
  }

 private:
  // A copy, so a call built as a temporary in RunCli stays valid.
  CliCall call_;
  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  int file_ = -1;
  pid_t writer_ = -1;
  // Empty until waitpid has reaped the program.
  std::optional<int> status_;
};

// A signal sent before the program has installed its handlers ends it without a word: under a
// loaded machine or the sanitizers that start can take longer than any fixed wait. The kernel
// lists the caught signals in /proc; the run gets `ms` more to find something to stop.
void WaitUntilCatching(pid_t pid, int signal, std::chrono::milliseconds ms) {
  // SigCgt is a hexadecimal mask in which signal n is bit n - 1. SIGINT (2) is 0x2.
  const std::uint64_t bit = std::uint64_t{1} << (signal - 1);
  // The wait gives up after 30 s and still sleeps `ms`, so the signal goes out in any case.
  for (const auto deadline = std::chrono::steady_clock::now() + 30s;
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(1ms)) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    std::uint64_t caught = 0;
    while (std::getline(status, line))
      if (line.starts_with("SigCgt:")) caught = std::stoull(line.substr(7), nullptr, 16);
    if (caught & bit) break;
  }
  std::this_thread::sleep_for(ms);
}

// Builds the process and collects it at once, with no waiting or signals between the two steps.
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
  // Stdin is /dev/null and stdout a pipe read at full speed.
  const CliRun run = RunCli({.args = c.args, .locale = c.locale});
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.err, c.err);
  EXPECT_EQ(run.status, c.status);
}

// Expected stderr for a weight the parser rejects. Those runs exit with status 1 and write nothing
// to stdout.
const std::string kInvalid = "Das Gewicht ist ungültig!\n";
// Expected stderr of a run that a stop signal ended.
const std::string kStoppedNotice =
    "Abgebrochen: Die letzte Zahl zählt nur die bis dahin gefundenen Lösungen.\n";

// 23,15 is at least 23 g with an odd hundredths digit, so it becomes 23,14 with the reduction
// notice. 22.99 stays below 23, keeps its digits and finds the 22,98 line only at 0,01 g. 1e9 is
// capped at the maximum.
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
        WholeRunCase{"GermanDecimalComma",
                     {"23,15"},
                     "de_DE.UTF-8",
                     0,
                     "6 Münzen (Gesamtwert 211 Cent / 2,11 Euro) 1 * 2 Euro + 1 * 5 Cent + 2 * 2 "
                     "Cent + 2 * 1 Cent  = 23,14 Gramm\n"
                     "1 genaue Lösungen gefunden\n\n",
                     "Das eingegebene Gewicht wurde um ein hundertstel Gramm verringert.\n"},
        WholeRunCase{"EnglishDecimalPoint",
                     {"23.15"},
                     "en_US.UTF-8",
                     0,
                     "6 Münzen (Gesamtwert 211 Cent / 2.11 Euro) 1 * 2 Euro + 1 * 5 Cent + 2 * 2 "
                     "Cent + 2 * 1 Cent  = 23.14 Gramm\n"
                     "1 genaue Lösungen gefunden\n\n",
                     "Das eingegebene Gewicht wurde um ein hundertstel Gramm verringert.\n"},
        WholeRunCase{"FullStopInvalidInGerman", {"23.15"}, "de_DE.UTF-8", 1, "", kInvalid},
        WholeRunCase{"CommaInvalidInEnglish", {"23,15"}, "en_US.UTF-8", 1, "", kInvalid},
        WholeRunCase{"NotANumberInvalid", {"nan"}, "de_DE.UTF-8", 1, "", kInvalid},
        // json has no number for it, and null would not tell it from inf or nan.
        WholeRunCase{"MinusInfinityInJson",
                     {"--coins=none", "--count", "--format=json", "--", "-inf"},
                     "de_DE.UTF-8",
                     0,
                     "{\"weight\":\"-inf\",\"tolerance\":0.00000000001,\"solutions\":0}\n"
                     "{\"weight\":\"-inf\",\"tolerance\":0.01,\"solutions\":0}\n"
                     "{\"weight\":\"-inf\",\"tolerance\":0.1,\"solutions\":0}\n"
                     "{\"weight\":\"-inf\",\"tolerance\":1,\"solutions\":0}\n",
                     ""},
        WholeRunCase{"MinusInfinityInCsv",
                     {"--coins=none", "--count", "--format=csv-locale", "--", "-inf"},
                     "de_DE.UTF-8",
                     0,
                     "weight;tolerance;solutions;complete\n-inf;0,00000000001;0;1\n"
                     "-inf;0,01;0;1\n-inf;0,1;0;1\n-inf;1;0;1\n",
                     ""},
        WholeRunCase{"TheMaximumWithoutExponent",
                     {"--coins=none", "--count", "--format=csv", "1e9"},
                     "de_DE.UTF-8",
                     0,
                     "weight,tolerance,solutions,complete\n1000000,0.00000000001,0,1\n"
                     "1000000,0.01,0,1\n1000000,0.1,0,1\n1000000,1,0,1\n",
                     "Das eingegebene Gewicht wurde auf den Maximalwert (Eine Tonne bzw. eine "
                     "Million Gramm) reduziert.\n"}),
    [](const testing::TestParamInfo<WholeRunCase>& info) { return info.param.name; });

// Arguments the program must refuse before doing any work.
struct UsageErrorCase {
  const char* name;
  std::vector<std::string> args;
};

class UsageError : public testing::TestWithParam<UsageErrorCase> {};

// As GNU tools do: what is wrong, and one line that points to --help.
TEST_P(UsageError, ExitsWithStatusTwoAndPointsToHelp) {
  // Nothing but the arguments changes, so the usage check must fail before stdin or the weight is
  // used.
  const CliRun run = RunCli({.args = GetParam().args});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  // rfind with position 0 only looks at the start, so this is a prefix test.
  EXPECT_EQ(run.err.rfind("ravelind-cli: ", 0), 0u) << run.err;
  const std::string hint = "„ravelind-cli --help“ liefert weitere Informationen.\n";
  // Asserted so that the substr below cannot start before the text.
  ASSERT_GT(run.err.size(), hint.size());
  EXPECT_EQ(run.err.substr(run.err.size() - hint.size()), hint);
  // Two line feeds: the message and the hint, nothing more.
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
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
                    UsageErrorCase{"QtDebuggerOption", {"16", "-qmljsdebugger", "17"}},
                    UsageErrorCase{"UnknownFormat", {"--format", "xml", "16"}},
                    UsageErrorCase{"StdinTwice", {"-", "-"}},
                    UsageErrorCase{"WeightThenStdin", {"16", "-"}},
                    UsageErrorCase{"StdinThenWeight", {"-", "16"}}),
    [](const testing::TestParamInfo<UsageErrorCase>& info) { return info.param.name; });

// Columns of a UTF-8 line without wide characters: its code points.
std::size_t Columns(const std::string& line) {
  // UTF-8 continuation bytes have the form 10xxxxxx. Counting the other bytes counts code points:
  // "ü" (C3 BC) is one column.
  return static_cast<std::size_t>(std::count_if(line.begin(), line.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

TEST(Cli, HelpGoesToStdoutWithin80Columns) {
  const CliRun run = RunCli({.args = {"--help"}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind("Aufruf: ravelind-cli", 0), 0u);
  EXPECT_EQ(run.err, "");
  // Every line ended by a line feed is checked. Text after the last line feed is not.
  for (std::size_t start = 0, end; (end = run.out.find('\n', start)) != std::string::npos;
       start = end + 1) {
    const std::string line = run.out.substr(start, end - start);
    EXPECT_LE(Columns(line), 80u) << line;
  }
}

// Splits at line feeds; the text ends with one.
std::vector<std::string> Lines(const std::string& text) {
  // Splits a stream into lines and checks that it ends with a line feed.
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  // start equals the size only when the text is empty or its last byte is a line feed.
  EXPECT_EQ(start, text.size()) << "output does not end with a line feed";
  return lines;
}

TEST(Cli, VersionGoesToStdoutWithCopyrightAndLicence) {
  const CliRun run = RunCli({.args = {"--version"}});
  EXPECT_EQ(run.status, 0);
  // RAVELIND_VERSION is pasted in as a string literal.
  EXPECT_EQ(run.out, "ravelind-cli (Ravelind) " RAVELIND_VERSION
                     "\n"
                     "Copyright © 2026 The Ravelind developers\n"
                     "Lizenz MIT: <https://opensource.org/licenses/MIT>.\n"
                     "Dies ist freie Software: Sie können sie ändern und weitergeben.\n"
                     "Es gibt keinerlei Garantien, soweit wie es das Gesetz erlaubt.\n");
  EXPECT_EQ(run.err, "");
}

// A reader gone after one byte must be taken as a normal end. A death by SIGPIPE would give status
// 141 instead of 0.
TEST(Cli, ReaderGoneEndsQuietly) {
  const CliRun run = RunCli({.args = {"--all", "1000"}, .closeAfterBytes = 1});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
}

// The system's reason for `error` as the program words it: in the child's locale where the
// C library has it, in English otherwise.
std::string Reason(int error) {
  // newlocale returns null when the locale is not installed. C then gives the English text.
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
  // One reference run, shared by every test of the fixture. It is read up to 8 MiB and cut at its
  // last line feed, so no partial line stays.
  static void SetUpTestSuite() {
    const CliRun run = RunCli({.args = {"--all", "1000"}, .closeAfterBytes = 8 << 20});
    // Kept on the heap behind static pointers and freed in TearDownTestSuite.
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
    // The summary must count exactly the solution lines that reached stdout.
    EXPECT_EQ(lines[solutions + 1], std::to_string(solutions) + " genaue Lösungen gefunden");
    EXPECT_EQ(lines[solutions + 2], "");
    // The stopped run's solutions must fit inside the reference. Signals come at most 4 MiB in,
    // well within its 8 MiB.
    ASSERT_LE(solutions, lines_->size());
    const auto [mismatch, unused] = std::mismatch(
        lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(solutions), lines_->begin());
    // The message is built only on failure, when mismatch points at a real line of the run.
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

// Takes text_ from AllSolutions and the write-error case from the parameter.
class WriteError : public AllSolutions, public testing::WithParamInterface<WriteErrorCase> {};

TEST_P(WriteError, IsReportedAndEndsTheRun) {
  const WriteErrorCase& c = GetParam();
  const CliRun run = RunCli({.args = {"--all", "1000"}, .out = c.out});
  // Status 3 marks a failed write to stdout, apart from the 1 for invalid weights and the 2 for
  // usage errors.
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err, "ravelind-cli: Fehler beim Schreiben auf die Standardausgabe: " +
                         Reason(c.error) + "\n");
  if (c.out == Stdout::SizeLimitedFile) {
    // A write that crosses the limit must leave exactly the first 100000 bytes of the reference
    // output, with no part lost or repeated.
    EXPECT_EQ(run.out, text_->substr(0, kFileSizeLimit));
  }
}

// Each stdout kind with the errno its writes are expected to meet.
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
  // The reference: the same arguments on a pipe read at full speed, without the extra options.
  const CliRun plain = RunCli({.args = c.args});
  std::vector<std::string> args = c.extraArgs;
  // The extra options come before the case's own arguments.
  args.insert(args.end(), c.args.begin(), c.args.end());
  CliCall call{.args = args, .out = c.out, .closeStdinAndStderr = c.closeStdinAndStderr};
  // SIGHUP arrives once output has begun. Because it was ignored from the start, the program must
  // finish as if nothing came.
  if (c.hangupIgnored) {
    call.hangupIgnored = true;
    call.signalAfterBytes = 1;
    call.signal = SIGHUP;
  }
  const CliRun run = RunCli(call);
  EXPECT_EQ(run.status, 0);
  // The sizes first, for a short message. EXPECT_TRUE on the comparison then avoids printing both
  // outputs in full.
  EXPECT_EQ(run.out.size(), plain.out.size());
  EXPECT_TRUE(run.out == plain.out);
  // The notices stay; the progress lines may come between them.
  if (!c.closeStdinAndStderr) {
    EXPECT_NE(run.err.find(plain.err), std::string::npos) << run.err;
  }
}

// A slow non-blocking reader, closed stdin and stderr, progress output and an ignored hangup must
// each leave stdout byte for byte as the plain run. Progress therefore cannot write to stdout.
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
  // The seed is shown with any failure, so a failing stop point can be traced.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  for (int i = 0; i < 3; ++i) {
    // A stop at a random point from 1 byte to 4 MiB into the output, three times per signal.
    const std::size_t after = std::uniform_int_distribution<std::size_t>(1, 4 << 20)(random);
    SCOPED_TRACE("signal after " + std::to_string(after) + " bytes");
    const CliRun run =
        RunCli({.args = {"--all", "1000"}, .signalAfterBytes = after, .signal = signal});
    // Even after a stop, the status is the one the shell shows for that signal.
    EXPECT_EQ(run.status, 128 + signal);
    EXPECT_EQ(run.err, kStoppedNotice);
    ExpectPrefixAndStopLines(run.out);
  }
}

// sigabbrev_np gives INT, TERM and HUP as the test names.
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
  // Nothing reads stdout yet, so the program fills the pipe and then blocks writing.
  CliProcess process({.args = {"--all", "1000"}});
  // Full is as full as the pipe gets: writes that end inside a page leave the rest of that
  // page unused, and the program enlarges the pipe once its output gets long. So: more than
  // one buffer queued, and nothing more for 100 ms.
  int queued = 0;
  // -1 counts the first reading as a change.
  int before = -1;
  auto still = std::chrono::steady_clock::now();
  // Every millisecond, for at most 30 s, this checks how much waits in the pipe. It stops once
  // more than 65536 bytes have stayed unchanged for 100 ms.
  for (const auto deadline = still + 30s; std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(1ms);
    // FIONREAD gives the number of unread bytes in the pipe.
    ASSERT_EQ(ioctl(process.outFd(), FIONREAD, &queued), 0);
    const auto now = std::chrono::steady_clock::now();
    if (queued != before) {
      before = queued;
      still = now;
    } else if (queued > (1 << 16) && now - still >= 100ms) {
      break;
    }
  }
  // Half the pipe's capacity from F_GETPIPE_SZ counts as full, allowing for the partly used pages.
  ASSERT_GT(queued, fcntl(process.outFd(), F_GETPIPE_SZ) / 2)
      << "the program never filled the pipe";
  std::this_thread::sleep_for(50ms);

  // The first signal reaches a program blocked in a write.
  kill(process.pid(), c.first);
  // The lines of the stopped pass still have to be written.
  EXPECT_EQ(process.Wait(200ms), std::nullopt);
  switch (c.then) {
    // Once the test reads, the prefix and the stop lines must all arrive, with the first signal's
    // status.
    case Then::ReaderReads: {
      const CliRun run = process.Collect();
      EXPECT_EQ(run.status, 128 + c.first);
      ExpectPrefixAndStopLines(run.out);
      break;
    }
    // A second signal must not change the status to its own.
    case Then::SecondSignal:
      kill(process.pid(), c.second);
      EXPECT_EQ(process.Wait(30s), 128 + c.first);
      break;
    // Once its reader is gone, the program can no longer write its lines, and it must still end
    // with the first signal's status.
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

// In --all text output the solution lines are the only lines that end in " Gramm". Without them it
// must equal the --count output.
TEST_P(CountMatchesListing, SummariesAndEmptyLines) {
  // Two copies of the case's arguments, one for each mode.
  std::vector<std::string> all = GetParam(), count = GetParam();
  all.insert(all.begin(), "--all");
  count.insert(count.begin(), "--count");
  const CliRun listing = RunCli({.args = all});
  std::string expected;
  for (const std::string& line : Lines(listing.out))
    if (!line.ends_with(" Gramm")) expected += line + "\n";
  const CliRun run = RunCli({.args = count});
  EXPECT_EQ(run.out, expected);
  // Notices and status must not depend on the mode.
  EXPECT_EQ(run.err, listing.err);
  EXPECT_EQ(run.status, listing.status);
}

// These cover two orders, single coins, widened passes, large weights, a weight reduced with a
// notice, and a negative weight after "--".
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
  // A full count at 1 kg, which --count must finish without listing the lines.
  EXPECT_EQ(run.out, "14254533266 genaue Lösungen gefunden\n\n");
  EXPECT_EQ(run.status, 0);
}

// Where the roundings decide every sum the count visits every line's vector; a stop signal
// ends it as it ends the listing, with the count so far, which a notice calls partial. The
// output has the shape of a finished count.
TEST(Cli, StopSignalEndsALongCountWithTheCountSoFar) {
  // A count at 20000 g that runs long enough to be stopped.
  CliProcess process({.args = {"--count", "20000"}});
  // The signal comes only once the program catches SIGINT, and 300 ms later, so some solutions
  // have been counted.
  WaitUntilCatching(process.pid(), SIGINT, 300ms);
  kill(process.pid(), SIGINT);
  const CliRun run = process.Collect();
  EXPECT_EQ(run.status, 128 + SIGINT);
  EXPECT_EQ(run.err, kStoppedNotice);
  const std::vector<std::string> lines = Lines(run.out);
  // Just the pass's summary and the empty line. The widened passes never start.
  ASSERT_EQ(lines.size(), 2u) << run.out;
  EXPECT_EQ(lines[1], "");
  const std::string suffix = " genaue Lösungen gefunden";
  ASSERT_TRUE(lines[0].ends_with(suffix)) << lines[0];
  const std::string count = lines[0].substr(0, lines[0].size() - suffix.size());
  EXPECT_FALSE(count.empty());
  // Digits only and not zero: the count so far, written as a finished count writes it.
  EXPECT_EQ(count.find_first_not_of("0123456789"), std::string::npos) << count;
  EXPECT_NE(count, "0");
}

// The machine formats of a pass that a signal cut short: its last row says so, and no other.
struct StoppedRowsCase {
  const char* name;
  std::vector<std::string> args;
  // Matched against the whole row with regex_match.
  std::string marker;    // a regular expression for the last row
  std::string complete;  // how every other row ends
};

class StoppedRows : public testing::TestWithParam<StoppedRowsCase> {};

TEST_P(StoppedRows, EndWithTheMarker) {
  const StoppedRowsCase& c = GetParam();
  CliProcess process({.args = c.args});
  WaitUntilCatching(process.pid(), SIGINT, 300ms);
  kill(process.pid(), SIGINT);
  const CliRun run = process.Collect();
  EXPECT_EQ(run.status, 128 + SIGINT);
  EXPECT_EQ(run.err, kStoppedNotice);
  const std::vector<std::string> rows = Lines(run.out);
  ASSERT_GE(rows.size(), 1u);
  EXPECT_TRUE(std::regex_match(rows.back(), std::regex(c.marker))) << rows.back();
  // In the csv cases the format comes first in the arguments, and a header row comes before the
  // data.
  const bool csv = c.args[0] == "--format=csv";
  if (csv) {
    EXPECT_TRUE(rows[0].ends_with(",complete")) << rows[0];
  }
  // Every row but the last must end with `complete`. An empty `complete` fits every row, so the
  // count cases check only the last row.
  for (std::size_t i = csv ? 1 : 0; i + 1 < rows.size(); ++i)
    ASSERT_TRUE(rows[i].ends_with(c.complete)) << rows[i];
}

// In AllCsv, {12} gives 12 commas after the tolerance. That leaves empty counts, coins, value and
// mass, and then complete = 0, 14 fields in all, like the header.
INSTANTIATE_TEST_SUITE_P(
    Cli, StoppedRows,
    testing::Values(
        StoppedRowsCase{"CountCsv",
                        {"--format=csv", "--count", "20000"},
                        R"(20000,0\.00000000001,[1-9][0-9]*,0)",
                        ""},
        StoppedRowsCase{"CountJson",
                        {"--format=json", "--count", "20000"},
                        R"(\{"weight":20000,"tolerance":0\.00000000001,"solutions":[1-9][0-9]*,)"
                        R"("complete":false\})",
                        ""},
        StoppedRowsCase{
            "AllCsv", {"--format=csv", "--all", "1000"}, R"(1000,0\.00000000001,{12}0)", ",1000,1"},
        StoppedRowsCase{"AllJson",
                        {"--format=json", "--all", "1000"},
                        R"(\{"weight":1000,"tolerance":0\.00000000001,"complete":false\})",
                        ",\"mass_g\":1000}"}),
    [](const testing::TestParamInfo<StoppedRowsCase>& info) { return info.param.name; });

}  // namespace

// Reads csv, csv-locale and json back with Python's own parsers and holds every row against
// the text line of the same click: counts, coins, value, the mass the line shows (as a number
// and as text), the pass's tolerance, and the number of rows against each pass's summary.
// No number has an exponent.
constexpr std::string_view kReadBack = R"py(
import csv, json, re, sys
decimal, text_path, csv_path, sheet_path, json_path = sys.argv[1:6]
names = ['1ct', '2ct', '5ct', '10ct', '20ct', '50ct', '1eur', '2eur']
terms = {'1 Cent': 0, '2 Cent': 1, '5 Cent': 2, '10 Cent': 3, '20 Cent': 4, '50 Cent': 5,
         '1 Euro': 6, '2 Euro': 7}
masses = [2.3, 3.06, 3.92, 4.1, 5.74, 7.8, 7.5, 8.5]
passes, current = [], []
for line in open(text_path, encoding='utf-8').read().split('\n')[:-1]:
    exact = re.fullmatch(r'(\d+) genaue Lösungen gefunden', line)
    wide = re.fullmatch(r'(\d+) Lösungen mit einer Abweichung von maximal (\S+) Gramm gefunden',
                        line)
    if exact or wide:
        tolerance = 1e-11 if exact else float(wide.group(2).replace(decimal, '.'))
        assert int((exact or wide).group(1)) == len(current), line
        passes.append((tolerance, current))
        current = []
    elif line:
        s = re.fullmatch(r'(\d+) Münzen \(Gesamtwert (\d+) Cent / \S+ Euro(?:\) (.*) )? = (\S+) Gramm',
                         line)
        assert s, line
        counts = [0] * 8
        for term in (s.group(3).split(' + ') if s.group(3) else []):
            n, coin = term.split(' * ')
            counts[terms[coin]] = int(n)
        current.append((counts, int(s.group(1)), int(s.group(2)), s.group(4)))
assert not current
expected = [(tolerance, line) for tolerance, lines in passes for line in lines]

def check(rows, kind, point='.'):
    assert len(rows) == len(expected), (kind, len(rows), len(expected))
    for row, (tolerance, (counts, coins, cent, mass_text)) in zip(rows, expected):
        total = counts[0] * masses[0]
        for k in range(1, 8):
            total += counts[k] * masses[k]
        assert row['counts'] == counts, (kind, row, counts)
        assert row['coins'] == coins == sum(counts), (kind, row)
        assert row['value_cent'] == cent, (kind, row)
        assert ('%.15g' % total).replace('.', decimal) == mass_text, (kind, row, mass_text)
        shown = float(mass_text.replace(decimal, '.'))
        assert float(row['mass_g']) == shown, (kind, row, mass_text)
        # The shortest plain text of that number: the line's own digits.
        assert row['mass_text'] == mass_text.replace(decimal, point), (kind, row, mass_text)
        assert row['tolerance'] == tolerance, (kind, row, tolerance)
        assert abs(total - row['weight']) <= tolerance, (kind, row)

exponent = re.compile(r'[0-9.,][eE][-+]?[0-9]')

def read_csv(path, separator, point, kind):
    text = open(path, encoding='utf-8').read()
    assert not exponent.search(text), (kind, exponent.search(text))
    reader = csv.reader(text.split('\n')[:-1], delimiter=separator)
    header = next(reader)
    assert header == ['weight', 'tolerance'] + names + ['coins', 'value_cent', 'mass_g',
                                                        'complete'], header
    rows = []
    for r in reader:
        row = dict(zip(header, r))
        number = lambda field: float(row[field].replace(point, '.'))
        assert row['complete'] == '1', (kind, row)
        rows.append({'weight': number('weight'), 'tolerance': number('tolerance'),
                     'counts': [int(row[n]) for n in names], 'coins': int(row['coins']),
                     'value_cent': int(row['value_cent']), 'mass_g': number('mass_g'),
                     'mass_text': row['mass_g']})
    check(rows, kind, point)

read_csv(csv_path, ',', '.', 'csv')
read_csv(sheet_path, ';' if decimal == ',' else ',', decimal, 'csv-locale')

text = open(json_path, encoding='utf-8').read()
assert not exponent.search(text), ('json', exponent.search(text))
rows = []
for line in text.split('\n')[:-1]:
    o = json.loads(line)
    assert list(o) == ['weight', 'tolerance', 'counts', 'coins', 'value_cent', 'mass_g'], o
    assert list(o['counts']) == names, o
    o['counts'] = [o['counts'][n] for n in names]
    o['mass_text'] = re.search(r'"mass_g":([^}]*)}', line).group(1)
    rows.append(o)
check(rows, 'json')
print('OK', len(expected))
)py";

// A temporary file that stays on disk. ReadBack removes it when done.
std::string TempFile(const std::string& text) {
  std::string path = testing::TempDir() + "ravelind-cli-readback-XXXXXX";
  const int fd = mkstemp(path.data());
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  return path;
}

// "OK <rows>" when the csv and json of a click read back as its text says, else Python's
// complaint.
std::string ReadBack(const std::vector<std::string>& args, const std::string& locale,
                     char decimal) {
  // paths[0] is the Python script, and the four outputs follow in the order the script reads them.
  std::vector<std::string> paths{TempFile(std::string(kReadBack))};
  // The same click in each format. The text output is the reference the others are checked
  // against.
  for (const char* format : {"text", "csv", "csv-locale", "json"}) {
    std::vector<std::string> call{"--format", format};
    call.insert(call.end(), args.begin(), args.end());
    const CliRun run = RunCli({.args = call, .locale = locale});
    EXPECT_EQ(run.status, 0) << format;
    paths.push_back(TempFile(run.out));
  }
  // The decimal separator is single-quoted so that the shell passes ',' or '.' as one argument.
  std::string command = "python3 " + paths[0] + " '" + std::string(1, decimal) + "'";
  for (std::size_t i = 1; i < paths.size(); ++i) command += " " + paths[i];
  // 2>&1 brings a failed assertion's traceback into the result that the test prints.
  command += " 2>&1";
  std::string result;
  // The result is "OK n" on success, else the traceback. A failed popen leaves it empty, and the
  // check then fails.
  if (FILE* python = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, python)) > 0;)
      result.append(buffer, n);
    pclose(python);
  }
  for (const std::string& path : paths) unlink(path.c_str());
  return result;
}

struct LocaleCase {
  const char* locale;
  char decimal;
};

class MachineFormats : public testing::TestWithParam<LocaleCase> {};

TEST_P(MachineFormats, ReadBackAsTheTextLinesOfRandomClicks) {
  const LocaleCase& c = GetParam();
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // The locale's own separator, used in the weights the clicks pass.
  const std::string d(1, c.decimal);
  // Widened passes, a line without coins and the maximum's rounding come in any case.
  std::vector<std::vector<std::string>> clicks{{"--coins", "1", "--all", "30"},
                                               {"--all", "22" + d + "99"},
                                               {"--", "-0" + d + "5"},
                                               {"--coins", "200,100", "2000000"}};
  // Four random clicks add to the fixed ones. Each has weights from 16,00 to 70,00 g, each coin
  // kept with probability 0.7, a random order, and --all four times in five.
  for (int i = 0; i < 4; ++i) {
    const int hundredths = std::uniform_int_distribution<int>(1600, 7000)(random);
    std::string coins;
    for (const char* cent : {"1", "2", "5", "10", "20", "50", "100", "200"})
      if (std::bernoulli_distribution(0.7)(random)) {
        if (!coins.empty()) coins += ',';
        coins += cent;
      }
    // Example: 2345 hundredths becomes "23" + d + "4" + "5", that is 23,45 in de_DE.
    std::string weight = std::to_string(hundredths / 100) + d;
    weight += std::to_string(hundredths % 100 / 10) + std::to_string(hundredths % 10);
    // Without --all the click passes "--", which stays before the weight in the argument list.
    clicks.push_back({"--coins=" + coins, "--order",
                      std::bernoulli_distribution(0.5)(random) ? "small" : "large",
                      std::bernoulli_distribution(0.8)(random) ? "--all" : "--", weight});
  }
  for (const std::vector<std::string>& click : clicks) {
    std::string shown;
    for (const std::string& arg : click) shown += arg + " ";
    SCOPED_TRACE(shown);
    const std::string result = ReadBack(click, c.locale, c.decimal);
    // Only the first three characters are compared, so the row count after them may vary.
    EXPECT_EQ(result.substr(0, 3), "OK ") << result;
  }
}

// Test names take the first five characters of the locale, such as de_DE. fr_FR also writes a
// decimal comma.
INSTANTIATE_TEST_SUITE_P(Cli, MachineFormats,
                         testing::Values(LocaleCase{"de_DE.UTF-8", ','},
                                         LocaleCase{"en_US.UTF-8", '.'},
                                         LocaleCase{"fr_FR.UTF-8", ','}),
                         [](const testing::TestParamInfo<LocaleCase>& info) {
                           std::string name = info.param.locale;
                           return name.substr(0, 5);
                         });

// A mixed list: valid, blank, invalid, normalized, padded and negative weights, the
// maximum, and a last line without a line feed.
const std::vector<std::string> kBatchLines{"16",    "",    "abc", "23,15",     "  22,99 ", "-0,5",
                                           "   \r", "nan", "50",  "1000000,5", "17,5"};

// The final line feed is removed, so the last line has none.
std::string BatchInput() {
  std::string input;
  for (const std::string& line : kBatchLines) input += line + "\n";
  input.pop_back();
  return input;
}

// Quotes a field that holds a comma or a double quote and doubles its quotes: "  22,99 " becomes
// "\"  22,99 \"".
std::string CsvField(const std::string& field) {
  if (field.find_first_of(",\"") == std::string::npos) return field;
  std::string quoted = "\"";
  for (const char ch : field) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
  return quoted + "\"";
}

// What the separate calls write, one per line, in `format`; the machine formats' rows get
// the line as `input`.
CliRun SeparateCalls(const std::vector<std::string>& options, const std::string& format) {
  // The status becomes the last nonzero one of the separate calls.
  CliRun all;
  all.status = 0;
  for (std::size_t i = 0; i < kBatchLines.size(); ++i) {
    std::string line = kBatchLines[i];
    // A trailing carriage return is dropped, so "   \r" becomes blank and is skipped below.
    if (line.ends_with('\r')) line.pop_back();
    // Blank lines give no rows and no notices, but they keep their number: i + 1 still counts
    // them.
    if (line.find_first_not_of(" ") == std::string::npos) continue;
    std::vector<std::string> args = options;
    // "--" keeps "-0,5" from being read as an option.
    args.insert(args.end(), {"--format", format, "--", line});
    const CliRun run = RunCli({.args = args});
    if (run.status != 0) all.status = run.status;
    // Each notice carries its line number: the notice for "23,15", the fourth line, becomes
    // "ravelind-cli: Zeile 4: ...".
    for (const std::string& notice : Lines(run.err))
      all.err += "ravelind-cli: Zeile " + std::to_string(i + 1) + ": " + notice + "\n";
    if (format == "text") {
      all.out += run.out;
      continue;
    }
    std::vector<std::string> rows = Lines(run.out);
    // The header is taken once, from the first call with output, with an input column in front.
    // Later calls drop their header.
    if (format == "csv" && !rows.empty()) {
      if (all.out.empty()) all.out = "input," + rows.front() + "\n";
      rows.erase(rows.begin());
    }
    for (const std::string& row : rows) {
      // The JSON row gets "input" as its first key in place of its opening brace. None of the
      // batch lines needs escaping.
      if (format == "csv")
        all.out += CsvField(line) + "," + row + "\n";
      else
        all.out += "{\"input\":\"" + line + "\"," + row.substr(1) + "\n";
    }
  }
  return all;
}

class Batch : public testing::TestWithParam<const char*> {};

TEST_P(Batch, EqualsTheSeparateCallsWithLineNumbersInNotices) {
  const std::vector<std::string> options{"--order", "small"};
  const CliRun separate = SeparateCalls(options, GetParam());
  // The invalid lines "abc" and "nan" give status 1.
  ASSERT_EQ(separate.status, 1);
  std::vector<std::string> args = options;
  args.insert(args.end(), {"--format", GetParam(), "-"});
  // "-" reads the weights from stdin, here a temporary file that holds BatchInput.
  const CliRun run = RunCli({.args = args, .input = BatchInput()});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.out == separate.out) << run.out << "\n---\n" << separate.out;
  EXPECT_EQ(run.err, separate.err);
}

// Only these three formats are compared with the separate calls.
INSTANTIATE_TEST_SUITE_P(Cli, Batch, testing::Values("text", "csv", "json"));

// A stop during the 1000 g line must end the whole batch, so 16 is never read.
TEST_F(AllSolutions, BatchStopSignalEndsTheClickAndReadsNoFurtherLine) {
  const CliRun run =
      RunCli({.args = {"--all", "-"}, .signalAfterBytes = 1 << 20, .input = "1000\n16\n"});
  EXPECT_EQ(run.status, 128 + SIGINT);
  // The stop notice carries the number of the line it cut short.
  EXPECT_EQ(run.err, "ravelind-cli: Zeile 1: " + kStoppedNotice);
  ExpectPrefixAndStopLines(run.out);
}

struct BatchProblemCase {
  const char* name;
  CliCall call;
  int status;
  std::string out;
  std::string err;
};

class BatchProblem : public testing::TestWithParam<BatchProblemCase> {};

TEST_P(BatchProblem, IsReportedWithoutResultsForIt) {
  const BatchProblemCase& c = GetParam();
  const CliRun run = RunCli(c.call);
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.err, c.err);
}

// csv output, with the weights read from stdin.
const std::vector<std::string> kCsvBatch{"--format", "csv", "-"};
// The header with its input column and the one exact line for 16 g: 1 Euro and 2 Euro.
const std::string kSixteenRows =
    "input,weight,tolerance,1ct,2ct,5ct,10ct,20ct,50ct,1eur,2eur,coins,value_cent,mass_g,"
    "complete\n"
    "16,16,0.00000000001,0,0,0,0,0,0,1,1,2,300,16,1\n";

INSTANTIATE_TEST_SUITE_P(
    Cli, BatchProblem,
    testing::Values(
        BatchProblemCase{"Empty", {.args = kCsvBatch, .input = ""}, 0, "", ""},
        BatchProblemCase{"BinaryStopsAtItsLine",
                         {.args = kCsvBatch,
                          .input = std::string("16\n\x7f"
                                               "ELF\0\0\x01\n17\n",
                                               15)},
                         1,
                         kSixteenRows,
                         "ravelind-cli: Zeile 2: Die Standardeingabe enthält ein Nullbyte, sie "
                         "ist kein Text; keine weiteren Zeilen gelesen.\n"},
        // A NUL ends the reading where it comes, in an endless stream without line feeds too.
        BatchProblemCase{"DevZeroEndsAtItsFirstByte",
                         {.args = kCsvBatch, .stdinPath = "/dev/zero"},
                         1,
                         "",
                         "ravelind-cli: Zeile 1: Die Standardeingabe enthält ein Nullbyte, sie "
                         "ist kein Text; keine weiteren Zeilen gelesen.\n"},
        BatchProblemCase{"NulInsideAnOverlongLineWithoutEnd",
                         {.args = kCsvBatch,
                          .input = "16\n" + std::string(100000, '1'),
                          .thenZerosForever = true},
                         1,
                         kSixteenRows,
                         "ravelind-cli: Zeile 2: Die Standardeingabe enthält ein Nullbyte, sie "
                         "ist kein Text; keine weiteren Zeilen gelesen.\n"},
        BatchProblemCase{"TenMegabyteLineIsAnInvalidWeight",
                         {.args = kCsvBatch, .input = std::string(10 << 20, '1') + "\n16"},
                         1,
                         kSixteenRows,
                         "ravelind-cli: Zeile 1: Die Zeile ist länger als 4096 Bytes. Das Gewicht "
                         "ist ungültig!\n"},
        // The parser trims control bytes at both ends; the rows must not send them on.
        BatchProblemCase{
            "ControlBytesEscapedAsInJson",
            {.args = kCsvBatch, .input = "\x1b\a\b16\b\x1b\n\t16\n"},
            0,
            kSixteenRows.substr(0, kSixteenRows.find('\n') + 1) +
                "\\u001b\\u0007\\u000816\\u0008\\u001b,16,0.00000000001,0,0,0,0,0,0,1,1,"
                "2,300,16,1\n\\u000916,16,0.00000000001,0,0,0,0,0,0,1,1,2,300,16,1\n",
            ""},
        BatchProblemCase{"ClosedStdin",
                         {.args = kCsvBatch, .closeStdin = true},
                         2,
                         "",
                         "ravelind-cli: Die Standardeingabe ist geschlossen; es gibt keine "
                         "Gewichte zu lesen.\n"},
        BatchProblemCase{"Directory",
                         {.args = kCsvBatch, .stdinPath = "/"},
                         2,
                         "",
                         "ravelind-cli: Die Standardeingabe ist ein Verzeichnis, keine Liste von "
                         "Gewichten.\n"}),
    [](const testing::TestParamInfo<BatchProblemCase>& info) { return info.param.name; });

// What bash makes of `word` as one word of a command line: printf %s WORD.
std::string BashReadsBack(const std::string& word) {
  // bash -c "printf %s WORD" gives the bytes that bash makes of WORD. --norc and --noprofile keep
  // startup files out.
  int out[2];
  EXPECT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    const std::string script = "printf %s " + word;
    // execlp finds bash through PATH.
    execlp("bash", "bash", "--norc", "--noprofile", "-c", script.c_str(), nullptr);
    _exit(127);
  }
  // Without the write end, the read loop sees end of file once bash exits.
  close(out[1]);
  std::string bytes;
  char buffer[65536];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
    bytes.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A status other than 0 means bash could not read the quoted text.
  EXPECT_EQ(StatusOf(status), 0) << word;
  return bytes;
}

// The caller's bytes as $'\ooo...' (everything escaped).
std::string Octal(const std::string& bytes) {
  // Every byte as a three-digit octal escape: 0xE2 (226 = 3·64 + 4·8 + 2) becomes \342.
  std::string text = "$'";
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    // u >> 6 is at most 3, so each digit stays a single octal digit.
    text += {'\\', static_cast<char>('0' + (u >> 6)), static_cast<char>('0' + ((u >> 3) & 7)),
             static_cast<char>('0' + (u & 7))};
  }
  return text + "'";
}

// Unicode's Bidi_Control set: ALM, LRM, RLM, LRE, RLE, PDF, LRO, RLO, LRI, RLI, FSI, PDI.
const std::vector<std::string> kBidiControlList{"\u061c", "\u200e", "\u200f", "\u202a",
                                                "\u202b", "\u202c", "\u202d", "\u202e",
                                                "\u2066", "\u2067", "\u2068", "\u2069"};
// All twelve controls in one string, for a single argument.
const std::string kBidiControls = [] {
  std::string all;
  for (const std::string& control : kBidiControlList) all += control;
  return all;
}();

struct QuotedCase {
  const char* name;
  std::string given;  // the caller's bytes, the value of --order
  std::string shown;  // how the message quotes them
};

class Quoted : public testing::TestWithParam<QuotedCase> {};

// The message quotes the caller's bytes so that the shell reads them back unchanged, and
// nothing in it drives the terminal.
TEST_P(Quoted, ErrorQuotesTheCallersBytesAsTheShellReadsThem) {
  const QuotedCase& c = GetParam();
  // An --order value the program cannot accept, so the message must quote it.
  const CliRun run = RunCli({.args = {"--order", c.given, "16"}});
  EXPECT_EQ(run.status, 2);
  const std::string prefix = "ravelind-cli: --order erwartet large oder small, nicht: ";
  ASSERT_EQ(run.err.rfind(prefix, 0), 0u) << run.err;
  // The quoted text runs from the prefix to the first line feed.
  const std::string quoted = run.err.substr(prefix.size(), run.err.find('\n') - prefix.size());
  EXPECT_EQ(quoted, c.shown);
  // Read back by bash, the quoted text must give the original bytes exactly.
  EXPECT_EQ(BashReadsBack(quoted), c.given);
  // No byte below 0x20 may reach the terminal except the line feed. UTF-8 bytes pass here, and the
  // bidi controls are checked next.
  for (const char ch : run.err)
    EXPECT_TRUE(ch == '\n' || static_cast<unsigned char>(ch) >= 0x20) << static_cast<int>(ch);
  for (const std::string& control : kBidiControlList)
    EXPECT_EQ(run.err.find(control), std::string::npos);
}

// Control bytes and invalid or overlong UTF-8 become $'…' octal or C escapes. Shell metacharacters
// and a leading tilde are single-quoted. Printable UTF-8 and harmless punctuation stay as they
// are.
INSTANTIATE_TEST_SUITE_P(
    Cli, Quoted,
    testing::Values(QuotedCase{"Escape", "\x1b[31m", "$'\\033''[31m'"},
                    // Typed as six characters, the same text must look different from a real ESC.
                    QuotedCase{"TypedDollarQuote", "$'\\033'", "'$'\\''\\033'\\'"},
                    QuotedCase{"BellAndQuote", "it's\a", "'it'\\''s'$'\\a'"},
                    QuotedCase{"CarriageReturn", "csv\rjson", "'csv'$'\\r''json'"},
                    QuotedCase{"NewlineAndTab", "a\nb\tc", "'a'$'\\n''b'$'\\t''c'"},
                    QuotedCase{"InvalidUtf8", "--\xff\xc3", "'--'$'\\377\\303'"},
                    QuotedCase{"Overlong", "1,\xc0\xaf", "'1,'$'\\300\\257'"},
                    QuotedCase{"C1Control",
                               "\xc2\x9b"
                               "31m",
                               "$'\\302\\233''31m'"},
                    QuotedCase{"DirectionOverride",
                               "\u202e"
                               "egral",
                               "$'\\342\\200\\256''egral'"},
                    QuotedCase{"ArabicLetterMark",
                               "\u061c"
                               "large",
                               "$'\\330\\234''large'"},
                    QuotedCase{"EveryBidiControl", kBidiControls, Octal(kBidiControls)},
                    QuotedCase{"ShellWordCharacters", "a b*~$(x)`y`;&|\"", "'a b*~$(x)`y`;&|\"'"},
                    QuotedCase{"LeadingTilde", "~small", "'~small'"},
                    QuotedCase{"PrintableUtf8AsIs", "größer", "größer"},
                    QuotedCase{"SafePunctuationAsIs", "a-b_c.d,e:f=g+h@i%j/k",
                               "a-b_c.d,e:f=g+h@i%j/k"},
                    QuotedCase{"EmptyValue", "", "''"},
                    QuotedCase{"LongArgument", std::string(20000, '9') + "\x1b",
                               "'" + std::string(20000, '9') + "'$'\\033'"}),
    [](const testing::TestParamInfo<QuotedCase>& info) { return info.param.name; });
