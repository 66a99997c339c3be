// SPDX-License-Identifier: MIT
// The per-address pause after failed password attempts.
#include "app/auth_failure_tracker.h"

#include <algorithm>
#include <mutex>

namespace wb {

namespace {

// Rounds up, so a remaining 1.2 s reads as 2 and a paused address is never told 0 (try now) before
// its pause is over; once `until` has passed the result is 0.
int secondsUntil(AuthFailureTracker::TimePoint until, AuthFailureTracker::TimePoint now) {
  if (until <= now) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::seconds>(until - now).count());
}

}  // namespace

// Both conditions are needed: an address still inside its pause is kept even when `forgetAfter` is
// shorter than the pause, so dropping it cannot end the pause early.
bool AuthFailureTracker::forgotten(const Entry& entry, TimePoint now) const {
  return now >= entry.pausedUntil && now - entry.lastFailure >= m_policy.forgetAfter;
}

int AuthFailureTracker::retryAfter(std::string_view address, TimePoint now) {
  std::lock_guard lock(m_lock);
  const auto it = m_entries.find(std::string(address));
  if (it == m_entries.end()) return 0;
  return secondsUntil(it->second.pausedUntil, now);
}

int AuthFailureTracker::recordFailure(std::string_view address, TimePoint now) {
  std::lock_guard lock(m_lock);
  auto it = m_entries.find(std::string(address));
  if (it == m_entries.end()) {
    // Room is made before the insert, so the table stays within `maxAddresses` after the new
    // address is added.
    if (m_entries.size() >= m_policy.maxAddresses) makeRoom(now);
    it = m_entries.emplace(std::string(address), Entry{}).first;
  } else if (forgotten(it->second, now)) {
    // A forgotten entry starts over from zero failures, as if the address were new.
    it->second = Entry{};
  }
  Entry& entry = it->second;
  // Past 31 doublings every pause is the longest: the count stops there.
  if (entry.failures < std::max(m_policy.pauseAfter, 1) + 31) ++entry.failures;
  entry.lastFailure = now;
  // With `pauseAfter` 5, the seventh failure gives over 2, so the pause is `firstPause` * 4 = 4 s,
  // cut to `maxPause`.
  const int over = entry.failures - std::max(m_policy.pauseAfter, 1);  // 0: the first pause
  if (over < 0) return 0;
  std::chrono::seconds pause = m_policy.maxPause;
  if (over < 31)
    pause =
        std::min(m_policy.maxPause, m_policy.firstPause * (std::chrono::seconds::rep{1} << over));
  // `retryAfter` reads this time, so requests are refused until it passes.
  entry.pausedUntil = now + pause;
  return static_cast<int>(pause.count());
}

void AuthFailureTracker::recordSuccess(std::string_view address) {
  std::lock_guard lock(m_lock);
  m_entries.erase(std::string(address));
}

std::size_t AuthFailureTracker::size() const {
  std::lock_guard lock(m_lock);
  return m_entries.size();
}

void AuthFailureTracker::makeRoom(TimePoint now) {
  // Forgotten entries are dropped first.
  std::erase_if(m_entries, [&](const auto& item) { return forgotten(item.second, now); });
  // The empty check keeps `min_element` off an empty table when `maxAddresses` is 0.
  if (m_entries.size() < m_policy.maxAddresses || m_entries.empty()) return;
  const auto oldest = std::min_element(m_entries.begin(), m_entries.end(), [](auto& a, auto& b) {
    return a.second.lastFailure < b.second.lastFailure;
  });
  m_entries.erase(oldest);
}

}  // namespace wb
