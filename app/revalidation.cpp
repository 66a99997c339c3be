// SPDX-License-Identifier: MIT
// Entity tags of files and the 304 decision.
#include "app/revalidation.h"

#include <cstdio>

#include "http/text_routines.h"

namespace wb {

std::string entityTagFor(TDateTime modifiedUtc, std::int64_t size) {
  char text[48];
  const int length = std::snprintf(text, sizeof text, "\"%llx-%llx\"",
                                   static_cast<unsigned long long>(unixFromDateTime(modifiedUtc)),
                                   static_cast<unsigned long long>(size < 0 ? 0 : size));
  return std::string(text, static_cast<std::size_t>(length));
}

namespace {

// The opaque part of an entity tag, without "W/" (weak comparison).
std::string_view opaqueTag(std::string_view tag) {
  if (tag.starts_with("W/")) tag.remove_prefix(2);
  return tag;
}

}  // namespace

bool noneMatchNames(std::string_view ifNoneMatch, std::string_view currentEntityTag) {
  std::string_view rest = trimView(ifNoneMatch);
  if (rest.empty()) return false;
  if (rest == "*") return true;  // any current representation
  const std::string_view current = opaqueTag(currentEntityTag);
  while (!rest.empty()) {
    const std::size_t start = rest.find_first_not_of(" \t,");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    std::size_t open = rest.starts_with("W/") ? 2 : 0;
    if (open >= rest.size() || rest[open] != '"') return false;  // not a list of tags
    // The opaque part may hold "," but never a DQUOTE (section 8.8.3).
    const std::size_t close = rest.find('"', open + 1);
    if (close == std::string_view::npos) return false;
    if (opaqueTag(rest.substr(0, close + 1)) == current) return true;
    rest.remove_prefix(close + 1);
  }
  return false;
}

bool answersNotModified(std::string_view method, std::string_view ifNoneMatch,
                        std::string_view ifModifiedSince, std::string_view currentEntityTag,
                        TDateTime lastModifiedUtc, TDateTime nowUtc) {
  if (!sameText(method, "GET") && !sameText(method, "HEAD")) return false;
  if (!trimView(ifNoneMatch).empty()) return noneMatchNames(ifNoneMatch, currentEntityTag);
  if (trimView(ifModifiedSince).empty() || lastModifiedUtc <= 0) return false;
  const TDateTime since = DateTextToUtc(trimView(ifModifiedSince));
  if (since <= 0) return false;
  const std::int64_t sinceSeconds = unixFromDateTime(since);
  if (sinceSeconds > unixFromDateTime(nowUtc)) return false;  // a clock ahead of ours
  return unixFromDateTime(lastModifiedUtc) <= sinceSeconds;
}

}  // namespace wb
