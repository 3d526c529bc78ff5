// SPDX-License-Identifier: MIT
#include "results_accessible.h"

#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <climits>
#include <functional>
#include <string>

namespace ravelind {
namespace {

using Position = ResultsView::Position;

// Larger changes reach screen readers in several events, so that no single one holds
// hundreds of megabytes.
constexpr qsizetype kMaxEventChars = 1 << 18;

int ToInt(qint64 value) {
  return static_cast<int>(std::clamp<qint64>(value, INT_MIN, INT_MAX));
}

bool IsItemBoundary(const QTextBoundaryFinder& finder) {
  return finder.boundaryReasons() &
         (QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem);
}

// The piece of `text` before (-1), at (0) or after (1) `offset` by characters, words or
// sentences, with the same rules as Qt's own text interface applies to a whole text.
QString PieceOf(int where, QTextBoundaryFinder::BoundaryType type, const QString& text,
                qsizetype offset, qsizetype* start, qsizetype* end) {
  *start = *end = -1;
  QTextBoundaryFinder finder(type, text);
  finder.setPosition(offset);
  if (where == 0) {
    while (!IsItemBoundary(finder) && finder.toPreviousBoundary() > 0) {
    }
    *start = std::max<qsizetype>(finder.position(), 0);
    while (finder.toNextBoundary() >= 0 && finder.position() < text.size() &&
           !IsItemBoundary(finder)) {
    }
    *end = finder.position() < 0 ? text.size() : finder.position();
  } else if (where < 0) {
    while (!IsItemBoundary(finder) && finder.toPreviousBoundary() > 0) {
    }
    *end = std::max<qsizetype>(finder.position(), 0);
    while (finder.toPreviousBoundary() > 0 && !IsItemBoundary(finder)) {
    }
    *start = std::max<qsizetype>(finder.position(), 0);
  } else {
    for (;;) {
      const qsizetype next = finder.toNextBoundary();
      if (IsItemBoundary(finder) || next < 0 || next >= text.size()) break;
    }
    *start = finder.position();
    for (;;) {
      const qsizetype next = finder.toNextBoundary();
      if (IsItemBoundary(finder) || next < 0 || next >= text.size()) break;
    }
    *end = finder.position();
    if (*start < 0 || *end < 0 || *start == *end) {
      *start = *end = -1;
      return QString();
    }
  }
  return text.mid(*start, *end - *start);
}

}  // namespace

ResultsAccessible::ResultsAccessible(ResultsView* view)
    : QAccessibleWidget(view, QAccessible::EditableText) {}

QAccessibleInterface* ResultsAccessible::Factory(const QString& className, QObject* object) {
  if (className == QLatin1String(ResultsView::staticMetaObject.className()))
    if (auto* view = qobject_cast<ResultsView*>(object)) return new ResultsAccessible(view);
  return nullptr;
}

QAccessible::State ResultsAccessible::state() const {
  QAccessible::State state = QAccessibleWidget::state();
  state.editable = true;
  state.multiLine = true;
  state.selectableText = true;
  state.focusable = true;
  return state;
}

void* ResultsAccessible::interface_cast(QAccessible::InterfaceType type) {
  if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
  if (type == QAccessible::EditableTextInterface)
    return static_cast<QAccessibleEditableTextInterface*>(this);
  return QAccessibleWidget::interface_cast(type);
}

QString ResultsAccessible::Between(const ResultsView& view, Position from, Position to) {
  if (from.line == to.line) return view.Line(from.line).mid(from.column, to.column - from.column);
  QString text = view.Line(from.line).mid(from.column);
  for (qsizetype i = from.line + 1; i < to.line; ++i) {
    text += u'\n';
    text += view.Line(i);
  }
  text += u'\n';
  text += view.Line(to.line).left(to.column);
  return text;
}

void ResultsAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
  *startOffset = *endOffset = 0;
  const ResultsView* view = View();
  if (selectionIndex != 0 || !view->HasSelection()) return;
  const Position from = std::min(view->AnchorPosition(), view->CursorPosition());
  const Position to = std::max(view->AnchorPosition(), view->CursorPosition());
  *startOffset = ToInt(view->OffsetOf(from));
  *endOffset = ToInt(view->OffsetOf(to));
}

int ResultsAccessible::selectionCount() const {
  return View()->HasSelection() ? 1 : 0;
}

void ResultsAccessible::addSelection(int startOffset, int endOffset) {
  setSelection(0, startOffset, endOffset);
}

void ResultsAccessible::removeSelection(int selectionIndex) {
  if (selectionIndex == 0) View()->SetCursorPosition(View()->CursorPosition());
}

void ResultsAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
  if (selectionIndex != 0) return;
  ResultsView* view = View();
  view->SetCursorPosition(view->PositionOfOffset(startOffset));
  view->SetCursorPosition(view->PositionOfOffset(endOffset), true);
}

int ResultsAccessible::cursorPosition() const {
  return ToInt(View()->OffsetOf(View()->CursorPosition()));
}

void ResultsAccessible::setCursorPosition(int position) {
  View()->SetCursorPosition(View()->PositionOfOffset(position));
}

QString ResultsAccessible::text(int startOffset, int endOffset) const {
  const ResultsView* view = View();
  const qint64 count = view->CharacterCount();
  const qint64 start = std::clamp<qint64>(startOffset, 0, count);
  const qint64 end = std::clamp<qint64>(endOffset, start, count);
  return Between(*view, view->PositionOfOffset(start), view->PositionOfOffset(end));
}

QString ResultsAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                            int* startOffset, int* endOffset) const {
  return Boundary(-1, offset, boundaryType, startOffset, endOffset);
}

QString ResultsAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                           int* startOffset, int* endOffset) const {
  return Boundary(1, offset, boundaryType, startOffset, endOffset);
}

QString ResultsAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                        int* startOffset, int* endOffset) const {
  return Boundary(0, offset, boundaryType, startOffset, endOffset);
}

QString ResultsAccessible::Boundary(int where, int offset,
                                    QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                    int* endOffset) const {
  *startOffset = *endOffset = -1;
  const ResultsView* view = View();
  const qint64 count = view->CharacterCount();
  if (count == 0 || offset < 0 || offset > count) return QString();
  if ((where < 0 && offset == 0) || (where > 0 && offset == count)) return QString();
  if (where == 0 && offset == count && boundaryType == QAccessible::CharBoundary) return QString();

  QTextBoundaryFinder::BoundaryType type = QTextBoundaryFinder::Grapheme;
  switch (boundaryType) {
    case QAccessible::NoBoundary:
      if (where != 0) return QString();
      *startOffset = 0;
      *endOffset = ToInt(count);
      return text(0, ToInt(count));
    case QAccessible::LineBoundary:
    case QAccessible::ParagraphBoundary:
      return LineBoundary(where, offset, startOffset, endOffset);
    case QAccessible::CharBoundary:
      type = QTextBoundaryFinder::Grapheme;
      break;
    case QAccessible::WordBoundary:
      type = QTextBoundaryFinder::Word;
      break;
    case QAccessible::SentenceBoundary:
      type = QTextBoundaryFinder::Sentence;
      break;
  }

  // The rules need only the text around the offset: its line, and more lines on the side
  // where the piece reaches the edge of what was read.
  const qsizetype line = view->PositionOfOffset(offset).line;
  const qsizetype lastLine = view->LineCount() - 1;
  qsizetype back = 0;
  qsizetype ahead = 0;
  for (;;) {
    const qsizetype first = std::max<qsizetype>(0, line - back);
    const qsizetype last = std::min(lastLine, line + ahead);
    const qint64 windowStart = view->OffsetOf({first, 0});
    QString window = Between(*view, {first, 0}, {last, view->Line(last).size()});
    if (last < lastLine) window += u'\n';
    qsizetype start;
    qsizetype end;
    const QString piece = PieceOf(where, type, window, offset - windowStart, &start, &end);
    const bool needBack = first > 0 && where <= 0 && start <= 0;
    const bool needAhead = last < lastLine && where >= 0 && (end < 0 || end >= window.size());
    if (!needBack && !needAhead) {
      if (start >= 0) {
        *startOffset = ToInt(windowStart + start);
        *endOffset = ToInt(windowStart + end);
      }
      return piece;
    }
    if (needBack) back = back * 2 + 1;
    if (needAhead) ahead = ahead * 2 + 1;
  }
}

// Lines with their '\n', as Qt's own text interface counts them.
QString ResultsAccessible::LineBoundary(int where, int offset, int* startOffset,
                                        int* endOffset) const {
  const ResultsView* view = View();
  qsizetype line = view->PositionOfOffset(offset).line;
  line += where;
  if (line < 0 || line >= view->LineCount()) return QString();
  const qint64 start = view->OffsetOf({line, 0});
  QString text = view->Line(line);
  if (line + 1 < view->LineCount()) text += u'\n';
  *startOffset = ToInt(start);
  *endOffset = ToInt(start + text.size());
  return text;
}

int ResultsAccessible::characterCount() const {
  return ToInt(View()->CharacterCount());
}

QRect ResultsAccessible::characterRect(int offset) const {
  const ResultsView* view = View();
  const Position at = view->PositionOfOffset(offset);
  const QString line = view->Line(at.line);
  const qreal left = view->CursorX(at);
  const qreal right = at.column < line.size() ? view->CursorX({at.line, at.column + 1}) : left + 1;
  const QPoint origin = view->CharacterOrigin(at.line);
  const QRect local(origin.x() + static_cast<int>(left), origin.y(),
                    std::max(1, static_cast<int>(right - left)), view->lineHeight_);
  return QRect(view->viewport()->mapToGlobal(local.topLeft()), local.size());
}

int ResultsAccessible::offsetAtPoint(const QPoint& point) const {
  const ResultsView* view = View();
  const QPoint local = view->viewport()->mapFromGlobal(point);
  if (!view->viewport()->rect().contains(local)) return -1;
  return ToInt(view->OffsetOf(view->PositionAt(local)));
}

void ResultsAccessible::scrollToSubstring(int startIndex, int) {
  ResultsView* view = View();
  const Position at = view->PositionOfOffset(startIndex);
  if (at.line >= view->shownLines_) view->ShowAppended();
  QScrollBar* bar = view->verticalScrollBar();
  if (at.line < bar->value() || at.line >= bar->value() + view->VisibleLines())
    bar->setValue(static_cast<int>(at.line));
}

QString ResultsAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
  // One run without attributes of its own.
  *startOffset = 0;
  *endOffset = characterCount();
  Q_UNUSED(offset);
  return QString();
}

void ResultsAccessible::deleteText(int startOffset, int endOffset) {
  replaceText(startOffset, endOffset, QString());
}

void ResultsAccessible::insertText(int offset, const QString& text) {
  replaceText(offset, offset, text);
}

void ResultsAccessible::replaceText(int startOffset, int endOffset, const QString& text) {
  ResultsView* view = View();
  view->SetCursorPosition(view->PositionOfOffset(std::min(startOffset, endOffset)));
  view->SetCursorPosition(view->PositionOfOffset(std::max(startOffset, endOffset)), true);
  view->InsertText(text);
}

// The view's side: offsets and change events.

qint64 ResultsView::OffsetOf(Position position) const {
  const auto line = static_cast<std::size_t>(std::clamp<qsizetype>(position.line, 0, LineCount()));
  return offsets_.LineStart(lines_, line) + position.column;
}

ResultsView::Position ResultsView::PositionOfOffset(qint64 offset) const {
  offset = std::clamp<qint64>(offset, 0, CharacterCount());
  const auto [line, start] = offsets_.LineAt(lines_, offset);
  return {static_cast<qsizetype>(line), static_cast<qsizetype>(offset - start)};
}

qint64 ResultsView::CharacterCount() const {
  return offsets_.CharacterCount(lines_);
}

// The lines' bytes are gathered and converted a piece at a time: converting line by line
// would cost more than the search spends on a line.
void ResultsAccessible::InPieces(const ResultsView& view, qsizetype first, qsizetype end,
                                 const QString& lead, const QString& trail,
                                 const std::function<void(const QString&)>& send) {
  std::string bytes = lead.toStdString();
  bytes.reserve(static_cast<std::size_t>(kMaxEventChars) + 4096);
  const auto flush = [&](bool last) {
    QString piece = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    if (last) piece += trail;
    if (!piece.isEmpty()) send(piece);
    bytes.clear();
  };
  for (qsizetype i = first; i < end; ++i) {
    if (i > first) bytes.push_back('\n');
    bytes.append(view.lines_.Line(static_cast<std::size_t>(i)));
    if (bytes.size() >= static_cast<std::size_t>(kMaxEventChars)) flush(false);
  }
  flush(true);
}

void ResultsView::AnnounceAppended() {
  const qsizetype count = LineCount();
  if (announcedLines_ >= count || !QAccessible::isActive()) {
    announcedLines_ = count;
    return;
  }
  const int cursor = ToInt(OffsetOf(cursor_));
  qint64 offset = announcedLines_ == 0 ? 0 : OffsetOf({announcedLines_, 0}) - 1;
  const QString lead = announcedLines_ == 0 ? QString() : QStringLiteral("\n");
  ResultsAccessible::InPieces(*this, announcedLines_, count, lead, QString(),
                              [&](const QString& piece) {
                                QAccessibleTextInsertEvent event(this, ToInt(offset), piece);
                                event.setCursorPosition(cursor);
                                QAccessible::updateAccessibility(&event);
                                offset += piece.size();
                              });
  announcedLines_ = count;
}

void ResultsView::AnnounceCursor() {
  if (QAccessible::isActive() && (cursor_ != announcedCursor_ || anchor_ != announcedAnchor_)) {
    AnnounceAppended();
    const int cursor = ToInt(OffsetOf(cursor_));
    if (cursor_ != announcedCursor_) {
      QAccessibleTextCursorEvent event(this, cursor);
      QAccessible::updateAccessibility(&event);
    }
    if (HasSelection() || announcedCursor_ != announcedAnchor_) {
      const int anchor = ToInt(OffsetOf(anchor_));
      QAccessibleTextSelectionEvent event(this, std::min(anchor, cursor), std::max(anchor, cursor));
      event.setCursorPosition(cursor);
      QAccessible::updateAccessibility(&event);
    }
  }
  announcedCursor_ = cursor_;
  announcedAnchor_ = anchor_;
}

// Replacing lines [first, first + count) by `added` lines changes the text between the
// replaced lines' start and end; where either side has no lines, the '\n' beside them goes
// (or comes) too.
ResultsView::PendingChange ResultsView::BeginAccessibleChange(qsizetype first, qsizetype count,
                                                              qsizetype added) {
  PendingChange change;
  if (!QAccessible::isActive() || (count == 0 && added == 0)) return change;
  AnnounceAppended();
  change.active = true;
  const qint64 start = first < LineCount() ? OffsetOf({first, 0}) : CharacterCount() + 1;
  change.at = start;
  if (count == 0 || added == 0) {
    if (first + count < LineCount()) {
      change.trail = QStringLiteral("\n");
    } else if (first > 0) {
      change.lead = QStringLiteral("\n");
      change.at = start - 1;
    }
  }
  if (count == 0) return change;
  const Position last{first + count - 1, Line(first + count - 1).size()};
  if (OffsetOf(last) - start < kMaxEventChars) {
    change.removed =
        change.lead + ResultsAccessible::Between(*this, {first, 0}, last) + change.trail;
    return change;
  }
  // Too large to hold at once: told now, in pieces, before the lines go.
  change.removedSent = true;
  ResultsAccessible::InPieces(*this, first, first + count, change.lead, change.trail,
                              [&](const QString& piece) {
                                QAccessibleTextRemoveEvent event(this, ToInt(change.at), piece);
                                QAccessible::updateAccessibility(&event);
                              });
  return change;
}

void ResultsView::EndAccessibleChange(PendingChange& change, qsizetype first, qsizetype added) {
  if (!change.active) return;
  announcedLines_ = LineCount();
  const int cursor = ToInt(OffsetOf(cursor_));
  const auto send = [&](QAccessibleTextCursorEvent&& event) {
    event.setCursorPosition(cursor);
    QAccessible::updateAccessibility(&event);
  };
  const Position last{first + added - 1, added == 0 ? 0 : Line(first + added - 1).size()};
  const qint64 insertedChars = added == 0 ? 0 : OffsetOf(last) - OffsetOf({first, 0});
  if (!change.removedSent && insertedChars < kMaxEventChars) {
    QString removed = std::move(change.removed);
    QString inserted;
    if (added > 0)
      inserted = change.lead + ResultsAccessible::Between(*this, {first, 0}, last) + change.trail;
    // Only what differs: typing a letter tells the letter.
    qsizetype prefix = 0;
    while (prefix < removed.size() && prefix < inserted.size() &&
           removed[prefix] == inserted[prefix])
      ++prefix;
    qsizetype suffix = 0;
    while (suffix < removed.size() - prefix && suffix < inserted.size() - prefix &&
           removed[removed.size() - 1 - suffix] == inserted[inserted.size() - 1 - suffix])
      ++suffix;
    removed = removed.mid(prefix, removed.size() - prefix - suffix);
    inserted = inserted.mid(prefix, inserted.size() - prefix - suffix);
    const int position = ToInt(change.at + prefix);
    if (!removed.isEmpty() && !inserted.isEmpty())
      send(QAccessibleTextUpdateEvent(this, position, removed, inserted));
    else if (!removed.isEmpty())
      send(QAccessibleTextRemoveEvent(this, position, removed));
    else if (!inserted.isEmpty())
      send(QAccessibleTextInsertEvent(this, position, inserted));
    return;
  }
  if (!change.removedSent && !change.removed.isEmpty())
    send(QAccessibleTextRemoveEvent(this, ToInt(change.at), change.removed));
  if (added == 0) return;
  qint64 offset = change.at;
  ResultsAccessible::InPieces(*this, first, first + added, change.lead, change.trail,
                              [&](const QString& piece) {
                                send(QAccessibleTextInsertEvent(this, ToInt(offset), piece));
                                offset += piece.size();
                              });
}

}  // namespace ravelind
