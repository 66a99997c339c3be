// SPDX-License-Identifier: MIT
// Tests of the descriptor owner: one close per descriptor, at the right time.
#include "platform/unique_fd.h"

#include <optional>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using wb::UniqueFd;

// fcntl(F_GETFD) returns -1 for a number that is not open in this process.
bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// Both ends of a new pipe.
std::pair<UniqueFd, UniqueFd> makePipe() {
  int fds[2];
  // On failure both owners are empty; callers assert that they are valid.
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// /dev/null gives a plain descriptor whose number the tests can watch.
UniqueFd openNull() { return UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC)); }

TEST(UniqueFd, EmptyByDefault) {
  const UniqueFd none;
  EXPECT_EQ(none.get(), -1);
  EXPECT_FALSE(none.valid());
  EXPECT_FALSE(none);
  const UniqueFd some = openNull();
  EXPECT_TRUE(some.valid());
  EXPECT_TRUE(some);
}

TEST(UniqueFd, AMovedDescriptorIsClosedOnceByItsLastOwner) {
  auto [readEnd, writeEnd] = makePipe();
  ASSERT_TRUE(readEnd.valid());
  const int number = readEnd.get();
  std::optional<UniqueFd> source(std::move(readEnd));
  EXPECT_FALSE(readEnd.valid()) << "a moved-from owner holds nothing";
  {
    const UniqueFd owner(std::move(*source));
    EXPECT_FALSE(source->valid());
    EXPECT_EQ(owner.get(), number);
    EXPECT_TRUE(isOpen(number));
  }
  EXPECT_FALSE(isOpen(number)) << "closed when its owner ended";

  // The number goes to the next descriptor opened; the moved-from owners
  // ending now must leave that one alone.
  const UniqueFd reused = openNull();
  ASSERT_EQ(reused.get(), number);
  source.reset();
  { const UniqueFd movedFrom = std::move(readEnd); }
  EXPECT_TRUE(isOpen(number)) << "a descriptor was closed twice";
}

TEST(UniqueFd, MoveAssignmentClosesWhatTheTargetHeld) {
  auto [readEnd, writeEnd] = makePipe();
  ASSERT_TRUE(readEnd.valid() && writeEnd.valid());
  const int oldNumber = readEnd.get();
  const int newNumber = writeEnd.get();
  readEnd = std::move(writeEnd);
  EXPECT_FALSE(isOpen(oldNumber));
  EXPECT_EQ(readEnd.get(), newNumber);
  EXPECT_TRUE(isOpen(newNumber));
  EXPECT_FALSE(writeEnd.valid());

  // Self-move through a reference; the held descriptor must neither close nor be lost.
  UniqueFd& same = readEnd;
  readEnd = std::move(same);
  EXPECT_EQ(readEnd.get(), newNumber) << "assigned to itself";
  EXPECT_TRUE(isOpen(newNumber));
}

TEST(UniqueFd, ResetClosesTheOldDescriptorUnlessItIsTheNewOne) {
  UniqueFd fd = openNull();
  const int first = fd.get();
  // Resetting to the number already held must not close it, or the owner would keep a closed
  // number.
  fd.reset(first);
  EXPECT_TRUE(isOpen(first)) << "reset to the descriptor held";
  EXPECT_EQ(fd.get(), first);

  UniqueFd other = openNull();
  // Released first, so that only fd owns the second descriptor.
  const int second = other.release();
  fd.reset(second);
  EXPECT_FALSE(isOpen(first));
  EXPECT_EQ(fd.get(), second);

  fd.reset();
  EXPECT_FALSE(isOpen(second));
  EXPECT_FALSE(fd.valid());
  fd.reset();  // nothing held: nothing closed
  EXPECT_FALSE(fd.valid());
}

TEST(UniqueFd, ReleaseHandsTheDescriptorOverUnclosed) {
  int number = -1;
  {
    UniqueFd fd = openNull();
    number = fd.release();
    EXPECT_FALSE(fd.valid());
    EXPECT_EQ(fd.release(), -1) << "released once";
  }
  ASSERT_GE(number, 0);
  EXPECT_TRUE(isOpen(number));
  // A temporary takes ownership, and reset() closes the descriptor.
  UniqueFd(number).reset();
  EXPECT_FALSE(isOpen(number));
}

TEST(UniqueFd, CloseCheckedReportsTheOutcome) {
  UniqueFd fd = openNull();
  const int number = fd.get();
  EXPECT_TRUE(fd.closeChecked());
  EXPECT_FALSE(fd.valid());
  EXPECT_FALSE(isOpen(number));
  EXPECT_FALSE(fd.closeChecked()) << "nothing held";

  // A number no longer open: close(2) fails, and the owner lets go anyway.
  UniqueFd stale(number);
  EXPECT_FALSE(stale.closeChecked());
  EXPECT_FALSE(stale.valid());
}

}  // namespace
