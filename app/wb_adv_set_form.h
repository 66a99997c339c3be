// SPDX-License-Identifier: MIT
// TWBAdvSetForm, the settings dialog: log options, folder listings,
// autostart and the (read-only) virtual-document table.
#pragma once

#include <functional>
#include <memory>

#include <QString>

#include "ui/qv_dialogs.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QTableWidget;
class QToolButton;

namespace Ui {
class TWBAdvSetForm;
}
namespace wb {
struct ServerSettings;
}

// The settings dialog (caption "设置", client 512 x 360): the virtual
// documents on top, the log options, the listing and the autostart switch
// below, OK and Cancel at the bottom. Enter clicks OK and Escape Cancel
// (TQVOKCancelForm). GUI thread only.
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

  // Empty unless the creator sets it; DoClassSetup then does nothing.
  ClassSetupEvent OnClassSetup;
  // The folder chooser btnBrowClick runs; ChooseFolder unless replaced.
  FolderChooser chooseFolder;

  // Appends one "name=identifier" line to vlVirtual: the name is the text
  // before the first "=", the identifier the text after it.
  void AddVirtualLine(const QString& line);

  // Copies `settings` into the controls: the virtual documents appended to
  // vlVirtual, the four switches and the log folder. Texts of `settings`
  // are in the system code page.
  void LoadSettings(const wb::ServerSettings& settings);
  // Copies the switches and the log folder back into `settings` (vlVirtual
  // is not read back). AutoStart changes only when the box differs from it;
  // returns whether it changed, so that the caller brings the autostart
  // entry in line.
  bool SaveSettings(wb::ServerSettings& settings) const;

  // Asks for the log folder ("选择日志文件目录"), starting at the text of
  // txtLogFilePath; a confirmed choice replaces the text.
  void btnBrowClick();
  // Calls OnClassSetup with the identifier of vlVirtual's current row; does
  // nothing without OnClassSetup or without a current row.
  void DoClassSetup();
  // Enter (character 13) in vlVirtual runs DoClassSetup.
  void vlVirtualKeyPress(int key);

 protected:
  // For a derived dialog that changes the layout first; it calls
  // CreateForm() at the end of its own constructor.
  struct DeferCreate {};
  TWBAdvSetForm(QWidget* parent, DeferCreate);

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::unique_ptr<Ui::TWBAdvSetForm> m_ui;
};
