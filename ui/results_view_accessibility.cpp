// SPDX-License-Identifier: MIT
// ResultsView's side of what screen readers get: offsets, the part of the text they are
// shown, and the change events that keep them in step (the interface they read is
// ResultsAccessible).
#include <QAccessible>
#include <algorithm>
#include <chrono>
#include <climits>

#include "results_accessible.h"
#include "results_view.h"

namespace ravelind {
namespace {

// Edits up to this size reach screen readers whole; larger changes carry their first
// kSampleChars characters and their length, which is all Orca uses of them.
constexpr qsizetype kMaxEventChars = 1 << 18;
constexpr qint64 kSampleChars = 1024;
// What append events carry per second at most: a reader hears the output begin, and the
// accessibility bus never queues more than a few seconds' worth of it.
constexpr qint64 kAppendCharsPerSecond = 16384;
// AT-SPI's offsets are 32-bit. Beyond that the part readers see reaches this far on either
// side of the caret (a gigabyte of text), so that it moves only every few hundred
// thousand lines.
constexpr qint64 kMaxReaderChars = INT_MAX;
constexpr qint64 kReaderReach = qint64{1} << 29;

}  // namespace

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

// The part readers are shown, and change events.

qint64 ResultsView::LineEnd(qsizetype line) const {
  return line + 1 < LineCount() ? OffsetOf({line + 1, 0}) - 1 : CharacterCount();
}

ResultsView::ReaderPart ResultsView::Part() const {
  const qsizetype first = std::clamp<qsizetype>(partFirst_, 0, LineCount() - 1);
  const qint64 start = first == 0 ? 0 : OffsetOf({first, 0});
  qint64 end = partFollows_ ? CharacterCount()
                            : LineEnd(std::clamp<qsizetype>(partEnd_ - 1, first, LineCount() - 1));
  if (end - start > kMaxReaderChars) {
    // Lines appended since the part was placed: it ends with the last whole line that fits.
    const Position last = PositionOfOffset(start + kMaxReaderChars);
    end = last.line > first && LineEnd(last.line) > start + kMaxReaderChars
              ? LineEnd(last.line - 1)
              : start + kMaxReaderChars;
  }
  return {start, end};
}

qint64 ResultsView::ReaderOffsetOf(Position position) const {
  const ReaderPart part = Part();
  return std::clamp<qint64>(OffsetOf(position), part.start, part.end) - part.start;
}

ResultsView::Position ResultsView::ReaderPositionOf(qint64 offset) const {
  const ReaderPart part = Part();
  return PositionOfOffset(part.start + std::clamp<qint64>(offset, 0, part.end - part.start));
}

void ResultsView::PlacePart() {
  const qint64 count = CharacterCount();
  if (count <= kMaxReaderChars) {
    partFirst_ = 0;
    partFollows_ = true;
    return;
  }
  const qint64 caret = OffsetOf(cursor_);
  const qint64 low = std::min(caret, OffsetOf(anchor_));
  const qint64 high = std::max(caret, OffsetOf(anchor_));
  const ReaderPart part = Part();
  const bool holds = part.start <= low && high <= part.end && partFirst_ < LineCount();
  if (holds && (!partFollows_ || part.end == count)) return;
  if (holds && caret - part.start < (part.end - part.start) / 2) {
    // Output beyond the part while the reader is in its first half: the part stays.
    partEnd_ = PositionOfOffset(part.end).line + 1;
    partFollows_ = false;
    return;
  }
  // Centred on the caret, with the selection where it fits.
  qint64 from = high - low <= kReaderReach ? low : caret;
  qint64 to = high - low <= kReaderReach ? high : caret;
  from = std::max<qint64>(0, from - kReaderReach);
  to = std::min(count, to + kReaderReach);
  partFirst_ = PositionOfOffset(from).line;
  partFollows_ = to == count;
  partEnd_ = PositionOfOffset(to).line + 1;
}

void ResultsView::SendChange(bool insert, qint64 offset, qint64 length, qint64 from, qint64 sample,
                             const QString& text) {
  if (length <= 0) return;
  QString carried = text;
  if (carried.isEmpty() && sample > 0) {
    const qint64 end = from + std::min(sample, length);
    carried = ResultsAccessible::Between(*this, PositionOfOffset(from), PositionOfOffset(end));
  }
  if (carried.size() > std::min(sample, length)) carried.truncate(std::min(sample, length));
  // Never half of a surrogate pair.
  if (carried.size() < length && !carried.isEmpty() && carried.back().isHighSurrogate())
    carried.chop(1);
  const int position = ClampToInt(offset);
  const int cursor = ClampToInt(ReaderOffsetOf(cursor_));
  if (carried.size() == length) {
    if (insert) {
      QAccessibleTextInsertEvent event(this, position, carried);
      event.setCursorPosition(cursor);
      QAccessible::updateAccessibility(&event);
    } else {
      QAccessibleTextRemoveEvent event(this, position, carried);
      event.setCursorPosition(cursor);
      QAccessible::updateAccessibility(&event);
    }
  } else if (insert) {
    ClippedTextInsertEvent event(this, position, carried, ClampToInt(length));
    event.setCursorPosition(cursor);
    QAccessible::updateAccessibility(&event);
  } else {
    ClippedTextRemoveEvent event(this, position, carried, ClampToInt(length));
    event.setCursorPosition(cursor);
    QAccessible::updateAccessibility(&event);
  }
}

void ResultsView::AnnouncePart() {
  if (!QAccessible::isActive()) {
    announcedKnown_ = false;
    return;
  }
  PlacePart();
  const ReaderPart now = Part();
  if (!announcedKnown_) {
    announcedStart_ = now.start;
    announcedEnd_ = now.end;
    announcedKnown_ = true;
    return;
  }
  const qint64 oldStart = announcedStart_;
  const qint64 oldEnd = announcedEnd_;
  announcedStart_ = now.start;
  announcedEnd_ = now.end;
  if (now.start == oldStart && now.end == oldEnd) return;

  // Appended text is told in full, but carries only what the allowance leaves: readers fetch
  // the rest through the text interface when they want it.
  const qint64 nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
  if (allowanceAt_ >= 0)
    appendAllowance_ = std::min<double>(
        kAppendCharsPerSecond, appendAllowance_ + static_cast<double>(nowMs - allowanceAt_) *
                                                      kAppendCharsPerSecond / 1000);
  else
    appendAllowance_ = kAppendCharsPerSecond;
  allowanceAt_ = nowMs;

  const qint64 overlapStart = std::max(oldStart, now.start);
  const qint64 overlapEnd = std::min(oldEnd, now.end);
  if (overlapStart > overlapEnd) {
    SendChange(false, 0, oldEnd - oldStart, oldStart, kSampleChars);
    SendChange(true, 0, now.end - now.start, now.start, kSampleChars);
    return;
  }
  // What leaves the part goes first, then what enters it; a move is told as both.
  if (oldEnd > overlapEnd)
    SendChange(false, overlapEnd - oldStart, oldEnd - overlapEnd, overlapEnd, kSampleChars);
  if (overlapStart > oldStart)
    SendChange(false, 0, overlapStart - oldStart, oldStart, kSampleChars);
  if (now.start < overlapStart)
    SendChange(true, 0, overlapStart - now.start, now.start, kSampleChars);
  if (now.end > overlapEnd) {
    const auto sample = std::min<qint64>(kSampleChars, static_cast<qint64>(appendAllowance_));
    SendChange(true, overlapEnd - now.start, now.end - overlapEnd, overlapEnd, sample);
    appendAllowance_ -= static_cast<double>(std::min(sample, now.end - overlapEnd));
  }
}

void ResultsView::AnnounceCursor() {
  if (QAccessible::isActive() && (cursor_ != announcedCursor_ || anchor_ != announcedAnchor_)) {
    AnnouncePart();
    const int cursor = ClampToInt(ReaderOffsetOf(cursor_));
    if (cursor_ != announcedCursor_) {
      QAccessibleTextCursorEvent event(this, cursor);
      QAccessible::updateAccessibility(&event);
    }
    if (HasSelection() || announcedCursor_ != announcedAnchor_) {
      const int anchor = ClampToInt(ReaderOffsetOf(anchor_));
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
  change.count = count;
  if (!QAccessible::isActive()) {
    announcedKnown_ = false;
    return change;
  }
  if (count == 0 && added == 0) return change;
  AnnouncePart();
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
  const qint64 lines = count == 0 ? 0 : LineEnd(first + count - 1) - start;
  change.removedLength = change.lead.size() + lines + change.trail.size();
  change.inside = announcedStart_ <= change.at && change.at + change.removedLength <= announcedEnd_;
  if (!change.inside) {
    // Beyond the part readers know: they are told it goes, and then the part placed anew.
    SendChange(false, 0, announcedEnd_ - announcedStart_, announcedStart_, kSampleChars);
    announcedEnd_ = announcedStart_;
    return change;
  }
  if (count == 0) return change;
  if (change.removedLength <= kMaxEventChars) {
    change.removed =
        change.lead +
        ResultsAccessible::Between(*this, {first, 0}, PositionOfOffset(start + lines)) +
        change.trail;
    return change;
  }
  // Too large to send whole, told now, before the lines go.
  SendChange(false, change.at - announcedStart_, change.removedLength, change.at, kSampleChars);
  announcedEnd_ -= change.removedLength;
  change.removedLength = 0;
  return change;
}

void ResultsView::EndAccessibleChange(PendingChange& change, qsizetype first, qsizetype added) {
  if (!change.active) return;
  if (!change.inside) {
    partFirst_ = 0;
    partFollows_ = true;
    AnnouncePart();  // from the empty part readers were left with
    return;
  }
  if (!partFollows_) partEnd_ = std::max<qsizetype>(partEnd_ + added - change.count, first + 1);
  const qint64 insertedLength = added == 0 ? 0
                                           : change.lead.size() + LineEnd(first + added - 1) -
                                                 OffsetOf({first, 0}) + change.trail.size();
  const qint64 position = change.at - announcedStart_;
  announcedEnd_ += insertedLength - change.removedLength;
  if (insertedLength <= kMaxEventChars &&
      (change.removedLength == 0 || !change.removed.isEmpty())) {
    QString removed = std::move(change.removed);
    QString inserted;
    if (added > 0)
      inserted = change.lead +
                 ResultsAccessible::Between(*this, {first, 0},
                                            {first + added - 1, Line(first + added - 1).size()}) +
                 change.trail;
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
    const int at = ClampToInt(position + prefix);
    const int cursor = ClampToInt(ReaderOffsetOf(cursor_));
    const auto send = [&](QAccessibleTextCursorEvent&& event) {
      event.setCursorPosition(cursor);
      QAccessible::updateAccessibility(&event);
    };
    if (!removed.isEmpty() && !inserted.isEmpty())
      send(QAccessibleTextUpdateEvent(this, at, removed, inserted));
    else if (!removed.isEmpty())
      send(QAccessibleTextRemoveEvent(this, at, removed));
    else if (!inserted.isEmpty())
      send(QAccessibleTextInsertEvent(this, at, inserted));
    return;
  }
  if (!change.removed.isEmpty())
    SendChange(false, position, change.removedLength, 0, kMaxEventChars, change.removed);
  SendChange(true, position, insertedLength, change.at, kSampleChars);
}

}  // namespace ravelind
