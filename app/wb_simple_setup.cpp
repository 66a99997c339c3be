// SPDX-License-Identifier: MIT
// TfrmSetup: the settings dialog's controls moved into a short layout.
#include "app/wb_simple_setup.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QToolButton>

namespace {

// The client area size, set once every control has been moved.
constexpr int kClientWidth = 512;
constexpr int kClientHeight = 279;

}  // namespace

// The base is built with DeferCreate{} so that CreateForm runs only at the end, after the moves
// and the resize below.
TfrmSetup::TfrmSetup(QWidget* parent) : TWBAdvSetForm(parent, DeferCreate{}) {
  const struct {
    QWidget* control;
    int left;
    int top;
  } places[] = {
      {lblLogFilePath, 35, 45},  {btnBrow, 474, 41},      {chkLogToFile, 16, 21},
      {txtLogFilePath, 116, 41}, {vlVirtual, 16, 160},    {chkShowLog, 240, 21},
      {chkFileBrow, 16, 72},     {chkAutoStart, 240, 72}, {grpShare, 16, 100},
      {btnOK, 172, 242},         {btnCancel, 259, 242},
  };
  for (const auto& p : places) p.control->move(p.left, p.top);
  // vlVirtual is placed like the rest but hidden before the form is created.
  vlVirtual->hide();
  resize(kClientWidth, kClientHeight);
  CreateForm();
}
