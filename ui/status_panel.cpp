// SPDX-License-Identifier: MIT
// The status bar panel: the text shortened to the room the child controls
// leave, and repainted when they come, go, move or resize.
#include "ui/status_panel.h"

#include <algorithm>

#include <QChildEvent>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

namespace wb {

StatusPanel::StatusPanel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

// The room starts as the contents rect less the margin on every side. Its right edge is then
// pulled in to kChildGap pixels before each visible child that is not wholly left of it. A child
// at x 200 sets right to 195, leaving pixels 196 to 199 free. A negative width is clamped to 0.
QRect StatusPanel::textRoom() const {
  const int m = margin();
  QRect room = contentsRect().adjusted(m, m, -m, -m);
  for (const QObject* o : children()) {
    const auto* w = qobject_cast<const QWidget*>(o);
    if (!w || w->isHidden() || w->geometry().right() < room.left()) continue;
    room.setRight(std::min(room.right(), w->x() - kChildGap - 1));
  }
  if (room.width() < 0) room.setWidth(0);
  return room;
}

QString StatusPanel::shownText() const {
  // The text is elided at its right end to the room's width, and stays whole when it fits.
  return fontMetrics().elidedText(text(), Qt::ElideRight, textRoom().width());
}

QRect StatusPanel::shownTextRect() const {
  const QString shown = shownText();
  if (shown.isEmpty()) return {};
  // Intersecting with the room keeps the glyph rectangle inside it; empty text gives an empty
  // rectangle.
  return fontMetrics().boundingRect(textRoom(), int(alignment()) | Qt::TextSingleLine, shown) &
         textRoom();
}

void StatusPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  drawFrame(&painter);
  const QRect room = textRoom();
  // The frame is still drawn when no room is left for text.
  if (room.width() <= 0) return;
  style()->drawItemText(&painter, room, int(alignment()) | Qt::TextSingleLine, palette(),
                        isEnabled(), shownText(), foregroundRole());
}

void StatusPanel::childEvent(QChildEvent* event) {
  QLabel::childEvent(event);
  // Each added widget child is watched so that its show, hide, move and resize events repaint the
  // panel. Adding or removing a child changes the room, hence the update.
  if (event->added() && event->child()->isWidgetType()) event->child()->installEventFilter(this);
  if (event->added() || event->removed()) update();
}

bool StatusPanel::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize: update(); break;
    default: break;
  }
  // Events are only observed here and never consumed.
  return QLabel::eventFilter(watched, event);
}

}  // namespace wb
