// SPDX-License-Identifier: MIT
// The results area on its own: its text storage, editing by keys, mouse and clipboard, the
// scroll ranges and what it draws; offscreen and in-process.
#include "results_view.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTestEventList>
#include <random>
#include <string>
#include <vector>

#include "line_store.h"

using ravelind::LineStore;
using ravelind::ResultsView;
using Position = ResultsView::Position;

// Qt Test cases that drive a LineStore directly and a ResultsView widget through simulated keys,
// mouse, clipboard and painting. Qt Test runs init before each slot and cleanup after it, so every
// slot starts with a fresh 400×300 view that is shown and focused, carrying over no text,
// selection, history or scroll position. The store tests keep a std::vector<std::string> mirror
// fed from a fixed-seed std::mt19937, so a failing index can be reproduced. The data-driven
// Editing slot takes rows of start text, key events, expected text and cursor; Position is
// declared as a metatype here so it can be one of those columns.
Q_DECLARE_METATYPE(Position)

namespace {

// Clicks the keys in the given order, one press and release per pair with its modifiers; for
// example, {{Key_End, kControl}} moves the cursor to the end of the whole text.
QTestEventList Keys(std::initializer_list<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys) {
  QTestEventList events;
  for (const auto& [key, modifiers] : keys) events.addKeyClick(key, modifiers);
  return events;
}

// Takes the list by value and adds one click per character after the earlier keys, so a row can
// move or select first and then type.
QTestEventList Typed(QTestEventList events, const QString& text) {
  events.addKeyClicks(text);
  return events;
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  // Counting only works while this filter is installed; the counter is not the widget's child, so
  // whoever creates it owns it.
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  // Public so a test can reset it to zero right before the stretch it wants to measure.
  int paints = 0;

 protected:
  // Returning false passes every event, paints included, on to the widget, so counting never
  // changes what gets drawn.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// Short names so that the key lists in Editing_data stay readable.
constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;
constexpr Qt::KeyboardModifiers kShift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers kControl = Qt::ControlModifier;

}  // namespace

// Each private slot is one test function, run in declaration order by QTEST_MAIN; the _data slots
// supply rows for the slot of the same name.
class ResultsViewTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void StoreKeepsLinesAcrossChunks();
  void StoreReplacesAndReclaims();
  void StoreRunsFullWithoutLosingLines();
  void StoreIsFullBeforeTheLinesTheViewCounts();
  void Editing_data();
  void Editing();
  void AppendedLinesWaitForShowAppended();
  void AppendingFollowsTheBottomOnlyThere();
  void ClipboardCutCopyPaste();
  void ClipboardTakesUtf8Bytes();
  void TooLargeForMemoryIsRefused_data();
  void TooLargeForMemoryIsRefused();
  void RefusedUndoKeepsItsStep();
  void MouseClickAndDragSelect();
  void ScrollRangesCoverTheText();
  void DrawsTextSelectionAndCursor();

 private:
  // The font's line spacing is the vertical pitch the pixel and mouse tests assume between text
  // rows.
  int LineHeight() const { return QFontMetrics(view_->font()).lineSpacing(); }
  QPoint PointOf(qsizetype line, int x = 6) const {
    return QPoint(x, 4 + static_cast<int>(line) * LineHeight() + LineHeight() / 2);
  }

  // Created in init and deleted in cleanup for every slot.
  ResultsView* view_ = nullptr;
};

// The view is shown and the test waits for exposure so that sizes, scroll ranges and grabs are
// real. Focus is needed so that key clicks reach the view.
void ResultsViewTest::init() {
  view_ = new ResultsView;
  view_->resize(400, 300);
  view_->show();
  QVERIFY(QTest::qWaitForWindowExposed(view_));
  view_->setFocus();
}

void ResultsViewTest::cleanup() {
  delete view_;
  view_ = nullptr;
}

namespace {

// A solution line of random counts: most fit a byte, some two, some need four (negative and
// large ones, which no calculation writes but the store must keep as well).
std::string AppendRandomSolution(LineStore& store, std::mt19937& random) {
  // Counts start at zero and each one is overwritten. Widths 0 and 1 share the small case, so half
  // the lines stay within a byte. Width 3 casts a full 32-bit draw, so 4000000000 becomes
  // -294967296.
  ravelind::CountVector counts{};
  const int width = static_cast<int>(random() % 4);
  for (std::int32_t& n : counts) {
    switch (width) {
      case 0:
      case 1:
        // One draw in three gives zero and the rest give 0 to 255, so zeros are common.
        n = static_cast<std::int32_t>(random() % 3 == 0 ? 0 : random() % 256);
        break;
      case 2:
        n = static_cast<std::int32_t>(random() % 65536);
        break;
      default:
        n = static_cast<std::int32_t>(random());
        break;
    }
  }
  // Order and decimal sign are drawn at random as well, so the stored lines also vary in how they
  // are formatted.
  const auto order =
      random() % 2 ? ravelind::SearchOrder::SmallFirst : ravelind::SearchOrder::LargeFirst;
  const char decimal = random() % 2 ? ',' : '.';
  // The store gets the counts and only the text's length. The text goes back to the caller, so the
  // mirror can check that Line rebuilds it exactly.
  std::string text = ravelind::SolutionLine(counts, order, decimal);
  store.AppendSolution(counts, order, decimal, text.size());
  return text;
}

}  // namespace

// Lines of many lengths fill several chunks, one longer than a chunk gets its own, solution
// lines kept as their counts among them; each line comes back byte for byte.
void ResultsViewTest::StoreKeepsLinesAcrossChunks() {
  LineStore store;
  // A fixed seed makes the same sequence of lines on every run.
  std::mt19937 random(7);
  std::vector<std::string> expected;
  std::uint64_t bytes = 0;
  // The loop stops once about six chunks' worth of bytes, separators included, has been appended.
  while (bytes < 6 * LineStore::kChunkBytes) {
    std::string line;
    if (random() % 2) {
      line = AppendRandomSolution(store, random);
    } else {
      line.assign(random() % 300, 'a');
      for (char& c : line) c = static_cast<char>('a' + random() % 26);
      // The oversized line appears only if index 5000 takes this branch; the seed decides whether
      // it does. At kChunkBytes + 17 bytes it cannot fit in one chunk.
      if (expected.size() == 5000) line.assign(LineStore::kChunkBytes + 17, 'x');
      store.Append(line);
    }
    // LiveBytes is expected to count one byte per line on top of its text; lines "ab" and "" give
    // 3 + 1 = 4.
    bytes += line.size() + 1;
    expected.push_back(std::move(line));
  }
  QCOMPARE(store.Size(), expected.size());
  QCOMPARE(store.LiveBytes(), bytes);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Reports the first index that differs instead of printing two strings that may be as long as
    // a chunk.
    if (store.Line(i) != expected[i]) QFAIL(qPrintable(QStringLiteral("line %1").arg(i)));
    if (store.LineBytes(i) != expected[i].size())
      QFAIL(qPrintable(QStringLiteral("size of line %1").arg(i)));
  }
}

// Replacing by more, fewer and as many lines; enough edits to reclaim the replaced bytes, which
// moves the solution lines too.
void ResultsViewTest::StoreReplacesAndReclaims() {
  LineStore store;
  std::vector<std::string> expected;
  std::mt19937 random(11);
  // Even lines are plain and odd ones are solutions, so replaced ranges mix both kinds.
  for (int i = 0; i < 1000; ++i) {
    if (i % 2) {
      expected.push_back(AppendRandomSolution(store, random));
    } else {
      expected.push_back("line " + std::to_string(i));
      store.Append(expected.back());
    }
  }
  for (int edit = 0; edit < 20000; ++edit) {
    // first is always an existing index, 0 to size - 1.
    const std::size_t first = random() % expected.size();
    // Zero to two lines removed, clipped so the range never runs past the end; a count of 0 makes
    // the Replace a pure insert.
    const std::size_t count = std::min<std::size_t>(random() % 3, expected.size() - first);
    // Under 10 lines at least one line goes in. At size 1 the count is at most 1, so the mirror
    // never reaches zero lines, which would make the modulo above divide by zero.
    std::vector<std::string> lines(random() % 3 + (expected.size() < 10 ? 1 : 0));
    // Zero to 199 'e's plus the edit number, so a line moved to the wrong place cannot match by
    // accident.
    for (std::string& line : lines) line = std::string(random() % 200, 'e') + std::to_string(edit);
    store.Replace(first, count, lines);
    // The mirror does the same erase-then-insert that Replace is checked against.
    expected.erase(expected.begin() + first, expected.begin() + first + count);
    expected.insert(expected.begin() + first, lines.begin(), lines.end());
    // Every fourth edit also appends a solution line, so new solution lines keep arriving while
    // replaced bytes are being reclaimed.
    if (edit % 4 == 0) expected.push_back(AppendRandomSolution(store, random));
  }
  QCOMPARE(store.Size(), expected.size());
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    QCOMPARE(std::string(store.Line(i)), expected[i]);
    bytes += expected[i].size() + 1;
  }
  // Checked after the loop: the byte count must equal the live lines plus separators, whatever has
  // been reclaimed.
  QCOMPARE(store.LiveBytes(), bytes);
}

// Once chunks are refused, the reserve takes the next lines and the store is full; when that
// is used up too, a change throws and leaves every line as it was.
void ResultsViewTest::StoreRunsFullWithoutLosingLines() {
  LineStore store;
  // Allocations fail from the start, so the store can only run on what it already holds and its
  // reserve.
  store.SetFailingAllocations(true);
  std::vector<std::string> expected;
  // Each line starts with its own index, so all lines differ. The mirror is pushed only after
  // Append returns, so it never holds the line whose Append threw.
  const auto append = [&] {
    std::string line = std::to_string(expected.size()) + std::string(90, 'x');
    store.Append(line);
    expected.push_back(std::move(line));
  };
  while (!store.Full()) append();
  // Number of lines at the moment Full first reported true; the check below measures how many more
  // the reserve took.
  const std::size_t atFull = expected.size();
  bool threw = false;
  try {
    // Past full, appends go on until one throws std::bad_alloc.
    for (;;) append();
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  QVERIFY(threw);
  // The reserve held a chunk of bytes and one of addresses.
  QVERIFY2(expected.size() - atFull > 10'000,
           qPrintable(QString::number(expected.size() - atFull)));
  const std::vector<std::string> lines(3, std::string(1000, 'r'));
  threw = false;
  try {
    // Replacing two lines with three lines of 1000 bytes must throw, and the mirror comparison
    // below shows nothing was partly applied.
    store.Replace(1, 2, lines);
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  QVERIFY(threw);
  QCOMPARE(store.Size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    if (store.Line(i) != expected[i]) QFAIL(qPrintable(QStringLiteral("line %1").arg(i)));

  // With memory again the reserve is taken back and changes work.
  store.SetFailingAllocations(false);
  // Refill is called once allocations may succeed again, and Full is expected to turn false.
  store.Refill();
  QVERIFY(!store.Full());
  store.Replace(1, 2, lines);
  QCOMPARE(std::string(store.Line(3)), lines[2]);
  QCOMPARE(std::string(store.Line(4)), expected[3]);
}

// The view counts lines in int; the store is full short of that, with room for the lines
// that end a calculation, and refuses lines past it.
void ResultsViewTest::StoreIsFullBeforeTheLinesTheViewCounts() {
  LineStore store;
  // A small line limit keeps the test fast while it checks the same headroom rule.
  store.SetMaxLines(3000);
  std::mt19937 random(5);
  std::vector<std::string> expected;
  while (!store.Full()) expected.push_back(AppendRandomSolution(store, random));
  // Full turns true 1024 lines short of the limit: 3000 - 1024 = 1976 solution lines.
  QCOMPARE(store.Size(), std::size_t{3000 - 1024});
  // After Full, plain lines are still accepted up to the limit, which is the room left for a
  // calculation's last lines.
  while (store.Size() < 3000) {
    expected.emplace_back("stop line");
    store.Append(expected.back());
  }
  // Returns true only when the change throws std::bad_alloc; any other exception passes through.
  const auto refused = [&](const auto& change) {
    try {
      change();
    } catch (const std::bad_alloc&) {
      return true;
    }
    return false;
  };
  // At the limit, a plain append, a solution append and a Replace that adds one line are all
  // refused.
  QVERIFY(refused([&] { store.Append("one more"); }));
  QVERIFY(refused([&] { AppendRandomSolution(store, random); }));
  const std::vector<std::string> two{"a", "b"};
  QVERIFY(refused([&] { store.Replace(0, 1, two); }));
  // A Replace that keeps the number of lines still succeeds at the limit.
  store.Replace(0, 2, two);  // as many lines as before
  expected[0] = "a";
  expected[1] = "b";
  QCOMPARE(store.Size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    if (store.Line(i) != expected[i]) QFAIL(qPrintable(QStringLiteral("line %1").arg(i)));
}

void ResultsViewTest::Editing_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QTestEventList>("events");
  QTest::addColumn<QString>("expected");
  QTest::addColumn<Position>("cursor");

  // Ctrl+End moves to the end of the whole text before typing.
  QTest::newRow("typing at the end")
      << QStringLiteral("abc") << Typed(Keys({{Qt::Key_End, kControl}}), QStringLiteral("de"))
      << QStringLiteral("abcde") << Position{0, 5};
  // Three Rights put the cursor at column 3, so Return splits after "abc" and leaves the cursor at
  // the start of the new line.
  QTest::newRow("return splits the line") << QStringLiteral("abcdef")
                                          << Keys({{Qt::Key_Right, kNone},
                                                   {Qt::Key_Right, kNone},
                                                   {Qt::Key_Right, kNone},
                                                   {Qt::Key_Return, kNone}})
                                          << QStringLiteral("abc\ndef") << Position{1, 0};
  // The keypad Enter carries KeypadModifier and is expected to break the line just as Return does.
  QTest::newRow("enter on the keypad too")
      << QStringLiteral("ab") << Keys({{Qt::Key_End, kNone}, {Qt::Key_Enter, Qt::KeypadModifier}})
      << QStringLiteral("ab\n") << Position{1, 0};
  QTest::newRow("backspace at a line start joins")
      << QStringLiteral("ab\ncd")
      << Keys({{Qt::Key_End, kControl}, {Qt::Key_Home, kNone}, {Qt::Key_Backspace, kNone}})
      << QStringLiteral("abcd") << Position{0, 2};
  QTest::newRow("delete at a line end joins")
      << QStringLiteral("ab\ncd") << Keys({{Qt::Key_End, kNone}, {Qt::Key_Delete, kNone}})
      << QStringLiteral("abcd") << Position{0, 2};
  // Five Shift+Lefts from the end select "world". Typing "there" replaces it and leaves the cursor
  // at the new length, 11.
  QTest::newRow("typing replaces the selection")
      << QStringLiteral("hello world")
      << Typed(Keys({{Qt::Key_End, kNone},
                     {Qt::Key_Left, kShift},
                     {Qt::Key_Left, kShift},
                     {Qt::Key_Left, kShift},
                     {Qt::Key_Left, kShift},
                     {Qt::Key_Left, kShift}}),
               QStringLiteral("there"))
      << QStringLiteral("hello there") << Position{0, 11};
  // From (0,1), two Shift+Downs reach (2,1). Deleting that range keeps "o" from the first line and
  // "hree" from the last.
  QTest::newRow("backspace removes a selection over lines")
      << QStringLiteral("one\ntwo\nthree")
      << Keys({{Qt::Key_Right, kNone},
               {Qt::Key_Down, kShift},
               {Qt::Key_Down, kShift},
               {Qt::Key_Backspace, kNone}})
      << QStringLiteral("ohree") << Position{0, 1};
  QTest::newRow("select all and type")
      << QStringLiteral("a\nb\nc") << Typed(Keys({{Qt::Key_A, kControl}}), QStringLiteral("x"))
      << QStringLiteral("x") << Position{0, 1};
  // An empty QString has no '\n', so Editing expects a LineCount of 0 + 1 = 1.
  QTest::newRow("select all and delete leaves one empty line")
      << QStringLiteral("a\nb") << Keys({{Qt::Key_A, kControl}, {Qt::Key_Delete, kNone}})
      << QString() << Position{0, 0};
  // From column 6, Down clamps to column 2 on "ab", and the next Down returns to column 6, so the
  // column is remembered.
  QTest::newRow("down keeps the column through a short line")
      << QStringLiteral("abcdef\nab\nabcdef")
      << Keys({{Qt::Key_End, kNone}, {Qt::Key_Down, kNone}, {Qt::Key_Down, kNone}})
      << QStringLiteral("abcdef\nab\nabcdef") << Position{2, 6};
  QTest::newRow("left collapses a selection to its start")
      << QStringLiteral("abcdef")
      << Keys({{Qt::Key_Right, kNone}, {Qt::Key_End, kShift}, {Qt::Key_Left, kNone}})
      << QStringLiteral("abcdef") << Position{0, 1};
  QTest::newRow("right at a line end goes on to the next line")
      << QStringLiteral("ab\ncd")
      << Typed(Keys({{Qt::Key_End, kNone}, {Qt::Key_Right, kNone}}), QStringLiteral("x"))
      << QStringLiteral("ab\nxcd") << Position{1, 1};
  QTest::newRow("backspace at the very start does nothing")
      << QStringLiteral("ab") << Keys({{Qt::Key_Backspace, kNone}}) << QStringLiteral("ab")
      << Position{0, 0};
  // Ctrl+B must not put a character into the text.
  QTest::newRow("control letters insert nothing")
      << QStringLiteral("ab") << Keys({{Qt::Key_B, kControl}}) << QStringLiteral("ab")
      << Position{0, 0};
  // "ü" is one column. The Ctrl+Rights stop at word starts 3 and 10, and typing "_" leaves the
  // cursor at 11.
  QTest::newRow("word moves") << QStringLiteral("12 Münzen und")
                              << Typed(Keys({{Qt::Key_Right, kControl}, {Qt::Key_Right, kControl}}),
                                       QStringLiteral("_"))
                              << QStringLiteral("12 Münzen _und") << Position{0, 11};
}

void ResultsViewTest::Editing() {
  QFETCH(QString, text);
  QFETCH(QTestEventList, events);
  QFETCH(QString, expected);
  QFETCH(Position, cursor);
  view_->SetPlainText(text);
  events.simulate(view_);
  QCOMPARE(view_->ToPlainText(), expected);
  // The view's own count must agree with its text, for example 2 for "abc\ndef".
  QCOMPARE(view_->LineCount(), expected.count(QLatin1Char('\n')) + 1);
  QCOMPARE(view_->CursorPosition(), cursor);
}

void ResultsViewTest::AppendedLinesWaitForShowAppended() {
  view_->SetPlainText(QString());
  // Records each LineCountChanged together with its argument, the new line count.
  QSignalSpy counts(view_, &ResultsView::LineCountChanged);
  view_->AppendLine("only");
  view_->ShowAppended();
  // One ShowAppended after one append emits once.
  QCOMPARE(counts.size(), 1);
  QCOMPARE(view_->ToPlainText(), QStringLiteral("only"));

  // An empty view takes the first line in place of its empty one; a line break inside a
  // line still makes two.
  view_->SetPlainText(QString());
  counts.clear();
  view_->AppendLine("7 Münzen");
  view_->AppendLine("a\nb");
  // Appended lines are already part of the text, but the count signal waits for ShowAppended.
  QCOMPARE(view_->ToPlainText(), QStringLiteral("7 Münzen\na\nb"));
  QCOMPARE(counts.size(), 0);
  view_->ShowAppended();
  QCOMPARE(counts.size(), 1);
  // The argument is the new count: "7 Münzen", "a" and "b" make 3.
  QCOMPARE(counts.front().front().value<qsizetype>(), 3);
  // With nothing new appended, another ShowAppended emits nothing.
  view_->ShowAppended();
  QCOMPARE(counts.size(), 1);

  // A view with text keeps its "x", and an appended empty string becomes an empty line of its own.
  view_->SetPlainText(QStringLiteral("x"));
  view_->AppendLine("");
  view_->AppendLine("y");
  QCOMPARE(view_->ToPlainText(), QStringLiteral("x\n\ny"));
}

void ResultsViewTest::AppendingFollowsTheBottomOnlyThere() {
  QScrollBar* bar = view_->verticalScrollBar();
  for (int i = 0; i < 100; ++i) view_->AppendLine(std::to_string(i));
  view_->ShowAppended();
  // 100 lines do not fit in 300 pixels, so there is a range, and showing them scrolls to the
  // bottom.
  QVERIFY(bar->maximum() > 0);
  QCOMPARE(bar->value(), bar->maximum());

  for (int i = 0; i < 50; ++i) view_->AppendLine("more");
  view_->ShowAppended();
  // Still at the bottom, so the view follows the new lines.
  QCOMPARE(bar->value(), bar->maximum());

  // Once scrolled away from the bottom, appending must leave the position alone.
  bar->setValue(10);
  for (int i = 0; i < 50; ++i) view_->AppendLine("more");
  view_->ShowAppended();
  QCOMPARE(bar->value(), 10);
  // The vertical range counts lines: maximum + pageStep equals the line count, for example 185 +
  // 15 = 200.
  QCOMPARE(bar->maximum() + bar->pageStep(), view_->LineCount());
}

void ResultsViewTest::ClipboardCutCopyPaste() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  view_->SetPlainText(QStringLiteral("one\ntwo"));
  // The second call passes true to move only the cursor, so the selection runs from the anchor
  // (0,1) to (1,2): "ne\ntw".
  view_->SetCursorPosition({0, 1});
  view_->SetCursorPosition({1, 2}, true);
  QCOMPARE(view_->SelectedText(), QStringLiteral("ne\ntw"));
  QTest::keyClick(view_, Qt::Key_C, Qt::ControlModifier);
  QCOMPARE(clipboard->text(), QStringLiteral("ne\ntw"));
  // Cut removes the selection and leaves "o" + "o", with the cursor at the join point (0,1).
  QTest::keyClick(view_, Qt::Key_X, Qt::ControlModifier);
  QCOMPARE(view_->ToPlainText(), QStringLiteral("oo"));
  QCOMPARE(view_->CursorPosition(), (Position{0, 1}));
  // Pasted line breaks of any kind become lines.
  clipboard->setText(QStringLiteral("x\r\ny\rz"));
  QTest::keyClick(view_, Qt::Key_V, Qt::ControlModifier);
  // "\r\n" and "\r" each become one break, so x, y and z land on three lines and the cursor ends
  // after z at (2,1).
  QCOMPARE(view_->ToPlainText(), QStringLiteral("ox\ny\nzo"));
  QCOMPARE(view_->CursorPosition(), (Position{2, 1}));
}

// Whole lines and partial ones, with characters beyond ASCII: the clipboard gets their UTF-8
// under both plain-text names.
void ResultsViewTest::ClipboardTakesUtf8Bytes() {
  view_->SetPlainText(QStringLiteral("1 Münze\n„zwei“\n3 €"));
  view_->SetCursorPosition({0, 2});
  view_->SetCursorPosition({2, 1}, true);
  view_->Copy();
  const QByteArray expected = QStringLiteral("Münze\n„zwei“\n3").toUtf8();
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  QVERIFY(mime != nullptr);
  QCOMPARE(mime->data(QStringLiteral("text/plain")), expected);
  QCOMPARE(mime->data(QStringLiteral("text/plain;charset=utf-8")), expected);
  // text() decoding the bytes must give back the same characters.
  QCOMPARE(mime->text(), QString::fromUtf8(expected));
  view_->SelectAll();
  view_->Copy();
  QCOMPARE(QGuiApplication::clipboard()->text(), view_->ToPlainText());
}

void ResultsViewTest::TooLargeForMemoryIsRefused_data() {
  QTest::addColumn<QString>("action");
  QTest::addColumn<QString>("notice");
  // Copy and cut share this opening and differ only in the ending; paste has its own notice.
  const QString tooLarge = QStringLiteral("Die Auswahl ist zu groß für die Zwischenablage; ");
  QTest::newRow("copy") << QStringLiteral("copy")
                        << tooLarge + QStringLiteral("es wurde nichts kopiert.");
  QTest::newRow("cut") << QStringLiteral("cut")
                       << tooLarge + QStringLiteral("es wurde nichts ausgeschnitten.");
  QTest::newRow("paste") << QStringLiteral("paste")
                         << QStringLiteral(
                                "Für diese Änderung reicht der Speicher nicht; der Text bleibt, "
                                "wie er war.");
}

// More than the memory left can hold: a notice, and the text and clipboard stay as they were.
// A small selection still goes through.
void ResultsViewTest::TooLargeForMemoryIsRefused() {
  QFETCH(QString, action);
  QFETCH(QString, notice);
  QClipboard* clipboard = QGuiApplication::clipboard();
  const std::string line(99, 'x');
  view_->SetPlainText(QString());
  // 200000 lines of 99 bytes plus a separator come to 20,000,000 bytes.
  for (int i = 0; i < 200'000; ++i) view_->AppendLine(line);  // 20 MB
  view_->ShowAppended();
  // Beside the lines' 11 chunks up to 4 mapped ahead: room for 6 to 14 MiB more.
  view_->SetMemoryLimit(36u << 20);
  const QString before = view_->ToPlainText();
  // A sentinel: if it is still on the clipboard afterwards, the refused copy or cut wrote nothing.
  clipboard->setText(QStringLiteral("vorher"));
  QSignalSpy notices(view_, &ResultsView::NoticeNeeded);

  if (action == QLatin1String("paste")) {
    // 8 << 20 = 8,388,608 characters to paste, far more than a small edit.
    clipboard->setText(QString(8 << 20, u'p'));
    view_->SetCursorPosition({1, 0});
    QTest::keyClick(view_, Qt::Key_V, kControl);
  } else {
    view_->SelectAll();
    QTest::keyClick(view_, action == QLatin1String("cut") ? Qt::Key_X : Qt::Key_C, kControl);
    QCOMPARE(clipboard->text(), QStringLiteral("vorher"));
  }
  QCOMPARE(notices.size(), 1);
  QCOMPARE(notices.front().front().toString(), notice);
  // QVERIFY with == avoids printing 20 MB of text if the check fails, which QCOMPARE would do.
  QVERIFY(view_->ToPlainText() == before);

  view_->SetCursorPosition({5, 0});
  view_->SetCursorPosition({6, 3}, true);
  if (action == QLatin1String("paste")) {
    clipboard->setText(QStringLiteral("ab"));
    QTest::keyClick(view_, Qt::Key_V, kControl);
    QCOMPARE(view_->Line(5), QStringLiteral("ab") + QString(96, u'x'));
  } else {
    QTest::keyClick(view_, action == QLatin1String("cut") ? Qt::Key_X : Qt::Key_C, kControl);
    QCOMPARE(clipboard->text(), QString::fromStdString(line) + QStringLiteral("\nxxx"));
  }
  // Small operations raise no further notice, so the count stays at one.
  QCOMPARE(notices.size(), 1);
}

// An undo the memory refuses leaves the text and the history as they were; with memory
// back, the same undo goes through.
void ResultsViewTest::RefusedUndoKeepsItsStep() {
  const std::string line(99, 'x');
  view_->SetPlainText(QString());
  for (int i = 0; i < 200'000; ++i) view_->AppendLine(line);  // 20 MB
  view_->ShowAppended();
  const QString full = view_->ToPlainText();
  view_->SelectAll();
  // Deleting everything leaves one empty line and a step that can be undone.
  QTest::keyClick(view_, Qt::Key_Delete);
  QCOMPARE(view_->LineCount(), 1);
  QVERIFY(view_->CanUndo());

  QSignalSpy notices(view_, &ResultsView::NoticeNeeded);
  // Allocations fail, so an undo that would restore 20 MB cannot go through.
  view_->SetFailingAllocations(true);
  // The refused undo gives one notice and changes nothing: one line, the undo still there and no
  // redo created.
  QTest::keyClick(view_, Qt::Key_Z, kControl);
  QCOMPARE(notices.size(), 1);
  QCOMPARE(view_->LineCount(), 1);
  QVERIFY(view_->CanUndo());
  QVERIFY(!view_->CanRedo());

  view_->SetFailingAllocations(false);
  // As with Refill in the store test, the reserve is taken back before the same undo is tried
  // again.
  view_->RefillAfterFull();
  QTest::keyClick(view_, Qt::Key_Z, kControl);
  QCOMPARE(notices.size(), 1);
  QVERIFY(view_->ToPlainText() == full);
  QVERIFY(view_->CanRedo());
}

void ResultsViewTest::MouseClickAndDragSelect() {
  view_->SetPlainText(QStringLiteral("first line\nsecond line\nthird line"));
  QWidget* viewport = view_->viewport();
  QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, PointOf(1, 2));
  QCOMPARE(view_->CursorPosition(), (Position{1, 0}));
  QVERIFY(!view_->HasSelection());

  QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, PointOf(0, 2));
  QMouseEvent move(QEvent::MouseMove, PointOf(2, 2000), viewport->mapToGlobal(PointOf(2, 2000)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &move);
  QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, PointOf(2, 2000));
  QCOMPARE(view_->SelectedText(), QStringLiteral("first line\nsecond line\nthird line"));

  // Held below the bottom edge, the selection grows by itself, a line at a time.
  QStringList many;
  for (int i = 0; i < 200; ++i) many << QStringLiteral("line %1").arg(i);
  view_->SetPlainText(many.join(QLatin1Char('\n')));
  QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, PointOf(0, 2));
  // Ten pixels below the viewport; only this single move is sent, so any further growth must come
  // from the view's own timer.
  const QPoint below(2, viewport->height() + 10);
  QMouseEvent out(QEvent::MouseMove, below, viewport->mapToGlobal(below), Qt::NoButton,
                  Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &out);
  const qsizetype reached = view_->CursorPosition().line;
  // QTRY_VERIFY polls with the event loop running until the cursor has moved at least three lines.
  QTRY_VERIFY(view_->CursorPosition().line >= reached + 3);
  QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, below);
  const qsizetype released = view_->CursorPosition().line;
  // After release, the wait shows that the automatic scrolling has stopped.
  QTest::qWait(150);
  QCOMPARE(view_->CursorPosition().line, released);
  // The cursor ends on the last fully visible line: value + pageStep - 1.
  QCOMPARE(view_->verticalScrollBar()->value() + view_->verticalScrollBar()->pageStep() - 1,
           released);
  // The selection starts at (0,0), so it contains one '\n' for each line passed, which equals the
  // cursor line.
  QCOMPARE(view_->SelectedText().count(QLatin1Char('\n')), released);

  view_->SetPlainText(QStringLiteral("first line\nsecond line\nthird line"));
  // The width of "sec" plus 4 pixels lands inside "second", and a double-click selects that word.
  QTest::mouseDClick(
      viewport, Qt::LeftButton, Qt::NoModifier,
      PointOf(1, QFontMetrics(view_->font()).horizontalAdvance(QStringLiteral("sec")) + 4));
  QCOMPARE(view_->SelectedText(), QStringLiteral("second"));
}

// The horizontal range reaches the widest line appended, even before it is drawn.
void ResultsViewTest::ScrollRangesCoverTheText() {
  view_->SetPlainText(QString());
  const std::string wide = "9 Münzen (Gesamtwert 754 Cent / 7.54 Euro) " + std::string(200, 'W');
  // Only index 3 is wide; the others would give a range of almost nothing.
  for (int i = 0; i < 1000; ++i) view_->AppendLine(i == 3 ? wide : "short");
  view_->ShowAppended();
  const int visible = view_->verticalScrollBar()->pageStep();
  QVERIFY(visible > 1);
  // The vertical range is in lines: 1000 minus the lines visible.
  QCOMPARE(view_->verticalScrollBar()->maximum(), 1000 - visible);
  const int width = QFontMetrics(view_->font()).horizontalAdvance(QString::fromStdString(wide));
  QScrollBar* horizontal = view_->horizontalScrollBar();
  // The range plus the visible width must reach the wide line's pixel width.
  QVERIFY2(horizontal->maximum() + view_->viewport()->width() >= width,
           qPrintable(QStringLiteral("%1 < %2").arg(horizontal->maximum()).arg(width)));
  // No more than a tenth plus 20 pixels of slack, so the range does not overshoot the text much.
  QVERIFY(horizontal->maximum() + view_->viewport()->width() <= width + width / 10 + 20);
}

void ResultsViewTest::DrawsTextSelectionAndCursor() {
  view_->SetPlainText(QStringLiteral("MMMMMMMM\nMMMMMMMM"));
  const QColor base = view_->palette().color(QPalette::Base);
  const QColor highlight = view_->palette().color(QPalette::Highlight);
  // Counts pixels of exactly this colour in the area; each call grabs again, so it sees the
  // current state.
  const auto count = [&](const QColor& colour, const QRect& area) {
    const QImage image = view_->viewport()->grab().toImage();
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x)
        if (image.pixelColor(x, y) == colour) ++n;
    return n;
  };
  // Glyphs are antialiased: text shows as pixels darker than the background.
  const auto inked = [&](const QRect& area) {
    const QImage image = view_->viewport()->grab().toImage();
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x)
        if (image.pixelColor(x, y).lightness() < base.lightness() / 2) ++n;
    return n;
  };
  // The first row starts 4 pixels down, matching PointOf; the third row is blank because the text
  // has only two lines.
  const QRect firstLine(0, 4, 120, LineHeight());
  const QRect thirdLine(0, 4 + 2 * LineHeight(), 120, LineHeight());
  QVERIFY(inked(firstLine) > 20);
  QCOMPARE(count(highlight, firstLine), 0);
  // Every pixel of the empty third row must be the background colour.
  QCOMPARE(count(base, thirdLine), thirdLine.width() * thirdLine.height());

  view_->SelectAll();
  // After SelectAll the first row shows highlight pixels.
  QVERIFY(count(highlight, firstLine) > 20);

  // Appended lines are drawn once shown, also when they fit without scrolling.
  view_->clearFocus();  // no cursor blinking in between
  QTest::qWait(20);
  // Installed only now, so the earlier grabs and pending paints are not counted.
  PaintCounter painted(view_->viewport());
  view_->AppendLine("MMMMMMMM");
  // Before ShowAppended the appended line is not drawn yet.
  QCOMPARE(count(base, thirdLine), thirdLine.width() * thirdLine.height());
  // Reset here so that only paints from the event loop below are counted.
  painted.paints = 0;
  QCoreApplication::processEvents();
  // AppendLine on its own schedules no repaint.
  QCOMPARE(painted.paints, 0);
  view_->ShowAppended();
  QCoreApplication::processEvents();
  // ShowAppended schedules a repaint even though no scrolling is needed, and the third row then
  // shows ink.
  QVERIFY(painted.paints > 0);
  QVERIFY(inked(thirdLine) > 20);
}

QTEST_MAIN(ResultsViewTest)
#include "results_view_test.moc"
