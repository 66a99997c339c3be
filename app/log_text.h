// SPDX-License-Identifier: MIT
// Client-supplied text made safe for a log line.
#pragma once

#include <string>
#include <string_view>

#include "platform/code_page.h"

namespace wb {

// `text` with every byte below 0x20 (CR, LF, TAB, ...) and 0x7F, and every
// byte that belongs to no valid character of the page, written as "%" and
// two upper-case hex digits: a request can neither start a new log line nor
// fake the TAB after the time stamp ("a\r\nb" -> "a%0D%0Ab"), and the log
// stays valid text in the system's encoding, so that grep and strict readers
// take it ("/%ff%fe.txt" decoded on a UTF-8 system -> "/%FF%FE.txt"). Valid
// characters, multi-byte ones included, pass unchanged; so does "%". Any
// thread.
std::string logSafeText(std::string_view text, const CodePage& page);
// The same on the process-wide code page.
std::string logSafeText(std::string_view text);

}  // namespace wb
