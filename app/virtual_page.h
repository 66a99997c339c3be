// SPDX-License-Identifier: MIT
// The page that answers a virtual document: what was asked for, shown back.
#pragma once

#include <string>
#include <string_view>

namespace wb {

// The demonstration page titled "演示" that shows the method, the request
// path, the query text (as received) and the application identifier, each
// HTML-escaped, declaring the given charset. Texts are in the system code
// page. Any thread.
std::string buildVirtualPage(std::string_view method, std::string_view path, std::string_view query,
                             std::string_view identifier, std::string_view charset);

}  // namespace wb
