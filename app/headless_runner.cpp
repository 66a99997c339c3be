// SPDX-License-Identifier: MIT
// The headless run: settings, an observer that adds the site's addresses
// to the echoed log, and the wait for a termination signal.
#include "app/headless_runner.h"

#include <cerrno>
#include <charconv>

#include <poll.h>
#include <unistd.h>

#include "platform/code_page.h"
#include "http/http_server.h"
#include "app/service_controller.h"
#include "app/site_service.h"

namespace wb {
namespace {

void writeToStderr(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nobody reads stderr: the addresses are lost, the service runs
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The log lines themselves reach stderr through the log's echo, which hands
// each one on after writing it; the start line is followed by the
// addresses, so they stand right below it.
class StderrObserver : public SiteObserver {
 public:
  explicit StderrObserver(const std::vector<std::string>& localAddresses)
      : m_localAddresses(localAddresses) {}

  void siteLogLine(std::string_view line, bool) override {
    std::string ip;
    int port = 0;
    if (!parseStartLine(line, ip, port)) return;
    std::string text = systemCodePageText("在浏览器中打开以下地址即可访问网站：\n");
    for (const std::string& address : siteAddresses(ip, port, m_localAddresses))
      text += "  " + address + "\n";
    writeToStderr(text);
  }
  void siteStateChanged(const SiteState&) override {}

 private:
  const std::vector<std::string> m_localAddresses;
};

void waitForByte(int fd) {
  pollfd entry{fd, POLLIN, 0};
  while (::poll(&entry, 1, -1) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::vector<std::string> siteAddresses(const std::string& boundIp, int boundPort,
                                       const std::vector<std::string>& localAddresses) {
  constexpr int kHttpPort = 80;
  if (boundIp != "0.0.0.0") return {siteAddress(boundIp, boundPort, kHttpPort)};
  std::vector<std::string> addresses{siteAddress("127.0.0.1", boundPort, kHttpPort)};
  for (const std::string& address : localAddresses)
    if (!address.starts_with("127."))
      addresses.push_back(siteAddress(address, boundPort, kHttpPort));
  return addresses;
}

bool parseStartLine(std::string_view line, std::string& ip, int& port) {
  const std::size_t tab = line.find('\t');
  if (tab == std::string_view::npos) return false;
  line.remove_prefix(tab + 1);
  const std::string prefix = systemCodePageText("HTTP 侦听启动在 ");
  if (!line.starts_with(prefix)) return false;
  line.remove_prefix(prefix.size());
  const std::size_t blank = line.find(' ');
  const std::size_t colon = line.substr(0, blank).rfind(':');
  if (blank == std::string_view::npos || colon == std::string_view::npos || colon == 0)
    return false;
  const std::string_view digits = line.substr(colon + 1, blank - colon - 1);
  int value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return false;
  ip.assign(line.substr(0, colon));
  port = value;
  return true;
}

int runHeadless(const SettingsLocation& location, int stopFd,
                const std::vector<std::string>& localAddresses) {
  const SettingsStore store(location);
  ServerSettings settings;
  store.access(0, settings);

  // The address as the window's address list would select it: one the
  // machine no longer has means all addresses.
  const std::vector<std::string> choices = bindAddressChoices(localAddresses);
  const int selected = bindAddressIndex(choices, settings.BindIP);
  StartRequest request;
  request.allAddresses = selected == 0;
  request.ip = bindAddressOf(choices, selected);
  request.portText = settings.BindPort;
  request.siteRoot = settings.SiteRoot;
  request.logToFile = settings.LogToFile;
  request.logFilePath = settings.LogFilePath;

  int status = 0;
  {
    StderrObserver observer(localAddresses);
    SiteService service(&observer);
    // The program's window lifts the designed limit; so does this run.
    service.HTTPServer().setMaxConnections(0);
    service.setLogEcho(true);
    service.ServingSettings = settings;
    service.ReloadSettings = [&store](ServerSettings& serving) { store.access(1, serving); };
    if (service.Start(request) == StartOutcome::Listening) {
      waitForByte(stopFd);
      service.StopAndWait();
    } else {
      status = kHeadlessStartFailedStatus;
    }
  }  // the log's last lines are written before the settings file

  // Saved as the window saves what it shows.
  settings.BindIP = request.ip;
  store.access(2, settings);
  return status;
}

}  // namespace wb
