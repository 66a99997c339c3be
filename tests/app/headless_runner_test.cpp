// SPDX-License-Identifier: MIT
#include "app/headless_runner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/code_page.h"
#include "platform/profile_file.h"
#include "tests/platform/scratch_folder.h"

namespace wb {
namespace {

using testing::ScratchFolder;
using testing::writeFileText;

TEST(HeadlessRunner, SiteAddressesAUserCanOpen) {
  const std::vector<std::string> local = {"127.0.0.1", "192.168.1.5", "10.0.0.7"};
  struct Row {
    const char* label;
    std::string ip;
    int port;
    std::vector<std::string> addresses;
  } rows[] = {
      {"all addresses",
       "0.0.0.0",
       8080,
       {"http://127.0.0.1:8080/", "http://192.168.1.5:8080/", "http://10.0.0.7:8080/"}},
      {"all addresses on 80",
       "0.0.0.0",
       80,
       {"http://127.0.0.1/", "http://192.168.1.5/", "http://10.0.0.7/"}},
      {"one address", "192.168.1.5", 8080, {"http://192.168.1.5:8080/"}},
      {"loopback only", "127.0.0.1", 0, {"http://127.0.0.1:0/"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(siteAddresses(row.ip, row.port, local), row.addresses);
  }
  EXPECT_EQ(siteAddresses("0.0.0.0", 8080, {}), std::vector<std::string>{"http://127.0.0.1:8080/"});
}

// Only a line of timestamp, tab, then the start text with ip:port is read back. Stop and failure
// lines, a line with no stamp or no port, and a request line that merely contains the start text
// are all refused.
TEST(HeadlessRunner, ReadsTheStartLineBack) {
  // The log texts below are written in UTF-8.
  ScopedCodePage utf8(CodePage::utf8());
  struct Row {
    const char* label;
    const char* line;
    bool ok;
    std::string ip;
    int port;
  } rows[] = {
      {"all addresses", "2026-12-13 10:00:00\tHTTP 侦听启动在 0.0.0.0:8080 [0]", true, "0.0.0.0",
       8080},
      {"one address", "2026-12-13 10:00:00\tHTTP 侦听启动在 127.0.0.1:41234 [3]", true, "127.0.0.1",
       41234},
      {"stop line", "2026-12-13 10:00:00\tHTTP 侦听停止.", false, "", 0},
      {"failure line", "2026-12-13 10:00:00\tHTTP 侦听启动异常 EHtSocketError，错误信息为: \"x\"",
       false, "", 0},
      {"no stamp", "HTTP 侦听启动在 0.0.0.0:8080 [0]", false, "", 0},
      {"a request path that looks alike",
       "2026-12-13 10:00:00\t1.2.3.4:5 GET /HTTP 侦听启动在 0.0.0.0:1 [0]，传送文档", false, "", 0},
      {"no port", "2026-12-13 10:00:00\tHTTP 侦听启动在 0.0.0.0 [0]", false, "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::string ip;
    int port = 0;
    EXPECT_EQ(parseStartLine(row.line, ip, port), row.ok);
    // A refused line leaves ip and port as they were before the call: empty and 0.
    EXPECT_EQ(ip, row.ip);
    EXPECT_EQ(port, row.port);
  }
}

// Settings go into a portable layout in the scratch folder, with a "Web" folder for the site root.
// The pipe's read end is handed to runHeadless as its stop signal.
class HeadlessRun : public ::testing::Test {
 protected:
  HeadlessRun() {
    m_location = SettingsLocation::portableLayout(m_folder / "httpserver");
    m_location.autostartFolder.clear();
    std::filesystem::create_directory(m_folder / "Web");
    // m_pipe[0] is the read end and m_pipe[1] the write end.
    EXPECT_EQ(::pipe(m_pipe), 0);
  }
  ~HeadlessRun() override {
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
  }

  ScopedCodePage m_utf8{CodePage::utf8()};
  ScratchFolder m_folder;
  SettingsLocation m_location;
  int m_pipe[2] = {-1, -1};
};

// A termination signal already waiting: the service starts, stops at once,
// and the settings are saved as the window saves them (an address the
// machine does not have becomes all addresses).
TEST_F(HeadlessRun, StartsStopsOnTheSignalAndSaves) {
  writeFileText(
      m_location.settingsFile,
      "[Application]\nBindIP=203.0.113.9\nBindPort=0\nSiteRoot=" + (m_folder / "Web") + "\n");
  // The byte is written before the run, so its wait ends at once.
  ASSERT_EQ(::write(m_pipe[1], "x", 1), 1);
  // The only local address is loopback, so the saved address counts as foreign.
  EXPECT_EQ(runHeadless(m_location, m_pipe[0], {"127.0.0.1"}), 0);
  const ProfileFile file(m_location.settingsFile);
  // An empty BindIP stands for all addresses. The port stays 0 and ShowLog is written as 1.
  EXPECT_EQ(file.value("Application", "BindIP"), "");
  EXPECT_EQ(file.value("Application", "BindPort"), "0");
  EXPECT_EQ(file.value("Application", "ShowLog"), "1");
}

TEST_F(HeadlessRun, AFailedStartEndsWithStatusOne) {
  // The site root "gone" does not exist, so the start fails.
  writeFileText(m_location.settingsFile, "[Application]\nBindIP=127.0.0.1\nBindPort=0\nSiteRoot=" +
                                             (m_folder / "gone") + "\n");
  // Nothing is written to the pipe: a run that waited would never end.
  EXPECT_EQ(runHeadless(m_location, m_pipe[0], {"127.0.0.1"}), kHeadlessStartFailedStatus);
  EXPECT_EQ(kHeadlessStartFailedStatus, 1);
  // Settings are saved even after a failed start, so the FileBrow key is present.
  EXPECT_TRUE(ProfileFile(m_location.settingsFile).value("Application", "FileBrow").has_value());
}

}  // namespace
}  // namespace wb
