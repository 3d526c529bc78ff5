// SPDX-License-Identifier: MIT
#pragma once

#include <QBasicTimer>
#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace ravelind {

// Tells screen readers a short news once, as the description of the control that has the
// focus, for a few seconds. Orca speaks such a change at once, and it is the one news it
// keeps while a busy window floods it with events (it then drops the showing of
// notification objects and every change of other objects). Nothing happens while no reader
// listens.
class Announcer : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  ~Announcer() override;

  void Announce(QWidget* focus, const QString& text);

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  // Gives the control its own description back; a reader hears an empty one as nothing.
  void Restore();

  QBasicTimer restore_;
  QPointer<QWidget> told_;
  QString ownDescription_;
};

}  // namespace ravelind
