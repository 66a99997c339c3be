// SPDX-License-Identifier: MIT
// The main window bases: TQVMainForm (title with version, tray icon, status
// texts), TQVAppMainForm (sized to the work area), TQVAppMainFormA (status
// bar panel) and TQVAppMainFormB (tool bar panel).
#pragma once

#include <memory>

#include <QList>
#include <QString>

#include "ui/qv_form.h"
#include "ui/status_panel.h"
#include "ui/tray_icon.h"

class QAction;
class QLabel;
class QMenu;
class TFileVerInfo;

namespace wb {

// The text that "Ready" shows in the status bar.
inline constexpr const char* kReadyText = "就绪.";

// `title` with the version of `info`: an empty title takes the file
// description; a non-zero major version appends " vMAJOR.MINOR.RELEASE".
QString titleWithVersion(const QString& title, const TFileVerInfo& info);

}  // namespace wb

// Main form base. Its constructor fixes the application title once (from
// the program file's version information), its FormCreate sets a caption
// equal to the object name to the application title and prepares the tray
// icon. Minimising while the icon is shown hides the window; a click or a
// double-click on the icon brings it back. Without a tray, ShowTrayIcon
// fails and minimising keeps the window in the task bar. A window may give
// the icon a context menu (createTrayMenu), change its icon and tooltip and
// show messages from it. GUI thread only.
class TQVMainForm : public TQVForm {
  Q_OBJECT

 public:
  explicit TQVMainForm(QWidget* parent = nullptr);
  ~TQVMainForm() override;

  // Puts the tray icon up (true) or takes it down. The first showing sets
  // the tip from the caption, cut to 63 bytes. Nothing happens when the
  // icon is already in that state; a failure leaves the state unchanged.
  void ShowTrayIcon(bool show);
  bool TrayIconShown() const;
  // Shows the window if hidden, restores it from minimised and raises it.
  void RestoreFromTray();
  // Handles a click on the tray icon: click and double-click restore, the
  // context click opens TrayMenu when one is set (unless the tray host
  // opens it by itself).
  void TrayNotifyMessage(wb::TrayEvent event);

  // The menu to open from the tray icon; none by default.
  QMenu* TrayMenu = nullptr;

  // Makes TrayMenu (once; later calls replace the window's entries): first
  // "显示主窗口" or "隐藏主窗口" (whichever applies when it opens), then
  // `entries` (the window's own actions, not owned; a null entry is a
  // separator), then "退出". Hands it to the tray icon and returns it.
  QMenu* createTrayMenu(const QList<QAction*>& entries);
  QAction* trayShowAction() const { return m_trayShow; }
  QAction* trayExitAction() const { return m_trayExit; }
  // "退出" from the tray: brings the window back and closes it, so that it
  // asks whatever its close button would ask.
  virtual void trayExit();

  // Replaces the tray backend (tests); call before ShowTrayIcon.
  void setTrayBackend(std::unique_ptr<wb::TrayBackend> backend);
  const wb::TrayIcon& trayIcon() const { return *m_tray; }
  // The icon, its tooltip and messages (see wb::TrayIcon).
  wb::TrayIcon& trayIcon() { return *m_tray; }

 protected:
  void FormCreate() override;
  // A hotkey of this window was pressed: restores from the tray.
  virtual void HotKeyPressed(int id);
  // Shows a status text; nothing here (TQVAppMainFormA shows it).
  virtual void ShowStatusText(const QString& text);

  bool event(QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void updateTrayShowAction();
  // Focuses the first control of the tab order that takes the focus.
  void focusFirstControl();

  std::unique_ptr<wb::TrayIcon> m_tray;
  bool m_focusedAtStart = false;
  QAction* m_trayShow = nullptr;
  QAction* m_trayExit = nullptr;
  QList<QAction*> m_trayEntries;
};

// Application main form: sized to the work area less 8 pixels at creation.
class TQVAppMainForm : public TQVMainForm {
  Q_OBJECT

 public:
  explicit TQVAppMainForm(QWidget* parent = nullptr);

 protected:
  void FormCreate() override;
};

// Adds pnlStatusBar (aligned to the bottom, 23 high) showing status texts,
// shortened to the room its child controls leave.
class TQVAppMainFormA : public TQVAppMainForm {
  Q_OBJECT

 public:
  explicit TQVAppMainFormA(QWidget* parent = nullptr);

  wb::StatusPanel* pnlStatusBar = nullptr;

 protected:
  void ShowStatusText(const QString& text) override;
};

// Adds pnlToolBar (aligned to the top, 30 high).
class TQVAppMainFormB : public TQVAppMainFormA {
  Q_OBJECT

 public:
  explicit TQVAppMainFormB(QWidget* parent = nullptr);

  QLabel* pnlToolBar = nullptr;
};
