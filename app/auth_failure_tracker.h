// SPDX-License-Identifier: MIT
// Failed password attempts per client address, and the growing pause that
// answers them with 429.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/adaptive_mutex.h"

namespace wb {

// Counts failed attempts per address. The `pauseAfter`-th failure in a row
// (at least 1) makes the address pause: `firstPause` after that failure, doubled with each
// further one, up to `maxPause`; while it pauses its requests get 429 with
// "Retry-After" and are not checked (RFC 6585 section 4). A success forgets
// the address, and so does `forgetAfter` without a failure. At most
// `maxAddresses` are tracked: when full, forgotten ones go first, then the
// one whose last failure is oldest. Time comes from the caller, so that the
// rules are testable without waiting.
//
// Threads: every member may be called from any thread at the same time
// (connection threads); one short lock guards the table.
class AuthFailureTracker {
 public:
  using Clock = std::chrono::steady_clock;
  using TimePoint = Clock::time_point;

  struct Policy {
    int pauseAfter = 5;  // 5 failures -> 1 s, 6 -> 2 s, ...
    std::chrono::seconds firstPause{1};
    std::chrono::seconds maxPause{300};
    std::chrono::seconds forgetAfter{3600};
    std::size_t maxAddresses = 4096;
  };

  AuthFailureTracker() : AuthFailureTracker(Policy{}) {}
  explicit AuthFailureTracker(Policy policy) : m_policy(policy) {}

  // Seconds (rounded up) the address must still wait before its next
  // attempt is checked; 0 when it may try now.
  int retryAfter(std::string_view address, TimePoint now);
  // Counts a failed attempt; returns the pause it starts, in seconds (0 while
  // the address has failures to spare).
  int recordFailure(std::string_view address, TimePoint now);
  // The address gave the right credentials: its failures are forgotten.
  void recordSuccess(std::string_view address);
  // Addresses tracked now.
  std::size_t size() const;

 private:
  struct Entry {
    int failures = 0;
    TimePoint lastFailure;
    TimePoint pausedUntil;
  };
  bool forgotten(const Entry& entry, TimePoint now) const;
  void makeRoom(TimePoint now);  // under m_lock

  const Policy m_policy;
  mutable AdaptiveMutex m_lock;
  std::unordered_map<std::string, Entry> m_entries;
};

}  // namespace wb
