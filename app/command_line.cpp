// SPDX-License-Identifier: MIT
// Reading the command line, and the texts of --help and --version.
#include "app/command_line.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include <arpa/inet.h>

#include "platform/code_page.h"

namespace wb {
namespace {

// The largest TCP port number.
constexpr int kMaxPort = 65535;

// Fixed texts are UTF-8 here; values came in the system code page and stay
// as they are.
std::string say(std::string_view utf8) { return systemCodePageText(utf8); }

// The value is put between the opening and closing curly quotes, which are converted to the system
// code page; the value itself is not converted.
std::string inQuotes(std::string_view value) { return say("“") + std::string(value) + say("”"); }

// "-x" or "/x" with `word` after the prefix, compared ignoring ASCII case.
bool isSwitch(std::string_view arg, std::string_view word) {
  // The size check rejects combined switches: for `word` "s", "-s" and "/S" match, but "-sm" does
  // not.
  if (arg.size() != word.size() + 1 || (arg[0] != '-' && arg[0] != '/')) return false;
  return std::equal(word.begin(), word.end(), arg.begin() + 1, [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  });
}

// At most five digits keeps the value within 99999, so the int cannot overflow. "65536" is
// refused; signs, blanks and empty text are refused too; leading zeros are accepted, so "00080"
// gives 80.
std::optional<int> portNumber(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > kMaxPort) return std::nullopt;
  return value;
}

bool isDottedIPv4(const std::string& text) {
  in_addr address{};
  // `inet_pton` with AF_INET accepts only the four-part dotted-decimal form, so "10.1" and names
  // are refused.
  return ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

// Stores option values and errors straight into the `CommandLine` it refers to; it keeps
// references, so it must not outlive `line` or `localAddresses`.
class Reader {
 public:
  Reader(CommandLine& line, const std::vector<std::string>& localAddresses)
      : m_line(line), m_localAddresses(localAddresses) {}

  // Takes the value of --port, --root or --bind.
  void option(std::string_view name, const std::string& value) {
    if (name == "port") {
      if (const auto port = portNumber(value))
        m_line.port = *port;
      else
        fail(say("--port 的值") + inQuotes(value) + say("不是 0 到 65535 之间的端口号"));
    } else if (name == "root") {
      std::error_code ec;
      // The error_code form returns false instead of throwing for a missing or unreadable path.
      if (value.empty() || !std::filesystem::is_directory(value, ec))
        fail(say("--root 指定的文件夹") + inQuotes(value) + say("不存在"));
      else
        m_line.root = std::filesystem::absolute(value, ec).lexically_normal().string();
    } else if (name == "bind") {
      bind(value);
    }
  }

  void bind(const std::string& value) {
    // The empty string stands for all addresses.
    if (value == "0.0.0.0") {
      m_line.bindIP = std::string();
      return;
    }
    // The value must be dotted IPv4 and also appear, as the same text, among the local addresses.
    if (isDottedIPv4(value) && std::find(m_localAddresses.begin(), m_localAddresses.end(), value) !=
                                   m_localAddresses.end()) {
      m_line.bindIP = value;
      return;
    }
    std::string known;
    // The message lists the local addresses separated by commas; an empty list is shown as the
    // "none" text.
    for (const std::string& address : m_localAddresses)
      known += (known.empty() ? "" : ", ") + address;
    fail(say("--bind 指定的地址") + inQuotes(value) + say("不是本机的地址（本机地址：") +
         (known.empty() ? say("无") : known) + say("；0.0.0.0 表示全部地址）"));
  }

  // Keeps the first failure (in the system code page): later ones often
  // follow from it.
  void fail(const std::string& message) {
    if (m_line.error.empty()) m_line.error = message;
  }

 private:
  CommandLine& m_line;
  const std::vector<std::string>& m_localAddresses;
};

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args,
                             const std::vector<std::string>& localAddresses) {
  CommandLine line;
  // The program name is always the first argument passed on.
  if (!args.empty()) line.passOn.push_back(args[0]);
  Reader reader(line, localAddresses);
  bool help = false;
  bool version = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "--" is too short for an option, so it is passed on like any other argument.
    if (arg.size() > 2 && arg.starts_with("--")) {
      const std::size_t equals = arg.find('=');
      // The name lies between "--" and '=': "--port=80" gives "port"; without '=' it is the rest
      // of the argument.
      const std::string name = arg.substr(2, equals == std::string::npos ? equals : equals - 2);
      std::optional<std::string> value;
      if (equals != std::string::npos) value = arg.substr(equals + 1);
      if (name == "help" || name == "version") {
        if (value)
          reader.fail(say("选项 --") + name + say(" 不带值"));
        else
          (name == "help" ? help : version) = true;
      } else if (name == "port" || name == "root" || name == "bind") {
        if (!value) {
          // A value-taking option at the very end is an error; the loop goes on, so other options
          // are still checked.
          if (i + 1 >= args.size()) {
            reader.fail(say("选项 --") + name + say(" 缺少值"));
            continue;
          }
          // The next argument is taken as the value even when it starts with "--": in "--root
          // --help", "--help" is the folder.
          value = args[++i];
        }
        reader.option(name, *value);
      } else {
        reader.fail(say("未知的选项") + inQuotes(arg));
      }
      continue;
    }
    // Switches are recognised but still passed on, so the toolkit and the skin see them too.
    if (isSwitch(arg, "s")) line.start = true;
    if (isSwitch(arg, "m")) line.minimized = true;
    if (isSwitch(arg, "NoSkin")) line.noSkin = true;
    line.passOn.push_back(arg);
  }

  // Help wins over version, and both win over a recorded error.
  if (help) {
    line.action = CommandLine::Action::Help;
  } else if (version) {
    line.action = CommandLine::Action::Version;
  } else if (!line.error.empty()) {
    line.action = CommandLine::Action::Error;
    // The hint pointing to --help is added only when the line will not run.
    line.error += say("。用 --help 查看用法。");
  }
  return line;
}

std::string usageText(std::string_view programName, std::string_view settingsFile,
                      int defaultPort) {
  std::string text = say("用法：");
  text += programName;
  text +=
      say(" [选项] [-s] [-m] [-NoSkin]\n"
          "通过 HTTP 在网络中共享一个文件夹。\n"
          "\n"
          "选项（只用于本次运行并显示在窗口中，设置文件保留它自己的值）：\n"
          "  --port N        侦听的端口，0 到 65535（0 由系统选择一个空闲端口）\n"
          "  --root 文件夹   网站根目录\n"
          "  --bind 地址     侦听的本机 IPv4 地址；0.0.0.0 表示全部地址\n"
          "  --help          显示本说明并退出\n"
          "  --version       显示名称和版本并退出\n"
          "\n"
          "开关（也可以用“/”开头，不区分大小写，每个开关单独一个参数）：\n"
          "  -s              启动后立即开始 HTTP 服务\n"
          "  -m              启动时不显示窗口，程序在通知区域中运行\n"
          "  -NoSkin         使用桌面的普通窗口边框\n"
          "\n"
          "没有显示器时（没有设置 DISPLAY、WAYLAND_DISPLAY 和 QT_QPA_PLATFORM），程序不打开\n"
          "窗口，立即开始服务，把日志和网站地址写到标准错误输出；Ctrl+C 或 SIGTERM 停止服务\n"
          "并退出。启动失败时退出状态为 1，命令行有错时为 2。\n"
          "\n"
          "设置文件：");
  text += settingsFile;
  // Gives the port used when the settings file has no BindPort.
  text += say("\n设置文件中没有 BindPort 时的端口：");
  text += std::to_string(defaultPort);
  text += "\n";
  return text;
}

// Only puts a blank between the name and the version and ends the line; the texts are not
// converted.
std::string versionText(std::string_view name, std::string_view version) {
  return std::string(name) + " " + std::string(version) + "\n";
}

}  // namespace wb
