// SPDX-License-Identifier: MIT
// Starting and stopping the HTTP service on the address and port the user
// chose, with the log lines of each step; kept apart from the window so it
// runs without a display.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class THtTCPServer;

namespace wb {

// Reads text as a whole number the way the port box is read: blanks around
// it, an optional sign and decimal digits. nullopt for anything else, also
// for an empty text and for numbers beyond 64 bits. Any thread.
std::optional<std::int64_t> wholeNumber(std::string_view text);

// The port a start listens on for the port box's `text`: the number, or
// `defaultPort` when the text is no whole number. Not range-checked.
std::int64_t listenPortFromText(std::string_view text, int defaultPort);

// The address of the running site for the bound address and port:
// "http://" + host [+ ":" + port] + "/", where host is `boundIp` or
// "localhost" for "0.0.0.0", and the port is left out when it equals
// `defaultPort`. Any thread.
std::string siteAddress(const std::string& boundIp, int boundPort, int defaultPort);

// The question asked before the visible window closes, in the system code
// page: "真的要退出 "<title>" 吗？", with the warning that the service ends
// appended when `serverActive`. `title` is in the system code page.
std::string closeQuestion(std::string_view title, bool serverActive);

// The text shown when stopping the service failed while closing.
std::string stopFailedMessage();

// Whether the command line carries switch `letter`: some argument after the
// program name is "-" or "/" followed by exactly that letter in either case
// ("-s", "/S"; "-sm" and "s" are no switches). `args` includes the program
// name at index 0. Any thread.
bool hasSwitch(const std::vector<std::string>& args, char letter);

// What starting and stopping need of the window. Called on the window's
// thread from inside startService and stopService.
class ServiceHost {
 public:
  virtual ~ServiceHost() = default;
  virtual void WriteLog(const std::string& text, bool always) = 0;
  virtual void CloseLogFile() = 0;
  // Mode 1 reloads the virtual documents before the server is activated.
  virtual void AccessSettings(int mode) = 0;
  virtual void UpdateServiceControls() = 0;
  // A start failed, and `explanation` (system code page, also logged) says
  // why in words a user can act on. Before UpdateServiceControls.
  virtual void StartFailed(const std::string& explanation) { (void)explanation; }
};

// The user's choice for a start, as the window's controls hold it. Texts are
// in the system code page.
struct StartRequest {
  bool allAddresses = true;  // entry 0 of the address list
  std::string ip;            // the chosen address otherwise
  std::string portText;
  std::string siteRoot;
  bool logToFile = false;
  std::string logFilePath;
};

enum class StartOutcome { RootMissing, Failed, Listening };

// Starts the service: one binding from the request (port from
// listenPortFromText with the server's default port); a missing web root
// logs "网站根目录 %s 不存在，HTTP 服务不能启动" and what to do about it,
// closes the log file and stops without touching the server or the
// controls. Otherwise AccessSettings(1),
// activation and the start line "HTTP 侦听启动在 %s:%d [%d]" with the bound
// address, port and connection limit (plus a warning under ShowLog when the
// log folder is missing); an activation failure, including a port outside
// 0-65535, logs "HTTP 侦听启动异常 %s，错误信息为: "%s"", then the
// explanation of start_failure.h when there is one, and closes the log
// file. Each explanation also goes to host.StartFailed. Both of the latter
// end with UpdateServiceControls. Window's thread.
StartOutcome startService(THtTCPServer& server, ServiceHost& host, const StartRequest& request);

// Stops the service: deactivation, the line "HTTP 侦听停止.", CloseLogFile and
// UpdateServiceControls. A failed deactivation (connections that did not end
// in time) throws before any of the later steps; the server stays active.
// Window's thread.
void stopService(THtTCPServer& server, ServiceHost& host);

}  // namespace wb
