// SPDX-License-Identifier: MIT
// SiteService, the HTTP service of the program without any window: the
// server, the request handling, the log and start/stop; SiteObserver, how
// a window, the headless runner or a test learns what it does.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/request_dispatcher.h"
#include "app/site_peer_thread.h"
#include "app/service_controller.h"
#include "app/service_log.h"
#include "app/settings.h"

class THtHTTPRequestInfo;
class THtHTTPResponseInfo;
class THtHTTPServer;

namespace wb {

// The service's state as an observer sees it.
struct SiteState {
  bool active = false;
  std::string boundIP;  // what was bound ("0.0.0.0" for all addresses)
  int boundPort = 0;
  int defaultPort = 80;  // the port a site address leaves out
  // Why the last start failed, in words a user can act on (system code
  // page, also in the log); empty when it did not fail or nothing more than
  // the failure line can be said.
  std::string startFailure;
};

// Receives what the service reports. The service holds a pointer to it and
// never owns it.
class SiteObserver {
 public:
  virtual ~SiteObserver() = default;
  // A log line to show (time stamp, TAB, text; system code page; no line
  // end); `always` for a refusal or failure (a line shown even when
  // ordinary lines are not). Called on whatever thread wrote it (connection
  // threads, the listener, the log's echo thread): it must not block and
  // must not call back into the service; a window posts the line to its own
  // thread.
  virtual void siteLogLine(std::string_view line, bool always) = 0;
  // The service started, failed to start, or stopped. Called on the thread
  // that called Start or Stop.
  virtual void siteStateChanged(const SiteState& state) = 0;
};

// The HTTP service: owns the HTTP server, the request dispatcher, the
// settings it serves with and the service log, and starts and stops.
// The request steps and the server's events are its virtual operations, so
// a derived service can replace any of them (calling the standard version
// where it keeps it).
//
// Threads: construction, configuration (ServingSettings, setLogOptions,
// setLogEcho, setObserver), Start, Stop and destruction run on the owner's
// thread (the window's, or the headless runner's main thread). The request
// steps, HTTPServerConnect/Disconnect/Exception/CommandGet/CommandOther and
// WriteLog run on connection threads, HTTPServerListenException on the
// listening thread; they only read the settings, which change only while
// the service is stopped.
class SiteService : public RequestSteps, private ServiceHost {
 public:
  static constexpr const char* kServerSoftware = "QVXE HTTPServer";
  static constexpr int kDesignedConnectionLimit = 3;

  // `observer` may be null (no one watches); it must outlive the service.
  explicit SiteService(SiteObserver* observer = nullptr);
  ~SiteService() override;
  SiteService(const SiteService&) = delete;
  SiteService& operator=(const SiteService&) = delete;

  void setObserver(SiteObserver* observer);

  // The settings the service serves with (SiteRoot, FileBrow, VirtualDocs,
  // the log options). Owner thread, service stopped.
  ServerSettings ServingSettings;
  // Called by a start once the web root was found and before the server is
  // activated, to bring ServingSettings up to date (the owner reloads the
  // virtual documents). Owner thread.
  std::function<void(ServerSettings& settings)> ReloadSettings;

  THtHTTPServer& HTTPServer() { return *m_server; }
  ServiceLog& Log() { return m_log; }
  const RequestDispatcher& Dispatcher() const { return m_dispatcher; }
  bool isActive() const;
  SiteState state() const;

  // Applies the log options of ServingSettings now. Owner thread.
  void applyLogOptions();
  // Also writes every shown log line to stderr. Owner thread, before the
  // service starts.
  void setLogEcho(bool echo) { m_log.setEchoToStderr(echo); }

  // Starts serving the request's address, port and root with
  // ServingSettings (see startService for the log lines). Owner thread.
  StartOutcome Start(const StartRequest& request);
  // Stops serving; throws EHtTerminateThreadTimeout when connections did
  // not end in time (the service then still runs). Owner thread.
  void Stop();
  // Stops a running service for good: when connections outlive the time
  // limit, waits for them without one. Owner thread.
  void StopAndWait() noexcept;

  // --- log (any thread) ---------------------------------------------------
  // Text in the system code page; always for refusals and failures.
  void WriteLog(const std::string& text, bool always) override;
  void CloseLogFile() override;

  // --- request steps (connection threads) ---------------------------------
  void AnswerVirtualDocument(THtPeerThread& thread, THtHTTPRequestInfo& request,
                             THtHTTPResponseInfo& response, const std::string& logPrefix,
                             const std::string& identifier) override;
  void AnswerDocument(THtPeerThread& thread, THtHTTPRequestInfo& request,
                      THtHTTPResponseInfo& response, const std::string& logPrefix) override;
  void AnswerFolderListing(THtPeerThread& thread, THtHTTPRequestInfo& request,
                           THtHTTPResponseInfo& response, const std::string& logPrefix,
                           const std::string& localPath) override;
  void AnswerFile(THtPeerThread& thread, THtHTTPRequestInfo& request, THtHTTPResponseInfo& response,
                  const std::string& logPrefix, const std::string& localPath) override;

  // --- server events (on the threads the TCP server names) ----------------
  virtual void HTTPServerConnect(THtPeerThread& thread);
  virtual void HTTPServerDisconnect(THtPeerThread& thread);
  virtual void HTTPServerException(THtPeerThread& thread, const std::exception& failure);
  virtual void HTTPServerListenException(const std::exception& failure);
  virtual void HTTPServerCommandGet(THtPeerThread& thread, THtHTTPRequestInfo& request,
                                    THtHTTPResponseInfo& response);
  virtual void HTTPServerCommandOther(THtPeerThread& thread, const std::string& command,
                                      const std::string& data, const std::string& version);

 private:
  // ServiceHost, for startService and stopService.
  void AccessSettings(int mode) override;
  void UpdateServiceControls() override;
  void StartFailed(const std::string& explanation) override;

  SiteObserver* m_observer;
  std::string m_startFailure;  // owner thread
  ServiceLog m_log;
  // Declared after the log: connection threads write to it until the server
  // has stopped.
  std::unique_ptr<THtHTTPServer> m_server;
  RequestDispatcher m_dispatcher;
};

}  // namespace wb
