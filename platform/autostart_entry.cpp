// SPDX-License-Identifier: MIT
// XDG autostart entry: folder, file name, Exec quoting, write and remove.
#include "platform/autostart_entry.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/profile_file.h"
#include "platform/unique_fd.h"

namespace wb {
namespace {

// The desktop-file string escapes (the desktop entry format's "Possible
// value types"): applied to the whole value, after the Exec quoting.
std::string escapedDesktopString(std::string_view text) {
  std::string out;
  // Only these four bytes change; every other byte, including non-ASCII ones, is copied unchanged.
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out;
}

// mkdir -p with mode 0700 for the folders it creates.
bool makeFolders(const std::string& path) {
  struct stat info {};
  // An existing path passes only when it is a folder; a file of that name makes the whole call
  // fail.
  if (::stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  const std::size_t slash = path.find_last_of('/');
  // Parents are created first. slash > 0 stops the recursion before the empty prefix of an
  // absolute path: "/a/b" creates "/a", then "/a/b".
  if (slash != std::string::npos && slash > 0 && !makeFolders(path.substr(0, slash))) return false;
  // EEXIST counts as success because the folder may have been made by someone else after the stat.
  return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

bool readFile(const std::string& path, std::string& content) {
  // O_NOFOLLOW refuses a symbolic link as the last component, so a link is never read as the
  // current entry.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return false;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(fd.get(), buffer, sizeof buffer)) > 0) content.append(buffer, got);
  // Zero means the end of the file was reached; -1 means a read error, and content may then hold
  // only part of the file.
  return got == 0;
}

}  // namespace

std::string autostartDirectory() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative value is ignored and HOME is used instead.
  if (config && config[0] == '/') return std::string(config) + "/autostart";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.config/autostart";
  return {};
}

std::string autostartFileName(std::string_view name) {
  std::string file;
  for (char c : name) {
    if (c == '\0') continue;
    // Dots are dropped only while nothing has been kept yet: "..a.b" gives "a.b.desktop" and "./x"
    // gives "_x.desktop".
    if (c == '.' && file.empty()) continue;
    file += c == '/' ? '_' : c;
  }
  if (file.empty()) return {};
  return file + ".desktop";
}

std::string quotedExecArgument(std::string_view argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // Escaping comes after quoting, so each backslash added there is doubled again.
  return escapedDesktopString(quoted);
}

std::string autostartExec(std::string_view programPath) {
  // The switches stay outside the quotes, so they are separate arguments.
  return quotedExecArgument(programPath) + " -s -m";
}

std::string autostartEntryText(std::string_view name, std::string_view programPath) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         escapedDesktopString(name) +
         "\n"
         "Exec=" +
         autostartExec(programPath) +
         "\n"
         "Terminal=false\n";
}

bool writeAutostartEntry(const std::string& directory, std::string_view name,
                         std::string_view programPath) {
  const std::string file = autostartFileName(name);
  // A name with no usable file name, an unknown directory, or a folder that cannot be made means
  // failure.
  if (directory.empty() || file.empty() || !makeFolders(directory)) return false;
  const std::string path = directory + "/" + file;
  const std::string text = autostartEntryText(name, programPath);
  std::string current;
  // An identical file is left untouched. A file that is missing or cannot be read leads to a
  // write.
  if (readFile(path, current) && current == text) return true;
  return writeFileAtomically(path, text);
}

bool removeAutostartEntry(const std::string& directory, std::string_view name) {
  const std::string file = autostartFileName(name);
  if (directory.empty() || file.empty()) return true;
  const std::string path = directory + "/" + file;
  // A missing file counts as removed.
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace wb
