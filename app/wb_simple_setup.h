// SPDX-License-Identifier: MIT
// TfrmSetup: the short settings dialog the program shows.
#pragma once

#include "app/wb_adv_set_form.h"

// The settings dialog without the virtual-document table (it stays hidden
// and is still filled): the log options, listing and autostart switches
// and the sharing group packed into a client area of 512 x 279. GUI thread
// only.
class TfrmSetup : public TWBAdvSetForm {
  Q_OBJECT

 public:
  explicit TfrmSetup(QWidget* parent = nullptr);
};
