// SPDX-License-Identifier: MIT
// Opening below a root folder: openat2 where the kernel has it, a resolution
// checked through /proc where not.
#include "platform/beneath_open.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <optional>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace wb {
namespace {

// openat2 arrived with Linux 5.6; older kernels say ENOSYS once and are not
// asked again.
std::atomic<bool> g_kernelHasOpenat2{true};

// A kernel that sees a rename or mount race a ".." step says EAGAIN.
constexpr int kOpenat2Attempts = 4;

std::string_view withoutLeadingSlashes(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return path;
}

int fullFlags(int flags) {
  return (flags & O_PATH) ? flags | O_CLOEXEC : flags | O_CLOEXEC | O_NOCTTY;
}

BeneathOpen failure(int error) { return {UniqueFd(), error}; }

BeneathOpen opened(int fd) { return fd >= 0 ? BeneathOpen{UniqueFd(fd), 0} : failure(errno); }

// The path /proc shows for an open descriptor; nullopt when it cannot.
std::optional<std::string> realPathOf(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  char buffer[PATH_MAX + 1];
  const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer || buffer[0] != '/') {
    return std::nullopt;
  }
  return std::string(buffer, static_cast<std::size_t>(n));
}

bool isAtOrBelow(std::string_view path, std::string_view root) {
  if (root == "/") return true;
  return path.starts_with(root) && (path.size() == root.size() || path[root.size()] == '/');
}

#ifdef SYS_openat2
// -1 with errno ENOSYS when the kernel lacks openat2.
int openat2Beneath(int rootFd, const char* path, int flags) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  int fd = -1;
  for (int attempt = 0; attempt < kOpenat2Attempts; ++attempt) {
    fd = static_cast<int>(::syscall(SYS_openat2, rootFd, path, &how, sizeof how));
    if (fd >= 0 || errno != EAGAIN) break;
  }
  return fd;
}
#else
int openat2Beneath(int, const char*, int) {
  errno = ENOSYS;
  return -1;
}
#endif

}  // namespace

BeneathOpen openBeneathChecked(int rootFd, std::string_view relativePath, int flags) {
  std::string path(withoutLeadingSlashes(relativePath));
  if (path.empty()) path = ".";
  // O_PATH opens nothing: no device is touched, no pipe waited for, before
  // the check.
  BeneathOpen found =
      opened(::openat(rootFd, path.c_str(), O_PATH | O_CLOEXEC | (flags & O_DIRECTORY)));
  if (!found.fd) return found;
  const std::optional<std::string> root = realPathOf(rootFd);
  const std::optional<std::string> where = realPathOf(found.fd.get());
  if (!root || !where || !isAtOrBelow(*where, *root)) return failure(EXDEV);
  if (flags & O_PATH) return found;
  // The same object, opened for real through its descriptor.
  const std::string self = "/proc/self/fd/" + std::to_string(found.fd.get());
  return opened(::open(self.c_str(), fullFlags(flags)));
}

BeneathOpen openBeneath(int rootFd, std::string_view relativePath, int flags, LinkReach reach) {
  // O_TMPFILE holds the O_DIRECTORY bit: only all of it means a new file.
  if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) return failure(EINVAL);
  std::string path(withoutLeadingSlashes(relativePath));
  if (path.empty()) path = ".";
  if (reach == LinkReach::Anywhere) return opened(::openat(rootFd, path.c_str(), fullFlags(flags)));
  if (g_kernelHasOpenat2.load(std::memory_order_relaxed)) {
    BeneathOpen result = opened(openat2Beneath(rootFd, path.c_str(), fullFlags(flags)));
    if (result.error == ENOSYS) {
      g_kernelHasOpenat2.store(false, std::memory_order_relaxed);
    } else if (result.error != EXDEV && result.error != EAGAIN) {
      return result;
    }
  }
  // A step left the root on the way, or the kernel cannot tell: where the
  // path ends decides.
  return openBeneathChecked(rootFd, path, flags);
}

BeneathRoot::BeneathRoot(const std::string& path, LinkReach reach)
    : m_fd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)), m_reach(reach) {}

BeneathOpen BeneathRoot::open(std::string_view relativePath, int flags) const {
  if (!m_fd) return failure(EBADF);
  return openBeneath(m_fd.get(), relativePath, flags, m_reach);
}

bool BeneathRoot::exists(std::string_view relativePath) const {
  return open(relativePath, O_PATH).fd.valid();
}

bool BeneathRoot::leadsOutside(std::string_view relativePath) const {
  if (m_reach == LinkReach::Anywhere || !m_fd) return false;
  return open(relativePath, O_PATH).error == EXDEV;
}

}  // namespace wb
