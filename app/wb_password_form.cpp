// SPDX-License-Identifier: MIT
// The password dialog: two boxes, the match check and the hashing on OK.
#include "app/wb_password_form.h"

#include <exception>
#include <string_view>

#include <QApplication>
#include <QByteArray>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QToolButton>

namespace {

constexpr int kClientWidth = 320;
constexpr int kClientHeight = 128;

// Overwrites the characters of a copy this dialog holds and empties it.
void wipe(QString& text) {
  if (text.isEmpty()) return;
  wb::wipeSecretBytes(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
  text.clear();
}

void wipe(QByteArray& bytes) {
  if (bytes.isEmpty()) return;
  wb::wipeSecretBytes(bytes.data(), static_cast<std::size_t>(bytes.size()));
  bytes.clear();
}

QLineEdit* addPasswordBox(QWidget* parent, const char* name, int top) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setEchoMode(QLineEdit::Password);
  box->setGeometry(96, top, 208, 20);
  // No context menu: it would offer to copy what the box hides.
  box->setContextMenuPolicy(Qt::NoContextMenu);
  return box;
}

QLabel* addLabel(QWidget* parent, const char* name, const QString& text, int left, int top,
                 int width) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(left, top, width, 12);
  return label;
}

}  // namespace

TWBPasswordForm::TWBPasswordForm(QWidget* parent, wb::PasswordHashCost cost)
    : TQVOKCancelForm(parent), m_cost(cost) {
  setWindowTitle(QStringLiteral("设置访问密码"));
  lblPassword = addLabel(this, "lblPassword", QStringLiteral("访问密码:"), 16, 20, 76);
  txtPassword = addPasswordBox(this, "txtPassword", 16);
  lblConfirm = addLabel(this, "lblConfirm", QStringLiteral("再次输入:"), 16, 48, 76);
  txtConfirm = addPasswordBox(this, "txtConfirm", 44);
  lblMismatch = addLabel(this, "lblMismatch", QStringLiteral("两次输入的密码不一致"), 96, 70, 208);
  lblMismatch->hide();
  lblPassword->setBuddy(txtPassword);
  lblConfirm->setBuddy(txtConfirm);

  btnOK->move(72, 92);
  btnCancel->move(168, 92);
  // OK hashes before it closes the dialog, in place of the plain OK.
  btnOK->disconnect(this);
  connect(btnOK, &QToolButton::clicked, this, [this] { acceptPassword(); });
  connect(txtPassword, &QLineEdit::textChanged, this, [this] { updateControls(); });
  connect(txtConfirm, &QLineEdit::textChanged, this, [this] { updateControls(); });
  updateControls();

  resize(kClientWidth, kClientHeight);
  CreateForm();
  txtPassword->setFocus();
}

TWBPasswordForm::~TWBPasswordForm() = default;

bool TWBPasswordForm::PasswordsMatch() const {
  return !txtPassword->text().isEmpty() && txtPassword->text() == txtConfirm->text();
}

void TWBPasswordForm::updateControls() {
  btnOK->setEnabled(PasswordsMatch());
  lblMismatch->setVisible(!txtPassword->text().isEmpty() && !txtConfirm->text().isEmpty() &&
                          txtPassword->text() != txtConfirm->text());
}

void TWBPasswordForm::acceptPassword() {
  if (!PasswordsMatch()) return;
  QString typed = txtPassword->text();
  // New texts drop the boxes' characters and their undo history, so that
  // `typed` holds the last copy of them.
  txtPassword->setText(QString());
  txtConfirm->setText(QString());
  // Browsers send the password in UTF-8 (the challenge's charset), so the
  // hash is made of its UTF-8 bytes.
  QByteArray utf8 = typed.toUtf8();
  wipe(typed);
  try {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restoreCursor = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    m_passwordHash = wb::hashPassword(
        std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), m_cost);
  } catch (const std::exception&) {
    wipe(utf8);
    ShowMessageBox(QStringLiteral("内存不足，无法设置访问密码。"), MB_ICONERROR);
    return;
  }
  wipe(utf8);
  setModalResult(wb::mrOk);
}
