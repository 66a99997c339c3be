// SPDX-License-Identifier: MIT
// The status table: code to reason phrase, spelled exactly as clients have
// always received them from this server.
#include "http/status_codes.h"

#include <algorithm>
#include <array>
#include <utility>

namespace wb {
namespace {

// Code and reason phrase pairs, kept in ascending code order so that statusText can binary-search
// them. A new entry must go in its sorted place and the count 37 must change with it; too few
// entries leave zero codes at the end, which fail the check below.
constexpr std::array<std::pair<int, std::string_view>, 37> kStatusTexts = {{
    {100, "Continue"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {301, "Moved Permanently"},
    {302, "Moved Temporarily"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method not allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Request Entity To Long"},
    {414, "Request-URI Too Long. 256 Chars max"},
    {415, "Unsupported Media Type"},
    {416, "Requested Range Not Satisfiable"},
    {429, "Too Many Requests"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway timeout"},
    {505, "HTTP version not supported"},
    {507, "Insufficient Storage"},
}};

// A compile-time check. Against an unsorted table, lower_bound could step past a code that is
// present.
static_assert(std::is_sorted(kStatusTexts.begin(), kStatusTexts.end()),
              "binary search needs the codes in ascending order");

}  // namespace

std::string_view statusText(int code) noexcept {
  // lower_bound returns the first entry whose code is not below code. For example, 404 lands on
  // its own entry and 418 lands on 429.
  const auto it = std::lower_bound(kStatusTexts.begin(), kStatusTexts.end(), code,
                                   [](const auto& entry, int c) { return entry.first < c; });
  // Only an exact code match counts. Running off the end, or landing on a larger code such as 429
  // for 418, means the table has no phrase for that code.
  if (it != kStatusTexts.end() && it->first == code) return it->second;
  return "Unknown Response Code";
}

}  // namespace wb
