// SPDX-License-Identifier: MIT
// Anchored and aligned controls following their parent's size.
#include "ui/anchors.h"

#include <gtest/gtest.h>

#include <QWidget>

namespace {

using wb::Anchor;
using wb::Anchors;

// The parent is shown at 512 x 360, the designed size. child() makes a shown child owned by the
// parent, so Qt deletes it with the parent.
class AnchorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_parent.resize(512, 360);
    m_parent.show();
  }
  QWidget* child(QRect g) {
    auto* w = new QWidget(&m_parent);
    w->setGeometry(g);
    w->show();
    return w;
  }
  QWidget m_parent;
};

// Worked numbers for the rows: the right distance is 512 - 248 - 122 = 142, so at width 612 x =
// 612 - 142 - 122 = 348. Anchoring left and right widens 122 by 100 to 222. Anchoring all four
// grows the height from 20 by 50 to 70, and anchoring the bottom moves y from 5 to 55.
TEST_F(AnchorsTest, KeepsDistancesToAnchoredEdges) {
  struct Row {
    const char* label;
    Anchors anchors;
    QRect expected;  // after the parent grows by 100 x 50
  };
  const Row rows[] = {
      {"left top stays", Anchors(Anchor::Left) | Anchor::Top, {248, 5, 122, 20}},
      {"left right stretches",
       Anchors(Anchor::Left) | Anchor::Top | Anchor::Right,
       {248, 5, 222, 20}},
      {"right moves", Anchors(Anchor::Top) | Anchor::Right, {348, 5, 122, 20}},
      {"all four",
       Anchors(Anchor::Left) | Anchor::Top | Anchor::Right | Anchor::Bottom,
       {248, 5, 222, 70}},
      {"bottom right moves", Anchors(Anchor::Right) | Anchor::Bottom, {348, 55, 122, 20}},
  };
  std::vector<QWidget*> widgets;
  for (const Row& r : rows) {
    widgets.push_back(child({248, 5, 122, 20}));
    wb::setAnchors(widgets.back(), r.anchors);
  }
  m_parent.resize(612, 410);
  for (size_t i = 0; i < widgets.size(); ++i)
    EXPECT_EQ(widgets[i]->geometry(), rows[i].expected) << rows[i].label;
  // Back to the designed size: back to the designed places.
  m_parent.resize(512, 360);
  for (QWidget* w : widgets) EXPECT_EQ(w->geometry(), QRect(248, 5, 122, 20));
}

TEST_F(AnchorsTest, NoHorizontalAnchorKeepsTheCentreInProportion) {
  // The centre sits at 256 / 512 = 0.5 of the width. At width 1024 the centre is 512, so x = 512 -
  // 50 = 462; the Top anchor keeps y at 100.
  QWidget* w = child({206, 100, 100, 20});  // centre at 256 of 512
  wb::setAnchors(w, Anchors(Anchor::Top));
  m_parent.resize(1024, 360);
  EXPECT_EQ(w->geometry(), QRect(462, 100, 100, 20));
}

TEST_F(AnchorsTest, MovingTheControlTakesNewDistances) {
  QWidget* w = child({400, 5, 50, 20});
  wb::setAnchors(w, Anchors(Anchor::Top) | Anchor::Right);
  // Moving after setAnchors takes the new right distance, 512 - 300 - 50 = 162. At width 612 that
  // gives x = 612 - 162 - 50 = 400.
  w->move(300, 5);  // 162 from the right edge now
  m_parent.resize(612, 360);
  EXPECT_EQ(w->geometry(), QRect(400, 5, 50, 20));
}

TEST_F(AnchorsTest, FollowsTheControlIntoANewParent) {
  // The right distance is 512 - 450 - 50 = 12 in both parents. When the new panel grows to 600, x
  // = 600 - 12 - 50 = 538, which shows that the anchor follows the new parent's resizes.
  QWidget* w = child({450, 5, 50, 20});
  wb::setAnchors(w, Anchors(Anchor::Top) | Anchor::Right);
  auto* panel = new QWidget(&m_parent);
  panel->setGeometry(0, 0, 512, 360);
  panel->show();
  w->setParent(panel);
  w->show();
  panel->resize(600, 360);
  EXPECT_EQ(w->geometry(), QRect(538, 5, 50, 20));
}

// Top and Bottom keep their heights (30 and 23) at the edges, and Client takes what is left. At
// 700 x 500, status starts at 500 - 23 = 477 and log runs from 30 with height 477 - 30 = 447.
TEST_F(AnchorsTest, AlignedControlsShareTheParent) {
  QWidget* status = child({0, 337, 512, 23});
  QWidget* tool = child({0, 0, 512, 30});
  QWidget* log = child({0, 30, 512, 307});
  wb::setAlign(status, wb::Align::Bottom);
  wb::setAlign(tool, wb::Align::Top);
  wb::setAlign(log, wb::Align::Client);
  m_parent.resize(700, 500);
  EXPECT_EQ(tool->geometry(), QRect(0, 0, 700, 30));
  EXPECT_EQ(status->geometry(), QRect(0, 477, 700, 23));
  EXPECT_EQ(log->geometry(), QRect(0, 30, 700, 447));
  // A hidden aligned control gives its room to the others.
  tool->hide();
  EXPECT_EQ(log->geometry(), QRect(0, 0, 700, 477));
}

// Names are comma separated, trimmed and case-insensitive, and "all" means all four. An unknown
// name gives no anchors, and an empty align gives None.
TEST(AnchorText, ParsesPropertyValues) {
  EXPECT_EQ(wb::parseAnchors("left, top ,RIGHT"),
            Anchors(Anchor::Left) | Anchor::Top | Anchor::Right);
  EXPECT_EQ(wb::parseAnchors("all"),
            Anchors(Anchor::Left) | Anchor::Top | Anchor::Right | Anchor::Bottom);
  EXPECT_EQ(wb::parseAnchors("bogus"), Anchors());
  EXPECT_EQ(wb::parseAlign("Client"), wb::Align::Client);
  EXPECT_EQ(wb::parseAlign("bottom"), wb::Align::Bottom);
  EXPECT_EQ(wb::parseAlign(""), wb::Align::None);
}

TEST(AnchorText, DynamicPropertiesApply) {
  QWidget parent;
  parent.resize(512, 360);
  auto* w = new QWidget(&parent);
  w->setGeometry(451, 4, 56, 22);
  w->setProperty("anchors", "top,right");
  auto* log = new QWidget(&parent);
  log->setProperty("align", "client");
  // Reads the "anchors" and "align" properties of the children. w keeps its right distance, 512 -
  // 451 - 56 = 5, so at width 612 x = 612 - 5 - 56 = 551. log is the only aligned control, so
  // Client fills the whole parent.
  wb::applyLayoutProperties(&parent);
  parent.show();
  parent.resize(612, 360);
  EXPECT_EQ(w->geometry(), QRect(551, 4, 56, 22));
  EXPECT_EQ(log->geometry(), QRect(0, 0, 612, 360));
}

}  // namespace
