// SPDX-License-Identifier: MIT
// Upload names: what is refused and why, and the collision name sequence.
#include "app/upload_name.h"

#include <string>

#include <gtest/gtest.h>

namespace wb {
namespace {

using F = UploadNameFault;

// Each row gives one candidate name and the fault expected under each code page. The same bytes
// can be valid in one encoding and not in the other, so the two columns differ only on
// encoding-sensitive rows.
struct NameRow {
  const char* label;
  std::string name;
  F utf8;  // on a UTF-8 system
  F gbk;   // on code page 936
};

// The rows pin the checking order. "..." is LeadingDot, not DotName or TrailingDot, so DotName
// matches only "." and "..", and the leading-dot check comes before the trailing-dot one. Path
// climbing is refused as Separator, not as a dot fault. The last two rows fix the limit: 255 bytes
// pass and 256 are TooLong.
const NameRow kNames[] = {
    {"plain", "report.pdf", F::Ok, F::Ok},
    {"Chinese UTF-8", "报告 2024.txt", F::Ok, F::Ok},
    {"Chinese GBK bytes", "\xB1\xA8\xB8\xE6.txt", F::BadEncoding, F::Ok},
    {"no extension", "README", F::Ok, F::Ok},
    {"dot inside", "a.b.c", F::Ok, F::Ok},
    {"blanks", "my file (1).txt", F::Ok, F::Ok},
    {"empty", "", F::Empty, F::Empty},
    {"slash", "a/b", F::Separator, F::Separator},
    {"climbing", "../etc/passwd", F::Separator, F::Separator},
    {"backslash", "a\\b", F::Separator, F::Separator},
    {"Windows path", "C:\\Users\\me\\x.txt", F::Separator, F::Separator},
    {"NUL", std::string("a\0b", 3), F::ControlCharacter, F::ControlCharacter},
    {"newline", "a\nb", F::ControlCharacter, F::ControlCharacter},
    {"carriage return", "a\rb", F::ControlCharacter, F::ControlCharacter},
    {"tab", "a\tb", F::ControlCharacter, F::ControlCharacter},
    {"DEL", "a\x7F", F::ControlCharacter, F::ControlCharacter},
    {"C1 control in UTF-8", "a\xC2\x85z", F::ControlCharacter, F::Ok},
    {"dot", ".", F::DotName, F::DotName},
    {"dot dot", "..", F::DotName, F::DotName},
    {"hidden", ".bashrc", F::LeadingDot, F::LeadingDot},
    {"temporary name of an upload", ".upload-abc123", F::LeadingDot, F::LeadingDot},
    {"trailing dot", "name.", F::TrailingDot, F::TrailingDot},
    {"three dots", "...", F::LeadingDot, F::LeadingDot},
    {"overlong UTF-8 slash", "a\xC0\xAF", F::BadEncoding, F::Ok},
    {"UTF-16 surrogate", "\xED\xA0\x80", F::BadEncoding, F::Ok},
    {"cut character", "\xE6\x8A", F::BadEncoding, F::Ok},
    {"255 bytes", std::string(255, 'x'), F::Ok, F::Ok},
    {"256 bytes", std::string(256, 'x'), F::TooLong, F::TooLong},
};

// Every row is checked under both code pages. SCOPED_TRACE adds the row's label to any failure,
// because the loop body is otherwise the same for all rows.
TEST(UploadName, Table) {
  for (const NameRow& row : kNames) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(checkUploadName(row.name, CodePage::utf8()), row.utf8);
    EXPECT_EQ(checkUploadName(row.name, CodePage::gbk()), row.gbk);
  }
}

// Ok must map to an empty text and every refusal to a non-empty one, so callers can tell from
// emptiness alone whether there is a reason to show. A new fault value must be added to this list
// or it goes unchecked.
TEST(UploadName, EveryRefusalHasAReason) {
  EXPECT_TRUE(uploadNameFaultText(F::Ok).empty());
  for (F fault : {F::Empty, F::TooLong, F::Separator, F::ControlCharacter, F::DotName,
                  F::LeadingDot, F::TrailingDot, F::BadEncoding}) {
    // The enum is cast to int so the trace can print it.
    SCOPED_TRACE(static_cast<int>(fault));
    EXPECT_FALSE(uploadNameFaultText(fault).empty());
  }
  // Beyond non-emptiness, the exact wording of one message is pinned.
  EXPECT_EQ(uploadNameFaultText(F::Separator), "文件名含有路径分隔符");
}

// n is the collision counter that collisionName puts into the name.
struct CollisionRow {
  const char* name;
  unsigned n;
  const char* expected;
};

// The rows fix where the number goes. It goes before the last extension, or at the end when there
// is none. A ".tar" followed by another extension stays whole, whatever its case. "tar.gz" and
// "guitar.gz" are not treated as compound. A name that already ends in "(1)" gets a second
// counter, not an increment.
const CollisionRow kCollisions[] = {
    {"photo.jpg", 1, "photo (1).jpg"},
    {"photo.jpg", 2, "photo (2).jpg"},
    {"photo.jpg", 10, "photo (10).jpg"},
    {"README", 1, "README (1)"},
    {"a.b.c", 1, "a.b (1).c"},
    {"archive.tar.gz", 1, "archive (1).tar.gz"},
    {"archive.TAR.xz", 3, "archive (3).TAR.xz"},
    {"archive.tar", 1, "archive (1).tar"},
    {"tar.gz", 1, "tar (1).gz"},
    {"x.tar.gz", 1, "x (1).tar.gz"},
    {"guitar.gz", 1, "guitar (1).gz"},
    {"报告.docx", 1, "报告 (1).docx"},
    {"name (1).txt", 1, "name (1) (1).txt"},
};

// Every generated name must also pass checkUploadName, so the collision sequence never produces a
// name that an upload would be refused for.
TEST(CollisionName, Sequence) {
  for (const CollisionRow& row : kCollisions) {
    SCOPED_TRACE(row.name);
    const std::string name = collisionName(row.name, row.n, CodePage::utf8());
    EXPECT_EQ(name, row.expected);
    EXPECT_EQ(checkUploadName(name, CodePage::utf8()), F::Ok);
  }
}

TEST(CollisionName, StaysWithinTheNameLimitAtACharacterBoundary) {
  // 84 three-byte characters (252 bytes) and ".txt": the stem is cut, on a
  // character boundary, to leave room for " (12)" and the extension.
  std::string stem;
  for (int i = 0; i < 84; ++i) stem += "文";
  const std::string name = collisionName(stem + ".txt", 12, CodePage::utf8());
  EXPECT_LE(name.size(), kMaxUploadNameBytes);
  EXPECT_EQ(name.substr(name.size() - 9), " (12).txt");
  EXPECT_EQ(checkUploadName(name, CodePage::utf8()), F::Ok);
  // 84 × 3 + 4 = 256 bytes is one over the limit. The limit minus " (12).txt" leaves 255 − 9 = 246
  // bytes for the stem. Integer division rounds that down to whole three-byte characters: 246 / 3
  // × 3 = 246. Adding 9 gives 255.
  EXPECT_EQ(name.size(), 246u / 3 * 3 + 9);

  // On code page 936 two-byte characters are kept whole.
  std::string gbkStem;
  // 127 two-byte pairs make 254 bytes with no extension. Adding " (1)" needs 4 bytes, which leaves
  // 251 for the stem. That rounds down to 250, an even count, so the last pair is dropped whole,
  // not split.
  for (int i = 0; i < 127; ++i) gbkStem += "\xB1\xA8";
  const std::string gbkName = collisionName(gbkStem, 1, CodePage::gbk());
  EXPECT_EQ(gbkName.size(), 250u + 4);
  EXPECT_EQ(gbkName.substr(250), " (1)");

  // An extension too long to leave a stem: the number goes at the end.
  const std::string longExtension = "a." + std::string(252, 'e');
  const std::string cut = collisionName(longExtension, 1, CodePage::utf8());
  // The result is exactly the limit and still ends in the counter, so part of the original name is
  // cut to make room.
  EXPECT_EQ(cut.size(), kMaxUploadNameBytes);
  EXPECT_EQ(cut.substr(cut.size() - 4), " (1)");
}

}  // namespace
}  // namespace wb
