// SPDX-License-Identifier: MIT
// Tests of file sizes and modification times.
#include "http/file_facts.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary folder and a fixed time zone, so results that depend on local
// time are the same on every machine; TearDown puts the caller's TZ back.
class FileFacts : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable array and
    // the created path is read back from it.
    char pattern[] = "/tmp/wb_file_facts_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
    // TZ is saved before it is overwritten so TearDown can restore it, or unset it again when it
    // had no value at all.
    if (const char* old = std::getenv("TZ")) m_oldTz = old;
    // The POSIX rule CST-8 puts local time eight hours ahead of UTC with no daylight saving; tzset
    // makes the C library reread TZ, and without it the new zone might not be used.
    setenv("TZ", "CST-8", 1);
    tzset();
  }
  void TearDown() override {
    fs::remove_all(m_dir);
    if (m_oldTz)
      setenv("TZ", m_oldTz->c_str(), 1);
    else
      unsetenv("TZ");
    // tzset again, so the next test starts from the restored zone rather than the one used here.
    tzset();
  }

  // The temporary stream is written in binary mode, so no bytes are translated; it is flushed and
  // closed at the end of the statement, before the path is returned to the caller.
  std::string write(const std::string& name, const std::string& content) {
    const std::string path = (m_dir / name).string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // Access and modification times are both set to whole seconds with zero nanoseconds, so
  // second-based expectations are exact; flag 0 follows a symbolic link. A failing ASSERT here
  // only leaves the helper, not the calling test.
  static void setMtime(const std::string& path, std::int64_t unixSeconds) {
    const timespec times[2] = {{static_cast<time_t>(unixSeconds), 0},
                               {static_cast<time_t>(unixSeconds), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }

  fs::path m_dir;
  // Empty when TZ was unset at SetUp, which tells TearDown to unset it rather than set it.
  std::optional<std::string> m_oldTz;
};

// 5 << 30 is 5368709120, beyond 32 bits, so a size held in 32 bits would wrap and the last check
// would fail.
TEST_F(FileFacts, SizeIsSixtyFourBit) {
  EXPECT_EQ(FileSizeOf(write("five.txt", "12345")), 5);
  EXPECT_EQ(FileSizeOf(write("empty.txt", "")), 0);
  const std::string big = write("big.bin", "");
  const std::int64_t fiveGiB = 5LL << 30;
  ASSERT_EQ(truncate(big.c_str(), fiveGiB), 0);  // sparse: no disk space used
  EXPECT_EQ(FileSizeOf(big), fiveGiB);
}

TEST_F(FileFacts, SizeOfWhatCannotBeOpenedThrows) {
  const std::string missing = (m_dir / "missing.txt").string();
  try {
    FileSizeOf(missing);
    FAIL() << "no exception";
  } catch (const EHtFileOpenError& e) {
    // rfind with position 0 can only match at the start, so this checks that the message begins
    // with the quoted path followed by a period and a blank.
    EXPECT_EQ(std::string(e.what()).rfind("Cannot open file \"" + missing + "\". ", 0), 0u)
        << e.what();
  }
  EXPECT_THROW(FileSizeOf(m_dir.string()), EHtFileOpenError) << "a folder";
}

// The number the next descriptor opened would get.
int nextDescriptor() {
  // POSIX open returns the lowest free descriptor, so comparing this number before and after a
  // block shows whether anything opened inside it was left open.
  const wb::UniqueFd probe(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  return probe.get();
}

TEST_F(FileFacts, OpenWithFactsGivesTheFactsAndAReadableDescriptor) {
  const std::string path = write("five.txt", "12345");
  // A fixed modification time well inside the accepted range, so facts.modified is a real time to
  // compare against.
  setMtime(path, 784111777);
  const int before = nextDescriptor();
  {
    const wb::OpenedFile opened = wb::openWithFacts(path);
    ASSERT_TRUE(opened.fd.valid());
    // Eight zeroed bytes hold the five read plus a terminator, so EXPECT_STREQ can treat the
    // buffer as a string; pread at offset 0 leaves the file position untouched.
    char text[8] = {};
    EXPECT_EQ(::pread(opened.fd.get(), text, sizeof text, 0), 5);
    EXPECT_STREQ("12345", text);
    EXPECT_EQ(opened.facts.size, 5);
    EXPECT_DOUBLE_EQ(opened.facts.modified, FileModifiedTime(path));
    EXPECT_TRUE(opened.regular);
    // /dev/null opens fine but is a character device, so the record must report it as not regular.
    const wb::OpenedFile device = wb::openWithFacts("/dev/null");
    EXPECT_TRUE(device.fd.valid());
    EXPECT_FALSE(device.regular);
  }
  EXPECT_EQ(nextDescriptor(), before) << "the opened files are closed with their records";

  // Failures as fileFactsOf, and a refused folder is not left open.
  EXPECT_THROW(wb::openWithFacts((m_dir / "missing.txt").string()), EHtFileOpenError);
  // A folder is refused as well, and the later descriptor check shows the refused open did not
  // leave one behind.
  EXPECT_THROW(wb::openWithFacts(m_dir.string()), EHtFileOpenError) << "a folder";
  EXPECT_EQ(nextDescriptor(), before) << "a descriptor leaked";
}

// probePath sorts a path into file, folder or none, and only a file comes back with an open
// descriptor.
TEST_F(FileFacts, ProbeTellsWhatAPathNamesAndKeepsOnlyFilesOpen) {
  const std::string file = write("five.txt", "12345");
  setMtime(file, 784111777);
  const std::string pipe = (m_dir / "pipe").string();
  // A FIFO is used because opening one for reading can block until a writer appears; the pipe row
  // below would hang if the probe opened it that way.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const int before = nextDescriptor();

  {
    const wb::PathProbe found = wb::probePath(file);
    EXPECT_EQ(found.kind, wb::PathKind::File);
    ASSERT_TRUE(found.file.fd.valid());
    char text[8] = {};
    EXPECT_EQ(::pread(found.file.fd.get(), text, sizeof text, 0), 5);
    EXPECT_EQ(found.file.facts.size, 5);
    EXPECT_DOUBLE_EQ(found.file.facts.modified, FileModifiedTime(file));
    EXPECT_TRUE(found.file.regular);
  }  // the file closes with its probe

  struct Row {
    std::string path;
    wb::PathKind kind;
  };
  // Each path's expected kind: a folder, a missing name, a name below a regular file, a FIFO and a
  // character device; only a folder gets a kind other than None.
  const Row rows[] = {
      {m_dir.string(), wb::PathKind::Folder},
      {(m_dir / "missing.txt").string(), wb::PathKind::None},
      {file + "/below", wb::PathKind::None},
      {pipe, wb::PathKind::None},  // opening must not wait for a writer
      {"/dev/null", wb::PathKind::None},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    const wb::PathProbe probe = wb::probePath(row.path);
    EXPECT_EQ(probe.kind, row.kind);
    // Nothing but a file keeps a descriptor, whatever the kind.
    EXPECT_FALSE(probe.file.fd.valid());
  }
  EXPECT_EQ(nextDescriptor(), before) << "a descriptor leaked";
}

// The links cover both sides of the root: insub and in point inside it, while out and up lead out
// of it through "..".
TEST_F(FileFacts, ProbeBelowTheRootKeepsToIt) {
  fs::create_directory(m_dir / "root");
  fs::create_directory(m_dir / "root" / "sub");
  write("root/a.txt", "12345");
  write("outside.txt", "x");
  fs::create_directory_symlink("sub", m_dir / "root" / "insub");
  fs::create_symlink("a.txt", m_dir / "root" / "in");
  fs::create_symlink("../outside.txt", m_dir / "root" / "out");
  fs::create_directory_symlink("..", m_dir / "root" / "up");
  struct Row {
    const char* path;
    wb::PathKind below;
    wb::PathKind anywhere;
  };
  // Each row gives the kind expected through a root that keeps links inside it and through one
  // that lets them reach anywhere; only /out, /up and /up/outside.txt differ, because they leave
  // the root.
  const Row rows[] = {
      {"/a.txt", wb::PathKind::File, wb::PathKind::File},
      {"/in", wb::PathKind::File, wb::PathKind::File},
      {"/", wb::PathKind::Folder, wb::PathKind::Folder},
      {"/insub/", wb::PathKind::Folder, wb::PathKind::Folder},
      {"/out", wb::PathKind::None, wb::PathKind::File},
      {"/up", wb::PathKind::None, wb::PathKind::Folder},
      {"/up/outside.txt", wb::PathKind::None, wb::PathKind::File},
      {"/missing", wb::PathKind::None, wb::PathKind::None},
  };
  const wb::BeneathRoot below((m_dir / "root").string(), wb::LinkReach::BelowRoot);
  const wb::BeneathRoot anywhere((m_dir / "root").string(), wb::LinkReach::Anywhere);
  // Taken after both roots exist, so whatever the two roots hold open is not counted as a leak.
  const int before = nextDescriptor();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    // Each row is probed once through each root, paired with that root's expected kind.
    for (const auto& [root, kind] : {std::pair{&below, row.below}, {&anywhere, row.anywhere}}) {
      const wb::PathProbe probe = wb::probePathBelow(*root, row.path);
      EXPECT_EQ(probe.kind, kind);
      // A descriptor is present exactly when the kind is File, for folders and failures alike.
      EXPECT_EQ(probe.file.fd.valid(), kind == wb::PathKind::File);
      if (kind == wb::PathKind::None) {
        // A None answer must carry the errno that caused it.
        EXPECT_NE(probe.error, 0);
      }
    }
  }
  // Leaving the root is reported as EXDEV, distinct from ENOENT for a name that does not exist.
  EXPECT_EQ(wb::probePathBelow(below, "/out").error, EXDEV);
  EXPECT_EQ(wb::probePathBelow(below, "/missing").error, ENOENT);
  {
    const wb::PathProbe file = wb::probePathBelow(below, "/in");
    EXPECT_EQ(file.file.facts.size, 5);
    EXPECT_TRUE(file.file.regular);
  }
  EXPECT_EQ(nextDescriptor(), before) << "a descriptor leaked";
}

TEST_F(FileFacts, ProbeClassifiesWhatItMayNotRead) {
  // A process running as root ignores permission bits, so the unreadable cases cannot be produced.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const std::string file = write("secret.txt", "x");
  // Mode 0 makes the file unopenable while it still exists, so the probe must classify it without
  // a descriptor.
  ASSERT_EQ(::chmod(file.c_str(), 0), 0);
  const fs::path folder = m_dir / "closed";
  fs::create_directory(folder);
  ASSERT_EQ(::chmod(folder.c_str(), 0), 0);
  // The kind still says File though it cannot be opened, and the next line shows no descriptor was
  // kept.
  EXPECT_EQ(wb::probePath(file).kind, wb::PathKind::File) << "its answer reports the failure";
  EXPECT_FALSE(wb::probePath(file).file.fd.valid());
  EXPECT_EQ(wb::probePath(folder.string()).kind, wb::PathKind::Folder);
  const wb::BeneathRoot root(m_dir.string(), wb::LinkReach::BelowRoot);
  EXPECT_EQ(wb::probePathBelow(root, "/secret.txt").kind, wb::PathKind::File);
  EXPECT_FALSE(wb::probePathBelow(root, "/secret.txt").file.fd.valid());
  EXPECT_EQ(wb::probePathBelow(root, "/closed").kind, wb::PathKind::Folder);
  ::chmod(folder.c_str(), 0700);
}

TEST_F(FileFacts, ModifiedTimeIsLocalInTwoSecondSteps) {
  const std::string path = write("a.htm", "x");
  // At UTC+8 this is 16:49:37 local; the expected value uses 36 because an odd second is cut to
  // the even one below it.
  setMtime(path, 784111777);  // 1994-11-06 08:49:37 UTC
  TDateTime expected = 0;
  ASSERT_TRUE(wb::tryEncodeDateTime(1994, 11, 6, 16, 49, 36, 0, expected));
  EXPECT_DOUBLE_EQ(FileModifiedTime(path), expected) << "UTC+8, odd second cut to even";

  setMtime(path, 784111778);
  // 784111778 is even, so it is kept exactly: 16:49:38, two seconds or 2/86400 of a day after the
  // first result.
  EXPECT_DOUBLE_EQ(FileModifiedTime(path), expected + 2.0 / 86400);

  // A folder has a modification time too, so the result is positive rather than the 0 used for
  // failures.
  EXPECT_GT(FileModifiedTime(m_dir.string()), 0.0) << "folders have a time too";
}

// Europe/Berlin's rule written out, so no zone database is needed: UTC+1,
// UTC+2 from the last Sunday of March to the last Sunday of October.
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";

TEST_F(FileFacts, UtcTimeIsExactInEverySeason) {
  // This test replaces the fixture's zone with the Berlin rule; TearDown still restores the
  // caller's TZ afterwards.
  setenv("TZ", kBerlin, 1);
  tzset();
  struct Row {
    const char* label;
    std::int64_t unixSeconds;
    const char* lastModified;
    int localHour;
  };
  // Whatever the season of today, one of summer and winter has an offset
  // other than today's.
  const Row rows[] = {
      {"summer", 1688212800, "Sat, 01 Jul 2023 12:00:00 GMT", 14},
      {"winter, odd second cut", 1673784001, "Sun, 15 Jan 2023 12:00:00 GMT", 13},
      {"hour repeated at the end of summer time", 1698541200, "Sun, 29 Oct 2023 01:00:00 GMT", 2},
  };
  const std::string path = write("season.txt", "x");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    setMtime(path, row.unixSeconds);
    // fileFactsOf yields both the local time and a separate UTC time; the UTC one is what the
    // Last-Modified text is built from.
    const wb::FileFacts facts = wb::fileFactsOf(path);
    EXPECT_EQ(HttpDateText(facts.modifiedUtc), row.lastModified);
    EXPECT_EQ(wb::decodeDateTime(facts.modified).hour, row.localHour);
    const wb::PathProbe probe = wb::probePath(path);
    // probePath must give the same UTC time as fileFactsOf.
    EXPECT_EQ(probe.file.facts.modifiedUtc, facts.modifiedUtc);
  }
}

// Times outside the accepted range, missing paths and an empty path all give 0, and the UTC time
// is 0 whenever the local one is.
TEST_F(FileFacts, ModifiedTimeOutsideTheDirectoryRangeOrMissingIsZero) {
  const std::string path = write("old.htm", "x");
  setMtime(path, 0);  // 1970
  EXPECT_EQ(FileModifiedTime(path), 0.0);
  EXPECT_EQ(wb::fileFactsOf(path).modifiedUtc, 0.0) << "no UTC time without the local one";
  setMtime(path, 4354819200LL);  // 2108-01-01
  EXPECT_EQ(FileModifiedTime(path), 0.0);
  setMtime(path, 315504000LL);  // 1980-01-01 00:00 local at UTC+8
  // The first second of 1980 in local time already gives a nonzero time, while 1970 and 2108 above
  // do not.
  EXPECT_GT(FileModifiedTime(path), 0.0);
  EXPECT_EQ(FileModifiedTime((m_dir / "missing").string()), 0.0);
  EXPECT_EQ(FileModifiedTime(""), 0.0);
}

}  // namespace
