// SPDX-License-Identifier: MIT
// UniqueFd: the one owner of a file descriptor in this program.
#pragma once

#include <utility>

namespace wb {

// Owns one descriptor (socket, file, folder, pipe end, lock file) and closes
// it exactly once: on destruction, reset() or assignment. Move-only; a
// moved-from object holds -1. Any thread, but one object is not shared
// between threads without a lock.
class UniqueFd {
 public:
  UniqueFd() noexcept = default;
  // Takes ownership of fd (-1: nothing).
  explicit UniqueFd(int fd) noexcept : m_fd(fd) {}
  ~UniqueFd() { reset(); }

  UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const noexcept { return m_fd; }
  bool valid() const noexcept { return m_fd >= 0; }
  explicit operator bool() const noexcept { return valid(); }

  // Closes the held descriptor (if any) and takes fd instead.
  void reset(int fd = -1) noexcept;
  // Gives the descriptor up without closing it; the caller owns it then.
  [[nodiscard]] int release() noexcept { return std::exchange(m_fd, -1); }
  // Closes the held descriptor now and tells whether close(2) succeeded;
  // false also when none is held. For a writer that must know its data was
  // stored (a file system may report a write failure only here). Holds -1
  // afterwards either way.
  [[nodiscard]] bool closeChecked() noexcept;

 private:
  int m_fd = -1;
};

}  // namespace wb
