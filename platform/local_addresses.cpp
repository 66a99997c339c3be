// SPDX-License-Identifier: MIT
// Local IPv4 addresses through getifaddrs.
#include "platform/local_addresses.h"

#include <algorithm>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace wb {

std::vector<std::string> localIPv4Addresses() {
  std::vector<std::string> addresses;
  ifaddrs* list = nullptr;
  // A failed getifaddrs gives the empty list; nothing was allocated then, so there is nothing to
  // free.
  if (::getifaddrs(&list) != 0) return addresses;
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    // Entries without an address, entries of other families such as IPv6, and interfaces that are
    // down are skipped.
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    if (!(entry->ifa_flags & IFF_UP)) continue;
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    char text[INET_ADDRSTRLEN];
    if (!::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) continue;
    // An address that several entries share, such as interface aliases, is listed once, at its
    // first position.
    if (std::find(addresses.begin(), addresses.end(), text) == addresses.end())
      addresses.emplace_back(text);
  }
  ::freeifaddrs(list);
  return addresses;
}

}  // namespace wb
