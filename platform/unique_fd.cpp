// SPDX-License-Identifier: MIT
// UniqueFd: the only place where the program closes a descriptor.
#include "platform/unique_fd.h"

#include <unistd.h>

namespace wb {

void UniqueFd::reset(int fd) noexcept {
  const int old = std::exchange(m_fd, fd);
  // close(2) releases the descriptor even when it reports EINTR on Linux;
  // retrying could close a descriptor another thread has just been given.
  if (old >= 0 && old != fd) ::close(old);
}

bool UniqueFd::closeChecked() noexcept {
  const int old = release();
  return old >= 0 && ::close(old) == 0;
}

}  // namespace wb
