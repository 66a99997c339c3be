// SPDX-License-Identifier: MIT
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/code_page.h"
#include "tests/platform/scratch_folder.h"

namespace wb {
namespace {

using Action = CommandLine::Action;

const std::vector<std::string> kLocal = {"127.0.0.1", "192.168.1.5"};

class CommandLineTest : public ::testing::Test {
 protected:
  // Puts the program name first, as args[0]. The tests then expect it as the first passOn entry.
  CommandLine parse(std::vector<std::string> args) {
    args.insert(args.begin(), "httpserver");
    return parseCommandLine(args, kLocal);
  }

  // Messages are built in the active code page. Setting UTF-8 lets the expected texts be written
  // as they are, and the earlier page comes back when the fixture ends.
  ScopedCodePage m_utf8{CodePage::utf8()};
  // Gives each test a fresh existing folder to use as a --root value.
  testing::ScratchFolder m_folder;
};

TEST_F(CommandLineTest, GoodValuesApplyToTheRun) {
  const std::string root = m_folder.path();
  struct Row {
    const char* label;
    std::vector<std::string> args;
    std::optional<int> port;
    std::optional<std::string> root;
    std::optional<std::string> bind;
  } rows[] = {
      {"nothing", {}, {}, {}, {}},
      {"port apart", {"--port", "8080"}, 8080, {}, {}},
      {"port joined", {"--port=81"}, 81, {}, {}},
      {"port 0: the system picks", {"--port", "0"}, 0, {}, {}},
      {"highest port", {"--port", "65535"}, 65535, {}, {}},
      {"root", {"--root", root}, {}, root, {}},
      {"root with a trailing slash", {"--root=" + root + "/"}, {}, root + "/", {}},
      {"bind loopback", {"--bind", "127.0.0.1"}, {}, {}, "127.0.0.1"},
      {"bind a network address", {"--bind=192.168.1.5"}, {}, {}, "192.168.1.5"},
      {"bind all addresses", {"--bind", "0.0.0.0"}, {}, {}, ""},
      {"all three, the last port wins",
       {"--port", "1", "--root", root, "--bind", "127.0.0.1", "--port", "2"},
       2,
       root,
       "127.0.0.1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const CommandLine line = parse(row.args);
    EXPECT_EQ(line.action, Action::Run);
    EXPECT_EQ(line.error, "");
    EXPECT_EQ(line.port, row.port);
    EXPECT_EQ(line.root, row.root);
    EXPECT_EQ(line.bindIP, row.bind);
    // Options are consumed, not passed on: only the program name is left.
    EXPECT_EQ(line.passOn, std::vector<std::string>{"httpserver"});
  }
}

TEST_F(CommandLineTest, RelativeRootIsTakenFromTheCurrentFolder) {
  // "./site/../site" must come back normalised to the absolute m_folder/site.
  std::filesystem::create_directory(m_folder / "site");
  const auto previous = std::filesystem::current_path();
  // The current folder is changed only around the parse call and is restored before checking.
  std::filesystem::current_path(m_folder.path());
  const CommandLine line = parse({"--root", "./site/../site"});
  std::filesystem::current_path(previous);
  EXPECT_EQ(line.root, m_folder / "site");
}

TEST_F(CommandLineTest, BadValuesEndWithAChineseMessage) {
  // A regular file, so one row can check that --root refuses a path that is not a folder.
  const std::string file = m_folder / "file";
  testing::writeFileText(file, "x");
  struct Row {
    const char* label;
    std::vector<std::string> args;
    // message is only the start of the expected error. Rows such as "no address" fix just a
    // prefix.
    std::string message;
  } rows[] = {
      {"port not a number", {"--port", "http"}, "--port 的值“http”不是 0 到 65535 之间的端口号"},
      {"port too large", {"--port", "65536"}, "--port 的值“65536”不是 0 到 65535 之间的端口号"},
      {"negative port", {"--port=-1"}, "--port 的值“-1”不是 0 到 65535 之间的端口号"},
      {"port with blanks", {"--port", " 80"}, "--port 的值“ 80”不是 0 到 65535 之间的端口号"},
      {"empty port", {"--port="}, "--port 的值“”不是 0 到 65535 之间的端口号"},
      {"missing folder",
       {"--root", "/no/such/folder"},
       "--root 指定的文件夹“/no/such/folder”不存在"},
      {"a file is no folder", {"--root", file}, "--root 指定的文件夹“" + file + "”不存在"},
      {"foreign address",
       {"--bind", "10.9.9.9"},
       "--bind 指定的地址“10.9.9.9”不是本机的地址（本机地址：127.0.0.1, 192.168.1.5；0.0.0.0 "
       "表示全部地址）"},
      {"no address", {"--bind", "localhost"}, "--bind 指定的地址“localhost”不是本机的地址"},
      {"value missing at the end", {"--port"}, "选项 --port 缺少值"},
      {"unknown option", {"--prot", "8080"}, "未知的选项“--prot”"},
      {"value on --version", {"--version=2"}, "选项 --version 不带值"},
      {"first failure counts", {"--port", "x", "--root", "/no/such"}, "--port 的值“x”"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const CommandLine line = parse(row.args);
    EXPECT_EQ(line.action, Action::Error);
    // rfind(prefix, 0) == 0 tests that the error starts with the prefix.
    EXPECT_EQ(line.error.rfind(row.message, 0), 0u) << line.error;
    // Every error text ends with the same pointer to --help.
    EXPECT_TRUE(line.error.ends_with("。用 --help 查看用法。")) << line.error;
  }
  // The exit status used for a command-line error.
  EXPECT_EQ(kCommandLineErrorStatus, 2);
}

// Help and version are chosen even when an earlier value was bad, and --help after --version still
// gives Help.
TEST_F(CommandLineTest, HelpAndVersionWinOverBadValues) {
  EXPECT_EQ(parse({"--help"}).action, Action::Help);
  EXPECT_EQ(parse({"--port", "x", "--help"}).action, Action::Help);
  EXPECT_EQ(parse({"--version"}).action, Action::Version);
  EXPECT_EQ(parse({"--version", "--help"}).action, Action::Help);
  EXPECT_EQ(parse({"--bind", "10.9.9.9", "--version"}).action, Action::Version);
}

// s and m match in either case, with a dash or a slash, and NoSkin matches in any case. A joined
// "-sm" or a bare letter is not a switch. Single-dash, slash and bare arguments, including the
// toolkit's "-platform offscreen", go to passOn unchanged. "--s" is neither a switch nor passed
// on.
TEST_F(CommandLineTest, SwitchesKeepTheirRulesAndArePassedOn) {
  struct Row {
    const char* label;
    std::vector<std::string> args;
    bool s, m, noSkin;
    std::vector<std::string> passOn;
  } rows[] = {
      {"dash upper S", {"-S"}, true, false, false, {"-S"}},
      {"slash lower s and m", {"/s", "-m"}, true, true, false, {"/s", "-m"}},
      {"joined -sm is neither", {"-sm"}, false, false, false, {"-sm"}},
      {"bare letter", {"s"}, false, false, false, {"s"}},
      {"NoSkin in any case", {"/noskin"}, false, false, true, {"/noskin"}},
      {"double dash is no switch", {"--s"}, false, false, false, {}},
      {"a switch after an option", {"--port", "80", "-s"}, true, false, false, {"-s"}},
      {"toolkit arguments pass",
       {"-platform", "offscreen", "-m"},
       false,
       true,
       false,
       {"-platform", "offscreen", "-m"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const CommandLine line = parse(row.args);
    EXPECT_EQ(line.start, row.s);
    EXPECT_EQ(line.minimized, row.m);
    EXPECT_EQ(line.noSkin, row.noSkin);
    // The expected passOn always starts with the program name.
    std::vector<std::string> passOn{"httpserver"};
    passOn.insert(passOn.end(), row.passOn.begin(), row.passOn.end());
    EXPECT_EQ(line.passOn, passOn);
  }
}

// An option's value is never a switch: a web root named "-s".
TEST_F(CommandLineTest, OptionValuesAreNeitherSwitchesNorPassedOn) {
  // A folder literally named "-s", to be used as the --root value.
  std::filesystem::create_directory(m_folder / "-s");
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(m_folder.path());
  // "-s" is taken as --root's value, so start stays false and only -m reaches passOn.
  const CommandLine line = parse({"--root", "-s", "-m"});
  std::filesystem::current_path(previous);
  EXPECT_EQ(line.root, m_folder / "-s");
  EXPECT_FALSE(line.start);
  EXPECT_EQ(line.passOn, (std::vector<std::string>{"httpserver", "-m"}));
}

TEST_F(CommandLineTest, UsageAndVersionTexts) {
  // usageText takes the program name, the settings file path and the default port.
  const std::string usage =
      usageText("httpserver", "/home/me/.config/httpserver/httpserver.ini", 8080);
  // Only the first line is compared exactly; the rest is checked piece by piece for presence.
  EXPECT_EQ(usage.rfind("用法：httpserver [选项] [-s] [-m] [-NoSkin]\n", 0), 0u);
  for (const char* part :
       {"--port N", "--root 文件夹", "--bind 地址", "--help", "--version", "-s ", "-m ", "-NoSkin ",
        "DISPLAY", "设置文件：/home/me/.config/httpserver/httpserver.ini\n",
        "设置文件中没有 BindPort 时的端口：8080\n"})
    EXPECT_NE(usage.find(part), std::string::npos) << part;
  // versionText joins the name and the version with a space and ends with a newline.
  EXPECT_EQ(versionText("HTTP 服务器", "1.0.0.0"), "HTTP 服务器 1.0.0.0\n");
}

TEST_F(CommandLineTest, MessagesFollowTheSystemCodePage) {
  ScopedCodePage gbk(CodePage::gbk());
  const CommandLine line = parse({"--port", "x"});
  // With GBK active, the error equals the UTF-8 text converted by utf8ToNarrow. The dereference
  // takes the conversion as successful.
  EXPECT_EQ(line.error,
            *utf8ToNarrow(CodePage::gbk(),
                          "--port 的值“x”不是 0 到 65535 之间的端口号。用 --help 查看用法。"));
}

}  // namespace
}  // namespace wb
