// SPDX-License-Identifier: MIT
// Dialog bases (TQVDialogForm, TQVOKCancelForm) and the two dialog helpers
// every window uses: ShowMessageBox and ChooseFolder.
#pragma once

#include <functional>

#include <QObject>
#include <QString>

#include "ui/qv_form.h"

class QToolButton;

// Message box flags (the low byte of the Windows MessageBox flags): the
// button set in bits 0-3, the icon in bits 4-7, the default button in 8-11.
inline constexpr int MB_OK = 0x0;
inline constexpr int MB_OKCANCEL = 0x1;
inline constexpr int MB_ABORTRETRYIGNORE = 0x2;
inline constexpr int MB_YESNOCANCEL = 0x3;
inline constexpr int MB_YESNO = 0x4;
inline constexpr int MB_RETRYCANCEL = 0x5;
inline constexpr int MB_ICONHAND = 0x10;
inline constexpr int MB_ICONERROR = MB_ICONHAND;
inline constexpr int MB_ICONSTOP = MB_ICONHAND;
inline constexpr int MB_ICONQUESTION = 0x20;
inline constexpr int MB_ICONEXCLAMATION = 0x30;
inline constexpr int MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr int MB_ICONASTERISK = 0x40;
inline constexpr int MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr int MB_DEFBUTTON1 = 0x000;
inline constexpr int MB_DEFBUTTON2 = 0x100;
inline constexpr int MB_DEFBUTTON3 = 0x200;

// Button codes that ShowMessageBox returns.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

namespace wb {

// Key preview: calls onKey with every key pressed in `form` (its own or a
// control's) before the control that has the focus receives it. The key is
// not consumed. Owned by the form. GUI thread.
class KeyPreview : public QObject {
  Q_OBJECT

 public:
  KeyPreview(QWidget* form, std::function<void(int)> onKey);
  ~KeyPreview() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* m_form;
  std::function<void(int)> m_onKey;
};

// The caption of a message box with `flags`: "错误", "确认", "警告" or "信息"
// by the icon bits (flags & 0xF0), the application title for any other
// value.
QString messageBoxCaption(int flags);

}  // namespace wb

// Shows `text` in a message box modal to the whole application, with the
// caption chosen from the icon bits, the icon and buttons of `flags` and its
// default button; the window active before is active again afterwards.
// Returns the code of the button pressed (IDOK, IDCANCEL, ...). Escape and
// the close button give IDCANCEL when the box has a Cancel button, IDOK for
// MB_OK, and do nothing for MB_YESNO and MB_ABORTRETRYIGNORE. GUI thread.
int ShowMessageBox(const QString& text, int flags);

// Runs the folder chooser with `caption`, opened at `folder` (at the
// process's current folder when `folder` is empty or no folder). Returns
// true when the user confirmed, and then `folder` holds the chosen path
// (absolute, no trailing "/" except for "/"); otherwise `folder` is left
// unchanged. GUI thread.
bool ChooseFolder(const QString& caption, QString& folder);

// Dialog base: a fixed frame (only the close button when skinned), centred
// over its owner window, or over the visible main window when it has none.
// GUI thread only.
class TQVDialogForm : public TQVForm {
  Q_OBJECT

 public:
  explicit TQVDialogForm(QWidget* parent = nullptr);

  void setVisible(bool visible) override;
};

// Dialog with OK and Cancel buttons (80 x 22, never taking the focus) at
// 168, 320 and 264, 320 of the designed client area; descendants move them.
// Enter clicks OK and Escape clicks Cancel before the focused control sees
// the key, which it then still receives. OK sets the modal result to
// wb::mrOk, Cancel to wb::mrCancel. GUI thread only.
class TQVOKCancelForm : public TQVDialogForm {
  Q_OBJECT

 public:
  explicit TQVOKCancelForm(QWidget* parent = nullptr);

  QToolButton* btnOK = nullptr;
  QToolButton* btnCancel = nullptr;

 protected:
  // Applies the skin (flat buttons when skinned) and loads the glyphs.
  void FormCreate() override;
  void btnOKClick();
  void btnCancelClick();
  // Enter clicks btnOK, Escape clicks btnCancel; returns false (the key is
  // not consumed).
  bool FormKeyPress(int key);
};
