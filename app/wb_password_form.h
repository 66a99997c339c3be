// SPDX-License-Identifier: MIT
// TWBPasswordForm, the small dialog that takes the access password twice
// and turns it into the hash the settings keep.
#pragma once

#include <string>

#include "ui/qv_dialogs.h"
#include "app/password_hash.h"

class QLabel;
class QLineEdit;

// The password dialog (caption "设置访问密码", client 320 x 128): two hidden
// password boxes, a line that says when they differ, OK and Cancel. OK is
// enabled only while both boxes hold the same non-empty text; it hashes the
// password (a wait cursor shows while it takes), empties both boxes, wipes
// the copies the dialog made and closes with wb::mrOk. The password is
// never shown, logged or kept. GUI thread only.
class TWBPasswordForm : public TQVOKCancelForm {
  Q_OBJECT

 public:
  // `cost` is the hash's work: the interactive cost for stored hashes, a
  // smaller one in tests.
  explicit TWBPasswordForm(QWidget* parent = nullptr,
                           wb::PasswordHashCost cost = wb::PasswordHashCost::interactive());
  ~TWBPasswordForm() override;

  QLabel* lblPassword = nullptr;
  QLineEdit* txtPassword = nullptr;
  QLabel* lblConfirm = nullptr;
  QLineEdit* txtConfirm = nullptr;
  // "两次输入的密码不一致", shown while both boxes hold text that differs.
  QLabel* lblMismatch = nullptr;

  // Whether both boxes hold the same password and it is not empty.
  bool PasswordsMatch() const;
  // The encoded hash OK made (hashPassword's text); empty before that.
  const std::string& PasswordHash() const { return m_passwordHash; }

 private:
  // Enables OK and shows lblMismatch as the boxes' texts say.
  void updateControls();
  // OK: hashes the matching password and closes the dialog; with texts
  // that do not match, or when the hash cannot be made (a message says so),
  // the dialog stays open.
  void acceptPassword();

  wb::PasswordHashCost m_cost;
  std::string m_passwordHash;
};
