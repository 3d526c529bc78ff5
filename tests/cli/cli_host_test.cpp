// SPDX-License-Identifier: MIT
// The progress line of ravelind-cli on a terminal (a pseudo-terminal here) and elsewhere,
// against any order of calls; the engine is not involved.
#include "cli_host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "progress_line.h"

namespace {

// A pseudo-terminal `columns` wide whose output arrives unchanged (no CR added to LF).
class Terminal {
 public:
  // Opens a pseudo-terminal pair: the code under test writes to the slave side and the test reads
  // back from the master side. The EXPECT checks record a failure but do not stop the constructor.
  explicit Terminal(unsigned short columns) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master_, 0);
    EXPECT_EQ(grantpt(master_), 0);
    EXPECT_EQ(unlockpt(master_), 0);
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    EXPECT_GE(slave_, 0);
    termios mode{};
    tcgetattr(slave_, &mode);
    // cfmakeraw turns off output processing, so LF is not turned into CR LF and the expected
    // strings can be compared byte for byte.
    cfmakeraw(&mode);
    tcsetattr(slave_, TCSANOW, &mode);
    // 24 rows and the given number of columns, which is the width the progress line clips to.
    const winsize size{24, columns, 0, 0};
    ioctl(slave_, TIOCSWINSZ, &size);
  }
  ~Terminal() {
    // Screen sets slave_ to -1 after closing it, so here the slave is closed only if Screen was
    // never called.
    if (slave_ >= 0) close(slave_);
    close(master_);
  }
  int fd() const { return slave_; }

  // Everything written so far; the terminal is closed afterwards.
  std::string Screen() {
    // The slave is closed first so that the read loop ends once the buffered output is drained,
    // instead of waiting for more. The loop stops at the first read that returns 0 or less.
    close(slave_);
    slave_ = -1;
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(master_, buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<std::size_t>(n));
    return text;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

// The non-terminal counterpart of Terminal: the code under test gets the write end, and Text
// drains the read end.
class Pipe {
 public:
  Pipe() { EXPECT_EQ(pipe(fds_), 0); }
  ~Pipe() {
    if (fds_[1] >= 0) close(fds_[1]);
    close(fds_[0]);
  }
  int fd() const { return fds_[1]; }
  std::string Text() {
    // Closing the write end makes read return 0 after the last byte. All writing in these tests
    // happens before this call.
    close(fds_[1]);
    fds_[1] = -1;
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fds_[0], buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<std::size_t>(n));
    return text;
  }

 private:
  int fds_[2] = {-1, -1};
};

// One call on the progress line: a text to set, or "<hide>" / "<show>".
using Steps = std::vector<std::string>;

// Runs the steps in order, so a case's list is exactly the call sequence that its expected output
// answers.
void Play(ravelind::ProgressLine& line, const Steps& steps) {
  for (const std::string& step : steps) {
    if (step == "<hide>")
      line.Hide();
    else if (step == "<show>")
      line.Show();
    else
      line.SetText(step);
  }
}

struct ProgressCase {
  const char* name;
  // Picks Terminal or Pipe as the destination and is also passed as ProgressLine's second
  // argument. columns matters only when this is true.
  bool terminal;
  unsigned short columns;
  Steps steps;
  std::string expected;
};

class Progress : public testing::TestWithParam<ProgressCase> {};

// "Größe" is seven UTF-8 bytes but five cells, so in ClippedToTheWidth the clip counts characters,
// not bytes.
TEST_P(Progress, WritesEachChangeOnce) {
  const ProgressCase& c = GetParam();
  if (c.terminal) {
    Terminal terminal(c.columns);
    {
      // The inner scope destroys the line before the output is read, so what it writes on
      // destruction, such as the closing erase, is part of the comparison.
      ravelind::ProgressLine line(terminal.fd(), true);
      Play(line, c.steps);
    }
    EXPECT_EQ(terminal.Screen(), c.expected);
  } else {
    Pipe pipe;
    {
      ravelind::ProgressLine line(pipe.fd(), false);
      Play(line, c.steps);
    }
    EXPECT_EQ(pipe.Text(), c.expected);
  }
}

// On a terminal, "1 %", "1 %", "2 %" give one \r redraw per changed text, \x1b[K clearing the rest
// of the row, nothing for the repeated "1 %", and a final \r\x1b[K. Without a terminal, each
// changed non-empty text becomes its own line, the hide does not keep "2 %" out, and "2 %" returns
// after the empty texts. In HiddenAndShownAgain nine calls produce four writes.
INSTANTIATE_TEST_SUITE_P(
    Cli, Progress,
    testing::Values(
        ProgressCase{"LinesWhereNoTerminal",
                     false,
                     0,
                     {"1 %", "1 %", "<hide>", "2 %", "", "", "<show>", "2 %"},
                     "1 %\n2 %\n2 %\n"},
        ProgressCase{"RedrawnInPlaceAndErasedAtTheEnd",
                     true,
                     80,
                     {"1 %", "1 %", "2 %"},
                     "\r1 %\x1b[K\r2 %\x1b[K\r\x1b[K"},
        ProgressCase{
            "HiddenAndShownAgain",
            true,
            80,
            {"<show>", "<hide>", "1 %", "<hide>", "<hide>", "<show>", "<show>", "", "<show>"},
            "\r1 %\x1b[K\r\x1b[K\r1 %\x1b[K\r\x1b[K"},
        // Six cells, so five are written: the umlaut is one.
        ProgressCase{
            "ClippedToTheWidth", true, 6, {"Größe 50 %", "ab"}, "\rGröße\x1b[K\rab\x1b[K\r\x1b[K"}),
    [](const testing::TestParamInfo<ProgressCase>& info) { return info.param.name; });

// Passed by reference to every CliHost below and never set.
volatile std::sig_atomic_t noSignal = 0;

ravelind::CliOptions Options(bool progress) {
  ravelind::CliOptions options;
  options.progress = progress;
  return options;
}

// The host makes way for notices and results written to the terminal the line is on.
TEST(CliHost, ProgressLineMakesWayOnASharedTerminal) {
  Terminal terminal(80);
  {
    // The same descriptor takes results and notices, as when both go to one terminal.
    ravelind::CliHost host(Options(true), noSignal, terminal.fd(), terminal.fd());
    host.SetProgressText("1 %");
    host.ShowNotice("Hinweis");
    host.AppendLine("Zeile");
    host.SetProgressText("2 %");
    host.Finish();
  }
  // The notice erases the drawn line, ends with a newline, and "1 %" is redrawn. "Zeile" appears
  // only at Finish, after "2 %", with the line erased first and not redrawn.
  EXPECT_EQ(terminal.Screen(),
            "\r1 %\x1b[K"
            "\r\x1b[KHinweis\n\r1 %\x1b[K"
            "\r2 %\x1b[K"
            "\r\x1b[KZeile\n");
}

TEST(CliHost, ProgressLinesBetweenNoticesWhereNoTerminal) {
  Pipe out, err;
  {
    ravelind::CliHost host(Options(true), noSignal, out.fd(), err.fd());
    host.SetProgressText("1 %");
    host.ShowNotice("Hinweis");
    host.AppendLine("Zeile");
    host.SetProgressText("2 %");
    host.Finish();
  }
  EXPECT_EQ(out.Text(), "Zeile\n");
  // Without a terminal, progress texts go to err as plain lines around the notice, and only the
  // result line goes to out.
  EXPECT_EQ(err.Text(), "1 %\nHinweis\n2 %\n");
}

TEST(CliHost, NoProgressWithoutTheOption) {
  Terminal terminal(80);
  {
    ravelind::CliHost host(Options(false), noSignal, terminal.fd(), terminal.fd());
    host.SetProgressText("1 %");
    host.ShowNotice("Hinweis");
    host.Finish();
  }
  // With the option off, SetProgressText writes nothing even on a terminal.
  EXPECT_EQ(terminal.Screen(), "Hinweis\n");
}

// On one file (a terminal, `2>&1`) a batch line's notice comes after the lines before it,
// though the results are buffered and the notices are not.
TEST(CliHost, BatchNoticeFollowsTheEarlierResultsOnASharedFile) {
  Pipe both;
  {
    ravelind::CliHost host(ravelind::CliOptions{}, noSignal, both.fd(), both.fd());
    host.SetBatchLine(1, "16");
    host.Click();
    host.SetBatchLine(2, "2000000");
    host.Click();
    host.Finish();
  }
  const std::string text = both.Text();
  const std::size_t first = text.find("1 genaue Lösungen gefunden\n\n");
  const std::size_t notice = text.find("ravelind-cli: Zeile 2: Das eingegebene Gewicht wurde auf");
  // The search starts at first, so a later result block is found.
  const std::size_t second = text.find("Münzen", first);
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_LT(first, notice) << text;
  EXPECT_LT(notice, second) << text;
}

// With count set, the machine formats write a row per pass summary and none per solution,
// even where the engine still hands the solutions over.
struct CountRowsCase {
  const char* name;
  ravelind::OutputFormat format;
  bool batch;
  std::string coins;  // "all" or one face value
  std::string expected;
};

class CountRows : public testing::TestWithParam<CountRowsCase> {};

TEST_P(CountRows, OneRowPerPass) {
  const CountRowsCase& c = GetParam();
  ravelind::CliOptions options;
  options.mode = ravelind::SolutionMode::AllSolutions;
  options.format = c.format;
  options.count = true;
  options.batch = c.batch;
  // Any value other than "all" clears every tick and sets only index 7. The string itself is not
  // otherwise read.
  if (c.coins != "all") {
    options.ticks.fill(false);
    options.ticks[7] = true;
  }
  Pipe out, err;
  {
    ravelind::CliHost host(options, noSignal, out.fd(), err.fd());
    for (const char* weight : {"16", "5"}) {
      if (c.batch)
        host.SetBatchLine(1, weight);
      else
        host.SetEntryText(weight);
      host.Click();
    }
    host.Finish();
  }
  EXPECT_EQ(out.Text(), c.expected);
  EXPECT_EQ(err.Text(), "");
}

// A weight without solutions gets further rows at the wider tolerances 0.01, 0.1 and 1, stopping
// at the first that finds some. With all coins, "16" finds 2 at once in one row, while "5" takes
// four rows and finds 4 only at 1. Batch rows add the input text first, and JSON rows have no
// header and no "complete".
INSTANTIATE_TEST_SUITE_P(
    Cli, CountRows,
    testing::Values(
        CountRowsCase{"Csv", ravelind::OutputFormat::Csv, false, "all",
                      "weight,tolerance,solutions,complete\n16,0.00000000001,2,1\n"
                      "5,0.00000000001,0,1\n5,0.01,0,1\n5,0.1,0,1\n5,1,4,1\n"},
        CountRowsCase{"CsvWidenedWithOnlyTwoEuro", ravelind::OutputFormat::Csv, false, "200",
                      "weight,tolerance,solutions,complete\n16,0.00000000001,0,1\n16,0.01,0,1\n"
                      "16,0.1,0,1\n16,1,1,1\n5,0.00000000001,0,1\n5,0.01,0,1\n5,0.1,0,1\n"
                      "5,1,0,1\n"},
        CountRowsCase{"CsvBatch", ravelind::OutputFormat::Csv, true, "all",
                      "input,weight,tolerance,solutions,complete\n16,16,0.00000000001,2,1\n"
                      "5,5,0.00000000001,0,1\n5,5,0.01,0,1\n5,5,0.1,0,1\n5,5,1,4,1\n"},
        CountRowsCase{"JsonBatch", ravelind::OutputFormat::Json, true, "all",
                      "{\"input\":\"16\",\"weight\":16,\"tolerance\":0.00000000001,"
                      "\"solutions\":2}\n"
                      "{\"input\":\"5\",\"weight\":5,\"tolerance\":0.00000000001,\"solutions\":0}\n"
                      "{\"input\":\"5\",\"weight\":5,\"tolerance\":0.01,\"solutions\":0}\n"
                      "{\"input\":\"5\",\"weight\":5,\"tolerance\":0.1,\"solutions\":0}\n"
                      "{\"input\":\"5\",\"weight\":5,\"tolerance\":1,\"solutions\":4}\n"}),
    [](const testing::TestParamInfo<CountRowsCase>& info) { return info.param.name; });

}  // namespace
