// SPDX-License-Identifier: MIT
// The link label: background, focus rectangle, and activation by mouse, key
// and accelerator.
#include "ui/link_label.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace wb {

LinkLabel::LinkLabel(QWidget* parent) : QLabel(parent) {
  // TabFocus means a mouse click never takes the focus. autoFillBackground paints the palette's
  // background role.
  setFocusPolicy(Qt::TabFocus);
  setAutoFillBackground(true);
}

void LinkLabel::setAccelerator(const QKeySequence& keys) {
  // The shortcut is made on first use and then reused, so later calls only change its key. It
  // fires while the label's window is active.
  if (!m_shortcut) {
    m_shortcut = new QShortcut(this);
    m_shortcut->setContext(Qt::WindowShortcut);
    connect(m_shortcut, &QShortcut::activated, this, [this] {
      if (isVisible() && isEnabled()) emit activated();
    });
  }
  m_shortcut->setKey(keys);
}

QKeySequence LinkLabel::accelerator() const {
  // Empty until an accelerator is set.
  return m_shortcut ? m_shortcut->key() : QKeySequence();
}

void LinkLabel::paintEvent(QPaintEvent* event) {
  QLabel::paintEvent(event);
  if (!hasFocus()) return;
  QPainter painter(this);
  QStyleOptionFocusRect option;
  option.initFrom(this);
  // The focus rectangle is drawn over the label's normal painting, matched to its background
  // colour.
  option.backgroundColor = palette().color(backgroundRole());
  style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // Activation needs the release to land inside the label, so dragging off cancels it.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    emit activated();
}

void LinkLabel::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      // Accepted keys are not passed on to QLabel.
      event->accept();
      emit activated();
      return;
    default: QLabel::keyPressEvent(event);
  }
}

}  // namespace wb
