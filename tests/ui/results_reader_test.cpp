// SPDX-License-Identifier: MIT
// A screen reader on a large results area, offscreen and in-process: the text interface past
// what 32-bit offsets reach, and the events an all-solutions calculation sends.
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <climits>
#include <regex>
#include <string>
#include <vector>

#include "engine/coin_table.h"
#include "engine/result_line.h"
#include "main_window.h"
#include "results_accessible.h"
#include "results_view.h"

using ravelind::ResultsView;
using Position = ResultsView::Position;

namespace {

// An event as the reader gets it: where, how long, the text it carries, when.
struct Change {
  bool insert = false;
  int position = 0;
  int length = 0;
  QString text;
  qint64 ms = 0;
};

struct Recorder {
  std::vector<Change> changes;
  std::vector<int> carets;
  std::string order;  // r removal, i insertion, c caret move: as the reader got them
  QElapsedTimer clock;
  QObject* watched = nullptr;  // the results area
};
Recorder* recorder = nullptr;

void Record(QAccessibleEvent* event) {
  if (recorder == nullptr || event->object() != recorder->watched) return;
  const qint64 ms = recorder->clock.elapsed();
  const std::size_t before = recorder->changes.size();
  if (auto* insert = dynamic_cast<ravelind::ClippedTextInsertEvent*>(event)) {
    recorder->changes.push_back(
        {true, insert->changePosition(), insert->Length(), insert->textInserted(), ms});
  } else if (auto* remove = dynamic_cast<ravelind::ClippedTextRemoveEvent*>(event)) {
    recorder->changes.push_back(
        {false, remove->changePosition(), remove->Length(), remove->textRemoved(), ms});
  } else if (event->type() == QAccessible::TextInserted) {
    auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
    recorder->changes.push_back({true, e->changePosition(),
                                 static_cast<int>(e->textInserted().size()), e->textInserted(),
                                 ms});
  } else if (event->type() == QAccessible::TextRemoved) {
    auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
    recorder->changes.push_back({false, e->changePosition(),
                                 static_cast<int>(e->textRemoved().size()), e->textRemoved(), ms});
  } else if (event->type() == QAccessible::TextUpdated) {
    auto* e = static_cast<QAccessibleTextUpdateEvent*>(event);
    recorder->changes.push_back({false, e->changePosition(),
                                 static_cast<int>(e->textRemoved().size()), e->textRemoved(), ms});
    recorder->changes.push_back({true, e->changePosition(),
                                 static_cast<int>(e->textInserted().size()), e->textInserted(),
                                 ms});
  } else if (event->type() == QAccessible::TextCaretMoved) {
    recorder->carets.push_back(static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition());
    recorder->order += 'c';
  }
  for (std::size_t i = before; i < recorder->changes.size(); ++i)
    recorder->order += recorder->changes[i].insert ? 'i' : 'r';
}

// Replays the changes on a text of `length` characters: every change lies within the text
// as the reader knows it at that moment. Returns the length after them.
qint64 Replay(qint64 length, const std::vector<Change>& changes) {
  for (const Change& change : changes) {
    [&] {
      QVERIFY(change.position >= 0);
      QVERIFY(change.length > 0);
      QVERIFY(change.text.size() <= change.length);
      if (change.insert) {
        QVERIFY(change.position <= length);
        length += change.length;
      } else {
        QVERIFY(change.position + qint64{change.length} <= length);
        length -= change.length;
      }
    }();
    if (QTest::currentTestFailed()) return -1;
  }
  return length;
}

QAccessibleTextInterface* TextOf(QWidget* widget) {
  return QAccessible::queryAccessibleInterface(widget)->textInterface();
}

// The line the reader gets at the caret, without its '\n'.
QString LineAtCaret(QAccessibleTextInterface* text) {
  int start = 0;
  int end = 0;
  QString line =
      text->textAtOffset(text->cursorPosition(), QAccessible::LineBoundary, &start, &end);
  if (line.endsWith(u'\n')) line.chop(1);
  return line;
}

}  // namespace

class ResultsReaderTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void ReadsAtTheCaretBeyondThirtyTwoBits();
  void AllSolutionsClickStaysWithinTheBudget();

 private:
  QPlatformAccessibility* platform_ = nullptr;
  QAccessible::UpdateHandler previous_ = nullptr;
  Recorder recorder_;
};

void ResultsReaderTest::init() {
  recorder_ = Recorder();
  recorder_.clock.start();
  recorder = &recorder_;
  previous_ = QAccessible::installUpdateHandler(&Record);
  // As when a screen reader runs: the platform's accessibility is switched on.
  platform_ = QGuiApplicationPrivate::platformIntegration()->accessibility();
  QVERIFY(platform_ != nullptr);
  platform_->setActive(true);
  QVERIFY(QAccessible::isActive());
}

void ResultsReaderTest::cleanup() {
  platform_->setActive(false);
  QAccessible::installUpdateHandler(previous_);
  recorder = nullptr;
}

// 14 million solution lines of about 160 characters: 2.2 G characters, beyond what AT-SPI's
// offsets reach. The line, word and character at the caret are the ones under it, at the end,
// at the start, in the middle, and the part readers see moves with the caret, told as
// removal and insertion.
void ResultsReaderTest::ReadsAtTheCaretBeyondThirtyTwoBits() {
  ResultsView view;
  view.resize(600, 400);
  view.show();
  QVERIFY(QTest::qWaitForWindowExposed(&view));
  view.setFocus();
  recorder_.watched = &view;
  view.SetPlainText(QStringLiteral("Ergebnisse"));
  QAccessibleTextInterface* text = TextOf(&view);
  const qint64 initial = text->characterCount();

  ravelind::SolutionLineBuilder builder(',');
  ravelind::CountVector counts{};
  qsizetype line = 1;
  while (view.CharacterCount() <= qint64{INT_MAX} + (qint64{1} << 26)) {
    for (int i = 0; i < 1000000; ++i, ++line) {
      // Every line differs: its number is in its counts.
      for (int coin = 0; coin < ravelind::kCoinCount; ++coin)
        counts[coin] = static_cast<std::int32_t>((line >> (3 * coin)) % 8) + 100 + coin;
      view.AppendSolution(ravelind::Solution(builder, counts, ravelind::MassTotal(counts),
                                             ravelind::SearchOrder::LargeFirst));
    }
    view.ShowAppended();
  }
  const qint64 count = view.CharacterCount();
  QVERIFY(count > INT_MAX);
  // Solution lines are measured without their text: as long as their text, in both orders
  // and separators.
  ravelind::SolutionLineBuilder comma(',');
  for (int i = 0; i < 4; ++i) {
    counts = {i, 7 * i, 0, 1, 30 + i, 0, 2, 1000 * i};
    view.AppendSolution(ravelind::Solution(
        i % 2 ? comma : builder, counts, ravelind::MassTotal(counts),
        i < 2 ? ravelind::SearchOrder::SmallFirst : ravelind::SearchOrder::LargeFirst));
  }
  view.ShowAppended();
  for (qsizetype i = view.LineCount() - 6; i < view.LineCount() - 1; ++i)
    QCOMPARE(view.OffsetOf({i + 1, 0}) - view.OffsetOf({i, 0}), view.Line(i).size() + 1);
  for (qsizetype i = 0; i < 300; ++i)
    QCOMPARE(view.OffsetOf({i + 1, 0}) - view.OffsetOf({i, 0}), view.Line(i).size() + 1);
  QVERIFY(text->characterCount() > 0);
  QVERIFY(text->characterCount() <= INT_MAX);

  const auto check = [&](const char* where) {
    const Position caret = view.CursorPosition();
    QCOMPARE(LineAtCaret(text), view.Line(caret.line));
    const int offset = text->cursorPosition();
    QVERIFY2(offset >= 0 && offset <= text->characterCount(), where);
    int start = 0;
    int end = 0;
    const QString word = text->textAtOffset(offset, QAccessible::WordBoundary, &start, &end);
    QVERIFY2(start <= offset && offset <= end && end - start == word.size(), where);
    const int lineStart = offset - static_cast<int>(caret.column);
    QCOMPARE(word, (view.Line(caret.line) + u'\n').mid(start - lineStart, end - start));
    const QString line = view.Line(caret.line);
    QCOMPARE(text->text(lineStart, lineStart + static_cast<int>(line.size())), line);
    QCOMPARE(text->text(offset, offset + 1), (line + u'\n').mid(caret.column, 1));
    // What the events told adds up to what the interface reports.
    QCOMPARE(Replay(initial, recorder_.changes), qint64{text->characterCount()});
  };

  // Ctrl+End, then three lines up.
  QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
  for (int i = 0; i < 3; ++i) QTest::keyClick(&view, Qt::Key_Up);
  QCOMPARE(view.CursorPosition().line, view.LineCount() - 4);
  check("near the end");
  QVERIFY(!recorder_.carets.empty());
  QCOMPARE(recorder_.carets.back(), text->cursorPosition());

  // Left at the part's first character moves the part: its change first, then the one caret
  // move, at the end of the line above in the part now shown, as any Left at a line start.
  for (const Qt::Key key : {Qt::Key_Left, Qt::Key_Up}) {
    text->setCursorPosition(0);
    const Position first = view.CursorPosition();
    QVERIFY(first.line > 0);
    QCOMPARE(first.column, 0);
    recorder_.order.clear();
    recorder_.carets.clear();
    QTest::keyClick(&view, key);
    QVERIFY2(std::regex_match(recorder_.order, std::regex("[ri]+c")), recorder_.order.c_str());
    QCOMPARE(recorder_.carets.back(), text->cursorPosition());
    QCOMPARE(view.CursorPosition().line, first.line - 1);
    const int caret = text->cursorPosition();
    if (key == Qt::Key_Left) {
      QCOMPARE(text->text(caret, caret + 1), QStringLiteral("\n"));
      QCOMPARE(text->text(caret - 1, caret), view.Line(first.line - 1).right(1));
    }
    check(key == Qt::Key_Left ? "after Left at the part's start" : "after Up there");
  }

  // A selection of a few lines reads as the view's own.
  QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
  QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
  int from = 0;
  int to = 0;
  text->selection(0, &from, &to);
  QCOMPARE(text->text(from, to), view.SelectedText());

  QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
  check("at the start");
  QCOMPARE(text->cursorPosition(), 0);
  QCOMPARE(LineAtCaret(text), QStringLiteral("Ergebnisse"));

  // The middle, reached by moving the caret there and paging on.
  view.SetCursorPosition({view.LineCount() / 2, 5});
  QTest::keyClick(&view, Qt::Key_PageDown);
  check("in the middle");
  text->setCursorPosition(text->cursorPosition() + 1);
  QCOMPARE(view.CursorPosition().column, 6);

  // Typing in the middle: its exact event, where the reader's caret was.
  recorder_.changes.clear();
  const int at = text->cursorPosition();
  const qint64 before = text->characterCount();
  QTest::keyClick(&view, Qt::Key_X);
  QCOMPARE(recorder_.changes.size(), 1u);
  QCOMPARE(recorder_.changes[0].position, at);
  QCOMPARE(recorder_.changes[0].text, QStringLiteral("x"));
  QCOMPARE(text->characterCount(), before + 1);
  QCOMPARE(text->text(at, at + 1), QStringLiteral("x"));
}

// An all-solutions click of hundreds of megabytes: what the append events carry stays within
// the budget, their offsets and lengths add up to the text the interface then reports, their
// text is that text, and the user's edits afterwards still send their exact events.
void ResultsReaderTest::AllSolutionsClickStaysWithinTheBudget() {
  ravelind::TForm1 window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  auto* view = window.findChild<ResultsView*>(QStringLiteral("memClientClient"));
  recorder_.watched = view;
  QAccessibleTextInterface* text = TextOf(view);
  const qint64 initial = text->characterCount();
  window.findChild<QLineEdit*>(QStringLiteral("edtClientRightWeight"))
      ->setText(QStringLiteral("300"));
  window.findChild<QRadioButton*>(QStringLiteral("rgrClientRightAllSol1"))->setChecked(true);
  recorder_.clock.restart();
  window.findChild<QPushButton*>(QStringLiteral("btnBottomCalc"))->click();
  const qint64 runMs = recorder_.clock.elapsed();
  QVERIFY2(view->LineCount() > 1000000, "a large calculation");
  QCOMPARE(Replay(initial, recorder_.changes), qint64{text->characterCount()});

  // The appended text is told, with at most 16 Ki characters a second of it carried (32 Ki
  // in any one second: the second's allowance and what was left of the one before).
  qint64 told = 0;
  qint64 carried = 0;
  std::size_t firstAppend = 0;
  for (std::size_t i = 0; i < recorder_.changes.size(); ++i)
    if (!recorder_.changes[i].insert) firstAppend = i + 1;
  for (std::size_t i = firstAppend; i < recorder_.changes.size(); ++i) {
    const Change& change = recorder_.changes[i];
    told += change.length;
    carried += change.text.size();
    qint64 inSecond = 0;
    for (std::size_t k = i;
         k < recorder_.changes.size() && recorder_.changes[k].ms < change.ms + 1000; ++k)
      inSecond += recorder_.changes[k].text.size();
    QVERIFY2(inSecond <= 2 * 16384, qPrintable(QString::number(inSecond)));
    // What an event carries is the text where it says.
    QCOMPARE(text->text(change.position, change.position + static_cast<int>(change.text.size())),
             change.text);
  }
  QVERIFY(told > 100'000'000);
  QVERIFY(carried <= 16384 * (runMs / 1000 + 2));
  qInfo("%lld ms, %zu events, %lld characters told, %lld carried", runMs,
        recorder_.changes.size() - firstAppend, told, carried);

  // Typing, undo, paste and cut at the caret keep their exact events.
  view->setFocus();
  QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
  QTest::keyClick(view, Qt::Key_Down);
  recorder_.changes.clear();
  const int at = text->cursorPosition();
  QTest::keyClicks(view, QStringLiteral("ab"));
  QCOMPARE(recorder_.changes.size(), 2u);
  QCOMPARE(recorder_.changes[1].position, at + 1);
  QCOMPARE(recorder_.changes[1].text, QStringLiteral("b"));
  recorder_.changes.clear();
  QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(recorder_.changes.size(), 1u);
  QVERIFY(!recorder_.changes[0].insert);
  QCOMPARE(recorder_.changes[0].position, at);
  QCOMPARE(recorder_.changes[0].text, QStringLiteral("ab"));

  recorder_.changes.clear();
  QGuiApplication::clipboard()->setText(QStringLiteral("eins\nzwei"));
  QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
  QCOMPARE(recorder_.changes.size(), 1u);
  QCOMPARE(recorder_.changes[0].position, at);
  QCOMPARE(recorder_.changes[0].text, QStringLiteral("eins\nzwei"));

  recorder_.changes.clear();
  QTest::keyClick(view, Qt::Key_Home);
  QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
  const QString line = view->SelectedText();
  const int lineStart = text->cursorPosition() - static_cast<int>(line.size());
  QTest::keyClick(view, Qt::Key_X, Qt::ControlModifier);
  QCOMPARE(recorder_.changes.size(), 1u);
  QVERIFY(!recorder_.changes[0].insert);
  QCOMPARE(recorder_.changes[0].position, lineStart);
  QCOMPARE(recorder_.changes[0].text, line);
}

QTEST_MAIN(ResultsReaderTest)

#include "results_reader_test.moc"
