// SPDX-License-Identifier: MIT
// Request path to local path below the web root.
#include "app/path_mapping.h"

namespace wb {

std::string requestPathForLookup(std::string_view decodedPath, const CodePage& page) {
  if (page.kind == CodePageKind::Utf8) {
    if (isWellFormedUtf8(decodedPath)) return std::string(decodedPath);
    std::optional<std::string> utf8 = gb18030ToUtf8(decodedPath);
    return utf8 ? std::move(*utf8) : std::string(decodedPath);
  }
  std::optional<std::string> narrow = utf8ToNarrow(page, decodedPath);
  return narrow && !narrow->empty() ? std::move(*narrow) : std::string(decodedPath);
}

std::string requestPathForLookup(std::string_view decodedPath) {
  return requestPathForLookup(decodedPath, currentCodePage());
}

bool isRefusedRequestPath(std::string_view path) {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) return true;
  // Only "." and ".." segments are looked at: a dot that follows "/".
  for (std::size_t dot = path.find("/."); dot != std::string_view::npos;
       dot = path.find("/.", dot + 1)) {
    std::string_view segment = path.substr(dot + 1);
    segment = segment.substr(0, segment.find('/'));
    if (segment == "." || segment == "..") return true;
  }
  return false;
}

std::string localPathFor(std::string_view siteRoot, std::string_view requestPath) {
  while (!siteRoot.empty() && siteRoot.back() == '/') siteRoot.remove_suffix(1);
  std::string local;
  local.reserve(siteRoot.size() + requestPath.size());
  local.append(siteRoot);
  local.append(requestPath);
  return local;
}

std::string withTrailingSlash(std::string_view path) {
  std::string out(path);
  if (out.empty() || out.back() != '/') out += '/';
  return out;
}

std::string parentFolderPath(std::string_view folderPath) {
  while (!folderPath.empty() && folderPath.back() == '/') folderPath.remove_suffix(1);
  const size_t slash = folderPath.rfind('/');
  if (slash == std::string_view::npos) return "/";
  return std::string(folderPath.substr(0, slash + 1));
}

}  // namespace wb
