// SPDX-License-Identifier: MIT
// Starting and stopping the HTTP service, and the texts around it.
#include "app/service_controller.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>

#include "platform/code_page.h"
#include "platform/exception.h"
#include "platform/tcp_connection.h"
#include "platform/tcp_server.h"
#include "app/start_failure.h"

namespace wb {
namespace {

// Replaces each "%s" of the pattern, left to right, with the next argument. A "%s" left over once
// the arguments run out stays as it is, and extra arguments are dropped. Only the pattern goes
// through systemCodePageText; the arguments are inserted unconverted.
std::string format(std::string_view utf8Format, std::initializer_list<std::string> args) {
  const std::string pattern = systemCodePageText(utf8Format);
  std::string out;
  auto arg = args.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's' && arg != args.end()) {
      out += *arg++;
      // Skips the 's' of the pair just replaced.
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

bool folderExists(const std::string& path) {
  std::error_code ec;
  // An empty path counts as missing. A failing filesystem query is caught in ec, so is_directory
  // reports false rather than throwing.
  return !path.empty() && std::filesystem::is_directory(path, ec);
}

// The line after a failure line that says what to do.
void explain(ServiceHost& host, const std::string& explanation) {
  // Without an explanation, neither the log nor StartFailed sees anything.
  if (explanation.empty()) return;
  host.WriteLog(explanation, true);
  host.StartFailed(explanation);
}

}  // namespace

std::optional<std::int64_t> wholeNumber(std::string_view text) {
  const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // The sign is taken off first and a digit is then required, because from_chars itself accepts a
  // leading '-'. Without this check, "--5" or "+-5" would pass.
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text.front()))) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits beyond what int64 holds and trailing text such as "80x" both give nullopt. Example: "
  // +8080 " gives 8080, and "-12" gives -12.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (negative) value = -value;
  return value;
}

std::int64_t listenPortFromText(std::string_view text, int defaultPort) {
  // Example: "abc" or "" gives defaultPort. "70000" is returned as it is; startService's range
  // check refuses it later.
  return wholeNumber(text).value_or(defaultPort);
}

std::string siteAddress(const std::string& boundIp, int boundPort, int defaultPort) {
  std::string host = boundIp == "0.0.0.0" ? std::string("localhost") : boundIp;
  if (boundPort != defaultPort) host += ":" + std::to_string(boundPort);
  return "http://" + host + "/";
}

std::string closeQuestion(std::string_view title, bool serverActive) {
  std::string question = format("真的要退出 \"%s\" 吗？", {std::string(title)});
  // The warning is appended, after a "\r", only while the server runs.
  if (serverActive)
    question += "\r" + systemCodePageText(
                           "关闭窗体意味着退出程序，相应的服务在窗体关闭后将不可再用!\r"
                           "如果您只是不想在桌面上看到窗体，您可以选择最小化。");
  return question;
}

std::string stopFailedMessage() { return systemCodePageText("停止服务时出现错误，不能退出！"); }

bool hasSwitch(const std::vector<std::string>& args, char letter) {
  const auto lower = [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  };
  // Starts at 1, so the program name itself is never taken for a switch.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() == 2 && (a[0] == '-' || a[0] == '/') && lower(a[1]) == lower(letter)) return true;
  }
  return false;
}

StartOutcome startService(THtTCPServer& server, ServiceHost& host, const StartRequest& request) {
  const std::int64_t port = listenPortFromText(request.portText, server.DefaultPort());
  server.Bindings().clear();
  // An empty address stands for all addresses. Port 0 is a placeholder until the range check below
  // sets the real one.
  server.Bindings().push_back({request.allAddresses ? std::string() : request.ip, 0});

  // Checked before the server or the settings change. This path returns without calling
  // UpdateServiceControls.
  if (!folderExists(request.siteRoot)) {
    host.WriteLog(format("网站根目录 %s 不存在，HTTP 服务不能启动", {request.siteRoot}), true);
    explain(host, rootMissingExplanation());
    host.CloseLogFile();
    return StartOutcome::RootMissing;
  }
  // The virtual documents are reloaded before activation, so the service starts with the current
  // ones.
  host.AccessSettings(1);

  StartOutcome outcome = StartOutcome::Listening;
  try {
    // Ports travel as 16 bits: a larger number would silently bind another.
    if (port < 0 || port > 65535)
      throw EHtSocketError(EINVAL, "Port " + std::to_string(port) + " is out of range (0-65535).");
    server.Bindings().front().Port = static_cast<int>(port);
    server.setActive(true);
    // Read back after activation, so the logged address and port are those of the binding the
    // server holds.
    const THtSocketBinding& bound = server.Bindings().front();
    host.WriteLog(format("HTTP 侦听启动在 %s:%s [%s]", {bound.IP, std::to_string(bound.Port),
                                                        std::to_string(server.MaxConnections())}),
                  true);
    // Only a warning: the service keeps listening, and the false flag leaves it to ShowLog whether
    // the line is shown.
    if (request.logToFile && !folderExists(request.logFilePath))
      host.WriteLog(systemCodePageText("日志文件目录不存在，日志将不能保存"), false);
  } catch (const std::exception& e) {
    host.WriteLog(
        format("HTTP 侦听启动异常 %s，错误信息为: \"%s\"", {exceptionClassName(e), e.what()}),
        true);
    // The address passed mirrors the binding: empty for all addresses.
    explain(host, startFailureExplanation(e, request.allAddresses ? std::string() : request.ip,
                                          static_cast<int>(port)));
    host.CloseLogFile();
    outcome = StartOutcome::Failed;
  }
  // Reached after both a successful and a failed start, so the controls match the server's state.
  host.UpdateServiceControls();
  return outcome;
}

void stopService(THtTCPServer& server, ServiceHost& host) {
  // If deactivation throws, the remaining steps are skipped and the exception reaches the caller.
  server.setActive(false);
  host.WriteLog(systemCodePageText("HTTP 侦听停止."), true);
  host.CloseLogFile();
  host.UpdateServiceControls();
}

}  // namespace wb
