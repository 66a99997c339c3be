// SPDX-License-Identifier: MIT
// FailureBurst: a run of the same failure, reported once at its start and
// once, with its count, at its end, with a growing pause between tries.
#pragma once

#include <algorithm>
#include <atomic>

namespace wb {

// Counts the failures of one kind (accept, thread start, refusals) until
// the next success. Any thread; lock-free.
class FailureBurst {
 public:
  static constexpr int kFirstPauseMs = 10;
  static constexpr int kLongestPauseMs = 1000;

  // Counts a failure with its error number `code`; true when it starts a
  // burst (the caller reports it).
  bool failed(int code = 0) {
    m_code.store(code, std::memory_order_relaxed);
    return m_count.fetch_add(1, std::memory_order_relaxed) == 0;
  }
  // The error number of the latest failure.
  int code() const { return m_code.load(std::memory_order_relaxed); }
  // Ends the burst, if any; returns how many failures followed its first
  // (0 when none did or there was no burst). Cheap when there is none.
  int succeeded() {
    if (m_count.load(std::memory_order_relaxed) == 0) return 0;
    const int count = m_count.exchange(0, std::memory_order_relaxed);
    return count > 1 ? count - 1 : 0;
  }
  // The pause before the next try: doubling from kFirstPauseMs with each
  // failure of the burst, at most kLongestPauseMs.
  int pauseMs() const {
    const int count = std::clamp(m_count.load(std::memory_order_relaxed), 1, 16);
    return std::min(kLongestPauseMs, kFirstPauseMs << (count - 1));
  }

 private:
  std::atomic<int> m_count{0};
  std::atomic<int> m_code{0};
};

}  // namespace wb
