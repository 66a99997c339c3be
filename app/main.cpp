// SPDX-License-Identifier: MIT
// The program entry: the command line, one instance per program file, the
// main window with the start-up switches "s" and "m" or, without a display,
// the headless run, and an orderly end on SIGTERM and SIGINT.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QSystemTrayIcon>

#include "platform/code_page.h"
#include "platform/local_addresses.h"
#include "platform/program_paths.h"
#include "platform/single_instance.h"
#include "platform/unique_fd.h"
#include "app/command_line.h"
#include "app/headless_runner.h"
#include "app/wb_simple_main.h"
#include "ui/file_ver_info.h"
#include "ui/qv_form.h"
#include "ui/skin.h"

namespace {

// Written by the signal handler, read by the window's thread (or the
// headless run): the handler itself may only write(2). Made once and never
// destroyed, since the handler may run until the process has ended.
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

void print(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

std::string fileNameOf(const std::string& path) { return path.substr(wb::folderOf(path).size()); }

// Answers --help, --version and a bad command line; returns the exit status,
// or -1 when the program is to run.
int answerCommandLine(const wb::CommandLine& line, const std::string& program,
                      const wb::SettingsLocation& location) {
  switch (line.action) {
    case wb::CommandLine::Action::Run: return -1;
    case wb::CommandLine::Action::Help:
      print(stdout,
            wb::usageText(fileNameOf(program), location.settingsFile, location.defaultPort));
      return 0;
    case wb::CommandLine::Action::Version: {
      const TFileVerInfo info(program);
      const std::string version =
          std::to_string(info.MajorVersion) + "." + std::to_string(info.MinorVersion) + "." +
          std::to_string(info.ReleaseNumber) + "." + std::to_string(info.BuildNumber);
      // The block's texts are UTF-8; the terminal takes the system code page.
      print(stdout,
            wb::versionText(wb::systemCodePageText(info.ProductName.empty() ? fileNameOf(program)
                                                                            : info.ProductName),
                            version));
      return 0;
    }
    case wb::CommandLine::Action::Error:
      print(stderr, fileNameOf(program) + ": " + line.error + "\n");
      return wb::kCommandLineErrorStatus;
  }
  return -1;
}

// Qt wants a private runtime folder and warns on stderr when
// XDG_RUNTIME_DIR is unset (a root shell, su, ssh without a session): give
// it the one the instance marker uses.
void provideRuntimeFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') return;
  const std::string folder = wb::instanceRuntimeDirectory();
  if (!folder.empty()) ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program = wb::programPath();
  TWBMainForm::Environment environment = TWBMainForm::Environment::forProgram();
  const wb::CommandLine line =
      wb::parseCommandLine(std::vector<std::string>(argv, argv + argc), wb::localIPv4Addresses());
  if (const int status = answerCommandLine(line, program, environment.location); status >= 0)
    return status;
  // The options apply to this run; the settings file keeps its own values.
  wb::SettingsOverrides& overrides = environment.location.overrides;
  if (line.bindIP) overrides.BindIP = *line.bindIP;
  if (line.port) overrides.BindPort = std::to_string(*line.port);
  if (line.root) overrides.SiteRoot = *line.root;

  // A second start of the same program file ends here, silently.
  const wb::SingleInstanceMarker marker(wb::instanceName(program));
  if (marker.heldElsewhere()) return 0;
  provideRuntimeFolder();

  // A client that goes away mid-answer must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  // Caught before anything is set up: a SIGTERM that comes while the window
  // is being built (it writes the autostart entry, opens the log) waits in
  // the pipe and ends the program in order once the event loop runs.
  const bool signalsCaught = installTerminationSignals();

  // Without a display (and no platform asked for) nobody could see the
  // window or press its start button: serve at once, log to stderr.
  const bool headless =
      !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM");
  if (headless)
    return wb::runHeadless(environment.location, signalsCaught ? g_signalPipe->readEnd.get() : -1,
                           wb::localIPv4Addresses());

  provideRuntimeFolder();
  // The toolkit and the skin see the switches and their own arguments, not
  // the options and their values.
  std::vector<char*> qtArgs;
  for (const std::string& arg : line.passOn) qtArgs.push_back(const_cast<char*>(arg.c_str()));
  qtArgs.push_back(nullptr);
  int qtArgc = static_cast<int>(qtArgs.size()) - 1;
  QApplication app(qtArgc, qtArgs.data());
  wb::initResources();
  wb::setApplicationTitle(QString::fromUtf8("HTTP 服务器"));
  // The window closes only through its own close handling (which may ask).
  app.setQuitOnLastWindowClosed(false);

  TfrmMain form(std::move(environment));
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

  if (line.start) form.acStart->trigger();
  if (!line.minimized) {
    form.show();
  } else if (!form.TrayIconShown()) {
    form.showMinimized();  // no tray to come back from: keep it reachable
  }

  const int code = app.exec();
  (void)code;
  return 0;
}
