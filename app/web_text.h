// SPDX-License-Identifier: MIT
// Escaping of names and paths for HTML pages, links and the Location header.
#pragma once

#include <string>
#include <string_view>

namespace wb {

// Appends text with & < > " ' replaced by their character references, so it
// can stand in element content and in double-quoted attribute values. Bytes
// of multi-byte characters pass unchanged. Any thread.
void appendHtmlEscaped(std::string& out, std::string_view text);
std::string htmlEscaped(std::string_view text);

// Appends a path with every byte except ALPHA, DIGIT, "-", ".", "_", "~" and
// "/" written as "%" and two upper-case hex digits (RFC 3986 section 2.1),
// so "/a b#?.txt" becomes "/a%20b%23%3F.txt". The result is plain ASCII and
// percent-decodes back to the input. Any thread.
void appendPercentEncodedPath(std::string& out, std::string_view path);
std::string percentEncodedPath(std::string_view path);

// A query text as received, made safe for a header: bytes that are not
// printable ASCII, and " # < > \ ^ ` { | }, are percent-encoded; everything
// else, "%" included, stays as it is. Any thread.
std::string percentEncodedQuery(std::string_view query);

}  // namespace wb
