// SPDX-License-Identifier: MIT
#include "results_accessible.h"

#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <climits>
#include <string>

#if __has_include(<QtGui/private/qspiaccessiblebridge_p.h>)
#include <QtGui/private/qspiaccessiblebridge_p.h>
#define RAVELIND_ATSPI 1
#endif

namespace ravelind {
namespace {

using Position = ResultsView::Position;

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

// The results area's scroll bars tell readers their value at most this often.
constexpr qint64 kScrollValueSpacingMs = 1000;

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

#ifdef RAVELIND_ATSPI
// An AT-SPI object reference: the sender's bus name and an object path.
struct SpiReference {
  QString service;
  QDBusObjectPath path;
};

QDBusArgument& operator<<(QDBusArgument& argument, const SpiReference& reference) {
  argument.beginStructure();
  argument << reference.service << reference.path;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, SpiReference& reference) {
  argument.beginStructure();
  argument >> reference.service >> reference.path;
  argument.endStructure();
  return argument;
}

// An event as Qt's bridge sends it: `signal` of org.a11y.atspi.Event.Object with its
// kind, details and data.
void SendObjectEvent(QAccessibleInterface* accessible, const QString& signal, const QString& kind,
                     int detail1, int detail2, const QString& data) {
  QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration();
  auto* bridge = integration == nullptr
                     ? nullptr
                     : dynamic_cast<QSpiAccessibleBridge*>(integration->accessibility());
  if (bridge == nullptr || accessible == nullptr) return;
  QDBusConnection bus = bridge->dBusConnection();
  if (!bus.isConnected()) return;
  static const QMetaType registered = qDBusRegisterMetaType<SpiReference>();
  Q_UNUSED(registered);
  QDBusMessage message =
      QDBusMessage::createSignal(QStringLiteral("/org/a11y/atspi/accessible/") +
                                     QString::number(QAccessible::uniqueId(accessible)),
                                 QStringLiteral("org.a11y.atspi.Event.Object"), signal);
  message << kind << detail1 << detail2 << QVariant::fromValue(QDBusVariant(data))
          << QVariant::fromValue(
                 SpiReference{bus.baseService(),
                              QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"))});
  bus.send(message);
}

// `object:text-changed:insert` or `:delete`, with the change's own length.
void SendTextChanged(QAccessibleInterface* accessible, const QString& kind, int position,
                     int length, const QString& text) {
  SendObjectEvent(accessible, QStringLiteral("TextChanged"), kind, position, length, text);
}
#endif

}  // namespace

void ResultsAccessible::Deliver(QAccessibleEvent* event) {
  if (event->type() == QAccessible::ValueChanged && !ThinnedScrollValue(event)) return;
#ifdef RAVELIND_ATSPI
  if (const auto* insert = dynamic_cast<const ClippedTextInsertEvent*>(event)) {
    SendTextChanged(event->accessibleInterface(), QStringLiteral("insert"),
                    insert->changePosition(), insert->Length(), insert->textInserted());
    return;
  }
  if (const auto* remove = dynamic_cast<const ClippedTextRemoveEvent*>(event)) {
    SendTextChanged(event->accessibleInterface(), QStringLiteral("delete"),
                    remove->changePosition(), remove->Length(), remove->textRemoved());
    return;
  }
  // Qt 6.4's bridge sends a description change with the object in place of the new
  // description, and readers that speak the change (Orca) then have nothing to say.
  if (event->type() == QAccessible::DescriptionChanged && event->accessibleInterface() != nullptr) {
    QAccessibleInterface* accessible = event->accessibleInterface();
    SendObjectEvent(accessible, QStringLiteral("PropertyChange"),
                    QStringLiteral("accessible-description"), 0, 0,
                    accessible->text(QAccessible::Description));
    return;
  }
#endif
  QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration();
  if (QPlatformAccessibility* platform =
          integration == nullptr ? nullptr : integration->accessibility())
    platform->notifyAccessibilityUpdate(event);
}

// During a calculation the results area's scroll bars follow the output several times a
// second. Readers ignore the value of a scroll bar without the focus, yet Orca asks the busy
// window about every change (each question waits for the window's next event pump) and falls
// behind. So a scroll bar's changes reach readers at most every kScrollValueSpacingMs, and
// the last value always does, that long after the one before.
bool ResultsAccessible::ThinnedScrollValue(QAccessibleEvent* event) {
  auto* bar = qobject_cast<QScrollBar*>(event->object());
  if (bar == nullptr || bar->hasFocus()) return true;
  QObject* parent = bar->parent();
  while (parent != nullptr && qobject_cast<ResultsView*>(parent) == nullptr)
    parent = parent->parent();
  if (parent == nullptr) return true;
  static constexpr char kToldAt[] = "ravelindValueToldAt";
  static constexpr char kPending[] = "ravelindValuePending";
  const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
  const QVariant told = bar->property(kToldAt);
  if (!told.isValid() || now - told.toLongLong() >= kScrollValueSpacingMs) {
    bar->setProperty(kToldAt, now);
    return true;
  }
  if (!bar->property(kPending).toBool()) {
    bar->setProperty(kPending, true);
    QTimer::singleShot(std::chrono::milliseconds(told.toLongLong() + kScrollValueSpacingMs - now),
                       bar, [bar] {
                         bar->setProperty(kPending, false);
                         bar->setProperty(kToldAt, QVariant());
                         QAccessibleValueChangeEvent later(bar, bar->value());
                         QAccessible::updateAccessibility(&later);
                       });
  }
  return false;
}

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
  *startOffset = ToInt(view->ReaderOffsetOf(from));
  *endOffset = ToInt(view->ReaderOffsetOf(to));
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
  view->SetCursorPosition(view->ReaderPositionOf(startOffset));
  view->SetCursorPosition(view->ReaderPositionOf(endOffset), true);
}

int ResultsAccessible::cursorPosition() const {
  return ToInt(View()->ReaderOffsetOf(View()->CursorPosition()));
}

void ResultsAccessible::setCursorPosition(int position) {
  View()->SetCursorPosition(View()->ReaderPositionOf(position));
}

QString ResultsAccessible::text(int startOffset, int endOffset) const {
  const ResultsView* view = View();
  const qint64 count = characterCount();
  const qint64 start = std::clamp<qint64>(startOffset, 0, count);
  const qint64 end = std::clamp<qint64>(endOffset, start, count);
  return Between(*view, view->ReaderPositionOf(start), view->ReaderPositionOf(end));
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
  const qint64 count = characterCount();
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
  const ResultsView::ReaderPart part = view->Part();
  const qsizetype firstLine = view->PositionOfOffset(part.start).line;
  const qsizetype line = view->ReaderPositionOf(offset).line;
  const qsizetype lastLine = view->PositionOfOffset(part.end).line;
  qsizetype back = 0;
  qsizetype ahead = 0;
  for (;;) {
    const qsizetype first = std::max<qsizetype>(firstLine, line - back);
    const qsizetype last = std::min(lastLine, line + ahead);
    const qint64 windowStart = view->OffsetOf({first, 0}) - part.start;
    QString window = Between(*view, {first, 0}, {last, view->Line(last).size()});
    if (last < lastLine) window += u'\n';
    qsizetype start;
    qsizetype end;
    const QString piece = PieceOf(where, type, window, offset - windowStart, &start, &end);
    const bool needBack = first > firstLine && where <= 0 && start <= 0;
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
  const ResultsView::ReaderPart part = view->Part();
  const qsizetype firstLine = view->PositionOfOffset(part.start).line;
  const qsizetype lastLine = view->PositionOfOffset(part.end).line;
  qsizetype line = view->ReaderPositionOf(offset).line;
  line += where;
  if (line < firstLine || line > lastLine) return QString();
  const qint64 start = view->OffsetOf({line, 0}) - part.start;
  QString text = view->Line(line);
  if (line < lastLine) text += u'\n';
  *startOffset = ToInt(start);
  *endOffset = ToInt(start + text.size());
  return text;
}

int ResultsAccessible::characterCount() const {
  const ResultsView::ReaderPart part = View()->Part();
  return ToInt(part.end - part.start);
}

QRect ResultsAccessible::characterRect(int offset) const {
  const ResultsView* view = View();
  const Position at = view->ReaderPositionOf(offset);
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
  return ToInt(view->ReaderOffsetOf(view->PositionAt(local)));
}

void ResultsAccessible::scrollToSubstring(int startIndex, int) {
  ResultsView* view = View();
  const Position at = view->ReaderPositionOf(startIndex);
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
  view->SetCursorPosition(view->ReaderPositionOf(std::min(startOffset, endOffset)));
  view->SetCursorPosition(view->ReaderPositionOf(std::max(startOffset, endOffset)), true);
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
  const int position = ToInt(offset);
  const int cursor = ToInt(ReaderOffsetOf(cursor_));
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
    ClippedTextInsertEvent event(this, position, carried, ToInt(length));
    event.setCursorPosition(cursor);
    QAccessible::updateAccessibility(&event);
  } else {
    ClippedTextRemoveEvent event(this, position, carried, ToInt(length));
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
    const int cursor = ToInt(ReaderOffsetOf(cursor_));
    if (cursor_ != announcedCursor_) {
      QAccessibleTextCursorEvent event(this, cursor);
      QAccessible::updateAccessibility(&event);
    }
    if (HasSelection() || announcedCursor_ != announcedAnchor_) {
      const int anchor = ToInt(ReaderOffsetOf(anchor_));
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
    const int at = ToInt(position + prefix);
    const int cursor = ToInt(ReaderOffsetOf(cursor_));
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
