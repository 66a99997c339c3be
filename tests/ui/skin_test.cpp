// SPDX-License-Identifier: MIT
// The skin switch, the string entries and the shipped skin metrics.
#include "ui/skin.h"

#include <gtest/gtest.h>

namespace {

// Expects a match only for one dash or slash followed by exactly the word, in any case. args[0] is
// the program path and is never taken as a switch.
TEST(SkinSwitch, NoSkinInAnyLetterCaseAfterDashOrSlash) {
  struct Row {
    const char* label;
    QStringList args;
    bool off;
  };
  const Row rows[] = {
      {"dash", {"prog", "-NoSkin"}, true},
      {"slash lower case", {"prog", "/noskin"}, true},
      {"upper case among others", {"prog", "-s", "-NOSKIN", "-m"}, true},
      {"mixed case", {"prog", "/nOsKiN"}, true},
      {"no switch", {"prog", "-s", "-m"}, false},
      {"without prefix", {"prog", "NoSkin"}, false},
      {"double dash", {"prog", "--NoSkin"}, false},
      {"longer word", {"prog", "-NoSkins"}, false},
      {"program path only", {"/NoSkin"}, false},
  };
  for (const Row& r : rows) EXPECT_EQ(wb::hasNoSkinSwitch(r.args), r.off) << r.label;
}

// With the switch, the skin is off and none of the three strips is loaded.
TEST(SkinSwitch, NoSkinLoadsNoBitmap) {
  const wb::LoadedSkin skin = wb::loadSkin({"prog", "-noskin"});
  EXPECT_FALSE(skin.enabled);
  EXPECT_TRUE(skin.metrics.CaptionBar.isNull());
  EXPECT_TRUE(skin.metrics.ButtonStrip.isNull());
  EXPECT_TRUE(skin.metrics.BorderStrip.isNull());
}

// parseSkinInteger reads decimal, or hex after '$'; empty or bad text gives 0. colorFromBgr takes
// red from the low byte and blue from the third, so 0x00123456 gives R 0x56, G 0x34, B 0x12.
TEST(SkinStrings, IntegersAndColours) {
  EXPECT_EQ(wb::parseSkinInteger("100"), 100);
  EXPECT_EQ(wb::parseSkinInteger("$00E9E9E9"), 0xE9E9E9);
  EXPECT_EQ(wb::parseSkinInteger("$ff"), 255);
  EXPECT_EQ(wb::parseSkinInteger(""), 0);
  EXPECT_EQ(wb::parseSkinInteger("$xyz"), 0);
  EXPECT_EQ(wb::colorFromBgr(0x000000FF), QColor(255, 0, 0));
  EXPECT_EQ(wb::colorFromBgr(0x00FF0000), QColor(0, 0, 255));
  EXPECT_EQ(wb::colorFromBgr(0x00123456), QColor(0x56, 0x34, 0x12));
  EXPECT_EQ(wb::loadResourceString(1300), QString::fromLatin1(wb::kSkinMarker));
  EXPECT_TRUE(wb::loadResourceString(1299).isEmpty());
}

// The widths add up: the caption bar's 240 is 100 + 40 + 100, the 76-wide button strip holds four
// 19-wide buttons, and the 50-wide border strip holds five 10-wide parts.
TEST(ShippedSkin, MetricsFromBitmapsAndEntries) {
  const wb::LoadedSkin skin = wb::loadSkin({"prog"});
  ASSERT_TRUE(skin.enabled);
  const wb::SkinMetrics& m = skin.metrics;
  EXPECT_EQ(m.CaptionBar.size(), QSize(240, 36));
  EXPECT_EQ(m.CaptionLeftWidth, 100);
  EXPECT_EQ(m.CaptionRightWidth, 100);
  EXPECT_EQ(m.CaptionTileWidth, 40);
  EXPECT_EQ(m.CaptionHeight, 36);
  EXPECT_EQ(m.ButtonStrip.size(), QSize(76, 20));
  EXPECT_EQ(m.ButtonWidth, 19);
  EXPECT_EQ(m.ButtonHeight, 20);
  EXPECT_EQ(m.CaptionTextTop, 6);
  EXPECT_EQ(m.CaptionTextColor, QColor(0xF0, 0xF0, 0xF0));
  EXPECT_EQ(m.BorderStrip.size(), QSize(50, 10));
  EXPECT_EQ(m.BorderPartWidth, 10);
  EXPECT_EQ(m.BorderPartHeight, 10);
  EXPECT_EQ(m.FormColor, QColor(0xE9, 0xE9, 0xE9));
  EXPECT_EQ(m.FormFontColor, QColor(0, 0, 0));
}

TEST(ShippedSkin, EveryBitmapHasATwiceAsLargeDrawing) {
  const wb::LoadedSkin skin = wb::loadSkin({"prog"});
  ASSERT_TRUE(skin.enabled);
  const wb::SkinMetrics& m = skin.metrics;
  struct Pair {
    const QPixmap* base;
    const QPixmap* twice;
    bool shapes;  // anti-aliased shapes, drawn afresh (the border is lines only)
  };
  const Pair pairs[] = {{&m.CaptionBar, &m.CaptionBar2x, true},
                        {&m.ButtonStrip, &m.ButtonStrip2x, true},
                        {&m.BorderStrip, &m.BorderStrip2x, false}};
  for (const auto& [base, twice, shapes] : pairs) {
    // The three base widths (240, 76, 50) differ, so the trace names the failing pair.
    SCOPED_TRACE(base->width());
    ASSERT_FALSE(twice->isNull());
    EXPECT_EQ(twice->size(), base->size() * 2);
    EXPECT_EQ(twice->devicePixelRatio(), 2.0);
    if (!shapes) continue;
    // Its own drawing, not the 1x bitmap enlarged: somewhere a 2x2 block
    // is not of one colour.
    const QImage image = twice->toImage();
    bool finer = false;
    // Every 2x2 block is compared with its right and lower neighbours. A 1x bitmap doubled pixel
    // by pixel would make every block uniform, so a single mixed block proves a separate drawing.
    for (int y = 0; y + 1 < image.height() && !finer; y += 2)
      for (int x = 0; x + 1 < image.width() && !finer; x += 2)
        finer = image.pixel(x, y) != image.pixel(x + 1, y) ||
                image.pixel(x, y) != image.pixel(x, y + 1);
    EXPECT_TRUE(finer);
  }
}

// Expects the icon to give exact 16 and 256 px pixmaps.
TEST(ShippedSkin, MainIconHasSmallAndLargeSizes) {
  const QIcon icon = wb::mainIcon();
  ASSERT_FALSE(icon.isNull());
  EXPECT_EQ(icon.pixmap(16, 16).size(), QSize(16, 16));
  EXPECT_EQ(icon.pixmap(256, 256).size(), QSize(256, 256));
  // Drawn from its SVG (the SVG icon engine is among the program's
  // packages), so larger than any bitmap it ships.
  EXPECT_EQ(icon.pixmap(512, 512).size(), QSize(512, 512));
}

}  // namespace
