// SPDX-License-Identifier: MIT
#pragma once

#include <QLabel>

class QEnterEvent;
class QMouseEvent;

namespace ravelind {

// A label that reports the pointer entering and leaving it and a completed left click
// (press and release both on the label), as a link caption needs.
class LinkLabel : public QLabel {
  Q_OBJECT

 public:
  explicit LinkLabel(QWidget* parent = nullptr);

 signals:
  void MouseEntered();
  void MouseLeft();
  void Clicked();

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool pressed_ = false;
};

}  // namespace ravelind
