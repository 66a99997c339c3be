// SPDX-License-Identifier: MIT
// Helpers of the ZIP tests: folders to archive, sinks that keep the archive
// in a file, and the verdict of readers that are not ours.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include "app/zip_archive.h"
#include "platform/unique_fd.h"
#include "tests/platform/scratch_folder.h"

namespace wb::testing {

// Keeps an archive in a file. With sparse, pieces that are all zero bytes
// become holes, so an archive of a sparse file costs no disk either.
// onWrite runs after each piece with the bytes written so far.
class FileSink : public ZipSink {
 public:
  explicit FileSink(const std::string& path, bool sparse = false)
      : m_fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)),
        m_sparse(sparse) {}

  void write(const char* data, std::size_t size) override {
    static const std::vector<char> zeros(kZipBufferSize, 0);
    m_largestWrite = std::max(m_largestWrite, size);
    if (m_sparse && size <= zeros.size() && std::memcmp(data, zeros.data(), size) == 0) {
      ASSERT_GE(::lseek(m_fd.get(), static_cast<off_t>(size), SEEK_CUR), 0);
    } else {
      for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::write(m_fd.get(), data + done, size - done);
        ASSERT_GT(n, 0);
        done += static_cast<std::size_t>(n);
      }
    }
    m_written += size;
    if (onWrite) onWrite(m_written);
  }
  // Gives the file its full length when it ends in a hole.
  void finish() { ASSERT_EQ(::ftruncate(m_fd.get(), static_cast<off_t>(m_written)), 0); }

  std::uint64_t written() const { return m_written; }
  std::size_t largestWrite() const { return m_largestWrite; }
  std::function<void(std::uint64_t)> onWrite;

 private:
  UniqueFd m_fd;
  bool m_sparse;
  std::uint64_t m_written = 0;
  std::size_t m_largestWrite = 0;
};

// One entry as Python's zipfile saw it.
struct SeenEntry {
  std::string name;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  unsigned mode = 0;
  std::string date;  // "yyyy-mm-dd hh:mm:ss"
  unsigned flags = 0;
  unsigned versionNeeded = 0;
  unsigned madeBy = 0;  // the system: 3 = UNIX
};

// What the readers of zip_readers.py reported.
struct ReaderReport {
  int status = -1;
  std::vector<SeenEntry> entries;
  std::vector<std::string> verdicts;  // "zipfile ok", "unzip failed: ...", ...
  std::string output;

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const SeenEntry& e : entries) out.push_back(e.name);
    return out;
  }
  const SeenEntry* find(const std::string& name) const {
    for (const SeenEntry& e : entries) {
      if (e.name == name) return &e;
    }
    return nullptr;
  }
};

// The readers every archive must satisfy.
inline std::vector<std::string> allReadersOk(bool stream = true) {
  std::vector<std::string> out = {"zipfile ok", "unzip ok", "bsdtar ok"};
  if (stream) out.push_back("bsdtar-stream ok");
  out.push_back("7z ok");
  return out;
}

// Runs zip_readers.py on the archive (WB_PYTHON and WB_ZIP_READERS come
// from the build). stream: also read it from a pipe.
inline ReaderReport readWithOtherReaders(const std::string& archive, bool stream = true) {
  ReaderReport report;
  std::string command = std::string("'") + WB_PYTHON + "' '" + WB_ZIP_READERS + "' '" + archive +
                        "'" + (stream ? "" : " --no-stream") + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return report;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) report.output.append(buffer, n);
  const int status = ::pclose(pipe);
  report.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream lines(report.output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("entry\t", 0) != 0) {
      report.verdicts.push_back(line);
      continue;
    }
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
    if (f.size() != 9) continue;
    report.entries.push_back(SeenEntry{
        f[1], std::stoull(f[2]), static_cast<std::uint32_t>(std::stoul(f[3], nullptr, 16)),
        static_cast<unsigned>(std::stoul(f[4], nullptr, 8)), f[5],
        static_cast<unsigned>(std::stoul(f[6], nullptr, 16)),
        static_cast<unsigned>(std::stoul(f[7])), static_cast<unsigned>(std::stoul(f[8]))});
  }
  return report;
}

inline void appendFileText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

inline std::uint32_t crcOf(const std::string& data) {
  return static_cast<std::uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

inline void setModified(const std::string& path, std::time_t t) {
  const timespec times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// "yyyy-mm-dd hh:mm:ss" of t in local time, seconds rounded down to even.
inline std::string localDosText(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec & ~1);
  return text;
}

// Follows no link at all.
class NoLinks final : public ZipLinkPolicy {
 public:
  bool follow(int) const override { return false; }
};

class ZipFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_scratch.path().empty());
    std::filesystem::create_directory(folder());
  }

  // The folder archived; it lies in a scratch folder that holds the rest.
  std::string folder() const { return m_scratch / "folder"; }
  std::string in(const std::string& relative) const { return folder() + "/" + relative; }
  std::string outside(const std::string& relative) const { return m_scratch / relative; }
  std::string archivePath() const { return m_scratch / "out.zip"; }

  void file(const std::string& relative, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(in(relative)).parent_path());
    writeFileText(in(relative), content);
  }
  void folderAt(const std::string& relative) { std::filesystem::create_directories(in(relative)); }
  void link(const std::string& target, const std::string& relative) {
    ASSERT_EQ(::symlink(target.c_str(), in(relative).c_str()), 0) << relative;
  }

  // Plans and streams the folder's archive to archivePath(); the bytes
  // written must be the planned length, in writes of one buffer at most.
  ZipPlan archive(const ZipLinkPolicy& links, bool sparse = false) {
    ZipPlan plan = planZipArchive(folder(), links);
    FileSink sink(archivePath(), sparse);
    EXPECT_EQ(streamZipArchive(plan, sink, links), plan.length);
    sink.finish();
    EXPECT_EQ(sink.written(), plan.length);
    EXPECT_EQ(std::filesystem::file_size(archivePath()), plan.length);
    EXPECT_LE(sink.largestWrite(), kZipBufferSize);
    return plan;
  }

  ReaderReport readersOnArchive(bool stream = true) {
    ReaderReport report = readWithOtherReaders(archivePath(), stream);
    EXPECT_EQ(report.verdicts, allReadersOk(stream)) << report.output;
    EXPECT_EQ(report.status, 0) << report.output;
    return report;
  }

  ScratchFolder m_scratch;
};

}  // namespace wb::testing
