// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QClipboard>
#include <QPoint>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "edit_history.h"
#include "engine/result_line.h"
#include "line_store.h"
#include "text_offsets.h"

class QTextLayout;

namespace ravelind {

// The results area: an editable plain-text view without line wrapping, built for the
// millions of lines an all-solutions calculation writes. A general text document costs
// several times the search itself per appended line (its text, paragraph structures and
// layout bookkeeping); here a solution line is kept in a LineStore as its counts (about 20
// bytes) and built as text only when it is drawn, copied or read, any other line costs its
// UTF-8 bytes, and only the lines on screen are ever laid out.
//
//   engine ─► AppendSolution ─► lines_ (counts)  keys, mouse, clipboard ─► Replace ─► lines_
//   engine ─► AppendLine ─► lines_ (UTF-8)
//   pump ───► ShowAppended ─► scroll ranges ─► paintEvent lays out the visible lines
//
// Lines appended since the last ShowAppended() are in the text (ToPlainText, selections)
// but not yet drawn or counted by the scroll bars.
class ResultsView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  // A place in the text: a line and a column in UTF-16 code units of that line.
  struct Position {
    qsizetype line = 0;
    qsizetype column = 0;
    friend bool operator==(const Position&, const Position&) = default;
    friend auto operator<=>(const Position&, const Position&) = default;
  };

  explicit ResultsView(QWidget* parent = nullptr);
  ~ResultsView() override;

  // Line breaks may be "\n", "\r\n", "\r" or U+2029.
  void SetPlainText(const QString& text);
  QString ToPlainText() const;  // lines joined by '\n'
  qsizetype LineCount() const { return static_cast<qsizetype>(lines_.Size()); }
  QString Line(qsizetype index) const;

  // Adds a line after the last (into the view, if it holds only an empty line). It is drawn
  // with the next ShowAppended(), so that a burst of lines costs one repaint.
  void AppendLine(std::string_view utf8);
  // The same for a solution line of a calculation, which is kept as its counts.
  void AppendSolution(const Solution& solution);
  void ShowAppended();

  Position CursorPosition() const { return cursor_; }
  Position AnchorPosition() const { return anchor_; }
  // Moves the cursor; with keepAnchor the selection reaches from the anchor to it.
  void SetCursorPosition(Position position, bool keepAnchor = false);
  bool HasSelection() const { return anchor_ != cursor_; }
  QString SelectedText() const;
  // Replaces the selection (or inserts at the cursor), as typing does.
  void InsertText(const QString& text);
  void SelectAll();
  void Copy();
  void Cut();
  void Paste();

  // The lines' memory ran short (see LineStore): the lines that end a calculation still fit.
  bool Full() const { return lines_.Full(); }
  // Before a new calculation: takes the memory held back again where there is enough.
  void RefillAfterFull() { lines_.Refill(); }
  // For tests: the lines' memory limit in bytes, and memory that cannot be had at all.
  void SetMemoryLimit(std::uint64_t bytes) { lines_.SetLimit(bytes); }
  void SetFailingAllocations(bool failing) { lines_.SetFailingAllocations(failing); }
  // The user's own edits; appended lines are none, and undoing never takes them away.
  bool CanUndo() const { return history_.CanUndo(); }
  bool CanRedo() const { return history_.CanRedo(); }
  void Undo();
  void Redo();
  // The text as screen readers count it: UTF-16 code units, lines joined by '\n'.
  qint64 OffsetOf(Position position) const;
  Position PositionOfOffset(qint64 offset) const;
  qint64 CharacterCount() const;

 signals:
  // After SetPlainText, ShowAppended and edits that change the number of lines.
  void LineCountChanged(qsizetype count);
  // A copy or an edit was refused for want of memory; `text` says so to the user.
  void NoticeNeeded(const QString& text);

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  friend class ResultsAccessible;

  // Replaces the text from `from` to `to` (from <= to) by `text`; returns the end of the
  // inserted text.
  Position Replace(Position from, Position to, const QString& text);
  void MoveCursor(Position position, bool keepAnchor);
  void MoveVertically(qsizetype lines, bool keepAnchor);
  void DeleteSelectionOr(Position other);
  // The next (or previous) cursor place from `position`, across line ends, by characters or
  // words.
  Position Neighbour(Position position, bool forward, bool byWords) const;
  // What keyPressEvent does, in its order; each is false for a key it does not take.
  bool EditByKey(QKeyEvent* event);
  bool MoveByKey(QKeyEvent* event);
  bool TypeByKey(QKeyEvent* event);
  // Hands the selection to the clipboard as UTF-8; false when it does not fit the memory.
  bool OfferSelection(QClipboard::Mode mode);

  // Every change of lines_ after its first filling goes through here.
  void ReplaceLines(qsizetype first, qsizetype count, std::span<const std::string> fresh);
  // The undo step of an edit, or nothing when it is too large to keep.
  std::optional<EditStep> StepFor(qsizetype first, qsizetype count,
                                  std::span<const std::string> fresh, Position end) const;
  void ApplyStep(const EditStep& step, bool undo);
  void EmptyLineTakenOver();
  void PasteSelection(QPoint point);
  // Where the text of `line` begins in the viewport.
  QPoint CharacterOrigin(qsizetype line) const;

  // Screen readers (results_accessible.cpp). AT-SPI counts offsets in 32 bits, so readers are
  // shown a part of the text: all of it while it fits, else lines around the caret, moved
  // with it. The part's ends are line ends; `Part()` is what the text interface reads now,
  // `announced*_` what the events so far have told.
  struct ReaderPart {
    qint64 start = 0;  // offsets in the whole text
    qint64 end = 0;
  };
  ReaderPart Part() const;
  qint64 ReaderOffsetOf(Position position) const;
  Position ReaderPositionOf(qint64 offset) const;
  // The end of `line` (before its '\n') in the whole text.
  qint64 LineEnd(qsizetype line) const;
  // Moves the part where it no longer holds the caret and the selection.
  void PlacePart();
  // Tells readers how the part changed since they were last told: appended lines, a move.
  void AnnouncePart();
  void AnnounceCursor();
  // A change of `length` characters at `offset` of the part, whose text begins at `from` in
  // the whole text (or is `text`, when known); only its first characters travel with it.
  void SendChange(bool insert, qint64 offset, qint64 length, qint64 from, qint64 sample,
                  const QString& text = QString());
  struct PendingChange {
    bool active = false;
    qsizetype count = 0;  // lines replaced
    bool inside = false;  // within the part readers know
    qint64 at = 0;        // where the change begins in the whole text
    qint64 removedLength = 0;
    QString lead;  // a '\n' the change takes with it
    QString trail;
    QString removed;  // when small enough to send whole
  };
  PendingChange BeginAccessibleChange(qsizetype first, qsizetype count, qsizetype added);
  void EndAccessibleChange(PendingChange& change, qsizetype first, qsizetype added);

  void UpdateFontMetrics();
  void UpdateScrollBars();
  void Grow(qreal width);
  void MeasureLines(qsizetype from);
  qreal EstimatedWidth(std::string_view utf8) const;
  static void LayOut(QTextLayout& layout);
  Position PositionAt(QPoint point) const;
  // The column nearest to x (pixels from the text's left edge) in `line`.
  qsizetype ColumnAt(qsizetype line, qreal x) const;
  qreal CursorX(Position position) const;
  int VisibleLines() const;
  void EnsureCursorVisible();
  void RestartBlinking();

  LineStore lines_;
  qsizetype shownLines_ = 0;  // lines the scroll bars and the last repaint know of

  Position cursor_;
  Position anchor_;
  qreal preferredX_ = -1;  // kept through up and down moves
  bool cursorOn_ = false;
  bool selecting_ = false;  // the left button is down for a selection
  QBasicTimer blink_;
  QBasicTimer autoScroll_;
  QPoint dragPoint_;  // where the mouse is in a drag

  int lineHeight_ = 1;
  qreal widest_ = 0;                 // the widest line known, in pixels
  std::size_t longestAppended_ = 0;  // bytes
  // Advances of the Latin-1 characters and a guess for all others (1/64 pixel), for cheap
  // widths of lines not drawn yet.
  std::array<std::int32_t, 256> advances_{};
  std::int32_t otherAdvance_ = 0;

  EditHistory history_;
  bool typing_ = false;  // the edit under way is typed text, merged into the step before

  mutable TextOffsets offsets_;
  qsizetype partFirst_ = 0;
  qsizetype partEnd_ = 0;        // the line after the part, unless it follows the end
  bool partFollows_ = true;      // the part reaches the text's end and grows with it
  bool announcedKnown_ = false;  // false: readers take the text as it is, without events
  qint64 announcedStart_ = 0;
  qint64 announcedEnd_ = 0;
  Position announcedCursor_;
  Position announcedAnchor_;
  // The text that append events carry: a second's worth at most, refilled as time passes.
  double appendAllowance_ = 0;
  qint64 allowanceAt_ = -1;  // ms, steady clock
};

}  // namespace ravelind
