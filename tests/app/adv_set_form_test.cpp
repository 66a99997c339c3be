// SPDX-License-Identifier: MIT
// The settings dialog on the offscreen platform: its layout, the values it
// shows and takes, OK against the ways of cancelling, the autostart entry,
// the log folder chooser, the sharing group with its password dialog, the
// virtual-document hook and the site link's tooltip.
#include "app/wb_simple_setup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

#include "platform/autostart_entry.h"
#include "platform/code_page.h"
#include "platform/profile_file.h"
#include "http/http_server.h"
#include "ui/qv_form.h"
#include "app/password_hash.h"
#include "app/wb_password_form.h"
#include "app/wb_simple_main.h"

namespace {

namespace fs = std::filesystem;

// Turns a UTF-8 literal, such as the Chinese captions compared below, into a QString.
QString u(const char* text) { return QString::fromUtf8(text); }

// Press and release go straight to `to` through sendEvent, so the key has been handled when this
// returns. Return carries "\r" as its text, as a keyboard press does; other keys carry none.
void sendKey(QWidget* to, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Return ? "\r" : QString());
  QApplication::sendEvent(to, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(to, &release);
}

// Types `text` into `to` one character at a time, as the keyboard would.
void typeText(QWidget* to, const QString& text) {
  // Sends presses only, each with Key_unknown and one character as its text, so the characters go
  // through the widget's typed-input path rather than setText. The user-name test relies on this
  // to see ':' and the tab dropped.
  for (const QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(to, &press);
  }
}

// Both boxes of the password dialog filled, then Enter in the second.
void enterPasswords(TWBPasswordForm& p, const QString& first, const QString& second) {
  // The texts are set directly; only the closing Return is a key. It is sent after activating the
  // dialog and focusing the confirm box, so it arrives as a keypress in the focused box would.
  p.txtPassword->setText(first);
  p.txtConfirm->setText(second);
  p.activateWindow();
  p.txtConfirm->setFocus();
  sendKey(p.txtConfirm, Qt::Key_Return);
}

// Each test gets its own temporary folder for the settings file, with XDG_CONFIG_HOME pointed into
// it so the autostart entry lands there too. The main form is built lazily with injected paths,
// addresses, message box and folder chooser, and looping tests reset m_form so the next form()
// reads freshly written settings.
class SetupDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wb::setApplicationTitle(u("HTTP 服务器"));
    // The pid and the test name keep parallel runs and different tests apart, e.g.
    // wb_setup_4242_OpensTheShortDialogFilledFromTheSettings.
    m_dir = fs::temp_directory_path() /
            ("wb_setup_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "Web");
    // The old value, or its absence, is kept so TearDown restores the environment exactly.
    const char* old = std::getenv("XDG_CONFIG_HOME");
    m_oldConfigHome = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("XDG_CONFIG_HOME", (m_dir / "config").c_str(), 1);
  }
  // The form goes first because its destructor writes the settings file, which must happen while
  // the folder and XDG_CONFIG_HOME are still the test's.
  void TearDown() override {
    m_form.reset();
    if (m_oldConfigHome)
      ::setenv("XDG_CONFIG_HOME", m_oldConfigHome->c_str(), 1);
    else
      ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(m_dir);
  }

  // Replaces the settings file, which is closed at the end of the statement; call it before form()
  // builds the window from the file.
  void writeSettings(const std::string& text) { std::ofstream(m_dir / "httpserver.ini") << text; }

  // Builds the main form on first use and returns that one until m_form is reset. Addresses are
  // read from `addresses` when asked, every message box answers IDOK without showing, and the
  // chooser logs each call and answers from chosenFolder.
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
        // An empty chosenFolder means a cancelled chooser: the out parameter gets a path no test
        // expects and false is returned. A dialog that took the folder anyway would then show that
        // path in its log folder box.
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
    // QPointer turns null once the dialog is deleted, which is how the check after btnAdvClick
    // sees that the dialog was freed.
    QPointer<TfrmSetup> seen;
    // A zero-time single shot runs only once the dialog's modal loop is processing events. That
    // lets the visible TfrmSetup be found among the top-level widgets and driven from inside that
    // loop.
    QTimer::singleShot(0, [&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<TfrmSetup*>(w); d && d->isVisible()) seen = d;
      if (!seen) return;  // reported below; nothing else can end the loop
      act(*seen);
      // `seen` is tested again because `act` may already have closed and freed the dialog; a
      // dialog left open is reported and closed so the modal loop ends.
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

  // Clicks "设置访问密码..." in `d` (with the cheap hash cost); `act` gets the
  // password dialog while it is shown modally and has to end it. Returns
  // whether the dialog was shown.
  static bool runPasswordDialog(TfrmSetup& d, const std::function<void(TWBPasswordForm&)>& act) {
    bool shown = false;
    QTimer timer;  // dies with this call, so it never fires outside it
    timer.setSingleShot(true);
    // The timer is started before the click but fires inside the password dialog's modal loop. The
    // dialog is found as a child of `d`, and `shown` stays false when none is visible.
    QObject::connect(&timer, &QTimer::timeout, [&] {
      auto* p = d.findChild<TWBPasswordForm*>();
      if (!p || !p->isVisible()) return;
      shown = true;
      act(*p);
      if (p->isVisible() && p->ModalResult() == wb::mrNone) {
        ADD_FAILURE() << "the password dialog is still open";
        p->close();
      }
    });
    timer.start(0);
    // Set just before the click so the hash made when a password is accepted is cheap; a new
    // TfrmSetup starts with the interactive cost.
    d.passwordCost = wb::PasswordHashCost::minimal();
    d.btnSetPassword->click();
    EXPECT_EQ(d.findChild<TWBPasswordForm*>(), nullptr) << "the password dialog was not freed";
    return shown;
  }

  // Reads `key` from [Application] in the file on disk, which the form writes when it is
  // destroyed. An absent key reads "(none)", which tells it apart from an empty value.
  std::string settingsValue(const char* key) const {
    return wb::ProfileFile((m_dir / "httpserver.ini").string())
        .value("Application", key)
        .value_or("(none)");
  }

  struct ChooserCall {
    QString caption;
    QString folder;
  };

  // Declared first, so the UTF-8 code page is in force before the other members exist and stays
  // until after the form is gone.
  wb::ScopedCodePage m_utf8{wb::CodePage::utf8()};
  fs::path m_dir;
  std::optional<std::string> m_oldConfigHome;
  // These answer the form's local address query; the tooltip test looks for the second.
  std::vector<std::string> addresses{"127.0.0.1", "192.168.7.9"};
  QString chosenFolder;
  std::vector<ChooserCall> chooserCalls;
  std::unique_ptr<TfrmMain> m_form;
};

TEST_F(SetupDialogTest, OpensTheShortDialogFilledFromTheSettings) {
  // The log path is non-ASCII, and the second [Virtual] value holds an '=' of its own. The line
  // splits at its first '=', giving /b and X.Y=Z.
  writeSettings(
      "[Application]\nShowLog=0\nLogToFile=1\nFileBrow=1\nLogFilePath=/var/log/站点\n"
      "[Virtual]\n/demo=Some.Application\n/b=X.Y=Z\n");
  // [Virtual] is read again when the dialog opens.
  form();
  // Appended to [Virtual], the file's last section, after the form has read the file; it must show
  // as the third row.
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

// One way of ending the dialog: a label for SCOPED_TRACE, the action, and whether that way applies
// the dialog's values.
struct CloseWay {
  const char* label;
  std::function<void(TfrmSetup&)> close;
  bool takesValues;
};

// The ways to end the settings dialog: two take its values, three do not.
const std::vector<CloseWay>& closeWays() {
  static const std::vector<CloseWay> ways{
      {"OK button", [](TfrmSetup& d) { d.btnOK->click(); }, true},
      {"Enter in the log folder box",
       [](TfrmSetup& d) {
         // Activating the dialog and focusing the box first makes the Return reach the focused box
         // of the active window, as a keypress would; that Return counts as OK.
         d.activateWindow();
         d.txtLogFilePath->setFocus();
         sendKey(d.txtLogFilePath, Qt::Key_Return);
       },
       true},
      {"Cancel button", [](TfrmSetup& d) { d.btnCancel->click(); }, false},
      {"Escape", [](TfrmSetup& d) { sendKey(&d, Qt::Key_Escape); }, false},
      {"close button", [](TfrmSetup& d) { d.close(); }, false},
  };
  return ways;
}

TEST_F(SetupDialogTest, OnlyOkTakesTheValuesAndTouchesTheAutostartEntry) {
  for (const CloseWay& way : closeWays()) {
    SCOPED_TRACE(way.label);
    // A fresh form for each way, built from the settings written below, so no way sees another's
    // changes.
    m_form.reset();
    // Removing the redirected config folder drops the autostart entry an earlier way created.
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
  // Building the form with AutoStart=1 already writes the entry.
  ASSERT_TRUE(fs::exists(autostartFile()));

  // Unchanged: the entry was rewritten when the dialog opened, not on OK.
  runDialog([&](TfrmSetup& d) {
    EXPECT_TRUE(d.chkAutoStart->isChecked());
    // Deleted while the dialog is open; OK keeps the choice, so nothing writes the entry again.
    fs::remove(autostartFile());
    d.btnOK->click();
  });
  EXPECT_FALSE(fs::exists(autostartFile()));

  // Opening the dialog recreates the entry deleted above, as the first check inside shows; Cancel
  // then leaves both the setting and the entry.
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

TEST_F(SetupDialogTest, SharingChangesAndANewPasswordCountOnlyOnOk) {
  const std::string oldHash = wb::hashPassword("旧密码", wb::PasswordHashCost::minimal());
  for (const CloseWay& way : closeWays()) {
    SCOPED_TRACE(way.label);
    m_form.reset();
    // There is no AuthScope key, so the dialog starts at every-request (0); the changes below set
    // 1, uploads only.
    writeSettings("[Application]\nPasswordHash=" + oldHash + "\nUserName=old\n");

    runDialog([&](TfrmSetup& d) {
      EXPECT_TRUE(d.HasPassword());
      EXPECT_EQ(d.txtUserName->text(), "old");
      EXPECT_TRUE(d.rbAuthEveryRequest->isChecked());
      d.chkAllowUpload->setChecked(true);
      d.chkAllowZip->setChecked(true);
      d.txtUserName->setText(u("张三"));
      d.rbAuthUploadsOnly->setChecked(true);
      // The new password is held by the setup dialog until it ends; only the ways that take values
      // store its hash.
      EXPECT_TRUE(runPasswordDialog(
          d, [](TWBPasswordForm& p) { enterPasswords(p, u("新 密码"), u("新 密码")); }));
      EXPECT_TRUE(d.HasPassword());
      way.close(d);
    });

    const bool taken = way.takesValues;
    const wb::ServerSettings& s = form().Settings;
    EXPECT_EQ(s.AllowUpload, taken);
    EXPECT_EQ(s.AllowZip, taken);
    EXPECT_EQ(s.UserName, taken ? "张三" : "old");
    EXPECT_EQ(s.AuthScope, taken ? 1 : 0);
    EXPECT_EQ(wb::verifyPassword(s.PasswordHash, "新 密码"), taken);
    EXPECT_EQ(s.PasswordHash == oldHash, !taken);

    // Written to the file when the window goes, the password only as its hash.
    const std::string hash = s.PasswordHash;
    m_form.reset();
    EXPECT_EQ(settingsValue("PasswordHash"), hash);
    // When the values are not taken, these keys stay absent from the file, which had none of them.
    EXPECT_EQ(settingsValue("AllowUpload"), taken ? "1" : "(none)");
    EXPECT_EQ(settingsValue("AuthScope"), taken ? "1" : "(none)");
    std::ifstream file(m_dir / "httpserver.ini");
    const std::string text{std::istreambuf_iterator<char>(file), {}};
    // The plain password must appear nowhere in the file.
    EXPECT_EQ(text.find("新 密码"), std::string::npos);
  }
}

TEST_F(SetupDialogTest, ClearedPasswordIsGoneOnlyAfterOk) {
  const std::string hash = wb::hashPassword("x", wb::PasswordHashCost::minimal());
  for (const bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    m_form.reset();
    writeSettings("[Application]\nPasswordHash=" + hash + "\nAuthScope=1\n");

    runDialog([&](TfrmSetup& d) {
      EXPECT_TRUE(d.btnClearPassword->isEnabled());
      EXPECT_TRUE(d.rbAuthUploadsOnly->isChecked());
      EXPECT_TRUE(d.rbAuthUploadsOnly->isEnabled());
      EXPECT_EQ(d.lblPasswordState->text(), u("已设置访问密码"));
      // Clearing disables the controls that need a password at once, but the stored hash stays
      // until the dialog ends.
      d.btnClearPassword->click();
      EXPECT_FALSE(d.HasPassword());
      EXPECT_FALSE(d.btnClearPassword->isEnabled());
      EXPECT_FALSE(d.rbAuthUploadsOnly->isEnabled());
      EXPECT_FALSE(d.txtUserName->isEnabled());
      EXPECT_EQ(d.lblPasswordState->text(), u("未设置访问密码"));
      (ok ? d.btnOK : d.btnCancel)->click();
    });

    EXPECT_EQ(form().Settings.PasswordHash, ok ? "" : hash);
    EXPECT_EQ(form().Settings.AuthScope, 1);  // kept for the next password
    m_form.reset();
    // After OK the key holds an empty value rather than being missing, so it reads "" and not
    // "(none)".
    EXPECT_EQ(settingsValue("PasswordHash"), ok ? "" : hash);
  }
}

TEST_F(SetupDialogTest, PasswordDialogRefusesMismatchAndCancelKeepsThePassword) {
  const std::string hash = wb::hashPassword("old", wb::PasswordHashCost::minimal());
  writeSettings("[Application]\nPasswordHash=" + hash + "\n");
  runDialog([&](TfrmSetup& d) {
    EXPECT_TRUE(runPasswordDialog(d, [](TWBPasswordForm& p) {
      // The texts do not match, so the Return is refused and only the Escape below ends the
      // dialog.
      enterPasswords(p, u("一二三"), u("一二四"));
      EXPECT_TRUE(p.isVisible());
      EXPECT_EQ(p.ModalResult(), wb::mrNone);
      EXPECT_FALSE(p.lblMismatch->isHidden());
      EXPECT_FALSE(p.btnOK->isEnabled());
      sendKey(p.txtConfirm, Qt::Key_Escape);
    }));
    EXPECT_TRUE(d.HasPassword());
    // Matching, but cancelled.
    EXPECT_TRUE(runPasswordDialog(d, [](TWBPasswordForm& p) {
      p.txtPassword->setText("same");
      p.txtConfirm->setText("same");
      p.btnCancel->click();
    }));
    EXPECT_TRUE(d.HasPassword());
    EXPECT_TRUE(d.btnClearPassword->isEnabled());
    // With neither a set nor a clear pending, OK leaves the stored hash as it was loaded.
    d.btnOK->click();
  });
  EXPECT_EQ(form().Settings.PasswordHash, hash);
}

TEST_F(SetupDialogTest, LogFolderChooserStartsAtTheTextAndOnlyAConfirmedChoiceReplacesIt) {
  writeSettings("[Application]\nLogFilePath=/srv/日志\n");
  runDialog([&](TfrmSetup& d) {
    // chosenFolder is still empty, so the chooser cancels after writing its stray path, which must
    // not reach the box.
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
  // Built on its own, without a main form; the listed geometries are relative to ClientPanel, the
  // parent of every listed control.
  TfrmSetup d;
  // The short panel is 279 high, yet the hidden table keeps a rect reaching y 361 (160 + 201),
  // because only the visible controls are packed into the panel.
  EXPECT_EQ(d.ClientPanel()->size(), QSize(512, 279));
  const struct {
    QWidget* control;
    QRect place;
  } places[] = {
      {d.lblLogFilePath, {35, 45, 78, 12}}, {d.btnBrow, {474, 41, 23, 20}},
      {d.chkLogToFile, {16, 21, 153, 15}},  {d.txtLogFilePath, {116, 41, 356, 20}},
      {d.vlVirtual, {16, 160, 481, 201}},   {d.chkShowLog, {240, 21, 145, 15}},
      {d.chkFileBrow, {16, 72, 193, 15}},   {d.chkAutoStart, {240, 72, 201, 15}},
      {d.grpShare, {16, 100, 481, 128}},    {d.btnOK, {172, 242, 80, 22}},
      {d.btnCancel, {259, 242, 80, 22}},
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

  // The sharing group: its controls inside it, none reaching past it.
  EXPECT_EQ(d.grpShare->title(), u("共享"));
  const struct {
    QWidget* control;
    const char* text;
  } shared[] = {
      {d.chkAllowUpload, "允许上传文件"},
      {d.chkAllowZip, "允许打包下载文件夹"},
      {d.btnSetPassword, "设置访问密码..."},
      {d.btnClearPassword, "清除密码"},
      {d.lblPasswordState, "未设置访问密码"},
      {d.lblUserName, "用户名:"},
      {d.txtUserName, ""},
      {d.rbAuthEveryRequest, "所有请求需要密码"},
      {d.rbAuthUploadsOnly, "仅上传需要密码"},
  };
  for (const auto& c : shared) {
    SCOPED_TRACE(c.control->objectName().toStdString());
    EXPECT_EQ(c.control->parentWidget(), d.grpShare);
    // Child geometry is relative to the group, so each rect must fit inside the group's own rect
    // taken from its origin.
    EXPECT_TRUE(QRect(QPoint(0, 0), d.grpShare->size()).contains(c.control->geometry()));
    // property("text") reads the check boxes, buttons, labels, line edit and radio buttons alike.
    const QVariant text = c.control->property("text");
    EXPECT_EQ(text.toString(), u(c.text));
  }
  EXPECT_EQ(d.txtUserName->placeholderText(), u("任意用户名"));
  EXPECT_EQ(d.lblUserName->buddy(), d.txtUserName);
  EXPECT_EQ(d.passwordCost.opsLimit, wb::PasswordHashCost::interactive().opsLimit);
  EXPECT_EQ(d.passwordCost.memLimit, wb::PasswordHashCost::interactive().memLimit);
}

TEST(SetupDialogLayout, BaseDialogShowsTheVirtualDocumentTableInTabOrder) {
  // The base class has the full 496-high panel with the table on top, so the controls below move
  // down: chkShowLog sits at y 237 instead of 21.
  TWBAdvSetForm d;
  EXPECT_EQ(d.ClientPanel()->size(), QSize(512, 496));
  EXPECT_EQ(d.vlVirtual->geometry(), QRect(16, 24, 481, 201));
  EXPECT_EQ(d.chkShowLog->geometry(), QRect(232, 237, 145, 15));
  EXPECT_EQ(d.chkAutoStart->geometry(), QRect(232, 288, 201, 15));
  EXPECT_EQ(d.grpShare->geometry(), QRect(16, 314, 481, 128));
  EXPECT_EQ(d.btnOK->pos(), QPoint(168, 456));
  EXPECT_EQ(d.btnCancel->pos(), QPoint(264, 456));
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
  const std::vector<QWidget*> expected{d.chkLogToFile,     d.txtLogFilePath, d.vlVirtual,
                                       d.chkShowLog,       d.chkFileBrow,    d.chkAutoStart,
                                       d.chkAllowUpload,   d.chkAllowZip,    d.btnSetPassword,
                                       d.btnClearPassword, d.txtUserName,    d.rbAuthEveryRequest,
                                       d.rbAuthUploadsOnly};
  std::vector<QWidget*> order;
  // Walks the focus chain from the first control, keeping only the listed controls, so other
  // widgets between them do not count. It stops after a full turn or once as many as expected were
  // found.
  QWidget* w = d.chkLogToFile;
  do {
    if (std::find(expected.begin(), expected.end(), w) != expected.end()) order.push_back(w);
    w = w->nextInFocusChain();
  } while (w != d.chkLogToFile && order.size() < expected.size());
  EXPECT_EQ(order, expected);
}

TEST(SetupDialogSharing, LoadAndSaveCarryTheSharingFields) {
  // There is no fixture here, so the test sets the UTF-8 code page itself for the user names
  // passing through the dialog.
  const wb::ScopedCodePage utf8{wb::CodePage::utf8()};
  const std::string hash = wb::hashPassword("pw", wb::PasswordHashCost::minimal());
  const struct {
    const char* label;
    bool upload;
    bool zip;
    std::string hash;
    std::string user;
    int scope;
  } rows[] = {
      {"everything on", true, true, hash, "张三", 1},
      {"everything off", false, false, "", "", 0},
      {"password for every request", false, true, hash, "", 0},
      {"uploads without a password", true, false, "", "kept", 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    TWBAdvSetForm d;
    wb::ServerSettings in;
    in.AllowUpload = row.upload;
    in.AllowZip = row.zip;
    in.PasswordHash = row.hash;
    in.UserName = row.user;
    in.AuthScope = row.scope;
    d.LoadSettings(in);

    // Whether a password is set decides whether the clear button, the user name and both scope
    // choices are enabled.
    const bool password = !row.hash.empty();
    EXPECT_EQ(d.chkAllowUpload->isChecked(), row.upload);
    EXPECT_EQ(d.chkAllowZip->isChecked(), row.zip);
    EXPECT_EQ(d.txtUserName->text(), QString::fromStdString(row.user));
    EXPECT_EQ(d.rbAuthUploadsOnly->isChecked(), row.scope == 1);
    EXPECT_EQ(d.rbAuthEveryRequest->isChecked(), row.scope == 0);
    EXPECT_EQ(d.HasPassword(), password);
    EXPECT_EQ(d.lblPasswordState->text(), password ? u("已设置访问密码") : u("未设置访问密码"));
    for (QWidget* w :
         {static_cast<QWidget*>(d.btnClearPassword), static_cast<QWidget*>(d.txtUserName),
          static_cast<QWidget*>(d.rbAuthEveryRequest), static_cast<QWidget*>(d.rbAuthUploadsOnly)})
      EXPECT_EQ(w->isEnabled(), password) << w->objectName().toStdString();
    EXPECT_TRUE(d.btnSetPassword->isEnabled());

    // Back unchanged; PasswordHash is not touched without a set or clear.
    wb::ServerSettings out;
    out.PasswordHash = "untouched";
    d.SaveSettings(out);
    EXPECT_EQ(out.AllowUpload, row.upload);
    EXPECT_EQ(out.AllowZip, row.zip);
    EXPECT_EQ(out.UserName, row.user);
    EXPECT_EQ(out.AuthScope, row.scope);
    EXPECT_EQ(out.PasswordHash, "untouched");

    // Every control changed comes back changed.
    d.chkAllowUpload->setChecked(!row.upload);
    d.chkAllowZip->setChecked(!row.zip);
    d.txtUserName->setText(u("李四"));
    (row.scope == 1 ? d.rbAuthEveryRequest : d.rbAuthUploadsOnly)->setChecked(true);
    d.SaveSettings(out);
    EXPECT_EQ(out.AllowUpload, !row.upload);
    EXPECT_EQ(out.AllowZip, !row.zip);
    EXPECT_EQ(out.UserName, "李四");
    // Checking the other radio button flips the scope: 0 becomes 1 and 1 becomes 0.
    EXPECT_EQ(out.AuthScope, 1 - row.scope);

    // A second load starts afresh: an earlier clear is no longer pending.
    d.btnClearPasswordClick();
    d.LoadSettings(in);
    out.PasswordHash = "untouched";
    d.SaveSettings(out);
    EXPECT_EQ(out.PasswordHash, "untouched");
  }
}

TEST(SetupDialogSharing, UserNameTakesNoColonOrControlCharacter) {
  TWBAdvSetForm d;
  wb::ServerSettings in;
  in.PasswordHash = wb::hashPassword("pw", wb::PasswordHashCost::minimal());
  d.LoadSettings(in);
  ASSERT_TRUE(d.txtUserName->isEnabled());
  // Typed one character at a time; the colon and the tab are dropped and the rest is kept in
  // order.
  typeText(d.txtUserName, u("a:b\t用户"));
  EXPECT_EQ(d.txtUserName->text(), u("ab用户"));
}

TEST(SetupDialogClassSetup, DoubleClickOrEnterHandsTheRowsIdentifierToTheHook) {
  TWBAdvSetForm d;
  // Each line splits at its first '=': column 0 gets the name and column 1 the identifier, so row
  // 1 holds /b and X.Y=Z.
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

  // The dialog is never shown, so the table is sized by hand to give row 1 a real rect to
  // double-click on.
  d.vlVirtual->resize(481, 201);
  d.vlVirtual->setCurrentCell(1, 0);
  // The double-click lands in column 0, yet the hook gets column 1's text.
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
  // Port 0 lets the system pick a free port; the port in use is read back from the first binding.
  form().txtPort->setText("0");
  form().acStart->trigger();
  ASSERT_TRUE(form().Service().HTTPServer().isActive());
  const int port = form().Service().HTTPServer().Bindings().at(0).Port;
  EXPECT_EQ(wb::hint(form().pnlSite), QString("http://localhost:%1/").arg(port));
  const QString tip = form().pnlSite->toolTip();
  EXPECT_TRUE(tip.contains(QString("http://192.168.7.9:%1/").arg(port)))
      << tip.left(120).toStdString();
  EXPECT_TRUE(tip.contains("<img src=\"data:image/png;base64,"));
  // Stopped here so the server is not left running when TearDown destroys the form.
  form().acStopExecute();
}

}  // namespace
