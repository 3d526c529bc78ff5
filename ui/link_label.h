// SPDX-License-Identifier: MIT
#pragma once

#include <QLabel>

class QEnterEvent;
class QKeyEvent;
class QMouseEvent;
class QPaintEvent;

namespace ravelind {

// A label that reports the pointer entering and leaving it and a completed left click
// (press and release both on the label), as a link caption needs. It is a link for screen
// readers, with a press action, and a tab stop: Enter or Space opens it as a click does.
class LinkLabel : public QLabel {
  Q_OBJECT

 public:
  explicit LinkLabel(QWidget* parent = nullptr);

  // What a click does, for the keyboard and assistive tools.
  void Activate() { emit Clicked(); }

 signals:
  void MouseEntered();
  void MouseLeft();
  void Clicked();

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  bool pressed_ = false;
};

}  // namespace ravelind
