// SPDX-License-Identifier: MIT
// TWBAdvSetForm, the settings dialog: log options, folder listings,
// autostart, sharing (uploads, ZIP, the access password) and the
// (read-only) virtual-document table.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QString>

#include "ui/qv_dialogs.h"
#include "app/password_hash.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTableWidget;
class QToolButton;

namespace Ui {
class TWBAdvSetForm;
}
namespace wb {
struct ServerSettings;
}

// The settings dialog (caption "设置", client 512 x 496): the virtual
// documents on top, the log options, the listing and the autostart switch
// below, then the group "共享", OK and Cancel at the bottom. Enter clicks OK
// and Escape Cancel (TQVOKCancelForm). A password set or cleared here is
// pending until SaveSettings, so Cancel drops it with the rest. GUI thread
// only.
class TWBAdvSetForm : public TQVOKCancelForm {
  Q_OBJECT

 public:
  // Calls the application's set-up of one virtual document: the dialog and
  // the document's application identifier.
  using ClassSetupEvent = std::function<void(QWidget* dialog, const QString& identifier)>;
  // Lets the user choose a folder (ChooseFolder's contract).
  using FolderChooser = std::function<bool(const QString& caption, QString& folder)>;

  // Creates the dialog and runs its create handlers.
  explicit TWBAdvSetForm(QWidget* parent = nullptr);
  ~TWBAdvSetForm() override;

  // Controls of the form data, in their designed order.
  QLabel* lblLogFilePath = nullptr;
  QToolButton* btnBrow = nullptr;
  QCheckBox* chkLogToFile = nullptr;
  QLineEdit* txtLogFilePath = nullptr;
  QTableWidget* vlVirtual = nullptr;
  QCheckBox* chkShowLog = nullptr;
  QCheckBox* chkFileBrow = nullptr;
  QCheckBox* chkAutoStart = nullptr;
  // The sharing group: AllowUpload, AllowZip, the password buttons and
  // state, UserName (disabled without a password) and AuthScope (the two
  // radio buttons, disabled without a password).
  QGroupBox* grpShare = nullptr;
  QCheckBox* chkAllowUpload = nullptr;
  QCheckBox* chkAllowZip = nullptr;
  QToolButton* btnSetPassword = nullptr;
  QToolButton* btnClearPassword = nullptr;
  QLabel* lblPasswordState = nullptr;
  QLabel* lblUserName = nullptr;
  QLineEdit* txtUserName = nullptr;
  QRadioButton* rbAuthEveryRequest = nullptr;
  QRadioButton* rbAuthUploadsOnly = nullptr;

  // Empty unless the creator sets it; DoClassSetup then does nothing.
  ClassSetupEvent OnClassSetup;
  // The folder chooser btnBrowClick runs; ChooseFolder unless replaced.
  FolderChooser chooseFolder;
  // The work of the hash btnSetPasswordClick makes (tests lower it).
  wb::PasswordHashCost passwordCost = wb::PasswordHashCost::interactive();

  // Appends one "name=identifier" line to vlVirtual: the name is the text
  // before the first "=", the identifier the text after it.
  void AddVirtualLine(const QString& line);

  // Copies `settings` into the controls: the virtual documents appended to
  // vlVirtual, the switches, the log folder and the sharing group, whose
  // password starts as PasswordHash with nothing pending. Texts of
  // `settings` are in the system code page.
  void LoadSettings(const wb::ServerSettings& settings);
  // Copies the switches, the log folder and the sharing group back into
  // `settings` (vlVirtual is not read back). PasswordHash changes only when
  // a password was set or cleared since LoadSettings. AutoStart changes
  // only when the box differs from it; returns whether it changed, so that
  // the caller brings the autostart entry in line.
  bool SaveSettings(wb::ServerSettings& settings) const;

  // Whether the dialog's password (loaded, or set here) is not empty.
  bool HasPassword() const { return !m_passwordHash.empty(); }

  // Asks for the log folder ("选择日志文件目录"), starting at the text of
  // txtLogFilePath; a confirmed choice replaces the text.
  void btnBrowClick();
  // Calls OnClassSetup with the identifier of vlVirtual's current row; does
  // nothing without OnClassSetup or without a current row.
  void DoClassSetup();
  // Enter (character 13) in vlVirtual runs DoClassSetup.
  void vlVirtualKeyPress(int key);
  // Asks for a new password (TWBPasswordForm, modal); after its OK the
  // hash it made is the dialog's pending password.
  void btnSetPasswordClick();
  // Makes "no password" the dialog's pending password.
  void btnClearPasswordClick();

 protected:
  // For a derived dialog that changes the layout first; it calls
  // CreateForm() at the end of its own constructor.
  struct DeferCreate {};
  TWBAdvSetForm(QWidget* parent, DeferCreate);

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Enables the password-dependent controls and says whether one is set.
  void updatePasswordControls();

  std::unique_ptr<Ui::TWBAdvSetForm> m_ui;
  // The password hash as loaded or as set or cleared since.
  std::string m_passwordHash;
  bool m_passwordChanged = false;
};
