// SPDX-License-Identifier: MIT
// Opening below a root: links inside, outside, in chains, absolute and
// dangling, ".." steps, with openat2 and with the checked resolution.
#include "platform/beneath_open.h"

#include <cerrno>
#include <functional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/platform/scratch_folder.h"

namespace wb {
namespace {

using testing::ScratchFolder;
using testing::writeFileText;

// scratch/
//   outside.txt, outsidedir/x.txt
//   root/ a.txt, sub/b.txt and the links below
//   rootlink -> root
class BeneathOpenTest : public ::testing::Test {
 protected:
  // SetUp builds the tree drawn above. A link name containing "sub/" is placed in the sub folder,
  // and each target is resolved from the link's own folder. So "sub/back" with target "../a.txt"
  // leads to root/a.txt, while "sub/escape" with target "../../outside.txt" leaves the root.
  void SetUp() override {
    ASSERT_FALSE(m_scratch.path().empty());
    m_root = m_scratch / "root";
    ASSERT_EQ(::mkdir(m_root.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((m_root + "/sub").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((m_scratch / "outsidedir").c_str(), 0700), 0);
    writeFileText(m_scratch / "outside.txt", "outside");
    writeFileText(m_scratch / "outsidedir/x.txt", "outside x");
    writeFileText(m_root + "/a.txt", "a");
    writeFileText(m_root + "/sub/b.txt", "b");
    // Each pair is a link name relative to the root and the target stored in that link.
    const std::pair<std::string, std::string> links[] = {
        {"in", "sub/b.txt"},
        {"indir", "sub"},
        {"chain1", "chain2"},
        {"chain2", "indir/b.txt"},
        {"self", "."},
        {"sub/back", "../a.txt"},
        {"absin", m_root + "/sub/b.txt"},
        {"around", "../root/a.txt"},
        {"outfile", "../outside.txt"},
        {"outdir", "../outsidedir"},
        {"chainout", "outfile"},
        {"absout", m_scratch / "outside.txt"},
        {"up", ".."},
        {"sub/escape", "../../outside.txt"},
        {"dangling", "nowhere"},
    };
    for (const auto& [name, target] : links) {
      ASSERT_EQ(::symlink(target.c_str(), (m_root + "/" + name).c_str()), 0) << name;
    }
    // rootlink lets a test open the web root through a link instead of through its real path.
    ASSERT_EQ(::symlink("root", (m_scratch / "rootlink").c_str()), 0);
    // This O_PATH descriptor serves as the directory against which openBeneath and
    // openBeneathChecked resolve their paths.
    m_rootFd = UniqueFd(::open(m_root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(m_rootFd);
  }

  // contentOf reduces a result to one comparable string: up to 64 bytes read from offset 0, or
  // "error N" carrying the errno when no descriptor came back.
  static std::string contentOf(const BeneathOpen& result) {
    if (!result.fd) return "error " + std::to_string(result.error);
    char buffer[64];
    const ssize_t n = ::pread(result.fd.get(), buffer, sizeof buffer, 0);
    return n < 0 ? "unreadable" : std::string(buffer, static_cast<std::size_t>(n));
  }

  // open hands out the lowest free number, so the same number before and after a run shows that
  // every descriptor opened in between was closed.
  static int nextDescriptor() {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(fd);
    return fd;
  }

  ScratchFolder m_scratch;
  std::string m_root;
  UniqueFd m_rootFd;
};

// EXDEV is the expected error for a path that would resolve outside the root, and ENOENT for a
// target that does not exist.
const std::string kOutside = "error " + std::to_string(EXDEV);
const std::string kMissing = "error " + std::to_string(ENOENT);

struct Row {
  const char* path;
  std::string belowRoot;  // what opening it with LinkReach::BelowRoot reads
  std::string anywhere;   // and with LinkReach::Anywhere
};

// A leading "/" is taken relative to the root. "up/root/a.txt" passes through ".." and back in and
// still reads "a" in both modes. "../outside.txt" fails with EXDEV under BelowRoot.
const Row kRows[] = {
    {"a.txt", "a", "a"},
    {"/a.txt", "a", "a"},
    {"sub/b.txt", "b", "b"},
    {"sub/../a.txt", "a", "a"},
    {"in", "b", "b"},
    {"indir/b.txt", "b", "b"},
    {"chain1", "b", "b"},
    {"self/a.txt", "a", "a"},
    {"sub/back", "a", "a"},
    {"absin", "b", "b"},
    {"around", "a", "a"},
    {"up/root/a.txt", "a", "a"},
    {"outfile", kOutside, "outside"},
    {"outdir/x.txt", kOutside, "outside x"},
    {"chainout", kOutside, "outside"},
    {"absout", kOutside, "outside"},
    {"up/outside.txt", kOutside, "outside"},
    {"sub/escape", kOutside, "outside"},
    {"../outside.txt", kOutside, "outside"},
    {"sub/../../outside.txt", kOutside, "outside"},
    {"dangling", kMissing, kMissing},
    {"missing.txt", kMissing, kMissing},
};

// All three openers must give the same result for every row, so openat2, the checked resolution
// and a root opened through a link are held to one behaviour.
TEST_F(BeneathOpenTest, LinksFollowedOnlyBelowTheRoot) {
  const BeneathRoot viaLink(m_scratch / "rootlink", LinkReach::BelowRoot);
  ASSERT_TRUE(viaLink.valid()) << "the web root may itself be a link";
  const std::pair<const char*, std::function<BeneathOpen(const char*)>> openers[] = {
      {"openat2 where the kernel has it",
       [&](const char* path) {
         return openBeneath(m_rootFd.get(), path, O_RDONLY, LinkReach::BelowRoot);
       }},
      {"checked resolution, as without openat2",
       [&](const char* path) { return openBeneathChecked(m_rootFd.get(), path, O_RDONLY); }},
      {"root opened through a link",
       [&](const char* path) { return viaLink.open(path, O_RDONLY); }},
  };
  const int before = nextDescriptor();
  for (const auto& [label, open] : openers) {
    for (const Row& row : kRows) {
      SCOPED_TRACE(std::string(label) + ": " + row.path);
      EXPECT_EQ(contentOf(open(row.path)), row.belowRoot);
    }
  }
  // The descriptor check spans all three openers over all rows, so a single descriptor left open
  // in any path fails the test.
  EXPECT_EQ(nextDescriptor(), before) << "a descriptor leaked";
}

// With Anywhere, every link is followed even when it points out of the root, and only missing
// targets fail.
TEST_F(BeneathOpenTest, AnywhereFollowsEveryLink) {
  const BeneathRoot root(m_root, LinkReach::Anywhere);
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(contentOf(root.open(row.path, O_RDONLY)), row.anywhere);
  }
}

// "", "/", "self" and "sub/.." all name the root itself, which is confirmed by comparing inode
// numbers against a stat of m_root.
TEST_F(BeneathOpenTest, TheRootItselfAndFolders) {
  struct stat rootFacts {};
  ASSERT_EQ(::stat(m_root.c_str(), &rootFacts), 0);
  for (const char* path : {"", "/", "self", "sub/.."}) {
    for (const bool checked : {false, true}) {
      SCOPED_TRACE(std::string(path) + (checked ? " checked" : ""));
      const BeneathOpen result =
          checked ? openBeneathChecked(m_rootFd.get(), path, O_RDONLY | O_DIRECTORY)
                  : openBeneath(m_rootFd.get(), path, O_RDONLY | O_DIRECTORY, LinkReach::BelowRoot);
      ASSERT_TRUE(result.fd) << result.error;
      struct stat facts {};
      ASSERT_EQ(::fstat(result.fd.get(), &facts), 0);
      EXPECT_EQ(facts.st_ino, rootFacts.st_ino);
    }
  }
  // A folder wanted, a file found, and the other way round.
  EXPECT_EQ(
      openBeneath(m_rootFd.get(), "a.txt", O_RDONLY | O_DIRECTORY, LinkReach::BelowRoot).error,
      ENOTDIR);
  // "in" is a link to a file, so O_DIRECTORY gives ENOTDIR even through the link, while "indir", a
  // link to a folder, opens.
  EXPECT_EQ(openBeneathChecked(m_rootFd.get(), "in", O_RDONLY | O_DIRECTORY).error, ENOTDIR);
  EXPECT_TRUE(
      openBeneath(m_rootFd.get(), "indir", O_RDONLY | O_DIRECTORY, LinkReach::BelowRoot).fd);
  // For "outdir" the escape is reported as EXDEV rather than as any type mismatch.
  EXPECT_EQ(
      openBeneath(m_rootFd.get(), "outdir", O_RDONLY | O_DIRECTORY, LinkReach::BelowRoot).error,
      EXDEV);
}

// O_CREAT and O_TMPFILE are refused with EINVAL, and the access check confirms that no file
// appeared. A default-built BeneathRoot is invalid and its open gives EBADF. A missing path or a
// file path also yields an invalid root.
TEST_F(BeneathOpenTest, NothingIsCreatedAndNoRootFailsCleanly) {
  EXPECT_EQ(openBeneath(m_rootFd.get(), "new.txt", O_RDWR | O_CREAT, LinkReach::BelowRoot).error,
            EINVAL);
  EXPECT_EQ(::access((m_root + "/new.txt").c_str(), F_OK), -1);
  EXPECT_EQ(openBeneath(m_rootFd.get(), "", O_RDWR | O_TMPFILE, LinkReach::BelowRoot).error,
            EINVAL);
  const BeneathRoot none;
  EXPECT_FALSE(none.valid());
  EXPECT_EQ(none.open("a.txt", O_RDONLY).error, EBADF);
  EXPECT_FALSE(BeneathRoot(m_scratch / "missing", LinkReach::BelowRoot).valid());
  EXPECT_FALSE(BeneathRoot(m_root + "/a.txt", LinkReach::BelowRoot).valid()) << "not a folder";
}

// leadsOutside is true only under BelowRoot, and only for entries that resolve outside the root.
// exists is false for those entries and for the dangling link, which does not count as leading
// outside.
TEST_F(BeneathOpenTest, ListingLeavesOutLinksThatLeadOutside) {
  const BeneathRoot below(m_root, LinkReach::BelowRoot);
  const BeneathRoot anywhere(m_root, LinkReach::Anywhere);
  struct Entry {
    const char* path;
    bool outside;
  };
  const Entry entries[] = {
      {"a.txt", false},  {"in", false},        {"indir", false},  {"absin", false},
      {"self", false},   {"sub/back", false},  {"around", false}, {"dangling", false},
      {"outfile", true}, {"outdir", true},     {"absout", true},  {"chainout", true},
      {"up", true},      {"sub/escape", true},
  };
  for (const Entry& entry : entries) {
    SCOPED_TRACE(entry.path);
    EXPECT_EQ(below.leadsOutside(entry.path), entry.outside);
    EXPECT_FALSE(anywhere.leadsOutside(entry.path));
    const bool dangling = std::string_view(entry.path) == "dangling";
    EXPECT_EQ(below.exists(entry.path), !entry.outside && !dangling);
    EXPECT_EQ(anywhere.exists(entry.path), !dangling);
  }
}

}  // namespace
}  // namespace wb
