// SPDX-License-Identifier: MIT
// Which program listens on a TCP port, as far as /proc lets this user see.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wb {

struct PortHolder {
  int pid = 0;
  std::string name;  // the program's file name (argv[0] without its folder)
};

// The socket inodes of the listening TCP sockets (IPv4 and IPv6) on `port`,
// read from the text of /proc/net/tcp or /proc/net/tcp6.
std::vector<unsigned long> listeningSocketInodes(std::string_view procNetTcp, int port);

// The process that holds a socket listening on `port`: the listening
// sockets' inodes from <procRoot>/net/tcp and tcp6, then the first process
// whose <procRoot>/<pid>/fd has a link "socket:[inode]" to one of them.
// nullopt when no such socket or process can be seen; another user's
// descriptors are hidden from a normal user. Any thread.
std::optional<PortHolder> findPortHolder(int port, const std::string& procRoot = "/proc");

}  // namespace wb
