// SPDX-License-Identifier: MIT
#include "platform/md2.h"

#include <string>

#include <gtest/gtest.h>

namespace {

struct Vector {
  const char* input;
  const char* digest;
};

// RFC 1319 appendix A.5.
constexpr Vector kRfcVectors[] = {
    {"", "8350E5A3E24C153DF2275C9F80692773"},
    {"a", "32EC01EC4A6DAC72C0AB96FB34C0B5D1"},
    {"abc", "DA853B0D3F88D99B30283A69E6DED6BB"},
    {"message digest", "AB4F496BFB2A530B219FF33031FE06B0"},
    {"abcdefghijklmnopqrstuvwxyz", "4E8DDFF3650292AB5A4108C3AA47940B"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "DA33DEF2A42DF13975352846C30338CD"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "D5976F79D83D3A0DC9806C3C66F3EFD8"},
};

TEST(Md2, RfcTestVectors) {
  for (const Vector& v : kRfcVectors) {
    EXPECT_EQ(wb::md2HexUpper(wb::md2(v.input)), v.digest) << '"' << v.input << '"';
  }
}

// Feeding one byte per update must give the same digest as hashing all the input at once.
TEST(Md2, FedByteByByteGivesTheSameDigest) {
  for (const Vector& v : kRfcVectors) {
    wb::Md2 md;
    for (const char* p = v.input; *p; ++p) md.update(p, 1);
    EXPECT_EQ(wb::md2HexUpper(md.finish()), v.digest) << '"' << v.input << '"';
  }
}

// Splitting at 7 leaves a partial block that update must hold until more input arrives. Dropping
// one byte from a full block must also change the digest.
TEST(Md2, BlockBoundariesAndHighBytes) {
  // Inputs of exactly one and two blocks get a full block of padding; bytes
  // above 0x7F must index the table as unsigned.
  const std::string block(16, '\xFF');
  const std::string twoBlocks(32, '\xFF');
  wb::Md2 split;
  split.update(twoBlocks.substr(0, 7));
  split.update(twoBlocks.substr(7));
  EXPECT_EQ(split.finish(), wb::md2(twoBlocks));
  EXPECT_NE(wb::md2(block), wb::md2(twoBlocks));
  EXPECT_NE(wb::md2(block), wb::md2(block.substr(1)));
}

// Each byte becomes two uppercase hex digits, high nibble first, so 0x8A gives "8A", 0x05 gives
// "05", and the result is 32 characters long.
TEST(Md2, HexIsUpperCaseHighNibbleFirst) {
  wb::Md2Digest digest{};
  digest[0] = 0x8A;
  digest[1] = 0x05;
  digest[15] = 0xF0;
  EXPECT_EQ(wb::md2HexUpper(digest), "8A05" + std::string(26, '0') + "F0");
}

}  // namespace
