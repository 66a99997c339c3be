// SPDX-License-Identifier: MIT
// Tests of THtHeaderList: lookup by name, unfolding, setting and folding.
#include "http/header_list.h"

#include <random>

#include <gtest/gtest.h>

#include "platform/code_page.h"
#include "http/text_routines.h"

namespace {

using wb::CodePage;

// Lines are added in order exactly as given, the way a received header block would be.
THtHeaderList listOf(std::initializer_list<std::string> lines) {
  THtHeaderList list;
  for (const auto& l : lines) list.add(l);
  return list;
}

// Words of the given kind joined by single blanks until the text is at least
// length bytes long.
std::string wordsOf(std::string_view word, std::size_t length) {
  // The loop stops only once the length is reached, so the text can overshoot by up to one word;
  // wordsOf("word", 12) gives "word0 word1 word2", 17 bytes, since 11 bytes after two words is
  // still short.
  std::string text;
  for (int i = 0; text.size() < length; ++i) {
    if (!text.empty()) text += ' ';
    text += word;
    text += std::to_string(i % 10);
  }
  return text;
}

// `length` bytes drawn from `alphabet`.
std::string randomText(std::mt19937& random, std::string_view alphabet, std::size_t length) {
  std::string text;
  // With a fixed seed the same bytes come out on every run, so a failing round can be reproduced.
  for (std::size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
  return text;
}

// Lookup ignores letter case and returns the first matching line; "Content" is no prefix match, a
// missing name gives an empty value, and CollectValues appends after what the vector already
// holds.
TEST(HeaderList, LookupIgnoresCaseAndFindsTheFirstLine) {
  THtHeaderList list = listOf({"Content-Type: text/html", "content-type: text/plain"});
  EXPECT_EQ(list.IndexOfHeader("CONTENT-TYPE"), 0);
  EXPECT_EQ(list.HeaderValue("Content-type"), "text/html");
  EXPECT_EQ(list.IndexOfHeader("Content"), -1);
  EXPECT_EQ(list.HeaderValue("Server"), "");
  std::vector<std::string> values = {"earlier"};
  list.CollectValues("Content-Type", &values);
  EXPECT_EQ(values, (std::vector<std::string>{"earlier", "text/html", "text/plain"}));
  list.CollectValues("Content-Type", nullptr);  // absent destination: nothing happens
}

// The lines include names with colons inside, a blank before the colon, bytes above 0x7F, no colon
// and a leading colon, so a lookup cannot rely on simply finding the first colon.
TEST(HeaderList, LookupAgreesWithLineNamesForAwkwardLines) {
  const std::vector<std::string> lines = {"A:B: one",          "a:b:two",     "A: three",
                                          "Host : four",       "Ho:st: five", "\xC4\xE3:six",
                                          "X-\xC4\xE3: seven", "no colon",    ":: eight"};
  const std::vector<std::string> names = {"A",     "a:b",      "A:B",        "Host", "Host ", "Ho",
                                          "Ho:st", "\xC4\xE3", "X-\xC4\xE3", "",     ":",     "X"};
  // Both code pages are tried, because bytes above 0x7F are split into characters differently
  // under each.
  for (const CodePage& code : {CodePage::gbk(), CodePage::utf8()}) {
    wb::ScopedCodePage page(code);
    // The separators include one with a byte above 0x7F before the colon and one with no colon, so
    // the name must be found however NameSeparator is set.
    for (const char* separator : {": ", "= ", "\xC4: ", "a: ", "\xB8\xAD "}) {
      THtHeaderList list;
      for (const std::string& line : lines) list.add(line);
      list.NameSeparator = separator;
      for (const std::string& name : names) {
        const std::string context = "name \"" + name + "\", separator \"" + separator + "\"";
        // The reference answer is a plain scan: the first index whose LineName matches under
        // sameText, and every value in order; -1 when none does.
        std::int64_t expected = -1;
        std::vector<std::string> collected, named;
        for (std::int64_t i = 0; i < list.count(); ++i) {
          if (!wb::sameText(list.LineName(i), name)) continue;
          if (expected < 0) expected = i;
          named.push_back(list.LineValue(i));
        }
        EXPECT_EQ(list.IndexOfHeader(name), expected) << context;
        list.CollectValues(name, &collected);
        EXPECT_EQ(collected, named) << context;
      }
      // All names at once agree with one lookup per name.
      std::vector<std::string_view> views(names.begin(), names.end());
      // Each slot starts at -7, a value no lookup returns, so a slot the batch call never wrote
      // shows up as a mismatch.
      std::vector<std::int64_t> indexes(views.size(), -7);
      list.IndexesOfHeaders(views, indexes);
      for (std::size_t k = 0; k < names.size(); ++k)
        EXPECT_EQ(indexes[k], list.IndexOfHeader(names[k]))
            << "batch, name \"" << names[k] << "\", separator \"" << separator << "\"";
    }
  }
}

// LineName is upper-cased and not trimmed, so "Host : y" names "HOST " and is not found as "Host";
// both lines without a colon and ": empty name" have an empty name, so "" finds index 2, the first
// of them.
TEST(HeaderList, LineNamesAreUpperCasedUnlessKeepNameCase) {
  THtHeaderList list = listOf({"Content-Type: x", "Host : y", "no colon here", ": empty name"});
  EXPECT_EQ(list.LineName(0), "CONTENT-TYPE");
  EXPECT_EQ(list.LineName(1), "HOST ") << "the name is not trimmed";
  EXPECT_EQ(list.LineName(2), "");
  EXPECT_EQ(list.LineName(9), "");
  EXPECT_EQ(list.IndexOfHeader("Host"), -1);
  EXPECT_EQ(list.IndexOfHeader(""), 2) << "the first line without a colon";
  list.KeepNameCase = true;
  EXPECT_EQ(list.LineName(0), "Content-Type");
}

// Values lose leading blanks, and lines starting with a blank or tab continue the one above,
// joined by single blanks: "one", "two", "two-b" give "one two two-b". An empty line ends the run,
// so " not a continuation" is not added to Z.
TEST(HeaderList, ValuesAreTrimmedAndUnfolded) {
  THtHeaderList list = listOf({"Accept:  text/html", "X-A: one", "   two", "\ttwo-b", "X: a",
                               "\t b", "Y: c", "Z: z", "", " not a continuation"});
  EXPECT_EQ(list.HeaderValue("Accept"), "text/html");
  EXPECT_EQ(list.HeaderValue("X-A"), "one two two-b");
  EXPECT_EQ(list.HeaderValue("X"), "a b");
  EXPECT_EQ(list.HeaderValue("Z"), "z") << "an empty line ends the run";
  EXPECT_EQ(list.LineValue(-1), "");
  EXPECT_EQ(list.LineValue(list.count()), "");
  // With UnfoldValues off only the header's own line counts.
  list.UnfoldValues = false;
  EXPECT_EQ(list.HeaderValue("X"), "a");
  EXPECT_EQ(list.HeaderValue("X-A"), "one");
}

// A missing name is appended, the first match is rewritten with the name exactly as passed, and an
// empty value deletes that line; deleting a missing name changes nothing, and of two lines with
// the same name only the first is touched.
TEST(HeaderList, SetHeaderValueAppendsRewritesAndDeletes) {
  THtHeaderList list = listOf({"Host: h"});
  list.SetHeaderValue("Server", "s");
  EXPECT_EQ(list.lines(), (std::vector<std::string>{"Host: h", "Server: s"}));
  list.SetHeaderValue("SERVER", "t");
  EXPECT_EQ(list.lines(), (std::vector<std::string>{"Host: h", "SERVER: t"}))
      << "the name is written as passed";
  list.SetHeaderValue("server", "");
  EXPECT_EQ(list.lines(), (std::vector<std::string>{"Host: h"}));
  list.SetHeaderValue("Missing", "");
  EXPECT_EQ(list.count(), 1);

  THtHeaderList twice = listOf({"Server: a", "Server: b"});
  twice.SetHeaderValue("Server", "c");
  EXPECT_EQ(twice.lines(), (std::vector<std::string>{"Server: c", "Server: b"}));
  twice.SetHeaderValue("Server", "");
  EXPECT_EQ(twice.lines(), (std::vector<std::string>{"Server: b"}));
}

// For every fold setting and value, including line breaks, trailing blanks, a long value and an
// empty one, AddHeader must write the same lines as SetHeaderValue for a new name; for the empty
// value that is no line, since an empty value only deletes.
TEST(HeaderList, AddHeaderWritesWhatSetHeaderValueWritesForANewName) {
  const std::string longValue = wordsOf("word", 200);
  for (bool fold : {true, false}) {
    for (const std::string& value :
         {std::string("v"), std::string("a\r\nb  "), longValue, std::string()}) {
      THtHeaderList added = listOf({"Host: h"});
      // The copy is taken before either call, so both lists start from the same single line.
      THtHeaderList set = added;
      added.FoldOnSet = set.FoldOnSet = fold;
      added.AddHeader("X-Name", value);
      set.SetHeaderValue("X-Name", value);
      EXPECT_EQ(added.lines(), set.lines()) << "fold " << fold << ", value \"" << value << "\"";
    }
  }
  // It does not look: a second line of the name is added, not rewritten.
  THtHeaderList twice;
  twice.AddHeader("X", "1");
  twice.AddHeader("X", "2");
  EXPECT_EQ(twice.lines(), (std::vector<std::string>{"X: 1", "X: 2"}));
}

// With FoldOnSet the old continuation lines go along with the line they continue, whether it is
// rewritten or deleted; with it off only the first line is replaced, so " b" stays and now
// continues "X: z".
TEST(HeaderList, SetHeaderValueHandlesTheOldContinuationRun) {
  THtHeaderList folding = listOf({"X: a", " b", "\tc", "Y: d"});
  folding.SetHeaderValue("X", "z");
  EXPECT_EQ(folding.lines(), (std::vector<std::string>{"X: z", "Y: d"}));
  THtHeaderList deleting = listOf({"X: a", " b", "Y: d"});
  deleting.SetHeaderValue("X", "");
  EXPECT_EQ(deleting.lines(), (std::vector<std::string>{"Y: d"}));

  THtHeaderList plain = listOf({"X: a", " b", "Y: d"});
  plain.FoldOnSet = false;
  plain.SetHeaderValue("X", "z");
  EXPECT_EQ(plain.lines(), (std::vector<std::string>{"X: z", " b", "Y: d"}));
}

// After a round trip through text and setText the list must still hold one line, so neither CRLF
// nor the reversed LF CR order inside a value can open a second header.
TEST(HeaderList, ALineBreakInAValueCannotStartANewHeader) {
  for (bool fold : {true, false}) {
    THtHeaderList list;
    list.FoldOnSet = fold;
    list.SetHeaderValue("Location", "/a\r\nSet-Cookie: x=1\n\rb");
    list.setText(list.text());
    EXPECT_EQ(list.count(), 1) << "fold " << fold;
    EXPECT_EQ(list.IndexOfHeader("Set-Cookie"), -1);
  }
}

// The blank-only middle piece is dropped rather than kept as an empty line, which would end the
// header block when the text is parsed again.
TEST(HeaderList, ABlankOnlyFoldPieceDoesNotBecomeAnEmptyLine) {
  THtHeaderList list;
  list.SetHeaderValue("X", "a\r\n \r\n b");
  EXPECT_EQ(list.lines(), (std::vector<std::string>{"X: a", " b"}));
  EXPECT_EQ(list.HeaderValue("X"), "a b");
}

// The line is at least 120 bytes, so it must fold; it is cut at the last blank at index 77 or
// before, that blank becomes the single blank that opens the second line, and the rest fits in
// that one line.
TEST(HeaderList, LongLinesFoldAfterTheLastBlankWithinTheWidth) {
  const std::string value = wordsOf("word", 112);
  const std::string line = "X-Long: " + value;
  ASSERT_GE(line.size(), 120u);
  THtHeaderList list;
  list.SetHeaderValue("X-Long", value);
  ASSERT_GE(list.count(), 2);
  const std::size_t cut = line.rfind(' ', 77);  // the last blank at or before column 78
  EXPECT_EQ(list.line(0), line.substr(0, cut));
  EXPECT_EQ(list.line(1), " " + line.substr(cut + 1));
  EXPECT_EQ(list.count(), 2);
  EXPECT_EQ(list.HeaderValue("X-Long"), value) << "unfolding gives the value back";
}

// A quoted stretch longer than the fold width is never split, so any line containing a quote holds
// the whole quoted text; a fold already present in the value is kept as its own continuation.
TEST(HeaderList, QuotedTextAndExistingFoldsStay) {
  THtHeaderList list;
  const std::string quoted = "\"" + wordsOf("q", 200) + "\"";
  list.SetHeaderValue("X-Q", "a " + quoted + " b");
  for (const auto& l : list.lines()) {
    EXPECT_TRUE(l.find('"') == std::string::npos || l.find(quoted) != std::string::npos)
        << "a quoted stretch is split: " << l;
  }
  EXPECT_EQ(list.HeaderValue("X-Q"), "a " + quoted + " b");

  THtHeaderList folded;
  folded.SetHeaderValue("X-F", "first\r\n second");
  EXPECT_EQ(folded.lines(), (std::vector<std::string>{"X-F: first", " second"}));
}

// With a width of 20 the value must fold many times, yet each piece must start with the header
// name or at the start of a whole word, so no cut falls inside a multi-byte character.
TEST(HeaderList, FoldingNeverSplitsAMultiByteCharacter) {
  struct Row {
    const char* label;
    CodePage page;
    std::string word;
  };
  const Row rows[] = {{"936", CodePage::gbk(), "\xD6\xD0\xCE\xC4\xB5\x5C"},
                      {"UTF-8", CodePage::utf8(), "\xE4\xB8\xAD\xE6\x96\x87"}};
  for (const auto& row : rows) {
    wb::ScopedCodePage page(row.page);
    THtHeaderList list;
    list.FoldWidth = 20;
    const std::string value = wordsOf(row.word, 300);
    list.SetHeaderValue("X-C", value);
    EXPECT_GT(list.count(), 5) << row.label;
    for (const auto& l : list.lines()) {
      // Leading blanks are stripped so a continuation line is compared by its first word.
      const std::string body = l.substr(l.find_first_not_of(' '));
      EXPECT_TRUE(body.rfind("X-C: ", 0) == 0 || body.rfind(row.word, 0) == 0)
          << row.label << ": a piece starts inside a word: " << l;
    }
    EXPECT_EQ(list.HeaderValue("X-C"), value) << row.label;
  }
}

TEST(HeaderList, AnyValueFoldsIntoOneHeaderWithContinuationLines) {
  // Blanks, commas, quotes, line breaks and 936 bytes in random order, at
  // random widths: the folded value must stay one header.
  constexpr std::string_view kAlphabet = " ,\t\"ab\xD6\xD0\\\r\n";
  // The fixed seed makes all 400 rounds the same on every run.
  std::mt19937 random(20240601);
  for (const CodePage& code : {CodePage::gbk(), CodePage::utf8()}) {
    wb::ScopedCodePage page(code);
    for (int round = 0; round < 400; ++round) {
      // The leading "v" keeps the value nonempty, so SetHeaderValue never takes the delete path
      // and front() always has a character to read.
      const std::string value = "v" + randomText(random, kAlphabet, random() % 120);
      THtHeaderList list = listOf({"A: a"});
      list.FoldWidth = static_cast<std::int32_t>(1 + random() % 30);
      list.SetHeaderValue("X", value);
      ASSERT_GE(list.count(), 2) << round;
      EXPECT_EQ(list.line(1).rfind("X:", 0), 0u) << round;
      for (std::int64_t i = 2; i < list.count(); ++i) {
        const std::string& l = list.line(i);
        EXPECT_TRUE(!l.empty() && (l[0] == ' ' || l[0] == '\t')) << round << ": " << l;
      }
      for (const auto& l : list.lines()) {
        EXPECT_EQ(l.find_first_of("\r\n"), std::string::npos) << round;
      }
      EXPECT_EQ(list.HeaderValue("A"), "a");
      EXPECT_EQ(list.HeaderValue("X").front(), 'v');
    }
  }
}

// The text is always shorter than the fold width, since its length is drawn below FoldWidth, so
// WrapHeaderText must return it unchanged and BreakLongLine a single piece trimmed on the right.
TEST(HeaderList, ALineShorterThanTheFoldWidthIsOnePieceAsTheWrapLeavesIt) {
  // Short lines skip the wrap; it must have left them whole anyway.
  constexpr std::string_view kAlphabet = " ,\t\"ab\xD6\xD0\xE4\xB8\xAD\\";
  std::mt19937 random(99);
  for (const CodePage& code : {CodePage::gbk(), CodePage::utf8()}) {
    wb::ScopedCodePage page(code);
    for (int round = 0; round < 2000; ++round) {
      THtHeaderList list;
      list.FoldWidth = static_cast<std::int32_t>(1 + random() % 40);
      const std::string text =
          randomText(random, kAlphabet, random() % static_cast<unsigned>(list.FoldWidth));
      const std::string wrapped = WrapHeaderText(text, "\r\n ", "\t ,", list.FoldWidth);
      ASSERT_EQ(wrapped, text) << round;
      ASSERT_EQ(list.BreakLongLine(text), std::vector<std::string>{wb::trimRight(text)}) << round;
    }
  }
}

// A break is inserted after a break character once a line would exceed the width, and that
// character stays at the end of its piece; text with no break character, short text and empty text
// are returned unchanged.
TEST(HeaderList, WrapHeaderTextBreaksAtBreakCharacters) {
  EXPECT_EQ(WrapHeaderText("aaa bbb ccc", "\r\n ", " ", 5), "aaa \r\n bbb \r\n ccc");
  EXPECT_EQ(WrapHeaderText("aaa,bbb", "\r\n ", ",", 5), "aaa,\r\n bbb");
  EXPECT_EQ(WrapHeaderText("short", "\r\n ", " ", 78), "short");
  EXPECT_EQ(WrapHeaderText("unbreakablelongword", "\r\n ", " ", 5), "unbreakablelongword");
  EXPECT_EQ(WrapHeaderText("", "\r\n ", " ", 5), "");

  // 0x5C is the trail byte of a 936 character there, not a break character.
  const std::string text = "\xB5\x5Cxx yy";
  {
    wb::ScopedCodePage page(CodePage::gbk());
    // Under 936 the two leading bytes are one character, so the backslash in the break set does
    // not match its trail byte; under ASCII it does, and a break follows it.
    EXPECT_EQ(WrapHeaderText(text, "\r\n ", " \\", 3), "\xB5\x5Cxx \r\n yy");
  }
  wb::ScopedCodePage page(CodePage::ascii());
  EXPECT_EQ(WrapHeaderText(text, "\r\n ", " \\", 3), "\xB5\x5C\r\n xx \r\n yy");
}

// setText accepts CRLF, LF and a lone CR as line ends, and text writes CRLF after every line
// including the last; an empty line in the middle is kept, and remove(5) beyond the end leaves the
// two lines as they were.
TEST(HeaderList, TextAndSetTextAreInverse) {
  THtHeaderList list;
  list.setText("A: 1\r\nB: 2\nC: 3\rD: 4\r\n");
  EXPECT_EQ(list.lines(), (std::vector<std::string>{"A: 1", "B: 2", "C: 3", "D: 4"}));
  EXPECT_EQ(list.text(), "A: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\n");
  list.setText("A\r\n\r\nB");
  EXPECT_EQ(list.lines(), (std::vector<std::string>{"A", "", "B"}));
  list.setText("");
  EXPECT_EQ(list.count(), 0);
  list.insert(0, "first");
  list.insert(1, "last");
  list.remove(5);
  EXPECT_EQ(list.text(), "first\r\nlast\r\n");
}

}  // namespace
