// SPDX-License-Identifier: MIT
// Tests of the code page decision, character lengths and conversions, on
// both a UTF-8 and a code page 936 system.
#include "platform/code_page.h"

#include <gtest/gtest.h>

namespace {

using wb::CodePage;
using wb::CodePageKind;

// These are the same two characters: three bytes each in UTF-8, two bytes each in GBK.
const std::string kZhongWenUtf8 = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文
const std::string kZhongWenGbk = "\xD6\xD0\xCE\xC4";
const std::string kEmojiUtf8 = "\xF0\x9F\x98\x80";  // U+1F600, not in GBK

// The three variable fields are passed unchanged to codePageFromLocale, and a nullptr stands for
// an unset variable.
struct LocaleRow {
  const char* label;
  const char* lcAll;
  const char* lcCtype;
  const char* lang;
  CodePageKind kind;
  const char* iconvName;
};

// The first non-empty variable among LC_ALL, LC_CTYPE and LANG decides, so an empty LC_ALL is
// skipped. "C", "POSIX" and no variable at all all mean UTF-8. Text after "@" is ignored, and
// "utf8" matches like "UTF-8". gb2312, GB18030, cp936 and EUC-CN all map to GBK. Without a
// codeset, zh_CN gives GBK and en_US gives ISO-8859-1.
TEST(CodePageFromLocale, ReadsTheFirstNonEmptyVariableGlibcStyle) {
  const LocaleRow rows[] = {
      {"C means UTF-8", nullptr, nullptr, "C", CodePageKind::Utf8, "UTF-8"},
      {"POSIX wins over LANG", "POSIX", nullptr, "zh_CN.GBK", CodePageKind::Utf8, "UTF-8"},
      {"nothing set", nullptr, nullptr, nullptr, CodePageKind::Utf8, "UTF-8"},
      {"explicit ASCII", nullptr, nullptr, "en_US.ANSI_X3.4-1968", CodePageKind::SingleByte,
       "ASCII"},
      {"UTF-8 in LANG", nullptr, nullptr, "en_US.UTF-8", CodePageKind::Utf8, "UTF-8"},
      {"utf8 spelling", nullptr, nullptr, "de_DE.utf8", CodePageKind::Utf8, "UTF-8"},
      {"LC_ALL wins", "zh_CN.GBK", "en_US.UTF-8", "en_US.UTF-8", CodePageKind::Gbk, "GBK"},
      {"empty LC_ALL skipped", "", "zh_CN.gb2312", "en_US.UTF-8", CodePageKind::Gbk, "GBK"},
      {"GB18030", nullptr, nullptr, "zh_CN.GB18030", CodePageKind::Gbk, "GBK"},
      {"CP936", nullptr, nullptr, "zh_CN.cp936", CodePageKind::Gbk, "GBK"},
      {"EUC-CN", nullptr, nullptr, "zh_CN.EUC-CN", CodePageKind::Gbk, "GBK"},
      {"modifier cut", nullptr, nullptr, "sr_RS.UTF-8@latin", CodePageKind::Utf8, "UTF-8"},
      {"single byte", nullptr, nullptr, "de_DE.ISO-8859-15@euro", CodePageKind::SingleByte,
       "ISO-8859-15"},
      {"no codeset zh_CN", nullptr, nullptr, "zh_CN", CodePageKind::Gbk, "GBK"},
      {"no codeset en_US", nullptr, nullptr, "en_US", CodePageKind::SingleByte, "ISO-8859-1"},
  };
  for (const auto& row : rows) {
    const CodePage page = wb::codePageFromLocale(row.lcAll, row.lcCtype, row.lang);
    EXPECT_EQ(page.kind, row.kind) << row.label;
    EXPECT_EQ(page.iconvName, row.iconvName) << row.label;
  }
}

// Scoped overrides nest, and each one restores the page that was current when it was made. The
// one-argument isLeadByte and htmlCharsetName read the current page, and a GBK page reports its
// HTML charset as "gb2312".
TEST(CodePage, ScopedOverrideRestoresThePreviousPage) {
  const CodePage before = wb::currentCodePage();
  {
    wb::ScopedCodePage gbk(CodePage::gbk());
    EXPECT_EQ(wb::currentCodePage(), CodePage::gbk());
    EXPECT_TRUE(wb::isLeadByte(0xD6));
    EXPECT_EQ(wb::htmlCharsetName(), "gb2312");
    {
      wb::ScopedCodePage utf8(CodePage::utf8());
      EXPECT_EQ(wb::htmlCharsetName(), "utf-8");
    }
    EXPECT_EQ(wb::currentCodePage(), CodePage::gbk());
  }
  EXPECT_EQ(wb::currentCodePage(), before);
}

// Lead bytes are 0x81 to 0xFE for GBK and 0xC2 to 0xF4 for UTF-8. 0xC0 and 0xC1 could only begin
// overlong forms, and 0xF5 and above would pass U+10FFFF. An ASCII page has no lead bytes and is
// not multi-byte.
TEST(CodePage, LeadBytesPerPage) {
  const CodePage gbk = CodePage::gbk(), utf8 = CodePage::utf8(), ascii = CodePage::ascii();
  EXPECT_FALSE(wb::isLeadByte(gbk, 0x80));
  EXPECT_TRUE(wb::isLeadByte(gbk, 0x81));
  EXPECT_TRUE(wb::isLeadByte(gbk, 0xFE));
  EXPECT_FALSE(wb::isLeadByte(gbk, 0xFF));
  EXPECT_FALSE(wb::isLeadByte(gbk, '\\'));
  EXPECT_FALSE(wb::isLeadByte(utf8, 0x80));
  EXPECT_FALSE(wb::isLeadByte(utf8, 0xC1));
  EXPECT_TRUE(wb::isLeadByte(utf8, 0xC2));
  EXPECT_TRUE(wb::isLeadByte(utf8, 0xF4));
  EXPECT_FALSE(wb::isLeadByte(utf8, 0xF5));
  EXPECT_FALSE(wb::isLeadByte(ascii, 0xD6));
  EXPECT_TRUE(wb::isMultiByte(gbk));
  EXPECT_TRUE(wb::isMultiByte(utf8));
  EXPECT_FALSE(wb::isMultiByte(ascii));
}

// gbkText holds 'a' at offset 0, the pair 0x95 and '\' at offsets 1 and 2, and a lone 0xD6 at
// offset 3. The backslash is a valid trail byte, so offset 1 yields 2. '/' and 0x7F are not trail
// bytes, so 0xD6 stands alone before them.
TEST(CodePage, CharLengthNeverSplitsACharacterNorRunsPastTheEnd) {
  const CodePage gbk = CodePage::gbk(), utf8 = CodePage::utf8();
  // 936: a lead byte takes the next byte whatever it is ("\" included).
  const std::string gbkText = "a\x95\\\xD6";
  EXPECT_EQ(wb::charLength(gbk, gbkText, 0), 1u);
  EXPECT_EQ(wb::charLength(gbk, gbkText, 1), 2u);
  EXPECT_EQ(wb::charLength(gbk, gbkText, 3), 1u) << "lead byte at the end stands alone";
  EXPECT_EQ(wb::charLength(gbk, "\xD6/", 0), 1u) << "not a trail byte";
  EXPECT_EQ(wb::charLength(gbk, "\xD6\x7F", 0), 1u) << "not a trail byte";
  // UTF-8: only a well-formed sequence counts as one character.
  const std::string utf8Text = "a" + kZhongWenUtf8 + kEmojiUtf8 + "\xE4\xB8" + "\xC0\xAF";
  EXPECT_EQ(wb::charLength(utf8, utf8Text, 0), 1u);
  EXPECT_EQ(wb::charLength(utf8, utf8Text, 1), 3u);
  EXPECT_EQ(wb::charLength(utf8, utf8Text, 7), 4u);
  EXPECT_EQ(wb::charLength(utf8, utf8Text, 11), 1u) << "truncated sequence";
  EXPECT_EQ(wb::charLength(utf8, utf8Text, 13), 1u) << "overlong form";
  EXPECT_EQ(wb::charLength(CodePage::ascii(), kZhongWenUtf8, 0), 1u);
}

// The bad cases cover each rejected form: overlong encodings, a UTF-16 surrogate, values above
// U+10FFFF, a cut sequence, a stray continuation byte and 0xFF.
TEST(CodePage, WellFormedUtf8) {
  const std::pair<const char*, std::string> good[] = {{"empty", ""},
                                                      {"ascii", "/index.htm"},
                                                      {"CJK", kZhongWenUtf8},
                                                      {"4-byte", kEmojiUtf8},
                                                      {"U+10FFFF", "\xF4\x8F\xBF\xBF"}};
  for (const auto& [label, text] : good) EXPECT_TRUE(wb::isWellFormedUtf8(text)) << label;
  const std::pair<const char*, std::string> bad[] = {{"GBK bytes", kZhongWenGbk},
                                                     {"overlong slash", "\xC0\xAF"},
                                                     {"overlong 3-byte", "\xE0\x80\xAF"},
                                                     {"surrogate", "\xED\xA0\x80"},
                                                     {"above U+10FFFF", "\xF4\x90\x80\x80"},
                                                     {"truncated", "\xE4\xB8"},
                                                     {"stray continuation", "\x80"},
                                                     {"0xFF", "a\xFF"}};
  for (const auto& [label, text] : bad) EXPECT_FALSE(wb::isWellFormedUtf8(text)) << label;
}

// A character GBK cannot hold becomes "?" and conversion goes on. Input that is not well-formed
// UTF-8 yields nullopt instead.
TEST(CodePage, Utf8ToNarrowOn936) {
  const CodePage gbk = CodePage::gbk();
  EXPECT_EQ(wb::utf8ToNarrow(gbk, "/" + kZhongWenUtf8 + ".htm"), "/" + kZhongWenGbk + ".htm");
  EXPECT_EQ(wb::utf8ToNarrow(gbk, "\xE2\x82\xAC"), "\x80") << "euro sign is 0x80 in 936";
  EXPECT_EQ(wb::utf8ToNarrow(gbk, "a" + kEmojiUtf8 + "b" + kZhongWenUtf8), "a?b" + kZhongWenGbk)
      << "an unrepresentable character becomes the default character";
  EXPECT_EQ(wb::utf8ToNarrow(gbk, ""), "");
  EXPECT_EQ(wb::utf8ToNarrow(gbk, kZhongWenGbk), std::nullopt) << "not UTF-8";
  EXPECT_EQ(wb::utf8ToNarrow(gbk, "/a\xE4\xB8"), std::nullopt) << "cut sequence";
}

TEST(CodePage, Utf8ToNarrowOnUtf8AndAscii) {
  EXPECT_EQ(wb::utf8ToNarrow(CodePage::utf8(), kZhongWenUtf8), kZhongWenUtf8);
  EXPECT_EQ(wb::utf8ToNarrow(CodePage::utf8(), kZhongWenGbk), std::nullopt);
  EXPECT_EQ(wb::utf8ToNarrow(CodePage::ascii(), "a" + kZhongWenUtf8), "a??");
  EXPECT_EQ(wb::utf8ToNarrow(CodePage{CodePageKind::SingleByte, "no-such-codeset"}, "a"),
            std::nullopt);
}

// Decoding never fails. Each byte that cannot be decoded becomes U+FFFD, so the overlong
// "\xC0\xAF" yields two replacement characters, one per byte.
TEST(CodePage, NarrowToUtf8MarksUndecodableBytes) {
  const std::string fffd = "\xEF\xBF\xBD";
  EXPECT_EQ(wb::narrowToUtf8(CodePage::gbk(), kZhongWenGbk + "x"), kZhongWenUtf8 + "x");
  EXPECT_EQ(wb::narrowToUtf8(CodePage::gbk(),
                             "a\xFF"
                             "b"),
            "a" + fffd + "b");
  EXPECT_EQ(wb::narrowToUtf8(CodePage::gbk(), "a\xD6"), "a" + fffd) << "lead byte at the end";
  EXPECT_EQ(wb::narrowToUtf8(CodePage::utf8(), "a\xC0\xAF" + kZhongWenUtf8),
            "a" + fffd + fffd + kZhongWenUtf8);
  EXPECT_EQ(wb::narrowToUtf8(CodePage{CodePageKind::SingleByte, "ISO-8859-1"}, "\xE9"), "\xC3\xA9");
}

// The narrow form is not valid UTF-8, yet it decodes back to exactly the original text.
TEST(CodePage, RoundTripThroughGbk) {
  const std::string text = "/目录/文件 name (1).htm";
  const auto narrow = wb::utf8ToNarrow(CodePage::gbk(), text);
  ASSERT_TRUE(narrow.has_value());
  EXPECT_FALSE(wb::isWellFormedUtf8(*narrow));
  EXPECT_EQ(wb::narrowToUtf8(CodePage::gbk(), *narrow), text);
}

// Unlike narrowToUtf8, gb18030ToUtf8 returns nullopt on bad input instead of substituting
// characters. 81 30 81 30 is the first four-byte code and decodes to U+0080.
TEST(CodePage, Gb18030Decoding) {
  EXPECT_EQ(wb::gb18030ToUtf8(kZhongWenGbk), kZhongWenUtf8);
  EXPECT_EQ(wb::gb18030ToUtf8("/a b"), "/a b");
  EXPECT_EQ(wb::gb18030ToUtf8("\x81\x30\x81\x30"), "\xC2\x80") << "four-byte form";
  EXPECT_EQ(wb::gb18030ToUtf8("\x80"), std::nullopt);
  EXPECT_EQ(wb::gb18030ToUtf8("a\xD6"), std::nullopt) << "cut at the end";
}

// Each offset listed is a byte that does not belong to a valid character on that page. For the
// four-byte row on 936: 0x30 is not a GBK trail byte, so each 0x81 at offsets 0 and 2 is invalid
// while each 0x30 is plain ASCII. On the unknown codeset only bytes above 0x7F are flagged.
TEST(CodePage, InvalidByteOffsetsPerPage) {
  const CodePage latin1{CodePageKind::SingleByte, "ISO-8859-1"};
  const CodePage unknown{CodePageKind::SingleByte, "NO-SUCH-CODESET"};
  using Offsets = std::vector<std::size_t>;
  struct Row {
    const char* label;
    CodePage page;
    std::string text;
    Offsets invalid;
  };
  const Row rows[] = {
      {"ASCII is valid everywhere", CodePage::gbk(), "/a b%41.txt", {}},
      {"empty", CodePage::utf8(), "", {}},
      {"UTF-8 name", CodePage::utf8(), "/" + kZhongWenUtf8, {}},
      {"Latin-1 bytes on UTF-8", CodePage::utf8(), "/\xE9t\xE9s.txt", {1, 3}},
      {"GBK bytes on UTF-8", CodePage::utf8(), kZhongWenGbk, {0, 1, 2, 3}},
      {"cut sequence on UTF-8", CodePage::utf8(), "a\xE4\xB8", {1, 2}},
      {"overlong on UTF-8", CodePage::utf8(), "\xC0\xAF", {0, 1}},
      {"surrogate on UTF-8", CodePage::utf8(), "\xED\xA0\x80", {0, 1, 2}},
      {"stray byte beside a character", CodePage::utf8(), "\xFF" + kZhongWenUtf8, {0}},
      {"GBK name on 936", CodePage::gbk(), "/" + kZhongWenGbk, {}},
      {"0x80 and 0xFF on 936", CodePage::gbk(), "a\x80\xFF", {1, 2}},
      {"lead byte at the end on 936", CodePage::gbk(), "a\xD6", {1}},
      {"lead byte before a slash on 936", CodePage::gbk(), "\xD6/x", {0}},
      {"four-byte GB18030 form on 936", CodePage::gbk(), "\x81\x30\x81\x30", {0, 2}},
      {"high byte on ASCII", CodePage::ascii(), "caf\xE9", {3}},
      {"every byte on Latin-1", latin1, "\xE9\xFF\x80", {}},
      {"a page iconv lacks",
       unknown,
       "a\xE9"
       "b\x80",
       {1, 3}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(wb::invalidByteOffsets(row.page, row.text), row.invalid);
  }
}

}  // namespace
