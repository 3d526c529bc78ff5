// SPDX-License-Identifier: MIT
// The results area as screen readers and desktop users meet it: its accessible text read
// against its own text, the change events, undo and redo, and middle-click pasting;
// offscreen and in-process.
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QScrollBar>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "edit_history.h"
#include "results_accessible.h"
#include "results_view.h"
#include "text_offsets.h"

using ravelind::ResultsView;
using Position = ResultsView::Position;

namespace {

// Qt's own reading of a plain text (its generic boundary rules over the whole text): what
// the results area's interface must answer without ever building the whole text.
class PlainText : public QAccessibleTextInterface {
 public:
  explicit PlainText(QString text) : text_(std::move(text)) {}
  // Answers Qt's inherited boundary reads (before, at, after) through this and characterCount
  // alone; the overrides below exist only because the interface declares them pure, and they
  // report no cursor, no selection and no geometry.
  QString text(int start, int end) const override { return text_.mid(start, end - start); }
  int characterCount() const override { return static_cast<int>(text_.size()); }
  void selection(int, int* start, int* end) const override { *start = *end = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int, int*, int*) const override { return {}; }

 private:
  QString text_;
};

// One accessibility event as the tests compare it: removed stays empty for insertions, inserted
// for removals, and both for caret moves, whose position is the caret offset.
struct Seen {
  QAccessible::Event type;
  int position;
  QString removed;
  QString inserted;
};
// A global because QAccessible::installUpdateHandler takes a plain function pointer that cannot
// capture; null whenever no test is collecting.
std::vector<Seen>* seenEvents = nullptr;

// Installed as the update handler, so it sees every accessibility event; text changes and caret
// moves are copied into seenEvents and all other types are dropped.
void RecordEvent(QAccessibleEvent* event) {
  // Guards against events that arrive before ChangeEvents points this at its vector or after its
  // scope guard resets it.
  if (seenEvents == nullptr) return;
  switch (event->type()) {
    case QAccessible::TextInserted: {
      // The static_cast relies on Qt creating the matching event class for each text event type.
      auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
      seenEvents->push_back({e->type(), e->changePosition(), {}, e->textInserted()});
      break;
    }
    case QAccessible::TextRemoved: {
      auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
      seenEvents->push_back({e->type(), e->changePosition(), e->textRemoved(), {}});
      break;
    }
    case QAccessible::TextUpdated: {
      auto* e = static_cast<QAccessibleTextUpdateEvent*>(event);
      seenEvents->push_back({e->type(), e->changePosition(), e->textRemoved(), e->textInserted()});
      break;
    }
    case QAccessible::TextCaretMoved: {
      auto* e = static_cast<QAccessibleTextCursorEvent*>(event);
      seenEvents->push_back({e->type(), e->cursorPosition(), {}, {}});
      break;
    }
    default:
      break;
  }
}

// Lines that fill several of the offset index's blocks: result lines, an empty line, a
// character outside the BMP (two UTF-16 units) and a line of spaces.
QString SampleText() {
  // 700 lines, so the text spans many blocks; index 3 is empty, 5 holds the two-unit character and
  // two sentences for the sentence reads, and 400 is the line of spaces.
  QStringList lines;
  for (int i = 0; i < 700; ++i) {
    if (i == 3)
      lines << QString();
    else if (i == 5)
      lines << QStringLiteral("Münzen 𝄞 Gewicht. Zweiter Satz");
    else if (i == 400)
      lines << QStringLiteral("   ");

    else
      lines << QStringLiteral("%1 Münzen (Gesamtwert %2 Cent / %3 Euro)").arg(i % 17).arg(i).arg(i);
  }
  return lines.join(QLatin1Char('\n'));
}

}  // namespace

class ResultsAccessibleTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void ReadsAsQtReadsTheText_data();
  void ReadsAsQtReadsTheText();
  void CursorSelectionAndEditing();
  void ChangeEvents();
  void OffsetIndexFollowsEdits();
  void UndoRedo_data();
  void UndoRedo();
  void UndoKeepsAppendedLines();
  void HistoryStaysWithinItsBudget();
  void MiddleClickPastesTheSelection();
  void ScrollBarValuesThinned();

 private:
  // Queried on every call, so it returns null if Qt has no accessible interface for the view.
  QAccessibleTextInterface* Text() const {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(view_);
    return accessible == nullptr ? nullptr : accessible->textInterface();
  }
  // Used to aim mouse clicks at a given line by its vertical pixel position.
  int LineHeight() const { return QFontMetrics(view_->font()).lineSpacing(); }

  ResultsView* view_ = nullptr;
};

// Runs before each test function, so each one starts with a fresh, shown and focused view.
void ResultsAccessibleTest::init() {
  view_ = new ResultsView;
  view_->resize(400, 300);
  view_->show();
  // Key and mouse events from QTest reach the view only once it is exposed; the focus lets key
  // clicks go to it.
  QVERIFY(QTest::qWaitForWindowExposed(view_));
  view_->setFocus();
}

// Deleting the view after each test also drops its accessible interface and any pending timers.
void ResultsAccessibleTest::cleanup() {
  delete view_;
  view_ = nullptr;
}

void ResultsAccessibleTest::ReadsAsQtReadsTheText_data() {
  QTest::addColumn<int>("change");        // 0 none, 1 an edit, 2 appended lines
  QTest::addColumn<QList<int>>("lines");  // lines whose starts, middles and ends are read
  QTest::newRow("as set") << 0 << QList<int>{0, 3, 5, 63, 64, 400, 699};
  QTest::newRow("after an edit") << 1 << QList<int>{0,  4,  5,   6,   60,  61,  62,
                                                    63, 64, 180, 181, 182, 183, 627};
  QTest::newRow("after appended lines") << 2 << QList<int>{0, 5, 699, 700, 701, 1200};
}

void ResultsAccessibleTest::ReadsAsQtReadsTheText() {
  QFETCH(int, change);
  QFETCH(QList<int>, lines);
  // Every row starts from the same 700-line text, so line numbers in the data refer to it before
  // its change.
  view_->SetPlainText(SampleText());
  if (change == 1) {
    // Lines split and joined across block borders.
    view_->SetCursorPosition({250, 3});
    view_->SetCursorPosition({258, 1}, true);
    view_->InsertText(QStringLiteral("neu\n\nä𝄞ö\n"));
    view_->SetCursorPosition({60, 3});
    view_->SetCursorPosition({130, 1}, true);
    view_->InsertText(QStringLiteral("neu\n\nä𝄞ö\n"));
    view_->SetCursorPosition({5, 2});
    view_->InsertText(QStringLiteral("x"));
  } else if (change == 2) {
    for (int i = 0; i < 600; ++i)
      view_->AppendLine(i % 50 == 0 ? std::string() : "7 Münzen " + std::to_string(i));
  }
  // The whole text is built here only to feed the reference reader; the view's interface is then
  // checked against it.
  const QString whole = view_->ToPlainText();
  PlainText qt(whole);
  QAccessibleTextInterface* text = Text();
  QVERIFY(text != nullptr);
  QCOMPARE(QAccessible::queryAccessibleInterface(view_)->role(), QAccessible::EditableText);
  QCOMPARE(text->characterCount(), whole.size());
  QCOMPARE(text->text(0, text->characterCount()), whole);

  // The end of the text and its last character are always probed, whatever lines the row lists.
  QList<int> offsets{0, static_cast<int>(whole.size()), static_cast<int>(whole.size()) - 1};
  for (int line : lines) {
    const int start = static_cast<int>(view_->OffsetOf({line, 0}));
    const int length = static_cast<int>(view_->Line(line).size());
    // Checks that PositionOfOffset inverts OffsetOf at each probed line start.
    QCOMPARE(view_->PositionOfOffset(start), (Position{line, 0}));
    offsets << start << start + length / 2 << start + length;
    // The offset just before a line start is its '\n', so each line border is probed from both
    // sides.
    if (start > 0) offsets << start - 1;
  }
  using Read =
      QString (QAccessibleTextInterface::*)(int, QAccessible::TextBoundaryType, int*, int*) const;
  const struct {
    const char* name;
    Read read;
  } reads[] = {{"before", &QAccessibleTextInterface::textBeforeOffset},
               {"at", &QAccessibleTextInterface::textAtOffset},
               {"after", &QAccessibleTextInterface::textAfterOffset}};
  for (int offset : offsets) {
    for (const auto& read : reads) {
      for (auto boundary : {QAccessible::CharBoundary, QAccessible::WordBoundary,
                            QAccessible::SentenceBoundary, QAccessible::LineBoundary}) {
        int start = 0, end = 0, expectedStart = 0, expectedEnd = 0;
        // Calls the same member through the view's interface here and through the reference below,
        // so both answer identical requests.
        const QString got = (text->*read.read)(offset, boundary, &start, &end);
        // Qt's own word and sentence reading at the very end of a text never returns.
        if (read.read == &QAccessibleTextInterface::textAtOffset && offset == whole.size() &&
            (boundary == QAccessible::WordBoundary || boundary == QAccessible::SentenceBoundary))
          continue;
        const QString expected = (static_cast<QAccessibleTextInterface&>(qt).*read.read)(
            offset, boundary, &expectedStart, &expectedEnd);
        const QByteArray where = QByteArray(read.name) + " offset " + QByteArray::number(offset) +
                                 " boundary " + QByteArray::number(int(boundary));
        // Texts are compared for every read, including empty results.
        QVERIFY2(got == expected, where + ": " + got.toUtf8() + " != " + expected.toUtf8());
        // Where nothing is found, Qt's offsets are -1 or whatever its search stopped at.
        if (expected.isEmpty()) continue;
        QVERIFY2(start == expectedStart && end == expectedEnd,
                 where + QByteArray(": ") + QByteArray::number(start) + "," +
                     QByteArray::number(end) + " != " + QByteArray::number(expectedStart) + "," +
                     QByteArray::number(expectedEnd));
      }
    }
    // A 40-unit slice from each offset, clamped at the end, checks ranged text reads as well as
    // boundary reads.
    const int to = std::min<int>(offset + 40, static_cast<int>(whole.size()));
    QCOMPARE(text->text(offset, to), whole.mid(offset, to - offset));
  }
}

void ResultsAccessibleTest::CursorSelectionAndEditing() {
  view_->SetPlainText(QStringLiteral("erste Zeile\nzweite 𝄞 Zeile\ndritte"));
  QAccessibleTextInterface* text = Text();
  view_->SetCursorPosition({1, 9});
  QCOMPARE(text->cursorPosition(), 12 + 9);
  QCOMPARE(text->selectionCount(), 0);
  text->setSelection(0, 14, 29);
  QCOMPARE(view_->SelectedText(), QStringLiteral("eite 𝄞 Zeile\nd"));
  int start = 0, end = 0;
  text->selection(0, &start, &end);
  QCOMPARE(start, 14);
  QCOMPARE(end, 29);
  QCOMPARE(text->selectionCount(), 1);
  // Setting the cursor through the interface clears the selection, as selectionCount 0 then shows.
  text->setCursorPosition(3);
  QCOMPARE(view_->CursorPosition(), (Position{0, 3}));
  QCOMPARE(text->selectionCount(), 0);

  QAccessibleEditableTextInterface* editable =
      QAccessible::queryAccessibleInterface(view_)->editableTextInterface();
  QVERIFY(editable != nullptr);
  editable->replaceText(0, 5, QStringLiteral("1.\n2."));
  editable->insertText(text->characterCount(), QStringLiteral("!"));
  editable->deleteText(2, 3);
  QCOMPARE(view_->ToPlainText(), QStringLiteral("1.2. Zeile\nzweite 𝄞 Zeile\ndritte!"));
  // Assistive tools edit as the user does: one undo step each.
  view_->Undo();
  // Only the last edit, the deletion, is undone, bringing back the '\n'.
  QCOMPARE(view_->ToPlainText(), QStringLiteral("1.\n2. Zeile\nzweite 𝄞 Zeile\ndritte!"));
}

void ResultsAccessibleTest::ChangeEvents() {
  view_->SetPlainText(QStringLiteral("ab\ncd"));
  std::vector<Seen> seen;
  seenEvents = &seen;
  // The previous handler is kept so the guard can put it back.
  const QAccessible::UpdateHandler previous = QAccessible::installUpdateHandler(&RecordEvent);
  // As when a screen reader runs: the platform's accessibility is switched on.
  QPlatformAccessibility* platform = QGuiApplicationPrivate::platformIntegration()->accessibility();
  QVERIFY(platform != nullptr);
  platform->setActive(true);
  // The guard restores the handler and accessibility state even when a failed QCOMPARE returns
  // early from the test.
  const auto finish = qScopeGuard([&] {
    platform->setActive(false);
    QAccessible::installUpdateHandler(previous);
    seenEvents = nullptr;
  });
  QVERIFY(QAccessible::isActive());

  // Appended lines: one event for the lines of one display flush.
  view_->AppendLine("ef");
  view_->AppendLine("");
  view_->AppendLine("gü");
  // Appended lines send nothing until ShowAppended flushes them.
  QVERIFY(seen.empty());
  view_->ShowAppended();
  QCOMPARE(seen.size(), 1u);
  QCOMPARE(seen[0].type, QAccessible::TextInserted);
  // Position 5 is the end of "ab\ncd"; the inserted text starts with the '\n' that ends the old
  // last line.
  QCOMPARE(seen[0].position, 5);
  QCOMPARE(seen[0].inserted, QStringLiteral("\nef\n\ngü"));

  // Emptied, the area's next line takes the place of its empty one.
  view_->SelectAll();
  // Deleting the select-all leaves a single empty line and a character count of 0.
  QTest::keyClick(view_, Qt::Key_Delete);
  QCOMPARE(Text()->characterCount(), 0);
  seen.clear();
  view_->AppendLine("neu");
  view_->AppendLine("zwei");
  view_->ShowAppended();
  // 8 is "neu\nzwei": the first appended line takes the empty line's place, so no leading '\n' is
  // added and the event is at 0.
  QCOMPARE(Text()->characterCount(), 8);
  QCOMPARE(seen.size(), 1u);
  QCOMPARE(seen[0].position, 0);
  QCOMPARE(seen[0].inserted, QStringLiteral("neu\nzwei"));
  view_->SetPlainText(QStringLiteral("ab\ncd\nef\n\ngü"));

  seen.clear();
  view_->SetCursorPosition({1, 1});
  QCOMPARE(seen.size(), 1u);
  QCOMPARE(seen[0].type, QAccessible::TextCaretMoved);
  QCOMPARE(seen[0].position, 4);

  seen.clear();
  QTest::keyClicks(view_, QStringLiteral("x"));
  QTest::keyClick(view_, Qt::Key_Return);
  QTest::keyClick(view_, Qt::Key_Backspace);
  QTest::keyClick(view_, Qt::Key_Backspace);
  std::vector<Seen> edits;
  // Key clicks also move the caret, so caret events are dropped before counting the four edits.
  for (const Seen& s : seen)
    if (s.type != QAccessible::TextCaretMoved) edits.push_back(s);
  QCOMPARE(edits.size(), 4u);
  QCOMPARE(edits[0].type, QAccessible::TextInserted);
  QCOMPARE(edits[0].position, 4);
  QCOMPARE(edits[0].inserted, QStringLiteral("x"));
  QCOMPARE(edits[1].inserted, QStringLiteral("\n"));
  // The return's '\n' goes in at 5, after the 'x' typed at 4; the two backspaces then remove them
  // in reverse order.
  QCOMPARE(edits[1].position, 5);
  QCOMPARE(edits[2].type, QAccessible::TextRemoved);
  QCOMPARE(edits[2].removed, QStringLiteral("\n"));
  QCOMPARE(edits[3].removed, QStringLiteral("x"));
  QCOMPARE(edits[3].position, 4);

  // A replacement tells what was there and what came.
  seen.clear();
  view_->SetCursorPosition({0, 0});
  view_->SetCursorPosition({1, 1}, true);
  view_->InsertText(QStringLiteral("Z"));
  QCOMPARE(view_->ToPlainText(), QStringLiteral("Zd\nef\n\ngü"));
  // Searched for rather than indexed, since caret events from setting the cursor can come before
  // it.
  const auto update = std::find_if(
      seen.begin(), seen.end(), [](const Seen& s) { return s.type == QAccessible::TextUpdated; });
  QVERIFY(update != seen.end());
  QCOMPARE(update->position, 0);
  QCOMPARE(update->removed, QStringLiteral("ab\nc"));
  QCOMPARE(update->inserted, QStringLiteral("Z"));
}

// The index against a plain count of every line, through random edits and appends.
void ResultsAccessibleTest::OffsetIndexFollowsEdits() {
  // Checks Utf16Length against a fixed count for a string of escaped bytes.
  QCOMPARE(ravelind::TextOffsets::Utf16Length("a\xc3\xbc\xf0\x9d\x84\x9e\xe2\x82\xac"), 5);
  // A byte string must give the same length as Qt's own UTF-8 conversion of it.
  QCOMPARE(ravelind::TextOffsets::Utf16Length("ab\xff"), QString::fromUtf8("ab\xff").size());
  QStringList lines;
  for (int i = 0; i < 1500; ++i) lines << QStringLiteral("Zeile ü %1").arg(i);
  view_->SetPlainText(lines.join(QLatin1Char('\n')));
  // A fixed seed makes the 200 rounds of edits the same on every run.
  std::srand(5);
  for (int round = 0; round < 200; ++round) {
    const qsizetype count = view_->LineCount();
    const qsizetype a = std::rand() % count;
    // The selection end is clamped to the last line, and each selection spans at most 600 lines.
    const qsizetype b = std::min<qsizetype>(count - 1, a + std::rand() % 600);
    view_->SetCursorPosition({a, 1});
    view_->SetCursorPosition({b, 2}, true);
    view_->InsertText(round % 3 == 0 ? QStringLiteral("neu\n𝄞\n") : QStringLiteral("ö"));
    // Every fifth round appends 300 lines, so the index is checked against appends mixed with
    // edits.
    if (round % 5 == 0)
      for (int i = 0; i < 300; ++i) view_->AppendLine("angehängt " + std::to_string(i));
    // Every seventh round the total count is compared against the fully built text.
    if (round % 7 == 0) QCOMPARE(view_->CharacterCount(), view_->ToPlainText().size());
    const qsizetype probe = std::rand() % view_->LineCount();
    qint64 expected = 0;
    // The expected offset is the sum of each earlier line's length plus one for its '\n'.
    for (qsizetype i = 0; i < probe; ++i) expected += view_->Line(i).size() + 1;
    QCOMPARE(view_->OffsetOf({probe, 0}), expected);
    // The offset of a line's end maps back to that line at its last column, not to the start of
    // the next.
    QCOMPARE(view_->PositionOfOffset(expected + view_->Line(probe).size()),
             (Position{probe, view_->Line(probe).size()}));
  }
}

void ResultsAccessibleTest::UndoRedo_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<std::function<void(ResultsView*)>>("edit");
  QTest::addColumn<QString>("edited");
  QTest::addColumn<int>("undoSteps");
  QTest::newRow("typed word is one step")
      << QStringLiteral("ab") << std::function<void(ResultsView*)>([](ResultsView* v) {
           QTest::keyClick(v, Qt::Key_End);
           QTest::keyClicks(v, QStringLiteral("cde"));
         })
      << QStringLiteral("abcde") << 1;
  QTest::newRow("paste over lines, then typing")
      << QStringLiteral("one\ntwo\nthree") << std::function<void(ResultsView*)>([](ResultsView* v) {
           QGuiApplication::clipboard()->setText(QStringLiteral("X\nY"));
           v->SetCursorPosition({0, 1});
           v->SetCursorPosition({2, 2}, true);
           QTest::keyClick(v, Qt::Key_V, Qt::ControlModifier);
           QTest::keyClicks(v, QStringLiteral("z"));
         })
      << QStringLiteral("oX\nYzree") << 2;
  // Right then Return gives "a\nbc" and Backspace at the end removes 'c': two steps, since the
  // return is not merged with the deletion.
  QTest::newRow("return and backspace")
      << QStringLiteral("abc") << std::function<void(ResultsView*)>([](ResultsView* v) {
           QTest::keyClick(v, Qt::Key_Right);
           QTest::keyClick(v, Qt::Key_Return);
           QTest::keyClick(v, Qt::Key_End);
           QTest::keyClick(v, Qt::Key_Backspace);
         })
      << QStringLiteral("a\nb") << 2;
  QTest::newRow("select all and delete")
      << QStringLiteral("a\nb\nc") << std::function<void(ResultsView*)>([](ResultsView* v) {
           QTest::keyClick(v, Qt::Key_A, Qt::ControlModifier);
           QTest::keyClick(v, Qt::Key_Delete);
         })
      << QString() << 1;
}

void ResultsAccessibleTest::UndoRedo() {
  QFETCH(QString, text);
  QFETCH(std::function<void(ResultsView*)>, edit);
  QFETCH(QString, edited);
  QFETCH(int, undoSteps);
  view_->SetPlainText(text);
  // SetPlainText leaves no undo history, so the undos below must stop exactly at the original
  // text.
  QVERIFY(!view_->CanUndo());
  edit(view_);
  QCOMPARE(view_->ToPlainText(), edited);
  // Each Ctrl+Z undoes one step; undoSteps of them must reach the text as set.
  for (int i = 0; i < undoSteps; ++i) QTest::keyClick(view_, Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(view_->ToPlainText(), text);
  QVERIFY(!view_->CanUndo());
  // Redo by both of its keys.
  for (int i = 0; i < undoSteps; ++i)
    QTest::keyClick(view_, i % 2 ? Qt::Key_Y : Qt::Key_Z,
                    i % 2 ? Qt::ControlModifier : Qt::ControlModifier | Qt::ShiftModifier);
  QCOMPARE(view_->ToPlainText(), edited);
  QVERIFY(!view_->CanRedo());
}

// Lines appended after edits are no steps of their own and outlive every undo and redo.
void ResultsAccessibleTest::UndoKeepsAppendedLines() {
  view_->SetPlainText(QStringLiteral("Hier"));
  QTest::keyClick(view_, Qt::Key_End);
  QTest::keyClicks(view_, QStringLiteral(" x"));
  view_->AppendLine("1 Münzen");
  view_->AppendLine("");
  // Undoes only the typed " x"; the appended "1 Münzen" and empty line stay, with no ShowAppended
  // needed for ToPlainText.
  QTest::keyClick(view_, Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(view_->ToPlainText(), QStringLiteral("Hier\n1 Münzen\n"));
  // The appended lines left no step to undo.
  QVERIFY(!view_->CanUndo());
  view_->AppendLine("2 Münzen");
  // Redo restores " x" while keeping "2 Münzen", which was appended after the undo.
  view_->Redo();
  QCOMPARE(view_->ToPlainText(), QStringLiteral("Hier x\n1 Münzen\n\n2 Münzen"));

  // Emptied by the user, the area takes the next line in place of its empty one; undoing
  // brings the old text back before it.
  view_->SelectAll();
  QTest::keyClick(view_, Qt::Key_Delete);
  view_->AppendLine("3 Münzen");
  view_->ShowAppended();
  QCOMPARE(view_->ToPlainText(), QStringLiteral("3 Münzen"));
  // Undoing the delete puts the old text back ahead of "3 Münzen", which had taken the empty
  // line's place.
  view_->Undo();
  QCOMPARE(view_->ToPlainText(), QStringLiteral("Hier x\n1 Münzen\n\n2 Münzen\n3 Münzen"));
  view_->Redo();
  QCOMPARE(view_->ToPlainText(), QStringLiteral("3 Münzen"));
  view_->Undo();
  // The second undo removes the typed " x", the first step of the history.
  view_->Undo();
  QCOMPARE(view_->ToPlainText(), QStringLiteral("Hier\n1 Münzen\n\n2 Münzen\n3 Münzen"));
}

void ResultsAccessibleTest::HistoryStaysWithinItsBudget() {
  // A budget of 1000; each step below holds 100 bytes of before-text, so twenty of them would need
  // about 2000.
  ravelind::EditHistory history(1000);
  const auto step = [](std::size_t bytes) {
    ravelind::EditStep s;
    s.before = {std::string(bytes, 'a')};
    s.after = {std::string()};
    return s;
  };
  for (int i = 0; i < 20; ++i) history.Record(step(100), false);
  // Older steps are dropped to stay within the budget while newer ones remain undoable.
  QVERIFY(history.Bytes() <= 1000);
  QVERIFY(history.CanUndo());
  // A step larger than the budget clears the history rather than being kept.
  history.Record(step(5000), false);
  QVERIFY(!history.CanUndo());
  QCOMPARE(history.Bytes(), 0u);
}

// A global for the same reason as seenEvents: the update handler cannot capture.
std::vector<std::pair<QObject*, int>>* toldValues = nullptr;

// Records only value changes that ResultsAccessible::ThinnedScrollValue accepts, with their object
// and value.
void RecordToldValue(QAccessibleEvent* event) {
  if (toldValues != nullptr && event->type() == QAccessible::ValueChanged &&
      ravelind::ResultsAccessible::ThinnedScrollValue(event))
    toldValues->emplace_back(event->object(),
                             static_cast<QAccessibleValueChangeEvent*>(event)->value().toInt());
}

// Output following the end moves the scroll bar many times a second: readers are told its
// value at most once a second, and its last value always; another control's values all pass.
void ResultsAccessibleTest::ScrollBarValuesThinned() {
  std::vector<std::pair<QObject*, int>> told;
  toldValues = &told;
  const QAccessible::UpdateHandler previous = QAccessible::installUpdateHandler(&RecordToldValue);
  QPlatformAccessibility* platform = QGuiApplicationPrivate::platformIntegration()->accessibility();
  platform->setActive(true);
  const auto finish = qScopeGuard([&] {
    platform->setActive(false);
    QAccessible::installUpdateHandler(previous);
    toldValues = nullptr;
  });
  QScrollBar* bar = view_->verticalScrollBar();
  // A scroll bar outside the view, whose value events must all pass unthinned.
  QScrollBar other(Qt::Vertical);
  other.setRange(0, 100);
  for (int i = 0; i < 50; ++i) {
    // 20 lines per flush, 50 flushes: each ShowAppended moves the view's bar.
    for (int k = 0; k < 20; ++k) view_->AppendLine("Zeile");
    view_->ShowAppended();
    other.setValue(i + 1);
  }
  const int last = bar->value();
  // 1000 appended lines take the bar well beyond 100, so it really moved many times.
  QVERIFY(last > 100);
  const auto ofBar = [&] {
    std::vector<int> values;
    for (const auto& [object, value] : told)
      if (object == bar) values.push_back(value);
    return values;
  };
  // Of the 50 bar moves within the loop, only one was told at once.
  QCOMPARE(ofBar().size(), 1u);
  // The other bar's 50 setValue calls, from 1 to 50, are each told.
  QCOMPARE(std::count_if(told.begin(), told.end(), [&](auto& t) { return t.first == &other; }), 50);
  // The held-back last value is told later, waited for here for up to 3 seconds.
  QTRY_COMPARE_WITH_TIMEOUT(ofBar().size(), 2u, 3000);
  QCOMPARE(ofBar().back(), last);
  // Once the second is over, the next change is told at once.
  QTest::qWait(1100);
  // After the wait the one-second allowance has passed, so this change is told immediately.
  bar->setValue(0);
  QCOMPARE(ofBar().size(), 3u);
  QCOMPARE(ofBar().back(), 0);
}

void ResultsAccessibleTest::MiddleClickPastesTheSelection() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  view_->SetPlainText(QStringLiteral("erste\nzweite"));
  // Points just after "zw" on the second line, half a line height down into it.
  const QPoint at(4 + QFontMetrics(view_->font()).horizontalAdvance(QStringLiteral("zw")),
                  4 + LineHeight() + LineHeight() / 2);
  // The offscreen platform has no primary selection (ravelind_results_view_x11_test runs this
  // under a virtual X server): there a middle click must leave the text alone.
  if (!clipboard->supportsSelection()) {
    clipboard->setText(QStringLiteral("falsch"), QClipboard::Clipboard);
    QTest::mouseClick(view_->viewport(), Qt::MiddleButton, Qt::NoModifier, at);
    QCOMPARE(view_->ToPlainText(), QStringLiteral("erste\nzweite"));
    return;
  }
  clipboard->setText(QStringLiteral("MITTE"), QClipboard::Selection);
  clipboard->setText(QStringLiteral("falsch"), QClipboard::Clipboard);
  QTest::mouseClick(view_->viewport(), Qt::MiddleButton, Qt::NoModifier, at);
  // Only the selection text "MITTE" is pasted at the click; the clipboard's "falsch" is left
  // unused.
  QCOMPARE(view_->ToPlainText(), QStringLiteral("erste\nzwMITTEeite"));

  // Selecting with the mouse makes the primary selection.
  QTest::mouseDClick(view_->viewport(), Qt::LeftButton, Qt::NoModifier,
                     QPoint(6, 4 + LineHeight() / 2));
  // A double click on the first line selects the word "erste", which becomes the primary
  // selection.
  QCOMPARE(clipboard->text(QClipboard::Selection), QStringLiteral("erste"));
}

// Creates the application and runs every private slot, with init and cleanup around each.
QTEST_MAIN(ResultsAccessibleTest)
#include "results_accessible_test.moc"
