// SPDX-License-Identifier: MIT
// The main window on the offscreen platform: address list, start and stop
// with their log lines and controls, connection lines, the close question,
// the site link, the root chooser and the settings saved at the end.
#include "app/wb_simple_main.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolButton>
#include <QUrl>

#include "platform/code_page.h"
#include "platform/tcp_server.h"
#include "http/http_server.h"
#include "ui/qv_dialogs.h"
#include "ui/link_label.h"
#include "ui/qv_form.h"
#include "ui/tray_icon.h"
#include "app/log_list.h"

namespace {

namespace fs = std::filesystem;

// Connects to 127.0.0.1:port and returns the socket (or -1).
int connectLoopback(int port) {
  // SOCK_CLOEXEC keeps the socket out of any child process started from the test.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // On failure the socket is closed and -1 is returned, so callers only need to check for a
  // negative result.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The local port of a connected socket.
int localPort(int fd) {
  // getsockname gives the port the system chose for the client. The server's log names the peer by
  // this port.
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

// Sends a request and reads the answer until the server closes (bounded).
std::string fetch(int port, const std::string& request) {
  // A failed connect gives an empty answer.
  const int fd = connectLoopback(port);
  if (fd < 0) return {};
  // The 5-second receive timeout means a server that never closes ends the loop with an error
  // instead of hanging. MSG_NOSIGNAL turns a closed peer into a send error, not SIGPIPE.
  timeval timeout{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[4096];
  ssize_t n;
  // recv returns 0 on an orderly close and -1 on timeout. Either one ends the loop, and whatever
  // arrived is returned.
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
    answer.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return answer;
}

class MainFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The title set here appears in the close question and in tray messages.
    wb::setApplicationTitle(QString::fromUtf8("HTTP 服务器"));
    // remove_all clears anything left over under the same name before the folder is made again.
    m_dir = fs::temp_directory_path() /
            ("wb_form_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "Web");
    std::ofstream(m_dir / "Web" / "index.htm") << "<p>hello</p>";
  }
  void TearDown() override {
    // The form goes first, because destroying it writes the settings file into the folder that is
    // removed next.
    m_form.reset();
    fs::remove_all(m_dir);
  }

  TWBMainForm::Environment environment() {
    TWBMainForm::Environment env;
    env.location.programPath = (m_dir / "httpserver").string();
    // The trailing slash matters: with no settings file, the default root is Web under this
    // folder.
    env.location.programFolder = m_dir.string() + "/";
    env.location.settingsFile = (m_dir / "httpserver.ini").string();
    // The form reads local addresses through these lambdas. A test can change `addresses` before
    // the form is built.
    env.localAddresses = [this] { return addresses; };
    // Every message box is recorded, and each returns boxAnswer without showing anything.
    env.messageBox = [this](const QString& text, int flags) {
      boxes.push_back({text, flags});
      return boxAnswer;
    };
    env.chooseFolder = [this](const QString& caption, QString& folder) {
      chooserCaption = caption;
      // An empty chosenFolder stands for a cancelled chooser: it returns false and leaves the
      // folder as it was.
      if (chosenFolder.isEmpty()) return false;
      folder = chosenFolder;
      return true;
    };
    env.openUrl = [this](const QString& url) { openedUrls << url; };
    return env;
  }

  TfrmMain& form() {
    // The form is built on first use. Resetting m_form and calling form() again builds a new one
    // from the current fields and settings file.
    if (!m_form) m_form = std::make_unique<TfrmMain>(environment());
    return *m_form;
  }

  // The texts of the log list after the time stamp and TAB.
  QStringList logTexts() {
    // Processing events first brings in lines the server posted from its own threads.
    QCoreApplication::processEvents();
    QStringList texts;
    // section(TAB, 1) drops the time stamp; a line without a TAB gives an empty string.
    for (int i = 0; i < form().lstLog->lineCount(); ++i)
      texts << form().lstLog->line(i).section(QLatin1Char('\t'), 1);
    return texts;
  }

  // Waits (bounded) until a shown line contains `part`; returns the lines.
  QStringList waitForLine(const QString& part) {
    // Polls every 5 ms for up to 10 seconds. On timeout the last lines are still returned, so the
    // caller's assertions fail with the lines in hand.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    QStringList texts = logTexts();
    while (!texts.join('\n').contains(part) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      texts = logTexts();
    }
    return texts;
  }

  // After starting with port 0, the first binding holds the port the system chose. at(0) throws if
  // there is no binding.
  int boundPort() { return form().Service().HTTPServer().Bindings().at(0).Port; }

  struct Box {
    QString text;
    int flags;
  };

  // The first member is destroyed last. The UTF-8 code page therefore stays in force until after
  // m_form is destroyed.
  wb::ScopedCodePage m_utf8{wb::CodePage::utf8()};
  fs::path m_dir;
  std::vector<std::string> addresses{"10.1.2.3", "127.0.0.1"};
  std::vector<Box> boxes;
  // IDOK confirms the close question unless a test sets another answer.
  int boxAnswer = IDOK;
  QString chosenFolder;
  QString chooserCaption;
  QStringList openedUrls;
  std::unique_ptr<TfrmMain> m_form;
};

QStringList comboItems(const QComboBox* box) {
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  return items;
}

TEST_F(MainFormTest, AddressListStartsWithAllAddressesAndHoldsLoopbackOnce) {
  // The all-addresses entry comes first. Loopback appears once even though the address list
  // already holds it.
  EXPECT_EQ(comboItems(form().cboIP),
            (QStringList{QString::fromUtf8("(全部未分配)"), "10.1.2.3", "127.0.0.1"}));
  EXPECT_EQ(form().cboIP->currentIndex(), 0);

  m_form.reset();
  addresses = {"10.1.2.3"};
  EXPECT_EQ(comboItems(form().cboIP),
            (QStringList{QString::fromUtf8("(全部未分配)"), "127.0.0.1", "10.1.2.3"}));
}

// With no settings file, the form has port 80, the Web root, the start action, a hidden site link
// and 0 as the maximum number of connections.
TEST_F(MainFormTest, StartsStoppedWithTheDefaultsOfAMissingSettingsFile) {
  EXPECT_EQ(form().txtPort->text(), "80");
  EXPECT_EQ(form().txtRoot->text().toStdString(), (m_dir / "Web").string());
  EXPECT_EQ(form().btnService->defaultAction(), form().acStart);
  EXPECT_EQ(form().btnService->text(), QString::fromUtf8("启动(&U)"));
  EXPECT_TRUE(form().pnlSite->isHidden());
  EXPECT_EQ(form().Service().HTTPServer().MaxConnections(), 0);
}

TEST_F(MainFormTest, StartOnAllAddressesShowsTheChosenPortInLineAndSiteLink) {
  // Port 0 lets the system pick a free port, which boundPort reads back.
  form().txtPort->setText("0");
  form().acStart->trigger();
  ASSERT_TRUE(form().Service().HTTPServer().isActive());
  const int port = boundPort();
  ASSERT_NE(port, 0);
  EXPECT_EQ(logTexts().value(0), QString::fromUtf8("HTTP 侦听启动在 0.0.0.0:%1 [0]").arg(port));
  EXPECT_EQ(wb::hint(form().pnlSite), QString("http://localhost:%1/").arg(port));
  EXPECT_FALSE(form().pnlSite->isHidden());
  EXPECT_EQ(form().btnService->defaultAction(), form().acStop);
  EXPECT_EQ(form().btnService->text(), QString::fromUtf8("停止(&D)"));
  // While listening, the address, port, root, browse and advanced controls are disabled.
  for (QWidget* w : {static_cast<QWidget*>(form().cboIP), static_cast<QWidget*>(form().txtPort),
                     static_cast<QWidget*>(form().txtRoot), static_cast<QWidget*>(form().btnBrow),
                     static_cast<QWidget*>(form().btnAdv)})
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();

  // An HTTP/1.0 request makes the server close after its answer, so fetch's loop ends without the
  // timeout.
  EXPECT_NE(fetch(port, "GET /index.htm HTTP/1.0\r\n\r\n").find("<p>hello</p>"), std::string::npos);
  // The transfer line comes from a server thread, so the test waits for it. Its 12 bytes are the
  // size of index.htm.
  EXPECT_TRUE(waitForLine(QString::fromUtf8("传送文档 12 字节(共 12 字节)"))
                  .join('\n')
                  .contains(QString::fromUtf8("GET /index.htm，传送文档")));

  // The form itself is hidden, so the link is shown directly before it is clicked. The release
  // opens the URL through env.openUrl.
  form().pnlSite->show();
  QMouseEvent click(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                    Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(form().pnlSite, &click);
  EXPECT_EQ(openedUrls, QStringList{QString("http://localhost:%1/").arg(port)});
}

TEST_F(MainFormTest, NonNumericPortFallsBackToTheDefaultPort) {
  // A non-numeric port text falls back to the default port, here set to 0, so the start can still
  // bind.
  form().Service().HTTPServer().setDefaultPort(0);  // the system's choice stands in for 80
  form().txtPort->setText("web");
  form().cboIP->setCurrentIndex(form().cboIP->findText("127.0.0.1"));
  form().acStart->trigger();
  ASSERT_TRUE(form().Service().HTTPServer().isActive());
  EXPECT_EQ(logTexts().value(0),
            QString::fromUtf8("HTTP 侦听启动在 127.0.0.1:%1 [0]").arg(boundPort()));
}

TEST_F(MainFormTest, MissingRootLogsAndLeavesTheControlsAlone) {
  // A root that does not exist stops the start. It logs two lines and leaves the controls enabled
  // and the site link hidden.
  const QString missing = QString::fromStdString((m_dir / "nowhere").string());
  form().txtRoot->setText(missing);
  form().acStart->trigger();
  EXPECT_FALSE(form().Service().HTTPServer().isActive());
  const QString remedy =
      QString::fromUtf8("请先创建这个文件夹，或选择一个已有的文件夹作为网站根目录。");
  EXPECT_EQ(logTexts(),
            (QStringList{QString::fromUtf8("网站根目录 %1 不存在，HTTP 服务不能启动").arg(missing),
                         remedy}));
  EXPECT_TRUE(boxes.empty());  // the window is hidden: the log is enough
  EXPECT_EQ(form().btnService->defaultAction(), form().acStart);
  EXPECT_TRUE(form().txtRoot->isEnabled());
  EXPECT_TRUE(form().pnlSite->isHidden());
}

// The command line's values: shown in the window and used for the run,
// while the settings file keeps its own.
TEST_F(MainFormTest, RunValuesShowAndTheFileKeepsItsOwn) {
  // The file says port 81 and root /srv/x, while the command line gives other values. Those values
  // fill the window and the run.
  std::ofstream(m_dir / "httpserver.ini") << "[Application]\nBindPort=81\nSiteRoot=/srv/x\n";
  TWBMainForm::Environment env = environment();
  env.location.overrides.BindIP = "10.1.2.3";
  env.location.overrides.BindPort = "9090";
  env.location.overrides.SiteRoot = (m_dir / "Web").string();
  m_form = std::make_unique<TfrmMain>(std::move(env));
  EXPECT_EQ(form().cboIP->currentText(), "10.1.2.3");
  EXPECT_EQ(form().txtPort->text(), "9090");
  EXPECT_EQ(form().txtRoot->text(), QString::fromStdString((m_dir / "Web").string()));
  // Saving must not write the command-line values: 81 and /srv/x stay, no BindIP appears, and
  // ShowLog=1 is written with its default.
  m_form.reset();  // saves

  std::ifstream in(m_dir / "httpserver.ini");
  const std::string ini((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(ini.find("BindPort=81\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("SiteRoot=/srv/x\n"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("BindIP"), std::string::npos) << ini;
  EXPECT_NE(ini.find("ShowLog=1\n"), std::string::npos) << ini;
}

TEST_F(MainFormTest, TakenPortLogsTheFailureAndKeepsTheStartButton) {
  // The holder listens on a loopback port the system chose. The form is then pointed at the same
  // port, so its bind fails.
  THtTCPServer holder;
  holder.Bindings().push_back({"127.0.0.1", 0});
  holder.setActive(true);
  form().cboIP->setCurrentIndex(form().cboIP->findText("127.0.0.1"));
  form().txtPort->setText(QString::number(holder.Bindings().at(0).Port));
  form().show();  // pressed by a user: the reason comes in a box as well
  form().acStart->trigger();
  EXPECT_FALSE(form().Service().HTTPServer().isActive());
  // The form names the program and process id that hold the port. Here that is this test process.
  const QString why =
      QString::fromUtf8(
          "端口 %1 已被程序 “app_tests”（进程号 %2）占用。请先关闭该程序，或改用其他端口。")
          .arg(holder.Bindings().at(0).Port)
          .arg(::getpid());
  EXPECT_EQ(
      logTexts(),
      (QStringList{QString::fromUtf8("HTTP 侦听启动异常 EHtCouldNotBindSocket，错误信息为: "
                                     "\"Could not bind socket. Address and port are already in "
                                     "use.\""),
                   why}));
  // The form is shown, so the same reason also comes in exactly one warning box.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, why);
  EXPECT_EQ(boxes[0].flags, MB_ICONWARNING);
  EXPECT_EQ(form().btnService->defaultAction(), form().acStart);
  EXPECT_TRUE(form().txtPort->isEnabled());
}

TEST_F(MainFormTest, StopLogsItsLineAndEnablesTheControls) {
  form().txtPort->setText("0");
  form().acStart->trigger();
  ASSERT_TRUE(form().Service().HTTPServer().isActive());
  // The button runs its default action, which acStop has become.
  form().btnService->click();
  EXPECT_FALSE(form().Service().HTTPServer().isActive());
  EXPECT_EQ(logTexts().value(1), QString::fromUtf8("HTTP 侦听停止."));
  EXPECT_EQ(form().btnService->defaultAction(), form().acStart);
  EXPECT_TRUE(form().btnAdv->isEnabled());
  EXPECT_TRUE(form().pnlSite->isHidden());
}

TEST_F(MainFormTest, ClientClosingWithoutRequestGivesConnectFailureAndDisconnectLines) {
  form().txtPort->setText("0");
  form().acStart->trigger();
  // The client connects and closes without sending a request.
  const int fd = connectLoopback(boundPort());
  ASSERT_GE(fd, 0);
  // The server names the peer by the client's local port, so the expected text is built from it.
  const QString peer = QString("127.0.0.1:%1").arg(localPort(fd));
  ::close(fd);
  const QStringList texts = waitForLine(peer + QString::fromUtf8(" 断开连接"));
  // Four lines: start, connect, the exception for the closed connection, and disconnect.
  ASSERT_EQ(texts.size(), 4) << texts.join('\n').toStdString();
  EXPECT_EQ(texts[1], peer + QString::fromUtf8(" 连接"));
  EXPECT_EQ(texts[2], peer + QString::fromUtf8(
                                 " 异常 EHtConnClosedGracefully，错误信息为: \"Connection Closed "
                                 "Gracefully.\""));
  EXPECT_EQ(texts[3], peer + QString::fromUtf8(" 断开连接"));
}

TEST_F(MainFormTest, ShowLogOffHidesConnectAndDisconnectLines) {
  // The file turns ShowLog off and asks for port 0. The connect and disconnect lines are left out,
  // but the exception is still logged.
  std::ofstream(m_dir / "httpserver.ini") << "[Application]\nShowLog=0\nBindPort=0\n";
  form().acStart->trigger();
  const int fd = connectLoopback(boundPort());
  ASSERT_GE(fd, 0);
  const QString peer = QString("127.0.0.1:%1").arg(localPort(fd));
  ::close(fd);
  // The test waits for the exception line before stopping, so the stop line comes last.
  QStringList texts = waitForLine(QString::fromUtf8("异常"));
  form().btnService->click();
  texts = logTexts();
  ASSERT_EQ(texts.size(), 3) << texts.join('\n').toStdString();
  EXPECT_TRUE(texts[0].startsWith(QString::fromUtf8("HTTP 侦听启动在")));
  EXPECT_TRUE(texts[1].startsWith(peer + QString::fromUtf8(" 异常 ")));
  EXPECT_EQ(texts[2], QString::fromUtf8("HTTP 侦听停止."));
}

// With the form shown and not listening, the question is the short one. Cancel makes close return
// false and keeps the window.
TEST_F(MainFormTest, CloseQuestionWhileStoppedIsShortAndCancelKeepsTheWindow) {
  form().show();
  boxAnswer = IDCANCEL;
  EXPECT_FALSE(form().close());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, QString::fromUtf8("真的要退出 \"HTTP 服务器\" 吗？"));
  // The box is asked for as a question with OK and Cancel.
  EXPECT_EQ(boxes[0].flags, MB_ICONQUESTION | MB_OKCANCEL);
  EXPECT_TRUE(form().isVisible());
}

// While listening, the question gains two more sentences after \r separators. The default IDOK
// answer closes the form.
TEST_F(MainFormTest, CloseQuestionWhileListeningWarnsAndOkStopsTheService) {
  form().txtPort->setText("0");
  form().acStart->trigger();
  form().show();
  bool closedSignal = false;
  // formClosed must be emitted when the close goes through.
  QObject::connect(&form(), &TWBMainForm::formClosed, [&] { closedSignal = true; });
  EXPECT_TRUE(form().close());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text,
            QString::fromUtf8(
                "真的要退出 \"HTTP 服务器\" 吗？\r关闭窗体意味着退出程序，相应的服务在"
                "窗体关闭后将不可再用!\r如果您只是不想在桌面上看到窗体，您可以选择最小化。"));
  // Confirming stops the service and logs the stop line.
  EXPECT_FALSE(form().Service().HTTPServer().isActive());
  EXPECT_EQ(logTexts().last(), QString::fromUtf8("HTTP 侦听停止."));
  EXPECT_TRUE(closedSignal);
}

TEST_F(MainFormTest, ClosingTheHiddenWindowAsksNothingAndStopsAtDestruction) {
  form().txtPort->setText("0");
  form().acStart->trigger();
  // A hidden window closes without a question.
  EXPECT_TRUE(form().close());
  EXPECT_TRUE(boxes.empty());
  m_form.reset();
  std::ifstream ini(m_dir / "httpserver.ini");
  std::stringstream text;
  text << ini.rdbuf();
  // Destroying the form saves the port entered, 0, and ShowLog with its default of 1.
  EXPECT_NE(text.str().find("BindPort=0"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("ShowLog=1"), std::string::npos) << text.str();
}

TEST_F(MainFormTest, RootChooserReplacesTheRootOnlyWhenConfirmed) {
  const QString before = form().txtRoot->text();
  // chosenFolder is empty, so the chooser reports a cancel and the root stays the same.
  form().btnBrow->click();
  EXPECT_EQ(chooserCaption, QString::fromUtf8("选择网站根目录"));
  EXPECT_EQ(form().txtRoot->text(), before);
  // A confirmed choice replaces the root text.
  chosenFolder = "/srv/site";
  form().btnBrow->click();
  EXPECT_EQ(form().txtRoot->text(), "/srv/site");
}

TEST_F(MainFormTest, WideningStretchesTheRootBoxAndKeepsButtonsAtTheRight) {
  form().show();
  QWidget* bar = form().btnService->parentWidget();
  const int rootWidth = form().txtRoot->width();
  // Distance from the bar's right edge to the service button's right edge.
  const int serviceGap = bar->width() - form().btnService->geometry().right();
  form().resize(form().width() + 100, form().height());
  QCoreApplication::processEvents();
  // All 100 extra pixels go to the root box. The buttons keep their distance from the right edge,
  // and the port box keeps its x of 156.
  EXPECT_EQ(form().txtRoot->width(), rootWidth + 100);
  EXPECT_EQ(bar->width() - form().btnService->geometry().right(), serviceGap);
  EXPECT_EQ(form().txtPort->x(), 156);
}

}  // namespace

namespace {

// The room a line edit gives its text: the style's contents rectangle less
// the edit's own margin of 2 pixels on each side and 2 more for the cursor
// and rounding at a fractional scale.
int textRoomOf(QLineEdit* edit) {
  QStyleOptionFrame option;
  option.initFrom(edit);
  option.rect = edit->rect();
  // The option gets the frame width the edit has, so the style returns the same contents rectangle
  // the edit uses.
  option.lineWidth = edit->hasFrame()
                         ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit)
                         : 0;
  const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
  // For a 60-pixel contents width with no text margins, the room is 60 − 4 − 2 = 54 pixels.
  return contents.marginsRemoved(edit->textMargins()).width() - 2 * 2 - 2;
}

TEST_F(MainFormTest, PortBoxShowsFiveDigitsWhole) {
  form().show();
  QLineEdit* port = form().txtPort;
  // Each five-digit text has to fit whole in the room the port box gives.
  for (const char* text : {"65535", "88888", "00000"}) {
    SCOPED_TRACE(text);
    EXPECT_LE(port->fontMetrics().horizontalAdvance(QString::fromLatin1(text)), textRoomOf(port))
        << "font " << port->font().family().toStdString() << ", width " << port->width();
  }
  // It still ends before the root label.
  EXPECT_LT(port->geometry().right(), form().lblRoot->x());
}

TEST_F(MainFormTest, FirstControlHasTheFocusAndTabReachesBrowseAndTheSiteLink) {
  form().show();
  EXPECT_EQ(form().focusWidget(), form().cboIP);
  // The controls Tab stops at, in order (the site link only while shown).
  QList<QWidget*> order;
  // Walks the focus chain from cboIP and keeps widgets that take Tab, are enabled and are not
  // windows. It stops after 10 or when the chain comes back to the start, so a looping chain
  // cannot run forever.
  for (QWidget* w = form().cboIP; order.size() < 10; w = w->nextInFocusChain()) {
    if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && !w->isWindow()) order << w;
    if (w->nextInFocusChain() == form().cboIP) break;
  }
  // The site link is included because it is enabled, even though its row is not shown.
  const QList<QWidget*> expected{form().cboIP,   form().txtPort, form().txtRoot,
                                 form().btnBrow, form().lstLog,  form().pnlSite};
  EXPECT_EQ(order, expected);
  // The speed buttons that the mouse uses stay out of the way.
  EXPECT_EQ(form().btnAdv->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(form().btnService->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(form().btnBrow->focusPolicy(), Qt::TabFocus);
  EXPECT_EQ(form().btnBrow->shortcut(), QKeySequence(QStringLiteral("Alt+B")));
}

}  // namespace

namespace {

// A tray that is always there and records what the window does with it.
struct TrayRecord {
  // Each tray message is kept as "title|text|kind", the tooltip as its latest value, and icon
  // changes as a count.
  QStringList messages;
  QString toolTip;
  int iconChanges = 0;
};

// add and remove always succeed, and the menu is never accepted. This lets the form use the tray
// without any real system tray.
class RecordingTray : public wb::TrayBackend {
 public:
  explicit RecordingTray(TrayRecord& record) : m_record(record) {}
  bool add(const QIcon&, const QString& tip) override {
    m_record.toolTip = tip;
    return true;
  }
  bool remove() override { return true; }
  void setIcon(const QIcon&) override { ++m_record.iconChanges; }
  void setToolTip(const QString& tip) override { m_record.toolTip = tip; }
  bool setMenu(QMenu*) override { return false; }
  void showMessage(const QString& title, const QString& text, wb::TrayMessageKind kind) override {
    // The message kind is stored as its integer value.
    m_record.messages << QStringLiteral("%1|%2|%3").arg(title, text).arg(int(kind));
  }

 private:
  TrayRecord& m_record;
};

TEST_F(MainFormTest, InTheTrayAFailedStartIsToldWithItsReason) {
  TrayRecord tray;
  // The recorder is installed before the icon is shown, so every tray call goes to it.
  form().setTrayBackend(std::make_unique<RecordingTray>(tray));
  form().ShowTrayIcon(true);
  const QString missing = QString::fromStdString((m_dir / "nowhere").string());
  form().txtRoot->setText(missing);
  // The start fails on the missing root while the window is hidden, and exactly one critical tray
  // message is sent.
  form().acStart->trigger();  // hidden, as an autostart leaves the window
  QCoreApplication::processEvents();
  ASSERT_EQ(tray.messages.size(), 1);
  // The reason is the log's last line: the explanation after the failure line.
  const int lines = form().lstLog->lineCount();
  ASSERT_GE(lines, 2);
  EXPECT_TRUE(form().lstLog->line(lines - 2).contains(missing));
  // The message title is the application title. Its text is the prefix followed by the last log
  // line without its time stamp.
  EXPECT_EQ(tray.messages[0],
            QStringLiteral("%1|HTTP 服务未能启动：%2|%3")
                .arg(wb::applicationTitle(),
                     form().lstLog->line(lines - 1).section(QLatin1Char('\t'), 1))
                .arg(int(wb::TrayMessageKind::Critical)));

  // While the window is on screen its log says it: no message.
  form().show();
  // With the window shown, a second failed start sends no tray message.
  form().acStart->trigger();
  QCoreApplication::processEvents();
  EXPECT_EQ(tray.messages.size(), 1);
}

TEST_F(MainFormTest, TrayIconAndTooltipFollowTheService) {
  TrayRecord tray;
  form().setTrayBackend(std::make_unique<RecordingTray>(tray));
  form().ShowTrayIcon(true);
  // The tooltip and icon are captured while stopped, so the changes on start and stop can be
  // compared with them.
  const QString tip = form().trayIcon().tip();
  const qint64 stopped = form().trayIcon().icon().cacheKey();
  form().acStart->trigger();
  ASSERT_TRUE(form().Service().isActive());
  const QString site = wb::hint(form().pnlSite);
  // While listening, the tooltip gains a newline and the site address. After the stop it goes back
  // to the plain tip, with the icon changed at least twice.
  EXPECT_EQ(tray.toolTip, tip + QLatin1Char('\n') + site);
  EXPECT_NE(form().trayIcon().icon().cacheKey(), stopped);
  form().acStop->trigger();
  EXPECT_EQ(tray.toolTip, tip);
  EXPECT_GE(tray.iconChanges, 2);
}

TEST_F(MainFormTest, SiteLinkOpensByKeyAndAccelerator) {
  form().show();
  form().acStart->trigger();
  ASSERT_TRUE(form().pnlSite->isVisible());
  const QString site = wb::hint(form().pnlSite);
  // Return on the link opens its URL once.
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(form().pnlSite, &enter);
  EXPECT_EQ(openedUrls, QStringList{site});
  // A click opens it once.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  // A press and release together open it exactly once more, giving two entries.
  QApplication::sendEvent(form().pnlSite, &press);
  QApplication::sendEvent(form().pnlSite, &release);
  EXPECT_EQ(openedUrls, (QStringList{site, site}));
  // The link's accelerator is Alt+O.
  EXPECT_EQ(static_cast<wb::LinkLabel*>(form().pnlSite)->accelerator(),
            QKeySequence(QStringLiteral("Alt+O")));
}

TEST_F(MainFormTest, LogFolderEntryFollowsLoggingToAFile) {
  // Logging to a file in m_dir makes the log menu offer the folder.
  std::ofstream(m_dir / "httpserver.ini")
      << "[Application]\nLogToFile=1\nLogFilePath=" << m_dir.string() << "\n";
  std::unique_ptr<QMenu> menu(form().lstLog->createContextMenu());
  QAction* folder = menu->findChild<QAction*>("acLogOpenFolder");
  ASSERT_NE(folder, nullptr);
  // Triggering the entry hands env.openUrl a file URL. toLocalFile turns that URL back into m_dir.
  folder->trigger();
  ASSERT_EQ(openedUrls.size(), 1);
  EXPECT_EQ(QUrl(openedUrls[0]).toLocalFile(), QString::fromStdString(m_dir.string()));
}

}  // namespace
