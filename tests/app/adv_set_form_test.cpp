// SPDX-License-Identifier: MIT
// The settings dialog on the offscreen platform: its layout, the values it
// shows and takes, OK against the ways of cancelling, the autostart entry,
// the log folder chooser, the virtual-document hook and the site link's
// tooltip.
#include "app/wb_simple_setup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

#include "platform/autostart_entry.h"
#include "platform/code_page.h"
#include "http/http_server.h"
#include "ui/qv_form.h"
#include "app/wb_simple_main.h"

namespace {

namespace fs = std::filesystem;

QString u(const char* text) { return QString::fromUtf8(text); }

void sendKey(QWidget* to, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Return ? "\r" : QString());
  QApplication::sendEvent(to, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(to, &release);
}

class SetupDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wb::setApplicationTitle(u("HTTP 服务器"));
    m_dir = fs::temp_directory_path() /
            ("wb_setup_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "Web");
    const char* old = std::getenv("XDG_CONFIG_HOME");
    m_oldConfigHome = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("XDG_CONFIG_HOME", (m_dir / "config").c_str(), 1);
  }
  void TearDown() override {
    m_form.reset();
    if (m_oldConfigHome)
      ::setenv("XDG_CONFIG_HOME", m_oldConfigHome->c_str(), 1);
    else
      ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(m_dir);
  }

  void writeSettings(const std::string& text) { std::ofstream(m_dir / "httpserver.ini") << text; }

  TfrmMain& form() {
    if (!m_form) {
      TWBMainForm::Environment env;
      env.location.programPath = (m_dir / "httpserver").string();
      env.location.programFolder = m_dir.string() + "/";
      env.location.settingsFile = (m_dir / "httpserver.ini").string();
      env.location.autostartFolder = wb::autostartDirectory();
      env.localAddresses = [this] { return addresses; };
      env.messageBox = [](const QString&, int) { return IDOK; };
      env.chooseFolder = [this](const QString& caption, QString& folder) {
        chooserCalls.push_back({caption, folder});
        if (chosenFolder.isEmpty()) {
          folder = "/must/not/be/taken";
          return false;
        }
        folder = chosenFolder;
        return true;
      };
      m_form = std::make_unique<TfrmMain>(std::move(env));
    }
    return *m_form;
  }

  fs::path autostartFile() const {
    return m_dir / "config" / "autostart" / "QV HTTP SERVER.desktop";
  }

  // Clicks "高级(&A)"; `act` gets the dialog while it is shown modally and
  // has to end it. Checks that the dialog is gone afterwards.
  void runDialog(const std::function<void(TfrmSetup&)>& act) {
    QPointer<TfrmSetup> seen;
    QTimer::singleShot(0, [&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<TfrmSetup*>(w); d && d->isVisible()) seen = d;
      if (!seen) return;  // reported below; nothing else can end the loop
      act(*seen);
      if (seen && seen->isVisible() && seen->ModalResult() == wb::mrNone) {
        ADD_FAILURE() << "the dialog is still open";
        seen->close();
      }
    });
    form().btnAdvClick();
    EXPECT_TRUE(seen.isNull()) << "the dialog was not freed";
    for (QWidget* w : QApplication::topLevelWidgets())
      EXPECT_EQ(qobject_cast<TfrmSetup*>(w), nullptr);
  }

  struct ChooserCall {
    QString caption;
    QString folder;
  };

  wb::ScopedCodePage m_utf8{wb::CodePage::utf8()};
  fs::path m_dir;
  std::optional<std::string> m_oldConfigHome;
  std::vector<std::string> addresses{"127.0.0.1", "192.168.7.9"};
  QString chosenFolder;
  std::vector<ChooserCall> chooserCalls;
  std::unique_ptr<TfrmMain> m_form;
};

TEST_F(SetupDialogTest, OpensTheShortDialogFilledFromTheSettings) {
  writeSettings(
      "[Application]\nShowLog=0\nLogToFile=1\nFileBrow=1\nLogFilePath=/var/log/站点\n"
      "[Virtual]\n/demo=Some.Application\n/b=X.Y=Z\n");
  // [Virtual] is read again when the dialog opens.
  form();
  std::ofstream(m_dir / "httpserver.ini", std::ios::app) << "/late=Late.App\n";

  runDialog([](TfrmSetup& d) {
    EXPECT_EQ(d.windowTitle(), u("高级设置"));
    EXPECT_FALSE(d.chkShowLog->isChecked());
    EXPECT_TRUE(d.chkLogToFile->isChecked());
    EXPECT_TRUE(d.chkFileBrow->isChecked());
    EXPECT_FALSE(d.chkAutoStart->isChecked());
    EXPECT_EQ(d.txtLogFilePath->text(), u("/var/log/站点"));
    EXPECT_TRUE(d.vlVirtual->isHidden());
    ASSERT_EQ(d.vlVirtual->rowCount(), 3);
    EXPECT_EQ(d.vlVirtual->item(0, 0)->text(), "/demo");
    EXPECT_EQ(d.vlVirtual->item(0, 1)->text(), "Some.Application");
    EXPECT_EQ(d.vlVirtual->item(1, 1)->text(), "X.Y=Z");
    EXPECT_EQ(d.vlVirtual->item(2, 0)->text(), "/late");
    d.btnCancel->click();
  });
}

struct CloseWay {
  const char* label;
  std::function<void(TfrmSetup&)> close;
  bool takesValues;
};

TEST_F(SetupDialogTest, OnlyOkTakesTheValuesAndTouchesTheAutostartEntry) {
  const CloseWay ways[] = {
      {"OK button", [](TfrmSetup& d) { d.btnOK->click(); }, true},
      {"Enter in the log folder box",
       [](TfrmSetup& d) {
         d.activateWindow();
         d.txtLogFilePath->setFocus();
         sendKey(d.txtLogFilePath, Qt::Key_Return);
       },
       true},
      {"Cancel button", [](TfrmSetup& d) { d.btnCancel->click(); }, false},
      {"Escape", [](TfrmSetup& d) { sendKey(&d, Qt::Key_Escape); }, false},
      {"close button", [](TfrmSetup& d) { d.close(); }, false},
  };
  for (const CloseWay& way : ways) {
    SCOPED_TRACE(way.label);
    m_form.reset();
    fs::remove_all(m_dir / "config");
    writeSettings(
        "[Application]\nShowLog=1\nLogToFile=0\nFileBrow=0\nAutoStart=0\nLogFilePath=/old\n");
    ASSERT_FALSE(fs::exists(autostartFile()));

    runDialog([&](TfrmSetup& d) {
      d.chkShowLog->setChecked(false);
      d.chkLogToFile->setChecked(true);
      d.chkFileBrow->setChecked(true);
      d.chkAutoStart->setChecked(true);
      d.txtLogFilePath->setText(u("/新/日志"));
      way.close(d);
    });

    const wb::ServerSettings& s = form().Settings;
    EXPECT_EQ(s.ShowLog, !way.takesValues);
    EXPECT_EQ(s.LogToFile, way.takesValues);
    EXPECT_EQ(s.FileBrow, way.takesValues);
    EXPECT_EQ(s.AutoStart, way.takesValues);
    EXPECT_EQ(s.LogFilePath, way.takesValues ? "/新/日志" : "/old");
    EXPECT_EQ(fs::exists(autostartFile()), way.takesValues);
  }
}

TEST_F(SetupDialogTest, AutostartEntryChangesOnlyWhenOkChangedTheChoice) {
  writeSettings("[Application]\nAutoStart=1\n");
  form();
  ASSERT_TRUE(fs::exists(autostartFile()));

  // Unchanged: the entry was rewritten when the dialog opened, not on OK.
  runDialog([&](TfrmSetup& d) {
    EXPECT_TRUE(d.chkAutoStart->isChecked());
    fs::remove(autostartFile());
    d.btnOK->click();
  });
  EXPECT_FALSE(fs::exists(autostartFile()));

  runDialog([&](TfrmSetup& d) {
    EXPECT_TRUE(fs::exists(autostartFile()));
    d.chkAutoStart->setChecked(false);
    d.btnCancel->click();
  });
  EXPECT_TRUE(form().Settings.AutoStart);
  EXPECT_TRUE(fs::exists(autostartFile()));

  runDialog([&](TfrmSetup& d) {
    d.chkAutoStart->setChecked(false);
    d.btnOK->click();
  });
  EXPECT_FALSE(form().Settings.AutoStart);
  EXPECT_FALSE(fs::exists(autostartFile()));
}

TEST_F(SetupDialogTest, LogFolderChooserStartsAtTheTextAndOnlyAConfirmedChoiceReplacesIt) {
  writeSettings("[Application]\nLogFilePath=/srv/日志\n");
  runDialog([&](TfrmSetup& d) {
    d.btnBrow->click();  // cancelled
    EXPECT_EQ(d.txtLogFilePath->text(), u("/srv/日志"));
    chosenFolder = u("/home/用户/logs");
    d.btnBrow->click();
    EXPECT_EQ(d.txtLogFilePath->text(), u("/home/用户/logs"));
    d.btnOK->click();
  });
  ASSERT_EQ(chooserCalls.size(), 2u);
  EXPECT_EQ(chooserCalls[0].caption, u("选择日志文件目录"));
  EXPECT_EQ(chooserCalls[0].folder, u("/srv/日志"));
  EXPECT_EQ(form().Settings.LogFilePath, "/home/用户/logs");
}

TEST(SetupDialogLayout, ShortDialogPacksTheVisibleControls) {
  TfrmSetup d;
  EXPECT_EQ(d.ClientPanel()->size(), QSize(512, 143));
  const struct {
    QWidget* control;
    QRect place;
  } places[] = {
      {d.lblLogFilePath, {35, 45, 78, 12}}, {d.btnBrow, {474, 41, 23, 20}},
      {d.chkLogToFile, {16, 21, 153, 15}},  {d.txtLogFilePath, {116, 41, 356, 20}},
      {d.vlVirtual, {16, 160, 481, 201}},   {d.chkShowLog, {240, 21, 145, 15}},
      {d.chkFileBrow, {16, 72, 193, 15}},   {d.chkAutoStart, {240, 72, 201, 15}},
      {d.btnOK, {172, 106, 80, 22}},        {d.btnCancel, {259, 106, 80, 22}},
  };
  for (const auto& p : places) {
    EXPECT_EQ(p.control->geometry(), p.place) << p.control->objectName().toStdString();
    EXPECT_EQ(p.control->parentWidget(), d.ClientPanel()) << p.control->objectName().toStdString();
  }
  EXPECT_TRUE(d.vlVirtual->isHidden());
  EXPECT_EQ(d.windowTitle(), u("设置"));
  EXPECT_EQ(d.lblLogFilePath->text(), u("日志文件目录:"));
  EXPECT_EQ(d.chkLogToFile->text(), u("将服务日志记录到文件中"));
  EXPECT_EQ(d.chkShowLog->text(), u("在窗体中显示正常日志"));
  EXPECT_EQ(d.chkFileBrow->text(), u("没有默认页时允许目录文件浏览"));
  EXPECT_EQ(d.chkAutoStart->text(), u("随操作系统启动(使用注册表登记)"));
  EXPECT_EQ(d.btnBrow->text(), "...");
  EXPECT_EQ(d.btnBrow->focusPolicy(), Qt::NoFocus);
}

TEST(SetupDialogLayout, BaseDialogShowsTheVirtualDocumentTableInTabOrder) {
  TWBAdvSetForm d;
  EXPECT_EQ(d.ClientPanel()->size(), QSize(512, 360));
  EXPECT_EQ(d.vlVirtual->geometry(), QRect(16, 24, 481, 201));
  EXPECT_EQ(d.chkShowLog->geometry(), QRect(232, 237, 145, 15));
  EXPECT_EQ(d.chkAutoStart->geometry(), QRect(232, 288, 201, 15));
  EXPECT_EQ(d.btnOK->pos(), QPoint(168, 320));
  EXPECT_EQ(d.btnCancel->pos(), QPoint(264, 320));
  EXPECT_FALSE(d.vlVirtual->isHidden());

  QTableWidget& grid = *d.vlVirtual;
  EXPECT_EQ(grid.horizontalHeaderItem(0)->text(), u("虚拟文档名称"));
  EXPECT_EQ(grid.horizontalHeaderItem(1)->text(), u("应用程序标识(PrgID)"));
  EXPECT_EQ(grid.columnWidth(0), 305);
  EXPECT_EQ(grid.columnWidth(1), 170);
  EXPECT_EQ(grid.editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_EQ(grid.selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(grid.horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
  EXPECT_TRUE(grid.showGrid());

  // Tab order: the focusable controls in the designed sequence.
  const std::vector<QWidget*> expected{d.chkLogToFile, d.txtLogFilePath, d.vlVirtual,
                                       d.chkShowLog,   d.chkFileBrow,    d.chkAutoStart};
  std::vector<QWidget*> order;
  QWidget* w = d.chkLogToFile;
  do {
    if (std::find(expected.begin(), expected.end(), w) != expected.end()) order.push_back(w);
    w = w->nextInFocusChain();
  } while (w != d.chkLogToFile && order.size() < expected.size());
  EXPECT_EQ(order, expected);
}

TEST(SetupDialogClassSetup, DoubleClickOrEnterHandsTheRowsIdentifierToTheHook) {
  TWBAdvSetForm d;
  d.AddVirtualLine("/demo=Some.Application");
  d.AddVirtualLine("/b=X.Y=Z");
  d.DoClassSetup();  // no hook: nothing happens

  std::vector<std::pair<QWidget*, QString>> calls;
  d.OnClassSetup = [&](QWidget* dialog, const QString& identifier) {
    calls.emplace_back(dialog, identifier);
  };
  d.vlVirtual->setCurrentCell(-1, -1);
  d.DoClassSetup();  // no current row
  EXPECT_TRUE(calls.empty());

  d.vlVirtual->resize(481, 201);
  d.vlVirtual->setCurrentCell(1, 0);
  const QPoint inRow = d.vlVirtual->visualItemRect(d.vlVirtual->item(1, 0)).center();
  QMouseEvent dbl(QEvent::MouseButtonDblClick, inRow, d.vlVirtual->viewport()->mapToGlobal(inRow),
                  Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(d.vlVirtual->viewport(), &dbl);
  d.vlVirtual->setCurrentCell(0, 1);
  sendKey(d.vlVirtual, Qt::Key_Return);
  sendKey(d.vlVirtual, Qt::Key_Down);  // other keys do nothing

  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], std::make_pair(static_cast<QWidget*>(&d), QString("X.Y=Z")));
  EXPECT_EQ(calls[1], std::make_pair(static_cast<QWidget*>(&d), QString("Some.Application")));
}

TEST_F(SetupDialogTest, SiteLinkTooltipOffersTheLanAddressWhenListeningOnAll) {
  form().txtPort->setText("0");
  form().acStart->trigger();
  ASSERT_TRUE(form().Service().HTTPServer().isActive());
  const int port = form().Service().HTTPServer().Bindings().at(0).Port;
  EXPECT_EQ(wb::hint(form().pnlSite), QString("http://localhost:%1/").arg(port));
  const QString tip = form().pnlSite->toolTip();
  EXPECT_TRUE(tip.contains(QString("http://192.168.7.9:%1/").arg(port)))
      << tip.left(120).toStdString();
  EXPECT_TRUE(tip.contains("<img src=\"data:image/png;base64,"));
  form().acStopExecute();
}

}  // namespace
