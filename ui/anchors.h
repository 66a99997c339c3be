// SPDX-License-Identifier: MIT
// Anchors and alignment for absolutely placed controls: an anchored control
// keeps its distances to the anchored edges of its parent, an aligned one
// sticks to a side of the parent (or fills what the others leave).
#pragma once

#include <QFlags>
#include <QString>

class QWidget;

namespace wb {

enum class Anchor : unsigned { Left = 1, Top = 2, Right = 4, Bottom = 8 };
Q_DECLARE_FLAGS(Anchors, Anchor)
Q_DECLARE_OPERATORS_FOR_FLAGS(Anchors)

// Sides a control can be aligned to. Aligned controls are placed in the
// order top, bottom, left, right, client; within one side in the order they
// were aligned. Hidden controls take no space.
enum class Align { None, Top, Bottom, Left, Right, Client };

// Anchors `w` to edges of its parent. The distances are taken from w's
// current geometry and its parent's current size; moving or resizing w
// yourself later takes the new distances. With neither Left nor Right the
// control keeps its horizontal centre in proportion (likewise vertically).
// Left|Top (the default) leaves w where it is. Follows w when it is
// reparented (the distances are kept relative to the new parent). GUI thread.
void setAnchors(QWidget* w, Anchors anchors);
Anchors anchors(const QWidget* w);

// Aligns `w` to a side of its parent (Align::None removes the alignment).
// Top and Bottom keep w's height, Left and Right its width. GUI thread.
void setAlign(QWidget* w, Align align);
Align align(const QWidget* w);

// Parses "left,top,right" (any order, any case; "all" means all four) and
// "top", "bottom", "left", "right", "client" as used by the dynamic
// properties below. Unknown words are ignored.
Anchors parseAnchors(const QString& text);
Align parseAlign(const QString& text);

// Applies the dynamic properties "anchors" and "align" (string values, as
// a Designer .ui file can carry them) of every widget below `root`. GUI
// thread.
void applyLayoutProperties(QWidget* root);

// Places the aligned and anchored children of `parent` now (they follow
// every resize of the parent by themselves). GUI thread.
void relayout(QWidget* parent);

}  // namespace wb
