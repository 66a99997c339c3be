// SPDX-License-Identifier: MIT
// Client-supplied text made safe for a log line.
#pragma once

#include <string>
#include <string_view>

namespace wb {

// `text` with every byte below 0x20 (CR, LF, TAB, ...) and 0x7F written as
// "%" and two upper-case hex digits, so a request can neither start a new
// log line nor fake the TAB after the time stamp: "a\r\nb" -> "a%0D%0Ab".
// Other bytes, multi-byte characters included, pass unchanged. Any thread.
std::string logSafeText(std::string_view text);

}  // namespace wb
