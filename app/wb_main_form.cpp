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
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QToolButton>
#include <QUrl>

#include "platform/local_addresses.h"
#include "platform/program_paths.h"
#include "http/http_server.h"
#include "ui/anchors.h"
#include "ui/qv_dialogs.h"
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
  void siteLogLine(std::string_view line) override { m_form.lstLog->inbox().post(line); }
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
    m_store.reloadServiceLimits(serving);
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
  pnlSite->installEventFilter(this);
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

bool TWBMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == pnlSite && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    OpenSite();
    return true;
  }
  return TQVAppMainFormB::eventFilter(watched, event);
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
  m_service->Start(request);
}

void TWBMainForm::acStopExecute() { m_service->Stop(); }

void TWBMainForm::UpdateServiceControls() {
  const wb::SiteState state = m_service->state();
  for (QWidget* w : {static_cast<QWidget*>(cboIP), static_cast<QWidget*>(txtPort),
                     static_cast<QWidget*>(txtRoot), static_cast<QWidget*>(btnBrow),
                     static_cast<QWidget*>(btnAdv)})
    w->setEnabled(!state.active);
  bindServiceAction(btnService, state.active ? acStop : acStart);
  if (state.active && !state.boundIP.empty()) {
    wb::setHint(pnlSite, QString::fromStdString(
                             wb::siteAddress(state.boundIP, state.boundPort, state.defaultPort)));
    // The tooltip offers the address another device (a phone) can use.
    pnlSite->setToolTip(wb::siteTooltip(wb::shareableSiteAddress(
        state.boundIP, state.boundPort, state.defaultPort,
        m_environment.localAddresses ? m_environment.localAddresses()
                                     : std::vector<std::string>{})));
  }
  pnlSite->setVisible(state.active);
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
