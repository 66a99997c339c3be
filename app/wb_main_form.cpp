// SPDX-License-Identifier: MIT
// TWBMainForm: the main window wired to the settings store and the site
// service it observes.
#include "app/wb_main_form.h"

#include <cerrno>

#include <sys/resource.h>

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolButton>
#include <QUrl>

#include "platform/local_addresses.h"
#include "platform/program_paths.h"
#include "http/http_server.h"
#include "ui/anchors.h"
#include "ui/link_label.h"
#include "ui/qv_dialogs.h"
#include "ui/skin.h"
#include "app/log_list.h"
#include "app/qt_text.h"
#include "app/site_qr.h"
#include "app/wb_adv_set_form.h"
#include "app/web_text.h"
#include "ui_main_form.h"

namespace {

// The designed minimum (520 x 384) includes the system frame; Qt sizes the
// client area, which is the designed 512 x 360.
constexpr int kMinClientWidth = 512;
constexpr int kMinClientHeight = 360;
// "High priority" on this system: a lower nice value, when allowed.
constexpr int kRaisedNice = -10;

QString utf8(const char* text) { return QString::fromUtf8(text); }

// Applies a "hint" property of an action (tooltip and status text).
void applyActionHint(QAction* action) {
  const QString hint = action->property("hint").toString();
  action->setToolTip(wb::shortHint(hint));
  action->setStatusTip(wb::longHint(hint));
}

// Binds the service button to an action. The caption keeps its "&", so the
// letter is underlined and Alt with it presses the button.
void bindServiceAction(QToolButton* button, QAction* action) {
  // A tool button holding two actions would show a menu arrow.
  for (QAction* other : button->actions())
    if (other != action) button->removeAction(other);
  button->setDefaultAction(action);
  button->setText(action->text());
}

}  // namespace

using wb::fromSystem;
using wb::toSystem;

// What the window learns of its service. Not a widget: log lines come on
// connection threads and go into the list's inbox; state changes come on
// the window's thread (from its own start and stop).
class TWBMainForm::ServiceObserver : public wb::SiteObserver {
 public:
  explicit ServiceObserver(TWBMainForm& form) : m_form(form) {}
  void siteLogLine(std::string_view line, bool always) override {
    m_form.lstLog->inbox().post(line, always);
  }
  void siteStateChanged(const wb::SiteState&) override { m_form.UpdateServiceControls(); }

 private:
  TWBMainForm& m_form;
};

TWBMainForm::Environment TWBMainForm::Environment::forProgram() {
  Environment env;
  env.location = wb::SettingsLocation::forProgram(wb::programPath());
  env.localAddresses = [] { return wb::localIPv4Addresses(); };
  env.messageBox = [](const QString& text, int flags) { return ShowMessageBox(text, flags); };
  env.chooseFolder = [](const QString& caption, QString& folder) {
    return ChooseFolder(caption, folder);
  };
  env.openUrl = [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); };
  return env;
}

TWBMainForm::TWBMainForm(Environment environment, QWidget* parent)
    : TQVAppMainFormB(parent),
      m_environment(std::move(environment)),
      m_ui(std::make_unique<Ui::TWBMainForm>()),
      m_store(m_environment.location) {
  m_ui->setupUi(this);
  takeDesignedControls();
  setMinimumSize(kMinClientWidth, kMinClientHeight);

  lstLog->setDecoder([](std::string_view line) { return fromSystem(line); });
  m_observer = std::make_unique<ServiceObserver>(*this);
  m_service = std::make_unique<wb::SiteService>(m_observer.get());
  // A start reloads the virtual documents into the window's settings too,
  // so that saving keeps lines added to the file by hand.
  m_service->ReloadSettings = [this](wb::ServerSettings& serving) {
    AccessSettings(1);
    serving.VirtualDocs = Settings.VirtualDocs;
  };

  connect(acStart, &QAction::triggered, this, [this] { acStartExecute(); });
  connect(acStop, &QAction::triggered, this, [this] {
    // A failed stop from the button is shown as the application shows
    // failures: a box with the failure's message.
    try {
      acStopExecute();
    } catch (const std::exception& e) {
      m_environment.messageBox(fromSystem(e.what()), MB_ICONERROR);
    }
  });
  connect(acOpenSite, &QAction::triggered, this, [this] { OpenSite(); });
  connect(static_cast<wb::LinkLabel*>(pnlSite), &wb::LinkLabel::activated, this,
          [this] { OpenSite(); });
  connect(btnBrow, &QToolButton::clicked, this, [this] { btnBrowClick(); });
  connect(btnAdv, &QToolButton::clicked, this, [this] { btnAdvClick(); });
}

TWBMainForm::~TWBMainForm() { FormDestroy(); }

// The form data carries the tool bar and status bar panels as designed; the
// base class already made both, so the designed children move onto its
// panels at their designed places before the anchors are taken.
void TWBMainForm::takeDesignedControls() {
  Ui::TWBMainForm& ui = *m_ui;
  cboIP = ui.cboIP;
  txtPort = ui.txtPort;
  lblRoot = ui.lblRoot;
  txtRoot = ui.txtRoot;
  btnBrow = ui.btnBrow;
  btnAdv = ui.btnAdv;
  btnService = ui.btnService;
  lstLog = ui.lstLog;
  pnlSite = ui.pnlSite;
  acStart = ui.acStart;
  acStop = ui.acStop;
  acOpenSite = ui.acOpenSite;

  wb::relayout(this);
  const auto moveChildren = [](QLabel* from, QLabel* to) {
    for (QObject* o : from->children())
      if (auto* w = qobject_cast<QWidget*>(o)) {
        const QRect g = w->geometry();
        w->setParent(to);
        w->setGeometry(g);
        w->show();
      }
  };
  pnlToolBar->setText(ui.pnlToolBar->text());
  pnlToolBar->setGeometry(ui.pnlToolBar->geometry());
  pnlStatusBar->setGeometry(ui.pnlStatusBar->geometry());
  moveChildren(ui.pnlToolBar, pnlToolBar);
  moveChildren(ui.pnlStatusBar, pnlStatusBar);
  delete ui.pnlToolBar;
  delete ui.pnlStatusBar;
  ui.pnlToolBar = nullptr;
  ui.pnlStatusBar = nullptr;

  wb::applyLayoutProperties(this);
  wb::applyHintProperties(this);
  applyActionHint(acStart);
  applyActionHint(acStop);
  applyActionHint(acOpenSite);

  // Speed buttons: flat and never focused; the service button shows the
  // action bound to it.
  bindServiceAction(btnService, acStart);
  cboIP->setMaxVisibleItems(20);

  QFont siteFont(utf8("宋体"));
  siteFont.setPixelSize(12);
  siteFont.setUnderline(true);
  pnlSite->setFont(siteFont);
  QPalette sitePalette = pnlSite->palette();
  sitePalette.setColor(QPalette::WindowText, Qt::blue);
  pnlSite->setPalette(sitePalette);
  pnlSite->hide();
}

void TWBMainForm::FormCreate() {
  TQVAppMainFormB::FormCreate();

  {
    const QSignalBlocker block(cboIP);
    cboIP->clear();
    m_addressChoices = wb::bindAddressChoices(
        m_environment.localAddresses ? m_environment.localAddresses() : std::vector<std::string>{});
    for (const std::string& choice : m_addressChoices) cboIP->addItem(fromSystem(choice));
  }

  // The window's thread runs at raised priority (refused without the right
  // to raise it; the server runs either way). Connection threads keep the
  // priority the program started with: there may be a thousand of them, each
  // working for a remote peer, and raised they would crowd out the desktop.
  errno = 0;
  const int startNice = ::getpriority(PRIO_PROCESS, 0);
  if (errno == 0) m_service->HTTPServer().setWorkerNice(startNice);
  ::setpriority(PRIO_PROCESS, 0, kRaisedNice);

  Settings.VirtualDocs.clear();
  AccessSettings(0);
  m_runningIcon = wb::mainIcon();
  m_stoppedIcon = wb::greyedIcon(m_runningIcon);
  createTrayMenu({acStart, acStop, acOpenSite});
  UpdateServiceControls();
  ShowTrayIcon(true);
}

// --- settings ----------------------------------------------------------------

void TWBMainForm::copySettingsToControls() {
  if (Settings.Title) {
    wb::setApplicationTitle(fromSystem(*Settings.Title));
    setWindowTitle(wb::applicationTitle());
  }
  cboIP->setCurrentIndex(wb::bindAddressIndex(m_addressChoices, Settings.BindIP));
  txtPort->setText(fromSystem(Settings.BindPort));
  txtRoot->setText(fromSystem(Settings.SiteRoot));
  applyLogOptions();
}

// The log follows the settings at once, also while the service is stopped.
void TWBMainForm::applyLogOptions() {
  wb::ServerSettings& serving = m_service->ServingSettings;
  serving.ShowLog = Settings.ShowLog;
  serving.LogToFile = Settings.LogToFile;
  serving.LogFilePath = Settings.LogFilePath;
  m_service->applyLogOptions();
  // The log list offers the folder of the log files while they are written.
  if (Settings.LogToFile && !Settings.LogFilePath.empty())
    lstLog->setOpenLogFolder([this, folder = fromSystem(Settings.LogFilePath)] {
      if (m_environment.openUrl) m_environment.openUrl(QUrl::fromLocalFile(folder).toString());
    });
  else
    lstLog->setOpenLogFolder({});
}

void TWBMainForm::copyControlsToSettings() {
  Settings.BindIP = wb::bindAddressOf(m_addressChoices, cboIP->currentIndex());
  Settings.BindPort = toSystem(txtPort->text());
  Settings.SiteRoot = toSystem(txtRoot->text());
}

void TWBMainForm::AccessSettings(int mode) {
  switch (mode) {
    case 0:
      m_store.load(Settings);
      copySettingsToControls();
      break;
    case 1: m_store.reloadVirtualDocs(Settings); break;
    case 2:
      copyControlsToSettings();
      m_store.save(Settings);
      break;
    default: break;
  }
  ApplyAutoStart();
}

void TWBMainForm::ApplyAutoStart() { m_store.applyAutoStart(Settings); }

TQVOKCancelForm* TWBMainForm::CreateSetupDialog() {
  auto* dialog = new TWBAdvSetForm();
  dialog->chooseFolder = m_environment.chooseFolder;
  return dialog;
}

void TWBMainForm::ExchangeSetupValues(TQVOKCancelForm* dialog, bool in) {
  auto* setup = dynamic_cast<TWBAdvSetForm*>(dialog);
  if (!setup) return;
  if (in)
    setup->LoadSettings(Settings);
  else if (setup->SaveSettings(Settings))
    ApplyAutoStart();
}

// Only OK takes the dialog's values: Cancel, Escape and the close button
// leave the settings and the autostart entry as they were.
void TWBMainForm::btnAdvClick() {
  std::unique_ptr<TQVOKCancelForm> dialog(CreateSetupDialog());
  if (!dialog) return;
  AccessSettings(1);
  dialog->setWindowTitle(utf8("高级设置"));
  ExchangeSetupValues(dialog.get(), true);
  if (dialog->ShowModal() != wb::mrOk) return;
  ExchangeSetupValues(dialog.get(), false);
  applyLogOptions();
}

void TWBMainForm::btnBrowClick() {
  QString folder = txtRoot->text();
  if (m_environment.chooseFolder && m_environment.chooseFolder(utf8("选择网站根目录"), folder))
    txtRoot->setText(folder);
}

void TWBMainForm::OpenSite() {
  if (m_environment.openUrl) m_environment.openUrl(wb::hint(pnlSite));
}

// --- service -----------------------------------------------------------------

void TWBMainForm::acStartExecute() {
  copyControlsToSettings();
  m_service->ServingSettings = Settings;

  wb::StartRequest request;
  request.allAddresses = cboIP->currentIndex() <= 0;
  request.ip = Settings.BindIP;
  request.portText = Settings.BindPort;
  request.siteRoot = Settings.SiteRoot;
  request.logToFile = Settings.LogToFile;
  request.logFilePath = Settings.LogFilePath;
  if (m_service->Start(request) != wb::StartOutcome::Listening) {
    // The log has the reason; a user who pressed the button gets it in a box
    // as well, a window waiting in the tray in a tray message.
    const std::string why = m_service->state().startFailure;
    if (isVisible() && !why.empty()) m_environment.messageBox(fromSystem(why), MB_ICONWARNING);
    reportHiddenStartFailure();
  }
}

// Nobody reads the log of a window waiting in the tray (an autostart): the
// tray tells why the service did not start. Looked at once the event loop
// runs, so that a start just before the window is shown says nothing more.
void TWBMainForm::reportHiddenStartFailure() {
  const int lines = lstLog->lineCount();
  const QString reason =
      lines > 0 ? lstLog->line(lines - 1).section(QLatin1Char('\t'), 1) : QString();
  QMetaObject::invokeMethod(
      this,
      [this, reason] {
        if (!isVisible())
          trayIcon().showMessage(wb::applicationTitle(),
                                 QStringLiteral("HTTP 服务未能启动：") + reason,
                                 wb::TrayMessageKind::Critical);
      },
      Qt::QueuedConnection);
}

void TWBMainForm::acStopExecute() { m_service->Stop(); }

void TWBMainForm::UpdateServiceControls() {
  const wb::SiteState state = m_service->state();
  for (QWidget* w : {static_cast<QWidget*>(cboIP), static_cast<QWidget*>(txtPort),
                     static_cast<QWidget*>(txtRoot), static_cast<QWidget*>(btnBrow),
                     static_cast<QWidget*>(btnAdv)})
    w->setEnabled(!state.active);
  // The tray menu offers what applies. Before the button takes its action:
  // a change of the action would give the button its text without the "&".
  acStart->setVisible(!state.active);
  acStop->setVisible(state.active);
  acOpenSite->setVisible(state.active);
  bindServiceAction(btnService, state.active ? acStop : acStart);
  if (state.active && !state.boundIP.empty()) {
    wb::setHint(pnlSite, QString::fromStdString(
                             wb::siteAddress(state.boundIP, state.boundPort, state.defaultPort)));
    // The tooltip offers the address another device (a phone) can use.
    pnlSite->setToolTip(wb::siteTooltip(
        wb::shareableSiteAddress(state.boundIP, state.boundPort, state.defaultPort,
                                 m_environment.localAddresses ? m_environment.localAddresses()
                                                              : std::vector<std::string>{})));
  }
  pnlSite->setVisible(state.active);
  // The icon is in colour while the service runs, with the site's address
  // over it.
  trayIcon().setIcon(state.active ? m_runningIcon : m_stoppedIcon);
  trayIcon().setToolTip(state.active ? trayIcon().tip() + QLatin1Char('\n') + wb::hint(pnlSite)
                                     : QString());
}

// --- closing -----------------------------------------------------------------

void TWBMainForm::CloseWithoutQuestion() {
  m_closeWithoutQuestion = true;
  close();
}

bool TWBMainForm::FormCloseQuery() {
  if (!isVisible() || m_closeWithoutQuestion) return true;
  const bool active = m_service->isActive();
  const QString question = fromSystem(wb::closeQuestion(toSystem(wb::applicationTitle()), active));
  if (m_environment.messageBox(question, MB_ICONQUESTION | MB_OKCANCEL) != IDOK) return false;
  if (!active) return true;
  try {
    acStopExecute();
  } catch (const std::exception&) {
    m_environment.messageBox(fromSystem(wb::stopFailedMessage()), MB_ICONERROR);
    return false;
  }
  return true;
}

void TWBMainForm::closeEvent(QCloseEvent* event) {
  m_closeWithoutQuestion = m_closeWithoutQuestion || !isVisible();
  if (!FormCloseQuery()) {
    m_closeWithoutQuestion = false;
    event->ignore();
    return;
  }
  TQVAppMainFormB::closeEvent(event);
  if (event->isAccepted()) emit formClosed();
}

void TWBMainForm::FormDestroy() {
  if (m_destroyed) return;
  m_destroyed = true;
  m_service->StopAndWait();
  AccessSettings(2);
  ShowTrayIcon(false);
}
