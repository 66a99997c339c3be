// SPDX-License-Identifier: MIT
// Names in a ZIP archive and the Content-Disposition value that offers one
// for download.
#pragma once

#include <string>
#include <string_view>

namespace wb {

// The UTF-8 form a file system name takes in an archive, whose names are
// flagged as UTF-8. A well-formed UTF-8 name stays as it is. Any other name
// is read as GB18030 (a superset of GBK and GB2312, what names copied from
// Chinese Windows systems use), when it is valid GB18030. A name that is
// neither keeps its well-formed UTF-8 characters and has every other byte,
// and every "%", written as "%" and two upper-case hex digits: "a\xFF%.txt"
// gives "a%FF%25.txt". Two names may map to the same text (a UTF-8 name
// spelled like another's GB18030 reading); both are kept, and an extracting
// program decides. Any thread.
std::string zipEntryName(std::string_view diskName);

// The Content-Disposition value for downloading folderName (a file system
// name, converted as zipEntryName does) plus ".zip" (RFC 6266 section 4.3):
//   attachment; filename="<fallback>.zip"; filename*=UTF-8''<encoded>.zip
// The quoted fallback replaces each character other than printable ASCII,
// and each '"', '\' and '%', by "_"; the extended value percent-encodes
// every byte outside RFC 8187's attr-char. "中文" gives
//   attachment; filename="__.zip"; filename*=UTF-8''%E4%B8%AD%E6%96%87.zip
// An empty name stands for "archive". Any thread.
std::string zipContentDisposition(std::string_view folderName);

}  // namespace wb
