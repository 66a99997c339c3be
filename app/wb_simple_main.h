// SPDX-License-Identifier: MIT
// TfrmMain: the main window the program creates.
#pragma once

#include "app/wb_main_form.h"

class TQVAuthorFrame;

// The program's main window: TWBMainForm with the credit strip in the
// status bar, a wider site link and no connection limit. Its constructor
// runs the whole creation (settings, address list, server, tray icon).
// GUI thread only.
class TfrmMain : public TWBMainForm {
  Q_OBJECT

 public:
  explicit TfrmMain(Environment environment = Environment::forProgram(), QWidget* parent = nullptr);

  TQVAuthorFrame* QVAuthorFrame = nullptr;

  TQVOKCancelForm* CreateSetupDialog() override;

 protected:
  void FormCreate() override;
};
