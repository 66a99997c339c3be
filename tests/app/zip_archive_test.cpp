// SPDX-License-Identifier: MIT
// Folders archived and streamed, checked by readers that are not ours.
#include "app/zip_archive.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/app/zip_test_support.h"

namespace wb {
namespace {

namespace fs = std::filesystem;
using testing::appendFileText;
using testing::crcOf;
using testing::FileSink;
using testing::localDosText;
using testing::NoLinks;
using testing::ReaderReport;
using testing::setModified;
using testing::writeFileText;
using testing::ZipFolderTest;

TEST_F(ZipFolderTest, EmptyFolderGivesAnArchiveWithoutEntries) {
  const ZipPlan plan = archive(ZipLinksBelow(folder()));
  EXPECT_TRUE(plan.entries.empty());
  // 22 bytes is the fixed size of a ZIP end-of-central-directory record with no comment.
  EXPECT_EQ(plan.length, 22u);  // the end record alone
  EXPECT_TRUE(readersOnArchive().entries.empty());
}

TEST_F(ZipFolderTest, SubfoldersEmptyFoldersAndFilesInNameOrderWithoutHiddenOnes) {
  std::string big(700 * 1024, '\0');  // several buffers' worth
  // The fixed seed makes the content repeatable from run to run.
  std::mt19937 random(18);
  for (char& c : big) c = static_cast<char>(random());
  file("a.txt", "hello");
  file("0empty", "");
  folderAt("b");
  file("c/d/e.txt", "deep");
  folderAt("c/d/f");
  file("z.bin", big);
  file("B.txt", "upper case sorts first");
  file(".hidden", "secret");
  file(".git/config", "secret");
  file("c/.secret", "secret");
  folderAt("c/.cache/x");
  // The FIFO is missing from the expected names, so entries that are neither files nor folders are
  // left out.
  ASSERT_EQ(::mkfifo(in("pipe").c_str(), 0644), 0);
  ASSERT_EQ(::chmod(in("a.txt").c_str(), 0640), 0);
  const std::time_t someTime = 1623760497;  // 2021-06-15, odd seconds
  setModified(in("a.txt"), someTime);
  setModified(in("0empty"), 0);                           // 1970: before DOS time
  setModified(in("c/d/e.txt"), std::time_t{7258118400});  // 2200: after it

  const ZipPlan plan = archive(ZipLinksBelow(folder()));
  const ReaderReport report = readersOnArchive();
  // Names sort by byte, so digits and upper case come first. Folders get a trailing '/' and come
  // before their contents. Names starting with a dot are dropped at any depth, together with
  // everything below them.
  const std::vector<std::string> expected = {"0empty", "B.txt",     "a.txt",  "b/",   "c/",
                                             "c/d/",   "c/d/e.txt", "c/d/f/", "z.bin"};
  EXPECT_EQ(report.names(), expected);
  ASSERT_EQ(plan.entries.size(), expected.size());

  const struct {
    const char* name;
    std::string content;
  } files[] = {{"0empty", ""},
               {"B.txt", "upper case sorts first"},
               {"a.txt", "hello"},
               {"c/d/e.txt", "deep"},
               {"z.bin", big}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    const testing::SeenEntry* seen = report.find(f.name);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->size, f.content.size());
    EXPECT_EQ(seen->crc, crcOf(f.content));
    EXPECT_EQ(seen->flags, 0x808u);  // data descriptor, UTF-8 name
    // Version 20 is needed to extract. Made-by host 3 is Unix in the ZIP format, which is what
    // lets readers take the mode bits from the entry.
    EXPECT_EQ(seen->versionNeeded, 20u);
    EXPECT_EQ(seen->madeBy, 3u);
    EXPECT_EQ(seen->mode & S_IFMT, unsigned{S_IFREG});
  }
  EXPECT_EQ(report.find("a.txt")->mode, unsigned{S_IFREG | 0640});
  EXPECT_EQ(report.find("a.txt")->date, localDosText(someTime));
  // A time before the DOS range is raised to its first instant.
  EXPECT_EQ(report.find("0empty")->date, "1980-01-01 00:00:00");
  // A time after the range is lowered to its last instant. DOS time counts seconds in steps of
  // two, so the last second is even.
  EXPECT_EQ(report.find("c/d/e.txt")->date, "2107-12-31 23:59:58");
  for (const char* name : {"b/", "c/", "c/d/", "c/d/f/"}) {
    SCOPED_TRACE(name);
    const testing::SeenEntry* seen = report.find(name);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->size, 0u);
    // Folders carry only the UTF-8 flag: they have no data, so they need no data descriptor.
    EXPECT_EQ(seen->flags, 0x800u);
    EXPECT_EQ(seen->mode & S_IFMT, unsigned{S_IFDIR});
  }
}

TEST_F(ZipFolderTest, NamesAreUtf8WhateverTheFileSystemGave) {
  file("中文目录/文件.txt", "utf-8 name");
  file("\xD6\xD0\xCE\xC4.txt", "gbk name");  // 中文 in GBK
  file("bad\xFF%.txt", "neither");
  archive(ZipLinksBelow(folder()));
  const ReaderReport report = readersOnArchive();
  // A GBK name is stored converted. Bytes that fit neither encoding become %FF, and the literal
  // '%' becomes %25, so an escaped name cannot be mistaken for one that really contains "%FF".
  EXPECT_EQ(report.names(), (std::vector<std::string>{"bad%FF%25.txt", "中文.txt", "中文目录/",
                                                      "中文目录/文件.txt"}));
  for (const testing::SeenEntry& seen : report.entries) EXPECT_TRUE(seen.flags & 0x800u);
}

TEST_F(ZipFolderTest, LinksAreFollowedAsThePolicySays) {
  file("data/inner.txt", "inner");
  file("file.txt", "file");
  writeFileText(outside("outside.txt"), "outside");
  fs::create_directories(outside("outdir"));
  writeFileText(outside("outdir/x.txt"), "x");
  link("file.txt", "lfile");
  link(in("file.txt"), "labs");
  link("data", "ldir");
  link("../outside.txt", "lout");
  link("../outdir", "loutdir");
  link("nowhere", "dangling");
  link(".", "self");
  link("..", "data/up");  // a loop through a folder on the way down

  const struct {
    const char* label;
    std::string root;  // links must stay below it; empty: no link followed
    std::vector<std::string> names;
  } cases[] = {
      {"inside the archived folder",
       folder(),
       {"data/", "data/inner.txt", "file.txt", "labs", "ldir/", "ldir/inner.txt", "lfile"}},
      {"inside the folder above",
       m_scratch.path(),
       {"data/", "data/inner.txt", "file.txt", "labs", "ldir/", "ldir/inner.txt", "lfile", "lout",
        "loutdir/", "loutdir/x.txt"}},
      {"no links", "", {"data/", "data/inner.txt", "file.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const ZipLinksBelow below(c.root);
    const NoLinks none;
    // The cast gives both branches of the conditional the common base type.
    const ZipLinkPolicy& links = c.root.empty() ? static_cast<const ZipLinkPolicy&>(none) : below;
    archive(links);
    const ReaderReport report = readersOnArchive();
    EXPECT_EQ(report.names(), c.names);
    // A followed link is archived with its target's content and a regular-file mode, not as a link
    // entry.
    for (const char* name : {"lfile", "labs"}) {
      if (const testing::SeenEntry* seen = report.find(name)) {
        EXPECT_EQ(seen->crc, crcOf("file")) << name;
        EXPECT_EQ(seen->mode & S_IFMT, unsigned{S_IFREG}) << name;
      }
    }
    if (const testing::SeenEntry* seen = report.find("lout")) {
      EXPECT_EQ(seen->crc, crcOf("outside"));
    }
  }
}

TEST_F(ZipFolderTest, ALinkTurnedOutwardsAfterPlanningEndsTheStream) {
  file("file.txt", "file");
  // The outside file has the same size as "file.txt", so the planned length still matches. Only
  // the link check during streaming can notice the change.
  writeFileText(outside("outside.txt"), "nope");  // the same size
  link("file.txt", "lfile");
  const ZipLinksBelow links(folder());
  ZipPlan plan = planZipArchive(folder(), links);
  ASSERT_EQ(plan.entries.size(), 2u);
  ASSERT_EQ(::unlink(in("lfile").c_str()), 0);
  link("../outside.txt", "lfile");
  FileSink sink(archivePath());
  try {
    streamZipArchive(plan, sink, links);
    FAIL() << "the stream went on";
  } catch (const EZipError& e) {
    // EXDEV is the error reported when a link resolves outside the permitted root.
    EXPECT_EQ(e.ErrorCode(), EXDEV) << e.what();
  }
  EXPECT_LT(sink.written(), plan.length);
}

TEST_F(ZipFolderTest, AFileThatChangesOrVanishesEndsTheStream) {
  // The plan fixes each entry's size and kind before streaming. Any later change in size,
  // existence or kind must throw EZipError and leave the sink short of plan.length.
  const std::string big(1 << 20, 'x');  // read in several pieces
  const struct {
    const char* label;
    std::function<void(const std::string& folder)> change;  // after the first write
    bool beforeStreaming;                                   // or before the stream starts
  } cases[] = {
      {"grows while sent", [](const auto& f) { appendFileText(f + "/big.bin", "+"); }, false},
      {"shrinks while sent", [](const auto& f) { fs::resize_file(f + "/big.bin", 100); }, false},
      {"a later file vanishes", [](const auto& f) { fs::remove(f + "/small.txt"); }, false},
      {"a later file becomes a folder",
       [](const auto& f) {
         fs::remove(f + "/small.txt");
         fs::create_directory(f + "/small.txt");
       },
       false},
      {"grows before streaming", [](const auto& f) { appendFileText(f + "/small.txt", "+"); },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts from a fresh folder so earlier changes do not carry over.
    fs::remove_all(folder());
    fs::create_directory(folder());
    file("big.bin", big);
    file("small.txt", "small");
    const ZipLinksBelow links(folder());
    ZipPlan plan = planZipArchive(folder(), links);
    FileSink sink(archivePath());
    bool changed = false;
    if (c.beforeStreaming) {
      c.change(folder());
    } else {
      sink.onWrite = [&](std::uint64_t) {
        // std::exchange makes the change happen on the first write only, not on every later one.
        if (!std::exchange(changed, true)) c.change(folder());
      };
    }
    EXPECT_THROW(streamZipArchive(plan, sink, links), EZipError);
    EXPECT_LT(sink.written(), plan.length);
  }
}

TEST_F(ZipFolderTest, ASinkFailureEndsTheStreamWithItsOwnException) {
  file("big.bin", std::string(1 << 20, 'x'));
  const ZipLinksBelow links(folder());
  ZipPlan plan = planZipArchive(folder(), links);
  FileSink sink(archivePath());
  sink.onWrite = [](std::uint64_t) {
    throw EHtConnClosedGracefully("Connection Closed Gracefully.");
  };
  // The sink's own exception must reach the caller unchanged, not wrapped in EZipError.
  EXPECT_THROW(streamZipArchive(plan, sink, links), EHtConnClosedGracefully);
}

TEST_F(ZipFolderTest, AFolderThatCannotBeOpenedIsAnError) {
  try {
    planZipArchive(in("missing"), ZipLinksBelow(folder()));
    FAIL() << "planned a missing folder";
  } catch (const EZipError& e) {
    // A missing folder is reported with ENOENT.
    EXPECT_EQ(e.ErrorCode(), ENOENT);
  }
}

TEST_F(ZipFolderTest, TooManyEntriesForTheLimitsIsAnError) {
  for (int i = 0; i < 5; ++i) file("f" + std::to_string(i), "");
  ZipLimits limits;
  limits.maxEntries = 4;
  try {
    planZipArchive(folder(), ZipLinksBelow(folder()), limits);
    FAIL() << "planned past the limit";
  } catch (const EZipError& e) {
    // Five entries against a limit of four fail with EFBIG. A limit of exactly five passes, so the
    // limit is inclusive.
    EXPECT_EQ(e.ErrorCode(), EFBIG);
  }
  limits.maxEntries = 5;
  EXPECT_EQ(planZipArchive(folder(), ZipLinksBelow(folder()), limits).entries.size(), 5u);
}

}  // namespace
}  // namespace wb
