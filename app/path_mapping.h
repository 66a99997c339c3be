// SPDX-License-Identifier: MIT
// Request path to local path: the refusal rules that keep a request inside
// the web root, the mapping below it, and the folder link helpers.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/beneath_open.h"
#include "platform/code_page.h"

namespace wb {

// Whether a request path, in the form it would be looked up, names a file
// or folder below the web root (the dispatcher's own lookup).
using RequestPathExists = std::function<bool(const std::string& requestPath)>;

// The decoded request path in the form used for lookup and logging. A path
// is converted for the system's names: on a UTF-8 system a path that is not
// well-formed UTF-8 is read as GB18030 (a client sending GBK bytes, raw or
// percent-encoded) and turned into UTF-8, when that fails too it stays as it
// is; on any other code page the UTF-8 form is converted to that page
// (unrepresentable characters become "?"), and a path that is not UTF-8, or
// converts to nothing, stays as it is. But where the conversion would change
// the path, the bytes as sent come first: when exists(decodedPath) holds
// they are kept, so a name on disk in another encoding (Latin-1, GBK), which
// its listing link sends as its own bytes, is found. exists is called at
// most once, and only then; a path whose bytes name nothing is converted, so
// a Chinese name is found whichever of UTF-8 and GBK the client sent. The
// overloads without exists convert whenever they can. Any thread.
// The existence test of request paths below root for requestPathForLookup:
// a refused path (isRefusedRequestPath) names nothing, any other names what
// root.exists says. The root must outlive the test. Any thread.
RequestPathExists requestPathExistsBelow(const BeneathRoot& root);

std::string requestPathForLookup(std::string_view decodedPath, const CodePage& page,
                                 const RequestPathExists& exists);
std::string requestPathForLookup(std::string_view decodedPath, const RequestPathExists& exists);
std::string requestPathForLookup(std::string_view decodedPath, const CodePage& page);
std::string requestPathForLookup(std::string_view decodedPath);

// True when a decoded request path must be refused (403): it is empty, does
// not start with "/" (as "*"), contains a NUL byte, or one of its segments
// (the texts between "/") is "." or "..". The test runs on the decoded path,
// so every encoded form the decoder turns into a dot segment ("%2e%2e",
// ".%2E", "\..\") is caught; names that merely end in "." ("end.", a folder
// "dir.") or hold dots ("...", "a..b") are served. No accepted path climbs
// above the web root by its own segments; a NUL would cut the path short
// inside the system call, after the check. Any thread.
bool isRefusedRequestPath(std::string_view path);

// siteRoot without its trailing "/" followed by the request path (which
// starts with "/"): ("/srv/www/", "/a.txt") gives "/srv/www/a.txt", and the
// root "/" itself gives the path alone. The path must have passed
// isRefusedRequestPath. Any thread.
std::string localPathFor(std::string_view siteRoot, std::string_view requestPath);

// The request path of a folder with a "/" appended when it has none. Any thread.
std::string withTrailingSlash(std::string_view path);

// The parent of a folder path ending with "/": "/a/b/" gives "/a/", "/a/"
// gives "/", "/" stays "/". Any thread.
std::string parentFolderPath(std::string_view folderPath);

}  // namespace wb
