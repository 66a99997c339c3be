// SPDX-License-Identifier: MIT
// TWBMainForm, the main window of the HTTP service.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QIcon>
#include <QString>

#include "app/settings.h"
#include "app/site_service.h"
#include "ui/qv_main_form.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;
class TQVOKCancelForm;

namespace Ui {
class TWBMainForm;
}
namespace wb {
class LogList;
}

// The main window: settings, the controls, the dialogs and the window's
// events. The HTTP service itself (server, request steps, server events,
// log) is a SiteService the window owns and observes: log lines and state
// changes reach the window through its observer, which hands them to the
// window's thread, so no method of the window runs on a connection thread.
// Each named operation is virtual so a derived window can replace it.
//
// Threads: everything here runs on the window's thread.
//
// A derived window calls CreateForm() at the end of its constructor; that
// runs FormCreate (settings load, address list, server set-up, tray icon).
class TWBMainForm : public TQVAppMainFormB {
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
  // Opens the site (the link's click, its accelerator and the tray menu).
  QAction* acOpenSite = nullptr;

  // The settings (ShowLog, LogToFile, LogFilePath, SiteRoot, FileBrow,
  // AutoStart, AutoStartName, VirtualDocs) as loaded and saved; a start
  // hands them to the service, which serves with its own copy.
  wb::ServerSettings Settings;
  wb::SiteService& Service() { return *m_service; }
  // The entries of cboIP in the system code page.
  const std::vector<std::string>& AddressChoices() const { return m_addressChoices; }

  // Also writes every shown log line to stderr (no display). Before the
  // service starts.
  void setLogEcho(bool echo) { m_service->setLogEcho(echo); }
  // Closes the window as the hidden window closes: no question; a running
  // service is stopped on the way.
  void CloseWithoutQuestion();

  // --- settings -------------------------------------------------------------
  // 0 load, 1 reload the virtual documents, 2 save; then ApplyAutoStart.
  virtual void AccessSettings(int mode);
  virtual void ApplyAutoStart();
  // A new settings dialog for btnAdvClick (TWBAdvSetForm here; a derived
  // window may return its own). The caller owns it.
  virtual TQVOKCancelForm* CreateSetupDialog();
  virtual void ExchangeSetupValues(TQVOKCancelForm* dialog, bool in);
  // Shows the service's state: the controls, the service button and the
  // site link.
  virtual void UpdateServiceControls();

  // --- handlers -------------------------------------------------------------
  // acStartExecute reports its failures as log lines; acStopExecute throws
  // when the connections did not end in time.
  virtual void acStartExecute();
  virtual void acStopExecute();
  // Whether the window may close: asks when it is shown, stops the service.
  virtual bool FormCloseQuery();
  // Stops a service still running, saves the settings, removes the tray icon.
  virtual void FormDestroy();
  void btnBrowClick();
  void btnAdvClick();
  void OpenSite();

 signals:
  // The window has agreed to close; the program ends.
  void formClosed();

 protected:
  void FormCreate() override;
  void closeEvent(QCloseEvent* event) override;

  const Environment& environment() const { return m_environment; }

 private:
  class ServiceObserver;

  void takeDesignedControls();
  void copySettingsToControls();
  void copyControlsToSettings();
  void applyLogOptions();
  // Tells through the tray why a start failed, when the window is hidden.
  void reportHiddenStartFailure();

  Environment m_environment;
  std::unique_ptr<Ui::TWBMainForm> m_ui;
  wb::SettingsStore m_store;
  std::vector<std::string> m_addressChoices;
  std::unique_ptr<ServiceObserver> m_observer;
  // After the observer: the service reports to it until it is gone.
  std::unique_ptr<wb::SiteService> m_service;
  bool m_destroyed = false;
  bool m_closeWithoutQuestion = false;
  // The tray icon while serving and while stopped.
  QIcon m_runningIcon;
  QIcon m_stoppedIcon;
};
