// SPDX-License-Identifier: MIT
// The program's command line: the options --port, --root, --bind, --help
// and --version beside the switches -s, -m and -NoSkin.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wb {

// The exit status of a command line that cannot be run.
inline constexpr int kCommandLineErrorStatus = 2;

struct CommandLine {
  enum class Action {
    Run,      // start the program
    Help,     // print usageText and end with 0
    Version,  // print versionText and end with 0
    Error,    // print `error` on stderr and end with kCommandLineErrorStatus
  };
  Action action = Action::Run;

  // Values for this run only; absent when not given. `bindIP` is empty for
  // all addresses; `root` is an absolute path to an existing folder.
  std::optional<int> port;
  std::optional<std::string> root;
  std::optional<std::string> bindIP;

  // The switches, by the rule of single-letter switches: an argument of its
  // own, "-" or "/" and the letter in either case ("-s", "/S"; not "-sm").
  bool start = false;      // s: serve at once
  bool minimized = false;  // m: no window at start
  bool noSkin = false;     // NoSkin: the desktop's own window frame

  // The program name and every argument that is no option or option value,
  // in order: what the window toolkit and the skin get to see.
  std::vector<std::string> passOn;
  // Why the command line cannot run, one line in the system code page
  // (Action::Error).
  std::string error;
};

// Reads `args` (args[0] is the program). Options are "--name value" or
// "--name=value": --port takes 0 to 65535, --root an existing folder (made
// absolute against the current folder), --bind "0.0.0.0" (all addresses)
// or one of `localAddresses`. --help and --version win over everything else;
// otherwise the first bad or unknown option makes the line an Error. Other
// arguments are passed on. Any thread.
CommandLine parseCommandLine(const std::vector<std::string>& args,
                             const std::vector<std::string>& localAddresses);

// The usage text of --help in the system code page: options, switches, the behaviour
// without a display, the settings file in use and the port that a missing
// BindPort stands for.
std::string usageText(std::string_view programName, std::string_view settingsFile, int defaultPort);

// The --version line: "<name> <version>\n" (texts in the system code page).
std::string versionText(std::string_view name, std::string_view version);

}  // namespace wb
