// SPDX-License-Identifier: MIT
// Base64 (RFC 4648 section 4) for the credentials of Basic authorization.
#pragma once

#include <string>
#include <string_view>

namespace wb {

// The base64 form of `bytes`, padded with "=". Example: "a:b" -> "YTpi".
std::string base64Encode(std::string_view bytes);

// Decodes base64 text leniently, since a peer's text is not to be trusted:
// characters outside the alphabet (blanks, line ends) are skipped, decoding
// stops at the first "=", and a final group of 2 or 3 characters yields 1 or
// 2 bytes (a lone last character is dropped). Never fails. Thread-safe.
std::string base64Decode(std::string_view text);

}  // namespace wb
