// SPDX-License-Identifier: MIT
// LinkLabel: a label that acts as a link: clicked with the mouse, or with
// Enter or Space when it has the focus (it takes the focus by Tab only), or
// through its accelerator.
#pragma once

#include <QKeySequence>
#include <QLabel>

class QShortcut;

namespace wb {

// A link label: paints its own background (nothing under it shows
// through), draws a focus rectangle while focused and emits activated() on
// a left click inside it, on Enter, Return or Space while focused, and on
// its accelerator while it is visible and enabled. GUI thread only.
class LinkLabel : public QLabel {
  Q_OBJECT
  Q_PROPERTY(QKeySequence accelerator READ accelerator WRITE setAccelerator)

 public:
  explicit LinkLabel(QWidget* parent = nullptr);

  // A key sequence that activates the link anywhere in its window.
  void setAccelerator(const QKeySequence& keys);
  QKeySequence accelerator() const;

 signals:
  void activated();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QShortcut* m_shortcut = nullptr;
};

}  // namespace wb
