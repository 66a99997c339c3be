// SPDX-License-Identifier: MIT
// Upload targets: invisible until committed, never overwriting, nothing left
// behind on failure, a full disk reported as such.
#include "app/upload_target.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/upload_name.h"
#include "tests/app/private_tmpfs.h"
#include "tests/platform/scratch_folder.h"

namespace wb {
namespace {

using Method = UploadTarget::Method;
using wb::testing::readFileText;
using wb::testing::ScratchFolder;
using wb::testing::writeFileText;
// This copies a pointer to the folder listing helper under a short name.
const auto entriesOf = wb::testing::folderEntries;

// The fault a test injects through UploadTarget::setWriteCall.
struct InjectedFault {
  std::size_t failAfter = SIZE_MAX;  // bytes accepted before every call fails
  int error = 0;
  std::size_t maxPerCall = SIZE_MAX;  // short writes
  bool interruptEveryOther = false;   // EINTR on every second call
  // These are the bytes really written so far, compared against failAfter.
  std::size_t accepted = 0;
  // This only counts while interruptEveryOther is on, because the && stops before the increment
  // otherwise.
  int calls = 0;
};
// faultyWrite reads this global. The fixture resets it for each test, and the failure loop resets
// it for each row.
InjectedFault g_fault;

// The checks run in order. An EINTR is returned without writing. After failAfter bytes, every call
// fails with the chosen error. Otherwise the size is clamped, so a write that crosses failAfter
// comes out short. With failAfter 5000 and 4096 bytes accepted, a 4096-byte write gets 904 bytes
// and the next call fails.
ssize_t faultyWrite(int fd, const void* data, std::size_t size) {
  if (g_fault.interruptEveryOther && g_fault.calls++ % 2 == 0) {
    errno = EINTR;
    return -1;
  }
  if (g_fault.accepted >= g_fault.failAfter) {
    errno = g_fault.error;
    return -1;
  }
  size = std::min({size, g_fault.maxPerCall, g_fault.failAfter - g_fault.accepted});
  const ssize_t n = ::write(fd, data, size);
  if (n > 0) g_fault.accepted += static_cast<std::size_t>(n);
  return n;
}

class UploadTargetTest : public ::testing::TestWithParam<Method> {
 protected:
  // m_folder must be declared above m_dir for the open to find the folder.
  UploadTargetTest() : m_dir(::open(m_folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    g_fault = {};
  }
  std::vector<std::string> entries() const { return entriesOf(m_folder.path()); }
  // What the folder shows while an upload is open: its hidden name or nothing.
  std::vector<std::string> whileOpen(const UploadTarget& target) const {
    if (!target.usesHiddenName()) return {};
    return {target.hiddenName()};
  }
  // In hidden-name mode, the temporary name starts with ".upload-" and is itself refused by
  // checkUploadName. No client upload can therefore take or collide with it.
  void openTarget(UploadTarget& target) {
    ASSERT_EQ(target.open(m_dir.get(), GetParam()), UploadStatus::Ok) << target.lastError();
    if (GetParam() == Method::HiddenName) {
      EXPECT_TRUE(target.usesHiddenName());
      EXPECT_TRUE(target.hiddenName().starts_with(".upload-"));
      EXPECT_NE(checkUploadName(target.hiddenName()), UploadNameFault::Ok);
    }
  }

  ScratchFolder m_folder;
  UniqueFd m_dir;
};

TEST_P(UploadTargetTest, TheFileAppearsWholeOnlyAtCommit) {
  UploadTarget target;
  openTarget(target);
  ASSERT_EQ(target.write("hello "), UploadStatus::Ok);
  ASSERT_EQ(target.write(""), UploadStatus::Ok);
  ASSERT_EQ(target.write("world"), UploadStatus::Ok);
  // 6 + 0 + 5 bytes: the empty write is accepted and adds nothing.
  EXPECT_EQ(target.size(), 11u);
  EXPECT_EQ(entries(), whileOpen(target));

  ASSERT_EQ(target.commit("greeting.txt"), UploadStatus::Ok);
  EXPECT_FALSE(target.isOpen());
  EXPECT_EQ(entries(), std::vector<std::string>{"greeting.txt"});
  EXPECT_EQ(readFileText(m_folder / "greeting.txt"), "hello world");

  // A new file's mode, as any other program would create it.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat((m_folder / "greeting.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

  // Done: no second commit, no more writes.
  EXPECT_EQ(target.write("x"), UploadStatus::Failed);
  // After a commit the target holds no file, and further writes fail with EBADF.
  EXPECT_EQ(target.lastError(), EBADF);
  EXPECT_EQ(target.commit("other.txt"), UploadStatus::Failed);
  EXPECT_EQ(entries(), std::vector<std::string>{"greeting.txt"});
}

// Both a file and a folder count as taken. Exists leaves the target open with its data, so the
// caller can retry under collisionName.
TEST_P(UploadTargetTest, NeverOverwritesAndTakesTheNextName) {
  writeFileText(m_folder / "a.txt", "old");
  std::filesystem::create_directory(m_folder / "sub");
  UploadTarget target;
  openTarget(target);
  ASSERT_EQ(target.write("new"), UploadStatus::Ok);

  for (const char* taken : {"a.txt", "sub"}) {
    SCOPED_TRACE(taken);
    EXPECT_EQ(target.commit(taken), UploadStatus::Exists);
    EXPECT_EQ(target.lastError(), EEXIST);
    EXPECT_TRUE(target.isOpen());
  }
  EXPECT_EQ(readFileText(m_folder / "a.txt"), "old");

  ASSERT_EQ(target.commit(collisionName("a.txt", 1)), UploadStatus::Ok);
  EXPECT_EQ(readFileText(m_folder / "a (1).txt"), "new");
  // The listing is in sorted order, and the old "a.txt" is untouched.
  EXPECT_EQ(entries(), (std::vector<std::string>{"a (1).txt", "a.txt", "sub"}));
}

TEST_P(UploadTargetTest, WithoutCommitNothingIsLeft) {
  writeFileText(m_folder / "a.txt", "old");
  {
    // The target is destroyed without a commit, which must remove its 100000 bytes.
    UploadTarget target;
    openTarget(target);
    ASSERT_EQ(target.write(std::string(100000, 'x')), UploadStatus::Ok);
    EXPECT_EQ(target.commit("a.txt"), UploadStatus::Exists);  // a PUT gives up here (409)
  }
  EXPECT_EQ(entries(), std::vector<std::string>{"a.txt"});

  // abandon() empties a target, which may then carry another upload.
  UploadTarget target;
  openTarget(target);
  ASSERT_EQ(target.write("cut short"), UploadStatus::Ok);
  target.abandon();
  EXPECT_FALSE(target.isOpen());
  EXPECT_EQ(entries(), std::vector<std::string>{"a.txt"});
  // Reopening after abandon starts a new upload, with its size back at zero.
  openTarget(target);
  EXPECT_EQ(target.size(), 0u);
  ASSERT_EQ(target.write("second"), UploadStatus::Ok);
  ASSERT_EQ(target.commit("b.txt"), UploadStatus::Ok);
  EXPECT_EQ(readFileText(m_folder / "b.txt"), "second");
}

TEST_P(UploadTargetTest, WriteFailuresRemoveThePartialFile) {
  struct Row {
    int error;
    UploadStatus status;
  };
  // Each row maps the injected errno to a status. ENOSPC and EDQUOT give NoSpace, EFBIG gives
  // TooLarge, and anything else gives Failed. The first 4096 bytes fit under failAfter 5000, while
  // the second write gets 904 bytes and then fails. The failure must close the target and remove
  // the partial file.
  for (const Row& row : {Row{ENOSPC, UploadStatus::NoSpace}, Row{EDQUOT, UploadStatus::NoSpace},
                         Row{EFBIG, UploadStatus::TooLarge}, Row{EIO, UploadStatus::Failed}}) {
    SCOPED_TRACE(row.error);
    g_fault = {};
    g_fault.failAfter = 5000;
    g_fault.error = row.error;
    UploadTarget target;
    openTarget(target);
    target.setWriteCall(faultyWrite);
    ASSERT_EQ(target.write(std::string(4096, 'a')), UploadStatus::Ok);
    EXPECT_EQ(target.write(std::string(4096, 'b')), row.status);
    EXPECT_EQ(target.lastError(), row.error);
    EXPECT_FALSE(target.isOpen());
    EXPECT_TRUE(entries().empty());
    // The failure sticks.
    EXPECT_EQ(target.write("c"), row.status);
    EXPECT_EQ(target.commit("late.txt"), row.status);
    EXPECT_TRUE(entries().empty());
  }
}

TEST_P(UploadTargetTest, ShortAndInterruptedWritesLoseNothing) {
  // Three bytes per call plus an EINTR on every second call force each piece through many calls.
  // The target must retry until all bytes are in, or size and content would fall short.
  g_fault.maxPerCall = 3;
  g_fault.interruptEveryOther = true;
  UploadTarget target;
  openTarget(target);
  target.setWriteCall(faultyWrite);
  std::string expected;
  for (int i = 0; i < 50; ++i) {
    const std::string piece = "piece " + std::to_string(i) + "\r\n";
    ASSERT_EQ(target.write(piece), UploadStatus::Ok);
    expected += piece;
  }
  EXPECT_EQ(target.size(), expected.size());
  ASSERT_EQ(target.commit("pieces.txt"), UploadStatus::Ok);
  EXPECT_EQ(readFileText(m_folder / "pieces.txt"), expected);
}

// The first check makes sure the 64k tmpfs is in place: room for 16 KiB but not for 1 MiB. 64
// writes of 4096 bytes (256 KiB) must hit NoSpace before the loop ends, and the loop stops at the
// first non-Ok status.
int fillTheDisk(const std::string& dir, Method method) {
  UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!hasRoomFor(folder.get(), 16 * 1024) || hasRoomFor(folder.get(), 1024 * 1024)) return 1;
  UploadTarget target;
  if (target.open(folder.get(), method) != UploadStatus::Ok) return 2;
  if (method == Method::HiddenName && !target.usesHiddenName()) return 3;
  const std::string piece(4096, 'z');
  UploadStatus status = UploadStatus::Ok;
  for (int i = 0; i < 64 && status == UploadStatus::Ok; ++i) status = target.write(piece);
  if (status != UploadStatus::NoSpace || target.lastError() != ENOSPC) return 4;
  if (!entriesOf(dir).empty()) return 5;
  // The space came back: a file of half the disk fits again.
  if (target.open(folder.get(), method) != UploadStatus::Ok) return 6;
  if (target.write(std::string(32 * 1024, 'y')) != UploadStatus::Ok) return 7;
  if (target.commit("half.bin") != UploadStatus::Ok) return 8;
  if (entriesOf(dir) != std::vector<std::string>{"half.bin"}) return 9;
  return 0;
}

TEST_P(UploadTargetTest, AFullDiskGivesNoSpaceAndFreesTheSpace) {
  const int result = wb::testing::inPrivateTmpfs(
      m_folder.path(), "64k", [&] { return fillTheDisk(m_folder.path(), GetParam()); });
  if (result == wb::testing::kNoPrivateTmpfs)
    GTEST_SKIP() << "no permission to mount a tmpfs in a private namespace";
  EXPECT_EQ(result, 0) << "failed step";
  // The parent's folder stays empty, so nothing written on the tmpfs appears outside it.
  EXPECT_TRUE(entries().empty());  // the tmpfs was the child's alone
}

INSTANTIATE_TEST_SUITE_P(Methods, UploadTargetTest,
                         ::testing::Values(Method::Auto, Method::HiddenName), [](const auto& info) {
                           return info.param == Method::Auto ? "Auto" : "HiddenName";
                         });

TEST(UploadTarget, OpenFailures) {
  ScratchFolder folder;
  UploadTarget target;
  // A descriptor of -1 fails with EBADF, and a regular file fails with ENOTDIR for both methods.
  EXPECT_EQ(target.open(-1), UploadStatus::Failed);
  EXPECT_EQ(target.lastError(), EBADF);
  EXPECT_FALSE(target.isOpen());

  writeFileText(folder / "file", "x");
  UniqueFd file(::open((folder / "file").c_str(), O_RDONLY | O_CLOEXEC));
  for (Method method : {Method::Auto, Method::HiddenName}) {
    EXPECT_EQ(target.open(file.get(), method), UploadStatus::Failed);
    EXPECT_EQ(target.lastError(), ENOTDIR);
  }

  UniqueFd dir(::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_EQ(target.open(dir.get()), UploadStatus::Ok);
  // The failed second open leaves the first upload open and usable.
  EXPECT_EQ(target.open(dir.get()), UploadStatus::Failed);  // one upload at a time
  EXPECT_TRUE(target.isOpen());
  // The target keeps its own descriptor of the folder.
  dir.reset();
  ASSERT_EQ(target.write("kept"), UploadStatus::Ok);
  ASSERT_EQ(target.commit("kept.txt"), UploadStatus::Ok);
  EXPECT_EQ(readFileText(folder / "kept.txt"), "kept");
}

// A zero or small length fits, and UINT64_MAX never does. A bad descriptor answers true so an
// unknown free space does not block an upload.
TEST(UploadTarget, RoomForADeclaredLength) {
  ScratchFolder folder;
  UniqueFd dir(::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  EXPECT_TRUE(hasRoomFor(dir.get(), 0));
  EXPECT_TRUE(hasRoomFor(dir.get(), 4096));
  EXPECT_FALSE(hasRoomFor(dir.get(), UINT64_MAX));
  EXPECT_TRUE(hasRoomFor(-1, UINT64_MAX));  // unknown: the writes will tell
}

}  // namespace
}  // namespace wb
