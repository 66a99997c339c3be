// SPDX-License-Identifier: MIT
// Names a client gives to uploaded files: the check that keeps them inside
// their folder, and the "name (1).ext" sequence for names already taken.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/code_page.h"

namespace wb {

// Why an upload name is refused; Ok when it may be stored.
enum class UploadNameFault {
  Ok,
  Empty,
  TooLong,           // more than kMaxUploadNameBytes bytes
  Separator,         // "/" or "\"
  ControlCharacter,  // bytes 0x00-0x1F and 0x7F; on UTF-8 also U+0080-U+009F
  DotName,           // "." or ".."
  LeadingDot,        // hidden names, and the temporary names of unfinished uploads
  TrailingDot,       // a request path ending in "." is refused, so it could never be fetched
  BadEncoding,       // not well-formed UTF-8 on a UTF-8 system
};

// NAME_MAX of Linux file systems: a name's limit in bytes.
inline constexpr std::size_t kMaxUploadNameBytes = 255;

// Checks one file name (one path element, not a path) in the system's code
// page `page`. "\" is refused on every page, although on code page 936 the
// byte 0x5C can also be the second byte of a character: such rare names are
// refused rather than risk a separator. On other pages than UTF-8 the bytes
// are not checked for well-formedness (their names on disk are bytes too).
// Any thread.
UploadNameFault checkUploadName(std::string_view name, const CodePage& page);
UploadNameFault checkUploadName(std::string_view name);

// The reason for the log, in Chinese ("文件名为空", ...); empty for Ok.
std::string_view uploadNameFaultText(UploadNameFault fault);

// The n-th alternative (n >= 1) to a name that is taken: "photo.jpg" gives
// "photo (1).jpg", "photo (2).jpg", ...; a name without a dot, or whose only
// dot is its first byte, gets the number at its end ("README (1)"). The
// extension is what follows the last dot, except that ".tar" before it is
// kept with it, as browsers do: "archive.tar.gz" gives "archive (1).tar.gz".
// When the result would exceed kMaxUploadNameBytes, the stem is cut at a
// character boundary of `page` so that it fits. Any thread.
std::string collisionName(std::string_view name, unsigned n, const CodePage& page);
std::string collisionName(std::string_view name, unsigned n);

}  // namespace wb
