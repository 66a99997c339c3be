// SPDX-License-Identifier: MIT
#include "platform/port_holder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/platform/scratch_folder.h"
#include "tests/platform/tcp_test_client.h"

namespace wb {
namespace {

using testing::ScratchFolder;
using testing::writeFileText;

// Lines as the kernel writes them: a title line, then one socket per line.
constexpr const char* kTcp =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode\n"
    "   0: 00000000:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 "
    "111 1 0000000000000000 100 0 0 10 0\n"
    "   1: 0100007F:1F90 0100007F:D2F0 01 00000000:00000000 00:00000000 00000000  1000        0 "
    "222 1 0000000000000000 20 4 30 10 -1\n"
    "   2: 0100007F:0050 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 "
    "333 1 0000000000000000 100 0 0 10 0\n";
// In these lines, ports are hex after the colon: 1F90 is 8080 and 0050 is 80. State 0A marks a
// listening socket and 01 an established connection. The inode is the tenth field.
constexpr const char* kTcp6 =
    "  sl  local_address                         remote_address                        st "
    "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 00000000000000000000000000000000:1F90 00000000000000000000000000000000:0000 0A "
    "00000000:00000000 00:00000000 00000000  1000        0 444 1 0000000000000000 100 0 0 10 0\n";

TEST(PortHolder, ListeningInodesOfOnePort) {
  struct Row {
    const char* label;
    const char* text;
    int port;
    std::vector<unsigned long> inodes;
  } rows[] = {
      {"listener on 8080, the connection on it is no listener", kTcp, 8080, {111}},
      {"listener on 80", kTcp, 80, {333}},
      {"nobody on 81", kTcp, 81, {}},
      {"IPv6 listener", kTcp6, 8080, {444}},
      {"empty file", "", 8080, {}},
      {"title line only", "  sl  local_address\n", 8080, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(listeningSocketInodes(row.text, row.port), row.inodes);
  }
}

// process fakes one /proc/<pid> entry: a cmdline, a comm ending in a newline, and fd/0, fd/1 and
// so on as symlinks to the given targets, such as "socket:[333]".
class FakeProc : public ::testing::Test {
 protected:
  void process(int pid, const std::string& cmdline, const std::string& comm,
               const std::vector<std::string>& fdTargets) {
    const std::string folder = m_proc / std::to_string(pid);
    std::filesystem::create_directories(folder + "/fd");
    writeFileText(folder + "/cmdline", cmdline);
    writeFileText(folder + "/comm", comm + "\n");
    int fd = 0;
    for (const std::string& target : fdTargets)
      std::filesystem::create_symlink(target, folder + "/fd/" + std::to_string(fd++));
  }

  ScratchFolder m_proc;
};

TEST_F(FakeProc, NamesTheProcessThatHoldsTheListener) {
  std::filesystem::create_directories(m_proc / "net");
  writeFileText(m_proc / "net/tcp", kTcp);
  writeFileText(m_proc / "net/tcp6", kTcp6);
  // The explicit length 31 keeps the NUL separators, which a C-string constructor would cut at the
  // first NUL.
  process(10, std::string("/usr/sbin/nginx\0-g\0daemon off;\0", 31), "nginx",
          {"/dev/null", "socket:[999]", "socket:[333]"});
  process(20, std::string(), "kworker", {"socket:[111]"});
  // The "self" folder is not a number, so it must be skipped rather than read as a process.
  std::filesystem::create_directories(m_proc / "self");  // not a process number

  // Port 80 leads to inode 333, which pid 10 holds as fd 2.
  const auto nginx = findPortHolder(80, m_proc.path());
  ASSERT_TRUE(nginx.has_value());
  EXPECT_EQ(nginx->pid, 10);
  EXPECT_EQ(nginx->name, "nginx");

  // Without a command line (a kernel thread) the name is the comm.
  const auto other = findPortHolder(8080, m_proc.path());
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(other->pid, 20);
  EXPECT_EQ(other->name, "kworker");

  EXPECT_FALSE(findPortHolder(81, m_proc.path()).has_value());
}

TEST_F(FakeProc, ListenerWithoutVisibleHolderGivesNothing) {
  std::filesystem::create_directories(m_proc / "net");
  writeFileText(m_proc / "net/tcp", kTcp);
  process(10, "other", "other", {"socket:[5]"});
  // The listener on 80 exists, but no process has socket 333 open, so the lookup gives nothing. A
  // missing proc root also gives nothing.
  EXPECT_FALSE(findPortHolder(80, m_proc.path()).has_value());
  EXPECT_FALSE(findPortHolder(80, m_proc / "missing").has_value());
}

// The real /proc: a socket this process listens on is found, with this
// process's pid and name.
TEST(PortHolder, FindsThisProcessInTheRealProc) {
  wb::testing::LoopbackListener listener = wb::testing::listenOnLoopback();
  ASSERT_TRUE(listener.socket.valid());
  const int port = listener.port;

  // The lookup runs against the real /proc while the listener is still open, and the expected name
  // is that of this test program.
  const auto holder = findPortHolder(port);
  listener.socket.reset();
  ASSERT_TRUE(holder.has_value());
  EXPECT_EQ(holder->pid, ::getpid());
  EXPECT_EQ(holder->name, "platform_tests");
}

}  // namespace
}  // namespace wb
