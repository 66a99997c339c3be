// SPDX-License-Identifier: MIT
// The process's descriptor limit: raising it at start and reading it.
#pragma once

namespace wb {

// Raises the soft RLIMIT_NOFILE to the hard limit (a desktop session
// usually starts programs at 1024 of a far higher hard limit). Returns the
// soft limit in force afterwards. Any thread; process-wide.
long raiseDescriptorLimit();

// The soft RLIMIT_NOFILE now (a very large number when unlimited).
long descriptorLimit();

}  // namespace wb
