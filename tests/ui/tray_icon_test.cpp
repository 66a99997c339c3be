// SPDX-License-Identifier: MIT
// Tray icon state and tip, over a recording backend.
#include "ui/tray_icon.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QMenu>
#include <QSystemTrayIcon>

#include "ui/skin.h"

namespace {

// Records what the tray reached in the backend. succeed sets the result of both add and remove, so
// a test can switch it between calls.
struct Calls {
  int adds = 0;
  int removes = 0;
  QString lastTip;
  bool succeed = true;
  int iconChanges = 0;
  QMenu* menu = nullptr;
  QStringList messages;
};

// Its setMenu returns false, which the menu check expects to turn into hostOpensMenu() being
// false.
class FakeBackend : public wb::TrayBackend {
 public:
  explicit FakeBackend(Calls& calls) : m_calls(calls) {}
  bool add(const QIcon&, const QString& tip) override {
    ++m_calls.adds;
    m_calls.lastTip = tip;
    return m_calls.succeed;
  }
  bool remove() override {
    ++m_calls.removes;
    return m_calls.succeed;
  }
  void setIcon(const QIcon&) override { ++m_calls.iconChanges; }
  void setToolTip(const QString& tip) override { m_calls.lastTip = tip; }
  bool setMenu(QMenu* menu) override {
    m_calls.menu = menu;
    return false;
  }
  void showMessage(const QString& title, const QString& text, wb::TrayMessageKind) override {
    m_calls.messages << title + ": " + text;
  }

 private:
  Calls& m_calls;
};

// Expects the tip to be cut to at most kTrayTipMaxBytes (63) UTF-8 bytes without splitting a
// character. 22 three-byte characters (66 bytes) keep 21 (63 bytes). After one ASCII byte only 20
// fit (61 bytes), since 21 would make 64.
TEST(TrayTip, CutToSixtyThreeBytesOnACharacterBoundary) {
  struct Row {
    const char* label;
    QString caption;
    QString tip;
  };
  const QString han = QStringLiteral("服");  // three bytes in UTF-8
  const Row rows[] = {
      {"short", QStringLiteral("HTTP 服务器 v1.0.5"), QStringLiteral("HTTP 服务器 v1.0.5")},
      {"ascii 63", QString(63, u'a'), QString(63, u'a')},
      {"ascii 70", QString(70, u'a'), QString(63, u'a')},
      {"han 21 fits exactly", han.repeated(22), han.repeated(21)},
      {"han would be split", QStringLiteral("a") + han.repeated(22),
       QStringLiteral("a") + han.repeated(20)},
      {"empty", QString(), QString()},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(wb::cutTrayTip(r.caption), r.tip) << r.label;
    // The byte bound is checked on every row, not only on the rows that get cut.
    EXPECT_LE(wb::cutTrayTip(r.caption).toUtf8().size(), wb::kTrayTipMaxBytes) << r.label;
  }
}

// Expects the tip to be taken and cut at the first successful show and kept from then on. A
// repeated show(true) adds nothing, and show(false) removes once.
TEST(TrayIcon, AddsOnceAndTakesTheTipOnce) {
  Calls calls;
  wb::TrayIcon tray(std::make_unique<FakeBackend>(calls));
  EXPECT_TRUE(tray.show(true, QString(70, u'x')));
  EXPECT_TRUE(tray.show(true, "other"));
  EXPECT_EQ(calls.adds, 1);
  EXPECT_EQ(calls.lastTip, QString(63, u'x'));
  EXPECT_TRUE(tray.shown());

  EXPECT_TRUE(tray.show(false, "other"));
  EXPECT_EQ(calls.removes, 1);
  EXPECT_FALSE(tray.shown());
  // A new caption after the first showing does not reach the tip.
  EXPECT_TRUE(tray.show(true, "new caption"));
  EXPECT_EQ(calls.lastTip, QString(63, u'x'));
  EXPECT_EQ(tray.tip(), QString(63, u'x'));
}

// Expects a failed add to leave the icon unshown and return false. show(false) while hidden
// returns true without calling remove. The next show(true) tries add again, so adds reaches 2.
TEST(TrayIcon, FailureLeavesTheStateAndTheNextCallRetries) {
  Calls calls;
  calls.succeed = false;
  wb::TrayIcon tray(std::make_unique<FakeBackend>(calls));
  EXPECT_FALSE(tray.show(true, "caption"));
  EXPECT_FALSE(tray.shown());
  EXPECT_TRUE(tray.show(false, "caption"));  // already hidden: no call
  EXPECT_EQ(calls.removes, 0);
  calls.succeed = true;
  EXPECT_TRUE(tray.show(true, "caption"));
  EXPECT_EQ(calls.adds, 2);
  EXPECT_TRUE(tray.shown());
}

// Before the first show, the tool tip and icon are only stored and showMessage returns false. At
// show, add receives the stored tool tip rather than the caption, while tip() keeps the caption.
TEST(TrayIcon, ToolTipIconAndMessagesReachAShownIconOnly) {
  Calls calls;
  wb::TrayIcon tray(std::make_unique<FakeBackend>(calls));
  const QIcon icon = wb::mainIcon();
  // Before the first showing: kept for it, nothing sent.
  tray.setToolTip("http://127.0.0.1:8080/");
  tray.setIcon(icon);
  EXPECT_FALSE(tray.showMessage("title", "text", wb::TrayMessageKind::Critical));
  EXPECT_EQ(calls.iconChanges, 0);
  EXPECT_TRUE(calls.messages.isEmpty());

  ASSERT_TRUE(tray.show(true, "caption"));
  EXPECT_EQ(calls.lastTip, "http://127.0.0.1:8080/");
  EXPECT_EQ(tray.tip(), "caption");  // the tip itself is still the caption's
  tray.setToolTip(QString());        // back to the tip
  EXPECT_EQ(calls.lastTip, "caption");
  EXPECT_EQ(tray.toolTip(), "caption");
  // Only icon changes made while the icon is shown reach the backend: one change here, none before
  // show.
  tray.setIcon(wb::greyedIcon(icon));
  EXPECT_EQ(calls.iconChanges, 1);
  EXPECT_TRUE(tray.showMessage("title", "text", wb::TrayMessageKind::Critical));
  EXPECT_EQ(calls.messages, QStringList{"title: text"});

  QMenu menu;
  tray.setMenu(&menu);
  EXPECT_EQ(calls.menu, &menu);
  EXPECT_FALSE(tray.hostOpensMenu());
}

// Expects greying to keep each pixel's alpha and make every visible pixel grey (equal red, green
// and blue).
TEST(TrayIcon, GreyedIconKeepsShapesAndDropsColour) {
  const QIcon icon = wb::mainIcon();
  const QImage colour = icon.pixmap(QSize(32, 32)).toImage();
  const QImage grey = wb::greyedIcon(icon).pixmap(QSize(32, 32)).toImage();
  ASSERT_EQ(grey.size(), colour.size());
  int coloured = 0;
  for (int y = 0; y < grey.height(); ++y)
    for (int x = 0; x < grey.width(); ++x) {
      const QRgb c = colour.pixel(x, y);
      const QRgb g = grey.pixel(x, y);
      ASSERT_EQ(qAlpha(g), qAlpha(c)) << x << "," << y;
      // Fully transparent pixels are skipped; their colour channels carry nothing to compare.
      if (qAlpha(g) == 0) continue;
      EXPECT_TRUE(qRed(g) == qGreen(g) && qGreen(g) == qBlue(g)) << x << "," << y;
      // A pixel whose red and blue differ counts as coloured, so the final check shows the
      // original had colour to lose.
      if (qRed(c) != qBlue(c)) ++coloured;
    }
  EXPECT_GT(coloured, 100);  // the icon itself has colour to lose
}

// The backend is built before the availability check. The expectation only runs when no tray host
// is present.
TEST(TrayIcon, QtBackendFailsWithoutATray) {
  wb::QtTrayBackend backend([](wb::TrayEvent) {});
  if (QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "a tray host is running";
  EXPECT_FALSE(backend.add(QIcon(), "tip"));
}

}  // namespace
