// SPDX-License-Identifier: MIT
// THtURI: splitting a request target into its parts, and percent-decoding.
#pragma once

#include <string>
#include <string_view>

// The parts of one URI. Used on one thread within one request.
class THtURI {
 public:
  THtURI() = default;
  // Runs SplitUri(text) when text is not empty.
  explicit THtURI(std::string_view text);

  std::string UriText;      // the input with "\" turned into "/"
  std::string UriProtocol;  // before "://"
  std::string UriUser;
  std::string UriPassword;
  std::string UriHost;
  std::string UriPort;
  std::string UriPath;      // up to and including the last "/" before the parameters
  std::string UriDocument;  // after that "/" up to the parameters
  std::string UriParams;    // from the first "?" (else the first "=") on
  std::string UriFragment;  // after the first "#"

  // Empties every part, then fills them from text. Every "\" becomes "/"
  // except one that is the second byte of a multi-byte character of the
  // system code page. With "://": protocol, [user[:password]@]host[:port]
  // and a path that begins with "/". The parameters start at the first "?",
  // else at the first "=". Example: "/dir/a%20b=c" -> path "/dir/",
  // document "a%20b", params "=c".
  void SplitUri(std::string_view text);

  // Decodes %XX escapes (either letter case) into bytes. A "%" takes itself
  // and up to two following characters; when they are not a hexadecimal
  // number, or the number is 0, nothing is appended ("/%zz1" -> "/1",
  // "/%00x" -> "/x", "/a%" -> "/a", "/a%2" -> "/a\x02"). "+" stays "+".
  // Thread-safe.
  static std::string PercentDecode(std::string_view text);
};
