// SPDX-License-Identifier: MIT
// HTML escaping and percent-encoding of names, paths and queries.
#include "app/web_text.h"

#include <gtest/gtest.h>

#include "http/uri.h"

namespace wb {
namespace {

// & is escaped even when it already starts an entity, so escaping twice gives "&amp;amp;". Bytes
// of multibyte characters pass unchanged.
TEST(HtmlEscaped, Table) {
  EXPECT_EQ(htmlEscaped("plain"), "plain");
  EXPECT_EQ(htmlEscaped("<b>"), "&lt;b&gt;");
  EXPECT_EQ(htmlEscaped("a&b \"q\" 'x'"), "a&amp;b &quot;q&quot; &#39;x&#39;");
  EXPECT_EQ(htmlEscaped("&amp;"), "&amp;amp;");
  EXPECT_EQ(htmlEscaped("\xE4\xB8\xAD<"), "\xE4\xB8\xAD&lt;");
  EXPECT_EQ(htmlEscaped(""), "");
}

// Unreserved characters and '/' are kept. '%' itself becomes %25, so a literal percent sign cannot
// be read back as an escape.
TEST(PercentEncodedPath, Table) {
  EXPECT_EQ(percentEncodedPath("/a-b_c.d~e/"), "/a-b_c.d~e/");
  EXPECT_EQ(percentEncodedPath("/a b#?.txt"), "/a%20b%23%3F.txt");
  EXPECT_EQ(percentEncodedPath("/100%&<\">"), "/100%25%26%3C%22%3E");
  EXPECT_EQ(percentEncodedPath("/\xE4\xB8\xAD"), "/%E4%B8%AD");
  EXPECT_EQ(percentEncodedPath("/\r\n"), "/%0D%0A");
}

// Every byte from 1 to 255 (NUL left out) is encoded. The output may hold only printable ASCII
// without space, and decoding it must give the input back exactly.
TEST(PercentEncodedPath, DecodesBackToTheInput) {
  std::string every;
  for (int c = 1; c < 256; ++c) every += static_cast<char>(c);
  const std::string encoded = percentEncodedPath(every);
  for (char c : encoded) EXPECT_TRUE(c > 0x20 && c < 0x7F) << int(c);
  EXPECT_EQ(THtURI::PercentDecode(encoded), every);
}

TEST(DisplayName, ValidTextInThePageEncoding) {
  const CodePage utf8 = CodePage::utf8();
  const CodePage gbk = CodePage::gbk();
  struct Row {
    const char* label;
    CodePage page;
    std::string name;
    std::string shown;
  };
  // Bytes valid in the page are kept. Otherwise a name is read as GB18030 and written in the page.
  // Bytes that fit neither become %XX. A path is handled one segment at a time, so one bad segment
  // does not change its neighbours.
  const Row rows[] = {
      {"UTF-8 name", utf8, "中文.txt", "中文.txt"},
      {"names ending in dots", utf8, "end.", "end."},
      {"GBK name read as GB18030", utf8, "\xD6\xD0\xCE\xC4.txt", "中文.txt"},
      // Latin-1 names happen to be GB18030 too: shown so, and still apart.
      {"Latin-1 name", utf8, "\xE9t\xE9s.txt", "\xE9\x96\xA0\xE9\x96\x9F.txt"},
      {"Latin-1 sharp s", utf8,
       "Stra\xDF"
       "e.txt",
       "Stra\xE9\x81\x9D.txt"},
      {"neither UTF-8 nor GB18030", utf8, "\xFF.txt", "%FF.txt"},
      {"a stray byte in a UTF-8 name", utf8, "中\x80文", "中%80文"},
      {"a lead byte at the end", utf8, "a\xD6", "a%D6"},
      {"a path, segment by segment", utf8, "/\xD6\xD0/\xFF/中/", "/中/%FF/中/"},
      {"GBK name on 936", gbk, "\xD6\xD0\xCE\xC4.txt", "\xD6\xD0\xCE\xC4.txt"},
      {"a lone lead byte on 936", gbk, "\xD6.txt", "%D6.txt"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const std::string shown = displayName(row.name, row.page);
    EXPECT_EQ(shown, row.shown);
    // Each shown name must be valid text in its page and free of the replacement character, so it
    // can be put into a page as it is.
    EXPECT_TRUE(invalidByteOffsets(row.page, shown).empty());
    EXPECT_EQ(shown.find("\xEF\xBF\xBD"), std::string::npos) << "no U+FFFD";
  }
}

// Percent-escaping keeps distinct bad bytes distinct, where a replacement character would make
// different names look the same. appendHtmlDisplayName escapes HTML around the percent form.
TEST(DisplayName, DifferentBadNamesLookDifferent) {
  const CodePage utf8 = CodePage::utf8();
  EXPECT_NE(displayName("\xFF\xFE", utf8), displayName("\xFF\xFD", utf8));
  EXPECT_NE(displayName("a\x80", utf8), displayName("a\x81", utf8));
  std::string html;
  appendHtmlDisplayName(html, "<\xFF>", utf8);
  EXPECT_EQ(html, "&lt;%FF&gt;");
}

// Unlike percentEncodedPath, existing escapes are kept, not doubled. Space, CR, LF, quote and '#'
// are encoded so the result can go into a header line.
TEST(PercentEncodedQuery, KeepsEscapesAndMakesHeaderSafe) {
  EXPECT_EQ(percentEncodedQuery("a=1&b=%20x"), "a=1&b=%20x");
  EXPECT_EQ(percentEncodedQuery("a b\r\n\"#"), "a%20b%0D%0A%22%23");
  EXPECT_EQ(percentEncodedQuery("\xE4\xB8\xAD"), "%E4%B8%AD");
}

}  // namespace
}  // namespace wb
