// SPDX-License-Identifier: MIT
// Whether this process may listen on a low TCP port, and the default port
// that follows from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace wb {

// What decides who may bind a port below 1024 on Linux.
struct PortPrivilege {
  // CAP_NET_BIND_SERVICE is in the effective set (root has it unless it was
  // dropped, as in some containers).
  bool netBindService = false;
  // net.ipv4.ip_unprivileged_port_start of this network namespace: every
  // port from it on is open to everyone; 1024 when it cannot be read.
  int unprivilegedPortStart = 1024;

  // The facts of the running process, read from /proc. Any thread.
  static PortPrivilege ofProcess();
};

// Whether a process with `privilege` may bind `port`.
bool mayBindPort(const PortPrivilege& privilege, int port);

// The port a missing BindPort stands for: 80, the HTTP port, when the
// process may bind it, else 8080, the usual unprivileged HTTP port.
int defaultListenPort(const PortPrivilege& privilege);

// The effective capability set from the text of /proc/<pid>/status (its
// "CapEff:" line, hexadecimal), or nullopt when there is no such line.
std::optional<std::uint64_t> effectiveCapabilities(std::string_view procStatus);

}  // namespace wb
