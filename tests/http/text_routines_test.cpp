// SPDX-License-Identifier: MIT
// Tests of the engine's text routines on single-byte, 936 and UTF-8 systems.
#include "http/text_routines.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/code_page.h"

namespace {

using wb::CodePage;

// The expected 1-based position of sub in text on a single-byte page and on page 936, where 0
// means not found.
struct SearchRow {
  const char* label;
  std::string sub;
  std::string text;
  std::int64_t onAscii;
  std::int64_t on936;
};

// On 936 a match may not begin on the second byte of a two-byte character. In "\x95\\\\x" the
// single-byte page finds "\\" at 2, while 936 takes 0x95 and that backslash as one character and
// finds the next backslash at 3. "/" cannot pair with 0xD6, so it is found at 2 on both pages.
TEST(TextPos, AnOccurrenceNeverStartsOnATrailByteOf936) {
  const SearchRow rows[] = {
      {"plain", "b", "abc", 2, 2},
      {"absent", "x", "abc", 0, 0},
      {"empty sub", "", "abc", 0, 0},
      {"sub longer than text", "abcd", "abc", 0, 0},
      {"backslash as trail byte", "\\", "\x95\\\\x", 2, 3},
      {"letter as trail byte", "A",
       "\xB0"
       "AA",
       2, 3},
      {"lead byte before a non-trail byte", "/", "\xD6/", 2, 2},
      {"case matters", "A", "a", 0, 0},
  };
  for (const auto& row : rows) {
    {
      // The inner scope restores the page before the 936 scope begins.
      wb::ScopedCodePage page(CodePage::ascii());
      EXPECT_EQ(TextPos(row.sub, row.text), row.onAscii) << row.label << " (ascii)";
    }
    wb::ScopedCodePage page(CodePage::gbk());
    EXPECT_EQ(TextPos(row.sub, row.text), row.on936) << row.label << " (936)";
  }
}

// The three-byte character takes positions 1-3, so "/" is at 4. A continuation byte inside a
// character is never matched, but a stray one stands alone.
TEST(TextPos, Utf8CharactersAreWholeUnits) {
  wb::ScopedCodePage page(CodePage::utf8());
  EXPECT_EQ(TextPos("/", "\xE4\xB8\xAD/x"), 4);
  EXPECT_EQ(TextPos("\xAD", "\xE4\xB8\xAD"), 0) << "no match inside a character";
  EXPECT_EQ(TextPos("\xAD", "\xAD"), 1) << "a stray byte is its own unit";
}

// The reference steps through text one character at a time with charLength. first is the 1-based
// position of the first exact match. last is the latest case-insensitive match that begins before
// limit. The fixed seed 7 makes every run repeatable.
TEST(TextSearch, AgreesWithAWalkOverTheCharactersOnEveryPage) {
  // Bytes that are ASCII, 936 lead and trail bytes, UTF-8 leads and
  // continuation bytes, in random texts; the reference walks the characters.
  const std::string alphabet = ":/Aa\\ \x40\x7F\x81\xB0\xE4\xB8\xAD\x80\xC3\xA9\xFE";
  std::mt19937 random(7);
  const auto pick = [&](std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += alphabet[random() % alphabet.size()];
    return text;
  };
  for (const CodePage& codePage : {CodePage::ascii(), CodePage::gbk(), CodePage::utf8()}) {
    wb::ScopedCodePage page(codePage);
    for (int round = 0; round < 4000; ++round) {
      const std::string text = pick(random() % 9);
      const std::string sub = pick(1 + random() % 3);
      // Gives -1 to 9; -1 searches to the end, and 0 must give 0 whatever the text.
      const std::int64_t start = static_cast<std::int64_t>(random() % 11) - 1;  // -1: to the end
      const std::size_t limit = start < 0 ? text.size() : static_cast<std::size_t>(start);
      std::int64_t first = 0, last = 0;
      // Stops where sub would run past the end of text, so an empty text or a sub longer than the
      // text makes no match.
      for (std::size_t pos = 0; pos + sub.size() <= text.size(); pos += wb::charLength(text, pos)) {
        if (text.compare(pos, sub.size(), sub) == 0 && first == 0)
          first = static_cast<std::int64_t>(pos) + 1;
        if (pos < limit && wb::sameText(text.substr(pos, sub.size()), sub))
          last = static_cast<std::int64_t>(pos) + 1;
      }
      ASSERT_EQ(TextPos(sub, text), first) << codePage.iconvName << " round " << round;
      ASSERT_EQ(LastPosOf(sub, text, start), start == 0 ? 0 : last)
          << codePage.iconvName << " round " << round;
    }
  }
}

// The token is the text before the first delimiter. With delete, input keeps what follows the
// delimiter, or nothing when there is no delimiter; without delete, input is left unchanged.
TEST(TakeToken, CutsAtTheFirstDelimiter) {
  struct Row {
    const char* label;
    std::string input, delimiter;
    bool deleteToken;
    std::string token, remaining;
  };
  const Row rows[] = {
      {"first of several", "a=b=c", "=", true, "a", "b=c"},
      {"none", "abc", "=", true, "abc", ""},
      {"kept without delete", "a=b", "=", false, "a", "a=b"},
      {"none kept without delete", "abc", "=", false, "abc", "abc"},
      {"longer delimiter", "http://host/x", "://", true, "http", "host/x"},
      {"delimiter first", " x", " ", true, "", "x"},
      {"empty input", "", " ", true, "", ""},
  };
  wb::ScopedCodePage page(CodePage::gbk());
  for (const auto& row : rows) {
    std::string input = row.input;
    EXPECT_EQ(TakeToken(input, row.delimiter, row.deleteToken), row.token) << row.label;
    EXPECT_EQ(input, row.remaining) << row.label;
  }
}

// The explicit length of 1 makes the delimiter a NUL byte rather than an empty string. On 936 the
// backslash after 0x95 is a trail byte, so no cut happens and the whole text is the token.
TEST(TakeToken, NulDelimiterIsSearchedByteByByte) {
  wb::ScopedCodePage page(CodePage::gbk());
  std::string input("\x81\0x", 3);
  EXPECT_EQ(TakeToken(input, std::string_view("\0", 1)), "\x81");
  EXPECT_EQ(input, "x");
  const std::string whole("a\x95\\b");
  std::string quoted = whole;
  EXPECT_EQ(TakeToken(quoted, "\\"), whole) << "the backslash is part of a character";
  EXPECT_EQ(quoted, "");
}

// Positions are 1-based. start is the latest position where a match may begin, -1 means anywhere,
// and a start past the end is clamped. A match may extend beyond start, so "ab" in "abab" with
// start 3 gives 3. Case is ignored.
TEST(LastPosOf, FindsTheLastOccurrenceAtOrBeforeStart) {
  struct Row {
    const char* label;
    std::string sub, text;
    std::int64_t start, expected;
  };
  const Row rows[] = {
      {"anywhere", "/", "/a/b/c", -1, 5},
      {"before start", "/", "/a/b/c", 4, 3},
      {"occurrence at start", "/", "/a/b/c", 3, 3},
      {"start 1", "/", "/a/b/c", 1, 1},
      {"start 0", "/", "/a/b/c", 0, 0},
      {"start past end", "/", "/a/b", 99, 3},
      {"ignores case", "AB", "xabyAbz", -1, 5},
      {"multi-byte sub beyond start", "ab", "abab", 3, 3},
      {"none", "/", "abc", -1, 0},
      {"last blank of a request line", " ", "GET /a b HTTP/1.1", -1, 9},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(LastPosOf(row.sub, row.text, row.start), row.expected) << row.label;
  }
  wb::ScopedCodePage page(CodePage::gbk());
  // The last backslash is a trail byte after 0x95, so only the one at 1 counts.
  EXPECT_EQ(LastPosOf("\\", "\\a\x95\\"), 1) << "trail byte of 936 is skipped";
}

// The results show that true asks for an exact match and false ignores case. Without the flag,
// "mon" still finds "MON", so case is ignored by default.
TEST(IndexOfText, ExactOrIgnoringCase) {
  const std::vector<std::string> list = {"GET", "post", "Head"};
  EXPECT_EQ(IndexOfText("POST", list, false), 1);
  EXPECT_EQ(IndexOfText("POST", list, true), -1);
  EXPECT_EQ(IndexOfText("Head", list, true), 2);
  EXPECT_EQ(IndexOfText("PUT", list), -1);
  constexpr std::string_view names[] = {"SUN", "MON"};
  EXPECT_EQ(IndexOfText("mon", names), 1);
  EXPECT_EQ(ChooseText(true, "close", "keep-alive"), "close");
  EXPECT_EQ(ChooseText(false, "close", "keep-alive"), "keep-alive");
}

// Blanks, tabs, CR, LF and controls such as 0x01 and 0x1F are trimmed. Bytes above 0x7F are
// neither trimmed nor upper-cased.
TEST(TextHelpers, TrimmingRemovesBlanksAndControlCharacters) {
  EXPECT_EQ(wb::trimText(" \t\r\n a b \x01\x1F "), "a b");
  EXPECT_EQ(wb::trimLeft("  a  "), "a  ");
  EXPECT_EQ(wb::trimRight("  a  "), "  a");
  EXPECT_EQ(wb::trimText("\xD6\xD0 "), "\xD6\xD0") << "high bytes are not blanks";
  EXPECT_EQ(wb::upperAscii("content-type \xD6\xD0"), "CONTENT-TYPE \xD6\xD0");
  EXPECT_TRUE(wb::sameText("Content-Length", "CONTENT-length"));
  EXPECT_FALSE(wb::sameText("Content", "Content-"));
}

// Only an optional sign followed by digits is taken, over the full int64 range. One past
// INT64_MAX, blanks, letters and hex all give nullopt.
TEST(TextHelpers, ParseDecimalTakesOnlyWholeIntegers) {
  struct Row {
    const char* text;
    std::optional<std::int64_t> expected;
  };
  const Row rows[] = {{"12", 12},
                      {"+7", 7},
                      {"-1", -1},
                      {"0", 0},
                      {"9223372036854775807", INT64_MAX},
                      {"-9223372036854775808", INT64_MIN},
                      {"9223372036854775808", std::nullopt},
                      {"", std::nullopt},
                      {"-", std::nullopt},
                      {" 12", std::nullopt},
                      {"12 ", std::nullopt},
                      {"1a", std::nullopt},
                      {"0x10", std::nullopt}};
  for (const auto& row : rows) EXPECT_EQ(wb::parseDecimal(row.text), row.expected) << row.text;
}

}  // namespace
