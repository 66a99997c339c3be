// SPDX-License-Identifier: MIT
// The password dialog on the offscreen platform: its controls, when OK may
// be pressed, and what OK makes of the password.
#include "app/wb_password_form.h"

#include <gtest/gtest.h>

#include <string>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include "app/password_hash.h"

namespace {

QString u(const char* text) { return QString::fromUtf8(text); }

// Types `text` into `to` one character at a time, as the keyboard would.
void typeText(QWidget* to, const QString& text) {
  for (const QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(to, &press);
  }
}

TEST(PasswordForm, HidesWhatIsTyped) {
  TWBPasswordForm d(nullptr, wb::PasswordHashCost::minimal());
  EXPECT_EQ(d.windowTitle(), u("设置访问密码"));
  EXPECT_EQ(d.ClientPanel()->size(), QSize(320, 128));
  for (QLineEdit* box : {d.txtPassword, d.txtConfirm}) {
    SCOPED_TRACE(box->objectName().toStdString());
    EXPECT_EQ(box->echoMode(), QLineEdit::Password);
    EXPECT_EQ(box->contextMenuPolicy(), Qt::NoContextMenu);
  }
  EXPECT_EQ(d.lblPassword->buddy(), d.txtPassword);
  EXPECT_EQ(d.lblConfirm->buddy(), d.txtConfirm);
  EXPECT_EQ(d.lblMismatch->text(), u("两次输入的密码不一致"));
  // Inside the client area, below the boxes.
  for (QWidget* w : {static_cast<QWidget*>(d.btnOK), static_cast<QWidget*>(d.btnCancel)}) {
    EXPECT_TRUE(QRect(QPoint(0, 0), d.ClientPanel()->size()).contains(w->geometry()));
    EXPECT_GT(w->y(), d.lblMismatch->geometry().bottom());
  }
}

TEST(PasswordForm, OkOnlyForTwoEqualNonEmptyTexts) {
  const struct {
    const char* first;
    const char* second;
    bool ok;
    bool mismatch;
  } rows[] = {
      {"", "", false, false},      {"abc", "", false, false},         {"", "abc", false, false},
      {"abc", "abd", false, true}, {"abc", "ABC", false, true},       {"abc", "abc ", false, true},
      {"abc", "abc", true, false}, {"密码 1", "密码 1", true, false},
  };
  TWBPasswordForm d(nullptr, wb::PasswordHashCost::minimal());
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.first) + " / " + row.second);
    d.txtPassword->setText(u(row.first));
    d.txtConfirm->setText(u(row.second));
    EXPECT_EQ(d.PasswordsMatch(), row.ok);
    EXPECT_EQ(d.btnOK->isEnabled(), row.ok);
    EXPECT_EQ(!d.lblMismatch->isHidden(), row.mismatch);
    if (!row.ok) {
      d.btnOK->click();  // refused: nothing hashed, the dialog stays
      EXPECT_EQ(d.ModalResult(), wb::mrNone);
      EXPECT_TRUE(d.PasswordHash().empty());
    }
  }
  EXPECT_TRUE(d.btnCancel->isEnabled());
}

TEST(PasswordForm, OkHashesTheUtf8PasswordWithTheGivenCostAndEmptiesTheBoxes) {
  TWBPasswordForm d(nullptr, wb::PasswordHashCost::minimal());
  typeText(d.txtPassword, u("开门 sesame"));
  typeText(d.txtConfirm, u("开门 sesame"));
  // Typing leaves an undo history, which OK has to drop with the text.
  ASSERT_TRUE(d.txtPassword->isUndoAvailable());
  d.btnOK->click();

  EXPECT_EQ(d.ModalResult(), wb::mrOk);
  const std::string& hash = d.PasswordHash();
  EXPECT_TRUE(wb::isPasswordHash(hash)) << hash;
  EXPECT_NE(hash.find("$m=8,t=1,"), std::string::npos) << hash;  // the minimal cost
  EXPECT_TRUE(wb::verifyPassword(hash, "开门 sesame"));
  EXPECT_FALSE(wb::verifyPassword(hash, "开门 Sesame"));
  EXPECT_TRUE(d.txtPassword->text().isEmpty());
  EXPECT_TRUE(d.txtConfirm->text().isEmpty());
  EXPECT_FALSE(d.txtPassword->isUndoAvailable());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);  // the wait cursor is gone
}

TEST(PasswordForm, CancelMakesNoHash) {
  TWBPasswordForm d(nullptr, wb::PasswordHashCost::minimal());
  d.txtPassword->setText("abc");
  d.txtConfirm->setText("abc");
  d.btnCancel->click();
  EXPECT_EQ(d.ModalResult(), wb::mrCancel);
  EXPECT_TRUE(d.PasswordHash().empty());
}

}  // namespace
