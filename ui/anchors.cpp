// SPDX-License-Identifier: MIT
// Anchors and alignment: one event filter watches the anchored controls and
// their parents and places the controls whenever a parent is resized.
#include "ui/anchors.h"

#include <algorithm>
#include <vector>

#include <QEvent>
#include <QHash>
#include <QObject>
#include <QRect>
#include <QSet>
#include <QWidget>

namespace wb {

namespace {

// Per-control state kept by the engine. ref and refParent are the basis for all anchor arithmetic,
// and lastSet tells the engine's own geometry changes apart from the owner's.
struct ChildData {
  // Left|Top is the default and counts as not anchored: relayout leaves such controls alone.
  Anchors anchors = Anchors(Anchor::Left) | Anchor::Top;
  Align align = Align::None;
  // A sequence number from setAlign that orders controls aligned to the same side.
  int order = 0;
  QRect ref;        // geometry when the distances were taken
  QSize refParent;  // parent size at that time
  QRect lastSet;    // geometry this engine gave it last
};

// Lays out a span [pos, pos+len) of a reference extent for a new extent.
void placeSpan(bool nearSide, bool farSide, int refPos, int refLen, int refExtent, int extent,
               int& pos, int& len) {
  // Example, with a parent going from 300 to 400 wide (grow 100) and a ref span of x 10, length
  // 100: both sides give length 200; far side only gives x 110; neither side gives centre
  // (10+50)*400/300 = 80, so x 30 with the length kept.
  const int grow = extent - refExtent;
  pos = refPos;
  len = refLen;
  if (nearSide && farSide) {
    // The length is clamped at 0 when the parent shrinks by more than the span's length.
    len = std::max(0, refLen + grow);
  } else if (farSide) {
    pos = refPos + grow;
  } else if (!nearSide && refExtent > 0) {
    // Neither side: keep the centre in proportion.
    const double centre = (refPos + refLen / 2.0) * extent / refExtent;
    pos = static_cast<int>(centre - refLen / 2.0);
  }
}

// The rank sets placement order: top, bottom, left, right, client. None sorts last, though
// relayout never collects None.
int alignRank(Align a) {
  switch (a) {
    case Align::Top: return 0;
    case Align::Bottom: return 1;
    case Align::Left: return 2;
    case Align::Right: return 3;
    case Align::Client: return 4;
    case Align::None: break;
  }
  return 5;
}

class AnchorEngine : public QObject {
 public:
  // Every control and parent shares this one filter and one map.
  static AnchorEngine& instance() {
    static AnchorEngine* engine = new AnchorEngine;  // lives for the process
    return *engine;
  }

  // The first call registers w: its geometry becomes both reference and lastSet, the filter is
  // installed, the entry is dropped on destruction, and the parent is watched. Later calls return
  // the existing entry unchanged.
  ChildData& data(QWidget* w) {
    auto it = m_children.find(w);
    if (it != m_children.end()) return *it;
    ChildData& d = m_children[w];
    d.ref = d.lastSet = w->geometry();
    if (w->parentWidget()) d.refParent = w->parentWidget()->size();
    w->installEventFilter(this);
    // Removing the entry on destruction keeps a later widget at the same address from inheriting
    // stale data.
    connect(w, &QObject::destroyed, this, [this, w] { m_children.remove(w); });
    watchParent(w->parentWidget());
    return d;
  }

  const ChildData* find(const QWidget* w) const {
    auto it = m_children.constFind(w);
    return it == m_children.constEnd() ? nullptr : &*it;
  }

  // Distances are recorded now, so w should already be at its intended place and size.
  void setAnchors(QWidget* w, Anchors a) {
    ChildData& d = data(w);
    d.anchors = a;
    record(w, d);
  }

  // Each call takes a new order number, so re-aligning a control puts it after the others already
  // on that side. The parent is laid out at once.
  void setAlign(QWidget* w, Align a) {
    ChildData& d = data(w);
    d.align = a;
    d.order = ++m_nextOrder;
    if (w->parentWidget()) relayout(w->parentWidget());
  }

  // Only registered children are considered. Hidden aligned controls are left out so they take no
  // space, while anchored ones are placed whether hidden or not.
  void relayout(QWidget* parent) {
    std::vector<QWidget*> aligned;
    std::vector<QWidget*> anchored;
    for (QObject* o : parent->children()) {
      auto it = m_children.find(o);
      if (it == m_children.end()) continue;
      QWidget* w = static_cast<QWidget*>(o);
      if (it->align != Align::None) {
        if (!w->isHidden()) aligned.push_back(w);
      } else if (it->anchors != (Anchors(Anchor::Left) | Anchor::Top)) {
        anchored.push_back(w);
      }
    }
    // stable_sort keeps the child order for equal keys, though distinct order numbers already make
    // ties rare.
    std::stable_sort(aligned.begin(), aligned.end(), [this](QWidget* a, QWidget* b) {
      const ChildData& da = m_children[a];
      const ChildData& db = m_children[b];
      return alignRank(da.align) != alignRank(db.align) ? alignRank(da.align) < alignRank(db.align)
                                                        : da.order < db.order;
    });
    // r is the room still free. Example with contents 500x400: a 30-high Top gets (0,0,500,30) and
    // r starts at y 30; a 23-high Bottom gets y 399+1-23 = 377; Client then gets (0,30,500,347).
    QRect r = parent->contentsRect();
    for (QWidget* w : aligned) {
      // Heights and widths are clamped to the free room, so once it is used up later strips get
      // size 0.
      const int h = std::min(w->height(), std::max(0, r.height()));
      const int wd = std::min(w->width(), std::max(0, r.width()));
      QRect g;
      switch (m_children[w].align) {
        case Align::Top:
          g = QRect(r.left(), r.top(), r.width(), h);
          r.setTop(r.top() + h);
          break;
        case Align::Bottom:
          // QRect::bottom() is inclusive, hence the +1; Right below works the same way.
          g = QRect(r.left(), r.bottom() + 1 - h, r.width(), h);
          r.setBottom(r.bottom() - h);
          break;
        case Align::Left:
          g = QRect(r.left(), r.top(), wd, r.height());
          r.setLeft(r.left() + wd);
          break;
        case Align::Right:
          g = QRect(r.right() + 1 - wd, r.top(), wd, r.height());
          r.setRight(r.right() - wd);
          break;
        // Every Client control gets the same remaining rectangle.
        case Align::Client: g = r; break;
        case Align::None: break;
      }
      apply(w, g);
    }
    for (QWidget* w : anchored) {
      const ChildData& d = m_children[w];
      const Anchors a = d.anchors;
      int x, wd, y, h;
      // Anchored controls are computed from their recorded reference, not their current geometry,
      // so repeated resizes do not pile up rounding.
      placeSpan(a & Anchor::Left, a & Anchor::Right, d.ref.x(), d.ref.width(), d.refParent.width(),
                parent->width(), x, wd);
      placeSpan(a & Anchor::Top, a & Anchor::Bottom, d.ref.y(), d.ref.height(),
                d.refParent.height(), parent->height(), y, h);
      apply(w, QRect(x, y, wd, h));
    }
  }

 protected:
  // Events are never consumed: the filter returns false so every watched widget still gets its own
  // handling.
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Resize:
        if (m_parents.contains(watched)) relayout(static_cast<QWidget*>(watched));
        // A parent that is itself a registered child must also be checked for having been moved or
        // sized.
        [[fallthrough]];
      case QEvent::Move: childMoved(watched); break;
      // After reparenting, the new parent is watched and laid out. The recorded reference stays as
      // it was.
      case QEvent::ParentChange:
        if (auto it = m_children.find(watched); it != m_children.end()) {
          QWidget* w = static_cast<QWidget*>(watched);
          watchParent(w->parentWidget());
          if (w->parentWidget()) relayout(w->parentWidget());
        }
        break;
      // Showing or hiding only matters for aligned controls, since hidden ones give up their
      // strip.
      case QEvent::ShowToParent:
      case QEvent::HideToParent:
        if (auto it = m_children.find(watched);
            it != m_children.end() && it->align != Align::None) {
          QWidget* w = static_cast<QWidget*>(watched);
          if (w->parentWidget()) relayout(w->parentWidget());
        }
        break;
      default: break;
    }
    return false;
  }

 private:
  // Each parent is watched once; a null parent, as for a top-level control, is skipped.
  void watchParent(QWidget* parent) {
    if (!parent || m_parents.contains(parent)) return;
    m_parents.insert(parent);
    parent->installEventFilter(this);
    connect(parent, &QObject::destroyed, this, [this, parent] { m_parents.remove(parent); });
  }

  void record(QWidget* w, ChildData& d) {
    d.ref = d.lastSet = w->geometry();
    d.refParent = w->parentWidget() ? w->parentWidget()->size() : QSize();
  }

  // A control moved or sized by its owner takes its new distances.
  void childMoved(QObject* watched) {
    auto it = m_children.find(watched);
    if (it == m_children.end()) return;
    QWidget* w = static_cast<QWidget*>(watched);
    // A geometry equal to lastSet came from apply. Anything else came from the control's owner and
    // becomes the new reference.
    if (w->geometry() == it->lastSet) return;
    record(w, *it);
    // An owner-sized aligned control changes what its siblings get, so the parent is laid out
    // again.
    if (it->align != Align::None && w->parentWidget()) relayout(w->parentWidget());
  }

  void apply(QWidget* w, const QRect& g) {
    // lastSet is written before setGeometry, so the Move or Resize that follows matches it in
    // childMoved and is not taken as a move by the owner.
    m_children[w].lastSet = g;
    if (w->geometry() != g) w->setGeometry(g);
  }

  QHash<const QObject*, ChildData> m_children;
  QSet<const QObject*> m_parents;
  int m_nextOrder = 0;
};

}  // namespace

void setAnchors(QWidget* w, Anchors a) { AnchorEngine::instance().setAnchors(w, a); }

// An unregistered control reports the default Left|Top.
Anchors anchors(const QWidget* w) {
  const ChildData* d = AnchorEngine::instance().find(w);
  return d ? d->anchors : Anchors(Anchor::Left) | Anchor::Top;
}

void setAlign(QWidget* w, Align a) { AnchorEngine::instance().setAlign(w, a); }

Align align(const QWidget* w) {
  const ChildData* d = AnchorEngine::instance().find(w);
  return d ? d->align : Align::None;
}

// Words are split on commas and trimmed, so "Left, Bottom" gives Left|Bottom. Empty or all-unknown
// text gives no sides, which setAnchors treats as centring in proportion on both axes.
Anchors parseAnchors(const QString& text) {
  Anchors result;
  for (const QString& word : text.split(u',', Qt::SkipEmptyParts)) {
    const QString t = word.trimmed().toLower();
    if (t == u"left")
      result |= Anchor::Left;
    else if (t == u"top")
      result |= Anchor::Top;
    else if (t == u"right")
      result |= Anchor::Right;
    else if (t == u"bottom")
      result |= Anchor::Bottom;
    else if (t == u"all")
      result |= Anchors(Anchor::Left) | Anchor::Top | Anchor::Right | Anchor::Bottom;
  }
  return result;
}

Align parseAlign(const QString& text) {
  const QString t = text.trimmed().toLower();
  if (t == u"top") return Align::Top;
  if (t == u"bottom") return Align::Bottom;
  if (t == u"left") return Align::Left;
  if (t == u"right") return Align::Right;
  if (t == u"client") return Align::Client;
  return Align::None;
}

// findChildren searches recursively. Properties that were never set give an invalid QVariant and
// are skipped. Each setAlign lays its parent out at once, and the alignment order follows
// findChildren's order.
void applyLayoutProperties(QWidget* root) {
  for (QWidget* w : root->findChildren<QWidget*>()) {
    const QVariant a = w->property("anchors");
    if (a.isValid()) setAnchors(w, parseAnchors(a.toString()));
    const QVariant al = w->property("align");
    if (al.isValid()) setAlign(w, parseAlign(al.toString()));
  }
}

void relayout(QWidget* parent) { AnchorEngine::instance().relayout(parent); }

}  // namespace wb
