// SPDX-License-Identifier: MIT
#include "results_view.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStringList>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>
#endif
#include "results_accessible.h"

namespace ravelind {
namespace {

// Space between the frame and the text, as in Qt's own text views.
constexpr int kMargin = 4;
// Lines a held drag beyond the edge adds: one per tick.
constexpr int kAutoScrollMs = 50;
// Character advances in 1/64 pixel.
constexpr int kAdvanceUnits = 64;
// Without wrapping the line width only has to exceed any text.
constexpr qreal kUnwrappedWidth = 1e6;
// Inserted text longer than this (UTF-16 units) is first weighed against the memory left:
// splitting and storing it takes about five bytes per unit.
constexpr qsizetype kLargeInsert = 1 << 16;
// Used with kLargeInsert in InsertText: a text of 1,000,000 UTF-16 units is estimated at 5,000,000
// bytes and refused if lines_.Available() reports less.
constexpr std::uint64_t kInsertBytesPerUnit = 5;
// Largest line distance between cursor and anchor for which ImCurrentSelection still returns the
// selected text; beyond it the query answers with an empty string.
constexpr qsizetype kInputMethodSelectionLines = 1000;

// User-facing notices, sent through NoticeNeeded: this one when Copy cannot offer the selection.
const char kCopyTooLarge[] =
    "Die Auswahl ist zu groß für die Zwischenablage; es wurde nichts kopiert.";
// Sent by Cut when the selection cannot be offered; nothing is deleted then.
const char kCutTooLarge[] =
    "Die Auswahl ist zu groß für die Zwischenablage; es wurde nichts ausgeschnitten.";
// Sent when an insertion, paste, undo or redo runs out of memory or is refused in advance.
const char kEditTooLarge[] =
    "Für diese Änderung reicht der Speicher nicht; der Text bleibt, wie er war.";

// Breaks text at "\n", "\r", "\r\n", U+2029 and U+2028, each pair "\r\n" counting as one break.
// The result always holds at least one element: "" gives [""], "a\n" gives ["a", ""] and "a\r\nb"
// gives ["a", "b"]. Replace relies on that when it calls front() and back().
QStringList SplitLines(const QString& text) {
  QStringList lines;
  qsizetype begin = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c != u'\n' && c != u'\r' && c != QChar::ParagraphSeparator && c != QChar::LineSeparator)
      continue;
    lines.append(text.mid(begin, i - begin));
    // Skips the '\n' of a "\r\n" pair, so that it does not produce an extra empty line.
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    begin = i + 1;
  }
  // The text after the last break, empty when the text ends with one.
  lines.append(text.mid(begin));
  return lines;
}

// Fresh memory costs a page fault per 4 KiB when first written, more than the copying itself
// on some machines: a large buffer asks for 2 MiB pages where the system gives them.
void AskForHugePages(char* buffer, std::uint64_t bytes) {
#ifdef __linux__
  // 2 << 20 is 2 MiB. The advised range is rounded inward to whole huge pages: a 5 MiB buffer
  // starting 1 MiB past a boundary gives begin at the next boundary and end 4 MiB later. A buffer
  // under 2 MiB usually gives end <= begin, and nothing is advised.
  constexpr std::uintptr_t kHugePage = 2 << 20;
  const auto begin = (reinterpret_cast<std::uintptr_t>(buffer) + kHugePage - 1) & ~(kHugePage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(buffer) + bytes) & ~(kHugePage - 1);
  // madvise needs a page-aligned start, hence the rounding; its result is ignored, as the advice
  // only affects speed.
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)buffer;
  (void)bytes;
#endif
}

// The characters a double click gathers into a word: letters, digits and the underscore.
bool IsWordCharacter(QChar c) {
  return c.isLetterOrNumber() || c == u'_';
}

// Shared by the ShortcutOverride filter in event() and by EditByKey, so that both treat the same
// keys as undo.
bool IsUndoKey(const QKeyEvent* key) {
  return key->matches(QKeySequence::Undo);
}

// Ctrl+Y besides the desktop's own redo keys, as in Qt's text fields.
bool IsRedoKey(const QKeyEvent* key) {
  // Compared as a whole combination, so Ctrl+Y with any further modifier does not count as redo.
  const QKeyCombination combination = key->keyCombination();
  return key->matches(QKeySequence::Redo) ||
         combination == QKeyCombination(Qt::ControlModifier, Qt::Key_Y) ||
         combination == QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z);
}

// Where a key moves the cursor (with `select`, the anchor stays).
enum class CursorMove {
  NextChar,
  PreviousChar,
  NextWord,
  PreviousWord,
  LineStart,
  LineEnd,
  DocumentStart,
  DocumentEnd,
  NextLine,
  PreviousLine,
  NextPage,
  PreviousPage
};

// One row of kKeyMoves: a standard key, whether it extends the selection, and the move it makes.
struct KeyMove {
  QKeySequence::StandardKey key;
  bool select;
  CursorMove kind;
};

// MoveByKey takes the first entry whose key the event matches. Start and end of line and of block
// both map to the line moves, because a view line here never wraps.
constexpr KeyMove kKeyMoves[] = {
    {QKeySequence::MoveToNextChar, false, CursorMove::NextChar},
    {QKeySequence::SelectNextChar, true, CursorMove::NextChar},
    {QKeySequence::MoveToPreviousChar, false, CursorMove::PreviousChar},
    {QKeySequence::SelectPreviousChar, true, CursorMove::PreviousChar},
    {QKeySequence::MoveToNextWord, false, CursorMove::NextWord},
    {QKeySequence::SelectNextWord, true, CursorMove::NextWord},
    {QKeySequence::MoveToPreviousWord, false, CursorMove::PreviousWord},
    {QKeySequence::SelectPreviousWord, true, CursorMove::PreviousWord},
    {QKeySequence::MoveToStartOfLine, false, CursorMove::LineStart},
    {QKeySequence::SelectStartOfLine, true, CursorMove::LineStart},
    {QKeySequence::MoveToStartOfBlock, false, CursorMove::LineStart},
    {QKeySequence::SelectStartOfBlock, true, CursorMove::LineStart},
    {QKeySequence::MoveToEndOfLine, false, CursorMove::LineEnd},
    {QKeySequence::SelectEndOfLine, true, CursorMove::LineEnd},
    {QKeySequence::MoveToEndOfBlock, false, CursorMove::LineEnd},
    {QKeySequence::SelectEndOfBlock, true, CursorMove::LineEnd},
    {QKeySequence::MoveToStartOfDocument, false, CursorMove::DocumentStart},
    {QKeySequence::SelectStartOfDocument, true, CursorMove::DocumentStart},
    {QKeySequence::MoveToEndOfDocument, false, CursorMove::DocumentEnd},
    {QKeySequence::SelectEndOfDocument, true, CursorMove::DocumentEnd},
    {QKeySequence::MoveToNextLine, false, CursorMove::NextLine},
    {QKeySequence::SelectNextLine, true, CursorMove::NextLine},
    {QKeySequence::MoveToPreviousLine, false, CursorMove::PreviousLine},
    {QKeySequence::SelectPreviousLine, true, CursorMove::PreviousLine},
    {QKeySequence::MoveToNextPage, false, CursorMove::NextPage},
    {QKeySequence::SelectNextPage, true, CursorMove::NextPage},
    {QKeySequence::MoveToPreviousPage, false, CursorMove::PreviousPage},
    {QKeySequence::SelectPreviousPage, true, CursorMove::PreviousPage},
};

}  // namespace

ResultsView::ResultsView(QWidget* parent) : QAbstractScrollArea(parent) {
  // The static initialiser runs only on the first construction, so the factory and update handler
  // are installed once per process, whatever the number of views.
  static const bool accessible = [] {
    QAccessible::installFactory(&ResultsAccessible::Factory);
    // A handler installed before (a test's) stays.
    if (const QAccessible::UpdateHandler previous =
            QAccessible::installUpdateHandler(&ResultsAccessible::Deliver))
      QAccessible::installUpdateHandler(previous);
    return true;
  }();
  Q_UNUSED(accessible);
  // The view always holds at least one line. Many methods use LineCount() - 1 and Line(0) without
  // checking, and AppendLine treats a single empty line as "nothing yet".
  lines_.Append(std::string_view());
  setAttribute(Qt::WA_InputMethodEnabled);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  // The metrics come before UpdateScrollBars, which divides by lineHeight_ and reads advances_.
  UpdateFontMetrics();
  UpdateScrollBars();
}

ResultsView::~ResultsView() = default;

void ResultsView::SetPlainText(const QString& text) {
  // The history and the widths are reset with the lines, since they describe the old text.
  lines_.Clear();
  offsets_.Reset();
  history_.Clear();
  widest_ = 0;
  longestAppended_ = 0;
  for (const QString& line : SplitLines(text)) {
    lines_.Append(line.toStdString());
    // Each line is measured by estimate as it is stored, so the horizontal range covers the whole
    // new text before any line is drawn.
    Grow(EstimatedWidth(lines_.Line(lines_.Size() - 1)));
  }
  // Unlike appended lines, the whole new text counts as shown at once.
  shownLines_ = LineCount();
  cursor_ = anchor_ = Position{};
  // Readers take the new text as it is, as before.
  partFirst_ = 0;
  partFollows_ = true;
  PlacePart();
  // The part just placed is recorded as already announced; the new text then raises no separate
  // announcement for the same range.
  const ReaderPart part = Part();
  announcedStart_ = part.start;
  announcedEnd_ = part.end;
  announcedKnown_ = true;
  // -1 means no remembered column for up and down movements.
  preferredX_ = -1;
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
  UpdateScrollBars();
  viewport()->update();
  emit LineCountChanged(LineCount());
}

QString ResultsView::ToPlainText() const {
  std::string utf8;
  // Reserves the stored bytes; the added '\n' separators may still make the string grow once.
  utf8.reserve(lines_.LiveBytes());
  for (std::size_t i = 0; i < lines_.Size(); ++i) {
    if (i > 0) utf8.push_back('\n');
    utf8.append(lines_.Line(i));
  }
  // Only the final step converts to UTF-16. The std::string holds a single UTF-8 copy until then.
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Converts one stored UTF-8 line on each call. Every method that needs a column or a length pays
// this cost again for the line.
QString ResultsView::Line(qsizetype index) const {
  const std::string_view bytes = lines_.Line(static_cast<std::size_t>(index));
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

void ResultsView::AppendLine(std::string_view utf8) {
  // The engine's lines never hold a line break; anything else goes the general way.
  if (utf8.find('\n') != std::string_view::npos || utf8.find('\r') != std::string_view::npos) {
    // Each piece is appended by recursion and then holds no break, so the general path runs once
    // per piece.
    for (const QString& line :
         SplitLines(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()))))
      AppendLine(line.toStdString());
    return;
  }
  // A view that holds only its empty line takes the first appended line in place of that line.
  if (lines_.Size() == 1 && lines_.Line(0).empty()) {
    const std::string line(utf8);
    lines_.Replace(0, 1, std::span(&line, 1));
    shownLines_ = 0;  // to be drawn anew
    EmptyLineTakenOver();
  } else {
    lines_.Append(utf8);
  }
  // As in Qt's own plain-text view, the horizontal range grows with the lines drawn; besides,
  // the longest line appended so far (in bytes) is measured, which costs one comparison for
  // most lines.
  if (utf8.size() > longestAppended_) {
    // Only a line longer in bytes than every earlier one is measured. Byte length only roughly
    // follows width, so a shorter but wider line is left for paintEvent to measure.
    longestAppended_ = utf8.size();
    Grow(EstimatedWidth(utf8));
  }
}

// The first solution goes through AppendLine with its full text, which takes over the empty line.
// Later ones hand lines_ the solution's parts and the text's size. The text is built only when
// that size sets a new longest.
void ResultsView::AppendSolution(const Solution& solution) {
  if (lines_.Size() == 1 && lines_.Line(0).empty()) {
    AppendLine(solution.Text());
    return;
  }
  const std::size_t size = solution.TextSize();
  lines_.AppendSolution(solution.Counts(), solution.TermOrder(), solution.Decimal(), size);
  if (size > longestAppended_) {
    longestAppended_ = size;
    Grow(EstimatedWidth(solution.Text()));
  }
}

void ResultsView::ShowAppended() {
  // Lines appended since the last call are not yet in the scroll range or painted. Nothing happens
  // while the count has not changed.
  if (shownLines_ == LineCount()) return;
  QScrollBar* bar = verticalScrollBar();
  // Read before the range grows: the view follows new output only when it was already at the
  // bottom.
  const bool atBottom = bar->value() == bar->maximum();
  // True when the previous end of the shown lines lies within the window, so that new lines would
  // appear on screen and a repaint is needed.
  const bool onScreen = shownLines_ <= bar->value() + VisibleLines();
  shownLines_ = LineCount();
  UpdateScrollBars();
  if (atBottom) bar->setValue(bar->maximum());
  if (atBottom || onScreen) viewport()->update();
  AnnouncePart();
  emit LineCountChanged(shownLines_);
}

void ResultsView::SetCursorPosition(Position position, bool keepAnchor) {
  // Clamped to the lines and to the UTF-16 length of the target line. A column of 99 on a 5-unit
  // line becomes 5.
  position.line = std::clamp<qsizetype>(position.line, 0, LineCount() - 1);
  position.column = std::clamp<qsizetype>(position.column, 0, Line(position.line).size());
  MoveCursor(position, keepAnchor);
}

QString ResultsView::SelectedText() const {
  // The selection runs from the earlier of anchor and cursor to the later, whichever way it was
  // made.
  const Position from = std::min(anchor_, cursor_);
  const Position to = std::max(anchor_, cursor_);
  // One line: a selection from column 2 to 5 of "abcdefg" gives "cde".
  if (from.line == to.line) return Line(from.line).mid(from.column, to.column - from.column);
  QString text = Line(from.line).mid(from.column);
  for (qsizetype i = from.line + 1; i < to.line; ++i) {
    text += u'\n';
    text += Line(i);
  }
  text += u'\n';
  // The last line contributes only the part before the cursor column.
  text += Line(to.line).left(to.column);
  return text;
}

void ResultsView::InsertText(const QString& text) {
  // Kept to report a LineCountChanged only when the edit changed the count.
  const qsizetype linesBefore = LineCount();
  Position end;
  try {
    // Only texts over 65,536 units are checked in advance. Such a refusal takes the same path as a
    // real allocation failure in Replace.
    if (text.size() > kLargeInsert &&
        static_cast<std::uint64_t>(text.size()) * kInsertBytesPerUnit > lines_.Available())
      throw std::bad_alloc();
    // The selection, empty when anchor equals cursor, is what the text replaces.
    end = Replace(std::min(anchor_, cursor_), std::max(anchor_, cursor_), text);
  } catch (const std::bad_alloc&) {
    // The lines are as they were.
    emit NoticeNeeded(QString::fromUtf8(kEditTooLarge));
    return;
  }
  // The scroll bars are updated before the cursor moves, so that EnsureCursorVisible can scroll to
  // a line the edit just added.
  UpdateScrollBars();
  MoveCursor(end, false);
  viewport()->update();
  if (LineCount() != linesBefore) emit LineCountChanged(LineCount());
}

void ResultsView::SelectAll() {
  anchor_ = Position{};
  // The cursor goes after the last character of the last line, so the selection covers the whole
  // text.
  cursor_ = Position{LineCount() - 1, Line(LineCount() - 1).size()};
  preferredX_ = -1;
  RestartBlinking();
  viewport()->update();
  AnnounceCursor();
}

void ResultsView::Copy() {
  // Without a selection nothing is copied and no notice is sent.
  if (HasSelection() && !OfferSelection(QClipboard::Clipboard))
    emit NoticeNeeded(QString::fromUtf8(kCopyTooLarge));
}

void ResultsView::Cut() {
  if (!HasSelection()) return;
  // The selection is deleted only after the clipboard has taken it, so a refused cut loses
  // nothing.
  if (!OfferSelection(QClipboard::Clipboard)) {
    emit NoticeNeeded(QString::fromUtf8(kCutTooLarge));
    return;
  }
  // Replacing the selection with an empty string deletes it and records one undo step.
  InsertText(QString());
}

void ResultsView::Paste() {
  QString text;
  try {
    // Converting a large clipboard may throw std::bad_alloc, which is reported like a failed edit.
    text = QGuiApplication::clipboard()->text();
  } catch (const std::bad_alloc&) {
    emit NoticeNeeded(QString::fromUtf8(kEditTooLarge));
    return;
  }
  // An empty clipboard leaves the text and the selection as they are.
  if (!text.isEmpty()) InsertText(text);
}

// The clipboard gets the stored UTF-8 bytes themselves, whole lines copied as they are: its
// text/plain and UTF8_STRING need no other form, and a UTF-16 copy of millions of lines would
// take twice their bytes again. A selection that the memory left cannot hold is not offered.
bool ResultsView::OfferSelection(QClipboard::Mode mode) {
  // The first and last lines may be partial and go through UTF-16. Every line in between is copied
  // straight from the stored bytes.
  const Position from = std::min(anchor_, cursor_);
  const Position to = std::max(anchor_, cursor_);
  try {
    const bool oneLine = from.line == to.line;
    const QByteArray head = (oneLine ? Line(from.line).mid(from.column, to.column - from.column)
                                     : Line(from.line).mid(from.column))
                                .toUtf8();
    const QByteArray tail = oneLine ? QByteArray() : Line(to.line).left(to.column).toUtf8();
    // Summed only as far as the memory left: a refusal need not walk every line.
    const std::uint64_t available = lines_.Available();
    // Each middle line adds one byte for its '\n'; the loop stops once the total exceeds what is
    // available.
    std::uint64_t bytes = static_cast<std::uint64_t>(head.size());
    for (qsizetype i = from.line + 1; i < to.line && bytes <= available; ++i)
      bytes += 1 + lines_.LineBytes(static_cast<std::size_t>(i));
    if (!oneLine) bytes += 1 + static_cast<std::uint64_t>(tail.size());
    // Returning false leaves the clipboard and the selection unchanged.
    if (bytes > available) return false;

    // Uninitialized, because every byte is written below. Doing without zero-filling also avoids
    // touching pages twice.
    QByteArray text(static_cast<qsizetype>(bytes), Qt::Uninitialized);
    char* out = text.data();
    AskForHugePages(out, bytes);
    // Copies one part and advances out. Empty parts are skipped, so memcpy never receives a null
    // pointer from an empty view.
    const auto put = [&out](std::string_view part) {
      if (!part.empty()) std::memcpy(out, part.data(), part.size());
      out += part.size();
    };
    put({head.constData(), static_cast<std::size_t>(head.size())});
    for (qsizetype i = from.line + 1; i < to.line; ++i) {
      *out++ = '\n';
      put(lines_.Line(static_cast<std::size_t>(i)));
    }
    if (!oneLine) {
      *out++ = '\n';
      put({tail.constData(), static_cast<std::size_t>(tail.size())});
    }
    // unique_ptr owns the data until setMimeData takes it, so a throw before then frees it.
    auto mime = std::make_unique<QMimeData>();
    mime->setData(QStringLiteral("text/plain"), text);
    // Both MIME types carry the same UTF-8 bytes.
    mime->setData(QStringLiteral("text/plain;charset=utf-8"), text);
    QGuiApplication::clipboard()->setMimeData(mime.release(), mode);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

ResultsView::Position ResultsView::Replace(Position from, Position to, const QString& text) {
  // SplitLines gives at least one part. The first part gets the text before the start and the last
  // the text after the end. With "hello", from column 2 to 4 and text "X\nY", the parts become
  // "heX" and "Yo", and end is the next line, column 1.
  QStringList parts = SplitLines(text);
  parts.front().prepend(Line(from.line).left(from.column));
  // The end is computed before the suffix is appended, so it points just after the inserted text.
  const Position end{from.line + parts.size() - 1, parts.back().size()};
  parts.back().append(Line(to.line).mid(to.column));

  std::vector<std::string> fresh;
  fresh.reserve(static_cast<std::size_t>(parts.size()));
  for (const QString& part : parts) {
    fresh.push_back(part.toStdString());
    // New lines are measured by estimate here; drawn lines get exact widths in paintEvent.
    Grow(EstimatedWidth(fresh.back()));
  }
  const qsizetype replaced = to.line - from.line + 1;
  // Taken before the lines change, kept only once they have: an edit the memory refuses
  // leaves the history as it was.
  std::optional<EditStep> step = StepFor(from.line, replaced, fresh, end);
  // Done after StepFor, which reads the old lines; the step would otherwise hold the new ones.
  ReplaceLines(from.line, replaced, fresh);
  // typing_ tells Record whether the step came from typed keys.
  if (step)
    history_.Record(std::move(*step), typing_);
  else
    history_.Clear();
  return end;
}

void ResultsView::ReplaceLines(qsizetype first, qsizetype count,
                               std::span<const std::string> fresh) {
  // The accessible change is begun before the lines change and ended after, with the same first
  // line.
  PendingChange change = BeginAccessibleChange(first, count, static_cast<qsizetype>(fresh.size()));
  lines_.Replace(static_cast<std::size_t>(first), static_cast<std::size_t>(count), fresh);
  offsets_.Replaced(lines_, static_cast<std::size_t>(first), static_cast<std::size_t>(count),
                    fresh.size());

  // Lines added or removed before the end of what is shown shift it.
  const auto added = static_cast<qsizetype>(fresh.size());
  if (first < shownLines_)
    shownLines_ = std::clamp<qsizetype>(shownLines_ + added - count,
                                        std::min(first + added, LineCount()), LineCount());
  EndAccessibleChange(change, first, added);
}

std::optional<EditStep> ResultsView::StepFor(qsizetype first, qsizetype count,
                                             std::span<const std::string> fresh,
                                             Position end) const {
  // A step is kept only within the history's budget: the replaced lines are measured before
  // they are copied, so that deleting millions of lines copies nothing.
  std::uint64_t bytes = 0;
  // This loop stops once over budget, so a huge deletion is not measured to its end. Each line
  // also counts the size of a std::string object.
  for (qsizetype i = first; i < first + count && bytes <= history_.Budget(); ++i)
    bytes += lines_.LineBytes(static_cast<std::size_t>(i)) + sizeof(std::string);
  for (const std::string& line : fresh) bytes += line.size() + sizeof(std::string);
  if (bytes > history_.Budget()) return std::nullopt;
  EditStep step;
  step.first = static_cast<std::size_t>(first);
  step.before.reserve(static_cast<std::size_t>(count));
  for (qsizetype i = first; i < first + count; ++i)
    step.before.emplace_back(lines_.Line(static_cast<std::size_t>(i)));
  step.after.assign(fresh.begin(), fresh.end());
  // Cursor and anchor from before the edit; Undo restores them.
  step.cursorLine = cursor_.line;
  step.cursorColumn = cursor_.column;
  step.anchorLine = anchor_.line;
  step.anchorColumn = anchor_.column;
  // The end of the inserted text; Redo puts the cursor there.
  step.endLine = end.line;
  step.endColumn = end.column;
  return step;
}

void ResultsView::ApplyStep(const EditStep& step, bool undo) {
  // Undo replaces the lines that the edit produced (after) with those it removed (before), and
  // Redo the other way round. The count to replace is the size of the lines currently there.
  const std::vector<std::string>& now = undo ? step.after : step.before;
  const std::vector<std::string>& then = undo ? step.before : step.after;
  const qsizetype linesBefore = LineCount();
  // The lines coming back are measured before they are stored.
  for (const std::string& line : then) Grow(EstimatedWidth(line));
  ReplaceLines(static_cast<qsizetype>(step.first), static_cast<qsizetype>(now.size()), then);
  UpdateScrollBars();
  if (undo) {
    // The anchor is set first and the cursor then moved with the anchor kept, which restores the
    // selection that existed before the edit.
    SetCursorPosition({step.anchorLine, step.anchorColumn});
    SetCursorPosition({step.cursorLine, step.cursorColumn}, true);
  } else {
    SetCursorPosition({step.endLine, step.endColumn});
  }
  viewport()->update();
  if (LineCount() != linesBefore) emit LineCountChanged(LineCount());
}

void ResultsView::Undo() {
  // Without a step to undo, nothing changes.
  if (!history_.CanUndo()) return;
  try {
    ApplyStep(history_.Undo(), true);
  } catch (const std::bad_alloc&) {
    // Undo had already moved the history back a step; Redo moves it forward again.
    history_.Redo();  // back where it was, the lines unchanged
    emit NoticeNeeded(QString::fromUtf8(kEditTooLarge));
  }
}

void ResultsView::Redo() {
  if (!history_.CanRedo()) return;
  try {
    ApplyStep(history_.Redo(), false);
  } catch (const std::bad_alloc&) {
    // Redo had already moved the history forward a step; Undo moves it back.
    history_.Undo();
    emit NoticeNeeded(QString::fromUtf8(kEditTooLarge));
  }
}

void ResultsView::EmptyLineTakenOver() {
  offsets_.Replaced(lines_, 0, 1, 1);
  history_.EmptyLineTakenOver();
}

// The top-left corner of a line's text in viewport coordinates, taking both scroll positions into
// account.
QPoint ResultsView::CharacterOrigin(qsizetype line) const {
  return QPoint(kMargin - horizontalScrollBar()->value(),
                kMargin + static_cast<int>(line - verticalScrollBar()->value()) * lineHeight_);
}

void ResultsView::PasteSelection(QPoint point) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  // Only platforms with a primary selection paste on middle click.
  if (!clipboard->supportsSelection()) return;
  const QString text = clipboard->text(QClipboard::Selection);
  // The cursor moves to the clicked point before inserting, so the text lands there and not at the
  // old cursor.
  MoveCursor(PositionAt(point), false);
  if (!text.isEmpty()) InsertText(text);
}

void ResultsView::MoveCursor(Position position, bool keepAnchor) {
  // Without keepAnchor the selection collapses onto the new position.
  cursor_ = position;
  if (!keepAnchor) anchor_ = position;
  // Any move forgets the remembered column; MoveVertically sets it again afterwards.
  preferredX_ = -1;
  RestartBlinking();
  EnsureCursorVisible();
  viewport()->update();
  AnnounceCursor();
}

void ResultsView::MoveVertically(qsizetype lines, bool keepAnchor) {
  // Consecutive up and down moves keep the x of the first, so moving through a short line returns
  // to the old column on longer ones.
  const qreal x = preferredX_ >= 0 ? preferredX_ : CursorX(cursor_);
  const qsizetype line = std::clamp<qsizetype>(cursor_.line + lines, 0, LineCount() - 1);
  MoveCursor({line, ColumnAt(line, x)}, keepAnchor);
  // Set after MoveCursor, which would otherwise reset it to -1.
  preferredX_ = x;
}

void ResultsView::DeleteSelectionOr(Position other) {
  // Without a selection, the anchor moves to the neighbouring position, which makes a one-step
  // selection that is then deleted. If that position equals the cursor, as for Backspace at the
  // very start, nothing is deleted.
  if (!HasSelection()) anchor_ = other;
  if (HasSelection()) InsertText(QString());
}

void ResultsView::UpdateFontMetrics() {
  const QFontMetricsF metrics(font(), viewport());
  // At least one pixel, since several methods divide by lineHeight_.
  lineHeight_ = std::max(1, static_cast<int>(std::ceil(metrics.lineSpacing())));
  std::int32_t widestAscii = 0;
  for (int c = 0; c < 256; ++c) {
    // C0 and C1 control characters get no advance.
    const bool control = c < 0x20 || (c >= 0x7f && c < 0xa0);
    const qreal advance = control ? 0 : metrics.horizontalAdvance(QChar(static_cast<char16_t>(c)));
    // Advances are rounded up in 1/64 pixel, so estimates tend to run wide rather than narrow.
    const auto units = static_cast<std::int32_t>(std::ceil(advance * kAdvanceUnits));
    advances_[static_cast<std::size_t>(c)] = units;
    if (c < 0x80) widestAscii = std::max(widestAscii, units);
  }
  // Characters beyond U+00FF count as twice the widest ASCII advance in EstimatedWidth, which
  // allows for wide glyphs.
  otherAdvance_ = 2 * widestAscii;
}

void ResultsView::UpdateScrollBars() {
  const int visible = VisibleLines();
  QScrollBar* vertical = verticalScrollBar();
  // Only shown lines count toward the range. With 100 shown and 20 visible, the maximum is 80.
  vertical->setRange(0, static_cast<int>(std::max<qsizetype>(0, shownLines_ - visible)));
  vertical->setPageStep(visible);
  vertical->setSingleStep(1);
  QScrollBar* horizontal = horizontalScrollBar();
  // The widest known line plus both margins and one pixel for the cursor.
  const int contentWidth = static_cast<int>(std::ceil(widest_)) + 2 * kMargin + 1;
  horizontal->setRange(0, std::max(0, contentWidth - viewport()->width()));
  horizontal->setPageStep(viewport()->width());
  // One horizontal step is two digit widths, at least one pixel.
  horizontal->setSingleStep(std::max(1, 2 * advances_['0'] / kAdvanceUnits));
}

// widest_ only grows; a font change or SetPlainText resets it.
void ResultsView::Grow(qreal width) {
  widest_ = std::max(widest_, width);
}

// Whole units and no kerning: cheap enough for every appended line, and drawing a line
// measures it exactly.
qreal ResultsView::EstimatedWidth(std::string_view utf8) const {
  std::int64_t width = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    if (byte < 0x80) {
      // ASCII bytes index the table directly.
      width += advances_[byte];
    } else if ((byte == 0xc2 || byte == 0xc3) && i + 1 < utf8.size()) {
      // A lead byte 0xC2 or 0xC3 and its continuation byte encode U+0080 to U+00FF. For "é" (C3
      // A9), (3 << 6) | 0x29 gives index 0xE9.
      width += advances_[((byte & 0x03u) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3fu)];
    } else if (byte >= 0xc0) {
      // Other lead bytes count once with the fixed advance. Continuation bytes add nothing, so
      // each character counts once.
      width += otherAdvance_;
    }
  }
  // Converts from 1/64 pixel back to pixels.
  return static_cast<qreal>(width) / kAdvanceUnits;
}

// Every line is laid out as one unwrapped QTextLine at the origin, so that lineAt(0) is the whole
// line.
void ResultsView::LayOut(QTextLayout& layout) {
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  line.setLineWidth(kUnwrappedWidth);
  line.setPosition(QPointF(0, 0));
  layout.endLayout();
}

ResultsView::Position ResultsView::PositionAt(QPoint point) const {
  const int offset = point.y() - kMargin;
  // Rounds down for points above the text: y offsets -1 to -lineHeight_ give row -1, and
  // -lineHeight_ - 1 gives -2. Drags beyond the top thus reach the line above.
  const qsizetype row = offset < 0 ? -1 - (-offset - 1) / lineHeight_ : offset / lineHeight_;
  // Clamped to existing lines, which may lie beyond the shown ones.
  const qsizetype line =
      std::clamp<qsizetype>(verticalScrollBar()->value() + row, 0, LineCount() - 1);
  return {line, ColumnAt(line, point.x() - kMargin + horizontalScrollBar()->value())};
}

// xToCursor returns the cursor position nearest x, and the line's end for any x beyond the text.
qsizetype ResultsView::ColumnAt(qsizetype line, qreal x) const {
  QTextLayout layout(Line(line), font(), viewport());
  LayOut(layout);
  return layout.lineAt(0).xToCursor(x);
}

// The x of a column relative to the start of the text, without margin or scrolling.
qreal ResultsView::CursorX(Position position) const {
  QTextLayout layout(Line(position.line), font(), viewport());
  LayOut(layout);
  return layout.lineAt(0).cursorToX(static_cast<int>(position.column));
}

int ResultsView::VisibleLines() const {
  // At least one line even in a tiny window. A 408-pixel viewport with 20-pixel lines gives (408 -
  // 8) / 20 = 20.
  return std::max(1, (viewport()->height() - 2 * kMargin) / lineHeight_);
}

void ResultsView::EnsureCursorVisible() {
  // A cursor on a line not yet shown first extends the shown lines, so the scroll range can reach
  // it.
  if (cursor_.line >= shownLines_) ShowAppended();
  QScrollBar* vertical = verticalScrollBar();
  const int visible = VisibleLines();
  // The view scrolls only as far as needed: the cursor ends up on the first or the last visible
  // row.
  if (cursor_.line < vertical->value())
    vertical->setValue(static_cast<int>(cursor_.line));
  else if (cursor_.line >= vertical->value() + visible)
    vertical->setValue(static_cast<int>(cursor_.line - visible + 1));

  QScrollBar* horizontal = horizontalScrollBar();
  const qreal x = CursorX(cursor_);
  // A cursor beyond every width known so far widens the range before scrolling to it.
  Grow(x);
  if (x > horizontal->maximum() + viewport()->width() - 2 * kMargin - 1) UpdateScrollBars();
  // The visible text width, less the margins and a pixel for the cursor.
  const int width = viewport()->width() - 2 * kMargin - 1;
  if (x < horizontal->value())
    horizontal->setValue(static_cast<int>(std::floor(x)));
  else if (x > horizontal->value() + width)
    horizontal->setValue(static_cast<int>(std::ceil(x)) - width);
}

void ResultsView::RestartBlinking() {
  // Without focus the cursor is hidden and does not blink.
  if (!hasFocus()) {
    blink_.stop();
    cursorOn_ = false;
    return;
  }
  cursorOn_ = true;
  const int flashTime = QApplication::cursorFlashTime();
  // Each half of the flash time toggles the cursor. A flash time of 0 or less leaves it on
  // steadily.
  if (flashTime > 0)
    blink_.start(flashTime / 2, this);
  else
    blink_.stop();
}

bool ResultsView::event(QEvent* event) {
  // Editing keys belong to the text, not to shortcuts elsewhere in the window.
  if (event->type() == QEvent::ShortcutOverride) {
    // Accepting the override makes Qt deliver the key to keyPressEvent instead of running a
    // shortcut.
    auto* key = static_cast<QKeyEvent*>(event);
    const QString text = key->text();
    // Printable text without Ctrl or Alt counts as typing.
    const bool typing = !text.isEmpty() && text.front().isPrint() &&
                        !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (typing || key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Cut) ||
        key->matches(QKeySequence::Paste) || key->matches(QKeySequence::SelectAll) ||
        key->matches(QKeySequence::Delete) || key->key() == Qt::Key_Backspace || IsUndoKey(key) ||
        IsRedoKey(key)) {
      event->accept();
      return true;
    }
  }
  return QAbstractScrollArea::event(event);
}

void ResultsView::paintEvent(QPaintEvent* event) {
  // Paints on the viewport, at coordinates from the scroll bar values.
  QPainter painter(viewport());
  const QRect clip = event->rect();
  const QPalette& colours = palette();
  painter.setPen(colours.color(QPalette::Text));
  const qsizetype first = verticalScrollBar()->value();
  const qreal left = kMargin - horizontalScrollBar()->value();
  const Position from = std::min(anchor_, cursor_);
  const Position to = std::max(anchor_, cursor_);
  const qreal widestBefore = widest_;

  // Lines entirely above the exposed rectangle are skipped without being laid out.
  const qsizetype skipped = std::max(0, clip.top() - kMargin) / lineHeight_;
  // Lines appended since the last ShowAppended() wait for it.
  for (qsizetype i = first + skipped; i < shownLines_; ++i) {
    const int top = kMargin + static_cast<int>(i - first) * lineHeight_;
    // Painting stops at the first line below the exposed rectangle.
    if (top > clip.bottom()) break;
    QTextLayout layout(Line(i), font(), viewport());
    LayOut(layout);
    const QTextLine line = layout.lineAt(0);
    // A drawn line is measured exactly and may widen widest_.
    Grow(line.naturalTextWidth());
    const QPointF origin(left, top);

    QList<QTextLayout::FormatRange> selection;
    if (HasSelection() && from.line <= i && i <= to.line) {
      // The selection runs from its start column on the first line to its end column on the last,
      // and covers whole lines in between.
      const qsizetype start = i == from.line ? from.column : 0;
      const qsizetype end = i == to.line ? to.column : layout.text().size();
      if (end > start) {
        QTextLayout::FormatRange range;
        range.start = static_cast<int>(start);
        range.length = static_cast<int>(end - start);
        range.format.setBackground(colours.brush(QPalette::Highlight));
        range.format.setForeground(colours.brush(QPalette::HighlightedText));
        selection.append(range);
      }
      // The selected line break, as a space's width after the text.
      if (i < to.line)
        painter.fillRect(QRectF(left + line.naturalTextWidth(), top,
                                static_cast<qreal>(advances_[' ']) / kAdvanceUnits, lineHeight_),
                         colours.brush(QPalette::Highlight));
    }
    layout.draw(&painter, origin, selection);
    // The cursor is drawn only in the on phase of blinking, on its own line.
    if (cursorOn_ && i == cursor_.line)
      layout.drawCursor(&painter, origin, static_cast<int>(cursor_.column), 1);
  }
  // A drawn line wider than any known so far widens the scroll range (not while painting).
  if (widest_ > widestBefore) QTimer::singleShot(0, this, [this] { UpdateScrollBars(); });
}

void ResultsView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // VisibleLines and the horizontal page both depend on the viewport size.
  UpdateScrollBars();
}

void ResultsView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    UpdateFontMetrics();
    widest_ = 0;
    // Every stored line is estimated again in the new font, so a font change costs a pass over all
    // lines.
    for (std::size_t i = 0; i < lines_.Size(); ++i) Grow(EstimatedWidth(lines_.Line(i)));
    UpdateScrollBars();
    viewport()->update();
  }
}

void ResultsView::keyPressEvent(QKeyEvent* event) {
  // Edits take precedence over moves, and moves over typing; the first that handles the key ends
  // the search. A key none of them takes goes to the parent.
  if (EditByKey(event) || MoveByKey(event) || TypeByKey(event))
    event->accept();
  else
    event->ignore();
}

ResultsView::Position ResultsView::Neighbour(Position position, bool forward, bool byWords) const {
  const QString text = Line(position.line);
  // Forward at a line's end goes to the start of the next line; backward at column 0 goes to the
  // end of the previous one. At either end of the document the position stays.
  if (forward && position.column >= text.size())
    return position.line + 1 < LineCount() ? Position{position.line + 1, 0} : position;
  if (!forward && position.column == 0)
    return position.line > 0 ? Position{position.line - 1, Line(position.line - 1).size()}
                             : position;
  QTextLayout layout(text, font(), viewport());
  const int column = static_cast<int>(position.column);
  // QTextLayout finds the next character or word boundary, which keeps surrogate pairs and
  // combining marks together.
  const QTextLayout::CursorMode mode =
      byWords ? QTextLayout::SkipWords : QTextLayout::SkipCharacters;
  return Position{position.line, forward ? layout.nextCursorPosition(column, mode)
                                         : layout.previousCursorPosition(column, mode)};
}

bool ResultsView::EditByKey(QKeyEvent* event) {
  if (IsUndoKey(event)) {
    Undo();
  } else if (IsRedoKey(event)) {
    Redo();
  } else if (event->matches(QKeySequence::SelectAll)) {
    SelectAll();
  } else if (event->matches(QKeySequence::Copy)) {
    Copy();
  } else if (event->matches(QKeySequence::Cut)) {
    Cut();
  } else if (event->matches(QKeySequence::Paste)) {
    Paste();
  } else if (event->matches(QKeySequence::Delete)) {
    // Delete removes the selection, or else the next character, which joins lines at a line end.
    DeleteSelectionOr(Neighbour(cursor_, true, false));
  } else if (event->matches(QKeySequence::DeleteEndOfWord)) {
    DeleteSelectionOr(Neighbour(cursor_, true, true));
  } else if (event->matches(QKeySequence::DeleteStartOfWord)) {
    DeleteSelectionOr(Neighbour(cursor_, false, true));
  } else if (event->key() == Qt::Key_Backspace &&
             !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))) {
    DeleteSelectionOr(Neighbour(cursor_, false, false));
  } else if (event->matches(QKeySequence::InsertParagraphSeparator) ||
             event->matches(QKeySequence::InsertLineSeparator)) {
    // Both newline keys insert "\n", which Replace splits into a new line.
    InsertText(QStringLiteral("\n"));
  } else {
    return false;
  }
  return true;
}

bool ResultsView::MoveByKey(QKeyEvent* event) {
  // The first matching row decides.
  const auto move = std::find_if(std::begin(kKeyMoves), std::end(kKeyMoves),
                                 [event](const KeyMove& m) { return event->matches(m.key); });
  if (move == std::end(kKeyMoves)) return false;
  // Taken before the move; the collapsing arrows below use them.
  const Position from = std::min(anchor_, cursor_);
  const Position to = std::max(anchor_, cursor_);
  switch (move->kind) {
    case CursorMove::NextChar:
      // Without shift a selection collapses to its end first.
      MoveCursor(HasSelection() && !move->select ? to : Neighbour(cursor_, true, false),
                 move->select);
      break;
    case CursorMove::PreviousChar:
      MoveCursor(HasSelection() && !move->select ? from : Neighbour(cursor_, false, false),
                 move->select);
      break;
    // Word moves ignore an existing selection and start from the cursor.
    case CursorMove::NextWord:
      MoveCursor(Neighbour(cursor_, true, true), move->select);
      break;
    case CursorMove::PreviousWord:
      MoveCursor(Neighbour(cursor_, false, true), move->select);
      break;
    case CursorMove::LineStart:
      MoveCursor({cursor_.line, 0}, move->select);
      break;
    case CursorMove::LineEnd:
      MoveCursor({cursor_.line, Line(cursor_.line).size()}, move->select);
      break;
    case CursorMove::DocumentStart:
      MoveCursor({}, move->select);
      break;
    case CursorMove::DocumentEnd:
      MoveCursor({LineCount() - 1, Line(LineCount() - 1).size()}, move->select);
      break;
    case CursorMove::NextLine:
      MoveVertically(1, move->select);
      break;
    case CursorMove::PreviousLine:
      MoveVertically(-1, move->select);
      break;
    case CursorMove::NextPage:
    case CursorMove::PreviousPage: {
      // A page is the number of visible lines.
      const int page = move->kind == CursorMove::NextPage ? VisibleLines() : -VisibleLines();
      // The view scrolls by a page before the cursor moves by the same lines, so the cursor keeps
      // its row on screen; EnsureCursorVisible corrects the view near either end.
      verticalScrollBar()->setValue(verticalScrollBar()->value() + page);
      MoveVertically(page, move->select);
      break;
    }
  }
  return true;
}

bool ResultsView::TypeByKey(QKeyEvent* event) {
  const QString text = event->text();
  // Control with a letter is a command, Control with Alt may be AltGr.
  if ((event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) == Qt::ControlModifier ||
      text.isEmpty() || !std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); }))
    return false;
  // typing_ is true only while this InsertText runs, so Replace records the step as typed.
  typing_ = true;
  InsertText(text);
  typing_ = false;
  return true;
}

void ResultsView::inputMethodEvent(QInputMethodEvent* event) {
  // Only committed text is inserted; preedit text is neither shown nor stored.
  if (!event->commitString().isEmpty()) InsertText(event->commitString());
  event->accept();
}

QVariant ResultsView::inputMethodQuery(Qt::InputMethodQuery query) const {
  switch (query) {
    case Qt::ImEnabled:
      return true;
    case Qt::ImCursorRectangle: {
      const int top =
          kMargin + static_cast<int>(cursor_.line - verticalScrollBar()->value()) * lineHeight_;
      const qreal x = kMargin - horizontalScrollBar()->value() + CursorX(cursor_);
      // Translated by the viewport's position into widget coordinates, which input methods expect.
      return QRectF(x, top, 1, lineHeight_).translated(viewport()->pos());
    }
    case Qt::ImSurroundingText:
      // Only the cursor's line is offered as surrounding text, so positions are columns on that
      // line.
      return Line(cursor_.line);
    case Qt::ImCursorPosition:
      return static_cast<int>(cursor_.column);
    case Qt::ImAnchorPosition:
      // An anchor on another line lies outside the surrounding text; the cursor column is reported
      // then, meaning no selection.
      return static_cast<int>(anchor_.line == cursor_.line ? anchor_.column : cursor_.column);
    case Qt::ImCurrentSelection:
      // Input methods look at a selection near the cursor; a copy of millions of selected
      // lines on every query would freeze the window.
      if (std::abs(cursor_.line - anchor_.line) > kInputMethodSelectionLines) return QString();
      return SelectedText();
    default:
      return QAbstractScrollArea::inputMethodQuery(query);
  }
}

void ResultsView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::MiddleButton) {
    event->accept();  // pasted on release, as in Qt's own text fields
    return;
  }
  if (event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mousePressEvent(event);
    return;
  }
  selecting_ = true;
  // Shift extends the selection from the existing anchor.
  MoveCursor(PositionAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
}

void ResultsView::mouseMoveEvent(QMouseEvent* event) {
  // Without a left-button press that started here, the move goes to the parent.
  if (!selecting_ || !(event->buttons() & Qt::LeftButton)) {
    QAbstractScrollArea::mouseMoveEvent(event);
    return;
  }
  // Beyond the top or bottom the position is the line past the edge, which scrolls; held
  // there, the selection goes on growing a line per tick.
  dragPoint_ = event->position().toPoint();
  const Position position = PositionAt(dragPoint_);
  // A move inside the same position changes nothing, which also avoids repeated announcements.
  if (position != cursor_) MoveCursor(position, true);
  // The timer runs only while the pointer is above or below the viewport.
  if (dragPoint_.y() < 0 || dragPoint_.y() >= viewport()->height())
    autoScroll_.start(kAutoScrollMs, this);
  else
    autoScroll_.stop();
}

void ResultsView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::MiddleButton) {
    PasteSelection(event->position().toPoint());
    event->accept();
    return;
  }
  if (event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mouseReleaseEvent(event);
    return;
  }
  // Ends the drag started in mousePressEvent and stops any scrolling.
  selecting_ = false;
  autoScroll_.stop();
  // A selection too large for the memory left leaves the previous one in place.
  if (HasSelection() && QGuiApplication::clipboard()->supportsSelection())
    OfferSelection(QClipboard::Selection);
}

void ResultsView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mouseDoubleClickEvent(event);
    return;
  }
  // Gathers word characters on both sides of the clicked column.
  const Position at = PositionAt(event->position().toPoint());
  const QString text = Line(at.line);
  qsizetype start = at.column;
  qsizetype end = at.column;
  while (start > 0 && IsWordCharacter(text[start - 1])) --start;
  while (end < text.size() && IsWordCharacter(text[end])) ++end;
  // A click on a non-word character selects that one character; at the line's end nothing is
  // selected.
  if (start == end && end < text.size()) ++end;
  // The anchor is set at the word's start and the cursor moved to its end, which keeps the anchor.
  MoveCursor({at.line, start}, false);
  MoveCursor({at.line, end}, true);
  // The double click's own press set selecting_; clearing it keeps a following move from dragging
  // the selection.
  selecting_ = false;
  // A word selected by double click is a mouse selection too.
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (HasSelection() && clipboard->supportsSelection())
    clipboard->setText(SelectedText(), QClipboard::Selection);
}

void ResultsView::contextMenuEvent(QContextMenuEvent* event) {
  // The menu runs modally in exec; its actions call the same methods as the keys.
  QMenu menu(this);
  QAction* undo = menu.addAction(QStringLiteral("&Rückgängig"), this, &ResultsView::Undo);
  undo->setShortcut(QKeySequence::Undo);
  undo->setEnabled(CanUndo());
  QAction* redo = menu.addAction(QStringLiteral("&Wiederherstellen"), this, &ResultsView::Redo);
  redo->setShortcut(QKeySequence::Redo);
  redo->setEnabled(CanRedo());
  menu.addSeparator();
  QAction* cut = menu.addAction(QStringLiteral("&Ausschneiden"), this, &ResultsView::Cut);
  cut->setShortcut(QKeySequence::Cut);
  cut->setEnabled(HasSelection());
  QAction* copy = menu.addAction(QStringLiteral("&Kopieren"), this, &ResultsView::Copy);
  copy->setShortcut(QKeySequence::Copy);
  copy->setEnabled(HasSelection());
  QAction* paste = menu.addAction(QStringLiteral("&Einfügen"), this, &ResultsView::Paste);
  paste->setShortcut(QKeySequence::Paste);
  // Asking for the text itself would convert all of a large clipboard just to see it is there.
  const QMimeData* clipboard = QGuiApplication::clipboard()->mimeData();
  // Paste is enabled when the clipboard data has text, without converting it.
  paste->setEnabled(clipboard != nullptr && clipboard->hasText());
  QAction* remove =
      menu.addAction(QStringLiteral("&Löschen"), this, [this] { DeleteSelectionOr(cursor_); });
  remove->setEnabled(HasSelection());
  menu.addSeparator();
  QAction* all = menu.addAction(QStringLiteral("Alles &auswählen"), this, &ResultsView::SelectAll);
  all->setShortcut(QKeySequence::SelectAll);
  menu.exec(event->globalPos());
}

void ResultsView::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  // Starts blinking on focus in and hides the cursor on focus out.
  RestartBlinking();
  viewport()->update();
}

void ResultsView::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  RestartBlinking();
  viewport()->update();
}

void ResultsView::timerEvent(QTimerEvent* event) {
  // The auto-scroll timer runs only while dragging beyond an edge.
  if (event->timerId() == autoScroll_.timerId()) {
    if (!selecting_) {
      autoScroll_.stop();
      return;
    }
    // The line just past the edge, at the mouse's column.
    const int y = dragPoint_.y() < 0 ? -1 : viewport()->height() - 1 + lineHeight_;
    MoveCursor(PositionAt({dragPoint_.x(), y}), true);
    return;
  }
  if (event->timerId() != blink_.timerId()) {
    QAbstractScrollArea::timerEvent(event);
    return;
  }
  // Toggles the cursor and repaints only the cursor's row.
  cursorOn_ = !cursorOn_;
  const int top =
      kMargin + static_cast<int>(cursor_.line - verticalScrollBar()->value()) * lineHeight_;
  viewport()->update(QRect(0, top, viewport()->width(), lineHeight_));
}

// The whole viewport is repainted instead of moving pixels, since paintEvent reads both scroll
// positions itself.
void ResultsView::scrollContentsBy(int, int) {
  viewport()->update();
}

}  // namespace ravelind
