// SPDX-License-Identifier: MIT
// TWBMainForm and TComAppPeerThread: the main window's controller wired to
// the settings store, the service log, the service steps and the server.
#include "app/wb_main_form.h"

#include <cerrno>

#include <sys/resource.h>
#include <sys/socket.h>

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

#include "platform/code_page.h"
#include "platform/exception.h"
#include "platform/local_addresses.h"
#include "platform/program_paths.h"
#include "platform/tcp_connection.h"
#include "http/http_server.h"
#include "ui/anchors.h"
#include "ui/qv_dialogs.h"
#include "app/log_list.h"
#include "app/site_qr.h"
#include "app/wb_adv_set_form.h"
#include "app/web_text.h"
#include "ui_main_form.h"

namespace {

constexpr int kDesignedConnectionLimit = 3;
constexpr const char* kServerSoftware = "QVXE HTTPServer";
// The designed minimum (520 x 384) includes the system frame; Qt sizes the
// client area, which is the designed 512 x 360.
constexpr int kMinClientWidth = 512;
constexpr int kMinClientHeight = 360;
// "High priority" on this system: a lower nice value, when allowed.
constexpr int kRaisedNice = -10;

std::string toSystem(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  const std::string_view view(utf8.constData(), static_cast<std::size_t>(utf8.size()));
  return wb::utf8ToNarrow(view).value_or(std::string(view));
}

QString fromSystem(std::string_view text) {
  // Every log line passes here; on a UTF-8 system Qt decodes it directly.
  if (wb::currentCodePage().kind == wb::CodePageKind::Utf8)
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  return QString::fromStdString(wb::narrowToUtf8(text));
}

// "<ip>:<port> <event>", the connect and disconnect lines; written into the
// thread's own buffer, valid until its next call on that thread (two lines
// for every connection: no heap for them).
const std::string& peerLine(const std::string& ip, int port, std::string_view utf8Event) {
  thread_local std::string line;
  line.assign(ip).append(1, ':').append(std::to_string(port)).append(1, ' ');
  wb::appendSystemCodePageText(line, utf8Event);
  return line;
}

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

// No apartment exists here; the hooks keep their place in the order of a
// connection (before OnConnect, after OnDisconnect) for derived classes.
void TComAppPeerThread::StartHook() { THtPeerThread::StartHook(); }
void TComAppPeerThread::EndHook() { THtPeerThread::EndHook(); }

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
      m_store(m_environment.location),
      m_server(std::make_unique<THtHTTPServer>()),
      m_dispatcher(m_server->MimeTypes(),
                   [this](const std::string& text, bool always) { WriteLog(text, always); }) {
  m_ui->setupUi(this);
  takeDesignedControls();
  setMinimumSize(kMinClientWidth, kMinClientHeight);

  lstLog->setDecoder(fromSystem);
  m_log.setLineSink([list = lstLog](std::string_view line) { list->post(line); });

  THtHTTPServer& server = *m_server;
  server.setDefaultPort(80);
  // Loads of short connections arrive in bursts; a short queue drops SYNs
  // and the client waits a second to retry.
  server.setListenQueue(SOMAXCONN);
  server.setTerminateWaitTime(5000);
  server.setParseParams(false);
  server.setKeepAlive(false);
  server.setServerSoftware(kServerSoftware);
  server.OnConnect = [this](THtPeerThread& t) { HTTPServerConnect(t); };
  server.OnDisconnect = [this](THtPeerThread& t) { HTTPServerDisconnect(t); };
  server.OnException = [this](THtPeerThread& t, const std::exception& e) {
    HTTPServerException(t, e);
  };
  server.OnListenException = [this](const std::exception& e) { HTTPServerListenException(e); };
  server.OnCommandGet = [this](THtPeerThread& t, THtHTTPRequestInfo& rq, THtHTTPResponseInfo& rs) {
    HTTPServerCommandGet(t, rq, rs);
  };
  server.OnCommandOther = [this](THtPeerThread& t, const std::string& c, const std::string& d,
                                 const std::string& v) { HTTPServerCommandOther(t, c, d, v); };
  m_dispatcher.setSteps(this);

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

  m_server->setMaxConnections(kDesignedConnectionLimit);
  m_server->setPeerThreadClass<TComAppPeerThread>();
  // The window's thread runs at raised priority (refused without the right
  // to raise it; the server runs either way). Connection threads keep the
  // priority the program started with: there may be a thousand of them, each
  // working for a remote peer, and raised they would crowd out the desktop.
  errno = 0;
  const int startNice = ::getpriority(PRIO_PROCESS, 0);
  if (errno == 0) m_server->setWorkerNice(startNice);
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
  m_log.setOptions(Settings.ShowLog, Settings.LogToFile, Settings.LogFilePath);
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
  m_log.setOptions(Settings.ShowLog, Settings.LogToFile, Settings.LogFilePath);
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
  wb::RequestDispatcher::Settings handling;
  handling.siteRoot = Settings.SiteRoot;
  handling.fileBrow = Settings.FileBrow;
  handling.virtualDocument = [this](const std::string& path) {
    return Settings.VirtualDocs.lookup(path);
  };
  m_dispatcher.setSettings(std::move(handling));
  m_log.setOptions(Settings.ShowLog, Settings.LogToFile, Settings.LogFilePath);

  wb::StartRequest request;
  request.allAddresses = cboIP->currentIndex() <= 0;
  request.ip = Settings.BindIP;
  request.portText = Settings.BindPort;
  request.siteRoot = Settings.SiteRoot;
  request.logToFile = Settings.LogToFile;
  request.logFilePath = Settings.LogFilePath;
  wb::startService(*m_server, *this, request);
}

void TWBMainForm::acStopExecute() { wb::stopService(*m_server, *this); }

void TWBMainForm::UpdateServiceControls() {
  const bool active = m_server->isActive();
  for (QWidget* w : {static_cast<QWidget*>(cboIP), static_cast<QWidget*>(txtPort),
                     static_cast<QWidget*>(txtRoot), static_cast<QWidget*>(btnBrow),
                     static_cast<QWidget*>(btnAdv)})
    w->setEnabled(!active);
  bindServiceAction(btnService, active ? acStop : acStart);
  if (active && !m_server->Bindings().empty()) {
    const THtSocketBinding& bound = m_server->Bindings().front();
    wb::setHint(pnlSite, QString::fromStdString(
                             wb::siteAddress(bound.IP, bound.Port, m_server->DefaultPort())));
    // The tooltip offers the address another device (a phone) can use.
    pnlSite->setToolTip(wb::siteTooltip(
        wb::shareableSiteAddress(bound.IP, bound.Port, m_server->DefaultPort(),
                                 m_environment.localAddresses ? m_environment.localAddresses()
                                                              : std::vector<std::string>{})));
  }
  pnlSite->setVisible(active);
}

// --- closing -----------------------------------------------------------------

void TWBMainForm::CloseWithoutQuestion() {
  m_closeWithoutQuestion = true;
  close();
}

bool TWBMainForm::FormCloseQuery() {
  if (!isVisible() || m_closeWithoutQuestion) return true;
  const bool active = m_server->isActive();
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
  // Connection threads use the log and the settings: the service ends first.
  if (m_server->isActive()) {
    try {
      acStopExecute();
    } catch (const std::exception&) {
      m_server.reset();  // waits for the last connections without limit
    }
  }
  AccessSettings(2);
  ShowTrayIcon(false);
}

// --- log -----------------------------------------------------------------------

void TWBMainForm::WriteLog(const std::string& text, bool always) { m_log.writeLog(text, always); }

void TWBMainForm::CloseLogFile() { m_log.closeLogFile(); }

// --- server events ---------------------------------------------------------------

void TWBMainForm::HTTPServerConnect(THtPeerThread& thread) {
  auto& peer = static_cast<TComAppPeerThread&>(thread);
  peer.ConnectIP = thread.Connection().PeerIP();
  peer.ConnectPort = thread.Connection().PeerPort();
  WriteLog(peerLine(peer.ConnectIP, peer.ConnectPort, "连接"), false);
}

void TWBMainForm::HTTPServerDisconnect(THtPeerThread& thread) {
  const auto& peer = static_cast<const TComAppPeerThread&>(thread);
  WriteLog(peerLine(peer.ConnectIP, peer.ConnectPort, "断开连接"), false);
}

void TWBMainForm::HTTPServerException(THtPeerThread& thread, const std::exception& failure) {
  std::string prefix;
  try {
    const THtTCPConnection& connection = thread.Connection();
    if (!connection.PeerIP().empty())
      prefix = connection.PeerIP() + ":" + std::to_string(connection.PeerPort()) + " ";
  } catch (...) {
    prefix.clear();  // the peer is unknown; the failure line still counts
  }
  WriteLog(prefix + toSystem(utf8("异常 ")) + wb::exceptionClassName(failure) +
               toSystem(utf8("，错误信息为: \"")) + failure.what() + "\"",
           true);
}

void TWBMainForm::HTTPServerListenException(const std::exception& failure) {
  WriteLog(toSystem(utf8("HTTP 侦听异常 ")) + wb::exceptionClassName(failure) +
               toSystem(utf8("，错误信息为: \"")) + failure.what() + "\"",
           true);
}

void TWBMainForm::HTTPServerCommandGet(THtPeerThread& thread, THtHTTPRequestInfo& request,
                                       THtHTTPResponseInfo& response) {
  m_dispatcher.CommandGet(thread, request, response);
}

void TWBMainForm::HTTPServerCommandOther(THtPeerThread& thread, const std::string& command,
                                         const std::string& data, const std::string& version) {
  m_dispatcher.CommandOther(thread.Connection().PeerIP(), thread.Connection().PeerPort(), command,
                            data, version);
}

// --- request steps -------------------------------------------------------------------

void TWBMainForm::AnswerVirtualDocument(THtPeerThread& thread, THtHTTPRequestInfo& request,
                                        THtHTTPResponseInfo& response, const std::string& logPrefix,
                                        const std::string& identifier) {
  m_dispatcher.RequestDispatcher::AnswerVirtualDocument(thread, request, response, logPrefix,
                                                        identifier);
}

void TWBMainForm::AnswerDocument(THtPeerThread& thread, THtHTTPRequestInfo& request,
                                 THtHTTPResponseInfo& response, const std::string& logPrefix) {
  m_dispatcher.RequestDispatcher::AnswerDocument(thread, request, response, logPrefix);
}

void TWBMainForm::AnswerFolderListing(THtPeerThread& thread, THtHTTPRequestInfo& request,
                                      THtHTTPResponseInfo& response, const std::string& logPrefix,
                                      const std::string& localPath) {
  m_dispatcher.RequestDispatcher::AnswerFolderListing(thread, request, response, logPrefix,
                                                      localPath);
}

void TWBMainForm::AnswerFile(THtPeerThread& thread, THtHTTPRequestInfo& request,
                             THtHTTPResponseInfo& response, const std::string& logPrefix,
                             const std::string& localPath) {
  m_dispatcher.RequestDispatcher::AnswerFile(thread, request, response, logPrefix, localPath);
}
