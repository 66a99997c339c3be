// SPDX-License-Identifier: MIT
// The main form bases: title with version, tray behaviour, status texts,
// work-area size and the status and tool bar panels.
#include "ui/qv_main_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>

#include "ui/file_ver_info.h"
#include "ui/skin.h"

namespace {

TFileVerInfo versionInfo(int major, int minor, int release, int build, const char* description) {
  TFileVerInfo info(std::span<const std::uint8_t>{});
  info.MajorVersion = major;
  info.MinorVersion = minor;
  info.ReleaseNumber = release;
  info.BuildNumber = build;
  info.FileDescription = description;
  return info;
}

// Each row checks how the title and version info combine: the title gets " v" plus
// major.minor.release and the build number is left out (1,0,5,1650 gives "v1.0.5"). A major of 0
// leaves the title unchanged, and an empty title takes FileDescription instead.
TEST(MainFormTitle, VersionAppendedWithoutBuildNumber) {
  struct Row {
    const char* label;
    QString title;
    TFileVerInfo info;
    QString expected;
  };
  const Row rows[] = {
      {"title and version", QStringLiteral("HTTP 服务器"), versionInfo(1, 0, 5, 1650, "desc"),
       QStringLiteral("HTTP 服务器 v1.0.5")},
      {"major 0 leaves the title", QStringLiteral("T"), versionInfo(0, 9, 9, 9, "desc"),
       QStringLiteral("T")},
      {"empty title takes the description", QString(), versionInfo(2, 1, 0, 7, "Server"),
       QStringLiteral("Server v2.1.0")},
      {"no version information", QStringLiteral("T"), versionInfo(0, 0, 0, 0, ""),
       QStringLiteral("T")},
  };
  // The row label is streamed into the failure message, so a failing row is named.
  for (const Row& r : rows) EXPECT_EQ(wb::titleWithVersion(r.title, r.info), r.expected) << r.label;
}

// Shared between the fixture and FakeTray: adds counts calls to add(), and available decides what
// add() returns, so a test can set it before the form is built.
struct TrayCalls {
  int adds = 0;
  bool available = true;
};

class FakeTray : public wb::TrayBackend {
 public:
  explicit FakeTray(TrayCalls& calls) : m_calls(calls) {}
  bool add(const QIcon&, const QString&) override {
    ++m_calls.adds;
    return m_calls.available;
  }
  bool remove() override { return true; }
  void setIcon(const QIcon&) override {}
  void setToolTip(const QString&) override {}
  bool setMenu(QMenu*) override { return false; }
  void showMessage(const QString&, const QString&, wb::TrayMessageKind) override {}

 private:
  // This is a reference into the fixture's TrayCalls, which outlives every form built inside a
  // test body.
  TrayCalls& m_calls;
};

// A main window the way the program builds one: controls on the form, then
// the create handlers.
class MainWindow : public TQVAppMainFormB {
 public:
  // The controls go onto pnlToolBar, which must already exist once the base constructor returns.
  // The hints and the tray backend are set before CreateForm runs.
  explicit MainWindow(TrayCalls& calls) {
    setObjectName("frmMain");
    setWindowTitle("frmMain");
    // After CreateForm the size test expects 540x430, so the form adds 20 wide and 46 high to this
    // minimum.
    setMinimumSize(520, 384);
    txtPort = new QLineEdit(pnlToolBar);
    txtPort->setGeometry(156, 5, 41, 20);
    // This hint has no bar, so the status bar shows the whole text when the pointer enters the
    // control.
    wb::setHint(txtPort, QStringLiteral("启动HTTP服务的端口"));
    txtNoLong = new QLineEdit(pnlToolBar);
    txtNoLong->setGeometry(204, 5, 41, 20);
    // Nothing follows the bar, so entering this control leaves the status bar at the ready text,
    // as the hint test checks.
    wb::setHint(txtNoLong, QStringLiteral("only short|"));
    setTrayBackend(std::make_unique<FakeTray>(calls));
    CreateForm();
  }
  QLineEdit* txtPort;
  QLineEdit* txtNoLong;
  // closeRequests counts every closeEvent. allowClose decides whether the event stays accepted
  // (the window closes) or is ignored (it stays).
  int closeRequests = 0;
  bool allowClose = false;

 protected:
  void closeEvent(QCloseEvent* event) override {
    ++closeRequests;
    if (!allowClose) event->ignore();
  }
};

// Helpers deliver events synchronously through sendEvent, so the form's reaction can be checked on
// the very next line.
class MainForm : public ::testing::Test {
 protected:
  static void enter(QWidget* w) {
    // The local and window positions are both (1,1). The global position comes from mapToGlobal so
    // all three agree.
    QEnterEvent e(QPointF(1, 1), QPointF(1, 1), QPointF(w->mapToGlobal(QPoint(1, 1))));
    QApplication::sendEvent(w, &e);
  }
  static void leave(QWidget* w) {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
  }
  static void minimise(QWidget* w) {
    // OR-ing in the minimised flag keeps the rest of the window state. processEvents lets the form
    // react, for example by hiding to the tray, before the caller checks.
    w->setWindowState(w->windowState() | Qt::WindowMinimized);
    QApplication::processEvents();
  }
  // gtest builds a fresh fixture for each test, so adds starts at 0 and available at true every
  // time.
  TrayCalls m_calls;
};

// Expects the form to fill the screen's available geometry less 8 px on each side. After show,
// both panels sit in ClientPanel: the tool bar is 30 px at the top and the status bar 23 px at the
// bottom (a 400 px panel puts it at y 377).
TEST_F(MainForm, SizedToTheWorkAreaWithPanelsInTheClientPanel) {
  MainWindow form(m_calls);
  const QRect wa = form.screen()->availableGeometry();
  EXPECT_EQ(form.geometry(), wa.adjusted(8, 8, -8, -8));
  EXPECT_EQ(form.windowTitle(), wb::applicationTitle());
  form.show();
  QWidget* panel = form.ClientPanel();
  // The panel checks below only hold when the skin is on, so the test stops here otherwise.
  ASSERT_TRUE(form.Skinned());
  EXPECT_EQ(form.pnlToolBar->parentWidget(), panel);
  EXPECT_EQ(form.pnlToolBar->geometry(), QRect(0, 0, panel->width(), 30));
  EXPECT_EQ(form.pnlStatusBar->geometry(), QRect(0, panel->height() - 23, panel->width(), 23));
  EXPECT_EQ(form.minimumSize(), QSize(540, 430));
}

TEST_F(MainForm, StatusBarShowsTheLongHintOrReady) {
  MainWindow form(m_calls);
  form.show();
  // kReadyText holds UTF-8 bytes, hence fromUtf8 rather than a Latin-1 conversion.
  const QString ready = QString::fromUtf8(wb::kReadyText);
  enter(form.txtPort);
  EXPECT_EQ(form.pnlStatusBar->text(), QStringLiteral("启动HTTP服务的端口"));
  leave(form.txtPort);
  EXPECT_EQ(form.pnlStatusBar->text(), ready);
  // Title-bar buttons carry their own long hint, not only the controls placed on the form.
  enter(form.MaxButton());
  EXPECT_EQ(form.pnlStatusBar->text(), QStringLiteral("将窗口最大化以占满桌面"));
  leave(form.MaxButton());
  enter(form.txtNoLong);
  EXPECT_EQ(form.pnlStatusBar->text(), ready);
}

// Expects a second ShowTrayIcon(true) not to call add again, and the tip to equal the window
// title.
TEST_F(MainForm, MinimisingHidesToTheTrayAndActivationRestores) {
  MainWindow form(m_calls);
  form.show();
  form.ShowTrayIcon(true);
  form.ShowTrayIcon(true);
  EXPECT_EQ(m_calls.adds, 1);
  ASSERT_TRUE(form.TrayIconShown());
  EXPECT_EQ(form.trayIcon().tip(), form.windowTitle());

  // Each pass minimises afresh, so both Trigger and DoubleClick are checked starting from a hidden
  // window.
  for (wb::TrayEvent restore : {wb::TrayEvent::Trigger, wb::TrayEvent::DoubleClick}) {
    minimise(&form);
    EXPECT_FALSE(form.isVisible());
    form.TrayNotifyMessage(wb::TrayEvent::Context);  // no menu: nothing
    EXPECT_FALSE(form.isVisible());
    form.TrayNotifyMessage(restore);
    EXPECT_TRUE(form.isVisible());
    // Restoring must clear the minimised state as well as show the window.
    EXPECT_FALSE(form.isMinimized());
  }
}

// With add failing, no icon is shown and minimising keeps the window on screen. RestoreFromTray
// still clears the minimised state.
TEST_F(MainForm, WithoutATrayMinimisingKeepsTheWindow) {
  m_calls.available = false;
  MainWindow form(m_calls);
  form.show();
  form.ShowTrayIcon(true);
  EXPECT_FALSE(form.TrayIconShown());
  minimise(&form);
  EXPECT_TRUE(form.isVisible());
  form.RestoreFromTray();
  EXPECT_FALSE(form.isMinimized());
}

TEST_F(MainForm, TrayMenuTogglesTheWindowCarriesItsEntriesAndExitsThroughClose) {
  MainWindow form(m_calls);
  QAction start(QStringLiteral("启动(&U)"));
  int started = 0;
  QObject::connect(&start, &QAction::triggered, [&] { ++started; });
  // The returned menu is the form's TrayMenu, so later checks can use either pointer.
  QMenu* menu = form.createTrayMenu({&start});
  ASSERT_EQ(menu, form.TrayMenu);
  form.ShowTrayIcon(true);

  QStringList texts;
  // Separators are skipped so that only labelled entries are compared, in order.
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) texts << a->text();
  EXPECT_EQ(texts, (QStringList{"显示主窗口", "启动(&U)", "退出"}));

  // Show, then hide again from the same entry, whose text follows.
  form.trayShowAction()->trigger();
  // The form was never shown in this test, so the first trigger shows it and the entry's text
  // turns to the hide label.
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.trayShowAction()->text(), QStringLiteral("隐藏主窗口"));
  form.trayShowAction()->trigger();
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.trayShowAction()->text(), QStringLiteral("显示主窗口"));

  // The caller's action keeps its own connections after it is placed in the tray menu.
  start.trigger();
  EXPECT_EQ(started, 1);

  // The context click opens the menu itself when the host does not.
  form.TrayNotifyMessage(wb::TrayEvent::Context);
  // FakeTray's setMenu returned false, so the form pops the menu up itself.
  EXPECT_TRUE(menu->isVisible());
  // The menu is hidden again so the exit steps do not run with a popup open.
  menu->hide();

  // 退出 shows the window and closes it the way its close button does: a
  // refused close leaves it on screen.
  form.trayExitAction()->trigger();
  // The exit entry goes through closeEvent; here the event was ignored, so the window stays
  // visible.
  EXPECT_EQ(form.closeRequests, 1);
  EXPECT_TRUE(form.isVisible());
  form.allowClose = true;
  form.trayExitAction()->trigger();
  EXPECT_EQ(form.closeRequests, 2);
  EXPECT_FALSE(form.isVisible());

  // A second call replaces the window's entries only.
  form.createTrayMenu({});
  // The old menu pointer is read again, so the test expects the second call to reuse the same
  // QMenu and drop the earlier caller entries.
  texts.clear();
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) texts << a->text();
  EXPECT_EQ(texts, (QStringList{"显示主窗口", "退出"}));
}

TEST_F(MainForm, StatusTextIsShortenedToTheRoomLeftOfTheStatusBarControls) {
  MainWindow form(m_calls);
  form.show();
  auto* link = new QLabel(QStringLiteral("打开站点"), form.pnlStatusBar);
  // The label is placed 150 px left of the bar's right end and is 62 wide, so the text must end
  // before its x.
  link->setGeometry(form.pnlStatusBar->width() - 150, 2, 62, 19);
  link->show();
  // 200 characters are far wider than the bar, which forces the shortening.
  const QString longText = QString(200, QLatin1Char('x'));
  form.pnlStatusBar->setText(longText);
  EXPECT_EQ(form.pnlStatusBar->text(), longText);  // the whole text is kept
  const QString shown = form.pnlStatusBar->shownText();
  EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
  EXPECT_LT(form.pnlStatusBar->shownTextRect().right(), link->x());
  EXPECT_FALSE(form.pnlStatusBar->shownTextRect().intersects(link->geometry()));

  // Hiding the control gives its room back; a short text is not shortened.
  link->hide();
  // With the label hidden, the room for text reaches past where the label's right edge was.
  EXPECT_GT(form.pnlStatusBar->textRoom().right(), link->geometry().right());
  form.pnlStatusBar->setText(QStringLiteral("就绪."));
  EXPECT_EQ(form.pnlStatusBar->shownText(), QStringLiteral("就绪."));
}

// Expects a form that was never shown to appear on a tray Trigger once the icon is up.
TEST_F(MainForm, HiddenAtStartTheTrayShowsIt) {
  MainWindow form(m_calls);
  form.ShowTrayIcon(true);
  EXPECT_FALSE(form.isVisible());
  form.TrayNotifyMessage(wb::TrayEvent::Trigger);
  EXPECT_TRUE(form.isVisible());
}

}  // namespace
