// SPDX-License-Identifier: MIT
// Log text: control bytes and bytes invalid in the system's encoding escaped.
#include "app/log_text.h"

#include <string>

#include <gtest/gtest.h>

namespace wb {
namespace {

// Each row gives input bytes, a code page and the expected text. Control bytes, DEL and bytes
// invalid in the page become % and two uppercase hex digits; space and an existing % stay.
TEST(LogSafeText, ControlAndInvalidBytesBecomePercentHex) {
  const CodePage utf8 = CodePage::utf8();
  const CodePage gbk = CodePage::gbk();
  struct Row {
    const char* label;
    CodePage page;
    std::string input;
    std::string expected;
  };
  // In the TLS row, 0xC0 cannot start a valid UTF-8 sequence and is escaped, while 0x2F is '/' and
  // stays. In the cut-character row, 中 is whole and only the two bytes of the unfinished character
  // are escaped.
  const Row rows[] = {
      {"plain", utf8, "/index.htm", "/index.htm"},
      {"line break", utf8, "GET\r\n2024-01-01 00:00:00\tforged",
       "GET%0D%0A2024-01-01 00:00:00%09forged"},
      {"nul and escape", utf8, std::string("a\0b\x1B", 4), "a%00b%1B"},
      {"delete", utf8, "x\x7Fy", "x%7Fy"},
      {"space and percent stay", utf8, "a b%41", "a b%41"},
      {"empty", utf8, "", ""},
      {"UTF-8 on UTF-8 stays", utf8, "/中文.txt", "/中文.txt"},
      {"bytes no UTF-8 has", utf8, "/\xFF\xFE.txt", "/%FF%FE.txt"},
      {"Latin-1 name on UTF-8", utf8, "/\xE9t\xE9s.txt", "/%E9t%E9s.txt"},
      {"GBK name on UTF-8", utf8, "/\xD6\xD0\xCE\xC4.txt", "/%D6%D0%CE%C4.txt"},
      {"cut character beside a whole one", utf8, "中\xE6\x96", "中%E6%96"},
      {"TLS hello on the plain port", utf8, std::string("\x16\x03\x01\x02\x00\x01\xC0\x2F", 8),
       "%16%03%01%02%00%01%C0/"},
      {"GBK on 936 stays", gbk, "/\xD6\xD0\xCE\xC4.txt", "/\xD6\xD0\xCE\xC4.txt"},
      {"lone lead byte on 936", gbk, "/\xD6.txt", "/%D6.txt"},
      {"lead byte before a line break on 936", gbk, "\xD6\r\n", "%D6%0D%0A"},
      {"0x80 and 0xFF on 936", gbk, "a\x80\xFF", "a%80%FF"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(logSafeText(row.input, row.page), row.expected);
  }
}

// All 256 bytes in rising order contain no valid multi-byte UTF-8 sequence. The 32 bytes below
// 0x20, DEL and the 128 bytes from 0x80 each grow from 1 to 3 characters: 256 + 161 × 2 = 578.
TEST(LogSafeText, EveryByteLeavesValidText) {
  std::string every;
  for (int c = 0; c < 256; ++c) every += static_cast<char>(c);
  for (const CodePage& page : {CodePage::utf8(), CodePage::gbk()}) {
    SCOPED_TRACE(page.iconvName);
    // The 256 bytes are run twice, so the pair of bytes where the two copies join is checked too.
    // The result must be valid in the page and free of control bytes.
    const std::string safe = logSafeText(every + every, page);
    EXPECT_TRUE(invalidByteOffsets(page, safe).empty());
    for (char c : safe) {
      const auto byte = static_cast<unsigned char>(c);
      EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << int(byte);
    }
  }
  // On UTF-8 no byte from 0x80 on stands alone: each is escaped.
  EXPECT_EQ(logSafeText(every, CodePage::utf8()).size(), 256u + (33u + 128u) * 2u);
}

TEST(LogSafeText, FollowsTheProcessCodePage) {
  // Without a page argument, logSafeText uses the ScopedCodePage in force, which is the innermost
  // one while both exist. 0xD6 0xD0 is a whole character on the first page and invalid UTF-8 on
  // the second.
  const ScopedCodePage gbk(CodePage::gbk());
  EXPECT_EQ(logSafeText("/\xD6\xD0"), "/\xD6\xD0");
  const ScopedCodePage utf8(CodePage::utf8());
  EXPECT_EQ(logSafeText("/\xD6\xD0"), "/%D6%D0");
}

}  // namespace
}  // namespace wb
