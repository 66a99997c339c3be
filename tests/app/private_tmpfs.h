// SPDX-License-Identifier: MIT
// A small tmpfs of a test's own, for disk-full cases without touching the host.
#pragma once

#include <functional>
#include <string>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace wb::testing {

// The exit code of a child that could not mount (the test skips).
inline constexpr int kNoPrivateTmpfs = 77;

// Runs body() in a child process with a private mount namespace in which
// `folder` (an existing, empty folder) is a tmpfs of `size` ("64k"). Returns
// the child's exit code: body's result (0 for success, else the number of
// the failed step, since the child cannot report through GoogleTest),
// kNoPrivateTmpfs when mounting is not permitted here, -1 when the child
// did not end normally. The parent never sees the tmpfs.
inline int inPrivateTmpfs(const std::string& folder, const char* size,
                          const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    const std::string options = std::string("size=") + size;
    if (::unshare(CLONE_NEWNS) != 0 ||
        // Keep the mount out of the parent's namespace.
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
      ::_exit(kNoPrivateTmpfs);
    ::_exit(body());
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace wb::testing
