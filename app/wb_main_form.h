// SPDX-License-Identifier: MIT
// TWBMainForm, the main window and controller of the HTTP service, and
// TComAppPeerThread, the thread object of one connection.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QString>

#include "platform/peer_thread.h"
#include "app/request_dispatcher.h"
#include "app/service_controller.h"
#include "app/service_log.h"
#include "app/settings.h"
#include "ui/qv_main_form.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;
class THtHTTPServer;
class TQVOKCancelForm;

namespace Ui {
class TWBMainForm;
}
namespace wb {
class LogList;
}

// The thread object of one connection: remembers the peer announced at
// connect time, since the socket may be gone by the time of the disconnect
// line. Its start and end hooks have no apartment to enter on this system.
// Everything here runs on the connection's own thread.
class TComAppPeerThread : public THtPeerThread {
 public:
  std::string ConnectIP;
  int ConnectPort = 0;

 protected:
  void StartHook() override;
  void EndHook() override;
};

// The main window's controller: settings, the service start and stop, the
// server's events, the log, and the request steps (through the request
// dispatcher). Each named operation is virtual so a derived window can
// replace it; the work itself lives in the settings store, the service log,
// the service controller and the request dispatcher.
//
// Threads: creation, settings, start, stop, closing and destruction run on
// the window's thread. WriteLog, the server events and the request steps run
// on connection threads (HTTPServerListenException on the listening
// thread); they read the settings, which change only while the service is
// stopped, and never touch a widget: log lines reach the list through a
// queued call.
//
// A derived window calls CreateForm() at the end of its constructor; that
// runs FormCreate (settings load, address list, server set-up, tray icon).
class TWBMainForm : public TQVAppMainFormB, public wb::ServiceHost, public wb::RequestSteps {
  Q_OBJECT

 public:
  // What the window takes from its surroundings; tests replace parts.
  struct Environment {
    wb::SettingsLocation location;
    std::function<std::vector<std::string>()> localAddresses;
    std::function<int(const QString& text, int flags)> messageBox;
    std::function<bool(const QString& caption, QString& folder)> chooseFolder;
    std::function<void(const QString& url)> openUrl;

    // The running program's: settings beside the program file, the host's
    // addresses, the real message box, folder chooser and desktop opener.
    static Environment forProgram();
  };

  explicit TWBMainForm(Environment environment, QWidget* parent = nullptr);
  ~TWBMainForm() override;

  // Controls of the form data.
  QComboBox* cboIP = nullptr;
  QLineEdit* txtPort = nullptr;
  QLabel* lblRoot = nullptr;
  QLineEdit* txtRoot = nullptr;
  QToolButton* btnBrow = nullptr;
  QToolButton* btnAdv = nullptr;
  QToolButton* btnService = nullptr;
  wb::LogList* lstLog = nullptr;
  QLabel* pnlSite = nullptr;
  QAction* acStart = nullptr;
  QAction* acStop = nullptr;

  // The settings (ShowLog, LogToFile, LogFilePath, SiteRoot, FileBrow,
  // AutoStart, AutoStartName, VirtualDocs). Window's thread; connection
  // threads read them while the service runs.
  wb::ServerSettings Settings;
  THtHTTPServer& HTTPServer() { return *m_server; }
  wb::ServiceLog& Log() { return m_log; }
  // The entries of cboIP in the system code page.
  const std::vector<std::string>& AddressChoices() const { return m_addressChoices; }

  // Also writes every shown log line to stderr (no display). Window's
  // thread, before the service starts.
  void setLogEcho(bool echo) { m_log.setEchoToStderr(echo); }
  // Closes the window as the hidden window closes: no question; a running
  // service is stopped on the way. Window's thread.
  void CloseWithoutQuestion();

  // --- settings (window's thread) -------------------------------------------
  // 0 load, 1 reload the virtual documents, 2 save; then ApplyAutoStart.
  void AccessSettings(int mode) override;
  virtual void ApplyAutoStart();
  // A new settings dialog for btnAdvClick (TWBAdvSetForm here; a derived
  // window may return its own). The caller owns it.
  virtual TQVOKCancelForm* CreateSetupDialog();
  virtual void ExchangeSetupValues(TQVOKCancelForm* dialog, bool in);
  void UpdateServiceControls() override;

  // --- request steps (connection threads) -----------------------------------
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

  // --- log (any thread) -------------------------------------------------------
  // Text in the system code page; always for refusals and failures.
  void WriteLog(const std::string& text, bool always) override;
  void CloseLogFile() override;

  // --- handlers ---------------------------------------------------------------
  // Window's thread. acStartExecute reports its failures as log lines;
  // acStopExecute throws when the connections did not end in time.
  virtual void acStartExecute();
  virtual void acStopExecute();
  // Whether the window may close: asks when it is shown, stops the service.
  virtual bool FormCloseQuery();
  // Stops a service still running, saves the settings, removes the tray icon.
  virtual void FormDestroy();
  void btnBrowClick();
  void btnAdvClick();
  void OpenSite();

  // Server events, on the threads the TCP server names.
  virtual void HTTPServerConnect(THtPeerThread& thread);
  virtual void HTTPServerDisconnect(THtPeerThread& thread);
  virtual void HTTPServerException(THtPeerThread& thread, const std::exception& failure);
  virtual void HTTPServerListenException(const std::exception& failure);
  virtual void HTTPServerCommandGet(THtPeerThread& thread, THtHTTPRequestInfo& request,
                                    THtHTTPResponseInfo& response);
  virtual void HTTPServerCommandOther(THtPeerThread& thread, const std::string& command,
                                      const std::string& data, const std::string& version);

 signals:
  // The window has agreed to close; the program ends.
  void formClosed();

 protected:
  void FormCreate() override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

  wb::RequestDispatcher& Dispatcher() { return m_dispatcher; }
  const Environment& environment() const { return m_environment; }

 private:
  void takeDesignedControls();
  void copySettingsToControls();
  void copyControlsToSettings();

  Environment m_environment;
  std::unique_ptr<Ui::TWBMainForm> m_ui;
  wb::SettingsStore m_store;
  wb::ServiceLog m_log;
  std::vector<std::string> m_addressChoices;
  // Declared after the log: connection threads write to it until the server
  // has stopped.
  std::unique_ptr<THtHTTPServer> m_server;
  wb::RequestDispatcher m_dispatcher;
  bool m_destroyed = false;
  bool m_closeWithoutQuestion = false;
};
