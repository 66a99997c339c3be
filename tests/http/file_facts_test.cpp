// SPDX-License-Identifier: MIT
// Tests of file sizes and modification times.
#include "http/file_facts.h"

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

class FileFacts : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/wb_file_facts_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
    if (const char* old = std::getenv("TZ")) m_oldTz = old;
    setenv("TZ", "CST-8", 1);
    tzset();
  }
  void TearDown() override {
    fs::remove_all(m_dir);
    if (m_oldTz)
      setenv("TZ", m_oldTz->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

  std::string write(const std::string& name, const std::string& content) {
    const std::string path = (m_dir / name).string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  static void setMtime(const std::string& path, std::int64_t unixSeconds) {
    const timespec times[2] = {{static_cast<time_t>(unixSeconds), 0},
                               {static_cast<time_t>(unixSeconds), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }

  fs::path m_dir;
  std::optional<std::string> m_oldTz;
};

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
    EXPECT_EQ(std::string(e.what()).rfind("Cannot open file \"" + missing + "\". ", 0), 0u)
        << e.what();
  }
  EXPECT_THROW(FileSizeOf(m_dir.string()), EHtFileOpenError) << "a folder";
}

TEST_F(FileFacts, OpenWithFactsGivesTheFactsAndAReadableDescriptor) {
  const std::string path = write("five.txt", "12345");
  setMtime(path, 784111777);
  const wb::OpenedFile opened = wb::openWithFacts(path);
  ASSERT_TRUE(opened.fd.valid());
  char text[8] = {};
  EXPECT_EQ(::pread(opened.fd.get(), text, sizeof text, 0), 5);
  EXPECT_STREQ("12345", text);
  EXPECT_EQ(opened.facts.size, 5);
  EXPECT_DOUBLE_EQ(opened.facts.modified, FileModifiedTime(path));
  EXPECT_TRUE(opened.regular);
  const wb::OpenedFile device = wb::openWithFacts("/dev/null");
  EXPECT_FALSE(device.regular);

  // Failures as fileFactsOf, and a refused folder is not left open.
  const int before = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ::close(before);
  EXPECT_THROW(wb::openWithFacts((m_dir / "missing.txt").string()), EHtFileOpenError);
  EXPECT_THROW(wb::openWithFacts(m_dir.string()), EHtFileOpenError) << "a folder";
  const int after = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ::close(after);
  EXPECT_EQ(before, after) << "a descriptor leaked";
}

int nextDescriptor() {
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ::close(fd);
  return fd;
}

TEST_F(FileFacts, ProbeTellsWhatAPathNamesAndKeepsOnlyFilesOpen) {
  const std::string file = write("five.txt", "12345");
  setMtime(file, 784111777);
  const std::string pipe = (m_dir / "pipe").string();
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
    EXPECT_FALSE(probe.file.fd.valid());
  }
  EXPECT_EQ(nextDescriptor(), before) << "a descriptor leaked";
}

TEST_F(FileFacts, ProbeClassifiesWhatItMayNotRead) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const std::string file = write("secret.txt", "x");
  ASSERT_EQ(::chmod(file.c_str(), 0), 0);
  const fs::path folder = m_dir / "closed";
  fs::create_directory(folder);
  ASSERT_EQ(::chmod(folder.c_str(), 0), 0);
  EXPECT_EQ(wb::probePath(file).kind, wb::PathKind::File) << "its answer reports the failure";
  EXPECT_FALSE(wb::probePath(file).file.fd.valid());
  EXPECT_EQ(wb::probePath(folder.string()).kind, wb::PathKind::Folder);
  ::chmod(folder.c_str(), 0700);
}

TEST_F(FileFacts, ModifiedTimeIsLocalInTwoSecondSteps) {
  const std::string path = write("a.htm", "x");
  setMtime(path, 784111777);  // 1994-11-06 08:49:37 UTC
  TDateTime expected = 0;
  ASSERT_TRUE(wb::tryEncodeDateTime(1994, 11, 6, 16, 49, 36, 0, expected));
  EXPECT_DOUBLE_EQ(FileModifiedTime(path), expected) << "UTC+8, odd second cut to even";

  setMtime(path, 784111778);
  EXPECT_DOUBLE_EQ(FileModifiedTime(path), expected + 2.0 / 86400);

  EXPECT_GT(FileModifiedTime(m_dir.string()), 0.0) << "folders have a time too";
}

TEST_F(FileFacts, ModifiedTimeOutsideTheDirectoryRangeOrMissingIsZero) {
  const std::string path = write("old.htm", "x");
  setMtime(path, 0);  // 1970
  EXPECT_EQ(FileModifiedTime(path), 0.0);
  setMtime(path, 4354819200LL);  // 2108-01-01
  EXPECT_EQ(FileModifiedTime(path), 0.0);
  setMtime(path, 315504000LL);  // 1980-01-01 00:00 local at UTC+8
  EXPECT_GT(FileModifiedTime(path), 0.0);
  EXPECT_EQ(FileModifiedTime((m_dir / "missing").string()), 0.0);
  EXPECT_EQ(FileModifiedTime(""), 0.0);
}

}  // namespace
