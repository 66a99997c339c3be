// SPDX-License-Identifier: MIT
// The IPv4 addresses of this host's network interfaces.
#pragma once

#include <string>
#include <vector>

namespace wb {

// The IPv4 addresses of the interfaces that are up, as dotted text, in the
// order the system lists the interfaces, each address once. Loopback
// addresses are included. Empty when the list cannot be read. Any thread.
std::vector<std::string> localIPv4Addresses();

}  // namespace wb
