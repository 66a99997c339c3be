// SPDX-License-Identifier: MIT
// The decision what part of a file a "Range" request gets.
#include "app/byte_range.h"

#include <algorithm>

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

}  // namespace wb
