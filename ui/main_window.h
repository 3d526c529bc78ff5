// SPDX-License-Identifier: MIT
#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QString>
#include <array>
#include <string>
#include <thread>

#include "engine/click.h"
#include "engine/ui_host.h"

class QButtonGroup;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTextEdit;

namespace ravelind {

class Announcer;
class LinkLabel;
class ResultsView;

inline constexpr std::string_view kDesktopFileName = "io.github.ravelind.Ravelind";

// The separators of the system's regional settings, as Qt reads them.
RegionalSettings SystemRegionalSettings();

// The program's only window. It binds the engine to the controls: the engine reads and writes
// the window solely through the UiHost operations, and a click on btnBottomCalc runs a whole
// calculation inside the click handler, pumping events as it goes.
class TForm1 : public QMainWindow, public UiHost {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // UiHost
  std::string GetEntryText() override;
  void SetEntryText(std::string_view text) override;
  bool GetTick(int coin) override;
  SearchOrder GetOrderIndex() override;
  SolutionMode GetCalculationIndex() override;
  void AppendLine(std::string_view line) override;
  void AppendSolution(const Solution& solution) override;
  void ShowNotice(std::string_view text) override;
  void PumpEvents() override;
  void SetProgress(int position) override;
  void SetProgressText(std::string_view text) override;
  void SetButtonCaption(std::string_view caption) override;
  void SetButtonDefault(bool isDefault) override;
  bool GetRunning() override;
  void SetRunning(bool running) override;
  RegionalSettings GetRegionalSettings() override;

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Runs `append`, which stores a line, and stops the calculation when memory ran short.
  template <typename Append>
  void Store(const Append& append);
  void BuildControls();
  void BuildTopPanel(QWidget* client);
  void BuildBottomPanel(QWidget* client);
  void BuildChoicePanel(QWidget* parent);
  void BuildResultsPanel(QWidget* parent);
  void ConnectControls();
  void BuildIntroduction();
  void SetTabOrder();
  // Lets the right-hand panel, its controls and the link grow to what their texts need at
  // the font and style in use; the window's minimum size follows.
  void FitLayoutToFont();
  // The line the next calculation's output begins with.
  qsizetype NextOutputLine() const;
  // After a calculation that wrote from `firstLine` on: the results' caret waits there, and
  // screen readers hear the last summary.
  void CalculationEnded(qsizetype firstLine);

  void FormCreate();
  void btnBottomCalcClick();
  void lblTolvaneMouseEnter();
  void lblTolvaneMouseLeave();
  void lblTolvaneClick();

  // Shows the lines appended since the last flush: one repaint for a burst of lines.
  void FlushPendingLines();
  // Shows the progress the engine reported last.
  void ShowProgress();

  QFrame* pnlTop = nullptr;
  QTextEdit* rmeTopClient = nullptr;
  QFrame* pnlBottom = nullptr;
  QPushButton* btnBottomCalc = nullptr;
  LinkLabel* lblTolvane = nullptr;
  QFrame* pnlClient = nullptr;
  QFrame* pnlClientRight = nullptr;
  QLabel* lblClientRightWeight = nullptr;
  QLineEdit* edtClientRightWeight = nullptr;
  QGroupBox* ckgClientRightCoins = nullptr;
  std::array<QCheckBox*, kCoinCount> coinBoxes_{};
  QGroupBox* rgrClientRightOrder = nullptr;
  QButtonGroup* orderItems_ = nullptr;
  int selectedOrder_ = 0;
  QGroupBox* rgrClientRightAllSol = nullptr;
  QButtonGroup* allSolItems_ = nullptr;
  int selectedCalculation_ = 0;
  QFrame* pnlClientClient = nullptr;
  QFrame* pnlClientClientTop = nullptr;
  QProgressBar* prbClientClientTop1 = nullptr;
  ResultsView* memClientClient = nullptr;
  Announcer* announcer_ = nullptr;

  bool FRunning = false;
  CoinSearchEngine engine_;
  // Builds the search's shared tables while the user types (a few milliseconds of work that
  // the first clicks would otherwise do); joined when the window goes.
  std::jthread tablesAhead_{PrepareSearchTables};

  qint64 lastFlush_ = 0;
  qint64 flushInterval_ = 40'000'000;  // grows with the time a repaint takes

  // The engine may report progress a thousand times a pass; while it runs, the bar shows it
  // with the lines, a few times a second.
  int progress_ = 0;
  std::string progressText_;
  bool progressTextChanged_ = false;

  // The results area ran short of memory and the calculation was stopped for it; the notice
  // follows when the click has ended.
  bool stoppedForMemory_ = false;

  // The engine pumps at every visited vector, millions of times a second; a real
  // processEvents() happens only every few milliseconds, and the clock itself is read only
  // every pumpStride_ calls, a stride that adapts to how often the engine pumps.
  QElapsedTimer pumpClock_;
  qint64 lastRealPump_ = 0;
  qint64 lastPumpCheck_ = 0;
  int pumpStride_ = 1;
  int pumpCountdown_ = 1;
  bool pumpDue_ = true;
};

}  // namespace ravelind
