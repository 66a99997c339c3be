// SPDX-License-Identifier: MIT
#include "platform/single_instance.h"

#include <csignal>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/unique_fd.h"
#include "tests/platform/scratch_folder.h"

namespace {

using wb::SingleInstanceMarker;
using State = SingleInstanceMarker::State;

// instanceName hashes the path text exactly as given and renders the digest as 32 uppercase hex
// digits. The same text always gives the same name.
TEST(InstanceName, ThirtyTwoUpperHexDigitsOfThePathDigest) {
  // MD2("abc") from RFC 1319.
  EXPECT_EQ(wb::instanceName("abc"), "DA853B0D3F88D99B30283A69E6DED6BB");
  const std::string name = wb::instanceName("/opt/wb/httpserver");
  EXPECT_EQ(name.size(), 32u);
  EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(name, wb::instanceName("/opt/wb/httpserver"));
  // No normalisation: another spelling is another instance.
  EXPECT_NE(name, wb::instanceName("/opt/wb/HttpServer"));
  EXPECT_NE(name, wb::instanceName("/opt/wb//httpserver"));
}

// A child process that takes the marker, reports the result through a pipe
// and then waits until it is killed.
class MarkerHolder {
 public:
  // The marker is taken in a forked child, so that holding it in another process can be tested.
  // The pipe carries one byte: '0' plus the numeric State.
  MarkerHolder(const std::string& folder, const std::string& name) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    wb::UniqueFd readEnd(fds[0]);
    wb::UniqueFd writeEnd(fds[1]);
    m_pid = ::fork();
    if (m_pid == 0) {
      // The child closes its copy of the read end, so the parent's read sees end-of-file once the
      // write end closes.
      readEnd.reset();
      SingleInstanceMarker marker(folder, name);
      const char state = static_cast<char>('0' + static_cast<int>(marker.state()));
      // _exit leaves the child without running atexit handlers or static destructors, which would
      // otherwise run test-framework teardown in a second process.
      if (::write(writeEnd.get(), &state, 1) != 1) ::_exit(2);
      // The child holds the marker until SIGKILL, since pause returns only for handled signals.
      for (;;) ::pause();
    }
    // Once the parent closes its own write end, a child that dies before writing makes read return
    // 0, and m_state becomes '?'.
    writeEnd.reset();  // the read sees the end when the child fails
    if (::read(readEnd.get(), &m_state, 1) != 1) m_state = '?';
  }
  ~MarkerHolder() { kill(); }

  bool held() const { return m_state == '0' + static_cast<int>(State::Held); }
  // Setting m_pid to -1 makes kill idempotent, so the destructor after an explicit kill does
  // nothing. waitpid reaps the child before the test goes on.
  void kill() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }

 private:
  pid_t m_pid = -1;
  char m_state = '?';
};

// The first holder sits in a child process. A second marker for the same name here reports
// HeldElsewhere, while a different name is Held beside it.
TEST(SingleInstanceMarker, SecondHolderInAnotherProcessIsRefusedUntilTheFirstDies) {
  wb::testing::ScratchFolder folder;
  const std::string name = wb::instanceName("/some/program");
  MarkerHolder first(folder.path(), name);
  ASSERT_TRUE(first.held());

  {
    SingleInstanceMarker second(folder.path(), name);
    EXPECT_EQ(second.state(), State::HeldElsewhere);
    EXPECT_TRUE(second.heldElsewhere());
  }
  // Another program file has another name and runs beside it.
  SingleInstanceMarker other(folder.path(), wb::instanceName("/other/program"));
  EXPECT_EQ(other.state(), State::Held);

  first.kill();  // SIGKILL: no clean-up code runs in the holder
  // The holder died by SIGKILL without removing anything, yet the marker can be taken again. The
  // marker file stays behind with mode 0600.
  SingleInstanceMarker third(folder.path(), name);
  EXPECT_EQ(third.state(), State::Held);
  struct stat info {};
  ASSERT_EQ(::stat((folder / name).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(SingleInstanceMarker, ReleasedWhenTheObjectEnds) {
  wb::testing::ScratchFolder folder;
  {
    SingleInstanceMarker first(folder.path(), "NAME");
    ASSERT_EQ(first.state(), State::Held);
  }
  MarkerHolder again(folder.path(), "NAME");
  EXPECT_TRUE(again.held());
}

TEST(SingleInstanceMarker, UnusableFolderOrSymlinkLeavesItUnprotected) {
  wb::testing::ScratchFolder folder;
  SingleInstanceMarker missing(folder / "missing", "NAME");
  // A missing folder gives Unavailable. heldElsewhere is still false, so a caller that checks only
  // heldElsewhere goes on running.
  EXPECT_EQ(missing.state(), State::Unavailable);
  EXPECT_FALSE(missing.heldElsewhere());

  // A planted symlink is not followed.
  ASSERT_EQ(::symlink((folder / "target").c_str(), (folder / "NAME").c_str()), 0);
  SingleInstanceMarker planted(folder.path(), "NAME");
  EXPECT_EQ(planted.state(), State::Unavailable);
  struct stat info {};
  // The link target still does not exist, so nothing was created through the link.
  EXPECT_NE(::stat((folder / "target").c_str(), &info), 0);
}

// Sets or clears environment variables for one test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : m_name(name) {
    // The comma expression saves the old value and records that the variable existed. m_had tells
    // an unset variable apart from one set to an empty string.
    if (const char* old = std::getenv(name)) m_old = old, m_had = true;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { m_had ? ::setenv(m_name, m_old.c_str(), 1) : ::unsetenv(m_name); }

 private:
  const char* m_name;
  std::string m_old;
  bool m_had = false;
};

TEST(InstanceRuntimeDirectory, XdgRuntimeDirWhenAbsolute) {
  ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/4242");
  // An absolute XDG_RUNTIME_DIR is returned as is, and no folder is checked or created.
  EXPECT_EQ(wb::instanceRuntimeDirectory(), "/run/user/4242");
}

TEST(InstanceRuntimeDirectory, PrivateFolderInTempWhenUnset) {
  wb::testing::ScratchFolder temp;
  ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
  ScopedEnv tmpdir("TMPDIR", temp.path().c_str());
  // With XDG_RUNTIME_DIR unset, the fallback is "runtime-<uid>" under TMPDIR.
  const std::string expected = temp / ("runtime-" + std::to_string(::getuid()));

  EXPECT_EQ(wb::instanceRuntimeDirectory(), expected);
  struct stat info {};
  ASSERT_EQ(::lstat(expected.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  // The folder is created as a real directory with mode 0700.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(wb::instanceRuntimeDirectory(), expected);  // existing folder accepted

  ASSERT_EQ(::chmod(expected.c_str(), 0755), 0);
  // Once its mode is 0755 the same folder is refused, and an empty string comes back instead of
  // the path.
  EXPECT_EQ(wb::instanceRuntimeDirectory(), "");  // others may enter it

  ASSERT_EQ(::rmdir(expected.c_str()), 0);
  ASSERT_EQ(::mkdir((temp / "elsewhere").c_str(), 0700), 0);
  ASSERT_EQ(::symlink((temp / "elsewhere").c_str(), expected.c_str()), 0);
  // Even a symlink pointing at a 0700 folder is refused, as checked by lstat rather than by
  // following the link.
  EXPECT_EQ(wb::instanceRuntimeDirectory(), "");  // a symlink is refused
}

}  // namespace
