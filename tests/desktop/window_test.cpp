// SPDX-License-Identifier: MIT
// The main window on a real display (run by run_window_tests.py under Xvfb
// with a window manager and a tray, or under a Wayland compositor): the tray
// menu, the status bar at the minimum size, the log list after a shrink, the
// unskinned window inside the work area and the window fitting the screen at
// any scale.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <QAction>
#include <QCursor>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QStatusTipEvent>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWindow>

#include "app/log_list.h"
#include "app/wb_simple_main.h"
#include "ui/qv_author_frame.h"
#include "ui/qv_dialogs.h"
#include "ui/skin.h"
#include "ui/status_panel.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Processes events until `done` or the time is up; returns done().
bool waitUntil(const std::function<bool()>& done, int ms = 5000) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (!done() && Clock::now() < end) QTest::qWait(20);
  return done();
}

bool onWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

// The part of `w` that its text takes, in global coordinates.
QRect labelTextRect(const QLabel* w) {
  const QRect text = w->fontMetrics().boundingRect(
      w->contentsRect(), int(w->alignment()) | Qt::TextSingleLine, w->text());
  return QRect(w->mapToGlobal(text.topLeft()), text.size());
}

QRect globalRect(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wb::setApplicationTitle(QString::fromUtf8("HTTP 服务器"));
    m_dir = fs::temp_directory_path() /
            ("wb_window_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "Web");
    fs::create_directories(m_dir / "Log");
    std::ofstream(m_dir / "Web" / "index.htm") << "<p>hello</p>";
    std::ofstream(m_dir / "httpserver.ini")
        << "[Application]\nBindIP=127.0.0.1\nBindPort=0\nShowLog=1\nSiteRoot="
        << (m_dir / "Web").string() << "\nLogToFile=1\nLogFilePath=" << (m_dir / "Log").string()
        << "\n";
  }
  void TearDown() override {
    m_form.reset();
    fs::remove_all(m_dir);
  }

  TWBMainForm::Environment environment() {
    TWBMainForm::Environment env;
    env.location.programPath = (m_dir / "httpserver").string();
    env.location.programFolder = m_dir.string() + "/";
    env.location.settingsFile = (m_dir / "httpserver.ini").string();
    env.localAddresses = [] { return std::vector<std::string>{"192.0.2.7"}; };
    env.messageBox = [this](const QString& text, int) {
      questions << text;
      return IDOK;
    };
    env.chooseFolder = [](const QString&, QString&) { return false; };
    env.openUrl = [this](const QString& url) { openedUrls << url; };
    return env;
  }

  TfrmMain& form() {
    if (!m_form) m_form = std::make_unique<TfrmMain>(environment());
    return *m_form;
  }

  // Shows the window and waits for the window system to map it.
  void showForm() {
    form().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form()));
  }

  QStringList questions;
  QStringList openedUrls;
  fs::path m_dir;
  std::unique_ptr<TfrmMain> m_form;
};

// --- tray menu --------------------------------------------------------------

QStringList visibleEntries(QMenu* menu) {
  QStringList texts;
  for (QAction* a : menu->actions())
    if (!a->isSeparator() && a->isVisible()) texts << a->text();
  return texts;
}

TEST_F(WindowTest, TrayMenuEntriesShowHideStartStopOpenAndExit) {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "no tray host on this display";
  TfrmMain& f = form();
  ASSERT_TRUE(f.TrayIconShown());
  QMenu* menu = f.TrayMenu;
  ASSERT_NE(menu, nullptr);
  const qint64 stoppedIcon = f.trayIcon().icon().cacheKey();

  // Hidden at start (as "-m" leaves it): the first entry shows the window.
  emit menu->aboutToShow();
  EXPECT_EQ(visibleEntries(menu), (QStringList{"显示主窗口", "启动(&U)", "退出"}));
  f.trayShowAction()->trigger();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  emit menu->aboutToShow();
  EXPECT_EQ(f.trayShowAction()->text(), QStringLiteral("隐藏主窗口"));
  f.trayShowAction()->trigger();
  EXPECT_TRUE(waitUntil([&] { return !f.isVisible(); }));

  // 启动: running, with 停止 and 打开站点 in its place, a coloured icon and
  // the site address over it.
  f.acStart->trigger();
  ASSERT_TRUE(f.Service().isActive());
  EXPECT_EQ(visibleEntries(menu), (QStringList{"显示主窗口", "停止(&D)", "打开站点", "退出"}));
  EXPECT_NE(f.trayIcon().icon().cacheKey(), stoppedIcon);
  const QString site = wb::hint(f.pnlSite);
  EXPECT_TRUE(site.startsWith("http://127.0.0.1:")) << site.toStdString();
  EXPECT_TRUE(f.trayIcon().toolTip().contains(site)) << f.trayIcon().toolTip().toStdString();

  f.acOpenSite->trigger();
  EXPECT_EQ(openedUrls, QStringList{site});

  f.acStop->trigger();
  EXPECT_FALSE(f.Service().isActive());
  EXPECT_EQ(visibleEntries(menu), (QStringList{"显示主窗口", "启动(&U)", "退出"}));
  EXPECT_FALSE(f.trayIcon().toolTip().contains("http://"));

  // 退出 asks what the close button asks, and the window agrees to close.
  bool closed = false;
  QObject::connect(&f, &TWBMainForm::formClosed, [&closed] { closed = true; });
  f.trayExitAction()->trigger();
  EXPECT_EQ(questions.size(), 1);
  EXPECT_TRUE(closed);
}

// --- status bar, log list -------------------------------------------------------

TEST_F(WindowTest, StatusTextAtTheMinimumSizeLeavesTheLinkAndTheCreditStripAlone) {
  TfrmMain& f = form();
  showForm();
  f.acStart->trigger();
  ASSERT_TRUE(f.pnlSite->isVisible());
  f.resize(f.minimumSize());
  ASSERT_TRUE(waitUntil([&] { return f.size() == f.minimumSize(); }));
  // The mouse resting on the root box: its long hint in the status bar.
  QCursor::setPos(f.txtRoot->mapToGlobal(f.txtRoot->rect().center()));
  if (!waitUntil([&] { return f.pnlStatusBar->text() == f.txtRoot->statusTip(); }, 2000)) {
    // A display without a pointer to move: the hint as the pointer gives it.
    QStatusTipEvent tip(f.txtRoot->statusTip());
    QApplication::sendEvent(&f, &tip);
  }
  wb::StatusPanel* bar = f.pnlStatusBar;
  ASSERT_EQ(bar->text(), f.txtRoot->statusTip());
  const QRect status(bar->mapToGlobal(bar->shownTextRect().topLeft()), bar->shownTextRect().size());
  const QRect site = labelTextRect(f.pnlSite);
  const QRect credit = globalRect(f.QVAuthorFrame);
  SCOPED_TRACE(bar->shownText().toStdString());
  EXPECT_FALSE(status.isEmpty());
  EXPECT_FALSE(status.intersects(globalRect(f.pnlSite)));
  EXPECT_FALSE(status.intersects(site));
  EXPECT_FALSE(status.intersects(credit));
  EXPECT_FALSE(site.intersects(credit));
  EXPECT_TRUE(bar->shownText().endsWith(QChar(0x2026)));
  // Both paint their own background.
  EXPECT_TRUE(f.pnlSite->autoFillBackground());
  EXPECT_TRUE(f.QVAuthorFrame->autoFillBackground());
}

bool newestLineInView(wb::LogList* list) {
  const QModelIndex last = list->model()->index(list->model()->rowCount() - 1, 0);
  const QRect row = list->visualRect(last);
  return row.isValid() && list->viewport()->rect().contains(row);
}

TEST_F(WindowTest, LogListKeepsItsNewestLineInViewAfterAShrinkAndARestore) {
  TfrmMain& f = form();
  showForm();
  QStringList lines;
  for (int i = 0; i < 300; ++i) lines << QStringLiteral("2024-01-02 03:04:05\tline %1").arg(i);
  f.lstLog->addLines(lines);
  QApplication::processEvents();
  ASSERT_TRUE(newestLineInView(f.lstLog));

  f.resize(f.minimumSize());
  ASSERT_TRUE(waitUntil([&] { return f.size() == f.minimumSize(); }));
  EXPECT_TRUE(waitUntil([&] { return newestLineInView(f.lstLog); }));

  f.showMinimized();
  QTest::qWait(300);
  f.RestoreFromTray();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  EXPECT_TRUE(waitUntil([&] { return newestLineInView(f.lstLog); }));
}

// --- placement --------------------------------------------------------------------

// The window with its frame (a system frame once known) inside the
// available area of its screen.
void expectInsideTheWorkArea(QWidget& w) {
  const QRect area = w.screen()->availableGeometry();
  const QRect frame = w.frameGeometry();
  EXPECT_TRUE(area.contains(frame))
      << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height()
      << " in " << area.x() << "," << area.y() << " " << area.width() << "x" << area.height();
}

TEST_F(WindowTest, UnskinnedWindowSitsInsideTheWorkAreaFrameIncluded) {
  if (onWayland()) GTEST_SKIP() << "a Wayland client cannot place itself";
  const wb::LoadedSkin noSkin;  // as "-NoSkin" leaves it
  wb::overrideSkinForTests(&noSkin);
  TfrmMain& f = form();
  ASSERT_FALSE(f.Skinned());
  showForm();
  // The window manager puts its frame on after the window is mapped.
  ASSERT_TRUE(waitUntil([&] { return f.frameGeometry() != f.geometry(); }))
      << "no window manager frame";
  EXPECT_TRUE(
      waitUntil([&] { return f.screen()->availableGeometry().contains(f.frameGeometry()); }));
  expectInsideTheWorkArea(f);
  const QRect area = f.screen()->availableGeometry();
  // Close to the work area less 8 pixels on every side, not to the screen.
  EXPECT_LE(std::abs(f.frameGeometry().top() - (area.top() + 8)), 1);
  EXPECT_LE(std::abs(f.frameGeometry().bottom() - (area.bottom() - 8)), 1);
  wb::overrideSkinForTests(nullptr);
}

// Run at every scale (QT_SCALE_FACTOR) and on Wayland.
TEST_F(WindowTest, WindowFitsTheScreenWithItsStatusBar) {
  TfrmMain& f = form();
  showForm();
  QScreen* screen = f.screen();
  const QRect area = screen->availableGeometry();
  EXPECT_LE(f.minimumWidth(), area.width());
  EXPECT_LE(f.minimumHeight(), area.height());
  if (onWayland()) {
    // Maximised by the compositor, which alone knows its panel.
    EXPECT_TRUE(f.windowState() & Qt::WindowMaximized);
    ASSERT_TRUE(waitUntil([&] {
      return f.windowHandle()->isExposed() && f.height() < area.height();
    })) << "the compositor did not make the window smaller than the screen: "
        << f.width() << "x" << f.height() << " on " << area.width() << "x" << area.height();
    EXPECT_LE(f.width(), area.width());
  } else {
    expectInsideTheWorkArea(f);
    // The status bar is on the screen.
    const QRect bar = globalRect(f.pnlStatusBar);
    EXPECT_TRUE(screen->geometry().contains(bar));
  }
  // The skin comes from its 2x drawing wherever the display scales.
  if (f.devicePixelRatioF() > 1.0 && f.Skinned()) {
    EXPECT_FALSE(wb::skinMetrics().CaptionBar2x.isNull());
  }
  // At the minimum size too the status bar and the window fit. (Not on
  // Wayland: a size set before the compositor confirms the restore breaks
  // the protocol, and there the minimum was checked against the screen.)
  if (onWayland()) return;
  f.showNormal();
  f.resize(f.minimumSize());
  QTest::qWait(200);
  EXPECT_LE(f.frameGeometry().height(), screen->geometry().height());
}

}  // namespace
