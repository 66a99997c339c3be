// SPDX-License-Identifier: MIT
// XDG base folders, user-dirs.dirs entries and installed-program folders.
#include "platform/xdg_folders.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wb {

// Takes HOME only when it is an absolute path; otherwise falls back to the password entry of the
// real user id, and returns an empty string when neither gives an absolute folder.
std::string homeFolder() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  struct passwd entry {};
  struct passwd* found = nullptr;
  // When the entry does not fit in this buffer, getpwuid_r fails with ERANGE and the result is
  // empty.
  char buffer[4096];
  if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/')
    return found->pw_dir;
  return {};
}

// A variable that is unset or not absolute is ignored. With home "/home/a" and belowHome
// ".config", the result is "/home/a/.config".
std::string xdgBaseFolder(const char* variable, std::string_view belowHome) {
  const char* value = std::getenv(variable);
  if (value && value[0] == '/') return value;
  const std::string home = homeFolder();
  if (home.empty()) return {};
  return home + "/" + std::string(belowHome);
}

std::optional<std::string> userDirFromText(std::string_view userDirsText, std::string_view name,
                                           std::string_view home) {
  // Only the first line that starts with this key, after its leading blanks, decides. When that
  // line is malformed the result is nullopt, and later lines are not read.
  const std::string key = "XDG_" + std::string(name) + "_DIR=";
  std::size_t at = 0;
  while (at < userDirsText.size()) {
    const std::size_t end = std::min(userDirsText.find('\n', at), userDirsText.size());
    std::string_view line = userDirsText.substr(at, end - at);
    at = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.starts_with(key)) continue;
    line.remove_prefix(key.size());
    if (line.size() < 2 || line.front() != '"') return std::nullopt;
    line.remove_prefix(1);
    std::string value;
    bool closed = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      // A backslash keeps the next character literally. A backslash at the end of the line is kept
      // as itself.
      if (line[i] == '\\' && i + 1 < line.size()) {
        value += line[++i];
      } else if (line[i] == '"') {
        closed = true;
        break;
      } else {
        value += line[i];
      }
    }
    if (!closed) return std::nullopt;
    std::string path;
    // "$HOME" counts only when it is the whole value or is followed by '/', so "$HOMEX" is
    // refused. "$HOME/Public" with home "/home/a" gives "/home/a/Public".
    if (value.starts_with("$HOME") && (value.size() == 5 || value[5] == '/'))
      path = std::string(home) + value.substr(5);
    else if (value.starts_with("/"))
      path = value;
    else
      return std::nullopt;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::string_view bareHome = home;
    while (bareHome.size() > 1 && bareHome.back() == '/') bareHome.remove_suffix(1);
    // A value that names the home itself, such as "$HOME/", counts as no entry, whatever trailing
    // slashes either side has.
    if (path == bareHome) return std::nullopt;
    return path;
  }
  return std::nullopt;
}

std::string publicShareFolder() {
  const std::string home = homeFolder();
  if (home.empty()) return {};
  // When the file is missing or unreadable the text stays empty, so the home's "Public" folder is
  // used.
  std::ifstream in(xdgBaseFolder("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs");
  std::ostringstream text;
  text << in.rdbuf();
  // xdg-user-dir answers the home folder itself when the entry is missing;
  // sharing the whole home would publish the user's private files.
  return userDirFromText(text.str(), "PUBLICSHARE", home).value_or(home + "/Public");
}

// Parents are created first, each with the same mode. An existing path succeeds only when it is a
// folder, and the EEXIST check covers a folder made by someone else in the meantime.
bool makeFolders(const std::string& path, unsigned mode) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  const std::size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !makeFolders(path.substr(0, slash), mode))
    return false;
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0) return true;
  return errno == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isInstalledProgramFolder(const std::string& programFolder) {
  if (programFolder.starts_with("/usr/")) return true;
  // access(2) checks the real user id; an empty path stands for the current folder.
  return ::access(programFolder.empty() ? "." : programFolder.c_str(), W_OK) != 0;
}

}  // namespace wb
