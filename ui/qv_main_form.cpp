// SPDX-License-Identifier: MIT
// The main window bases: application title, tray icon, status texts, work
// area size, status bar and tool bar panels.
#include "ui/qv_main_form.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QStatusTipEvent>

#include "ui/anchors.h"
#include "ui/file_ver_info.h"
#include "ui/skin.h"
#include "ui/status_panel.h"

namespace wb {

QString titleWithVersion(const QString& title, const TFileVerInfo& info) {
  QString result = title.isEmpty() ? QString::fromStdString(info.FileDescription) : title;
  if (info.MajorVersion != 0)
    result = QStringLiteral("%1 v%2.%3.%4")
                 .arg(result)
                 .arg(info.MajorVersion)
                 .arg(info.MinorVersion)
                 .arg(info.ReleaseNumber);
  return result;
}

}  // namespace wb

namespace {

constexpr int kWorkAreaMargin = 8;

// The application title takes the program's version once per process.
void fixApplicationTitle() {
  static bool done = false;
  if (done) return;
  done = true;
  const TFileVerInfo info(QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString());
  wb::setApplicationTitle(wb::titleWithVersion(wb::applicationTitle(), info));
}

}  // namespace

TQVMainForm::TQVMainForm(QWidget* parent) : TQVForm(parent) {
  fixApplicationTitle();
  setWindowIcon(wb::mainIcon());
  m_tray = std::make_unique<wb::TrayIcon>(
      std::make_unique<wb::QtTrayBackend>([this](wb::TrayEvent e) { TrayNotifyMessage(e); }),
      wb::mainIcon());
}

TQVMainForm::~TQVMainForm() {
  if (m_tray) ShowTrayIcon(false);
}

void TQVMainForm::FormCreate() {
  if (windowTitle() == objectName()) setWindowTitle(wb::applicationTitle());
  TQVForm::FormCreate();
}

void TQVMainForm::setTrayBackend(std::unique_ptr<wb::TrayBackend> backend) {
  m_tray = std::make_unique<wb::TrayIcon>(std::move(backend), wb::mainIcon());
  if (TrayMenu) m_tray->setMenu(TrayMenu);
}

QMenu* TQVMainForm::createTrayMenu(const QList<QAction*>& entries) {
  if (!TrayMenu) {
    TrayMenu = new QMenu(this);
    TrayMenu->setObjectName(QStringLiteral("TrayMenu"));
    m_trayShow = new QAction(this);
    m_trayShow->setObjectName(QStringLiteral("acTrayShow"));
    connect(m_trayShow, &QAction::triggered, this, [this] {
      if (isVisible() && !isMinimized())
        hide();
      else
        RestoreFromTray();
    });
    m_trayExit = new QAction(QStringLiteral("退出"), this);
    m_trayExit->setObjectName(QStringLiteral("acTrayExit"));
    connect(m_trayExit, &QAction::triggered, this, [this] { trayExit(); });
    connect(TrayMenu, &QMenu::aboutToShow, this, [this] { updateTrayShowAction(); });
    updateTrayShowAction();
  }
  TrayMenu->clear();
  TrayMenu->addAction(m_trayShow);
  TrayMenu->addSeparator();
  for (QAction* entry : entries) {
    if (entry)
      TrayMenu->addAction(entry);
    else
      TrayMenu->addSeparator();
  }
  TrayMenu->addSeparator();
  TrayMenu->addAction(m_trayExit);
  m_tray->setMenu(TrayMenu);
  return TrayMenu;
}

void TQVMainForm::updateTrayShowAction() {
  if (!m_trayShow) return;
  m_trayShow->setText(isVisible() && !isMinimized() ? QStringLiteral("隐藏主窗口")
                                                    : QStringLiteral("显示主窗口"));
}

void TQVMainForm::trayExit() {
  RestoreFromTray();
  close();
}

void TQVMainForm::ShowTrayIcon(bool show) { m_tray->show(show, windowTitle()); }

bool TQVMainForm::TrayIconShown() const { return m_tray->shown(); }

void TQVMainForm::RestoreFromTray() {
  // The whole application comes back from the minimised state.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != this && w->isVisible() && w->isMinimized())
      w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
  setWindowState(windowState() & ~Qt::WindowMinimized);
  if (!isVisible()) show();
  raise();
  activateWindow();
}

void TQVMainForm::TrayNotifyMessage(wb::TrayEvent event) {
  switch (event) {
    // Linux tray hosts send a single activation where Windows sends a
    // double-click; both bring the window back.
    case wb::TrayEvent::Trigger:
    case wb::TrayEvent::DoubleClick: RestoreFromTray(); break;
    case wb::TrayEvent::Context:
      if (TrayMenu && !m_tray->hostOpensMenu()) TrayMenu->popup(QCursor::pos());
      break;
    case wb::TrayEvent::Other: break;
  }
}

void TQVMainForm::HotKeyPressed(int) { RestoreFromTray(); }

void TQVMainForm::ShowStatusText(const QString&) {}

void TQVMainForm::focusFirstControl() {
  if (focusWidget()) return;
  for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
    if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(this) && w->isEnabled() &&
        !w->isWindow() && w->window() == this) {
      w->setFocus(Qt::TabFocusReason);
      return;
    }
  }
}

bool TQVMainForm::event(QEvent* event) {
  if (event->type() == QEvent::Show || event->type() == QEvent::Hide) updateTrayShowAction();
  if (event->type() == QEvent::Show && !m_focusedAtStart) {
    // The first control has the focus from the start, also where the
    // window is never activated by a window manager.
    m_focusedAtStart = true;
    focusFirstControl();
  }
  if (event->type() == QEvent::StatusTip) {
    // The status tip is the long part of the hint of the control under the
    // mouse; an empty one (leaving a control, or none) means "ready".
    const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
    ShowStatusText(tip.isEmpty() ? QString::fromUtf8(wb::kReadyText) : tip);
    return true;
  }
  return TQVForm::event(event);
}

void TQVMainForm::changeEvent(QEvent* event) {
  TQVForm::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) updateTrayShowAction();
  if (event->type() != QEvent::WindowStateChange || !isMinimized()) return;
  // Hidden only while the tray icon can bring it back; without one it stays
  // in the task bar. Hiding is deferred out of the state change itself.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (isMinimized() && TrayIconShown()) hide();
      },
      Qt::QueuedConnection);
}

TQVAppMainForm::TQVAppMainForm(QWidget* parent) : TQVMainForm(parent) {}

void TQVAppMainForm::FormCreate() {
  TQVMainForm::FormCreate();
  MaximizeToWorkArea(kWorkAreaMargin);
}

TQVAppMainFormA::TQVAppMainFormA(QWidget* parent) : TQVAppMainForm(parent) {
  pnlStatusBar = new wb::StatusPanel(QString::fromUtf8(wb::kReadyText), this);
  pnlStatusBar->setObjectName(QStringLiteral("pnlStatusBar"));
  pnlStatusBar->setGeometry(0, height() - 23, width(), 23);
  pnlStatusBar->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  pnlStatusBar->setMargin(3);
  pnlStatusBar->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  wb::setHint(pnlStatusBar, QStringLiteral("QV 窗体库|界面由 QV 窗体库构建"));
  wb::setAlign(pnlStatusBar, wb::Align::Bottom);
}

void TQVAppMainFormA::ShowStatusText(const QString& text) { pnlStatusBar->setText(text); }

TQVAppMainFormB::TQVAppMainFormB(QWidget* parent) : TQVAppMainFormA(parent) {
  pnlToolBar = new QLabel(this);
  pnlToolBar->setObjectName(QStringLiteral("pnlToolBar"));
  pnlToolBar->setGeometry(0, 0, width(), 30);
  pnlToolBar->setFrameStyle(QFrame::Panel | QFrame::Raised);
  pnlToolBar->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  wb::setAlign(pnlToolBar, wb::Align::Top);
}
