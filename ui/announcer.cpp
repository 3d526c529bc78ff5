// SPDX-License-Identifier: MIT
#include "announcer.h"

#include <QAccessible>
#include <QTimerEvent>
#include <QWidget>

namespace ravelind {
namespace {

// Long enough for a reader far behind a busy window to read the news from the control
// itself; the change it speaks carries the text anyway.
constexpr int kToldMs = 5000;

}  // namespace

Announcer::~Announcer() {
  Restore();
}

void Announcer::Announce(QWidget* focus, const QString& text) {
  Restore();
  if (focus == nullptr || text.isEmpty() || !QAccessible::isActive()) return;
  told_ = focus;
  ownDescription_ = focus->accessibleDescription();
  // The same news twice is a change too: Orca speaks a description only when it differs
  // from the last one it saw, and Restore has just shown it the control's own.
  focus->setAccessibleDescription(text);
  restore_.start(kToldMs, this);
}

void Announcer::Restore() {
  restore_.stop();
  if (told_ != nullptr) told_->setAccessibleDescription(ownDescription_);
  told_ = nullptr;
}

void Announcer::timerEvent(QTimerEvent* event) {
  if (event->timerId() != restore_.timerId()) return QObject::timerEvent(event);
  Restore();
}

}  // namespace ravelind
