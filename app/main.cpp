// SPDX-License-Identifier: MIT
// The program entry: one instance per program file, the main window, the
// start-up switches "s" and "m", and an orderly end on SIGTERM and SIGINT.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QSystemTrayIcon>

#include "platform/program_paths.h"
#include "platform/single_instance.h"
#include "platform/unique_fd.h"
#include "app/service_controller.h"
#include "app/wb_simple_main.h"
#include "ui/qv_form.h"
#include "ui/skin.h"

namespace {

// Written by the signal handler, read by the window's thread: the handler
// itself may only write(2). Made once and never destroyed, since the handler
// may run until the process has ended.
struct SignalPipe {
  wb::UniqueFd readEnd;
  wb::UniqueFd writeEnd;
};
const SignalPipe* g_signalPipe = nullptr;

void onTerminationSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(g_signalPipe->writeEnd.get(), &byte, 1);
  errno = saved;
}

bool installTerminationSignals() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  g_signalPipe = new SignalPipe{wb::UniqueFd(ends[0]), wb::UniqueFd(ends[1])};
  struct sigaction action {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);

  // A second start of the same program file ends here, silently.
  const wb::SingleInstanceMarker marker(wb::instanceName(wb::programPath()));
  if (marker.heldElsewhere()) return 0;

  // Without a display the window lives on the offscreen platform and the
  // log goes to stderr as well, so "-s" serves on a machine without one.
  const bool headless = !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY");
  if (headless) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // A client that goes away mid-answer must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  // Caught before anything is set up: a SIGTERM that comes while the window
  // is being built (it writes the autostart entry, opens the log) waits in
  // the pipe and ends the program in order once the event loop runs.
  const bool signalsCaught = installTerminationSignals();

  QApplication app(argc, argv);
  wb::initResources();
  wb::setApplicationTitle(QString::fromUtf8("HTTP 服务器"));
  // The window closes only through its own close handling (which may ask).
  app.setQuitOnLastWindowClosed(false);

  TfrmMain form;
  form.setLogEcho(headless);
  QObject::connect(&form, &TWBMainForm::formClosed, &app, &QCoreApplication::quit,
                   Qt::QueuedConnection);

  QSocketNotifier* signalNotifier = nullptr;
  if (signalsCaught) {
    signalNotifier = new QSocketNotifier(g_signalPipe->readEnd.get(), QSocketNotifier::Read, &app);
    QObject::connect(signalNotifier, &QSocketNotifier::activated, &form, [&form] {
      char buffer[16];
      while (::read(g_signalPipe->readEnd.get(), buffer, sizeof buffer) > 0) {
      }
      form.CloseWithoutQuestion();
    });
  }

  if (wb::hasSwitch(args, 's')) form.acStart->trigger();
  // Without a display nobody can see the window: shown on the offscreen
  // platform it would only spend CPU repainting the log list for every line.
  if (headless) {
  } else if (!wb::hasSwitch(args, 'm')) {
    form.show();
  } else if (!form.TrayIconShown()) {
    form.showMinimized();  // no tray to come back from: keep it reachable
  }

  const int code = app.exec();
  (void)code;
  return 0;
}
