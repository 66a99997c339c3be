// SPDX-License-Identifier: MIT
// Escaping of names and paths for HTML pages, links and the Location header.
#pragma once

#include <string>
#include <string_view>

#include "platform/code_page.h"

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

// A name from the file system, or a path of such names, as a page in the
// page's encoding shows it, segment by segment (the texts between "/"): a
// segment valid in the page stays as it is; on a UTF-8 page one that is not
// UTF-8 shows its GB18030 reading where that is valid (names unzipped from
// Chinese Windows archives); otherwise every byte that belongs to no valid
// character is shown as "%" and two upper-case hex digits. Never U+FFFD,
// which would make different names look alike. Not HTML-escaped. Any
// thread.
std::string displayName(std::string_view name, const CodePage& page);
// The same on the process-wide code page.
std::string displayName(std::string_view name);
// Appends displayName(name, page), HTML-escaped, to out.
void appendHtmlDisplayName(std::string& out, std::string_view name, const CodePage& page);

// Appends one byte as "%XX" (upper-case hex digits). Any thread.
void appendPercentByte(std::string& out, unsigned char byte);

}  // namespace wb
