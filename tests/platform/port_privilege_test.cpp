// SPDX-License-Identifier: MIT
#include "platform/port_privilege.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace wb {
namespace {

// Each row gives a PortPrivilege, a capability flag plus the sysctl value named in the label, and
// the port defaultListenPort must pick. With the flag set the answer is 80. Without it, the answer
// is 80 only while the second field is at most 80, so 80 and 0 give 80, while 81 and 1024 give
// 8080.
TEST(PortPrivilege, DefaultPortFollowsCapabilityAndSysctl) {
  struct Row {
    const char* label;
    PortPrivilege privilege;
    int port;
  } rows[] = {
      {"root or CAP_NET_BIND_SERVICE", {true, 1024}, 80},
      {"capability with every port open", {true, 0}, 80},
      {"normal user, stock sysctl", {false, 1024}, 8080},
      {"normal user, sysctl lowered to 80", {false, 80}, 80},
      {"normal user, sysctl 0", {false, 0}, 80},
      {"normal user, sysctl 81", {false, 81}, 8080},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(defaultListenPort(row.privilege), row.port);
  }
  // The bound is inclusive. Without the capability, a port equal to the second field (1024) may be
  // bound but 1023 may not. With the capability, even port 1 may be bound.
  EXPECT_TRUE(mayBindPort({false, 1024}, 1024));
  EXPECT_FALSE(mayBindPort({false, 1024}, 1023));
  EXPECT_TRUE(mayBindPort({true, 1024}, 1));
}

// Only the CapEff line counts, and it is read as hex. It may be the last line with no newline. A
// missing CapEff line gives nullopt, and so do non-hex digits, so neither case can pass for an
// empty set.
TEST(PortPrivilege, ReadsTheEffectiveSetFromProcStatus) {
  const std::string status =
      "Name:\ttest\nCapInh:\t0000000000000000\nCapPrm:\t000001ffffffffff\n"
      "CapEff:\t0000000000000400\nCapBnd:\t000001ffffffffff\n";
  EXPECT_EQ(effectiveCapabilities(status), 0x400u);  // bit 10 only
  EXPECT_EQ(effectiveCapabilities("CapEff:\t000001ffffffffff"), 0x1ffffffffffu);
  EXPECT_EQ(effectiveCapabilities("Name:\tx\nCapPrm:\t0\n"), std::nullopt);
  EXPECT_EQ(effectiveCapabilities("CapEff:\tzz\n"), std::nullopt);
}

// The process's own facts agree with what the kernel lets it do: port 80
// on the loopback address binds exactly when mayBindPort says so (unless
// something else holds it already).
TEST(PortPrivilege, ProcessFactsMatchTheKernel) {
  const PortPrivilege privilege = PortPrivilege::ofProcess();
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(80);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  // errno is saved straight after bind, because the close below may change it.
  const int error = errno;
  ::close(fd);
  // A port already held by something else tells nothing about privilege, so the test skips rather
  // than compare.
  if (!bound && error == EADDRINUSE) GTEST_SKIP() << "port 80 is in use here";
  EXPECT_EQ(bound, mayBindPort(privilege, 80)) << "bind: " << (bound ? 0 : error);
}

}  // namespace
}  // namespace wb
