// SPDX-License-Identifier: MIT
// The decision what part of a file a "Range" request gets.
#pragma once

#include <cstdint>
#include <string_view>

#include "http/date_time.h"

namespace wb {

// What to send of a file.
enum class RangeAnswer {
  WholeFile,      // 200, the whole file
  Partial,        // 206, bytes first..last
  Unsatisfiable,  // 416, "Content-Range: bytes */size"
};

struct RangeDecision {
  RangeAnswer answer = RangeAnswer::WholeFile;
  std::int64_t first = 0;  // Partial only: first and last byte sent, inclusive
  std::int64_t last = 0;
  std::int64_t count() const { return last - first + 1; }
};

// Decides the answer to a request range on a file of `size` bytes, the range
// as the request record holds it: start and end 0 mean no range (so
// "bytes=0-0" and "bytes=0-" read as none); end 0 with a start means "to the
// end"; with `suffix` set, end is the count of last bytes wanted (RFC 9110
// section 14.1.2). Rules:
//   no range, or an end below its start      -> WholeFile
//   start at or past the end of the file     -> Unsatisfiable
//   a suffix of 0 bytes, any range on 0 bytes -> Unsatisfiable
//   an end past the last byte                 -> cut to the last byte
//   a suffix longer than the file             -> the whole file as Partial
// Negative inputs count as no range. Any thread.
RangeDecision decideRange(std::int64_t start, std::int64_t end, bool suffix, std::int64_t size);

// Whether a request's "If-Range" lets its "Range" apply (RFC 9110 section
// 13.1.5); when it does not, the range is ignored and the whole file goes
// out with 200, so a resumed download never splices two versions.
//   empty (no If-Range)                 -> holds
//   an entity tag ("x" or W/"x")        -> holds only when it equals
//       currentEntityTag, both strong (no "W/"), same text; never while
//       the program sends no entity tags (currentEntityTag empty)
//   anything else, read as an HTTP date -> holds only when it is
//       lastModifiedUtc to the second; never for an unreadable date or
//       when there is no Last-Modified (0)
// Any thread.
bool ifRangeHolds(std::string_view ifRange, TDateTime lastModifiedUtc,
                  std::string_view currentEntityTag = {});

}  // namespace wb
