// SPDX-License-Identifier: MIT
// Revalidation of a client's copy of a file: the entity tag the program
// gives a file and the conditions that turn an answer into 304 Not Modified.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "http/date_time.h"

namespace wb {

// The strong entity tag of a file: "\"<mtime hex>-<size hex>\"" from its
// modification time (seconds since 1970, UTC) and size, lower-case hex. Any
// thread.
std::string entityTagFor(TDateTime modifiedUtc, std::int64_t size);

// Whether an If-None-Match value (a list of entity tags, or "*") names the
// current entity tag, compared weakly: "W/" on either side is ignored
// (RFC 9110 section 13.1.2). An empty value matches nothing. Any thread.
bool noneMatchNames(std::string_view ifNoneMatch, std::string_view currentEntityTag);

// Whether a request for an existing file gets 304 Not Modified
// (RFC 9110 sections 13.1.2, 13.1.3 and 13.2.2):
//   If-None-Match present   -> 304 for GET and HEAD when it names the tag;
//                              If-Modified-Since is then not looked at
//   If-Modified-Since only  -> 304 for GET and HEAD when the file's time, to
//                              the second, is not later than the date; an
//                              unreadable date, or one later than nowUtc, is
//                              ignored
//   neither                 -> no
// Any thread.
bool answersNotModified(std::string_view method, std::string_view ifNoneMatch,
                        std::string_view ifModifiedSince, std::string_view currentEntityTag,
                        TDateTime lastModifiedUtc, TDateTime nowUtc);

}  // namespace wb
