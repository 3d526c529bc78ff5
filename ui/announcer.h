// SPDX-License-Identifier: MIT
#pragma once

#include <QBasicTimer>
#include <QString>
#include <QWidget>

namespace ravelind {

// Tells screen readers a short news once, as a desktop notification does: an object of the
// role notification that becomes showing with the news as its name, which Orca speaks (and
// other readers present as a notification). It draws nothing and takes no input; it shows
// only while a reader listens, and hides again a few seconds later.
class Announcer : public QWidget {
  Q_OBJECT

 public:
  explicit Announcer(QWidget* parent);

  void Announce(const QString& text);
  // How often Announce reached a reader (for tests).
  int Told() const { return told_; }

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  QBasicTimer hide_;
  int told_ = 0;
};

}  // namespace ravelind
