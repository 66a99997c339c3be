// SPDX-License-Identifier: MIT
// RLIMIT_NOFILE through getrlimit(2) and setrlimit(2); the heap threshold
// through mallopt(3).
#include "platform/resource_limits.h"

#include <climits>

#include <malloc.h>
#include <sys/resource.h>

namespace wb {
namespace {

long asLong(rlim_t value) {
  return value == RLIM_INFINITY || value > static_cast<rlim_t>(LONG_MAX) ? LONG_MAX
                                                                         : static_cast<long>(value);
}

}  // namespace

long raiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return descriptorLimit();
  if (limit.rlim_cur != limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  return descriptorLimit();
}

void returnLargeBlocksToTheSystem() {
#ifdef M_MMAP_THRESHOLD
  ::mallopt(M_MMAP_THRESHOLD, kLargeBlock);
#endif
#ifdef M_TRIM_THRESHOLD
  // Fixing the mapping threshold also fixes the trim threshold at 128 KiB;
  // a thread building a listing page would then hand its pages back after
  // every request and fault them in again on the next.
  ::mallopt(M_TRIM_THRESHOLD, 2 * kLargeBlock);
#endif
}

long descriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  return asLong(limit.rlim_cur);
}

}  // namespace wb
