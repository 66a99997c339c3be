// SPDX-License-Identifier: MIT
// HTML escaping and percent-encoding of names, paths and queries.
#include "app/web_text.h"

#include <gtest/gtest.h>

#include "http/uri.h"

namespace wb {
namespace {

TEST(HtmlEscaped, Table) {
  EXPECT_EQ(htmlEscaped("plain"), "plain");
  EXPECT_EQ(htmlEscaped("<b>"), "&lt;b&gt;");
  EXPECT_EQ(htmlEscaped("a&b \"q\" 'x'"), "a&amp;b &quot;q&quot; &#39;x&#39;");
  EXPECT_EQ(htmlEscaped("&amp;"), "&amp;amp;");
  EXPECT_EQ(htmlEscaped("\xE4\xB8\xAD<"), "\xE4\xB8\xAD&lt;");
  EXPECT_EQ(htmlEscaped(""), "");
}

TEST(PercentEncodedPath, Table) {
  EXPECT_EQ(percentEncodedPath("/a-b_c.d~e/"), "/a-b_c.d~e/");
  EXPECT_EQ(percentEncodedPath("/a b#?.txt"), "/a%20b%23%3F.txt");
  EXPECT_EQ(percentEncodedPath("/100%&<\">"), "/100%25%26%3C%22%3E");
  EXPECT_EQ(percentEncodedPath("/\xE4\xB8\xAD"), "/%E4%B8%AD");
  EXPECT_EQ(percentEncodedPath("/\r\n"), "/%0D%0A");
}

TEST(PercentEncodedPath, DecodesBackToTheInput) {
  std::string every;
  for (int c = 1; c < 256; ++c) every += static_cast<char>(c);
  const std::string encoded = percentEncodedPath(every);
  for (char c : encoded) EXPECT_TRUE(c > 0x20 && c < 0x7F) << int(c);
  EXPECT_EQ(THtURI::PercentDecode(encoded), every);
}

TEST(PercentEncodedQuery, KeepsEscapesAndMakesHeaderSafe) {
  EXPECT_EQ(percentEncodedQuery("a=1&b=%20x"), "a=1&b=%20x");
  EXPECT_EQ(percentEncodedQuery("a b\r\n\"#"), "a%20b%0D%0A%22%23");
  EXPECT_EQ(percentEncodedQuery("\xE4\xB8\xAD"), "%E4%B8%AD");
}

}  // namespace
}  // namespace wb
