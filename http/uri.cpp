// SPDX-License-Identifier: MIT
// Splitting request targets and percent-decoding (RFC 3986 section 2.1).
#include "http/uri.h"

#include "http/text_routines.h"
#include "platform/code_page.h"

namespace {

// Gives 0..15 for a hexadecimal digit of either case and -1 for any other byte; PercentDecode
// treats -1 as a failed escape.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Moves the text after the first "#" of part into fragment.
void cutFragment(std::string& part, std::string& fragment) {
  // The "#" itself ends up in neither part; without a "#" both strings are left as they are.
  const std::size_t hash = part.find('#');
  if (hash == std::string::npos) return;
  fragment = part.substr(hash + 1);
  part.erase(hash);
}

}  // namespace

THtURI::THtURI(std::string_view text) {
  if (!text.empty()) SplitUri(text);
}

void THtURI::SplitUri(std::string_view text) {
  *this = THtURI();
  UriText = std::string(text);
  // A "\" may be the second byte of a 936 character; only whole characters
  // are looked at.
  if (UriText.find('\\') != std::string::npos) {
    const wb::CodePage& page = wb::currentCodePage();
    for (std::size_t i = 0; i < UriText.size();) {
      const std::size_t len = wb::charLength(page, UriText, i);
      // Only a one-byte character is replaced, so a "\" that charLength counts inside a two-byte
      // character stays unchanged.
      if (len == 1 && UriText[i] == '\\') UriText[i] = '/';
      i += len;
    }
  }

  std::string rest = UriText;
  const bool hasProtocol = TextPos("://", rest) > 0;
  if (hasProtocol) {
    UriProtocol = TakeToken(rest, "://");
    std::string hostPart = TakeToken(rest, "/");
    if (TextPos("@", hostPart) > 0) {
      std::string userInfo = TakeToken(hostPart, "@");
      UriUser = TakeToken(userInfo, ":");
      // A password counts only after a non-empty user: "@h" and ":p@h" both leave user and
      // password empty.
      UriPassword = UriUser.empty() ? std::string() : userInfo;
    }
    // Host is the text before the first ":", port the rest: "h:80" gives host "h" and port "80".
    UriHost = TakeToken(hostPart, ":");
    UriPort = hostPart;
  }

  std::int64_t paramStart = TextPos("?", rest);
  if (paramStart == 0) paramStart = TextPos("=", rest);
  // The search is limited to the part before the parameters, so a "/" inside them cannot end the
  // path. split is 1-based, so when no "/" is found it is 0 and the path is empty.
  const std::int64_t split = LastPosOf("/", rest, paramStart > 0 ? paramStart : -1);
  const auto splitAt = static_cast<std::size_t>(split);

  // TakeToken removed the "/" after the host, so a path that follows a protocol gets it back.
  UriPath = (hasProtocol ? "/" : "") + rest.substr(0, splitAt);
  if (paramStart > 0) {
    const auto paramAt = static_cast<std::size_t>(paramStart - 1);
    UriDocument = rest.substr(splitAt, paramAt - splitAt);
    UriParams = rest.substr(paramAt);
  } else {
    UriDocument = rest.substr(splitAt);
  }

  // Without a protocol, a "#" in the document stays part of it; only the parameters are searched.
  if (hasProtocol) cutFragment(UriDocument, UriFragment);
  if (UriFragment.empty()) cutFragment(UriParams, UriFragment);
}

std::string THtURI::PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '%') {
      out += text[i++];
      continue;
    }
    // At most two bytes are taken, fewer at the end of text; i + 1 never exceeds the size, so
    // substr cannot throw.
    const std::string_view digits = text.substr(i + 1, 2);
    i += 1 + digits.size();
    // A "%" with nothing after it has no digits and starts at -1, so it is dropped.
    int value = digits.empty() ? -1 : 0;
    for (char d : digits) {
      const int h = hexValue(d);
      if (h < 0) {
        value = -1;
        break;
      }
      value = value * 16 + h;
    }
    // %00 would cut the path short in every C call that sees it.
    if (value > 0) out += static_cast<char>(value);
  }
  return out;
}
