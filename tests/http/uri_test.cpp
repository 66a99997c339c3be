// SPDX-License-Identifier: MIT
// Tests of THtURI splitting and percent-decoding.
#include "http/uri.h"

#include <cstdio>
#include <random>

#include <gtest/gtest.h>

#include "platform/code_page.h"

namespace {

using wb::CodePage;

// The expected parts of input after splitting.
struct SplitRow {
  const char* label;
  std::string input;
  std::string protocol, user, password, host, port, path, document, params, fragment;
};

// The rows show several rules. Backslashes become slashes. Parameters start at the first '=' or
// '?', and any slash after that belongs to them. A fragment is cut only from parameters or from a
// target with a protocol. A password with no user is dropped. An absolute target with no path gets
// "/", and escapes stay encoded.
TEST(SplitUri, FillsTheParts) {
  const SplitRow rows[] = {
      {"plain path", "/dir/file.htm", "", "", "", "", "", "/dir/", "file.htm", "", ""},
      {"root", "/", "", "", "", "", "", "/", "", "", ""},
      {"no slash", "abc", "", "", "", "", "", "", "abc", "", ""},
      {"backslashes", "\\dir\\file.htm", "", "", "", "", "", "/dir/", "file.htm", "", ""},
      {"parameters at the first =", "/dir/a%20b=c%20d", "", "", "", "", "", "/dir/", "a%20b",
       "=c%20d", ""},
      {"slash after =", "/a=b/c", "", "", "", "", "", "/", "a", "=b/c", ""},
      {"question mark first", "/a?x=/y", "", "", "", "", "", "/", "a", "?x=/y", ""},
      {"fragment in params", "/a=b#frag", "", "", "", "", "", "/", "a", "=b", "frag"},
      {"no protocol keeps # in document", "/a#b", "", "", "", "", "", "/", "a#b", "", ""},
      {"absolute", "http://example.org:8080/x/y.htm", "http", "", "", "example.org", "8080", "/x/",
       "y.htm", "", ""},
      {"absolute without path", "http://example.org", "http", "", "", "example.org", "", "/", "",
       "", ""},
      {"user and password", "ftp://me:pw@host/f", "ftp", "me", "pw", "host", "", "/", "f", "", ""},
      {"password without user", "ftp://:pw@host/f", "ftp", "", "", "host", "", "/", "f", "", ""},
      {"fragment in document", "http://h/d.htm#top", "http", "", "", "h", "", "/", "d.htm", "",
       "top"},
  };
  for (const auto& row : rows) {
    const THtURI uri(row.input);
    EXPECT_EQ(uri.UriProtocol, row.protocol) << row.label;
    EXPECT_EQ(uri.UriUser, row.user) << row.label;
    EXPECT_EQ(uri.UriPassword, row.password) << row.label;
    EXPECT_EQ(uri.UriHost, row.host) << row.label;
    EXPECT_EQ(uri.UriPort, row.port) << row.label;
    EXPECT_EQ(uri.UriPath, row.path) << row.label;
    EXPECT_EQ(uri.UriDocument, row.document) << row.label;
    EXPECT_EQ(uri.UriParams, row.params) << row.label;
    EXPECT_EQ(uri.UriFragment, row.fragment) << row.label;
  }
}

// On 936 the 0x5C after 0xB5 is a trail byte and is kept. On UTF-8, 0xB5 is a stray byte, so that
// 0x5C becomes '/' like any backslash.
TEST(SplitUri, ABackslashInsideA936CharacterSurvives) {
  const std::string target = "\\\xB5\x5C\\a.htm";  // \ 刁(B5 5C) \ a.htm
  {
    wb::ScopedCodePage page(CodePage::gbk());
    const THtURI uri(target);
    EXPECT_EQ(uri.UriText, "/\xB5\x5C/a.htm");
    EXPECT_EQ(uri.UriPath, "/\xB5\x5C/");
    EXPECT_EQ(uri.UriDocument, "a.htm");
  }
  wb::ScopedCodePage page(CodePage::utf8());
  EXPECT_EQ(THtURI(target).UriText, "/\xB5//a.htm");
}

// For random relative targets, path, document and parameters must join back into the normalized
// UriText. The document never holds a slash, and the path is empty or ends in one.
TEST(SplitUri, PartsOfARelativeTargetJoinBackToIt) {
  constexpr std::string_view kAlphabet = "/\\?=a.%\xD6";
  std::mt19937 random(7);
  for (const CodePage& code : {CodePage::gbk(), CodePage::utf8()}) {
    wb::ScopedCodePage page(code);
    for (int round = 0; round < 500; ++round) {
      std::string target;
      const int length = static_cast<int>(random() % 16);
      for (int i = 0; i < length; ++i) target += kAlphabet[random() % kAlphabet.size()];
      const THtURI uri(target);
      EXPECT_EQ(uri.UriPath + uri.UriDocument + uri.UriParams, uri.UriText) << target;
      EXPECT_EQ(uri.UriDocument.find('/'), std::string::npos) << target;
      EXPECT_TRUE(uri.UriPath.empty() || uri.UriPath.back() == '/') << target;
    }
  }
}

// A new SplitUri clears every part left from the earlier split.
TEST(SplitUri, ResplittingStartsAfresh) {
  THtURI uri("http://h:1/a=b#c");
  uri.SplitUri("/x");
  EXPECT_EQ(uri.UriProtocol, "");
  EXPECT_EQ(uri.UriHost, "");
  EXPECT_EQ(uri.UriPort, "");
  EXPECT_EQ(uri.UriParams, "");
  EXPECT_EQ(uri.UriFragment, "");
  EXPECT_EQ(uri.UriPath, "/");
  EXPECT_EQ(uri.UriDocument, "x");
}

// A '%' with two hex digits decodes, and one digit at the end decodes too ("%2" gives 0x02). A
// lone '%' at the end, an escape with a non-hex digit together with its two characters, and an
// escaped NUL are all dropped. '+' stays as it is, and only one layer is decoded, so "%2541" gives
// "%41".
TEST(PercentDecode, DecodesEscapesAndDropsBadOnes) {
  struct Row {
    const char* label;
    std::string input, expected;
  };
  const Row rows[] = {
      {"blank and slash", "/a%20b/c%2Fd.htm", "/a b/c/d.htm"},
      {"one digit at the end", "/a%2", std::string("/a\x02")},
      {"percent at the end", "/a%", "/a"},
      {"not hexadecimal", "/%zz1", "/1"},
      {"half hexadecimal", "/%2z1", "/1"},
      {"NUL dropped", "/%00x", "/x"},
      {"lower case", "%2e", "."},
      {"upper case", "%2E", "."},
      {"plus stays", "/a+b", "/a+b"},
      {"high byte", "%D6%d0", "\xD6\xD0"},
      {"FF", "%ff", "\xFF"},
      {"percent encoded percent", "%2541", "%41"},
      {"empty", "", ""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(THtURI::PercentDecode(row.input), row.expected) << row.label;
  }
}

// Encodes bytes 1 to 255, with odd bytes in upper-case hex and even bytes in lower-case, so both
// forms are checked.
TEST(PercentDecode, RoundTripsEveryByteButNul) {
  std::string raw, encoded;
  for (int b = 1; b < 256; ++b) {
    raw += static_cast<char>(b);
    char buf[4];
    std::snprintf(buf, sizeof buf, b % 2 ? "%%%02X" : "%%%02x", b);
    encoded += buf;
  }
  EXPECT_EQ(THtURI::PercentDecode(encoded), raw);
}

// Only the path and document are decoded; the parameters stay encoded, as "=c%20d" shows.
TEST(PercentDecode, RequestPathFromTheParts) {
  const THtURI uri("/dir/a%20b=c%20d");
  EXPECT_EQ(
      THtURI::PercentDecode(uri.UriPath) + THtURI::PercentDecode(uri.UriDocument) + uri.UriParams,
      "/dir/a b=c%20d");
}

}  // namespace
