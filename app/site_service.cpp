// SPDX-License-Identifier: MIT
// SiteService: the server's events, the request steps and start/stop,
// reporting to an observer.
#include "app/site_service.h"

#include <memory>

#include <sys/socket.h>

#include "platform/code_page.h"
#include "platform/exception.h"
#include "platform/resource_limits.h"
#include "platform/tcp_connection.h"
#include "http/http_server.h"
#include "app/log_text.h"

namespace {

// "<ip>:<port> <event>", the connect and disconnect lines; written into the
// thread's own buffer, valid until its next call on that thread (two lines
// for every connection: no heap for them).
const std::string& peerLine(const std::string& ip, int port, std::string_view utf8Event) {
  thread_local std::string line;
  line.assign(ip).append(1, ':').append(std::to_string(port)).append(1, ' ');
  wb::appendSystemCodePageText(line, utf8Event);
  return line;
}

// "<class>，错误信息为: "<message>"", the tail of every failure line.
std::string failureText(std::string_view utf8Head, const std::exception& failure) {
  std::string text = wb::systemCodePageText(utf8Head);
  text += wb::exceptionClassName(failure);
  wb::appendSystemCodePageText(text, "，错误信息为: \"");
  text += wb::logSafeText(failure.what());
  text += '"';
  return text;
}

}  // namespace

namespace wb {

SiteService::SiteService(SiteObserver* observer)
    : m_observer(observer),
      m_server(std::make_unique<THtHTTPServer>()),
      m_dispatcher(m_server->MimeTypes(),
                   [this](const std::string& text, bool always) { WriteLog(text, always); }) {
  m_log.setLineSink([this](std::string_view line, bool always) {
    if (m_observer) m_observer->siteLogLine(line, always);
  });

  THtHTTPServer& server = *m_server;
  server.setDefaultPort(80);
  // Loads of short connections arrive in bursts; a short queue drops SYNs
  // and the client waits a second to retry.
  server.setListenQueue(SOMAXCONN);
  server.setTerminateWaitTime(5000);
  server.setParseParams(false);
  server.setKeepAlive(false);
  server.setServerSoftware(kServerSoftware);
  server.setMaxConnections(kDesignedConnectionLimit);
  server.setPeerThreadClass<TComAppPeerThread>();
  server.OnConnect = [this](THtPeerThread& t) { HTTPServerConnect(t); };
  server.OnDisconnect = [this](THtPeerThread& t) { HTTPServerDisconnect(t); };
  server.OnException = [this](THtPeerThread& t, const std::exception& e) {
    HTTPServerException(t, e);
  };
  server.OnListenException = [this](const std::exception& e) { HTTPServerListenException(e); };
  server.OnCommandGet = [this](THtPeerThread& t, THtHTTPRequestInfo& rq, THtHTTPResponseInfo& rs) {
    HTTPServerCommandGet(t, rq, rs);
  };
  // Only uploads leave their bodies to the handler: any other body is read
  // first, as it always was.
  server.OnStreamBody = [this](const THtHTTPRequestInfo& rq) { return m_dispatcher.IsUpload(rq); };
  server.OnCommandOther = [this](THtPeerThread& t, const std::string& c, const std::string& d,
                                 const std::string& v) { HTTPServerCommandOther(t, c, d, v); };
  m_dispatcher.setSteps(this);
}

SiteService::~SiteService() {
  // Connection threads call into this object: they end before its parts go.
  StopAndWait();
}

void SiteService::setObserver(SiteObserver* observer) { m_observer = observer; }

bool SiteService::isActive() const { return m_server->isActive(); }

SiteState SiteService::state() const {
  SiteState s;
  s.active = m_server->isActive();
  s.defaultPort = m_server->DefaultPort();
  s.startFailure = m_startFailure;
  if (s.active && !m_server->Bindings().empty()) {
    s.boundIP = m_server->Bindings().front().IP;
    s.boundPort = m_server->Bindings().front().Port;
  }
  return s;
}

void SiteService::applyLogOptions() {
  m_log.setOptions(ServingSettings.ShowLog, ServingSettings.LogToFile, ServingSettings.LogFilePath);
}

StartOutcome SiteService::Start(const StartRequest& request) {
  RequestDispatcher::Settings handling;
  handling.siteRoot = ServingSettings.SiteRoot;
  handling.fileBrow = ServingSettings.FileBrow;
  handling.followLinksOutside = ServingSettings.FollowLinksOutside;
  handling.virtualDocument = [this](const std::string& path) {
    return ServingSettings.VirtualDocs.lookup(path);
  };
  if (!ServingSettings.PasswordHash.empty()) {
    // Made afresh per start: a new password forgets the old credentials.
    handling.passwordGate =
        std::make_shared<BasicAuthGate>(ServingSettings.PasswordHash, ServingSettings.UserName);
    handling.authScope =
        ServingSettings.AuthScope == 1 ? AuthScope::UploadsOnly : AuthScope::EveryRequest;
  }
  handling.allowUpload = ServingSettings.AllowUpload;
  handling.allowZip = ServingSettings.AllowZip;
  m_dispatcher.setSettings(std::move(handling));
  m_server->setAcceptPut(ServingSettings.AllowUpload);
  applyLogOptions();
  m_startFailure.clear();
  // Each connection needs a descriptor and maybe one for its file: the
  // common soft limit of 1024 would stop the service long before memory.
  raiseDescriptorLimit();
  returnLargeBlocksToTheSystem();
  return startService(*m_server, *this, request);
}

void SiteService::Stop() {
  stopService(*m_server, *this);
  m_dispatcher.closeRoot();
}

void SiteService::StopAndWait() noexcept {
  // Each try waits TerminateWaitTime for the connections; together they
  // wait without limit, as the end of the program must.
  while (m_server->isActive()) {
    try {
      Stop();
    } catch (const std::exception&) {
    }
  }
}

void SiteService::AccessSettings(int mode) {
  if (mode == 1 && ReloadSettings) ReloadSettings(ServingSettings);
  if (mode == 1) applyServiceLimits();
}

void SiteService::applyServiceLimits() {
  THtHTTPServer& server = *m_server;
  server.setReadTimeout(ServingSettings.ReadTimeout * 1000);
  server.setSendTimeout(ServingSettings.SendTimeout * 1000);
  if (ServingSettings.MaxConnections) server.setMaxConnections(*ServingSettings.MaxConnections);
}

void SiteService::UpdateServiceControls() {
  if (m_observer) m_observer->siteStateChanged(state());
}

void SiteService::StartFailed(const std::string& explanation) { m_startFailure = explanation; }

// --- log ------------------------------------------------------------------------

void SiteService::WriteLog(const std::string& text, bool always) { m_log.writeLog(text, always); }

void SiteService::CloseLogFile() { m_log.closeLogFile(); }

// --- server events --------------------------------------------------------------

void SiteService::HTTPServerConnect(THtPeerThread& thread) {
  auto& peer = static_cast<TComAppPeerThread&>(thread);
  peer.ConnectIP = thread.Connection().PeerIP();
  peer.ConnectPort = thread.Connection().PeerPort();
  WriteLog(peerLine(peer.ConnectIP, peer.ConnectPort, "连接"), false);
}

void SiteService::HTTPServerDisconnect(THtPeerThread& thread) {
  const auto& peer = static_cast<const TComAppPeerThread&>(thread);
  WriteLog(peerLine(peer.ConnectIP, peer.ConnectPort, "断开连接"), false);
}

void SiteService::HTTPServerException(THtPeerThread& thread, const std::exception& failure) {
  std::string prefix;
  try {
    const THtTCPConnection& connection = thread.Connection();
    if (!connection.PeerIP().empty())
      prefix = connection.PeerIP() + ":" + std::to_string(connection.PeerPort()) + " ";
  } catch (...) {
    prefix.clear();  // the peer is unknown; the failure line still counts
  }
  WriteLog(prefix + failureText("异常 ", failure), true);
}

void SiteService::HTTPServerListenException(const std::exception& failure) {
  WriteLog(failureText("HTTP 侦听异常 ", failure), true);
}

void SiteService::HTTPServerCommandGet(THtPeerThread& thread, THtHTTPRequestInfo& request,
                                       THtHTTPResponseInfo& response) {
  m_dispatcher.CommandGet(thread, request, response);
}

void SiteService::HTTPServerCommandOther(THtPeerThread& thread, const std::string& command,
                                         const std::string& data, const std::string& version) {
  m_dispatcher.CommandOther(thread.Connection().PeerIP(), thread.Connection().PeerPort(), command,
                            data, version);
}

// --- request steps -----------------------------------------------------------------

void SiteService::AnswerVirtualDocument(THtPeerThread& thread, THtHTTPRequestInfo& request,
                                        THtHTTPResponseInfo& response, const std::string& logPrefix,
                                        const std::string& identifier) {
  m_dispatcher.RequestDispatcher::AnswerVirtualDocument(thread, request, response, logPrefix,
                                                        identifier);
}

void SiteService::AnswerDocument(THtPeerThread& thread, THtHTTPRequestInfo& request,
                                 THtHTTPResponseInfo& response, const std::string& logPrefix) {
  m_dispatcher.RequestDispatcher::AnswerDocument(thread, request, response, logPrefix);
}

void SiteService::AnswerFolderListing(THtPeerThread& thread, THtHTTPRequestInfo& request,
                                      THtHTTPResponseInfo& response, const std::string& logPrefix,
                                      const std::string& localPath) {
  m_dispatcher.RequestDispatcher::AnswerFolderListing(thread, request, response, logPrefix,
                                                      localPath);
}

void SiteService::AnswerFile(THtPeerThread& thread, THtHTTPRequestInfo& request,
                             THtHTTPResponseInfo& response, const std::string& logPrefix,
                             const std::string& localPath) {
  m_dispatcher.RequestDispatcher::AnswerFile(thread, request, response, logPrefix, localPath);
}

}  // namespace wb
