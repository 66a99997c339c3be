// SPDX-License-Identifier: MIT
// TfrmMain: the main window the program creates.
#include "app/wb_simple_main.h"

#include <QLabel>

#include "http/http_server.h"
#include "ui/anchors.h"
#include "ui/qv_author_frame.h"
#include "app/wb_simple_setup.h"

TfrmMain::TfrmMain(Environment environment, QWidget* parent)
    : TWBMainForm(std::move(environment), parent) {
  // The site link sits left of the credit strip at the status bar's right.
  pnlSite->setGeometry(205, 2, 62, 19);
  pnlSite->setText(QString::fromUtf8("打开站点"));
  wb::setAnchors(pnlSite, wb::Anchors(wb::Anchor::Top) | wb::Anchor::Right);
  QVAuthorFrame = new TQVAuthorFrame(pnlStatusBar);
  QVAuthorFrame->setObjectName(QStringLiteral("QVAuthorFrame"));
  QVAuthorFrame->setGeometry(278, 6, 228, 12);
  wb::setAnchors(QVAuthorFrame, wb::Anchors(wb::Anchor::Top) | wb::Anchor::Right);
  CreateForm();
}

void TfrmMain::FormCreate() {
  TWBMainForm::FormCreate();
  Service().HTTPServer().setMaxConnections(0);
}

TQVOKCancelForm* TfrmMain::CreateSetupDialog() {
  auto* dialog = new TfrmSetup();
  dialog->chooseFolder = environment().chooseFolder;
  return dialog;
}
