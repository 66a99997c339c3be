// SPDX-License-Identifier: MIT
// Program path and the names derived from it.
#include "platform/program_paths.h"

#include <vector>

#include <unistd.h>

namespace wb {

std::string programPath() {
  // readlink does not say whether it truncated, so grow until it fits.
  for (std::size_t size = 256; size <= (1u << 20); size *= 2) {
    std::vector<char> buffer(size);
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < buffer.size()) return std::string(buffer.data(), length);
  }
  return {};
}

std::string folderOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  return std::string(path.substr(0, slash + 1));
}

std::string settingsFilePath(std::string_view programPath) {
  const std::size_t nameStart = programPath.rfind('/') + 1;  // npos + 1 == 0
  const std::size_t dot = programPath.rfind('.');
  if (dot != std::string_view::npos && dot > nameStart) programPath = programPath.substr(0, dot);
  std::string path(programPath);
  path += ".ini";
  return path;
}

}  // namespace wb
