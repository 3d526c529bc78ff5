// SPDX-License-Identifier: MIT
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <utility>

namespace ravelind {

// Hands every message box that comes up while it lives to `close`, which reads and closes it
// as a user would; the notices are modal, so a calculation that shows one waits for this.
class NoticeCloser {
 public:
  NoticeCloser(std::function<void(QMessageBox& box)> close, int intervalMs)
      : close_(std::move(close)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box != nullptr && box->isVisible()) close_(*box);
    });
    timer_.start(intervalMs);
  }

 private:
  std::function<void(QMessageBox& box)> close_;
  QTimer timer_;
};

}  // namespace ravelind
