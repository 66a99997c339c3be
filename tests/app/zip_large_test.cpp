// SPDX-License-Identifier: MIT
// Archives past the classic format's bounds, checked by readers that are not
// ours: a file over 4 GiB (sparse, so it costs no disk) with entries behind
// it, and more than 65 535 entries. Slow: gigabytes and tens of thousands of
// files go through each reader.
#include "app/zip_archive.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/unique_fd.h"
#include "tests/app/zip_test_support.h"

namespace wb {
namespace {

using testing::ReaderReport;
using testing::ZipFolderTest;

TEST_F(ZipFolderTest, AFileOver4GiBAndEntriesBehindItUseZip64) {
  const std::uint64_t bigSize = std::uint64_t{9} << 29;  // 4.5 GiB, a hole that costs no disk
  file("big.bin", "");
  std::filesystem::resize_file(in("big.bin"), bigSize);
  file("later/note.txt", "behind the big file");
  folderAt("later/empty");
  file("tail.txt", "the last one");

  const ZipPlan plan = archive(ZipLinksBelow(folder()), /*sparse=*/true);
  ASSERT_EQ(plan.entries.size(), 5u);
  EXPECT_GT(plan.length, bigSize);
  // The streaming reader would scan 4.5 GiB of zeros through a pipe for the
  // descriptor; the other four readers check every byte.
  const ReaderReport report = readersOnArchive(/*stream=*/false);
  EXPECT_EQ(report.names(), (std::vector<std::string>{"big.bin", "later/", "later/empty/",
                                                      "later/note.txt", "tail.txt"}));
  for (const testing::SeenEntry& seen : report.entries) {
    SCOPED_TRACE(seen.name);
    EXPECT_EQ(seen.versionNeeded, 45u);  // a size or an offset past 32 bits
  }
  ASSERT_NE(report.find("big.bin"), nullptr);
  EXPECT_EQ(report.find("big.bin")->size, bigSize);
  ASSERT_NE(report.find("tail.txt"), nullptr);
  EXPECT_EQ(report.find("tail.txt")->crc, testing::crcOf("the last one"));
}

TEST_F(ZipFolderTest, MoreThan65535EntriesUseTheZip64EndRecords) {
  // 256 folders of 256 empty files: 65 792 entries.
  for (int i = 0; i < 256; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "d%03d", i);
    folderAt(name);
    for (int j = 0; j < 256; ++j) {
      char leaf[32];
      std::snprintf(leaf, sizeof leaf, "%s/f%03d", name, j);
      ASSERT_TRUE(UniqueFd(::open(in(leaf).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)));
    }
  }
  const ZipPlan plan = archive(ZipLinksBelow(folder()));
  ASSERT_EQ(plan.entries.size(), 65792u);
  // The ZIP64 end locator lies right before the classic end record.
  const std::string tail = [&] {
    std::ifstream in(archivePath(), std::ios::binary);
    in.seekg(-42, std::ios::end);
    std::string bytes(4, '\0');
    in.read(bytes.data(), 4);
    return bytes;
  }();
  EXPECT_EQ(tail, std::string("PK\x06\x07", 4));
  const ReaderReport report = readersOnArchive();
  ASSERT_EQ(report.entries.size(), 65792u);
  EXPECT_EQ(report.entries.front().name, "d000/");
  EXPECT_EQ(report.entries.back().name, "d255/f255");
}

}  // namespace
}  // namespace wb
