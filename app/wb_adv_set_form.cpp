// SPDX-License-Identifier: MIT
// The settings dialog and the transfer of the settings into and out of it.
#include "app/wb_adv_set_form.h"

#include <string>
#include <string_view>

#include <QCheckBox>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QToolButton>

#include "app/qt_text.h"
#include "app/settings.h"
#include "ui_adv_set_form.h"

namespace {

constexpr int kNameColumnWidth = 305;
constexpr int kIdentifierColumnWidth = 170;
constexpr int kGridRowHeight = 18;

}  // namespace

using wb::fromSystem;
using wb::toSystem;

TWBAdvSetForm::TWBAdvSetForm(QWidget* parent) : TWBAdvSetForm(parent, DeferCreate{}) {
  CreateForm();
}

TWBAdvSetForm::TWBAdvSetForm(QWidget* parent, DeferCreate)
    : TQVOKCancelForm(parent),
      chooseFolder(&ChooseFolder),
      m_ui(std::make_unique<Ui::TWBAdvSetForm>()) {
  m_ui->setupUi(this);
  lblLogFilePath = m_ui->lblLogFilePath;
  btnBrow = m_ui->btnBrow;
  chkLogToFile = m_ui->chkLogToFile;
  txtLogFilePath = m_ui->txtLogFilePath;
  vlVirtual = m_ui->vlVirtual;
  chkShowLog = m_ui->chkShowLog;
  chkFileBrow = m_ui->chkFileBrow;
  chkAutoStart = m_ui->chkAutoStart;

  vlVirtual->setColumnWidth(0, kNameColumnWidth);
  vlVirtual->setColumnWidth(1, kIdentifierColumnWidth);
  vlVirtual->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  vlVirtual->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  vlVirtual->verticalHeader()->setDefaultSectionSize(kGridRowHeight);
  vlVirtual->installEventFilter(this);
  vlVirtual->viewport()->installEventFilter(this);

  connect(btnBrow, &QToolButton::clicked, this, [this] { btnBrowClick(); });
}

TWBAdvSetForm::~TWBAdvSetForm() = default;

void TWBAdvSetForm::AddVirtualLine(const QString& line) {
  const qsizetype equals = line.indexOf(u'=');
  const int row = vlVirtual->rowCount();
  vlVirtual->insertRow(row);
  vlVirtual->setItem(row, 0, new QTableWidgetItem(equals < 0 ? line : line.left(equals)));
  vlVirtual->setItem(row, 1, new QTableWidgetItem(equals < 0 ? QString() : line.mid(equals + 1)));
}

void TWBAdvSetForm::LoadSettings(const wb::ServerSettings& settings) {
  for (const std::string& line : settings.VirtualDocs.lines()) AddVirtualLine(fromSystem(line));
  chkShowLog->setChecked(settings.ShowLog);
  chkLogToFile->setChecked(settings.LogToFile);
  chkFileBrow->setChecked(settings.FileBrow);
  chkAutoStart->setChecked(settings.AutoStart);
  txtLogFilePath->setText(fromSystem(settings.LogFilePath));
}

bool TWBAdvSetForm::SaveSettings(wb::ServerSettings& settings) const {
  settings.ShowLog = chkShowLog->isChecked();
  settings.LogToFile = chkLogToFile->isChecked();
  settings.LogFilePath = toSystem(txtLogFilePath->text());
  settings.FileBrow = chkFileBrow->isChecked();
  if (chkAutoStart->isChecked() == settings.AutoStart) return false;
  settings.AutoStart = chkAutoStart->isChecked();
  return true;
}

void TWBAdvSetForm::btnBrowClick() {
  QString folder = txtLogFilePath->text();
  if (chooseFolder && chooseFolder(QStringLiteral("选择日志文件目录"), folder))
    txtLogFilePath->setText(folder);
}

void TWBAdvSetForm::DoClassSetup() {
  if (!OnClassSetup) return;
  const int row = vlVirtual->currentRow();
  if (row < 0 || row >= vlVirtual->rowCount()) return;
  const QTableWidgetItem* value = vlVirtual->item(row, 1);
  OnClassSetup(this, value ? value->text() : QString());
}

void TWBAdvSetForm::vlVirtualKeyPress(int key) {
  if (key == Qt::Key_Return || key == Qt::Key_Enter) DoClassSetup();
}

bool TWBAdvSetForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == vlVirtual && event->type() == QEvent::KeyPress)
    vlVirtualKeyPress(static_cast<QKeyEvent*>(event)->key());
  else if (watched == vlVirtual->viewport() && event->type() == QEvent::MouseButtonDblClick)
    DoClassSetup();
  return TQVOKCancelForm::eventFilter(watched, event);
}
