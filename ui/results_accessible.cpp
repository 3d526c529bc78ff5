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
// Defined only when Qt's private AT-SPI bridge header is present. The D-Bus signal sending below
// is compiled only then; otherwise every event takes the platform notification path at the end of
// Deliver.
#define RAVELIND_ATSPI 1
#endif

namespace ravelind {
namespace {

using Position = ResultsView::Position;

// The results area's scroll bars tell readers their value at most this often.
constexpr qint64 kScrollValueSpacingMs = 1000;

// True only at a boundary that begins or ends an item of the finder's type, not at a mere break
// position between items.
bool IsItemBoundary(const QTextBoundaryFinder& finder) {
  return finder.boundaryReasons() &
         (QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem);
}

// The piece of `text` before (-1), at (0) or after (1) `offset` by characters, words or
// sentences, with the same rules as Qt's own text interface applies to a whole text.
QString PieceOf(int where, QTextBoundaryFinder::BoundaryType type, const QString& text,
                qsizetype offset, qsizetype* start, qsizetype* end) {
  *start = *end = -1;
  // The finder starts at `offset` and walks over boundaries in the direction `where` asks for; a
  // result of -1 from toNextBoundary means there are no more boundaries.
  QTextBoundaryFinder finder(type, text);
  finder.setPosition(offset);
  // At the offset, it first walks back to an item boundary or to position 0 for the start, then
  // forward to the next item boundary or the text's end. Example: "ab cd" by words at offset 1
  // walks back to 0 and forward to 2, giving "ab" with start 0 and end 2.
  if (where == 0) {
    while (!IsItemBoundary(finder) && finder.toPreviousBoundary() > 0) {
    }
    *start = std::max<qsizetype>(finder.position(), 0);
    // When no boundary follows, the piece ends at the text's size.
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
    // After the offset, the next item boundary becomes the start and the one after it the end;
    // either walk also stops at the text's end or when no boundary is left.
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
    // An empty or missing piece after the offset gives -1 for both offsets and an empty string.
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
  // Marshalled as a D-Bus structure of a string and an object path by the two operators below,
  // which must keep the same field order.
  QString service;
  QDBusObjectPath path;
};

QDBusArgument& operator<<(QDBusArgument& argument, const SpiReference& reference) {
  argument.beginStructure();
  argument << reference.service << reference.path;
  argument.endStructure();
  return argument;
}

// The reading counterpart, which qDBusRegisterMetaType needs along with the writer.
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
  // Nothing is sent unless the platform's accessibility is Qt's AT-SPI bridge and that bridge's
  // bus is connected.
  QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration();
  auto* bridge = integration == nullptr
                     ? nullptr
                     : dynamic_cast<QSpiAccessibleBridge*>(integration->accessibility());
  if (bridge == nullptr || accessible == nullptr) return;
  QDBusConnection bus = bridge->dBusConnection();
  if (!bus.isConnected()) return;
  // Registers SpiReference with the D-Bus type system once, on the first call, before any message
  // carries one.
  static const QMetaType registered = qDBusRegisterMetaType<SpiReference>();
  Q_UNUSED(registered);
  // The emitting object's path is Qt's unique id of the accessible under the AT-SPI accessible
  // prefix.
  QDBusMessage message =
      QDBusMessage::createSignal(QStringLiteral("/org/a11y/atspi/accessible/") +
                                     QString::number(QAccessible::uniqueId(accessible)),
                                 QStringLiteral("org.a11y.atspi.Event.Object"), signal);
  // The arguments go in this order: kind, the two details, the data wrapped as a variant, and a
  // reference to this connection's root accessible.
  message << kind << detail1 << detail2 << QVariant::fromValue(QDBusVariant(data))
          << QVariant::fromValue(
                 SpiReference{bus.baseService(),
                              QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"))});
  bus.send(message);
}

// `object:text-changed:insert` or `:delete`, with the change's own length.
void SendTextChanged(QAccessibleInterface* accessible, const QString& kind, int position,
                     int length, const QString& text) {
  // The position is sent as detail1 and the length as detail2.
  SendObjectEvent(accessible, QStringLiteral("TextChanged"), kind, position, length, text);
}
#endif

}  // namespace

// Scroll bar value changes may be dropped here. With the bridge compiled in, clipped text
// insertions, clipped text removals and description changes go straight onto the bus; every other
// event goes to the platform's accessibility.
void ResultsAccessible::Deliver(QAccessibleEvent* event) {
  if (event->type() == QAccessible::ValueChanged && !ThinnedScrollValue(event)) return;
#ifdef RAVELIND_ATSPI
  // Each branch returns early, so the platform path below does not receive the event as well.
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
    // Sends the accessible's current description text as the property change's data.
    QAccessibleInterface* accessible = event->accessibleInterface();
    SendObjectEvent(accessible, QStringLiteral("PropertyChange"),
                    QStringLiteral("accessible-description"), 0, 0,
                    accessible->text(QAccessible::Description));
    return;
  }
#endif
  // This is the general path, taken when no integration or accessibility is present, and it
  // quietly does nothing in that case.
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
  // Events that come from something other than a scroll bar, from a focused bar, or from a bar
  // outside any ResultsView pass through without thinning.
  auto* bar = qobject_cast<QScrollBar*>(event->object());
  if (bar == nullptr || bar->hasFocus()) return true;
  QObject* parent = bar->parent();
  while (parent != nullptr && qobject_cast<ResultsView*>(parent) == nullptr)
    parent = parent->parent();
  if (parent == nullptr) return true;
  // The timing state is kept in dynamic properties on each bar, so every bar is thinned on its
  // own.
  static constexpr char kToldAt[] = "ravelindValueToldAt";
  static constexpr char kPending[] = "ravelindValuePending";
  // The time is in milliseconds on the steady clock, so a change of the wall clock cannot shorten
  // or stretch the spacing.
  const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
  const QVariant told = bar->property(kToldAt);
  // Example: a value was told at 5000 ms and a change comes at 5300. The change is held back, and
  // a timer is set for 700 ms.
  if (!told.isValid() || now - told.toLongLong() >= kScrollValueSpacingMs) {
    bar->setProperty(kToldAt, now);
    return true;
  }
  // At most one timer runs per bar at a time. Further changes in the gap are dropped, because the
  // timer later reports the bar's value at that moment rather than the value that started it.
  if (!bar->property(kPending).toBool()) {
    bar->setProperty(kPending, true);
    QTimer::singleShot(std::chrono::milliseconds(told.toLongLong() + kScrollValueSpacingMs - now),
                       bar, [bar] {
                         bar->setProperty(kPending, false);
                         // Clears the stamp before raising the event, so the next change is timed
                         // from then.
                         bar->setProperty(kToldAt, QVariant());
                         QAccessibleValueChangeEvent later(bar, bar->value());
                         QAccessible::updateAccessibility(&later);
                       });
  }
  return false;
}

ResultsAccessible::ResultsAccessible(ResultsView* view)
    : QAccessibleWidget(view, QAccessible::EditableText) {}

// Makes an interface only for ResultsView objects, checked by class name and then by cast; nullptr
// is returned for any other class.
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

// Hands out the text and editable text interfaces that this class implements; other interface
// types go to QAccessibleWidget.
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

// Reports at most one selection, ordered so that start is never after end whichever way it was
// dragged; with no selection, both offsets stay 0.
void ResultsAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
  *startOffset = *endOffset = 0;
  const ResultsView* view = View();
  if (selectionIndex != 0 || !view->HasSelection()) return;
  const Position from = std::min(view->AnchorPosition(), view->CursorPosition());
  const Position to = std::max(view->AnchorPosition(), view->CursorPosition());
  *startOffset = ClampToInt(view->ReaderOffsetOf(from));
  *endOffset = ClampToInt(view->ReaderOffsetOf(to));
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
  // The first call places the anchor and the second, with `true`, extends the selection to the end
  // offset, so an end before the start gives a backward selection.
  view->SetCursorPosition(view->ReaderPositionOf(startOffset));
  view->SetCursorPosition(view->ReaderPositionOf(endOffset), true);
}

int ResultsAccessible::cursorPosition() const {
  return ClampToInt(View()->ReaderOffsetOf(View()->CursorPosition()));
}

void ResultsAccessible::setCursorPosition(int position) {
  View()->SetCursorPosition(View()->ReaderPositionOf(position));
}

// Offsets are clamped to [0, count], with the end never before the start, so out-of-range requests
// give a shorter or empty text.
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
  // Invalid offsets, asking before the start or after the end, and asking for the character at the
  // very end all give an empty piece with -1 offsets.
  if (count == 0 || offset < 0 || offset > count) return QString();
  if ((where < 0 && offset == 0) || (where > 0 && offset == count)) return QString();
  if (where == 0 && offset == count && boundaryType == QAccessible::CharBoundary) return QString();

  QTextBoundaryFinder::BoundaryType type = QTextBoundaryFinder::Grapheme;
  switch (boundaryType) {
    case QAccessible::NoBoundary:
      // NoBoundary yields only the whole text, and only at the offset itself.
      if (where != 0) return QString();
      *startOffset = 0;
      *endOffset = ClampToInt(count);
      return text(0, ClampToInt(count));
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
  // These bounds are the lines of the part exposed to readers. Reader offsets count from
  // part.start, so windowStart subtracts it.
  const qsizetype firstLine = view->PositionOfOffset(part.start).line;
  const qsizetype line = view->ReaderPositionOf(offset).line;
  const qsizetype lastLine = view->PositionOfOffset(part.end).line;
  qsizetype back = 0;
  qsizetype ahead = 0;
  // Begins with the offset's own line and widens each needy side by 0, 1, 3, 7 and so on lines.
  // Example: a sentence begun two lines up gives start 0 with 0 and 1 extra lines, and is found
  // whole with 3.
  for (;;) {
    const qsizetype first = std::max<qsizetype>(firstLine, line - back);
    const qsizetype last = std::min(lastLine, line + ahead);
    const qint64 windowStart = view->OffsetOf({first, 0}) - part.start;
    QString window = Between(*view, {first, 0}, {last, view->Line(last).size()});
    // Adds the trailing '\n' when more lines follow, so the window ends the way the full text does
    // at that point.
    if (last < lastLine) window += u'\n';
    qsizetype start;
    qsizetype end;
    const QString piece = PieceOf(where, type, window, offset - windowStart, &start, &end);
    // A piece that touches the window's start may reach further back, which matters only when
    // looking at or before the offset; the same holds for the window's end going forward.
    const bool needBack = first > firstLine && where <= 0 && start <= 0;
    const bool needAhead = last < lastLine && where >= 0 && (end < 0 || end >= window.size());
    if (!needBack && !needAhead) {
      // A negative start means no piece was found, and both offsets stay -1.
      if (start >= 0) {
        *startOffset = ClampToInt(windowStart + start);
        *endOffset = ClampToInt(windowStart + end);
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
  // `where` moves the answer one line back or ahead. A line outside the exposed part gives an
  // empty string with -1 offsets.
  line += where;
  if (line < firstLine || line > lastLine) return QString();
  const qint64 start = view->OffsetOf({line, 0}) - part.start;
  QString text = view->Line(line);
  // Every line but the last keeps its '\n'. With the lines "ab" and "cd", "ab\n" spans 0 to 3 and
  // "cd" spans 3 to 5.
  if (line < lastLine) text += u'\n';
  *startOffset = ClampToInt(start);
  *endOffset = ClampToInt(start + text.size());
  return text;
}

int ResultsAccessible::characterCount() const {
  const ResultsView::ReaderPart part = View()->Part();
  return ClampToInt(part.end - part.start);
}

QRect ResultsAccessible::characterRect(int offset) const {
  const ResultsView* view = View();
  const Position at = view->ReaderPositionOf(offset);
  const QString line = view->Line(at.line);
  const qreal left = view->CursorX(at);
  // The width runs from the caret x before the character to the caret x after it; at a line's end
  // it is 1 pixel. The height is one line, and the rectangle is mapped to global coordinates.
  const qreal right = at.column < line.size() ? view->CursorX({at.line, at.column + 1}) : left + 1;
  const QPoint origin = view->CharacterOrigin(at.line);
  const QRect local(origin.x() + static_cast<int>(left), origin.y(),
                    std::max(1, static_cast<int>(right - left)), view->lineHeight_);
  return QRect(view->viewport()->mapToGlobal(local.topLeft()), local.size());
}

int ResultsAccessible::offsetAtPoint(const QPoint& point) const {
  const ResultsView* view = View();
  const QPoint local = view->viewport()->mapFromGlobal(point);
  // A point outside the viewport has no character and gives -1.
  if (!view->viewport()->rect().contains(local)) return -1;
  return ClampToInt(view->ReaderOffsetOf(view->PositionAt(local)));
}

void ResultsAccessible::scrollToSubstring(int startIndex, int) {
  ResultsView* view = View();
  const Position at = view->ReaderPositionOf(startIndex);
  // Lines not yet shown are shown first. The view scrolls only when the line is out of sight,
  // putting it at the top; the scroll bar counts in lines.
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

// Selects the range in either order and replaces it through InsertText; empty text deletes it, and
// equal offsets insert at that point.
void ResultsAccessible::replaceText(int startOffset, int endOffset, const QString& text) {
  ResultsView* view = View();
  view->SetCursorPosition(view->ReaderPositionOf(std::min(startOffset, endOffset)));
  view->SetCursorPosition(view->ReaderPositionOf(std::max(startOffset, endOffset)), true);
  view->InsertText(text);
}

}  // namespace ravelind
