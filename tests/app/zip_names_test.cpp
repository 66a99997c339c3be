// SPDX-License-Identifier: MIT
// Archive names from file system names, and the download's
// Content-Disposition value.
#include "app/zip_names.h"

#include <gtest/gtest.h>

#include <string>

namespace wb {
namespace {

// Each row pairs a name on disk with the UTF-8 archive name it should give. Valid UTF-8 passes
// unchanged. Other bytes that decode as GB18030 are converted. Anything else keeps its valid UTF-8
// runs, and each bad byte and each percent sign becomes a %XX escape, so "a\xFF%.txt" gives
// "a%FF%25.txt".
TEST(ZipEntryName, GivesUtf8ForAnyFileSystemName) {
  const struct {
    const char* label;
    std::string disk;
    std::string expected;
  } rows[] = {
      {"ASCII", "read me.txt", "read me.txt"},
      {"UTF-8 stays", "中文.txt", "中文.txt"},
      {"a percent sign in UTF-8 stays", "100%.txt", "100%.txt"},
      {"GBK is read as GB18030", "\xD6\xD0\xCE\xC4.txt", "中文.txt"},
      {"GB18030 four-byte character", "\x81\x30\x81\x30", "\xC2\x80"},
      {"neither: bad bytes and % escaped", "a\xFF%.txt", "a%FF%25.txt"},
      {"neither: good UTF-8 kept", "\xE4\xB8\xAD\xFF", "\xE4\xB8\xAD%FF"},
      {"a lone lead byte at the end", "ab\xC3", "ab%C3"},
      {"empty", "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(zipEntryName(row.disk), row.expected);
  }
}

// filename carries an ASCII fallback in which quote, backslash, percent, control characters and
// each non-ASCII character become one underscore, so two Chinese characters give "__". filename*
// carries the percent-encoded UTF-8 of the name, with GBK names converted first. An empty folder
// name becomes "archive".
TEST(ZipContentDisposition, OffersTheFolderNameWithAnAsciiFallback) {
  const struct {
    const char* label;
    std::string folder;
    std::string expected;
  } rows[] = {
      {"ASCII", "docs", "attachment; filename=\"docs.zip\"; filename*=UTF-8''docs.zip"},
      {"Chinese", "中文",
       "attachment; filename=\"__.zip\"; filename*=UTF-8''%E4%B8%AD%E6%96%87.zip"},
      {"quote, backslash, percent and space", "a\"b\\c%d e",
       "attachment; filename=\"a_b_c_d e.zip\"; filename*=UTF-8''a%22b%5Cc%25d%20e.zip"},
      {"attr-chars pass", "A-z_0.9!#$&+^`|~",
       "attachment; filename=\"A-z_0.9!#$&+^`|~.zip\"; filename*=UTF-8''A-z_0.9!#$&+^`|~.zip"},
      {"GBK folder name", "\xD6\xD0\xCE\xC4",
       "attachment; filename=\"__.zip\"; filename*=UTF-8''%E4%B8%AD%E6%96%87.zip"},
      {"control character", "a\tb", "attachment; filename=\"a_b.zip\"; filename*=UTF-8''a%09b.zip"},
      {"empty", "", "attachment; filename=\"archive.zip\"; filename*=UTF-8''archive.zip"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(zipContentDisposition(row.folder), row.expected);
  }
}

}  // namespace
}  // namespace wb
