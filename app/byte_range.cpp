// SPDX-License-Identifier: MIT
// The decision what part of a file a "Range" request gets.
#include "app/byte_range.h"

#include <algorithm>

#include "http/text_routines.h"

namespace wb {

RangeDecision decideRange(std::int64_t start, std::int64_t end, bool suffix, std::int64_t size) {
  if (start < 0 || end < 0 || size < 0) return {};
  if (suffix) {
    if (end == 0 || size == 0) return {RangeAnswer::Unsatisfiable};
    return {RangeAnswer::Partial, size - std::min(end, size), size - 1};
  }
  if (start == 0 && end == 0) return {};
  if (end != 0 && end < start) return {};
  if (start >= size) return {RangeAnswer::Unsatisfiable};
  const std::int64_t last = (end == 0 || end >= size) ? size - 1 : end;
  return {RangeAnswer::Partial, start, last};
}

namespace {

// RFC 9110 section 8.8.3: entity-tag = [ "W/" ] DQUOTE *etagc DQUOTE.
bool isEntityTag(std::string_view text) {
  if (text.starts_with("W/")) text.remove_prefix(2);
  return text.size() >= 2 && text.front() == '"' && text.back() == '"';
}

}  // namespace

bool ifRangeHolds(std::string_view ifRange, TDateTime lastModifiedUtc,
                  std::string_view currentEntityTag) {
  ifRange = trimView(ifRange);
  if (ifRange.empty()) return true;
  // A DQUOTE within the first three characters tells a tag from a date.
  if (ifRange.front() == '"' || ifRange.starts_with("W/")) {
    // Strong comparison (section 8.8.3.2): a weak tag on either side fails.
    return isEntityTag(ifRange) && ifRange.front() == '"' && ifRange == currentEntityTag;
  }
  if (lastModifiedUtc <= 0) return false;
  const TDateTime date = DateTextToUtc(ifRange);
  return date > 0 && unixFromDateTime(date) == unixFromDateTime(lastModifiedUtc);
}

}  // namespace wb
