// SPDX-License-Identifier: MIT
#pragma once

#include <QAccessible>
#include <QAccessibleWidget>
#include <QString>
#include <algorithm>
#include <climits>

#include "results_view.h"

namespace ravelind {

// An offset as AT-SPI carries it: 32 bits.
inline int ClampToInt(qint64 value) {
  return static_cast<int>(std::clamp<qint64>(value, INT_MIN, INT_MAX));
}

// A text change told with its length and only the first characters of its text: Qt's own
// events can only say as much text as they carry, and appending a calculation's lines would
// carry hundreds of megabytes over the accessibility bus.
class ClippedTextInsertEvent : public QAccessibleTextInsertEvent {
 public:
  ClippedTextInsertEvent(QObject* object, int position, const QString& start, int length)
      : QAccessibleTextInsertEvent(object, position, start), length_(length) {}
  int Length() const { return length_; }

 private:
  int length_;
};

class ClippedTextRemoveEvent : public QAccessibleTextRemoveEvent {
 public:
  ClippedTextRemoveEvent(QObject* object, int position, const QString& start, int length)
      : QAccessibleTextRemoveEvent(object, position, start), length_(length) {}
  int Length() const { return length_; }

 private:
  int length_;
};

// The results area for screen readers: an editable text whose offsets are UTF-16 code units
// of the lines joined by '\n', as Qt's AT-SPI bridge passes them on. Every read touches only
// the lines it returns (and, for words and sentences, their neighbours), so reading a line of
// millions costs as little as reading the first.
class ResultsAccessible : public QAccessibleWidget,
                          public QAccessibleTextInterface,
                          public QAccessibleEditableTextInterface {
 public:
  explicit ResultsAccessible(ResultsView* view);

  // Creates the interface for every ResultsView; installed once, by the first view.
  static QAccessibleInterface* Factory(const QString& className, QObject* object);

  QAccessible::State state() const override;
  void* interface_cast(QAccessible::InterfaceType type) override;

  // QAccessibleTextInterface
  void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
  int selectionCount() const override;
  void addSelection(int startOffset, int endOffset) override;
  void removeSelection(int selectionIndex) override;
  void setSelection(int selectionIndex, int startOffset, int endOffset) override;
  int cursorPosition() const override;
  void setCursorPosition(int position) override;
  QString text(int startOffset, int endOffset) const override;
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                           int* endOffset) const override;
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                          int* endOffset) const override;
  QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                       int* endOffset) const override;
  int characterCount() const override;
  QRect characterRect(int offset) const override;
  int offsetAtPoint(const QPoint& point) const override;
  void scrollToSubstring(int startIndex, int endIndex) override;
  QString attributes(int offset, int* startOffset, int* endOffset) const override;

  // QAccessibleEditableTextInterface
  void deleteText(int startOffset, int endOffset) override;
  void insertText(int offset, const QString& text) override;
  void replaceText(int startOffset, int endOffset, const QString& text) override;

  // The text from `from` to `to` (from <= to), lines joined by '\n'.
  static QString Between(const ResultsView& view, ResultsView::Position from,
                         ResultsView::Position to);

  // Passes accessibility events on to the platform as Qt would, except that clipped text
  // changes reach AT-SPI with their real length (Qt's bridge takes the text's).
  static void Deliver(QAccessibleEvent* event);
  // Whether a value change goes on to readers now; the results area's scroll bars send theirs
  // at most once a second, the last one later.
  static bool ThinnedScrollValue(QAccessibleEvent* event);

 private:
  ResultsView* View() const { return static_cast<ResultsView*>(widget()); }
  // -1 before, 0 at, 1 after, as Qt's generic text interface counts them.
  QString Boundary(int where, int offset, QAccessible::TextBoundaryType boundaryType,
                   int* startOffset, int* endOffset) const;
  QString LineBoundary(int where, int offset, int* startOffset, int* endOffset) const;
};

}  // namespace ravelind
