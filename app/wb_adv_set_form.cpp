// SPDX-License-Identifier: MIT
// The settings dialog and the transfer of the settings into and out of it.
#include "app/wb_adv_set_form.h"

#include <string>
#include <string_view>

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QToolButton>

#include "app/qt_text.h"
#include "app/settings.h"
#include "app/wb_password_form.h"
#include "ui_adv_set_form.h"

namespace {

// Column widths and row height in pixels, applied to vlVirtual in the constructor.
constexpr int kNameColumnWidth = 305;
constexpr int kIdentifierColumnWidth = 170;
constexpr int kGridRowHeight = 18;
// Below the sharing group, whose place the default buttons had.
constexpr int kButtonTop = 456;

}  // namespace

using wb::fromSystem;
using wb::toSystem;

// Delegates to the deferring constructor, which builds all controls, then runs the create handlers
// through CreateForm.
TWBAdvSetForm::TWBAdvSetForm(QWidget* parent) : TWBAdvSetForm(parent, DeferCreate{}) {
  CreateForm();
}

// Builds and wires the controls but does not call CreateForm, so a derived dialog can change the
// layout first.
TWBAdvSetForm::TWBAdvSetForm(QWidget* parent, DeferCreate)
    : TQVOKCancelForm(parent),
      chooseFolder(&ChooseFolder),
      m_ui(std::make_unique<Ui::TWBAdvSetForm>()) {
  // setupUi must run first: the control pointers below are copied from m_ui and are null before
  // it.
  m_ui->setupUi(this);
  lblLogFilePath = m_ui->lblLogFilePath;
  btnBrow = m_ui->btnBrow;
  chkLogToFile = m_ui->chkLogToFile;
  txtLogFilePath = m_ui->txtLogFilePath;
  vlVirtual = m_ui->vlVirtual;
  chkShowLog = m_ui->chkShowLog;
  chkFileBrow = m_ui->chkFileBrow;
  chkAutoStart = m_ui->chkAutoStart;
  grpShare = m_ui->grpShare;
  chkAllowUpload = m_ui->chkAllowUpload;
  chkAllowZip = m_ui->chkAllowZip;
  btnSetPassword = m_ui->btnSetPassword;
  btnClearPassword = m_ui->btnClearPassword;
  lblPasswordState = m_ui->lblPasswordState;
  lblUserName = m_ui->lblUserName;
  txtUserName = m_ui->txtUserName;
  rbAuthEveryRequest = m_ui->rbAuthEveryRequest;
  rbAuthUploadsOnly = m_ui->rbAuthUploadsOnly;
  btnOK->move(btnOK->x(), kButtonTop);
  btnCancel->move(btnCancel->x(), kButtonTop);

  vlVirtual->setColumnWidth(0, kNameColumnWidth);
  vlVirtual->setColumnWidth(1, kIdentifierColumnWidth);
  vlVirtual->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  vlVirtual->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  vlVirtual->verticalHeader()->setDefaultSectionSize(kGridRowHeight);
  // Key presses reach the table itself, while double-clicks reach its viewport, so both need the
  // filter for DoClassSetup.
  vlVirtual->installEventFilter(this);
  vlVirtual->viewport()->installEventFilter(this);

  // A Basic user-id cannot hold a colon (RFC 7617, section 2), nor a
  // control character any request could carry.
  txtUserName->setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("[^:\\x00-\\x1f\\x7f]*")), txtUserName));

  connect(btnBrow, &QToolButton::clicked, this, [this] { btnBrowClick(); });
  connect(btnSetPassword, &QToolButton::clicked, this, [this] { btnSetPasswordClick(); });
  connect(btnClearPassword, &QToolButton::clicked, this, [this] { btnClearPasswordClick(); });
  // Sets the password controls for the empty hash the dialog starts with, until LoadSettings sets
  // the real state.
  updatePasswordControls();
}

TWBAdvSetForm::~TWBAdvSetForm() = default;

// For "Demo=app.id" the row is "Demo" and "app.id". For "a=b=c" it is "a" and "b=c". A line
// without "=" becomes the name with an empty identifier.
void TWBAdvSetForm::AddVirtualLine(const QString& line) {
  const qsizetype equals = line.indexOf(u'=');
  const int row = vlVirtual->rowCount();
  vlVirtual->insertRow(row);
  vlVirtual->setItem(row, 0, new QTableWidgetItem(equals < 0 ? line : line.left(equals)));
  vlVirtual->setItem(row, 1, new QTableWidgetItem(equals < 0 ? QString() : line.mid(equals + 1)));
}

// Rows are appended and the table is never cleared, so a second call adds the same documents
// again.
void TWBAdvSetForm::LoadSettings(const wb::ServerSettings& settings) {
  for (const std::string& line : settings.VirtualDocs.lines()) AddVirtualLine(fromSystem(line));
  chkShowLog->setChecked(settings.ShowLog);
  chkLogToFile->setChecked(settings.LogToFile);
  chkFileBrow->setChecked(settings.FileBrow);
  chkAutoStart->setChecked(settings.AutoStart);
  txtLogFilePath->setText(fromSystem(settings.LogFilePath));
  chkAllowUpload->setChecked(settings.AllowUpload);
  chkAllowZip->setChecked(settings.AllowZip);
  txtUserName->setText(fromSystem(settings.UserName));
  (settings.AuthScope == 1 ? rbAuthUploadsOnly : rbAuthEveryRequest)->setChecked(true);
  m_passwordHash = settings.PasswordHash;
  // Loading clears any pending change, so SaveSettings keeps PasswordHash unless the user sets or
  // clears a password afterwards.
  m_passwordChanged = false;
  updatePasswordControls();
}

bool TWBAdvSetForm::SaveSettings(wb::ServerSettings& settings) const {
  settings.ShowLog = chkShowLog->isChecked();
  settings.LogToFile = chkLogToFile->isChecked();
  settings.LogFilePath = toSystem(txtLogFilePath->text());
  settings.FileBrow = chkFileBrow->isChecked();
  settings.AllowUpload = chkAllowUpload->isChecked();
  settings.AllowZip = chkAllowZip->isChecked();
  settings.UserName = toSystem(txtUserName->text());
  // Only the values 1 and 0 are written back, whatever LoadSettings read.
  settings.AuthScope = rbAuthUploadsOnly->isChecked() ? 1 : 0;
  if (m_passwordChanged) settings.PasswordHash = m_passwordHash;
  // An unchanged box returns false before AutoStart is touched; all other fields are already
  // written by then.
  if (chkAutoStart->isChecked() == settings.AutoStart) return false;
  settings.AutoStart = chkAutoStart->isChecked();
  return true;
}

void TWBAdvSetForm::btnBrowClick() {
  QString folder = txtLogFilePath->text();
  // With no chooser set, or when the choice is not confirmed, the text stays as it is.
  if (chooseFolder && chooseFolder(QStringLiteral("选择日志文件目录"), folder))
    txtLogFilePath->setText(folder);
}

void TWBAdvSetForm::btnSetPasswordClick() {
  TWBPasswordForm dialog(this, passwordCost);
  // Any result other than OK leaves the pending hash and the changed flag as they were.
  if (dialog.ShowModal() != wb::mrOk) return;
  m_passwordHash = dialog.PasswordHash();
  m_passwordChanged = true;
  updatePasswordControls();
}

void TWBAdvSetForm::btnClearPasswordClick() {
  // An empty hash marks the change pending, so SaveSettings writes an empty PasswordHash.
  m_passwordHash.clear();
  m_passwordChanged = true;
  updatePasswordControls();
}

void TWBAdvSetForm::updatePasswordControls() {
  const bool password = HasPassword();
  lblPasswordState->setText(password ? QStringLiteral("已设置访问密码")
                                     : QStringLiteral("未设置访问密码"));
  btnClearPassword->setEnabled(password);
  lblUserName->setEnabled(password);
  txtUserName->setEnabled(password);
  rbAuthEveryRequest->setEnabled(password);
  rbAuthUploadsOnly->setEnabled(password);
}

void TWBAdvSetForm::DoClassSetup() {
  if (!OnClassSetup) return;
  const int row = vlVirtual->currentRow();
  // A current row of -1 (no selection) or past the end does nothing. A row without an item in
  // column 1 passes an empty identifier.
  if (row < 0 || row >= vlVirtual->rowCount()) return;
  const QTableWidgetItem* value = vlVirtual->item(row, 1);
  OnClassSetup(this, value ? value->text() : QString());
}

void TWBAdvSetForm::vlVirtualKeyPress(int key) {
  // Return and the keypad Enter key both count.
  if (key == Qt::Key_Return || key == Qt::Key_Enter) DoClassSetup();
}

bool TWBAdvSetForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == vlVirtual && event->type() == QEvent::KeyPress)
    vlVirtualKeyPress(static_cast<QKeyEvent*>(event)->key());
  else if (watched == vlVirtual->viewport() && event->type() == QEvent::MouseButtonDblClick)
    DoClassSetup();
  // Nothing is consumed: the event always goes on to the base filter, so the table still gets its
  // keys and double-clicks.
  return TQVOKCancelForm::eventFilter(watched, event);
}
