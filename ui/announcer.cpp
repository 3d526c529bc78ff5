// SPDX-License-Identifier: MIT
#include "announcer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QTimerEvent>

namespace ravelind {
namespace {

constexpr int kShownMs = 5000;

class AnnouncerAccessible : public QAccessibleWidget {
 public:
  explicit AnnouncerAccessible(Announcer* announcer)
      : QAccessibleWidget(announcer, QAccessible::Notification) {}
};

QAccessibleInterface* AnnouncerFactory(const QString& className, QObject* object) {
  if (className == QLatin1String(Announcer::staticMetaObject.className()))
    if (auto* announcer = qobject_cast<Announcer*>(object))
      return new AnnouncerAccessible(announcer);
  return nullptr;
}

}  // namespace

Announcer::Announcer(QWidget* parent) : QWidget(parent) {
  static const bool accessible = [] {
    QAccessible::installFactory(&AnnouncerFactory);
    return true;
  }();
  Q_UNUSED(accessible);
  setObjectName(QStringLiteral("Announcer"));
  // A pixel without background in a corner: nothing to see, but a shown object for readers.
  setGeometry(0, 0, 1, 1);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  hide();
}

void Announcer::Announce(const QString& text) {
  if (!QAccessible::isActive() || text.isEmpty()) return;
  // Readers speak a notification when it becomes showing: hidden first, it does so anew.
  hide();
  setAccessibleName(text);
  show();
  hide_.start(kShownMs, this);
  ++told_;
}

void Announcer::timerEvent(QTimerEvent* event) {
  if (event->timerId() != hide_.timerId()) return QWidget::timerEvent(event);
  hide_.stop();
  hide();
}

}  // namespace ravelind
