// SPDX-License-Identifier: MIT
#include "link_label.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

namespace ravelind {
namespace {

// Presents the label to assistive tools as a link whose press action runs Activate(), the same as
// a completed click, with Return reported as its key.
class LinkLabelAccessible : public QAccessibleWidget {
 public:
  explicit LinkLabelAccessible(LinkLabel* label) : QAccessibleWidget(label, QAccessible::Link) {}

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.linked = true;
    return state;
  }
  // The press action comes first, ahead of whatever actions the base widget offers.
  QStringList actionNames() const override {
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& actionName) override {
    if (actionName == pressAction())
      static_cast<LinkLabel*>(widget())->Activate();
    else
      QAccessibleWidget::doAction(actionName);
  }
  QStringList keyBindingsForAction(const QString& actionName) const override {
    if (actionName == pressAction()) return {QStringLiteral("Return")};
    return QAccessibleWidget::keyBindingsForAction(actionName);
  }
};

// Qt asks each installed factory for every object that needs an accessible interface; returning
// null for other classes leaves them to other factories or the default.
QAccessibleInterface* LinkLabelFactory(const QString& className, QObject* object) {
  if (className == QLatin1String(LinkLabel::staticMetaObject.className()))
    if (auto* label = qobject_cast<LinkLabel*>(object)) return new LinkLabelAccessible(label);
  return nullptr;
}

}  // namespace

LinkLabel::LinkLabel(QWidget* parent) : QLabel(parent) {
  // A function-local static runs the installation once per process, on the first label built,
  // however many labels follow.
  static const bool accessible = [] {
    QAccessible::installFactory(&LinkLabelFactory);
    return true;
  }();
  Q_UNUSED(accessible);
  // Reached by Tab; a click does not take the focus from where the user types.
  setFocusPolicy(Qt::TabFocus);
}

void LinkLabel::enterEvent(QEnterEvent* event) {
  QLabel::enterEvent(event);
  emit MouseEntered();
}

void LinkLabel::leaveEvent(QEvent* event) {
  QLabel::leaveEvent(event);
  emit MouseLeft();
}

// A left press only arms the click; Clicked is emitted on release.
void LinkLabel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    pressed_ = true;
    event->accept();
    return;
  }
  QLabel::mousePressEvent(event);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  // pressed_ ensures the release ends a press that began on this label.
  if (event->button() == Qt::LeftButton && pressed_) {
    pressed_ = false;
    event->accept();
    // Dragging off the label before releasing cancels the click, as with a button.
    if (rect().contains(event->position().toPoint())) emit Clicked();
    return;
  }
  QLabel::mouseReleaseEvent(event);
}

void LinkLabel::keyPressEvent(QKeyEvent* event) {
  // The keypad modifier is masked out so the keypad's Enter counts; Enter or Space with Ctrl,
  // Shift or Alt goes on to QLabel.
  const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                event->key() == Qt::Key_Space)) {
    event->accept();
    Activate();
    return;
  }
  QLabel::keyPressEvent(event);
}

void LinkLabel::paintEvent(QPaintEvent* event) {
  QLabel::paintEvent(event);
  // The focus frame is drawn over the label's text after the base paint, and only while the label
  // has focus.
  if (!hasFocus()) return;
  QStylePainter painter(this);
  QStyleOptionFocusRect option;
  option.initFrom(this);
  option.backgroundColor = palette().color(backgroundRole());
  painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
}

}  // namespace ravelind
