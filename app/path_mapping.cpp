// SPDX-License-Identifier: MIT
// Request path to local path below the web root.
#include "app/path_mapping.h"

#include <optional>

namespace wb {

namespace {

// The path converted for the system's names; nullopt when it stays as sent.
std::optional<std::string> convertedRequestPath(std::string_view decodedPath,
                                                const CodePage& page) {
  std::optional<std::string> converted;
  if (page.kind == CodePageKind::Utf8) {
    // On a UTF-8 system, well-formed UTF-8 is left alone. Only malformed bytes are read as
    // GB18030, and if that also fails, `converted` stays empty.
    if (!isWellFormedUtf8(decodedPath)) converted = gb18030ToUtf8(decodedPath);
  } else {
    converted = utf8ToNarrow(page, decodedPath);
    // An empty conversion result counts as no conversion, so the path stays as sent.
    if (converted && converted->empty()) converted.reset();
  }
  // A conversion that changes nothing counts as none, so the caller never runs the existence test
  // for it.
  if (converted && *converted == decodedPath) converted.reset();
  return converted;
}

}  // namespace

RequestPathExists requestPathExistsBelow(const BeneathRoot& root) {
  // The root is captured by reference. The test calls root.exists only after the refusal rules
  // pass.
  return [&root](const std::string& requestPath) {
    return !isRefusedRequestPath(requestPath) && root.exists(requestPath);
  };
}

std::string requestPathForLookup(std::string_view decodedPath, const CodePage& page,
                                 const RequestPathExists& exists) {
  std::optional<std::string> converted = convertedRequestPath(decodedPath, page);
  std::string asSent(decodedPath);
  // `exists` is consulted only when a differing conversion exists. When the raw bytes name
  // something (say a GBK name on disk, sent raw), they win over the converted form.
  if (!converted || (exists && exists(asSent))) return asSent;
  return std::move(*converted);
}

std::string requestPathForLookup(std::string_view decodedPath, const RequestPathExists& exists) {
  return requestPathForLookup(decodedPath, currentCodePage(), exists);
}

std::string requestPathForLookup(std::string_view decodedPath, const CodePage& page) {
  return requestPathForLookup(decodedPath, page, nullptr);
}

std::string requestPathForLookup(std::string_view decodedPath) {
  return requestPathForLookup(decodedPath, currentCodePage(), nullptr);
}

bool isRefusedRequestPath(std::string_view path) {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) return true;
  // Only "." and ".." segments are looked at: a dot that follows "/".
  for (std::size_t dot = path.find("/."); dot != std::string_view::npos;
       dot = path.find("/.", dot + 1)) {
    // The segment runs from after the "/" to the next "/" or the end. "/a/../b" yields "..", which
    // is refused, while "/a/.x" yields ".x", which passes.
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
  // Examples: "/a/b/" trims to "/a/b", the slash at 2 gives "/a/"; "/a/" trims to "/a", the slash
  // at 0 gives "/"; "/" trims to empty, which has no slash and gives "/".
  if (slash == std::string_view::npos) return "/";
  return std::string(folderPath.substr(0, slash + 1));
}

}  // namespace wb
