// SPDX-License-Identifier: MIT
// The reason phrases of the HTTP status codes this server sends.
#pragma once

#include <string_view>

namespace wb {

// The reason phrase sent after status code `code` ("OK" for 200, "Not Found"
// for 404); "Unknown Response Code" for a code the table does not hold.
// Safe from any thread.
std::string_view statusText(int code) noexcept;

}  // namespace wb
