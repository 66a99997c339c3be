// SPDX-License-Identifier: MIT
// Low-port privilege from the capability set and the namespace's sysctl.
#include "platform/port_privilege.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

namespace wb {
namespace {

// The bit number of CAP_NET_BIND_SERVICE in the capability masks.
constexpr int kCapNetBindService = 10;  // <linux/capability.h>
constexpr int kHttpPort = 80;
constexpr int kUnprivilegedHttpPort = 8080;

std::string readSmallFile(const char* path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

PortPrivilege PortPrivilege::ofProcess() {
  PortPrivilege privilege;
  // Without a readable CapEff line netBindService stays false. Example: CapEff 0000000000000400
  // has only bit 10 set and gives true.
  if (const auto caps = effectiveCapabilities(readSmallFile("/proc/self/status")))
    privilege.netBindService = (*caps >> kCapNetBindService) & 1;
  // The file holds a decimal number and a newline, where from_chars stops. Unreadable or
  // non-numeric text keeps the default 1024.
  const std::string start = readSmallFile("/proc/sys/net/ipv4/ip_unprivileged_port_start");
  int value = 0;
  const auto [end, ec] = std::from_chars(start.data(), start.data() + start.size(), value);
  if (ec == std::errc() && end != start.data()) privilege.unprivilegedPortStart = value;
  return privilege;
}

bool mayBindPort(const PortPrivilege& privilege, int port) {
  // Either privilege suffices: with a start of 0 every port is allowed even without the
  // capability.
  return privilege.netBindService || port >= privilege.unprivilegedPortStart;
}

int defaultListenPort(const PortPrivilege& privilege) {
  return mayBindPort(privilege, kHttpPort) ? kHttpPort : kUnprivilegedHttpPort;
}

std::optional<std::uint64_t> effectiveCapabilities(std::string_view procStatus) {
  constexpr std::string_view kKey = "CapEff:";
  std::size_t at = 0;
  // Uses the first line beginning exactly with CapEff:; at may pass the end after the last line,
  // which ends the loop.
  while (at < procStatus.size()) {
    const std::size_t lineEnd = std::min(procStatus.find('\n', at), procStatus.size());
    std::string_view line = procStatus.substr(at, lineEnd - at);
    at = lineEnd + 1;
    if (!line.starts_with(kKey)) continue;
    line.remove_prefix(kKey.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    std::uint64_t caps = 0;
    const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), caps, 16);
    // A value with no hexadecimal digit gives nullopt rather than an empty set.
    if (ec != std::errc() || end == line.data()) return std::nullopt;
    return caps;
  }
  return std::nullopt;
}

}  // namespace wb
