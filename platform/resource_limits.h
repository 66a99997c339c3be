// SPDX-License-Identifier: MIT
// Process-wide limits set at start: the descriptor limit and where large
// heap blocks live.
#pragma once

namespace wb {

// Raises the soft RLIMIT_NOFILE to the hard limit (a desktop session
// usually starts programs at 1024 of a far higher hard limit). Returns the
// soft limit in force afterwards. Any thread; process-wide.
long raiseDescriptorLimit();

// Makes blocks of kLargeBlock bytes and more always come from (and go back
// to) the system: glibc would otherwise raise that threshold once such a
// block is freed, and freed request bodies of megabytes would then stay in
// the process for good. Smaller blocks, and twice that much free memory per
// allocator arena, stay with the allocator: a listing page of thousands of
// entries (a megabyte or so) mapped afresh for every request cost hundreds
// of page faults each time, a tenth of the listing's speed. Call before
// serving; process-wide.
inline constexpr int kLargeBlock = 2 * 1024 * 1024;
void returnLargeBlocksToTheSystem();

// The soft RLIMIT_NOFILE now (a very large number when unlimited).
long descriptorLimit();

}  // namespace wb
