// SPDX-License-Identifier: MIT
// Starting and stopping the service against a real TCP server on 127.0.0.1,
// and the texts and parsing around it.
#include "app/service_controller.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/code_page.h"
#include "platform/tcp_server.h"

namespace wb {
namespace {

// One row per text: a label for failure output, the input, and what wholeNumber must return, or
// nullopt where the text is no whole number.
struct WholeNumberRow {
  const char* label;
  const char* text;
  std::optional<std::int64_t> expected;
};

// The rows show that blanks around the digits are allowed and one leading sign is accepted. Inner
// blanks, letters, a lone or doubled sign and values past the 64-bit range give nullopt. -1 still
// parses, so any port range check is left to the caller.
TEST(WholeNumber, ReadsWhatThePortBoxMayHold) {
  const WholeNumberRow rows[] = {
      {"plain", "8080", 8080},
      {"zero", "0", 0},
      {"blanks around", "  81 ", 81},
      {"plus sign", "+82", 82},
      {"minus sign", "-1", -1},
      {"empty", "", std::nullopt},
      {"blank only", "   ", std::nullopt},
      {"letters", "http", std::nullopt},
      {"trailing letters", "80a", std::nullopt},
      {"two signs", "+-5", std::nullopt},
      {"sign only", "-", std::nullopt},
      {"inner blank", "8 0", std::nullopt},
      {"beyond 64 bits", "99999999999999999999", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(wholeNumber(row.text), row.expected) << row.label;
  // listenPortFromText falls back to its second argument when the text is empty or not a number.
  EXPECT_EQ(listenPortFromText("", 80), 80);
  EXPECT_EQ(listenPortFromText("www", 80), 80);
  EXPECT_EQ(listenPortFromText("8080", 80), 8080);
}

TEST(SiteAddress, NamesLocalhostForAllAddressesAndOmitsTheDefaultPort) {
  EXPECT_EQ(siteAddress("0.0.0.0", 80, 80), "http://localhost/");
  EXPECT_EQ(siteAddress("127.0.0.1", 8080, 80), "http://127.0.0.1:8080/");
  EXPECT_EQ(siteAddress("0.0.0.0", 8080, 80), "http://localhost:8080/");
  EXPECT_EQ(siteAddress("192.168.1.5", 80, 80), "http://192.168.1.5/");
}

// s and m are the expected results for the letters 's' and 'm'. A switch is one whole argument
// made of a dash or slash plus one letter in either case. args[0] is the program and never counts,
// and "-sm" or "--x" match nothing.
TEST(HasSwitch, TakesOnlyWholeArgumentsBehindDashOrSlash) {
  struct Row {
    const char* label;
    std::vector<std::string> args;
    bool s, m;
  } rows[] = {
      {"none", {"prog"}, false, false},
      {"dash upper S", {"prog", "-S"}, true, false},
      {"slash lower s", {"prog", "/s"}, true, false},
      {"both apart", {"prog", "-s", "-m"}, true, true},
      {"joined -sm", {"prog", "-sm"}, false, false},
      {"bare letter", {"prog", "s", "m"}, false, false},
      {"program name is no switch", {"-s"}, false, false},
      {"other arguments ignored", {"prog", "--x", "-m", "file"}, false, true},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(hasSwitch(row.args, 's'), row.s) << row.label;
    EXPECT_EQ(hasSwitch(row.args, 'm'), row.m) << row.label;
  }
}

TEST(CloseQuestion, AppendsTheWarningOnlyWhileListening) {
  // The expected texts are UTF-8 literals, so UTF-8 is made the code page for as long as this test
  // runs.
  ScopedCodePage utf8(CodePage::utf8());
  // With the second argument true, two more sentences follow the question, each after a carriage
  // return.
  EXPECT_EQ(closeQuestion("HTTP 服务器", false), "真的要退出 \"HTTP 服务器\" 吗？");
  EXPECT_EQ(
      closeQuestion("HTTP 服务器", true),
      "真的要退出 \"HTTP 服务器\" 吗？\r关闭窗体意味着退出程序，相应的服务在窗体关闭后将不可再用!\r"
      "如果您只是不想在桌面上看到窗体，您可以选择最小化。");
}

// With GBK in force, the result equals the UTF-8 text converted to GBK, so closeQuestion answers
// in the code page that is current.
TEST(CloseQuestion, ComesInTheSystemCodePage) {
  ScopedCodePage gbk(CodePage::gbk());
  EXPECT_EQ(closeQuestion("T", false), *utf8ToNarrow(CodePage::gbk(), "真的要退出 \"T\" 吗？"));
}

// Records what the controller asks of the window.
class RecordingHost : public ServiceHost {
 public:
  // One WriteLog call: the text and its always flag, which the service tests check line by line.
  struct Line {
    std::string text;
    bool always;
  };
  std::vector<Line> lines;
  std::vector<int> settingsModes;
  int closes = 0;
  int updates = 0;

  // Each override only records its call, so a test can read afterwards what the controller did and
  // how many times.
  void WriteLog(const std::string& text, bool always) override { lines.push_back({text, always}); }
  void CloseLogFile() override { ++closes; }
  void AccessSettings(int mode) override { settingsModes.push_back(mode); }
  void UpdateServiceControls() override { ++updates; }
  // explanations collects each text passed to StartFailed, which the tests compare with the last
  // logged line.
  void StartFailed(const std::string& explanation) override { explanations.push_back(explanation); }
  std::vector<std::string> explanations;
};

class ServiceControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name joins the process id and the test name, so parallel runs and each test of
    // one run get their own site root.
    m_root = std::filesystem::temp_directory_path() /
             ("wb_controller_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(m_root);
  }
  void TearDown() override {
    // Stopping the server before removing the folder leaves no listener bound from one test into
    // the next.
    server.setActive(false);
    std::filesystem::remove_all(m_root);
  }
  StartRequest loopback(const std::string& port) {
    StartRequest r;
    r.allAddresses = false;
    r.ip = "127.0.0.1";
    r.portText = port;
    r.siteRoot = m_root.string();
    return r;
  }

  // m_utf8 lives as long as the fixture, so every logged text in these tests compares as UTF-8.
  ScopedCodePage m_utf8{CodePage::utf8()};
  std::filesystem::path m_root;
  THtTCPServer server;
  RecordingHost host;
};

TEST_F(ServiceControllerTest, PortZeroListensOnTheChosenPortAndLogsIt) {
  // Port text "0" lets the system pick a free port. The logged line then names the real port from
  // Bindings, and the bracket at its end holds the connection cap, 0 here, 3 in the next test.
  ASSERT_EQ(startService(server, host, loopback("0")), StartOutcome::Listening);
  ASSERT_TRUE(server.isActive());
  const THtSocketBinding& bound = server.Bindings().at(0);
  EXPECT_EQ(bound.IP, "127.0.0.1");
  EXPECT_NE(bound.Port, 0);
  ASSERT_EQ(host.lines.size(), 1u);
  EXPECT_EQ(host.lines[0].text, "HTTP 侦听启动在 127.0.0.1:" + std::to_string(bound.Port) + " [0]");
  EXPECT_TRUE(host.lines[0].always);
  // A successful start calls AccessSettings once with mode 1, updates the controls once and closes
  // no log file.
  EXPECT_EQ(host.settingsModes, std::vector<int>{1});
  EXPECT_EQ(host.updates, 1);
  EXPECT_EQ(host.closes, 0);
}

TEST_F(ServiceControllerTest, AllAddressesWithANonNumericPortUseTheDefaultPort) {
  // With the default port set to 0, the fallback port is left to the system rather than fixed at
  // 80. "abc" is not a number, so the start falls back to it.
  server.setDefaultPort(0);  // the system's choice stands in for port 80
  server.setMaxConnections(3);
  StartRequest r = loopback("abc");
  r.allAddresses = true;
  ASSERT_EQ(startService(server, host, r), StartOutcome::Listening);
  const THtSocketBinding& bound = server.Bindings().at(0);
  EXPECT_EQ(bound.IP, "0.0.0.0");
  EXPECT_EQ(host.lines.at(0).text,
            "HTTP 侦听启动在 0.0.0.0:" + std::to_string(bound.Port) + " [3]");
}

// A missing site root stops the start before the server is touched. Two always lines are logged,
// the failure first and then the remedy, and StartFailed gets the remedy. The log file is closed
// once, with no control update and no settings access.
TEST_F(ServiceControllerTest, MissingRootLogsAndTouchesNothingElse) {
  StartRequest r = loopback("0");
  r.siteRoot = (m_root / "missing").string();
  EXPECT_EQ(startService(server, host, r), StartOutcome::RootMissing);
  EXPECT_FALSE(server.isActive());
  ASSERT_EQ(host.lines.size(), 2u);
  EXPECT_EQ(host.lines[0].text, "网站根目录 " + r.siteRoot + " 不存在，HTTP 服务不能启动");
  EXPECT_TRUE(host.lines[0].always);
  // What to do about it follows the failure line.
  const std::string remedy = "请先创建这个文件夹，或选择一个已有的文件夹作为网站根目录。";
  EXPECT_EQ(host.lines[1].text, remedy);
  EXPECT_TRUE(host.lines[1].always);
  EXPECT_EQ(host.explanations, std::vector<std::string>{remedy});
  EXPECT_EQ(host.closes, 1);
  EXPECT_EQ(host.updates, 0);
  EXPECT_TRUE(host.settingsModes.empty());
}

TEST_F(ServiceControllerTest, TakenPortLogsTheBindFailure) {
  THtTCPServer holder;
  holder.Bindings().push_back({"127.0.0.1", 0});
  holder.setActive(true);
  const int taken = holder.Bindings().at(0).Port;

  EXPECT_EQ(startService(server, host, loopback(std::to_string(taken))), StartOutcome::Failed);
  EXPECT_FALSE(server.isActive());
  ASSERT_EQ(host.lines.size(), 2u);
  EXPECT_EQ(host.lines[0].text,
            "HTTP 侦听启动异常 EHtCouldNotBindSocket，错误信息为: "
            "\"Could not bind socket. Address and port are already in use.\"");
  EXPECT_TRUE(host.lines[0].always);
  // The holder is this test program, which /proc shows.
  const std::string why = "端口 " + std::to_string(taken) +
                          " 已被程序 “app_service_tests”（进程号 " + std::to_string(::getpid()) +
                          "）占用。请先关闭该程序，或改用其他端口。";
  // The second line is also the text StartFailed receives.
  EXPECT_EQ(host.lines[1].text, why);
  EXPECT_TRUE(host.lines[1].always);
  EXPECT_EQ(host.explanations, std::vector<std::string>{why});
  // After a bind failure the log file is closed and the controls are updated once, unlike a
  // missing root, which updates nothing.
  EXPECT_EQ(host.closes, 1);
  EXPECT_EQ(host.updates, 1);
}

TEST_F(ServiceControllerTest, PortBeyondSixteenBitsFailsInsteadOfWrapping) {
  // 65616 is past the 16-bit range. The start fails with EHtSocketError and a message that begins
  // with the port as typed, and only that one line is logged.
  EXPECT_EQ(startService(server, host, loopback("65616")), StartOutcome::Failed);
  EXPECT_FALSE(server.isActive());
  ASSERT_EQ(host.lines.size(), 1u);
  EXPECT_EQ(
      host.lines[0].text.rfind("HTTP 侦听启动异常 EHtSocketError，错误信息为: \"Port 65616", 0), 0u)
      << host.lines[0].text;
}

// A missing log folder adds one ordinary line (always false) after the start line, and the start
// still listens.
TEST_F(ServiceControllerTest, MissingLogFolderWarnsAsAnOrdinaryLine) {
  StartRequest r = loopback("0");
  r.logToFile = true;
  r.logFilePath = (m_root / "nolog").string();
  ASSERT_EQ(startService(server, host, r), StartOutcome::Listening);
  ASSERT_EQ(host.lines.size(), 2u);
  EXPECT_EQ(host.lines[1].text, "日志文件目录不存在，日志将不能保存");
  EXPECT_FALSE(host.lines[1].always);

  // A second host with an existing log folder gets only the start line, so the warning depends on
  // the folder alone.
  RecordingHost other;
  // The server is stopped first because it is still listening from the first start.
  server.setActive(false);
  r.logFilePath = m_root.string();
  ASSERT_EQ(startService(server, other, r), StartOutcome::Listening);
  EXPECT_EQ(other.lines.size(), 1u);
}

TEST_F(ServiceControllerTest, StopLogsClosesAndUpdates) {
  ASSERT_EQ(startService(server, host, loopback("0")), StartOutcome::Listening);
  // A separate host shows that stopService alone logs one always line, closes the log file once
  // and updates the controls once.
  RecordingHost stopHost;
  stopService(server, stopHost);
  EXPECT_FALSE(server.isActive());
  ASSERT_EQ(stopHost.lines.size(), 1u);
  EXPECT_EQ(stopHost.lines[0].text, "HTTP 侦听停止.");
  EXPECT_TRUE(stopHost.lines[0].always);
  EXPECT_EQ(stopHost.closes, 1);
  EXPECT_EQ(stopHost.updates, 1);
}

}  // namespace
}  // namespace wb
