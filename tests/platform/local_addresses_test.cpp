// SPDX-License-Identifier: MIT
#include "platform/local_addresses.h"

#include <algorithm>
#include <string>

#include <arpa/inet.h>

#include <gtest/gtest.h>

// Each address must parse as dotted IPv4 and occur only once; an empty list also passes.
TEST(LocalIPv4Addresses, DottedAndUnique) {
  const std::vector<std::string> addresses = wb::localIPv4Addresses();
  for (const std::string& address : addresses) {
    in_addr parsed{};
    EXPECT_EQ(::inet_pton(AF_INET, address.c_str(), &parsed), 1) << address;
    EXPECT_EQ(std::count(addresses.begin(), addresses.end(), address), 1) << address;
  }
}
